// The clipboard writer under the offscreen platform: what reaches the
// clipboard, appending with soMergeData, and no files on the way.
#include "export/KVE2CLP.h"
#include "platform/db/CachedDataSet.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

class ExportTextClipboard : public ::testing::Test {
protected:
    // The field definitions have to stand before Open(), and the rows are appended to the opened
    // dataset. The accented text shows whether characters outside ASCII survive the way through
    // the clipboard.
    void SetUp() override
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Text", TFieldType::ftString, 20);
        data_.Open();
        data_.AppendRecord({Variant(1), Variant("\xC3\xA9t\xC3\xA9")}); // été
        data_.AppendRecord({Variant(2), Variant("b")});
        data_.AppendRecord({Variant(3), Variant("c")});
        data_.First();
    }
    // Sets a file name, a footer and Ctrl+Z although kExpected shows none of them, so a footer
    // line, a closing 0x1A or a file on disk would fail the tests. The writer is given the address
    // of data_, so it must not outlive the fixture.
    std::unique_ptr<TKVExportToClipboard> Writer()
    {
        auto writer = std::make_unique<TKVExportToClipboard>();
        writer->AnimatedStatus = false;
        // No dialog is scripted in these tests, so the message stays off.
        writer->Options.Exclude(TKVOption::soShowMessage);
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&data_);
        writer->FileName = dir_.filePath("never.txt").toStdString();
        writer->Header = QStringList{"Head"};
        writer->Footer = QStringList{"Foot"};
        writer->AddTitle = true;
        writer->AddCtrlZ = true;
        for (const char* field : {"Id", "Text"}) {
            TKVEColumn& column = writer->Columns.Add();
            column.FieldName = field;
            column.Title.Caption = field;
        }
        return writer;
    }
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

// Texts as they stand, without a qualifier, as spreadsheets and editors
// take pasted cells.
const QString kExpected = QString::fromUtf8("Head\r\nId\tText\r\n1\t\xC3\xA9t\xC3\xA9\r\n2\tb\r\n3\tc\r\n");

TEST_F(ExportTextClipboard, HeaderTitlesAndDataButNoFooterAndNoFile)
{
    QGuiApplication::clipboard()->setText("old");
    auto writer = Writer();
    // A limit of two rows would split the three records into two parts; the expected text has them
    // in one piece under a single header.
    writer->RowsPerFile = 2;
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kExpected);
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ExportTextClipboard, MergeDataAppendsToTheClipboard)
{
    // The old text ends in a line break, so the appended header starts on a line of its own.
    QGuiApplication::clipboard()->setText("old\r\n");
    auto writer = Writer();
    writer->Options.Include(TKVOption::soMergeData);
    writer->Execute();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "old\r\n" + kExpected);
}

} // namespace

} // namespace tavix::exporter::test
