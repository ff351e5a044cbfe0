// The shared BLOB editor: opened by a double click on a memo and not on a
// short string, OK only for writable columns, binary values never rewritten,
// a memo's text kept exactly, and pictures loaded from and saved to files.
#include "GridInputFixture.h"

#include "controls/BlobEditor.h"
#include "platform/ui/DialogScript.h"

#include <QClipboard>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace tavix::controls::test {
namespace {

using tavix::ui::TModalResult;

// The length of 10 is given because the second byte is zero: built from the pointer alone, the
// string would end after one byte. The bytes are not valid UTF-8 either (0xff can't occur there,
// and 0xc3 needs a continuation byte, not a bracket), so a trip through QString would change them.
const std::string kBinary("\xff\x00\x80\xc3(abc\r\n", 10);
// Mixes a CRLF, a bare LF and a two-byte UTF-8 letter. QPlainTextEdit returns plain LF line ends,
// so text copied back from the widget would lose the \r and no longer equal this value.
const std::string kMemo = "first line\r\nsecond \xc3\xa9 line\n";

// Opens one record with a field of each kind the tests need and shows it in a focused grid, one
// column per field. A test first registers with DialogScript what is to happen in the modal
// editor, then opens the editor by a double click or ShowBlobEditor. The registered callback runs
// while that call is still busy, so its results can be checked right after the call. Stored values
// are then read back from the dataset, not from the grid.
class GridInputBlobEditor : public GridInputFixture {
protected:
    void SetUp() override
    {
        // The order of the definitions fixes the column indexes used by the tests: ID 0, Name 1,
        // Notes 2, Data 3, Picture 4.
        dataSet_->FieldDefs().Add("ID", TFieldType::ftInteger);
        dataSet_->FieldDefs().Add("Name", TFieldType::ftString, 20);
        dataSet_->FieldDefs().Add("Notes", TFieldType::ftMemo);
        dataSet_->FieldDefs().Add("Data", TFieldType::ftBlob);
        dataSet_->FieldDefs().Add("Picture", TFieldType::ftGraphic);
        dataSet_->Open();
        // The picture starts out null, so an image found there later can only come from the
        // editor.
        dataSet_->AppendRecord({Variant(1), Variant("short"), Variant(kMemo), Variant(kBinary), Variant()});
        dataSet_->First();
        // A row count of -1 makes BuildWith skip its own Open(rows), which leaves the dataset
        // filled above as it is. That dataset is attached by the next two lines.
        BuildWith(-1, {TDBGridOption::dgEditing});
        source_.SetDataSet(dataSet_.get());
        grid_->SetDataSource(&source_);
        // Five columns of 60 pixels take 300 of the grid's 420, so that the cells to be clicked
        // lie inside the viewport.
        for (int i = 0; i < grid_->Columns().Count(); ++i)
            grid_->Columns().Items(i)->SetWidth(60);
        QApplication::processEvents();
    }
    // A click that selects the cell, then the double click (after any window, the focus back).
    void DoubleClick(int dataCol)
    {
        // An editor window closed earlier has taken the activation away from the grid's window, so
        // it is fetched back before clicking.
        Focus();
        // Grid column 0 is the indicator and row 0 the titles, so data column 2 of the only record
        // is cell (3, 1).
        QPoint point = grid_->CellRect(dataCol + 1, 1).center();
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, {}, point);
        QApplication::processEvents();
    }
    // Returns the raw bytes of the current record's field. A std::string may hold zero bytes, so
    // comparing it with kBinary covers all ten.
    std::string Value(const char* field) { return dataSet_->FieldByName(field)->AsString(); }
};

TEST_F(GridInputBlobEditor, DoubleClickOpensAMemoNotAShortString)
{
    tavix::ui::DialogScript dialogs;
    bool okEnabled = false;
    QString text;
    // The expectation has to stand before the double click, because the window opens and is
    // answered inside it. The results are copied to locals, as the editor can't be relied on once
    // it is closed.
    dialogs.ExpectWindow("BlobEditor", [&](QDialog& window) {
        auto& editor = static_cast<TBlobEditor&>(window);
        okEnabled = editor.OkButton()->isEnabled();
        text = editor.Memo()->toPlainText();
        EXPECT_EQ(window.windowTitle(), "Notes");
        window.reject();
    });
    DoubleClick(2);
    EXPECT_EQ(grid_->SelectedIndex(), 2);
    // Shows that the window really opened. Without this check, the expectations inside the
    // callback could be skipped unnoticed.
    EXPECT_EQ(dialogs.Pending(), 0u);
    EXPECT_TRUE(okEnabled);
    EXPECT_TRUE(text.startsWith("first line"));
    DoubleClick(1);  // a string(20): no editor (an unexpected window would fail the test)

    // With an OnDblClick handler the handler runs instead.
    int handled = 0;
    // No window is expected from here on, so the editor opening beside the handler would count as
    // unexpected.
    grid_->OnDblClick = [&](tavix::ui::TCustomGrid&) { ++handled; };
    DoubleClick(2);
    EXPECT_EQ(handled, 1);
}

