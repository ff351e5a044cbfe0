// An in-memory importer for the pipeline tests: rows of named source values,
// with every hook and event written to one log, and a destination table.
#pragma once

#include "import/KVIBase.h"
#include "platform/db/CachedDataSet.h"

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer::test {

using Row = std::map<std::string, Variant>;

// Feeds the base class's record loop from Rows. First, Next and HasRecord move a zero-based
// cursor, and ReadRecord and GetSourceValue work on the row under it. Opening and closing append
// to the same Log that the handlers from RecordEvents use, so the entries show how hooks and
// events interleave. Rows, SourceColumns and the failure switches take effect only if they are set
// before the run.
class TTestImporter : public TKVImportBaseComponent {
public:
    TTestImporter()
    {
        AnimatedStatus = false;
        Options.Exclude(TKVIOption::soShowMessage);
    }

    std::vector<Row> Rows;
    std::vector<std::string> SourceColumns{"ID", "NAME", "QTY"};
    std::vector<std::string> Log;
    bool FailOpen = false;
    // Read stage failure at this record (1-based), 0 for none.
    int FailReadAt = 0;

    using TKVImportBaseComponent::BoundFields;
    std::istream* Stream() const { return SourceStream; }

protected:
    void OpenSource() override
    {
        // Logged ahead of the throw, so a failed open still leaves its entry.
        Log.push_back("OpenSource");
        if (FailOpen)
            throw sys::Exception("cannot open");
    }
    void CloseSource() override { Log.push_back("CloseSource"); }
    // RowFirst counts from 1 and the cursor from 0: RowFirst 1 starts at Rows[0].
    void First() override { current_ = RowFirst - 1; }
    void Next() override { ++current_; }
    // RowLast is inclusive and counts from 1: with RowLast 2 the cursor positions 0 and 1 pass and
    // 2 ends the loop.
    bool HasRecord() override { return current_ < int(Rows.size()) && current_ < RowLast; }
    int RecordCount() override { return int(Rows.size()); }
    bool ReadRecord() override
    {
        // The cursor is turned into a 1-based number, so 0 in FailReadAt matches no record as long
        // as RowFirst is at least 1.
        if (FailReadAt == current_ + 1)
            throw sys::Exception("unreadable record");
        return TKVImportBaseComponent::ReadRecord();
    }
    Variant GetSourceValue(const Variant& name) override
    {
        // Parameter expressions are evaluated before the source opens.
        if (current_ < 0 || current_ >= int(Rows.size()))
            return name;
        const Row& row = Rows[size_t(current_)];
        auto it = row.find(name.AsString());
        // A name the row lacks comes back as its own text, not as null, so a misspelt column shows
        // up as a value in the destination.
        return it == row.end() ? name : it->second;
    }
    void CreateColumns() override
    {
        // The columns come from SourceColumns, not from the keys in Rows, so a test with other
        // keys and no mappings has to change both.
        for (const std::string& name : SourceColumns)
            Columns().Add().FieldName = name;
    }

private:
    int current_ = 0;
};

// ORDERS (ID integer, NAME string 20, QTY integer) with the given rows.
inline std::unique_ptr<db::TCachedDataSet> MakeOrders(const std::vector<Row>& rows = {})
{
    auto dataSet = std::make_unique<db::TCachedDataSet>();
    dataSet->FieldDefs().Add("ID", db::TFieldType::ftInteger);
    dataSet->FieldDefs().Add("NAME", db::TFieldType::ftString, 20);
    dataSet->FieldDefs().Add("QTY", db::TFieldType::ftInteger);
    dataSet->SetPublishedTableName("ORDERS");
    dataSet->CreateDataSet();
    for (const Row& row : rows) {
        dataSet->Append();
        // A field the row leaves out is not touched here, and each name in the row must be a field
        // of ORDERS.
        for (const auto& [name, value] : row)
            dataSet->FieldByName(name)->SetValue(value);
        dataSet->Post();
    }
    return dataSet;
}

// "1:Ann:5|2:Bob:7": the rows in dataset order.
inline std::string RowsText(db::TDataSet& dataSet)
{
    std::string out;
    // Walks the dataset itself, so the caller's current record is lost and the cursor ends at Eof.
    dataSet.First();
    while (!dataSet.Eof()) {
        if (!out.empty())
            out += "|";
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            if (i)
                out += ":";
            db::TField* field = dataSet.Fields()[i];
            out += field->IsNull() ? "null" : field->AsString();
        }
        dataSet.Next();
    }
    return out;
}

// Writes every event of the run into the importer's log.
inline void RecordEvents(TTestImporter& importer)
{
    auto& log = importer.Log;
    importer.OnBeforeExecute = [&log](TKVImportBaseComponent&) { log.push_back("BeforeExecute"); };
    importer.OnAfterExecute = [&log](TKVImportBaseComponent&) { log.push_back("AfterExecute"); };
    // The number is TotalImported at the moment of the event, which places each transaction
    // boundary between records.
    importer.OnStartTransaction = [&log](TKVImportBaseComponent& s) {
        log.push_back("Start@" + std::to_string(s.Statistic().TotalImported));
    };
    importer.OnFinishTransaction = [&log](TKVImportBaseComponent& s) {
        log.push_back("Finish@" + std::to_string(s.Statistic().TotalImported));
    };
    // Both bool arguments are left as they came, so the handler only watches and the importer does
    // its own search.
    importer.OnLocateRecord = [&log](TKVImportBaseComponent&, const std::string& keys, const Variant& values, bool&,
                                     bool&) { log.push_back("Locate " + keys + "=" + sys::VarToStr(values)); };
    importer.OnBeforeUpdate = [&log](TKVImportBaseComponent&) { log.push_back("BeforeUpdate"); };
    importer.OnAfterRecordEvent = [&log](TKVImportBaseComponent& s, bool&) {
        log.push_back("After" + std::to_string(s.Statistic().TotalImported));
    };
}

} // namespace tavix::importer::test
