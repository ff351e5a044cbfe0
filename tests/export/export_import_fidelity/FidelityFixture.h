// The awkward rows every file writer must give back: delimiters, quotes,
// tabs and line breaks inside texts, a CSV-injection text, a 400-character
// memo, the dates 1899-12-30, 1900-02-28 and 2024-02-29, and a record that
// is NULL in every field but its key. Writers are made with their own
// defaults; the independent readers of fidelity_oracle.py read the files.
#pragma once

#include "export/KVECellFile.h"
#include "support/BuildPaths.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DialogScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavix::exporter::test {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// The reader's answer; a reader that rejects the file fails the test with its reason.
inline QJsonObject ReadWith(const QStringList& arguments)
{
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    python.setProcessEnvironment(environment);
    python.start("/usr/bin/python3",
                 QStringList{QString::fromStdString(tavix::test::SourcePath("/tests/export/export_import_fidelity/fidelity_oracle.py"))} +
                     arguments);
    EXPECT_TRUE(python.waitForFinished(240000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

inline std::string Memo400()
{
    std::string text;
    while (text.size() < 400)
        text += "All work and no play. ";
    text.resize(400);
    return text;
}

// ID, Name, Note, Amount, Price, Day, Paid.
constexpr const char* kNameComma = "Smith, John";
constexpr const char* kNameQuote = "Say \"hi\"\tto 'them'";
constexpr const char* kNameFormula = "=1+2";
constexpr const char* kNoteBreaks = "tab\there\r\nnext line";
constexpr const char* kNoteLines = "line one\nline two";
constexpr const char* kShortMemo = "short memo";

class FidelityFixture : public ::testing::Test {
protected:
    FidelityFixture() : formats_(tavix::sys::TFormatSettings::English()) {}

    // A long memo takes the 400-character text, else a short one.
    void FillAwkward(bool longMemo = true)
    {
        using tavix::sys::EncodeDate;
        data_.FieldDefs().Add("ID", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
        data_.FieldDefs().Add("Note", TFieldType::ftMemo);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.FieldDefs().Add("Price", TFieldType::ftCurrency);
        data_.FieldDefs().Add("Day", TFieldType::ftDate);
        data_.FieldDefs().Add("Paid", TFieldType::ftBoolean);
        data_.Open();
        data_.AppendRecord({Variant(1), Variant(kNameComma), Variant(kNoteBreaks), Variant(1.5), Variant(12.34),
                            Variant::FromDate(EncodeDate(1899, 12, 30)), Variant(true)});
        const std::string memo = longMemo ? Memo400() : std::string(kShortMemo);
        data_.AppendRecord({Variant(2), Variant(kNameQuote), Variant(memo), Variant(-2.25), Variant(0.5),
                            Variant::FromDate(EncodeDate(1900, 2, 28)), Variant(false)});
        data_.AppendRecord({Variant(3), Variant(kNameFormula), Variant(kNoteLines), Variant(1234.125),
                            Variant(99.99), Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(true)});
        data_.AppendRecord({Variant(4), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                            Variant::Null(), Variant::Null()});
        data_.First();
    }

    // A writer with its own defaults over the dataset's columns; the data
    // formats are those of an English desktop, so the texts are known here.
    template <class Writer>
    std::unique_ptr<Writer> MakeWriter(const char* name)
    {
        auto writer = std::make_unique<Writer>();
        writer->AnimatedStatus = false;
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
        return writer;
    }

    // Runs the export and answers the message it showed, of the kind given
    // (a refusal shows an error); empty when none.
    QString Run(TKVExportBaseComponent& writer, tavix::ui::TMsgDlgType kind = tavix::ui::TMsgDlgType::mtInformation)
    {
        QString message;
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(kind, QString(),
                              [&message](const tavix::ui::MessageRequest& request) {
                                  message = request.text;
                                  return tavix::ui::TModalResult::mrOk;
                              });
        writer.Execute();
        return message;
    }

    QString Path(const char* name) const { return dir_.filePath(name); }

    tavix::sys::FormatSettingsGuard formats_;
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

} // namespace tavix::exporter::test
