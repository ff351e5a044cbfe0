// Record sources over a dataset, the data grid (with its selected rows) and
// the two foreign grid families, which are Qt objects with properties here.
// moc cannot parse the standard library's concepts that the dataset headers reach.
#ifndef Q_MOC_RUN
#include "ExportFixture.h"
#include "export/ExportDS.h"
#include "export/KVEEngWW.h"
#endif

#include <QFont>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace tavix::exporter::test {

// The records a source yields, walked as a writer walks them.
std::vector<int> WalkIds(TKVECustomDataEngine& engine)
{
    std::vector<int> ids;
    // A column with nothing but a field name is enough to read values.
    TKVEColumn column;
    column.FieldName = "ID";
    // Begins the run. Callers compare the dataset's current record before the walk and after
    // AfterExecute, so both calls must frame the loop.
    engine.BeforeExecute();
    for (engine.First(); !engine.Eof(); engine.Next()) {
        Variant value;
        engine.GetValue(column, value);
        ids.push_back(value.AsInteger());
    }
    engine.AfterExecute();
    return ids;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ExportCoreSources : public ExportFixture {};

TEST_F(ExportCoreSources, SelectedRowsOnlyGivesExactlyThoseInBookmarkOrder)
{
    Build(100);
    Select({70, 5, 42});
    // A record outside the selection, so the return to it can be told from staying on the last one
    // exported.
    dataSet_->Locate("ID", Variant(13), {});
    TKVEDBGridDataEngine engine;
    engine.SetDBGrid(grid_.get());
    engine.SelectedOnly = true;
    EXPECT_TRUE(engine.SupportsSelection());
    // The count is right before a run has begun.
    EXPECT_EQ(engine.GetRecordCount(), 3);
    EXPECT_EQ(WalkIds(engine), (std::vector<int>{5, 42, 70}));
    EXPECT_EQ(CurrentId(), 13);
}

TEST_F(ExportCoreSources, SelectedOnlyWithoutSelectionYieldsNothing)
{
    Build(10);
    TKVEDBGridDataEngine engine;
    engine.SetDBGrid(grid_.get());
    // An empty selection means no records, not all ten.
    engine.SelectedOnly = true;
    EXPECT_EQ(engine.GetRecordCount(), 0);
    EXPECT_TRUE(WalkIds(engine).empty());
}

TEST_F(ExportCoreSources, WholeDatasetAndCurrentRecordRestored)
{
    Build(5);
    dataSet_->Locate("ID", Variant(4), {});
    TKVEDatasetDataEngine engine;
    engine.SetDataset(dataSet_.get());
    // A bare dataset has no selected rows to offer.
    EXPECT_FALSE(engine.SupportsSelection());
    EXPECT_EQ(engine.GetRecordCount(), 5);
    EXPECT_EQ(WalkIds(engine), (std::vector<int>{1, 2, 3, 4, 5}));
    // The walk ends past record 5, yet record 4 is current again.
    EXPECT_EQ(CurrentId(), 4);
    TKVEColumn missing;
    missing.FieldName = "Nope";
    // Preset to 1, so the null below proves that an unknown field overwrites the value.
    Variant value(1);
    engine.GetValue(missing, value);
    EXPECT_TRUE(value.IsNull());
}

TEST_F(ExportCoreSources, FreedDatasetClearsTheProperty)
{
    Build(3);
    TKVEDatasetDataEngine engine;
    engine.SetDataset(dataSet_.get());
    // Detached first, since the data source holds the dataset as well.
    source_.SetDataSet(nullptr);
    dataSet_.reset();
    // The source notices the end of its dataset and then counts 0 records instead of reading freed
    // memory.
    EXPECT_EQ(engine.Dataset(), nullptr);
    EXPECT_EQ(engine.GetRecordCount(), 0);
}

// A column's field is the dataset's field of its name at every look-up,
// however the fields changed since the one before: spelled in another case,
// reordered or dropped over a reopening, renamed while open, two fields
// trading names. The same steps are looked up outside any run, each in a run
// of its own, and all within one run, where a source keeps the field it
// found for a column for as long as the field list stays as it was.
TEST_F(ExportCoreSources, ColumnFieldFollowsTheFieldsBetweenLookUps)
{
    // With none, BeforeExecute is never called; with eachLookUp a run opens and closes around each
    // step; with one, a single run spans the whole table, so a field found in one step could
    // wrongly serve a later one.
    enum class Runs { none, eachLookUp, one };
    for (Runs runs : {Runs::none, Runs::eachLookUp, Runs::one}) {
        SCOPED_TRACE("runs " + std::to_string(int(runs)));
        tavix::db::TCachedDataSet data;
        TKVEDatasetDataEngine engine;
        engine.SetDataset(&data);
        // Builds a new field list, so that a name can turn up at another position or not at all.
        auto reopen = [&](std::vector<std::string> names) {
            data.Close();
            data.FieldDefs().Clear();
            for (const std::string& name : names)
                data.FieldDefs().Add(name, TFieldType::ftInteger);
            data.Open();
        };
        // Changes a name while the dataset stays open, so the positions stay as they were.
        auto rename = [&](const char* from, const char* to) { data.FieldByName(from)->SetFieldName(to); };
        TKVEColumn a, b, lowerB, z;
        a.FieldName = "A";
        b.FieldName = "B";
        // A column of its own, because what a source keeps belongs to a column.
        lowerB.FieldName = "b";
        z.FieldName = "Z";
        // The steps build on one another and must keep their order. After the reopening as B, C, A
        // the renamings give Z, C, A, then Z, B, A, and the trade leaves A, B, Z. The trade goes
        // through T so that no two fields share a name on the way.
        const struct {
            const char* step;
            std::function<void()> change;
            TKVEColumn* column;
            const char* expected; // the field's name, or nullptr for none
        } cases[] = {
            {"first look-up", [&] { reopen({"A", "B", "C"}); }, &b, "B"},
            {"again, unchanged", [] {}, &b, "B"},
            {"first look-up of another", [] {}, &a, "A"},
            {"another case", [] {}, &lowerB, "B"},
            {"another case again", [] {}, &lowerB, "B"},
            {"moved, another field in its place", [&] { reopen({"B", "A"}); }, &b, "B"},
            {"the other moved too", [] {}, &a, "A"},
            {"reordered", [&] { reopen({"C", "B"}); }, &b, "B"},
            {"dropped", [] {}, &a, nullptr},
            {"back in another place", [&] { reopen({"B", "C", "A"}); }, &a, "A"},
            {"renamed away", [&] { rename("B", "Z"); }, &b, nullptr},
            {"renamed to", [] {}, &z, "Z"},
            {"renamed to, again", [] {}, &z, "Z"},
            {"the name back at another field", [&] { rename("C", "B"); }, &b, "B"},
            {"names traded", [&] { rename("A", "T"); rename("Z", "A"); rename("T", "Z"); }, &a, "A"},
            {"the other traded name", [] {}, &z, "Z"},
            {"a field added", [&] { reopen({"B", "C", "A", "D"}); }, &a, "A"},
            {"the name remade at another slot", [&] { reopen({"A", "X", "B"}); }, &b, "B"},
        };
        bool running = false;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.step);
            c.change();
            // Begins after the change, because the first step is what opens the dataset.
            if (runs != Runs::none && !running) {
                engine.BeforeExecute();
                running = true;
            }
            tavix::db::TField* field = engine.FindField(*c.column);
            if (runs == Runs::eachLookUp) {
                // Ends the run straight after the look-up, so the next change happens outside a
                // run.
                engine.AfterExecute();
                running = false;
            }
            if (!c.expected) {
                EXPECT_EQ(field, nullptr);
                continue;
            }
            // Compares with the dataset's own search, so the very same field object is demanded.
            EXPECT_EQ(field, data.FindField(c.expected));
            // Stops here on null, since the next line uses the field.
            ASSERT_NE(field, nullptr);
            // The field reports its own spelling: looking up "b" gives "B".
            EXPECT_EQ(field->FieldName(), c.expected);
        }
        // The run that spans the table is still open here.
        if (running)
            engine.AfterExecute();
    }
}

