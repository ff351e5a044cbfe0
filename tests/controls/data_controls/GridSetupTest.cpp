// Grid setup: the listed columns and fields, ticks and dragged order, widths
// in characters, the colour boxes with their custom entry, Apply to All, and
// a grid without columns of its own, whose fields take the settings by name.
#include "controls/GridSetupDialog.h"
#include "controls/KVDBGrid.h"
#include "DataControlsSupport.h"

#include "platform/ui/DialogScript.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavix::controls::test {

using tavix::db::TAlignment;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;

namespace {

// Each test runs against a one-record dataset with five string fields, wired from dataset to
// source to grid to dialog. A test scripts the setup window through DialogScript before calling
// Execute, edits the window's items inside the handler, and then reads the grid or the fields to
// see what was written back.
class DataControlsGridSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"A", "B", "C", "D", "E"})
            dataSet.FieldDefs().Add(name, TFieldType::ftString, 10);
        dataSet.Open();
        dataSet.AppendRecord({Variant("a"), Variant("b"), Variant("c"), Variant("d"), Variant("e")});
        source.SetDataSet(&dataSet);
        grid.SetDataSource(&source);
        grid.Loaded();
        dialog.SetDBGrid(&grid);
        // Counts finished runs, so a test can tell a run that fired the event from one that
        // returned early.
        dialog.OnAfterExecute = [this](TKVSetDBGridDialog&) { ++after; };
    }
    // Five columns of the owner's, one per field, titled "Title A" ...
    void CustomColumns()
    {
        // A test that skips this helper leaves the columns in the csDefault state, where the
        // dialog writes to the fields instead of to the columns.
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            tavix::ui::TColumn* column = grid.Columns().Add();
            column->SetFieldName(QString::fromLatin1(name));
            column->Title().SetCaption(QStringLiteral("Title ") + name);
        }
    }
    // The cast is to a reference, so a window of another type throws std::bad_cast instead of
    // handing the test a null pointer.
    static TfrmGridSetup& Window(QDialog& d) { return dynamic_cast<TfrmGridSetup&>(d); }
    // Reads the columns in their current order, so one comparison checks both which columns exist
    // and where they stand.
    QStringList ColumnFields()
    {
        QStringList names;
        for (int i = 0; i < grid.Columns().Count(); ++i)
            names.append(grid.Columns()[i]->FieldName());
        return names;
    }

    // The order of these members matters. They are destroyed in reverse, so the dialog goes before
    // the grid it points to, the grid before its source, and the source before the dataset.
    TCachedDataSet dataSet;
    tavix::db::TDataSource source;
    TKVDBGrid grid;
    TKVSetDBGridDialog dialog;
    int after = 0;
};

} // namespace

