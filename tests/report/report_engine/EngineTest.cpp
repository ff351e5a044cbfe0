// The report engine on a test report and the fake printer: counts, page
// events, variables, two passes, printing order and copies, the printer
// settings after a failing build or print, the joined report.
#include "EngineFixture.h"

#include "platform/db/CachedDataSet.h"
#include "report/emf/EmfFormat.h"

#include <gtest/gtest.h>

namespace tavix::report {
namespace {

using testing::Printed;
using testing::RecordingPrinter;
using testing::TestReport;
using Sheets = std::vector<std::pair<int, int>>;

// The device is declared before the guard that makes it current, so it is constructed first and
// destroyed last. Swapping the two members would hand the guard a device that does not exist yet.
class ReportEngineTest : public ::testing::Test {
protected:
    RecordingPrinter printer;
    CurrentPrinter current{printer};
};

TEST_F(ReportEngineTest, EmptyReportHasOnePageNoBarAndPrintsNothing)
{
    TestReport report(0, 0);
    report.Prepare();
    // A report without sheets still counts as ready. PageCount stays at 1 while BarCount is 0, so
    // a page count of 1 does not prove that a sheet exists; FindPage returning null is what tells.
    EXPECT_TRUE(report.Ready());
    EXPECT_EQ(report.PageCount(), 1);
    EXPECT_EQ(report.BarCount(), 0);
    EXPECT_EQ(report.FindPage(0, 0), nullptr);
    // Finding nothing to print is a success: page "1" has no sheet, yet Print returns true.
    EXPECT_TRUE(report.Print({"1"}));
    EXPECT_TRUE(Printed(printer).empty());
}

TEST_F(ReportEngineTest, CountsLookupAndPageEvents)
{
    TestReport report(3, 2);
    Sheets begun, ended;
    // The handlers have to be in place before Prepare, which builds the sheets and raises the
    // events as it goes.
    report.OnBeginPage = [&](TKVPrintBaseComponent&, int page, int bar) { begun.emplace_back(page, bar); };
    report.OnEndPage = [&](TKVPrintBaseComponent&, int page, int bar) { ended.emplace_back(page, bar); };
    report.Prepare();
    EXPECT_EQ(report.PageCount(), 3);
    EXPECT_EQ(report.BarCount(), 2);
    // Pages from 1, bars from 0; the last page gets no end event from NewPage.
    EXPECT_EQ(begun, (Sheets{{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}}));
    // Five end events stand against six begin events. The build runs through all pages of one bar
    // before it starts the next, so {3, 1} is the sheet that is still open at the end.
    EXPECT_EQ(ended, (Sheets{{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}}));
    // FindPage counts both indices from 0, unlike the page number given to the events. With 3
    // pages and 2 bars the last sheet is (2, 1), and page 3 is already outside.
    const TPageInfo* sheet = report.FindPage(2, 1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->PageIndex, 2);
    EXPECT_EQ(sheet->BarIndex, 1);
    EXPECT_EQ(report.FindPage(3, 0), nullptr);
    // The sheet size and margins come from the printer settings.
    EXPECT_EQ(sheet->Width, report.PrinterSetting.PaperSizeWidth());
    EXPECT_EQ(sheet->LeftMargin, report.PrinterSetting.LeftMargin());
    const emf::TMetafile metafile = sheet->Metafile();
    EXPECT_EQ(metafile.Width(), sheet->Width);
    EXPECT_EQ(emf::TMetafileReader(metafile.Bytes()).Creator(), u"Vorlane Software");
}

TEST_F(ReportEngineTest, Variables)
{
    TestReport report(2, 1);
    // The language is German on purpose: "Seitennr" must still be refused, as the built-in
    // variables answer to their English names whatever the language is.
    report.Language.SetLanguageID(TKVRLangID::lnGerman);
    report.KVProperty.Title = "Quarterly";
    // The two user variables differ in the last value only. With a null there, Region is still
    // accepted as a string and reads as empty text, while Owner gives "Kim".
    report.Variables.push_back({"Region", "", {}, sys::Variant::Null(), sys::Variant::Null()});
    report.Variables.push_back({"Owner", "", {}, sys::Variant::Null(), sys::Variant(std::string("Kim"))});
    // The indices count from 0 and the variables from 1, so page index 1 reads as PageNo 2 and bar
    // index 0 as BarNo 1.
    report.SetPageIndex(1);
    report.SetBarIndex(0);
    struct Case {
        const char* name;
        bool accept;
        db::TFieldType type;
        std::string text;
    };
    // Names are matched without regard to case or surrounding blanks, for built-in and user
    // variables alike. DetailNo is -1 here, as no detail has been run.
    const Case cases[] = {
        {" pageno ", true, db::TFieldType::ftInteger, "2"},
        {"PAGENO", true, db::TFieldType::ftInteger, "2"},
        {"Seitennr", false, db::TFieldType::ftUnknown, ""},
        {"ReportTitle", true, db::TFieldType::ftString, "Quarterly"},
        {"barno", true, db::TFieldType::ftInteger, "1"},
        {"ColumnCount", true, db::TFieldType::ftInteger, "1"},
        {"DetailNo", true, db::TFieldType::ftInteger, "-1"},
        {"region", true, db::TFieldType::ftString, ""},
        {"Owner", true, db::TFieldType::ftString, "Kim"},
        {"nothing", false, db::TFieldType::ftUnknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Value, type and flag start fresh for each name, so a refused name can be seen to leave
        // ftUnknown, and a match cannot be a leftover of the case before.
        sys::Variant value;
        db::TFieldType type = db::TFieldType::ftUnknown;
        bool accept = false;
        report.GetVariable(c.name, value, type, accept);
        EXPECT_EQ(accept, c.accept);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(value.IsEmpty() ? std::string() : value.AsString(), c.text);
    }
    sys::Variant value;
    db::TFieldType type{};
    bool accept = false;
    // BandLineNo is known but has no value at this point: accept is true and the variant is empty.
    // It stands outside the table because the table turns an empty variant into "" and would hide
    // the difference.
    report.GetVariable("BandLineNo", value, type, accept);
    EXPECT_TRUE(accept);
    EXPECT_TRUE(value.IsEmpty());

    // The handler runs also after a match, with the untrimmed name, and wins.
    QString seen;
    report.OnGetVariable = [&](TKVPrintBaseComponent&, const QString& name, bool& acc, db::TFieldType& t,
                               sys::Variant& v) {
        seen = name;
        acc = true;
        t = db::TFieldType::ftFloat;
        v = sys::Variant(2.5);
    };
    // PageNo on its own would give the integer 2. The handler's float 2.5 replaces both the value
    // and the type.
    report.GetVariable(" PageNo ", value, type, accept);
    EXPECT_EQ(seen, " PageNo ");
    EXPECT_EQ(type, db::TFieldType::ftFloat);
    EXPECT_DOUBLE_EQ(value.AsDouble(), 2.5);
}

TEST_F(ReportEngineTest, TwoPassGivesTotalsOnEveryPage)
{
    for (const bool twoPass : {false, true}) {
        SCOPED_TRACE(twoPass);
        TestReport report(3, 2);
        report.SetTwoPass(twoPass);
        std::vector<std::string> totals;
        report.onSheet = [&](TestReport& r) {
            // With two passes the callback runs for the sheets of both. Only the pass whose sheets
            // are kept is recorded, otherwise the running counts of the first pass would mix with
            // the totals.
            if (r.Pass() != (twoPass ? 2 : 1))
                return;
            sys::Variant pages, bars;
            db::TFieldType type{};
            bool accept = false;
            r.GetVariable("PageCount", pages, type, accept);
            r.GetVariable("BarCount", bars, type, accept);
            totals.push_back(pages.AsString() + "/" + bars.AsString());
        };
        report.Prepare();
        if (twoPass) {
            // All six sheets (3 pages on 2 bars) see the final totals, because the second pass
            // starts with the counts the first one found.
            EXPECT_EQ(totals, std::vector<std::string>(6, "3/2"));
        } else {
            EXPECT_EQ(totals.front(), "1/1");  // only what was made so far
        }
        EXPECT_EQ(report.PageCount(), 3);
        // The second pass replaces the sheets of the first instead of adding to them: 6 remain,
        // not 12.
        EXPECT_EQ(report.Pages().size(), 6u);
    }
}

TEST_F(ReportEngineTest, PrintSelectionCopiesAndCollation)
{
    struct Case {
        int copies;
        bool collate;
        QStringList pages;
        Sheets printed;
    };
    // Pages are chosen by number from 1, while the printed pairs count from 0, so {"2", "4"} gives
    // pages 1 and 3. A page is printed with both its bars. Collated, the whole selection is
    // repeated (1, 3, 1, 3); uncollated, each page with its bars is repeated before the next (1,
    // 1, 3, 3). Zero copies and entries outside 1 to 5 or not numeric print nothing, and Print
    // still returns true.
    const Case cases[] = {
        {2, true, {"2", "4"}, {{1, 0}, {1, 1}, {3, 0}, {3, 1}, {1, 0}, {1, 1}, {3, 0}, {3, 1}}},
        {2, false, {"2", "4"}, {{1, 0}, {1, 1}, {1, 0}, {1, 1}, {3, 0}, {3, 1}, {3, 0}, {3, 1}}},
        {1, true, {"5"}, {{4, 0}, {4, 1}}},
        {0, true, {"1", "2"}, {}},
        {1, false, {"0", "6", "x"}, {}},
    };
    TestReport report(5, 2);
    report.Prepare();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.join(",").toStdString() + " copies " + std::to_string(c.copies));
        report.PrinterSetting.SetCopies(c.copies);
        report.PrinterSetting.SetCollate(c.collate);
        // 3 differs from the copies of every case, so a report count left behind in the printer
        // would show in the check below.
        printer.copies = 3;
        EXPECT_TRUE(report.Print(c.pages));
        EXPECT_EQ(Printed(printer), c.printed);
        // A new printer page after every sheet but the last: no blank pages.
        if (!c.printed.empty()) {
            EXPECT_EQ(printer.sheets, c.printed);
        }
        EXPECT_EQ(printer.copies, 3);  // the printer's own count back
        EXPECT_FALSE(printer.printing);
    }
}

TEST_F(ReportEngineTest, FailingBuildLeavesReportNotReadyAndPrinterSettingsBack)
{
    // This is a copy of the structure, not of the pointer, so it keeps the old values while the
    // report changes the printer's mode.
    const TDeviceMode before = *printer.mode;
    TestReport report(3, 1);
    report.PrinterSetting.SetOrientation(TKVRPrinterOrientation::spoLandscape);
    report.failAfterPages = 2;
    bool previewed = false;
    report.OnBeforePreview = [&](TKVPrintBaseComponent&) { previewed = true; };
    // The failure reaches the caller as an exception. It comes in the middle of the build, so the
    // preview event must not have been raised.
    EXPECT_THROW(report.ShowPreview(true), sys::Exception);
    EXPECT_FALSE(report.Ready());
    EXPECT_FALSE(previewed);
    // At least two writes are needed, one to apply the report's mode and one to put the old one
    // back. The assertion also guards front() against an empty list.
    ASSERT_GE(printer.written.size(), 2u);
    // The report's landscape went to the printer, and the printer's own mode came back.
    EXPECT_EQ(printer.written.front().dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(printer.mode->dmOrientation, before.dmOrientation);
    EXPECT_EQ(printer.mode->dmPaperSize, before.dmPaperSize);
    // No canvas of the interrupted page may remain for later drawing.
    EXPECT_EQ(report.PageCanvas(), nullptr);
}

TEST_F(ReportEngineTest, PrinterErrorAbortsJobShowsItAndReportsFailure)
{
    ui::ScriptedDialogsScope dialogs(testing::FailTest());
    dialogs.ExpectMessage(ui::TMsgDlgType::mtError, "ran out of paper", ui::TModalResult::mrOk);
    TestReport report(3, 1);
    report.Prepare();
    // The orientation is changed after Prepare, so it is Print that has to apply it to the printer
    // and take it back after the failure.
    report.PrinterSetting.SetOrientation(TKVRPrinterOrientation::spoLandscape);
    const TDeviceMode before = *printer.mode;
    printer.copies = 4;
    printer.failOnNewPage = 2;
    bool after = false;
    report.OnAfterPrint = [&](TKVPrintBaseComponent&) { after = true; };
    // A printer error does not leave Print as an exception, unlike a failing build. The user gets
    // the scripted message and the caller gets false.
    EXPECT_FALSE(report.Print({"1", "2", "3"}));
    dialogs.VerifyAllConsumed();
    EXPECT_TRUE(printer.aborted);
    EXPECT_FALSE(printer.printing);
    EXPECT_EQ(printer.copies, 4);
    EXPECT_EQ(printer.mode->dmOrientation, before.dmOrientation);
    // OnAfterPrint belongs to a finished job and is not raised for an aborted one.
    EXPECT_FALSE(after);
    // Printing works again afterwards.
    printer.failOnNewPage = -1;
    EXPECT_TRUE(report.Print({"1", "2", "3"}));
    EXPECT_EQ(Printed(printer), (Sheets{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(ReportEngineTest, PreviewEvents)
{
    TestReport report(1, 1);
    std::vector<std::string> events;
    report.OnBeforePreview = [&](TKVPrintBaseComponent&) { events.push_back("before"); };
    report.OnPreview = [&](TKVPrintBaseComponent& r) { events.push_back(r.Ready() ? "preview" : "unready"); };
    report.OnAfterPreview = [&](TKVPrintBaseComponent&) { events.push_back("after"); };
    // The report has not been prepared, so Preview has to do it before OnPreview runs. No window
    // is scripted here; ShowPreviewGoesThroughTheDialogService sets no OnPreview and expects
    // frmKVPreview instead.
    report.Preview();
    EXPECT_EQ(events, (std::vector<std::string>{"before", "preview", "after"}));
}

TEST_F(ReportEngineTest, CompositeReportJoinsPages)
{
    // A joined report without members still has one sheet on one bar, unlike an empty TestReport,
    // which has neither.
    TKVRCompositeReport empty;
    empty.Prepare();
    EXPECT_TRUE(empty.Ready());
    EXPECT_EQ(empty.PageCount(), 1);
    EXPECT_EQ(empty.BarCount(), 1);
    EXPECT_EQ(empty.Pages().size(), 1u);

    TestReport first(2, 1), second(3, 1);
    TKVRCompositeReport joined;
    // The members are held by pointer, so they must live as long as the joined report uses them.
    // They are not prepared here: Prepare of the joined report builds them.
    joined.Reports = {&first, &second};
    joined.Prepare();
    EXPECT_EQ(joined.PageCount(), 5);
    ASSERT_EQ(joined.Pages().size(), 5u);
    for (int page = 0; page < 5; ++page) {
        const TPageInfo* sheet = joined.FindPage(page, 0);
        ASSERT_NE(sheet, nullptr);
        // The drawn text keeps the member's own page number. Joined pages 0 and 1 read "Page 1"
        // and "Page 2"; pages 2 to 4 come from the second report and read "Page 1" to "Page 3".
        const QString text = QStringLiteral("Page %1 bar 0").arg(page < 2 ? page + 1 : page - 1);
        bool found = false;
        const std::vector<std::uint8_t> bytes = sheet->MetafileBytes();
        const emf::TMetafileReader reader(bytes);
        for (const emf::TMetafileRecord& record : reader.Records())
            if (record.Type == emf::EMR_EXTTEXTOUTW && QString::fromStdU16String(reader.Text(record)) == text)
                found = true;
        EXPECT_TRUE(found) << page;
    }
    // Clearing the joined report leaves its members' pages alone.
    joined.ClearPages();
    EXPECT_EQ(first.Pages().size(), 2u);
    EXPECT_NE(first.FindPage(1, 0)->MetafileBytes().size(), 0u);
}

TEST_F(ReportEngineTest, FrameDrawsBackgroundAndLines)
{
    TestReport report(1, 1);
    report.Frame.BackColor = ui::TColor(0x00FF00);
    // Two sides are switched on and each gives one line record, which makes 2. The count relies on
    // the test sheet drawing no lines of its own.
    report.Frame.Top = report.Frame.Left = true;
    report.Prepare();
    const std::vector<std::uint8_t> bytes = report.FindPage(0, 0)->MetafileBytes();
    const emf::TMetafileReader reader(bytes);
    int lines = 0;
    for (const emf::TMetafileRecord& record : reader.Records())
        lines += record.Type == emf::EMR_LINETO;
    EXPECT_EQ(lines, 2);
}

TEST(ReportEngineDataManagerTest, MainFirstThenCandidatesByName)
{
    db::TCachedDataSet main, other;
    main.SetName("Orders");
    other.SetName("Customers");
    TKVRDataManager manager;
    // The main dataset is passed second among the candidates but comes out first, and it is not
    // listed twice.
    manager.CollectDatasets({&other, &main}, &main);
    ASSERT_EQ(manager.Datasets.size(), 2u);
    EXPECT_EQ(manager.Datasets[0].Caption, "Orders");
    EXPECT_EQ(manager.Datasets[1].Caption, "Customers");
    manager.Datasets[1].SetDataset(nullptr);
    EXPECT_EQ(manager.Datasets[1].Caption, "");
}

} // namespace
} // namespace tavix::report

#include "report/KVProces.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>

namespace tavix::report {
namespace {

// With the progress window the first pass runs in it modally, the second
// behind it; the texts carry the pass, and the window is gone afterwards.
TEST(ReportEngineProgressTest, TwoPassesBehindTheProgressWindow)
{
    FakePrinterDevice printer;
    CurrentPrinter current(printer);
    ui::ScriptedDialogsScope dialogs(testing::FailTest());
    // The script runs while the window is up and keeps the event loop going so that the first pass
    // can proceed. The limit of 5000 ms ends the wait if the window never closes.
    dialogs.ExpectWindow("frmKVRProcess", [](QDialog& dialog) {
        QElapsedTimer clock;
        clock.start();
        while (dialog.isVisible() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    });
    testing::TestReport report(2, 1);
    report.AnimatedStatus = true;
    report.SetTwoPass(true);
    std::vector<QString> statuses;
    report.onSheet = [&](testing::TestReport&) {
        // The text is copied at once, as the window no longer exists after Prepare. If the window
        // were missing nothing would be recorded, and the size check of 4 (2 sheets in 2 passes)
        // would fail.
        if (ProgressWindow())
            statuses.push_back(ProgressWindow()->lblStatus->text());
    };
    report.Prepare();
    dialogs.VerifyAllConsumed();
    EXPECT_TRUE(report.Ready());
    EXPECT_EQ(ProgressWindow(), nullptr);
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[0], "First pass: Preparing 1 page on the 1st bar...");
    EXPECT_EQ(statuses[3], "Second pass: Preparing 2 page on the 1st bar...");
}

} // namespace
} // namespace tavix::report