// A column may be named anew between runs: the next run looks its field up
// by the new name, not where the old one was found.
TEST_F(ExportCoreSources, ColumnNamedAnewBetweenRuns)
{
    tavix::db::TCachedDataSet data;
    for (const char* name : {"A", "B", "C"})
        data.FieldDefs().Add(name, TFieldType::ftInteger);
    data.Open();
    TKVEDatasetDataEngine engine;
    engine.SetDataset(&data);
    // One object serves all five runs, so a field remembered from an earlier run would show up.
    TKVEColumn column;
    for (const char* name : {"A", "C", "Nope", "B", "b"}) {
        SCOPED_TRACE(name);
        column.FieldName = name;
        engine.BeforeExecute();
        tavix::db::TField* first = engine.FindField(column);
        // A second look-up within the run may be served from what the first one found and must
        // agree with it.
        tavix::db::TField* again = engine.FindField(column);
        engine.AfterExecute();
        // For "Nope" both sides are null, so a name without a field must not give the field of the
        // run before.
        EXPECT_EQ(first, data.FindField(name));
        EXPECT_EQ(again, first);
    }
}

TEST_F(ExportCoreSources, DatasetColumnsInFieldOrderOrReversed)
{
    Build(2);
    // The display label, not the field name, becomes the column's title.
    dataSet_->FieldByName("Name")->SetDisplayLabel("Customer");
    TKVEDatasetDataEngine engine;
    engine.SetDataset(dataSet_.get());
    TKVEColumns columns;
    TKVEColumnBands bands;
    engine.FillColumns(columns, bands, false);
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(columns[0].FieldName, "ID");
    EXPECT_EQ(columns[0].DataType, TCellType::ctInteger);
    EXPECT_EQ(columns[1].Title.Caption, "Customer");
    EXPECT_TRUE(columns[1].Title.Font.bold());
    EXPECT_EQ(columns[2].DataType, TCellType::ctDouble);
    EXPECT_EQ(columns[2].Precision, 0);
    // The second call replaces the list: the count stays 3 and does not grow to 6.
    engine.FillColumns(columns, bands, true);
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(columns[0].FieldName, "Amount");
    EXPECT_EQ(columns[2].FieldName, "ID");
}

