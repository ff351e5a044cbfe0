// Shared pieces of the filter builder tests: a builder over a fixed set of
// fields, the dataset with the same fields and rows, and a scratch program
// folder for template files.
#pragma once

#include "controls/FilterText.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/ProgramFolder.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavix::controls::test {

// One condition to store: field name, condition number, value, connector.
struct Step {
    const char* field;
    int condition;
    const char* value;
    bool isAnd = true;
};

// Field names and captions of the builder and the dataset, in field order.
struct FieldSpec {
    const char* name;
    const char* caption;
};
inline const std::vector<FieldSpec>& TestFields()
{
    static const std::vector<FieldSpec> fields{
        {"Name", "Name"}, {"City", "Town"}, {"Amount", "Amount"}, {"Id", "Id"},
        {"Note", "Note"}, {"Order Date", "Order Date"}, {"Straße", "Straße"}, {"a]b", "a]b"}};
    return fields;
}

inline TKVFilterBuilder MakeBuilder(bool isSQLBased)
{
    TKVFilterBuilder builder;
    builder.IsSQLBased = isSQLBased;
    int index = 0;
    for (const FieldSpec& field : TestFields())
        builder.Fields.push_back({index++, field.name, field.caption});
    return builder;
}

// The filter's own dataset: Name, City, Amount, Id, Note (no rows needed by the window).
inline std::unique_ptr<tavix::db::TCachedDataSet> MakeDataSet()
{
    auto dataSet = std::make_unique<tavix::db::TCachedDataSet>();
    dataSet->FieldDefs().Add("Name", tavix::db::TFieldType::ftString, 40);
    dataSet->FieldDefs().Add("City", tavix::db::TFieldType::ftString, 40);
    dataSet->FieldDefs().Add("Amount", tavix::db::TFieldType::ftInteger);
    dataSet->FieldDefs().Add("Id", tavix::db::TFieldType::ftInteger);
    dataSet->FieldDefs().Add("Note", tavix::db::TFieldType::ftString, 40);
    dataSet->Open();
    return dataSet;
}

// Points the program folder at a fresh temporary folder for a test's life.
class ScratchProgramFolder {
public:
    ScratchProgramFolder()
    {
        std::filesystem::create_directories(Path());
        tavix::sys::SetProgramFolder(Path());
    }
    ~ScratchProgramFolder() { tavix::sys::SetProgramFolder(""); }
    ScratchProgramFolder(const ScratchProgramFolder&) = delete;
    ScratchProgramFolder& operator=(const ScratchProgramFolder&) = delete;

    // With a trailing "/", as ProgramFolder answers.
    std::string Path() const { return dir_.path().toStdString() + "/program/"; }
    std::string Root() const { return dir_.path().toStdString() + "/"; }

private:
    QTemporaryDir dir_;
};

} // namespace tavix::controls::test
