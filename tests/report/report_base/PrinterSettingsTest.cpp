// Paper and printer settings: sheet size and margins in page units on a fake
// device, the device-mode exchange, the paper codes through QPageSize and a
// real print through the PDF printer read back by poppler.
#include "report/KVPrntr.h"
#include "report/QtPrinterDevice.h"

#include "FakePrinterDevice.h"
#include "platform/sys/TempFiles.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPageSize>
#include <QPainter>

#include <cstdio>
#include <string>

namespace tavix::report {
namespace {

using O = TKVRPrinterOrientation;
using PS = TKVRPaperSize;

// CurrentPrinter makes the fake device the one TKVRPrinter works with: the size, margin and read
// methods are handed no device, yet follow device.caps and device.mode. current is built from
// device, so device must stay declared before it. Each test gets a fresh fixture, so changed
// capabilities do not reach the next one.
class ReportBasePrinter : public ::testing::Test {
protected:
    FakePrinterDevice device;
    CurrentPrinter current{device};
    TKVRPrinter printer;
};

TEST_F(ReportBasePrinter, NamedSizesBecomePageUnits)
{
    // Page units are 1/96 inch, cut down and not rounded. A4 is 2100 x 2970 tenths of a
    // millimetre: 2100 x 96 / 254 = 793.7 gives 793, and 2970 x 96 / 254 = 1122.5 gives 1122.
    // Letter is 8.5 inches across, exactly 816.
    const struct {
        PS size;
        int width;
        int height;
    } cases[] = {
        {PS::psA4, 793, 1122},       {PS::psLetter, 816, 1056}, {PS::psA3Transverse, 1587, 1122},
        {PS::psLedger, 1632, 1056},  {PS::psEnv9, 371, 851},    {PS::psA5, 559, 793},
    };
    for (const auto& c : cases) {
        printer.SetPaperSize(c.size);
        EXPECT_EQ(printer.PaperSizeWidth(), c.width) << static_cast<int>(c.size);
        EXPECT_EQ(printer.PaperSizeHeight(), c.height) << static_cast<int>(c.size);
    }
}

TEST_F(ReportBasePrinter, DefaultSizeComesFromThePrinterAndUnsetSizesAreFilled)
{
    // 96 x 4960 / 600 and 96 x 3508 / 300, each with its own resolution.
    EXPECT_EQ(printer.PaperSize(), PS::psDefault);
    EXPECT_EQ(printer.PaperSizeWidth(), 793);
    EXPECT_EQ(printer.PaperSizeHeight(), 1122);

    // A width of 0 counts as unset and is filled from the paper: A5 is 1480 tenths of a millimetre
    // wide, and 1480 x 96 / 254 = 559.4.
    printer.SetPaperSize(PS::psA5);
    printer.SetPaperSizeWidth(0);
    EXPECT_EQ(printer.PaperSizeWidth(), 559);

    printer.SetPaperSizeWidth(1500);
    printer.SetPaperSizeHeight(2000);
    printer.SetPaperSize(PS::psCustom);
    EXPECT_EQ(printer.PaperSizeWidth(), 1500);
    EXPECT_EQ(printer.PaperSizeHeight(), 2000);
}

TEST_F(ReportBasePrinter, OrientationSwapsOnlyBetweenPortraitAndLandscape)
{
    printer.SetPaperSize(PS::psA4);
    printer.SetOrientation(O::spoPortrait);
    EXPECT_EQ(printer.PaperSizeWidth(), 793);
    printer.SetOrientation(O::spoLandscape);
    EXPECT_EQ(printer.PaperSizeWidth(), 1122);
    EXPECT_EQ(printer.PaperSizeHeight(), 793);
    // Moving to spoDefault keeps the exchanged sides, so the size depends on the sequence of calls
    // and not on the present orientation alone.
    printer.SetOrientation(O::spoDefault);
    EXPECT_EQ(printer.PaperSizeWidth(), 1122);
    EXPECT_EQ(printer.PaperSizeHeight(), 793);

    printer.SetOrientation(O::spoLandscape);  // from spoDefault nothing is swapped
    EXPECT_EQ(printer.PaperSizeWidth(), 1122);
    printer.SetOrientation(O::spoPortrait);
    EXPECT_EQ(printer.PaperSizeWidth(), 793);
    EXPECT_EQ(printer.PaperSizeHeight(), 1122);
}

TEST_F(ReportBasePrinter, DefaultMarginsUseEachAxisResolution)
{
    // Offsets 100 at 600 dpi and 50 at 300 dpi; printable 4760 and 3408.
    EXPECT_EQ(printer.LeftMargin(), 16);
    EXPECT_EQ(printer.TopMargin(), 16);
    // The right margin is what the sheet has left after the left margin and the printable width:
    // 4760 x 96 / 600 = 761.6, cut to 761, leaves 16. The bottom uses 3408 x 96 / 300, cut to
    // 1090.
    EXPECT_EQ(printer.RightMargin(), 793 - 16 - 761);
    EXPECT_EQ(printer.BottomMargin(), 1122 - 16 - 1090);

    // Resolution, height and printable height double together, so the sheet keeps its 1122 units
    // while the offset stays at 50 pixels: 50 x 96 / 600 = 8. The left margin must not move,
    // because it is scaled by the horizontal resolution.
    device.caps[LOGPIXELSY] = 600;
    device.caps[PHYSICALHEIGHT] = 7016;
    device.caps[VERTRES] = 6816;
    EXPECT_EQ(printer.TopMargin(), 8);
    EXPECT_EQ(printer.LeftMargin(), 16);
}

TEST_F(ReportBasePrinter, SetMarginsAreRaisedToTheUnprintableAreaOnTheRightAndBottomOnly)
{
    TKVRPageMargins margins;
    // With ByDefault off, the set margins replace the device offsets. They are device pixels,
    // scaled by the resolution of their own axis: 60 x 96 / 600 and 30 x 96 / 300 are both 9.6.
    margins.ByDefault = false;
    margins.Left = 60;    // 9 page units, inside the unprintable 16
    margins.Top = 30;     // 9 page units
    margins.Right = 60;
    margins.Bottom = 30;
    printer.SetMargins(margins);
    EXPECT_EQ(printer.LeftMargin(), 9);
    EXPECT_EQ(printer.TopMargin(), 9);
    // The right margin scales to 9 as well, but 9 units on the left plus 761 printable ones end 23
    // short of the edge at 793, so 23 wins. This minimum therefore shifts with the left margin.
    EXPECT_EQ(printer.RightMargin(), 793 - 9 - 761);
    EXPECT_EQ(printer.BottomMargin(), 1122 - 9 - 1090);

    printer.Margins().Right = 1200;   // 192 page units
    printer.Margins().Bottom = 600;   // 192 page units
    EXPECT_EQ(printer.RightMargin(), 192);
    EXPECT_EQ(printer.BottomMargin(), 192);

    printer.Margins().Left = -600;
    EXPECT_EQ(printer.LeftMargin(), 0);
}

TEST_F(ReportBasePrinter, ZeroResolutionGivesNoSizeInsteadOfDividingByZero)
{
    // The default paper is measured from the device, so without capabilities there is no
    // resolution to divide by and the results have to be 0.
    device.caps.clear();
    EXPECT_EQ(printer.PaperSizeWidth(), 0);
    EXPECT_EQ(printer.LeftMargin(), 0);
    EXPECT_EQ(printer.RightMargin(), 0);
}

TEST_F(ReportBasePrinter, PrinterNameLooksUpTheIndex)
{
    printer.SetPrinterName("Plotter");
    EXPECT_EQ(printer.PrinterIndex(), 1);
    EXPECT_EQ(device.index, 1);
    printer.SetPrinterName("Absent");
    EXPECT_EQ(printer.PrinterIndex(), -1);
    EXPECT_EQ(device.index, 0);  // -1 chose the default printer
}

TEST_F(ReportBasePrinter, ReadFromPrinterPaperCodes)
{
    // A paper code counts when dmFields carries DM_PAPERSIZE: the last row holds 9, the A4 code,
    // without that flag and reads as psDefault. So does 999, a flagged code outside the table.
    const struct {
        uint32_t fields;
        int dmPaperSize;
        PS expected;
    } cases[] = {
        {DM_PAPERSIZE, 9, PS::psA4},           {DM_PAPERSIZE, 256, PS::psCustom},
        {DM_PAPERSIZE, 999, PS::psDefault},    {DM_PAPERSIZE, 2, PS::psLetterSmall},
        {DM_PAPERSIZE, 55, PS::psA4Transverse}, {0, 9, PS::psDefault},
    };
    // The rows share one settings object, so each read has to replace the paper of the row before:
    // 999 follows 256 and must not stay psCustom.
    for (const auto& c : cases) {
        device.mode->dmFields = c.fields;
        device.mode->dmPaperSize = c.dmPaperSize;
        printer.ReadFromPrinter();
        EXPECT_EQ(printer.PaperSize(), c.expected) << c.dmPaperSize;
    }
}

TEST_F(ReportBasePrinter, ReadFromPrinterBinsDuplexNamesAndSize)
{
    device.mode = TDeviceMode{DM_DEFAULTSOURCE | DM_DUPLEX | DM_PAPERSIZE, 0, 9, 0, 0, 14, 3};
    printer.ReadFromPrinter();
    EXPECT_EQ(printer.OutputBin(), TKVRBin::sbCassette);
    EXPECT_EQ(printer.Duplex(), TKVRDuplex::sdVertical);
    EXPECT_EQ(printer.Orientation(), O::spoPortrait);
    EXPECT_EQ(printer.DeviceName(), "Office");
    EXPECT_EQ(printer.DriverName(), "FAKEDRV.DLL");
    EXPECT_EQ(printer.PortName(), "LPT1:");
    EXPECT_EQ(printer.PaperSizeWidth(), 793);
    EXPECT_EQ(printer.Margins().Left, 16);
    EXPECT_EQ(printer.Margins().Top, 16);

    device.mode->dmDefaultSource = 1;
    printer.ReadFromPrinter();
    EXPECT_EQ(printer.OutputBin(), TKVRBin::sbFirst);
    device.mode->dmDefaultSource = 12;  // no bin of the table
    printer.ReadFromPrinter();
    EXPECT_EQ(printer.OutputBin(), TKVRBin::sbFirst);
    // Without DM_DEFAULTSOURCE the code 14 is ignored and the bin is still sbFirst. Paper behaves
    // differently: an unflagged paper code sets psDefault even after another paper was read.
    device.mode->dmFields = DM_PAPERSIZE;
    device.mode->dmDefaultSource = 14;
    printer.ReadFromPrinter();
    EXPECT_EQ(printer.OutputBin(), TKVRBin::sbFirst);
}

TEST_F(ReportBasePrinter, ReadingALandscapePrinterKeepsItsLandscapeSheet)
{
    // The printer's physical size is already landscape: reading it into a
    // portrait setting must not swap it back to portrait.
    device.caps[PHYSICALWIDTH] = 7016;
    device.caps[PHYSICALHEIGHT] = 2480;
    device.mode = TDeviceMode{DM_ORIENTATION | DM_PAPERSIZE, DMORIENT_LANDSCAPE, 9, 0, 0, 0, 0};
    // Portrait has to be set first, because portrait to landscape is a change on which
    // SetOrientation swaps. A read that measured 1122 x 793 and then went through that swap would
    // end at 793 x 1122.
    printer.SetOrientation(O::spoPortrait);
    printer.ReadFromPrinter();
    EXPECT_EQ(printer.Orientation(), O::spoLandscape);
    EXPECT_EQ(printer.PaperSizeWidth(), 1122);
    EXPECT_EQ(printer.PaperSizeHeight(), 793);
}

TEST_F(ReportBasePrinter, ReadFromPrinterAsksTwiceForTheModeAndSkipsWithoutPrinters)
{
    // A missing device mode is asked for a second time before the read gives up with EPrinter, so
    // callers must expect that exception when printers exist.
    device.mode.reset();
    EXPECT_THROW(printer.ReadFromPrinter(), EPrinter);
    EXPECT_EQ(device.modeReads, 2);

    // An empty printer list ends the read before the mode is asked for, so the mode that is still
    // missing raises nothing.
    device.printers.clear();
    device.modeReads = 0;
    printer.ReadFromPrinter();
    EXPECT_EQ(device.modeReads, 0);
}

TEST_F(ReportBasePrinter, ApplyToPrinterWritesTheFieldsThePrinterHas)
{
    printer.SetPaperSize(PS::psA3);
    printer.SetOrientation(O::spoLandscape);
    printer.SetOutputBin(TKVRBin::sbManual);
    printer.SetDuplex(TKVRDuplex::sdHorizontal);
    printer.ApplyToPrinter(device);
    // Each ApplyToPrinter adds one entry to device.written, which is why later checks use indexes
    // 1 and 2. The assertion ends the test before an empty list is indexed.
    ASSERT_EQ(device.written.size(), 1u);
    EXPECT_EQ(device.written[0].dmPaperSize, 8);
    EXPECT_EQ(device.written[0].dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(device.written[0].dmDefaultSource, 4);
    EXPECT_EQ(device.written[0].dmDuplex, 2);

    // Fields the printer lacks keep the driver's values; defaults change nothing.
    device.mode = TDeviceMode{DM_PAPERSIZE, 1, 9, 0, 0, 7, 1};
    // The settings still ask for landscape, the manual bin and duplex. With DM_PAPERSIZE as the
    // lone flag, just the paper changes, from 9 to 8; orientation 1, bin 7 and duplex 1 go back as
    // they came.
    printer.ApplyToPrinter(device);
    EXPECT_EQ(device.written[1].dmPaperSize, 8);
    EXPECT_EQ(device.written[1].dmOrientation, 1);
    EXPECT_EQ(device.written[1].dmDefaultSource, 7);
    EXPECT_EQ(device.written[1].dmDuplex, 1);
    EXPECT_EQ(device.written[1].dmFields, DM_PAPERSIZE);

    TKVRPrinter defaults;
    device.mode = TDeviceMode{DM_PAPERSIZE | DM_ORIENTATION | DM_DEFAULTSOURCE | DM_DUPLEX, 2, 5, 0, 0, 3, 3};
    defaults.ApplyToPrinter(device);
    EXPECT_EQ(device.written[2].dmPaperSize, 5);
    EXPECT_EQ(device.written[2].dmOrientation, 2);
    EXPECT_EQ(device.written[2].dmDefaultSource, 3);
    EXPECT_EQ(device.written[2].dmDuplex, 3);
}

TEST_F(ReportBasePrinter, ApplyToPrinterHandsACustomSizeOverInTenthsOfAMillimetre)
{
    printer.SetPaperSizeWidth(1500);
    printer.SetPaperSizeHeight(2000);
    printer.SetPaperSize(PS::psCustom);
    // The two size fields need no flag from the driver, unlike orientation, bin and duplex: this
    // mode offers DM_PAPERSIZE alone, and applying a custom size adds DM_PAPERWIDTH and
    // DM_PAPERLENGTH itself.
    device.mode = TDeviceMode{DM_PAPERSIZE, 1, 9, 0, 0, 0, 0};
    printer.ApplyToPrinter(device);
    ASSERT_EQ(device.written.size(), 1u);
    EXPECT_EQ(device.written[0].dmPaperWidth, 1500);
    EXPECT_EQ(device.written[0].dmPaperLength, 2000);
    EXPECT_EQ(device.written[0].dmFields, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH);
}

TEST(ReportBasePaperTable, CodesOfPapersAndBins)
{
    EXPECT_EQ(PaperInfo(PS::psA4).dmPaper, 9);
    EXPECT_EQ(PaperInfo(PS::psA2).dmPaper, 66);
    EXPECT_EQ(PaperInfo(PS::psCustom).dmPaper, 256);
    // PaperInfo is addressed by the enum value, so row i has to describe paper i. An enumerator
    // inserted without its row shifts the rest and fails here.
    for (int i = 0; i < PaperSizeCount; ++i)
        EXPECT_EQ(static_cast<int>(PaperInfo(static_cast<PS>(i)).size), i);
    EXPECT_EQ(BinCode(TKVRBin::sbDefault), 0);
    EXPECT_EQ(BinCode(TKVRBin::sbUpper), 1);
    EXPECT_EQ(BinCode(TKVRBin::sbCassette), 14);
    EXPECT_EQ(BinCode(TKVRBin::sbLast), 15);
}

// Qt holds one sheet for some pairs of codes (11x17 is Tabloid, a transverse
// sheet is the sheet itself) and no size for Folio (14).
int QtCodeOf(int dmPaper)
{
    // Gives the code expected back from QPageSize: 55, the transverse A4, returns as 9. Codes not
    // listed must come back unchanged.
    switch (dmPaper) {
    case 17: return 3;
    case 55: return 9;
    case 67: return 8;
    default: return dmPaper;
    }
}

TEST(ReportBasePaperTable, EveryPaperRoundTripsThroughQPageSize)
{
    for (int i = 1; i < PaperSizeCount - 1; ++i) {
        const TKVRPaperInfo& paper = PaperInfo(static_cast<PS>(i));
        const QPageSize::PageSizeId id = QPageSize::id(paper.dmPaper);
        if (paper.dmPaper == 14) {
            EXPECT_EQ(id, QPageSize::Custom);
            continue;
        }
        // A Custom id makes a QPageSize that is not valid and has no code worth comparing, so the
        // test ends here.
        ASSERT_NE(id, QPageSize::Custom) << paper.dmPaper;
        EXPECT_EQ(QPageSize(id).windowsId(), QtCodeOf(paper.dmPaper)) << paper.dmPaper;
    }
}

TEST(ReportBasePaperTable, EveryPaperRoundTripsThroughTheQtPrinter)
{
    // Built with false, the device offers the PDF printer alone, as the landscape test asserts, so
    // printers installed on the machine play no part.
    TQtPrinterDevice device(false);
    CurrentPrinter current(device);
    for (int i = 1; i < PaperSizeCount - 1; ++i) {
        const PS size = static_cast<PS>(i);
        const int code = PaperInfo(size).dmPaper;
        if (code == 14)
            continue;
        TKVRPrinter settings;
        settings.SetPaperSize(size);
        settings.ApplyToPrinter(device);
        // A second, untouched settings object does the reading, so the paper can come only from
        // the device. The exact size is expected even for code 55, which QPageSize turns into 9:
        // the device has to keep more than the Qt page size.
        TKVRPrinter read;
        read.ReadFromPrinter();
        EXPECT_EQ(read.PaperSize(), size) << code;
    }
    // Folio has no Qt size: the printer keeps its paper, as a driver ignores
    // a code it does not support.
    TKVRPrinter folio;
    folio.SetPaperSize(PS::psEnv10);
    folio.ApplyToPrinter(device);
    folio.SetPaperSize(PS::psFolio);
    folio.ApplyToPrinter(device);
    TKVRPrinter kept;
    kept.ReadFromPrinter();
    EXPECT_EQ(kept.PaperSize(), PS::psEnv10);

    // A custom size in tenths of a millimetre comes back as psCustom of that size.
    TKVRPrinter custom;
    custom.SetPaperSizeWidth(1500);
    custom.SetPaperSizeHeight(2000);
    custom.SetPaperSize(PS::psCustom);
    custom.ApplyToPrinter(device);
    TKVRPrinter read;
    // The size went in as tenths of a millimetre and comes back in page units: 1500 becomes 566
    // and 2000 becomes 755, give or take one.
    read.ReadFromPrinter();
    EXPECT_EQ(read.PaperSize(), PS::psCustom);
    // The printer measures in its own pixels, so a unit may round either way.
    EXPECT_NEAR(read.PaperSizeWidth(), 1500 * 96 / 254, 1);
    EXPECT_NEAR(read.PaperSizeHeight(), 2000 * 96 / 254, 1);
}

// Runs the command through the shell and collects its standard output. The exit status is dropped
// and a pipe that cannot be opened gives an empty text, so a missing tool shows up as a failed
// comparison in the test.
std::string Output(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    ::pclose(pipe);
    return output;
}

// The value of a "Name:  value" line of pdfinfo's report, blanks trimmed.
std::string Field(const std::string& report, const std::string& name)
{
    // The line feed ties the name to the start of a line; a field on the very first line of the
    // report is therefore not found.
    const std::size_t start = report.find("\n" + name);
    if (start == std::string::npos)
        return {};
    const std::size_t end = report.find('\n', start + 1);
    // For a line feed, "Pages:  1" and another line feed, start is 0 and end is 10: the value
    // begins at 7 and takes 10 - 0 - 1 - 6 = 3 characters. Without a closing line feed end is
    // npos, the length turns huge and substr stops at the end of the report.
    std::string value = report.substr(start + 1 + name.size(), end - start - 1 - name.size());
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

TEST(ReportBaseRealPrint, A4LandscapeThroughThePdfPrinter)
{
    sys::TempFolder folder;
    const std::string file = folder.Path() + "/sheet.pdf";
    TQtPrinterDevice device(false);
    ASSERT_EQ(device.Printers(), QStringList{TQtPrinterDevice::PdfPrinterName()});
    device.SetPdfOutputFile(QString::fromStdString(file));
    CurrentPrinter current(device);

    TKVRPrinter settings;
    settings.SetPaperSize(PS::psA4);
    settings.SetOrientation(O::spoLandscape);
    settings.ApplyToPrinter(device);

    device.SetTitle("Quarterly figures");
    device.BeginDoc();
    // A second start during a job raises, and the running job has to survive it: page count and
    // text are checked afterwards.
    EXPECT_THROW(device.BeginDoc(), EPrinter);
    QPainter* canvas = device.Canvas();
    canvas->setFont(QFont(QStringLiteral("Liberation Sans"), 20));
    canvas->drawText(200, 600, QStringLiteral("Tavix landscape sheet"));
    device.EndDoc();
    EXPECT_THROW(device.NewPage(), EPrinter);

    const std::string info = Output("pdfinfo '" + file + "'");
    const std::string pages = Field(info, "Pages:");
    EXPECT_EQ(pages, "1") << info;
    double width = 0;
    double height = 0;
    char name[16] = {};
    // Matches a text such as "841.89 x 595.28 pts (A4)"; a size without a name in brackets yields
    // 2 and fails. The limit of 15 leaves room in name for the terminating zero.
    ASSERT_EQ(std::sscanf(Field(info, "Page size:").c_str(), "%lf x %lf pts (%15[^)])", &width, &height, name), 3)
        << info;
    EXPECT_STREQ(name, "A4");
    EXPECT_NEAR(width, 841.9, 0.5);  // landscape: the long side across
    EXPECT_NEAR(height, 595.3, 0.5);
    EXPECT_NE(info.find("Quarterly figures"), std::string::npos) << info;
    const std::string text = Output("pdftotext '" + file + "' -");
    EXPECT_NE(text.find("Tavix landscape sheet"), std::string::npos) << text;

    // Read back, the printer is an A4 landscape sheet in page units.
    TKVRPrinter read;
    read.ReadFromPrinter();
    EXPECT_EQ(read.PaperSize(), PS::psA4);
    EXPECT_EQ(read.Orientation(), O::spoLandscape);
    EXPECT_EQ(read.PaperSizeWidth(), 1122);
    EXPECT_EQ(read.PaperSizeHeight(), 793);
}

TEST(ReportBaseRealPrint, PdfPrinterWithoutAFileRefusesToStart)
{
    TQtPrinterDevice device(false);
    EXPECT_THROW(device.BeginDoc(), EPrinter);
    EXPECT_FALSE(device.Printing());
}

} // namespace
} // namespace tavix::report
