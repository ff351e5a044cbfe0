// Saved column layouts: what the registry store holds (read back by Python's
// configparser) and what loading makes of saved, partial and broken values.
#include "GridModelFixture.h"

#include "controls/GridLayout.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/Registry.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <map>

namespace tavix::controls::test {
namespace {

using tavix::sys::Registry;
using tavix::ui::TAlignment;
using tavix::ui::FromQColor;
using tavix::ui::ToQColor;

const QString kKey = "Software\\Vorlane";
const QString kSection = "KVDBGrid";
// This is kKey and kSection joined, with a leading backslash. The helpers open the key by this
// path while SaveGridLayout and LoadGridLayout get the two parts, so all three constants have to
// change together.
const std::string kPath = "\\Software\\Vorlane\\KVDBGrid";

// Runs the grid against a registry store kept in a file of its own scratch folder. Save, Load and
// WriteLayout each open a new Registry on that file, so a layout passes between them through the
// store and not through a shared object.
class GridModelLayout : public GridModelFixture {
protected:
    std::string StoreFile() const { return scratch_.File("Registry.ini"); }
    void Save()
    {
        Registry registry(StoreFile());
        SaveGridLayout(*grid_, kKey, kSection, registry);
    }
    void Load()
    {
        Registry registry(StoreFile());
        LoadGridLayout(*grid_, kKey, kSection, registry);
    }
    // Writes the given values, and only them, as the saved layout.
    void WriteLayout(const std::map<std::string, std::string>& values)
    {
        Registry registry(StoreFile());
        // The key is emptied first because LoadingOddValues writes case after case to one file.
        // Without this a column "2" from an earlier case would still be there for a later one.
        registry.DeleteKey(kPath);
        ASSERT_TRUE(registry.OpenKey(kPath, true));
        for (const auto& [name, value] : values)
            registry.WriteString(name, value);
    }
    // Every value of the layout key as Python's configparser reads the file.
    std::map<std::string, std::string> PythonValues() const
    {
        // RawConfigParser leaves percent signs alone, strict=True turns a duplicate name into an
        // error, and optionxform = str keeps the case of names, which configparser would otherwise
        // lower, so that "2_Data" would arrive as "2_data". Each value is printed as name, tab,
        // value for the loop below.
        const char* script = R"(
import configparser, sys
parser = configparser.RawConfigParser(strict=True)
parser.optionxform = str
parser.read(sys.argv[1], encoding="utf-8")
for name, value in parser.items(r"HKEY_CURRENT_USER\Software\Vorlane\KVDBGrid"):
    print(name + "\t" + value)
)";
        auto run = tavix::test::RunPython({"-c", script, StoreFile()});
        EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
        std::map<std::string, std::string> values;
        std::size_t start = 0;
        while (start < run.Output.size()) {
            // On a last line without a line break, find returns npos. The substr then takes all
            // that is left, and the step at the end of the loop moves start to the end of the
            // output.
            std::size_t end = run.Output.find('\n', start);
            std::string line = run.Output.substr(start, end - start);
            std::size_t tab = line.find('\t');
            if (tab != std::string::npos)
                values[line.substr(0, tab)] = line.substr(tab + 1);
            start = end == std::string::npos ? run.Output.size() : end + 1;
        }
        return values;
    }
    QStringList FieldNames()
    {
        QStringList names;
        for (int i = 0; i < grid_->Columns().Count(); ++i)
            names << grid_->Columns()[i]->FieldName();
        return names;
    }

