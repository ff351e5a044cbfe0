// Helpers of the engine window's tests: a scratch folder with the sample
// tables made by tarnctl, tarnctl's dump read back through Python's csv
// module, the file inspector's verdict on a folder, and a window opened on a
// folder the way the opening routine opens it.
#pragma once

#include "app/datasources/ChildTarn.h"
#include "support/BuildPaths.h"
#include "isam/tarn_tables/TablesTestSupport.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavix::app::testing {

using TRows = std::vector<std::vector<std::string>>;

inline std::string SampleSource()
{
    return tavix::test::SourcePath("/tests/data/app/sample");
}

// Creates the table from the sample definition and appends the sample rows.
inline void MakeSampleTable(const std::string& folder, const std::string& table)
{
    for (const std::string& step : {"create " + tarn::test::Quoted(folder) + " " + table + " "
                                        + tarn::test::Quoted(SampleSource() + "/" + table + ".ini"),
             "append " + tarn::test::Quoted(folder) + " " + table + " "
                 + tarn::test::Quoted(SampleSource() + "/" + table + ".csv")}) {
        const tarn::test::TCommandResult result =
            tarn::test::RunCommand(tarn::test::Quoted(tarn::test::TarnCtlPath()) + " " + step + " </dev/null");
        ASSERT_EQ(result.ExitCode, 0) << step << ": " << result.Output;
    }
}

// tarnctl's dump of the table as Python's csv module reads it, header dropped.
inline TRows DumpRows(const std::string& folder, const std::string& table)
{
    const std::string command = tarn::test::Quoted(tarn::test::TarnCtlPath()) + " dump " + tarn::test::Quoted(folder)
        + " " + table + " </dev/null | /usr/bin/python3 -c "
        + tarn::test::Quoted("import csv,json,sys; print(json.dumps(list(csv.reader(sys.stdin))[1:]))");
    const tarn::test::TCommandResult result = tarn::test::RunCommand(command);
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    TRows rows;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(result.Output)).array();
    for (const QJsonValue& row : array) {
        std::vector<std::string> values;
        for (const QJsonValue& value : row.toArray())
            values.push_back(value.toString().toStdString());
        rows.push_back(values);
    }
    return rows;
}

// The dataset's records from the first, each field as text.
inline TRows DataSetRows(db::TDataSet& dataSet)
{
    TRows rows;
    dataSet.First();
    while (!dataSet.Eof()) {
        std::vector<std::string> values;
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            values.push_back(dataSet.Fields()[i]->AsString());
        rows.push_back(values);
        dataSet.Next();
    }
    return rows;
}

// The inspector's exit code and report for every table file of the folder
// (backups are copies of earlier files and are not looked at).
inline tarn::test::TCommandResult InspectFolder(const tarn::test::TTablesFolder& folder)
{
    std::string command = tarn::test::InspectorCommand();
    for (const std::string& name : folder.Files()) {
        const std::string upper = QString::fromStdString(name).toUpper().toStdString();
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, extension) == 0)
                command += " " + tarn::test::Quoted(folder.File(name));
    }
    return tarn::test::RunCommand(command);
}

inline QStringList ItemTexts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// A window opened on the folder as the opening routine opens it, its first
// table open.
inline std::unique_ptr<TfrmDBTarn> OpenWindow(const std::string& folder, bool listItems = true)
{
    auto window = std::make_unique<TfrmDBTarn>();
    TDBPickItem item;
    item.DBType = dkISAM;
    item.DBName = QString::fromStdString(folder);
    window->OpenDatasource(item);
    window->SetConnected(true);
    if (listItems)
        window->rgDBIServerClick();
    return window;
}

} // namespace tavix::app::testing
