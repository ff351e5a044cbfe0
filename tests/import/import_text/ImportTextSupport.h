// Helpers of the text, HTML and XML importer tests: destinations of string
// fields, running an importer quietly, reading rows back and asking the
// python oracles under tests/data/import.
#pragma once

#include "import/KVIBase.h"
#include "support/BuildPaths.h"
#include "platform/db/CachedDataSet.h"
#include "support/RunProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavix::importer::test {

using Rows = std::vector<std::vector<std::string>>;

// A destination with the named string fields.
inline std::unique_ptr<db::TCachedDataSet> StringTable(const std::vector<std::string>& names, int size = 200)
{
    auto dataSet = std::make_unique<db::TCachedDataSet>();
    for (const std::string& name : names)
        dataSet->FieldDefs().Add(name, db::TFieldType::ftString, size);
    dataSet->SetPublishedTableName("PEOPLE");
    dataSet->CreateDataSet();
    return dataSet;
}

// No windows, no message box.
inline void Quiet(TKVImportBaseComponent& importer)
{
    importer.AnimatedStatus = false;
    importer.Options.Exclude(TKVIOption::soShowMessage);
}

// Every row's fields as text, Null read as "".
inline Rows ReadRows(db::TDataSet& dataSet)
{
    Rows rows;
    dataSet.First();
    while (!dataSet.Eof()) {
        std::vector<std::string> row;
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            db::TField* field = dataSet.Fields()[i];
            row.push_back(field->IsNull() ? std::string() : field->AsString());
        }
        rows.push_back(row);
        dataSet.Next();
    }
    return rows;
}

inline std::string OracleScript(const std::string& name)
{
    return tavix::test::SourcePath("/tests/data/import/") + name;
}

// Runs an oracle script and parses its JSON output.
inline QJsonDocument OracleJson(const std::vector<std::string>& arguments)
{
    tavix::test::ProgramRun run = tavix::test::RunPython(arguments);
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.Output));
}

inline Rows JsonRows(const QJsonArray& array)
{
    Rows rows;
    for (const QJsonValue& row : array) {
        std::vector<std::string> fields;
        for (const QJsonValue& field : row.toArray())
            fields.push_back(field.toString().toStdString());
        rows.push_back(fields);
    }
    return rows;
}

// Rows padded with "" (or cut) to width fields, as a destination holds them.
inline Rows Padded(Rows rows, std::size_t width)
{
    for (auto& row : rows)
        row.resize(width);
    return rows;
}

} // namespace tavix::importer::test