TEST_F(DataControlsGridSetup, UntickedDroppedAndDraggedFirst)
{
    CustomColumns();
    DialogScript dialogs;
    // The handler is only registered here and runs when Execute opens the window. It captures
    // locals by reference, so they have to live until Execute has returned.
    dialogs.ExpectWindow(QStringLiteral("frmGridSetup"), [&](QDialog& d) {
        TfrmGridSetup& window = Window(d);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Grid setup"));
        // ASSERT_EQ returns from the enclosing function, which here is the handler and not the
        // test. A wrong count therefore leaves the handler before it reaches the OK click.
        ASSERT_EQ(window.ItemCount(), 5);
        EXPECT_EQ(window.clbFields->item(0)->text(), QStringLiteral("A  :  Title A"));
        EXPECT_EQ(window.SelectedItem(), &window.Item(0));
        EXPECT_EQ(window.edTitleCaption->text(), QStringLiteral("Title A"));
        window.clbFields->item(1)->setCheckState(Qt::Unchecked);
        // The rows A B C D E become E A B C D. With B unticked, OK leaves the columns E A C D.
        window.clbFields->MoveItem(4, 0);
        EXPECT_EQ(window.SelectedItem()->FieldName, QStringLiteral("E")) << "the moved item is selected";
        EXPECT_TRUE(window.Ticked(0)) << "and keeps its tick";
        // The edit box writes to the selected item, which is E since the move, and the row text
        // follows at once.
        window.edTitleCaption->setText(QStringLiteral("Moved"));
        EXPECT_EQ(window.clbFields->item(0)->text(), QStringLiteral("E  :  Moved"));
        window.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(ColumnFields(), (QStringList{"E", "A", "C", "D"}));
    EXPECT_EQ(grid.Columns()[0]->Title().Caption(), QStringLiteral("Moved"));
    EXPECT_EQ(after, 1);
}

TEST_F(DataControlsGridSetup, CancelChangesNothingAndNoDataSourceShowsNothing)
{
    CustomColumns();
    {
        // This inner scope ends the first script before the second one is created below.
        DialogScript dialogs;
        dialogs.ExpectWindow(QStringLiteral("frmGridSetup"), [&](QDialog& d) {
            // Without ticks, OK would drop columns. Finding all five afterwards shows that Cancel
            // discarded the change.
            Window(d).UnselectAll();
            Window(d).btnCancel->click();
        });
        EXPECT_FALSE(dialog.Execute());
    }
    EXPECT_EQ(ColumnFields().size(), 5);
    // The event fires after a cancelled run too, so it does not tell the owner that anything was
    // changed.
    EXPECT_EQ(after, 1);

    grid.SetDataSource(nullptr);
    // No window is scripted because Execute has to return before opening one. The counter stays at
    // 1 from the cancelled run above.
    DialogScript dialogs;
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(after, 1) << "OnAfterExecute is not fired without a dataset";
}

// Widths go through characters; a column 0 pixels wide is 0 characters and
// the new column keeps its default width.
TEST_F(DataControlsGridSetup, WidthsInCharacters)
{
    CustomColumns();
    grid.Columns()[0]->SetWidth(0);
    grid.Columns()[1]->SetWidth(100);
    int charactersB = -1;
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmGridSetup"), [&](QDialog& d) {
        TfrmGridSetup& window = Window(d);
        EXPECT_EQ(window.Item(0).Width, 0);
        EXPECT_EQ(window.edWidth->text(), QStringLiteral("0"));
        charactersB = window.Item(1).Width;
        EXPECT_EQ(charactersB, WidthToCharacters(100, window.font()));
        // Text typed into the width box goes to the selected item, so the row has to be selected
        // first.
        window.SelectItem(2);
        window.edWidth->setText(QStringLiteral("abc"));
        EXPECT_EQ(window.Item(2).Width, 0) << "not a number stores 0";
        window.SelectItem(3);
        window.edWidth->setText(QStringLiteral("12"));
        window.btnOk->click();
    });
    ASSERT_TRUE(dialog.Execute());
    // The scripted window is out of reach once Execute has returned, so a temporary form supplies
    // the same default font. QFont is a value and outlives that form.
    const QFont font = TfrmGridSetup().font();
    EXPECT_EQ(grid.Columns()[0]->Width(), grid.Columns()[0]->DefaultWidth());
    // Converting to characters drops the remainder, so writing every width back would shrink
    // columns. With a digit 7 pixels wide, 100 pixels are 13 characters, which convert back to
    // only 95 pixels.
    EXPECT_EQ(grid.Columns()[1]->Width(), 100) << "a width left as it was keeps its pixels";
    EXPECT_EQ(grid.Columns()[3]->Width(), CharactersToWidth(12, font));

    // A width is the character count times the advance of the digit 0, plus 4 pixels.
    const int zero = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    EXPECT_EQ(CharactersToWidth(10, font), 10 * zero + 4);
    // One pixel short of an eleventh character still counts as 10, because the conversion rounds
    // down.
    EXPECT_EQ(WidthToCharacters(10 * zero + 4 + zero - 1, font), 10);
    // Negative pixel widths are clamped to 0 characters.
    EXPECT_EQ(WidthToCharacters(-1, font), 0);
}

