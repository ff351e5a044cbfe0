// The grid frame's print command through the program's print hand-off: the
// table report lays out the frame's grid with the frame's settings and its
// preview opens; a failing layout shows its message. TAVIX_PREVIEW_SHOT names
// a file to keep a picture of the preview in.
#include "app/handoffs/Handoffs.h"
#include "app/settings/Options.h"
#include "app/handoffs/PrintHandoff.h"
#include "app/datasources/frameData.h"
#include "controls/DBNavigator.h"
#include "controls/KVDBGrid.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DialogScript.h"
#include "report/KVRAuto.h"
#include "report/KVRPreview.h"
#include "report/KVRView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavix::app::testing {
namespace {

using db::TFieldType;
using sys::Variant;

class AppGridframePrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installs the program's own print factory, not a double, and does so before the frame is
        // built, so that the frame gets a real KVPrintData.
        InstallPrintHandoff();
        data.FieldDefs().Add("CUSTNO", TFieldType::ftInteger);
        data.FieldDefs().Add("COMPANY", TFieldType::ftString, 30);
        data.FieldDefs().Add("CITY", TFieldType::ftString, 20);
        data.FieldDefs().Add("BALANCE", TFieldType::ftCurrency);
        data.Open();
        const char* companies[] = {"Kauai Dive Shoppe", "Unisco", "Sight Diver", "Cayman Divers World",
                                   "Tom Sawyer Diving", "Blue Jack Aqua Center", "VIP Divers Club"};
        const char* cities[] = {"Kapaa Kauai", "Freeport", "Kato Paphos", "Grand Cayman", "Christiansted",
                                "Waipahu", "Christiansted"};
        // Row 0 is customer 1221 with balance 0, row 1 is 1231 with 1250.5 and row 6 is 1281 with
        // 7503. The zero balance gives BlankIfZero a case to act on.
        for (int i = 0; i < 7; ++i)
            data.AppendRecord({Variant(1221 + i * 10), Variant(companies[i]), Variant(cities[i]),
                               Variant(i * 1250.5)});
        data.First();
        source.SetDataSet(&data);
        frame = std::make_unique<TframeGrid>();
        frame->Options = &options;
        frame->resize(800, 400);
        frame->SetDataSource(&source);
    }
    void TearDown() override
    {
        // The frame goes before the source lets go of the data, so no grid is left looking at a
        // detached source.
        frame.reset();
        source.SetDataSet(nullptr);
        Handoffs() = saved;
    }

    // The layout runs behind the modal progress window until it closes itself.
    void ExpectProgress()
    {
        // The handler keeps events running while the window is visible, and the layout closes it
        // when done. The 10-second limit on the loop keeps a layout that never finishes from
        // holding the handler for good.
        dialogs.ExpectWindow("frmKVRProcess", [](QDialog& dialog) {
            QElapsedTimer clock;
            clock.start();
            while (dialog.isVisible() && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        });
    }

    THandoffs saved = Handoffs();
    TTavixOptions options;
    db::TCachedDataSet data;
    db::TDataSource source;
    std::unique_ptr<TframeGrid> frame;
    ui::DialogScript dialogs;
};

TEST_F(AppGridframePrint, PrintCommandPreviewsTheGridAsATable)
{
    ASSERT_NE(frame->KVPrintData, nullptr);
    EXPECT_TRUE(frame->KVDBNavigator->VisibleButtons().Contains(controls::TKVNavigateBtn::sbPrint));
    options.Header = "Customers %PN";
    options.Footer = "%Rpage %PN of %PC";
    options.PrintRecNo = 1;
    options.BlankIfZero = true;
    QStringList drawn;
    int pages = 0;
    // The progress window comes first and the preview after it, so they are scripted in that
    // order.
    ExpectProgress();
    dialogs.ExpectWindow("frmKVPreview", [&](QDialog& dialog) {
        auto& window = static_cast<report::TfrmKVPreview&>(dialog);
        // The cast to a reference throws std::bad_cast if the report is not the table report, so
        // the checks below cannot run on another type.
        auto& table = dynamic_cast<report::TKVPrintData&>(window.Report());
        pages = table.PageCount();
        EXPECT_EQ(table.DBGrid(), frame->dbgData);
        EXPECT_EQ(table.PrintRecNo, report::TPrintRecNo::rnFirstCol);
        EXPECT_TRUE(table.BlankIfZero);
        // The header is still the text as set in the options; %PN is not replaced in the setting
        // itself.
        EXPECT_EQ(table.Header, QStringList{"Customers %PN"});
        for (const report::TColumnInfo& column : table.ColumnList())
            drawn << column.Caption;
        window.resize(1000, 760);
        window.show();
        QApplication::processEvents();
        if (const char* path = std::getenv("TAVIX_PREVIEW_SHOT"))
            window.grab().toImage().save(QString::fromLocal8Bit(path));
        // Closes the preview so that the print command can return. Page count and captions were
        // copied to locals, because the window is not used past this point.
        window.reject();
    });
    frame->KVDBNavigatorPrintData(frame->KVDBNavigator);
    dialogs.VerifyAllConsumed();
    EXPECT_EQ(pages, 1);
    // The number column, then the grid's visible columns in grid order.
    EXPECT_EQ(drawn, (QStringList{"", "CUSTNO", "COMPANY", "CITY", "BALANCE"}));
}

TEST_F(AppGridframePrint, AFailingLayoutShowsItsMessage)
{
    // Closing the dataset after the frame was bound makes the layout fail. The progress window
    // still opens first, and the error message follows it.
    data.Close();
    ExpectProgress();
    dialogs.ExpectMessage(ui::TMsgDlgType::mtError, "Dataset is not active.", ui::TModalResult::mrOk);
    frame->KVDBNavigatorPrintData(frame->KVDBNavigator);
    dialogs.VerifyAllConsumed();
}

} // namespace
} // namespace tavix::app::testing
