// Shared helpers of the generator tests: small in-memory datasets and the
// scripted dialog scope that fails the running test.
#pragma once

#include "platform/db/CachedDataSet.h"
#include "platform/ui/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavix::app::testing {

struct FieldSpec {
    const char* name;
    db::TFieldType type;
    bool required = false;
};

inline std::unique_ptr<db::TCachedDataSet> MakeDataSet(std::initializer_list<FieldSpec> fields,
    const std::string& tableName = {}, const std::string& sql = {})
{
    auto dataSet = std::make_unique<db::TCachedDataSet>();
    for (const auto& field : fields)
        dataSet->FieldDefs().Add(field.name, field.type,
            field.type == db::TFieldType::ftString ? 20 : 0, field.required);
    dataSet->SetPublishedTableName(tableName);
    dataSet->SetPublishedSQL(sql);
    dataSet->CreateDataSet();
    return dataSet;
}

class ScriptedScope : public ui::ScriptedDialogsScope {
public:
    ScriptedScope() : ui::ScriptedDialogsScope([](const QString& message) {
        ADD_FAILURE() << message.toStdString();
    }) {}
};

} // namespace tavix::app::testing