TEST_F(DataControlsGridSetup, ColourBoxesKeepACustomColour)
{
    CustomColumns();
    // This colour matches no fixed entry, so the box has to show it through its custom entry.
    const QColor outside(10, 20, 30);
    grid.Columns()[0]->Title().SetColor(outside);
    grid.Columns()[1]->Title().SetColor(QColor(128, 0, 0));
    grid.Columns()[1]->SetColor(QColor(192, 220, 192));
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmGridSetup"), [&](QDialog& d) {
        TfrmGridSetup& window = Window(d);
        // The 44 fixed entries, 0 to 43, plus the custom one.
        EXPECT_EQ(window.KVColorsCBTitle->count(), 45);
        EXPECT_EQ(window.KVColorsCBTitle->currentIndex(), kCustomColorEntry);
        EXPECT_EQ(window.KVColorsCBTitle->Color(), tavix::ui::FromQColor(outside));
        EXPECT_EQ(window.edTitleFont->palette().color(QPalette::Base), outside);
        window.SelectItem(1);
        EXPECT_EQ(window.KVColorsCBTitle->currentIndex(), 1) << "maroon is fixed entry 1";
        // The custom entry takes over the colour of the selected item even when a fixed entry
        // matches it, so the first item's colour is no longer held by the box.
        EXPECT_EQ(window.KVColorsCBTitle->CustomColor(), tavix::ui::FromQColor(QColor(128, 0, 0)));
        EXPECT_EQ(window.KVColorsCBData->currentIndex(), 42);
        // Going back to the first item checks that selecting another row did not write the box's
        // new colour into the row being left.
        window.SelectItem(0);
        EXPECT_EQ(window.Item(0).TitleColor, tavix::ui::FromQColor(outside)) << "leaving keeps the colour";
        // The custom entry chosen by click asks for a colour.
        window.SelectItem(2);
        // In Qt, setCurrentIndex does not emit activated, which stands for a user's choice. The
        // test emits it by hand to bring up the colour prompt.
        window.KVColorsCBData->setCurrentIndex(kCustomColorEntry);
        emit window.KVColorsCBData->activated(kCustomColorEntry);
        EXPECT_EQ(window.Item(2).DataColor, tavix::ui::FromQColor(QColor(1, 2, 3)));
        window.btnOk->click();
    });
    // Answers the prompt opened from inside the window handler, so it has to be scripted before
    // Execute starts.
    dialogs.ExpectColour(QColor(1, 2, 3));
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(grid.Columns()[0]->Title().Color(), outside);
    EXPECT_EQ(grid.Columns()[2]->Color(), QColor(1, 2, 3));
    // Read after the window has closed, so the value is kept outside the window and carries over
    // to later uses.
    EXPECT_EQ(DataCustomColor(), tavix::ui::FromQColor(QColor(1, 2, 3))) << "custom colours live on";
}

TEST(DataControlsGridSetupColours, FixedEntries)
{
    // The position in this table is the entry number, so the order of the colours is part of what
    // is checked.
    const QColor plain[] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                            {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                            {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                            {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int entry = 0; entry < 16; ++entry)
        EXPECT_EQ(tavix::ui::ToQColor(FixedColor(entry)), plain[entry]) << entry;
    // Entries 16 to 40 map to system colours 0 to 24; entry 40, for example, is SystemColor(24).
    // They are compared without conversion to QColor.
    for (int entry = 16; entry <= 40; ++entry)
        EXPECT_EQ(FixedColor(entry), tavix::ui::SystemColor(entry - 16)) << entry;
    EXPECT_EQ(tavix::ui::ToQColor(FixedColor(41)), QColor(240, 202, 166));
    EXPECT_EQ(tavix::ui::ToQColor(FixedColor(42)), QColor(192, 220, 192));
    EXPECT_EQ(tavix::ui::ToQColor(FixedColor(43)), QColor(240, 251, 255));
}

TEST_F(DataControlsGridSetup, ApplyToAllAndThePopupTicks)
{
    CustomColumns();
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmGridSetup"), [&](QDialog& d) {
        TfrmGridSetup& window = Window(d);
        // Row 3 is unticked so that Apply to All has one item to pass over. The edits below go to
        // row 0, which is still selected.
        window.clbFields->item(3)->setCheckState(Qt::Unchecked);
        window.cbTitleAlignment->setCurrentIndex(2);
        window.cbDataAlignment->setCurrentIndex(1);
        // Entry 9 is pure red, which the loop below expects as clRed. For a fixed entry the index
        // change alone is enough, without an activated signal.
        window.KVColorsCBData->setCurrentIndex(9);
        window.edWidth->setText(QStringLiteral("7"));
        window.btnTitleFont->click();
        EXPECT_EQ(window.edTitleFont->text(), QStringLiteral("Serif, 15"));
        window.btnApplyAll->click();
        // The ticked rows other than row 0, which is the source of the settings.
        for (int row : {1, 2, 4}) {
            const TKVGridSetupItem& item = window.Item(row);
            EXPECT_EQ(item.TitleAlignment, TAlignment::taCenter) << row;
            EXPECT_EQ(item.DataAlignment, TAlignment::taRightJustify) << row;
            EXPECT_EQ(item.DataColor, tavix::ui::clRed) << row;
            EXPECT_EQ(item.Width, 7) << row;
            EXPECT_EQ(item.TitleFont.family(), QStringLiteral("Serif")) << row;
            // The expected caption is built from the row number; row 2 gives Title C.
            EXPECT_EQ(item.TitleCaption, QStringLiteral("Title ") + QChar('A' + row)) << "not the caption";
        }
        EXPECT_EQ(window.Item(3).DataColor, tavix::ui::FromQColor(grid.Columns()[3]->Color()))
            << "unticked items are left alone";
        EXPECT_NE(window.Item(3).Width, 7);
        // The menu request is emitted by hand, and the scripted popup picks the inverting command.
        // Row 3 becomes the only ticked row.
        emit window.clbFields->customContextMenuRequested(QPoint(5, 5));
        EXPECT_EQ(window.Ticked(3), true);
        EXPECT_EQ(window.Ticked(0), false);
        // After the inversion only D is ticked, so OK would drop the other four columns. Ticking
        // everything keeps all five for the checks below.
        window.SelectAll();
        window.btnOk->click();
    });
    dialogs.ExpectFont(QFont(QStringLiteral("Serif"), 15));
    dialogs.ExpectPopupMenu(QStringLiteral("pmColumns"), QStringLiteral("Invert selection"));
    ASSERT_TRUE(dialog.Execute());
    ASSERT_EQ(grid.Columns().Count(), 5);
    EXPECT_EQ(grid.Columns()[4]->Alignment(), TAlignment::taRightJustify);
    EXPECT_EQ(grid.Columns()[4]->Title().Font().pointSize(), 15);
    // Column 3 is ticked again by now but was not when the settings were applied, so it keeps its
    // alignment.
    EXPECT_EQ(grid.Columns()[3]->Alignment(), TAlignment::taLeftJustify);
}

