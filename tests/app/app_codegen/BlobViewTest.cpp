// The BLOB viewer on an in-memory dataset: the size label and copy, the
// refresh on data changes, "&Clear" with its question and the edit it
// starts, and the errors for unknown, non-BLOB and oversized fields.
#include "app/dialogs/BlobView/BlobViewDlg.h"

#include "CodeGenFixture.h"

#include "app/dialogs/HexDump/HexDump.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavix::app {
namespace {

using db::TFieldType;
using testing::ScriptedScope;

// Byte i is (i * 7 + 3) % 256, so the run starts 3, 10, 17. As 7 and 256 share no factor, all 256
// byte values occur before the sequence repeats, zero included (at i = 219). Even the 20-byte
// pattern ends above 127, with 129 and 136.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 256);
    return bytes;
}

class AppCodegenBlobView : public ::testing::Test {
protected:
    // Append leaves the cursor on the last row added, so First() is needed for the tests to begin
    // on row 1, whose blob is empty. A test that wants the 20 bytes of row 2 calls Next().
    void SetUp() override
    {
        dataSet = testing::MakeDataSet(
            {{"ID", TFieldType::ftInteger}, {"Data", TFieldType::ftBlob}, {"Name", TFieldType::ftString}});
        AddRow(1, "");
        AddRow(2, Pattern(20));
        dataSet->First();
    }
    void AddRow(int id, const std::string& blob)
    {
        dataSet->Append();
        dataSet->FieldByName("ID")->SetAsString(std::to_string(id));
        // An empty argument skips the assignment, so Data stays as Append left it instead of being
        // given an empty string.
        if (!blob.empty())
            dataSet->FieldByName("Data")->SetAsString(blob);
        dataSet->FieldByName("Name")->SetAsString("row");
        dataSet->Post();
    }
    // Reads whatever row the cursor is on, and during an edit the value not yet posted.
    std::string Blob() { return dataSet->FieldByName("Data")->AsString(); }

    std::unique_ptr<db::TCachedDataSet> dataSet;
};

TEST_F(AppCodegenBlobView, EmptyBlobShowsZeroAndDisablesClear)
{
    TBlobViewDlg dialog;
    dialog.Prepare(*dataSet, "Data");
    EXPECT_EQ(dialog.windowTitle(), "Field: Data");
    EXPECT_EQ(dialog.lblBlobSize->text(), "Blob size: 0 byte(s)");
    EXPECT_FALSE(dialog.HexDump()->HasData());
    EXPECT_EQ(dialog.HexDump()->LineCount(), 0);
    EXPECT_FALSE(dialog.btnClear->isEnabled());
    EXPECT_TRUE(dialog.HexDump()->RelativeAddress());
    EXPECT_FALSE(dialog.chkShowAddress->isChecked());
    EXPECT_FALSE(dialog.HexDump()->ShowAddress());
    // setChecked emits the toggle signal just as a user's click would, so the dump has to follow
    // the box without any further call.
    dialog.chkShowAddress->setChecked(true);
    EXPECT_TRUE(dialog.HexDump()->ShowAddress());
}

TEST_F(AppCodegenBlobView, ReadsTheBlobAgainOnEveryRecordMove)
{
    TBlobViewDlg dialog;
    dialog.Prepare(*dataSet, "Data");
    // Nothing is called on the dialog after Prepare: moving the cursor must be enough to update
    // label, copy and button. The dataset therefore has to outlive the dialog, which holds here
    // because the dialog is a local and the dataset a fixture member.
    dataSet->Next();
    EXPECT_EQ(dialog.lblBlobSize->text(), "Blob size: 20 byte(s)");
    // The begin and end iterators come from two calls, which relies on Copy() giving access to one
    // and the same container.
    EXPECT_EQ(std::string(dialog.Copy().begin(), dialog.Copy().end()), Pattern(20));
    EXPECT_EQ(dialog.HexDump()->DataSize(), 20);
    // The dump view points into the dialog's copy rather than keeping its own, so whenever the
    // copy's buffer moves, the view needs the new pointer.
    EXPECT_EQ(dialog.HexDump()->DataPointer(), dialog.Copy().data());
    EXPECT_TRUE(dialog.btnClear->isEnabled());
    dataSet->First();
    EXPECT_EQ(dialog.lblBlobSize->text(), "Blob size: 0 byte(s)");
    EXPECT_TRUE(dialog.Copy().empty());
    EXPECT_FALSE(dialog.btnClear->isEnabled());
}