TEST_F(GridInputBlobEditor, OkFollowsTheColumnAndValuesStayExact)
{
    tavix::ui::DialogScript dialogs;
    std::vector<bool> okEnabled;
    // Shared by three openings: each adds one entry to okEnabled, so the vector records the
    // button's state in the order of the calls.
    auto acceptingOk = [&](QDialog& window) {
        auto& editor = static_cast<TBlobEditor&>(window);
        okEnabled.push_back(editor.OkButton()->isEnabled());
        // Calling accept() directly gets past a disabled button, so the value checks below also
        // cover a window accepted when OK was not available.
        window.accept();  // OK, whatever the button's state
    };
    // The same memo is opened twice, first with a read-only column and then with a writable one,
    // which gives {false, true}.
    grid_->Columns().Items(2)->SetReadOnly(true);
    grid_->SetSelectedIndex(2);
    dialogs.ExpectWindow("BlobEditor", acceptingOk);
    grid_->ShowBlobEditor();
    grid_->Columns().Items(2)->SetReadOnly(false);
    dialogs.ExpectWindow("BlobEditor", acceptingOk);
    grid_->ShowBlobEditor();
    EXPECT_EQ(okEnabled, (std::vector<bool>{false, true}));
    // Both windows were accepted without an edit. Writing the widget's text back regardless would
    // have turned the \r\n into \n.
    EXPECT_EQ(Value("Notes"), kMemo) << "an untouched memo keeps its bytes";

    grid_->SetSelectedIndex(3);
    dialogs.ExpectWindow("BlobEditor", acceptingOk);
    grid_->ShowBlobEditor();
    // This column was never made read-only, so it is the content that disables OK here.
    EXPECT_EQ(okEnabled.back(), false) << "binary data is only shown";
    EXPECT_EQ(Value("Data"), kBinary);

    // An edited memo is written back.
    grid_->SetSelectedIndex(2);
    dialogs.ExpectWindow("BlobEditor", [](QDialog& window) {
        // A changed text is the opposite case: the new text replaces the stored bytes, old line
        // ends included.
        static_cast<TBlobEditor&>(window).Memo()->setPlainText("new text");
        window.accept();
    });
    grid_->ShowBlobEditor();
    EXPECT_EQ(Value("Notes"), "new text");
}

TEST_F(GridInputBlobEditor, PictureLoadedFromAndSavedToFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Width and height differ, so swapped dimensions would be noticed. One colour throughout and
    // the lossless PNG format allow an exact comparison of any pixel later.
    QImage source(12, 8, QImage::Format_RGB32);
    source.fill(QColor(10, 200, 30));
    QString in = folder.filePath("in.png");
    QString out = folder.filePath("out.png");
    ASSERT_TRUE(source.save(in));

    tavix::ui::DialogScript dialogs;
    dialogs.ExpectWindow("BlobEditor", [](QDialog& window) {
        auto& editor = static_cast<TBlobEditor&>(window);
        // isVisibleTo asks about visibility relative to the window, so the answer doesn't depend
        // on the window itself being on screen.
        EXPECT_TRUE(editor.Panel()->isVisibleTo(&window));
        EXPECT_FALSE(editor.Memo()->isVisibleTo(&window));
        editor.PanelButton("Load")->click();
        EXPECT_EQ(editor.Picture().size(), QSize(12, 8));
        editor.PanelButton("Save")->click();
        editor.PanelButton("Copy")->click();
        EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(12, 8));
        // Clearing between Copy and Paste makes sure that the picture seen afterwards came from
        // the clipboard and was not simply left in place.
        editor.PanelButton("Clear")->click();
        EXPECT_TRUE(editor.Picture().isNull());
        editor.PanelButton("Paste")->click();
        EXPECT_EQ(editor.Picture().size(), QSize(12, 8));
        window.accept();
    });
    // The two file dialogs open from inside the callback above, by Load and Save, so their answers
    // must be registered before ShowBlobEditor starts it all.
    dialogs.ExpectOpenFile("", {in});
    dialogs.ExpectSaveFile("", out);
    grid_->SetSelectedIndex(4);
    grid_->ShowBlobEditor();
    QImage saved(out);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.pixelColor(3, 3), QColor(10, 200, 30));
    QImage stored;
    std::string bytes = Value("Picture");
    // No format is named, so Qt detects it from the data. The bytes are those of the pasted
    // picture, since the loaded one was cleared before OK.
    ASSERT_TRUE(stored.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())));
    EXPECT_EQ(stored.size(), QSize(12, 8));
}

} // namespace
} // namespace tavix::controls::test