    tavix::test::ScratchFolder scratch_;
};

TEST_F(GridModelLayout, TheStoreHoldsTheLayoutTexts)
{
    // Column 0 covers quoting and the read-only mark, column 1 hiding, and column 2 the font,
    // colour, sort and footer fields.
    Build();
    auto& columns = grid_->Columns();
    columns[0]->SetWidth(50);
    columns[0]->Title().SetCaption("Net, gross");
    columns[0]->SetReadOnly(true);
    columns[1]->SetVisible(false);
    columns[2]->Title().SetCaption("Two\rlines");
    columns[2]->SetColor(ToQColor(tavix::ui::clBtnFace));
    columns[2]->SetAlignment(TAlignment::taCenter);
    columns[2]->SetSortType(TKVSortType::stDescending);
    columns[2]->SetSortCaption("1, 2");
    columns[2]->SetBandIndex(1);
    columns[2]->SetInplaceEditor(TKVInplaceEditorType::ieCheckbox);
    columns[2]->SetFooterValue(Variant(42));
    columns[2]->SetFooterType(TKVFooterType::ftMax);
    columns[2]->SetTag(7);
    tavix::ui::TFont font(QFont("Courier", 10));
    font.setBold(true);
    font.setUnderline(true);
    font.SetColor(QColor(0, 0, 255));
    columns[2]->SetFont(font);
    Save();

    auto values = PythonValues();
    EXPECT_EQ(values["Count"], "sz:3");
    // The fields are field name, width, caption and an R for read-only. The caption is quoted
    // because its comma would otherwise end the field.
    EXPECT_EQ(values["0"], "sz:ID,50,\"Net, gross\",R");
    // A hidden column is stored with width -1, so its real width is not in the store.
    EXPECT_EQ(values["1"], "sz:Name,-1,Name,");
    // The line break in the caption is stored as a bar.
    EXPECT_EQ(values["2"], "sz:Amount," + std::to_string(columns[2]->Width()) + ",Two|lines,");
    // The colour has red in the low byte, so pure blue is 255 * 65536 = 16711680. The 5 is a sum
    // of style bits, bold 1 and underline 4, after the point size 10. The last two fields are the
    // column colour and the alignment, 2 for centred.
    EXPECT_EQ(values["2_Data"], "sz:Courier,1,16711680,10,5," +
                                    std::to_string(FromQColor(ToQColor(tavix::ui::clBtnFace))) + ",2");
    // In order: sort type, quoted sort caption, band, editor, footer value, footer type and tag.
    // The enumerations are stored as ordinals, so reordering their members would change the
    // meaning of saved layouts.
    EXPECT_EQ(values["2_Sort"], "sz:2,\"1, 2\",1,6,42,5,7");
    EXPECT_EQ(values.count("0_Title"), 1u);
    // Column 1 was given no sort settings, and its sort value is written all the same.
    EXPECT_EQ(values.count("1_Sort"), 1u);
}

TEST_F(GridModelLayout, ALayoutComesBackAsItWasSaved)
{
    Build();
    auto& columns = grid_->Columns();
    columns[0]->Title().SetCaption("Net, gross");
    columns[0]->SetReadOnly(true);
    columns[0]->SetWidth(70);
    columns[1]->SetVisible(false);
    columns[2]->Title().SetCaption("Two\rlines");
    columns[2]->Title().SetAlignment(TAlignment::taRightJustify);
    columns[2]->Title().SetColor(QColor(1, 2, 3));
    columns[2]->SetSortType(TKVSortType::stAscending);
    columns[2]->SetSortCaption("a, b");
    columns[2]->SetFooterValue(Variant("x, y"));
    columns[2]->SetFooterType(TKVFooterType::ftSum);
    columns[2]->SetTag(-4);
    Save();

    // The grid is cut down to a single bare column, so the names, captions and settings checked
    // below can come from the store alone.
    columns.Clear();
    columns.Add()->SetFieldName("ID");
    Load();

    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(FieldNames(), QStringList({"ID", "Name", "Amount"}));
    EXPECT_EQ(columns[0]->Title().Caption(), "Net, gross");
    EXPECT_TRUE(columns[0]->ReadOnly());
    EXPECT_EQ(columns[0]->Width(), 70);
    EXPECT_FALSE(columns[1]->Visible());
    // The stored -1 hides the column and carries no width, which is why showing it again has to
    // fall back on the default.
    EXPECT_EQ(columns[1]->Width(), -1);
    columns[1]->SetVisible(true);
    EXPECT_EQ(columns[1]->Width(), columns[1]->DefaultWidth()) << "the hidden column keeps its default width";
    EXPECT_FALSE(columns[2]->ReadOnly());
    EXPECT_EQ(columns[2]->Title().Caption(), "Two\rlines") << "the title pass turns \"|\" back";
    EXPECT_EQ(columns[2]->Title().Alignment(), TAlignment::taRightJustify);
    EXPECT_EQ(columns[2]->Title().Color(), QColor(1, 2, 3));
    EXPECT_EQ(columns[2]->SortType(), TKVSortType::stAscending);
    EXPECT_EQ(columns[2]->SortCaption(), "a, b");
    EXPECT_EQ(columns[2]->FooterValue().AsString(), "x, y");
    EXPECT_EQ(columns[2]->FooterType(), TKVFooterType::ftSum);
    EXPECT_EQ(columns[2]->Tag(), -4);
}

TEST_F(GridModelLayout, LoadingOddValues)
{
    // One stored layout and the columns expected from it. Widths and captions run in parallel, and
    // the cases that leave them empty check the field names only.
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        QStringList fields;
        std::vector<int> widths;  // -1: hidden
        QStringList captions;
    };
    const QStringList untouched{"ID", "Name", "Amount"};
    // Count decides how many numbers are tried, and a number with no text yields no column: Count
    // 3 with only "0" and "2" stored gives two columns, ID and Amount. A width that is missing or
    // unreadable becomes 64 and the column stays visible, whereas -1 hides it.
    const Case cases[] = {
        {"Count 0 leaves the columns", {{"Count", "0"}, {"0", "X,10,X,"}}, untouched, {}, {}},
        {"no Count leaves the columns", {{"0", "X,10,X,"}}, untouched, {}, {}},
        {"Count not a number", {{"Count", "many"}, {"0", "X,10,X,"}}, untouched, {}, {}},
        {"a missing column is skipped",
         {{"Count", "3"}, {"0", "ID,30,Id,"}, {"2", "Amount,40,Sum,R"}},
         {"ID", "Amount"},
         {30, 40},
         {"Id", "Sum"}},
        {"an empty column is skipped",
         {{"Count", "2"}, {"0", ""}, {"1", "Name,20,N,"}},
         {"Name"},
         {20},
         {"N"}},
        {"a width that is no number", {{"Count", "1"}, {"0", "Name,abc,N,"}}, {"Name"}, {64}, {"N"}},
        {"a quoted caption", {{"Count", "1"}, {"0", "Name,33,\"Net, gross\","}}, {"Name"}, {33}, {"Net, gross"}},
        {"a hidden column", {{"Count", "1"}, {"0", "Name,-1,N,"}}, {"Name"}, {-1}, {"N"}},
        {"only a field name", {{"Count", "1"}, {"0", "Name"}}, {"Name"}, {64}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh grid with the three default columns, so "untouched" means the
        // same thing every time.
        Build();
        WriteLayout(c.values);
        Load();
        auto& columns = grid_->Columns();
        EXPECT_EQ(FieldNames(), c.fields);
        // The second bound stops the loop from indexing past the loaded columns when fewer came
        // back than expected; the field name check has reported that by then.
        for (std::size_t i = 0; i < c.widths.size() && int(i) < columns.Count(); ++i) {
            EXPECT_EQ(columns[int(i)]->Width(), c.widths[i]) << i;
            EXPECT_EQ(columns[int(i)]->Visible(), c.widths[i] >= 0) << i;
            EXPECT_EQ(columns[int(i)]->Title().Caption(), c.captions[int(i)]) << i;
        }
        EXPECT_FALSE(grid_->Loading());
        // Called by hand because gtest runs it only once, after the whole body. It also replaces
        // the data set, so the next Build adds its field definitions to an empty one.
        TearDown();
    }
}

TEST_F(GridModelLayout, APartialTitleSetsOnlyWhatItHolds)
{
    Build();
    auto* column = grid_->Columns()[0];
    // These are copies, taken by value, because the column they come from may not outlive Load.
    tavix::ui::TFont before = column->Title().Font();
    QColor colour = column->Title().Color();
    TAlignment alignment = column->Title().Alignment();
    // The title value stops after its second field, so size, style, colours and alignment are
    // missing and have to stay as they were.
    WriteLayout({{"Count", "1"}, {"0", "ID,40,Id,"}, {"0_Title", "Courier,0,"}});
    Load();

    // Load puts the stored columns in place of the grid's own, here one instead of three, so the
    // earlier pointer must not be used again.
    column = grid_->Columns()[0];
    tavix::ui::TFont after = column->Title().Font();
    EXPECT_EQ(after.family(), "Courier");
    EXPECT_EQ(after.pointSize(), before.pointSize());
    EXPECT_EQ(after.bold(), before.bold());
    EXPECT_EQ(after.italic(), before.italic());
    EXPECT_EQ(after.Color(), before.Color());
    EXPECT_EQ(column->Title().Color(), colour);
    EXPECT_EQ(column->Title().Alignment(), alignment);
}

TEST_F(GridModelLayout, DataAndSortValuesWithBrokenFields)
{
    Build();
    // Numbers surrounded by spaces, an ordinal that is too large and letters where numbers belong
    // are mixed with good fields, to show that a bad field does not shift or spoil those after it.
    WriteLayout({{"Count", "1"},
                 {"0", "ID,40,Id,"},
                 {"0_Data", "Courier, 1 ,255,12,2,x,2"},
                 {"0_Sort", "9,cap,x,3,foot,y,z"}});
    Load();
    auto* column = grid_->Columns()[0];
    EXPECT_EQ(column->Font().family(), "Courier");
    EXPECT_EQ(column->Font().pointSize(), 12);
    EXPECT_TRUE(column->Font().italic());
    // 255 fills the low byte, which is red.
    EXPECT_EQ(column->Font().Color(), QColor(255, 0, 0));
    EXPECT_EQ(column->Alignment(), TAlignment::taCenter);
    EXPECT_EQ(column->SortType(), TKVSortType::stDescending) << "an ordinal beyond the type is held to it";
    EXPECT_EQ(column->SortCaption(), "cap");
    // The unreadable band text gives 0, not the -1 a newly added column has.
    EXPECT_EQ(column->BandIndex(), 0);
    EXPECT_EQ(column->InplaceEditor(), TKVInplaceEditorType::iePassword);
    EXPECT_EQ(column->FooterValue().AsString(), "foot");
    EXPECT_EQ(column->FooterType(), TKVFooterType::ftCustom);
    EXPECT_EQ(column->Tag(), 0);
}

TEST_F(GridModelLayout, TokenRule)
{
    struct Case {
        QString text;
        QString token;
        QString rest;
    };
    // A comma inside quotes does not split: "a,b" in quotes followed by ,c gives a,b and leaves c.
    // A quote that is never closed runs to the end of the text, and a stray closing quote is
    // dropped from the token. Both "abc" and "a," leave nothing, so the caller cannot tell a
    // missing field from an empty last one.
    const Case cases[] = {
        {"", "", ""},
        {"a,b,c", "a", "b,c"},
        {"abc", "abc", ""},
        {",b", "", "b"},
        {"\"a,b\",c", "a,b", "c"},
        {"\"a,b\"", "a,b", ""},
        {"\"open, never closed", "open, never closed", ""},
        {"end\",x", "end", "x"},
        {"a,", "a", ""},
    };
    for (const Case& c : cases) {
        // NextLayoutToken cuts the token off the string it is given, so it works on a copy of the
        // constant case.
        QString text = c.text;
        EXPECT_EQ(NextLayoutToken(text), c.token) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
    }
}

TEST_F(GridModelLayout, AutoSaveOnDestructionAndAutoLoadWhenLoaded)
{
    // With the program folder pointed at the scratch folder, the grid's automatic save and load
    // use the same Registry.ini that StoreFile names.
    tavix::sys::SetProgramFolder(scratch_.Path());
    Build();
    TExOptions save = kDefaultExOptions;
    save.Include(TExOption::eoAutoSave);
    grid_->SetExOptions(save);
    grid_->Columns()[1]->Title().SetCaption("Saved on close");
    grid_->Columns()[2]->SetVisible(false);
    // The width has to be read now, as the next line destroys the grid.
    std::string width = std::to_string(grid_->Columns()[1]->Width());
    // Destroying the window destroys the grid it owns, and that is what sets off the automatic
    // save.
    TearDown();
    {
        Registry registry(StoreFile());
        ASSERT_TRUE(registry.OpenKeyReadOnly(kPath));
        // Registry returns the bare text; the "sz:" seen by Python belongs to the file format.
        EXPECT_EQ(registry.ReadString("1"), "Name," + width + ",Saved on close,");
    }

    Create();
    TExOptions load = kDefaultExOptions;
    load.Include(TExOption::eoAutoLoad);
    // The option and the data link are both set while the grid is still loading, because Loaded is
    // what reads the layout. Build would call Loaded too early for this.
    grid_->SetExOptions(load);
    Open();
    grid_->Loaded();
    Show();
    // The folder setting is not part of the fixture and TearDown does not undo it. It is put back
    // before the first ASSERT, which would leave the test on failure and skip this line.
    tavix::sys::SetProgramFolder("");
    ASSERT_EQ(grid_->Columns().Count(), 3);
    EXPECT_EQ(grid_->Columns()[1]->Title().Caption(), "Saved on close");
    EXPECT_FALSE(grid_->Columns()[2]->Visible());
}

TEST_F(GridModelLayout, AStoreThatRefusesAValueLeavesTheGridUsable)
{
    Build();
    // The store keeps no control characters such as NUL in a value.
    grid_->Columns()[0]->Title().SetCaption(QString("a") + QChar(0) + "b");
    // The save breaks off with an exception while it is working on the grid, so the checks at the
    // end also cover a lock or loading state left behind by it.
    EXPECT_THROW(Save(), tavix::sys::ERegistryException);
    // WriteLayout deletes the key first, so nothing of the broken save is left to load.
    WriteLayout({{"Count", "1"}, {"0", "Name,20,N,"}});
    Load();
    EXPECT_EQ(grid_->LayoutLock(), 0);
    EXPECT_FALSE(grid_->Loading());
}

} // namespace
} // namespace tavix::controls::test
