// The dataset and data-grid record sources.
#include "export/KVEEngDB.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/NumericFields.h"
#include "platform/sys/Exception.h"
#include "platform/ui/CustomDBGrid.h"

#include <atomic>

namespace tavix::exporter {

namespace {
constexpr const char* SSourceGone = "The data of the export was freed or closed while the export was running.";

// Numbers start at 1 and are shared by all engines in the process, so 0 can stand for "no run" in
// run_. The atomic increment gives two engines that start at the same moment different numbers,
// and a field remembered on a column in one run cannot be taken for one found in another.
std::uint64_t NextRun()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
} // namespace

// A null field is allowed: dynamic_cast turns it into a null pointer and the result is 0, the same
// as for a field that is not a float field. A precision of 4 comes back as 4, while 15 comes back
// as 0.
int FieldPrecision(const tavix::db::TField* field)
{
    auto* floatField = dynamic_cast<const tavix::db::TFloatField*>(field);
    if (!floatField)
        return 0;
    return floatField->Precision() == 15 ? 0 : floatField->Precision();
}

TKVECustomDBDataEngine::TKVECustomDBDataEngine(QObject* parent) : TKVECustomDataEngine(parent)
{
    watch_.SetEnabled(false);
    watch_.SetQuietWhileInactive(true);
}

TKVECustomDBDataEngine::~TKVECustomDBDataEngine() = default;

tavix::db::TDataSet* TKVECustomDBDataEngine::GetDataset() { return nullptr; }

// During a run the dataset must still be the one BeforeExecute captured: freed, closed or replaced
// behind the component, it raises. Outside a run only a missing dataset raises, and a closed one
// is returned as it is.
tavix::db::TDataSet& TKVECustomDBDataEngine::RunningDataset()
{
    tavix::db::TDataSet* dataSet = running_ ? watch_.DataSet() : GetDataset();
    if (!dataSet || (running_ && !dataSet->Active()) || (running_ && dataSet != GetDataset()))
        throw tavix::sys::Exception(SSourceGone);
    return *dataSet;
}

void TKVECustomDBDataEngine::EnableControls()
{
    // The dataset disabled is the one enabled, even when the grid that led to
    // it is gone; a dataset that was freed took its controls with it. Calls
    // nest (the run and a writer may each disable), so each one enables once:
    // a dataset left disabled would keep its grid on a layout it no longer has.
    if (controlsDisabled_ == 0)
        return;
    // Counted down even when the dataset is gone, so the calls stay paired.
    --controlsDisabled_;
    if (tavix::db::TDataSet* dataSet = watch_.DataSet())
        dataSet->EnableControls();
}

void TKVECustomDBDataEngine::DisableControls()
{
    // Without a dataset nothing is counted, so the matching EnableControls returns at once. The
    // watch is set first because EnableControls reaches the dataset through it and not through
    // GetDataset.
    if (tavix::db::TDataSet* dataSet = GetDataset()) {
        watch_.SetDataSet(dataSet);
        dataSet->DisableControls();
        ++controlsDisabled_;
    }
}

void TKVECustomDBDataEngine::BeforeExecute()
{
    TKVECustomDataEngine::BeforeExecute();
    tavix::db::TDataSet* dataSet = GetDataset();
    if (!dataSet)
        return;
    watch_.SetDataSet(dataSet);
    running_ = true;
    // A fresh number makes every field remembered on a column in an earlier run stale, without
    // visiting the columns.
    run_ = NextRun();
    bookmark_ = dataSet->GetBookmark();
}

void TKVECustomDBDataEngine::AfterExecute()
{
    TKVECustomDataEngine::AfterExecute();
    tavix::db::TDataSet* dataSet = watch_.DataSet();
    // Worked out before running_ is cleared, since it depends on it. The run state is then reset
    // ahead of the raise below, so the engine is out of its run even when this method throws.
    bool alive = running_ && dataSet && dataSet == GetDataset() && dataSet->Active();
    running_ = false;
    run_ = 0;
    // If the bookmark is no longer valid, the cursor stays where the export left it.
    if (alive && !bookmark_.empty() && dataSet->BookmarkValid(bookmark_))
        dataSet->GotoBookmark(bookmark_);
    bookmark_.clear();
    if (!alive && dataSet)
        throw tavix::sys::Exception(SSourceGone);
}

// Unlike AfterExecute, this neither moves the cursor back nor checks the dataset, so it adds no
// second error to the failure that led here.
void TKVECustomDBDataEngine::AbandonExecute()
{
    // Fields found in the failed run are not kept for look-ups after it: a
    // column may be named anew before the next run starts.
    running_ = false;
    run_ = 0;
    bookmark_.clear();
}

void TKVECustomDBDataEngine::AddFieldColumns(tavix::db::TDataSet& dataSet, TKVEColumns& columns, bool rightToLeft)
{
    int count = dataSet.FieldCount();
    if (count == 0)
        columns.Items(0);  // the list-index error of an empty field list
    for (int i = 0; i < count; ++i) {
        // Right to left mirrors the order: of 3 fields, i = 0 takes field 2 and i = 2 takes field
        // 0.
        tavix::db::TField* field = dataSet.Fields()[rightToLeft ? count - 1 - i : i];
        TKVEColumn& column = columns.Add();
        column.FieldName = field->FieldName();
        column.Alignment = field->Alignment();
        column.Color = tavix::ui::clWhite;
        column.Width = field->DisplayWidth();
        column.Visible = field->Visible();
        column.Precision = FieldPrecision(field);
        column.DataType = FieldTypeToCellType(field->DataType(), Variant(), false);
        column.Title.Caption = field->DisplayLabel();
        column.Title.Alignment = field->Alignment();
        column.Title.Font.setBold(true);
        column.Title.Color = tavix::ui::clSilver;
    }
}

void TKVECustomDBDataEngine::FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft)
{
    TKVECustomDataEngine::FillColumns(columns, bands, rightToLeft);
    if (tavix::db::TDataSet* dataSet = GetDataset())
        AddFieldColumns(*dataSet, columns, rightToLeft);
}