TEST_F(ExportCoreSources, GridColumnsFollowTheGridLayoutAndRightToLeft)
{
    Build(2);
    auto& gridColumns = grid_->Columns();
    // Drops the grid's present columns, so the layout is just the three added here.
    gridColumns.Clear();
    auto* name = gridColumns.Add();
    name->SetFieldName("Name");
    name->Title().SetCaption("Who");
    auto* loose = gridColumns.Add();
    // No field has this name; the column is still exported, with width 10 and as text.
    loose->SetFieldName("Unbound");
    auto* id = gridColumns.Add();
    id->SetFieldName("ID");
    // A hidden column stays in the list and is only marked as not visible.
    id->SetVisible(false);
    TKVEDBGridDataEngine engine;
    engine.SetDBGrid(grid_.get());
    TKVEColumns columns;
    TKVEColumnBands bands;
    engine.FillColumns(columns, bands, false);
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(columns[0].FieldName, "Name");
    EXPECT_EQ(columns[0].Title.Caption, "Who");
    // Taken from the field, which FillRows defines with 20 characters.
    EXPECT_EQ(columns[0].Width, 20);
    EXPECT_EQ(columns[1].Width, 10);
    EXPECT_EQ(columns[1].DataType, TCellType::ctString);
    EXPECT_FALSE(columns[2].Visible);
    EXPECT_EQ(columns[2].DataType, TCellType::ctInteger);
    engine.FillColumns(columns, bands, true);
    // Right to left turns the whole order round, hidden column included.
    EXPECT_EQ(columns[0].FieldName, "ID");
    EXPECT_EQ(columns[2].FieldName, "Name");
}

// Doubles of foreign grid controls, known only by their properties.
class ColumnItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName MEMBER fieldName)
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(QString Title MEMBER title)
public:
    using QObject::QObject;
    QString fieldName;
    // A default other than zero, so a test can see that the colour was read from the item.
    int color = 0x123456;
    QString title;
};

