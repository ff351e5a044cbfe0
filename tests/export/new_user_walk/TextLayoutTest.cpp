// The text writer as a new user meets it: no qualifier unless one is
// chosen, a fixed layout that is fixed (characters, not bytes; no delimiter,
// no qualifier; nothing pushed along by a wide value; one line a record),
// the clipboard without quotes, and a refused value leaving no file.
#include "export/KVE2CLP.h"
#include "export/KVE2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/FormatSettings.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace tavix::exporter::test {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

class NewUserWalkTextLayout : public ::testing::Test {
protected:
    // The guard puts English format settings in force for the life of the fixture, so the expected
    // numbers do not depend on the machine's locale.
    NewUserWalkTextLayout() : formats_(tavix::sys::TFormatSettings::English()) {}

    // Call this once per test, before the writer runs. The note goes into the last record only, so
    // an unacceptable value is met after two good ones.
    void Fill(const char* note = "plain")
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 10);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.FieldDefs().Add("Note", TFieldType::ftString, 20);
        data_.Open();
        data_.AppendRecord({Variant(1), Variant("Anna Berg"), Variant(1.5), Variant("x")});
        // The name is 8 characters but 11 bytes in UTF-8, which tells padding by characters from
        // padding by bytes.
        data_.AppendRecord({Variant(2), Variant("M\xC3\xBCller \xE2\x82\xAC"), Variant(99999999.99),
                            Variant("say \"hi\"")});
        // The literal is split because a hex escape takes in every hex digit that follows, and "e"
        // would become part of it.
        data_.AppendRecord({Variant(3), Variant("Stra\xC3\x9F" "e"), Variant(-0.25), Variant(note)});
        data_.First();
    }
    // Builds a writer over the shared data set with four columns, each 10 wide, leaving separator,
    // qualifier and layout at the writer's defaults for the test to change. It holds a pointer to
    // data_, so it must not outlive the fixture.
    template <class Writer>
    std::unique_ptr<Writer> Make(const char* name)
    {
        auto writer = std::make_unique<Writer>();
        writer->AnimatedStatus = false;
        writer->Options.Exclude(TKVOption::soShowMessage);
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&data_);
        writer->DataFormats.DecimalSeparator = ".";
        writer->FileName = Path(name);
        writer->CharacterSet = TCharacterSet::csUTF8;
        for (const char* field : {"Id", "Name", "Amount", "Note"}) {
            TKVEColumn& column = writer->Columns.Add();
            column.FieldName = field;
            column.Title.Caption = field;
            column.Width = 10;
        }
        return writer;
    }
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    std::string Read(const char* name) const
    {
        QFile file(QString::fromStdString(Path(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    tavix::sys::FormatSettingsGuard formats_;
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

TEST_F(NewUserWalkTextLayout, TheWritersOwnQualifierIsNone)
{
    Fill();
    auto writer = Make<TKVExportToText>("plain.csv");
    EXPECT_EQ(writer->TextQualifier, '\0');
    writer->Separator = ';';
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    // The quotes inside the last note stay single and unescaped, because without a qualifier they
    // are ordinary characters.
    EXPECT_EQ(Read("plain.csv"), "1;Anna Berg;1.5;x\r\n"
                                 "2;M\xC3\xBCller \xE2\x82\xAC;99999999.99;say \"hi\"\r\n"
                                 "3;Stra\xC3\x9F" "e;-0.25;plain\r\n");
}

TEST_F(NewUserWalkTextLayout, AFixedLayoutPadsByCharactersWithoutDelimiterOrQualifier)
{
    Fill();
    // What the wizard's fixed layout hands over: a blank delimiter and the
    // qualifier chosen for delimited text.
    for (const char qualifier : {'\0', '"'}) {
        SCOPED_TRACE(qualifier ? "quote" : "none");
        auto writer = Make<TKVExportToText>("fixed.txt");
        writer->Fixed = true;
        writer->Separator = ' ';
        writer->TextQualifier = qualifier;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        // Rewinds the data set so that the second round exports from the first record again.
        data_.First();
        // Amount widens to its widest value, 11 characters; every other
        // column keeps its 10; numbers stand right.
        EXPECT_EQ(Read("fixed.txt"), std::string("         1") + "Anna Berg " + "        1.5" + "x         " + "\r\n" +
                                             "         2" + "M\xC3\xBCller \xE2\x82\xAC  " + "99999999.99" +
                                             "say \"hi\"  " + "\r\n" + "         3" + "Stra\xC3\x9F" "e    " +
                                             "      -0.25" + "plain     " + "\r\n");
    }
}

// The broken value is in the third record, yet no file may exist at all, so the refusal has to
// come before the output is opened and not when that record is reached.
TEST_F(NewUserWalkTextLayout, AFixedLayoutRefusesALineBreakBeforeAnythingIsWritten)
{
    Fill("line one\r\nline two");
    auto writer = Make<TKVExportToText>("broken.txt");
    writer->Fixed = true;
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_FALSE(std::filesystem::exists(Path("broken.txt")));
}

TEST_F(NewUserWalkTextLayout, AValueTheWriterRefusesRemovesWhatWasWritten)
{
    // Two records are written before the third's line break is met.
    Fill("line one\nline two");
    auto writer = Make<TKVExportToText>("refused.csv");
    // Set to show that the option covers cancelled runs only: a failed run must still remove its
    // output.
    writer->KeepCanceledFiles = true;
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // Checks the whole folder and not just the named file, so a leftover under another name fails
    // as well.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path().toStdString()));
}

// Runs with the writer's default separator, which the expected text shows to be a tab. The value
// containing quotes must arrive unchanged, with nothing added around it and nothing doubled.
TEST_F(NewUserWalkTextLayout, TheClipboardCopyDoesNotQuote)
{
    Fill();
    auto writer = Make<TKVExportToClipboard>("never.txt");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "1\tAnna Berg\t1.5\tx\r\n"
              "2\tM\xC3\xBCller \xE2\x82\xAC\t99999999.99\tsay \"hi\"\r\n"
              "3\tStra\xC3\x9F" "e\t-0.25\tplain\r\n");
}

} // namespace

} // namespace tavix::exporter::test