// A dataset lost during the run raises here instead of reporting the end, so a loop cannot finish
// early as if all records had been read.
bool TKVECustomDBDataEngine::Eof()
{
    return RunningDataset().Eof();
}

void TKVECustomDBDataEngine::First()
{
    TKVECustomDataEngine::First();
    RunningDataset().First();
}

void TKVECustomDBDataEngine::Next()
{
    TKVECustomDataEngine::Next();
    RunningDataset().Next();
}

void TKVECustomDBDataEngine::GetValue(const TKVEColumn& column, Variant& value)
{
    // Called only for its check: within a run a lost dataset must raise, not yield NULL values.
    // Outside a run a missing dataset or field simply gives NULL.
    if (running_)
        RunningDataset();
    tavix::db::TField* field = FindField(column);
    value = field ? field->Value() : Variant::Null();
}

int TKVECustomDBDataEngine::GetRecordCount()
{
    // 0 means "not counted yet", so a nonzero count is kept while an empty dataset is asked again
    // on each call.
    if (recordCount_ == 0)
        if (tavix::db::TDataSet* dataSet = GetDataset())
            recordCount_ = dataSet->RecordCount();
    return recordCount_;
}

bool TKVECustomDBDataEngine::IsRequired(const TKVEColumn& column)
{
    tavix::db::TField* field = FindField(column);
    return field && field->Required();
}

bool TKVECustomDBDataEngine::IsReadOnly(const TKVEColumn& column)
{
    tavix::db::TField* field = FindField(column);
    return field && field->ReadOnly();
}

tavix::db::TField* TKVECustomDBDataEngine::FindField(const TKVEColumn& column)
{
    return FieldOfColumn(GetDataset(), column);
}

tavix::db::TField* TKVECustomDBDataEngine::FieldOfColumn(tavix::db::TDataSet* dataSet,
                                                         const TKVEColumn& column) const
{
    if (!dataSet)
        return nullptr;
    // The version of a field list is never shared with another list, so a
    // version kept from another dataset (or a freed one) never matches.
    const std::uint64_t fields = dataSet->Fields().Version();
    // The remembered field holds only for the same run and the same version of the field list.
    // Found in run 7 at version 3, it is looked up by name again once the version is 4. A name
    // that matched nothing is remembered too, which saves a search per record. Outside a run every
    // call searches.
    if (run_ != 0 && column.FoundInRun == run_ && column.FoundInFields == fields)
        return column.FoundField;
    tavix::db::TField* field = dataSet->FindField(column.FieldName);
    if (run_ != 0) {
        column.FoundField = field;
        column.FoundInFields = fields;
        column.FoundInRun = run_;
    }
    return field;
}

