// Shared by the automation and database writer tests: a dataset to export,
// writers set up for a temporary folder, and lookups in the recording
// double's transcript.
#pragma once

#include "export/ExportAutomation.h"
#include "export/ExportDS.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/FormatSettings.h"

#include "support/RecordingAutomation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tavix::exporter::test {

using tavix::db::TFieldType;
using tavix::sys::Variant;
using tavix::test::RecordingAutomationHost;

// Gives each test a fresh dataset, a temporary folder and ready-made writers, since GoogleTest
// builds a new fixture object for every test. A test fills data_, gets a writer from MakeWriter,
// adds columns and runs it; the writer is handed a pointer to data_, so it must not be used after
// the fixture is gone. The line helpers then search what was produced or recorded.
class AutomationFixture : public ::testing::Test {
protected:
    AutomationFixture() : formats_(tavix::sys::TFormatSettings::English())
    {
        // The export's own host first, so a double installed later is asked first.
        RegisterExportAutomationHost();
    }

    template <class Writer>
    std::unique_ptr<Writer> MakeWriter(const char* name)
    {
        auto writer = std::make_unique<Writer>();
        writer->AnimatedStatus = false;
        writer->Options.Exclude(TKVOption::soShowMessage);
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&data_);
        // Fixed separators keep the exported text the same whatever the locale of the machine.
        writer->DataFormats.DecimalSeparator = ".";
        writer->DataFormats.ThousandSeparator = ",";
        writer->DataFormats.DateSeparator = "-";
        writer->DataFormats.TimeSeparator = ":";
        writer->FileName = Path(name);
        return writer;
    }
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

    // Without a caption the field name is used, so AddColumn(writer, "Qty") gives a column titled
    // "Qty" of width 8. The returned reference lets the caller set further properties on the
    // column.
    static TKVEColumn& AddColumn(TKVExportBaseComponent& writer, const char* field, int width = 8,
                                 const char* caption = nullptr)
    {
        TKVEColumn& column = writer.Columns.Add();
        column.FieldName = field;
        column.Title.Caption = caption ? caption : field;
        column.Width = width;
        return column;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static int CountOf(const std::vector<std::string>& lines, const std::string& line)
    {
        return int(std::count(lines.begin(), lines.end(), line));
    }
    // Lines that begin with the text.
    static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
    {
        std::vector<std::string> found;
        // Searching backwards from position 0 can match only at the start of the line; an empty
        // prefix matches every line.
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    tavix::sys::FormatSettingsGuard formats_;
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

} // namespace tavix::exporter::test
