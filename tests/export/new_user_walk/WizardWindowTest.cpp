// The export wizard's window as the grid frame shows it (no picture, the
// specification button offered): every button and panel inside the window
// and clear of each other once the picture column is gone, every target's
// text whole, and the Layout page showing the layout in force and one of
// its two data choices taken; a failed export's error box is not left under
// the progress window, which stays on top of every other.
#include "export/export_wizard/WizardFixture.h"

#include "export/KVE2TXT.h"
#include "export/KVERadioGroup.h"
#include "export/KVEStat.h"
#include "export/KVEWiz.h"
#include "platform/ui/DialogScript.h"

#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace tavix::exporter::test {

namespace {

using T = TTableTypeExport;

class NewUserWalkExportWizardWindow : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        wizard_.WizardStyle = TKVEWizardStyle::wsWindows2000;
        wizard_.UserAccess.Specification = true;
        wizard_.SetDBGrid(grid_.get());
    }
    // Runs the wizard and looks at its window before leaving it.
    void Look(const std::function<void(TfrmKVEWizard&)>& look)
    {
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmKVEWizard", [&](QDialog& dialog) {
            auto& w = static_cast<TfrmKVEWizard&>(dialog);
            look(w);
            w.LeftFlag = true;
            w.ConfirmCancelExit = false;
            w.reject();
        });
        wizard_.Execute();
        dialogs.VerifyAllConsumed();
    }

    TKVEWizardDlg wizard_;
};

} // namespace

TEST_F(NewUserWalkExportWizardWindow, WithoutAPictureEveryPartStaysInsideTheWindow)
{
    Look([](TfrmKVEWizard& w) {
        EXPECT_TRUE(w.bvlLogo->isHidden());
        const QRect window = w.rect();
        std::vector<QWidget*> buttons;
        for (QWidget* button : {static_cast<QWidget*>(w.btnSpecs), static_cast<QWidget*>(w.btnFirst),
                                static_cast<QWidget*>(w.btnPrev), static_cast<QWidget*>(w.btnNext),
                                static_cast<QWidget*>(w.btnLast), static_cast<QWidget*>(w.btnCancel)})
            if (!button->isHidden())
                buttons.push_back(button);
        ASSERT_EQ(buttons.size(), 6u) << "the specification button is offered";
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_TRUE(window.contains(buttons[i]->geometry()))
                << buttons[i]->objectName().toStdString() << " at " << buttons[i]->x() << " of " << window.width();
            // Buttons placed edge to edge may share a pixel column once the
            // window has grown to its texts (each edge is rounded up).
            for (size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_LE(buttons[i]->geometry().intersected(buttons[j]->geometry()).width(), 1)
                    << buttons[i]->objectName().toStdString() << " over " << buttons[j]->objectName().toStdString();
        }
        for (QWidget* part : {static_cast<QWidget*>(w.pnlDescription), static_cast<QWidget*>(w.nbWizard)})
            EXPECT_TRUE(window.contains(part->geometry()))
                << part->objectName().toStdString() << " " << part->x() << "+" << part->width() << " of "
                << window.width();
        // The description panel starts at the window's edge: no grey corner
        // stays where the column was.
        EXPECT_EQ(w.pnlDescription->x(), 0);
    });
}

TEST_F(NewUserWalkExportWizardWindow, EveryTargetsTextShowsWhole)
{
    Look([](TfrmKVEWizard& w) {
        ASSERT_GT(w.rgTableType->Count(), 0);
        for (int i = 0; i < w.rgTableType->Count(); ++i) {
            QAbstractButton* entry = w.rgTableType->Button(i);
            EXPECT_GE(entry->width(), entry->sizeHint().width()) << entry->text().toStdString();
        }
    });
}

TEST_F(NewUserWalkExportWizardWindow, TheLayoutPageStartsWithItsChoicesTaken)
{
    for (const T target : {T::teHTML, T::teXLS, T::teRTF, T::tePDF, T::teText}) {
        for (const bool colours : {false, true}) {
            wizard_.SetTableType(target);
            if (colours)
                wizard_.Options.Include(TKVOption::soColorsFonts);
            else
                wizard_.Options.Exclude(TKVOption::soColorsFonts);
            Look([&](TfrmKVEWizard& w) {
                w.btnLastClick();
                while (w.Step > 8)
                    w.btnPrevClick();
                ASSERT_EQ(w.Step, 8) << int(target);
                EXPECT_NE(w.rbColorsFonts->isChecked(), w.rbDataOnly->isChecked())
                    << "target " << int(target) << ", colours " << colours;
                EXPECT_EQ(w.rgLayout->ItemIndex(), int(TKVELayout::elColumnar)) << "target " << int(target);
            });
        }
    }
}

TEST_F(NewUserWalkExportWizardWindow, TheLayoutGroupShowsTheLayoutInForce)
{
    wizard_.SetTableType(T::teHTML);
    wizard_.Layout = TKVELayout::elTabularForm;
    Look([](TfrmKVEWizard& w) { EXPECT_EQ(w.rgLayout->ItemIndex(), int(TKVELayout::elTabularForm)); });
}

TEST_F(NewUserWalkExportWizardWindow, AFailureIsShownWithTheProgressWindowGone)
{
    TKVExportToText writer;
    writer.AnimatedStatus = true;
    writer.Options.Include(TKVOption::soShowMessage);
    writer.ColumnSource = TColumnSource::csDBGrid;
    writer.SetDBGrid(grid_.get());
    writer.FileName = "/proc/no-such-place/out.txt";
    tavix::ui::DialogScript dialogs;
    bool progressShown = true;
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "Error of data export: ",
                          [&](const tavix::ui::MessageRequest&) {
                              progressShown = false;
                              for (QWidget* top : QApplication::topLevelWidgets())
                                  if (qobject_cast<TfrmKVEProcess*>(top) && top->isVisible())
                                      progressShown = true;
                              return tavix::ui::TModalResult::mrOk;
                          });
    writer.Execute();
    dialogs.VerifyAllConsumed();
    EXPECT_EQ(writer.Statistic.Result, TKVEResult::erFailed);
    EXPECT_FALSE(progressShown) << "the progress window stood over the error box";
}

} // namespace tavix::exporter::test