TKVEDatasetDataEngine::TKVEDatasetDataEngine(QObject* parent) : TKVECustomDBDataEngine(parent)
{
    source_.SetEnabled(false);
    source_.SetQuietWhileInactive(true);
}
TKVEDatasetDataEngine::~TKVEDatasetDataEngine() = default;

TKVEDBGridDataEngine::TKVEDBGridDataEngine(QObject* parent) : TKVECustomDBDataEngine(parent) {}
TKVEDBGridDataEngine::~TKVEDBGridDataEngine() = default;

// The chain from grid to dataset is followed anew on each call, which is how RunningDataset
// notices a grid that was pointed at other data during the run.
tavix::db::TDataSet* TKVEDBGridDataEngine::GetDataset()
{
    if (!grid_ || !grid_->DataSource())
        return nullptr;
    return grid_->DataSource()->DataSet();
}

tavix::ui::TCustomDBGrid& TKVEDBGridDataEngine::RunningGrid()
{
    if (!grid_)
        throw tavix::sys::Exception(SSourceGone);
    return *grid_;
}

bool TKVEDBGridDataEngine::SupportsSelection() { return true; }

bool TKVEDBGridDataEngine::Eof()
{
    if (!SelectedOnly)
        return TKVECustomDBDataEngine::Eof();
    // The selection is counted on each call, so an empty one is at its end right after First.
    return index_ >= RunningGrid().SelectedRows().Count();
}

// An index past the selection leaves the cursor alone, which covers First on an empty selection.
void TKVEDBGridDataEngine::GotoSelected()
{
    const auto& rows = RunningGrid().SelectedRows();
    if (index_ < rows.Count())
        RunningDataset().GotoBookmark(rows[index_]);
}

void TKVEDBGridDataEngine::First()
{
    if (!SelectedOnly)
        return TKVECustomDBDataEngine::First();
    index_ = 0;
    GotoSelected();
}

void TKVEDBGridDataEngine::Next()
{
    if (!SelectedOnly)
        return TKVECustomDBDataEngine::Next();
    // With 2 selected rows, the first call moves index_ to 1 and jumps to the second bookmark; the
    // next makes it 2, Eof turns true and the cursor stays on that last row.
    ++index_;
    if (!Eof())
        GotoSelected();
}

int TKVEDBGridDataEngine::GetRecordCount()
{
    // Counted afresh and never stored in recordCount_, so it cannot be mistaken for the dataset's
    // own count.
    if (SelectedOnly)
        return grid_ ? grid_->SelectedRows().Count() : 0;
    return TKVECustomDBDataEngine::GetRecordCount();
}

void TKVEDBGridDataEngine::FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft)
{
    // Cleared before the grid is checked, so a missing grid leaves both lists empty and not filled
    // from an earlier call.
    columns.Clear();
    bands.Clear();
    if (!grid_)
        return;
    tavix::ui::TDBGridColumns& gridColumns = grid_->Columns();
    int count = gridColumns.Count();
    if (count == 0)
        columns.Items(0);  // the list-index error of a grid without columns
    for (int i = 0; i < count; ++i) {
        const tavix::ui::TColumn& gridColumn = *gridColumns[rightToLeft ? count - 1 - i : i];
        tavix::db::TField* field = gridColumn.Field();
        TKVEColumn& column = columns.Add();
        column.FieldName = gridColumn.FieldName().toStdString();
        column.Alignment = gridColumn.Alignment();
        // A grid column need not have a field; it then gets a width of 10, a precision of 0 and
        // the data type a new column starts with.
        column.Width = field ? field->DisplayWidth() : 10;
        column.Precision = FieldPrecision(field);
        if (field)
            column.DataType = FieldTypeToCellType(field->DataType(), Variant(), false);
        column.Color = tavix::ui::FromQColor(gridColumn.Color());
        column.Font = gridColumn.Font();
        column.Visible = gridColumn.Visible();
        column.Title.Caption = gridColumn.Title().Caption().toStdString();
        column.Title.Alignment = gridColumn.Title().Alignment();
        column.Title.Font = gridColumn.Title().Font();
        column.Title.Color = tavix::ui::FromQColor(gridColumn.Title().Color());
    }
}

} // namespace tavix::exporter