TEST_F(AppCodegenBlobView, LargeSizeWithThousandsSeparators)
{
    // The label's separators come from the format settings; pinning English makes 1234567 read
    // 1,234,567 on any machine. The guard must stay in scope while the dialog formats its label.
    sys::FormatSettingsGuard pinned(sys::TFormatSettings::English());
    const std::string big = Pattern(1234567);
    // The new row is still current after Post, so Prepare sees the big blob without a cursor move.
    AddRow(3, big);
    TBlobViewDlg dialog;
    dialog.Prepare(*dataSet, "Data");
    EXPECT_EQ(dialog.lblBlobSize->text(), "Blob size: 1,234,567 byte(s)");
    EXPECT_EQ(dialog.HexDump()->DataSize(), 1234567);
    // The cast matters where char is signed: a byte of 200 would be -56 there and never equal the
    // unsigned 200.
    EXPECT_TRUE(std::equal(big.begin(), big.end(), dialog.Copy().begin(), dialog.Copy().end(),
        [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
}

TEST_F(AppCodegenBlobView, ClearAsksThenPostsAnEmptyBlob)
{
    dataSet->Next();
    TBlobViewDlg dialog;
    dialog.Prepare(*dataSet, "Data");
    {
        // The answer has to be scripted before the click, because click() runs the handler and its
        // question before it returns.
        ScriptedScope scripted;
        scripted.ExpectMessage(ui::TMsgDlgType::mtWarning,
            "Field Data will be emptied. All data will be lost. Continue?", ui::TModalResult::mrNo);
        dialog.btnClear->click();
    }
    EXPECT_EQ(Blob(), Pattern(20)) << "No keeps the data";
    EXPECT_EQ(dataSet->State(), db::TDataSetState::dsBrowse);
    {
        ScriptedScope scripted;
        scripted.ExpectMessage(ui::TMsgDlgType::mtWarning, "will be emptied", ui::TModalResult::mrYes);
        dialog.btnClear->click();
    }
    EXPECT_EQ(dataSet->State(), db::TDataSetState::dsBrowse) << "the edit it started is posted";
    EXPECT_EQ(Blob(), "");
    EXPECT_EQ(dialog.lblBlobSize->text(), "Blob size: 0 byte(s)");
    EXPECT_FALSE(dialog.btnClear->isEnabled());

    // An edit the user started is left open for the user to post.
    dataSet->Edit();
    // This value is never posted, so the handler meets a dataset already in dsEdit. It is called
    // directly because click() does nothing on a disabled button, and the previous clear left the
    // button disabled.
    dataSet->FieldByName("Data")->SetAsString("abc");
    {
        ScriptedScope scripted;
        scripted.ExpectMessage(ui::TMsgDlgType::mtWarning, "will be emptied", ui::TModalResult::mrYes);
        dialog.btnClearClick();
    }
    EXPECT_EQ(dataSet->State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(Blob(), "");
    dataSet->Cancel();
}

TEST_F(AppCodegenBlobView, ClearFailuresCancelTheirEditAndReachTheCaller)
{
    dataSet->Next();
    TBlobViewDlg dialog;
    dialog.Prepare(*dataSet, "Data");

    // With only the field read-only, the failure comes from writing the blob, so the handler has
    // an edit of its own to undo before the exception leaves it.
    dataSet->FieldByName("Data")->SetReadOnly(true);
    {
        ScriptedScope scripted;
        scripted.ExpectMessage(ui::TMsgDlgType::mtWarning, "will be emptied", ui::TModalResult::mrYes);
        EXPECT_THROW(dialog.btnClearClick(), db::EDatabaseError);
    }
    EXPECT_EQ(dataSet->State(), db::TDataSetState::dsBrowse) << "the edit it started is cancelled";
    EXPECT_EQ(Blob(), Pattern(20));
    // Lifting the field's flag makes the next failure come from the dataset's own read-only state
    // alone.
    dataSet->FieldByName("Data")->SetReadOnly(false);

    dataSet->SetReadOnly(true);
    {
        ScriptedScope scripted;
        scripted.ExpectMessage(ui::TMsgDlgType::mtWarning, "will be emptied", ui::TModalResult::mrYes);
        EXPECT_THROW(dialog.btnClearClick(), db::EDatabaseError);
    }
    EXPECT_EQ(dataSet->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Blob(), Pattern(20));

    // From the button the failure reaches the application's error box.
    {
        ScriptedScope scripted;
        scripted.ExpectMessage(ui::TMsgDlgType::mtWarning, "will be emptied", ui::TModalResult::mrYes);
        // The boxes are scripted in the order they appear: first the question, then the error that
        // its Yes leads to. Here the exception must not escape from click().
        scripted.ExpectMessage(ui::TMsgDlgType::mtError, "read-only", ui::TModalResult::mrOk);
        dialog.btnClear->click();
    }
    EXPECT_EQ(Blob(), Pattern(20));
}

TEST_F(AppCodegenBlobView, FieldErrors)
{
    struct Case {
        const char* field;
        const char* message;
    };
    const Case cases[] = {
        {"Name", "Type mismatch for field 'Name', expecting: Blob actual: String"},
        {"ID", "Type mismatch for field 'ID', expecting: Blob actual: Integer"},
        {"Nope", "Field 'Nope' not found"},
    };
    for (const auto& c : cases) {
        ScriptedScope scripted; // no window may open
        // A try block is used instead of EXPECT_THROW because the message text is checked too, and
        // as a substring, so surrounding text is allowed.
        try {
            ViewBlob(*dataSet, c.field);
            ADD_FAILURE() << c.field << " was shown";
        } catch (const db::EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A stream that reports more bytes than the viewer's 32-bit size can hold.
class HugeStream : public db::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t) override { return 0; }
    // Seeking to the end with offset 0 returns Size, so code that measures a stream this way sees
    // 3,000,000,000 bytes although none are stored.
    int64_t Seek(int64_t offset, db::TSeekOrigin origin) override
    {
        position_ = origin == db::TSeekOrigin::soEnd ? Size + offset
            : origin == db::TSeekOrigin::soCurrent ? position_ + offset : offset;
        return position_;
    }
    void SetSize(int64_t) override {}
    // Lies between the signed 32-bit limit of 2,147,483,647 and the unsigned one of 4,294,967,295,
    // so a check against the unsigned limit would wrongly let it through.
    static constexpr int64_t Size = 3'000'000'000LL;

private:
    int64_t position_ = 0;
};

class HugeBlobDataSet : public db::TCachedDataSet {
public:
    std::unique_ptr<db::TStream> CreateBlobStream(db::TField*, db::TBlobStreamMode) override
    {
        return std::make_unique<HugeStream>();
    }
};

TEST_F(AppCodegenBlobView, BlobBeyondThirtyTwoBitsIsRefused)
{
    sys::FormatSettingsGuard pinned(sys::TFormatSettings::English());
    HugeBlobDataSet huge;
    huge.FieldDefs().Add("Data", TFieldType::ftBlob);
    huge.CreateDataSet();
    // The blob stream belongs to a record, so one row is posted even though no field is assigned.
    huge.Append();
    huge.Post();
    TBlobViewDlg dialog;
    try {
        dialog.Prepare(huge, "Data");
        ADD_FAILURE() << "a 3 GB blob was accepted";
    } catch (const db::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'Data' holds 3,000,000,000 bytes, more than the viewer can show "
                               "(2,147,483,647)");
    }
    // After the refusal the dialog must be left as if the blob were empty, with nothing to clear.
    EXPECT_TRUE(dialog.Copy().empty());
    EXPECT_FALSE(dialog.btnClear->isEnabled());
}

TEST_F(AppCodegenBlobView, ViewBlobShowsTheDialogModally)
{
    dataSet->Next();
    ScriptedScope scripted;
    // The callback is registered first because ViewBlob blocks while the dialog is open. Clicking
    // btnClose at its end is what lets ViewBlob return.
    scripted.ExpectWindow("BlobViewDlg", [](QDialog& window) {
        auto& dialog = static_cast<TBlobViewDlg&>(window);
        EXPECT_EQ(dialog.windowTitle(), "Field: Data");
        EXPECT_EQ(dialog.lblBlobSize->text(), "Blob size: 20 byte(s)");
        EXPECT_EQ(dialog.HexDump()->font().family(), QFont("Courier").family());
        dialog.chkShowAddress->setChecked(true);
        // The picture is taken only when the variable is set. Events are processed after show() so
        // that the window is laid out and painted before it is grabbed.
        if (const char* folder = std::getenv("TAVIX_GRAB_DIR")) {
            dialog.resize(640, 300);
            dialog.show();
            QApplication::processEvents();
            dialog.grab().save(QString(folder) + "/blobview.png");
        }
        dialog.btnClose->click();
    });
    ViewBlob(*dataSet, "Data");
    EXPECT_EQ(dataSet->State(), db::TDataSetState::dsBrowse);
}

} // namespace
} // namespace tavix::app