// An item without a FieldName property, which makes a Columns collection unusable for the probe.
class PlainItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER width)
public:
    using QObject::QObject;
    int width = 0;
};

// Has the DataSource and Columns of a standard grid without being one, so it can be recognised by
// its properties alone.
class StandardLikeGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(tavix::db::TDataSource* DataSource MEMBER dataSource)
    Q_PROPERTY(QObject* Columns MEMBER columns)
public:
    tavix::db::TDataSource* dataSource = nullptr;
    QObject* columns = nullptr;
};

// Stands for the second family, with its field list in the Selected strings.
class WWGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(tavix::db::TDataSource* DataSource MEMBER dataSource)
    Q_PROPERTY(QStringList Selected MEMBER selected)
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(QFont TitleFont MEMBER titleFont)
public:
    tavix::db::TDataSource* dataSource = nullptr;
    QStringList selected;
    int color = 0x00FF00;
    QFont titleFont;
};

// Stands for the third family, which keeps its columns as child objects under Fields.
class AdvGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(tavix::db::TDataSource* DataSource MEMBER dataSource)
    Q_PROPERTY(QObject* Fields MEMBER fields)
public:
    tavix::db::TDataSource* dataSource = nullptr;
    QObject* fields = nullptr;
};

// Carries the second family's Selected list but no DataSource, so the probe must refuse it.
class NoSourceGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList Selected MEMBER selected)
public:
    QStringList selected;
};

TEST_F(ExportCoreSources, ProbesTellTheFamiliesApart)
{
    Build(3);
    // Both start as true, so the probe has to clear them for a standard grid.
    bool ww = true, adv = true;
    EXPECT_TRUE(ProbeGridKind(grid_.get(), ww, adv));
    EXPECT_FALSE(ww);
    EXPECT_FALSE(adv);

    StandardLikeGrid standard;
    standard.dataSource = &source_;
    QObject collection;
    // Made as a child of the collection, which owns it and through which the probe reaches its
    // properties.
    new ColumnItem(&collection);
    standard.columns = &collection;
    EXPECT_TRUE(ProbeGridKind(&standard, ww, adv));
    EXPECT_FALSE(ww || adv);
    EXPECT_EQ(GridColumns(&standard), &collection);
    EXPECT_EQ(GridDataSource(&standard), dataSet_.get());

    // Same class as the grid above; only the item in its collection differs, so the refusal must
    // come from the item.
    StandardLikeGrid lacking;
    lacking.dataSource = &source_;
    QObject plain;
    new PlainItem(&plain);
    lacking.columns = &plain;
    EXPECT_FALSE(ProbeGridKind(&lacking, ww, adv));

    WWGrid wwGrid;
    EXPECT_TRUE(ProbeGridKind(&wwGrid, ww, adv));
    EXPECT_TRUE(ww);
    EXPECT_FALSE(adv);
    // The optional has a value although no row is selected, which keeps "none selected" apart from
    // "not supported".
    EXPECT_TRUE(GridSelectedRows(&wwGrid).has_value());
    // The property exists but is null, which is enough for the probe and gives no dataset.
    EXPECT_EQ(GridDataSource(&wwGrid), nullptr);

    AdvGrid advGrid;
    EXPECT_TRUE(ProbeGridKind(&advGrid, ww, adv));
    EXPECT_FALSE(ww);
    EXPECT_TRUE(adv);

    NoSourceGrid noSource;
    EXPECT_FALSE(ProbeGridKind(&noSource, ww, adv));
    EXPECT_FALSE(GridSelectedRows(&noSource).has_value());
    // A plain object that is no widget is refused without an error.
    QObject notAControl;
    EXPECT_FALSE(ProbeGridKind(&notAControl, ww, adv));
}

