// Shared pieces of the markup and script writer tests: a small table with
// hostile values, a temporary folder, and independent readers run as
// separate programs (Python's standard library, xmllint, sqlite3, psql).
#pragma once

#include "export/ExportDS.h"
#include "platform/db/CachedDataSet.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavix::exporter::test {

using tavix::db::TFieldType;
using tavix::sys::Variant;

struct ProgramResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ProgramResult RunProgram(const QString& program, const QStringList& arguments,
                                const QByteArray& input = QByteArray(),
                                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramResult result;
    if (!process.waitForStarted(30000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Runs a Python script (Debian's interpreter, for its modules) and parses what it prints as JSON.
inline QJsonDocument RunPythonJson(const char* script, const QStringList& arguments)
{
    ProgramResult result = RunProgram("/usr/bin/python3", QStringList{"-c", script} + arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    return document;
}

inline std::string ReadBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// Components of the tests write quietly, from a dataset, into the folder.
template <class Writer>
void Quiet(Writer& writer, tavix::db::TDataSet& data, const QString& fileName)
{
    writer.AnimatedStatus = false;
    writer.Options.Exclude(TKVOption::soShowMessage);
    writer.ColumnSource = TColumnSource::csDataSet;
    writer.SetDataSet(&data);
    writer.DataFormats.DecimalSeparator = ".";
    writer.FileName = fileName.toStdString();
}

inline TKVEColumn& AddColumn(TKVEColumns& columns, const std::string& field, int width = 10)
{
    TKVEColumn& column = columns.Add();
    column.FieldName = field;
    column.Title.Caption = field;
    column.Width = width;
    return column;
}

} // namespace tavix::exporter::test