// A grid without columns of its own: every field is listed, and each item's
// settings go to the field it names, whatever its place in the list.
TEST_F(DataControlsGridSetup, ReorderedListWithoutColumnsStylesTheRightFields)
{
    // In the default state the columns are built from the visible fields, so after the layout
    // update D has no column.
    dataSet.FieldByName("D")->SetVisible(false);
    grid.LayoutChanged();
    ASSERT_EQ(ColumnFields(), (QStringList{"A", "B", "C", "E"}));
    ASSERT_EQ(grid.Columns().State(), tavix::ui::TDBGridColumnsState::csDefault);
    // The names match regardless of case, as the lower-case a still admits field A. D is allowed
    // although it has no column.
    dialog.SetAllowedFields({QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmGridSetup"), [&](QDialog& d) {
        TfrmGridSetup& window = Window(d);
        ASSERT_EQ(window.ItemCount(), 4) << "E is not allowed";
        EXPECT_EQ(window.Item(3).FieldName, QStringLiteral("D")) << "the hidden field comes after the columns";
        EXPECT_FALSE(window.Ticked(3));
        // Here the width is already in characters and equals the field size given in SetUp.
        EXPECT_EQ(window.Item(3).Width, 10);
        // The list becomes C A B D with C selected, so the three edits below go to C. D is still
        // in row 3 when it is ticked.
        window.clbFields->MoveItem(2, 0);  // C first
        window.edTitleCaption->setText(QStringLiteral("Sea"));
        window.cbDataAlignment->setCurrentIndex(2);
        window.edWidth->setText(QStringLiteral("25"));
        window.clbFields->item(0)->setCheckState(Qt::Unchecked);
        window.clbFields->item(3)->setCheckState(Qt::Checked);
        window.btnOk->click();
    });
    ASSERT_TRUE(dialog.Execute());
    const tavix::db::TField* c = dataSet.FieldByName("C");
    EXPECT_EQ(c->DisplayLabel(), "Sea");
    EXPECT_EQ(c->Alignment(), TAlignment::taCenter);
    EXPECT_EQ(c->DisplayWidth(), 25);
    EXPECT_FALSE(c->Visible());
    // A stood in row 0 before the move. If settings went by position instead of by field name, the
    // new caption and alignment would land here.
    const tavix::db::TField* a = dataSet.FieldByName("A");
    EXPECT_EQ(a->DisplayLabel(), "A");
    EXPECT_EQ(a->Alignment(), TAlignment::taLeftJustify);
    EXPECT_TRUE(a->Visible());
    EXPECT_TRUE(dataSet.FieldByName("D")->Visible());
    // E was not in the list, so a run must leave its visibility alone instead of treating it as
    // unticked.
    EXPECT_TRUE(dataSet.FieldByName("E")->Visible());
    EXPECT_EQ(grid.Columns().State(), tavix::ui::TDBGridColumnsState::csDefault);
    // Ticks decide which fields show, but the dragged order is not carried over. D appears in its
    // dataset place, between B and E.
    EXPECT_EQ(ColumnFields(), (QStringList{"A", "B", "D", "E"})) << "the grid shows the fields as they now are";
}

} // namespace tavix::controls::test
