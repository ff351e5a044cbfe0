// Shared by the spreadsheet and table-file writer tests: a dataset to export,
// writers set up for a temporary folder, and the independent readers of the
// oracle scripts (xlrd, ssconvert, soffice, dbfread, pspp and the record
// walkers) answering in JSON.
#pragma once

#include "export/KVECellFile.h"
#include "support/BuildPaths.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/FormatSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavix::exporter::test {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// Runs an oracle script (by default the spreadsheet one); an oracle that
// rejects the file fails the test with its reason.
inline QJsonObject Oracle(const QStringList& arguments, const char* script = "export_sheets/sheet_oracle.py",
                          int timeoutMs = 240000)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 QStringList{QString::fromStdString(tavix::test::SourcePath("/tests/export/")) + script} + arguments);
    EXPECT_TRUE(python.waitForFinished(timeoutMs));
    QByteArray error = python.readAllStandardError();
    EXPECT_EQ(python.exitCode(), 0) << error.toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A JSON array of integers, comparable with a vector in test messages.
inline std::vector<int> Ints(const QJsonValue& value)
{
    std::vector<int> result;
    for (const QJsonValue& item : value.toArray())
        result.push_back(item.toInt());
    return result;
}

// Rows of the CSV that the tool ("ssconvert" or "soffice") makes of the file.
inline std::vector<std::vector<std::string>> ConvertedRows(const char* tool, const QString& path)
{
    std::vector<std::vector<std::string>> rows;
    for (const QJsonValue& row : Oracle({"convert", tool, path})["rows"].toArray()) {
        rows.emplace_back();
        for (const QJsonValue& cell : row.toArray())
            rows.back().push_back(cell.toString().toStdString());
    }
    return rows;
}

class SheetFixture : public ::testing::Test {
protected:
    SheetFixture() : formats_(tavix::sys::TFormatSettings::English()) {}

    template <class Writer>
    std::unique_ptr<Writer> MakeWriter(const char* name)
    {
        auto writer = std::make_unique<Writer>();
        writer->AnimatedStatus = false;
        writer->Options.Exclude(TKVOption::soShowMessage);
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&data_);
        writer->DataFormats.DecimalSeparator = ".";
        writer->DataFormats.ThousandSeparator = ",";
        writer->DataFormats.DateSeparator = "/";
        // An English desktop's dates (M/D/YYYY), whatever the test's locale.
        writer->DataFormats.DateOrder = TKVEDateOrder::doMDY;
        writer->DataFormats.LeadingZerosInDate = false;
        writer->DataFormats.FourDigitYear = true;
        writer->DataFormats.TimeSeparator = ":";
        writer->FileName = Path(name).toStdString();
        // The readers here are told code page 1252, whatever the locale.
        writer->CharacterSet = TCharacterSet::csANSI_WINDOWS;
        writer->CodePage = 1252;
        return writer;
    }
    QString Path(const char* name) const { return dir_.filePath(name); }
    // One visible column per field, captioned with the field name.
    static void AddColumns(TKVExportBaseComponent& writer, const std::vector<const char*>& fields, int width = 8)
    {
        for (const char* field : fields) {
            TKVEColumn& column = writer.Columns.Add();
            column.FieldName = field;
            column.Title.Caption = field;
            column.Width = width;
        }
    }

    tavix::sys::FormatSettingsGuard formats_;
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

} // namespace tavix::exporter::test