TEST_F(ExportCoreSources, SecondFamilyFillsItsSelectedListAndColumns)
{
    Build(4);
    // A hidden field is left out altogether here, so two of three fields remain.
    dataSet_->FieldByName("Amount")->SetVisible(false);
    WWGrid wwGrid;
    wwGrid.dataSource = &source_;
    wwGrid.titleFont.setItalic(true);
    TKVEwwDBGridDataEngine engine;
    engine.SetDBGrid(&wwGrid);
    TKVEColumns columns;
    TKVEColumnBands bands;
    engine.FillColumns(columns, bands, false);
    // The grid's list was empty: FillColumns writes it into the grid as well as filling the
    // columns.
    ASSERT_EQ(wwGrid.selected.size(), 2);
    // An entry is the field name, the display width and the title, parted by tabs.
    EXPECT_EQ(wwGrid.selected[0], "ID\t" + QString::number(dataSet_->FieldByName("ID")->DisplayWidth()) + "\tID");
    ASSERT_EQ(columns.Count(), 2);
    EXPECT_EQ(columns[1].FieldName, "Name");
    // Colour and title font come from the grid as a whole, as this family has no column objects.
    EXPECT_EQ(columns[1].Color, 0x00FF00);
    EXPECT_TRUE(columns[1].Title.Font.italic());
    EXPECT_EQ(WalkIds(engine), (std::vector<int>{1, 2, 3, 4}));
    engine.ExportFooters = true;
    EXPECT_TRUE(engine.IsDataRow(2));
    EXPECT_FALSE(engine.IsDataRow(3));

    TKVEwwDBGridDataEngine refusing;
    AdvGrid other;
    // The name is set because the error message quotes it.
    other.setObjectName("AdvGrid1");
    try {
        refusing.SetDBGrid(&other);
        FAIL() << "a third-family control was accepted";
    } catch (const tavix::sys::Exception& error) {
        EXPECT_EQ(error.Message(), "Property AdvGrid1 is not specified.");
    }
}

TEST_F(ExportCoreSources, ThirdFamilyReadsItemPropertiesOrFallsBackToFields)
{
    Build(2);
    AdvGrid advGrid;
    // Fields is still null, so the columns are taken from the three dataset fields.
    advGrid.dataSource = &source_;
    TKVEDBAdvStringGridDataEngine engine;
    engine.SetDBGrid(&advGrid);
    TKVEColumns columns;
    TKVEColumnBands bands;
    engine.FillColumns(columns, bands, false);
    EXPECT_EQ(columns.Count(), 3);

    QObject fields;
    auto* item = new ColumnItem(&fields);
    item->fieldName = "Name";
    item->title = "Full name";
    auto* ghost = new ColumnItem(&fields);
    // Has no field in the dataset; the item is kept all the same, with the default width 10.
    ghost->fieldName = "Ghost";
    advGrid.fields = &fields;
    // Replaces the three columns from before. Reversed, the ghost added last comes first.
    engine.FillColumns(columns, bands, true);
    ASSERT_EQ(columns.Count(), 2);
    EXPECT_EQ(columns[0].FieldName, "Ghost");
    EXPECT_EQ(columns[0].Width, 10);
    EXPECT_EQ(columns[1].Title.Caption, "Full name");
    EXPECT_EQ(columns[1].Color, 0x123456);
    // The item has no width of its own, so the 20 characters of the Name field are used.
    EXPECT_EQ(columns[1].Width, 20);
}

TEST_F(ExportCoreSources, ComponentFollowsTheFamilyOfItsLatestGrid)
{
    Build(2);
    WWGrid wwGrid;
    wwGrid.dataSource = &source_;
    AdvGrid advGrid;
    advGrid.dataSource = &source_;
    TKVExportBaseComponent component;
    component.SetDBGrid(&wwGrid);
    EXPECT_TRUE(component.IsWWGrid());
    // The mark of the second family must be cleared when a grid of the third is set, or both would
    // hold at once.
    component.SetDBGrid(&advGrid);
    EXPECT_FALSE(component.IsWWGrid());
    EXPECT_TRUE(component.IsAdvGrid());
    component.SetDBGrid(grid_.get());
    EXPECT_FALSE(component.IsWWGrid() || component.IsAdvGrid());
    // Found through the grid's data source, as no dataset was set on the component.
    EXPECT_EQ(component.GetSourceDataSet(), dataSet_.get());
    // Freed while it is still set; the component must notice and return null.
    grid_.reset();
    EXPECT_EQ(component.DBGrid(), nullptr);
}

} // namespace tavix::exporter::test

#include "RecordSourceTest.moc"
