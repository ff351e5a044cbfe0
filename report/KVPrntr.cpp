// The paper table, the page-unit arithmetic of sheet size and margins, and the
// exchange of settings with the printer's device mode.
#include "report/KVPrntr.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>

namespace tavix::report {
namespace {

using P = TKVRPaperSize;

// The rows stand in the order of TKVRPaperSize, because PaperInfo uses the enum value as the row
// index. A new size needs its row at the same position, or each later size would return its
// neighbour's row. The last column follows no order (psA2 is 66, psA3 is 8), so ReadFromPrinter
// has to search for it.
constexpr TKVRPaperInfo kPapers[PaperSizeCount] = {
    {P::psDefault, 0, 0, 0},          {P::psLetter, 2159, 2794, 1},       {P::psLetterSmall, 2159, 2794, 2},
    {P::psTabloid, 2794, 4318, 3},    {P::psLedger, 4318, 2794, 4},       {P::psLegal, 2159, 3556, 5},
    {P::psStatement, 1397, 2159, 6},  {P::psExecutive, 1905, 2540, 7},    {P::psA2, 4200, 5940, 66},
    {P::psA3, 2970, 4200, 8},         {P::psA3Transverse, 4200, 2970, 67}, {P::psA4, 2100, 2970, 9},
    {P::psA4Small, 2100, 2970, 10},   {P::psA4Transverse, 2970, 2100, 55}, {P::psA5, 1480, 2100, 11},
    {P::psB4, 2500, 3540, 12},        {P::psB5, 1820, 2570, 13},          {P::psFolio, 2159, 3302, 14},
    {P::psQuarto, 2150, 2750, 15},    {P::psQr10X14, 2540, 3556, 16},     {P::psQr11X17, 2794, 4318, 17},
    {P::psNote, 2159, 2790, 18},      {P::psEnv9, 984, 2254, 19},         {P::psEnv10, 1048, 2413, 20},
    {P::psEnv11, 1143, 2635, 21},     {P::psEnv12, 1016, 2794, 22},       {P::psEnv14, 1270, 2921, 23},
    {P::psCSheet, 1000, 1000, 24},    {P::psDSheet, 1000, 1000, 25},      {P::psESheet, 1000, 1000, 26},
    {P::psCustom, 0, 0, DMPAPER_USER},
};

// Indexed by TKVRBin, so the order must match the enum. sbFirst and sbUpper share code 1, which
// makes the way back from code to bin ambiguous.
constexpr int kBins[] = {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};

// value x S / P, truncating; 0 for a device without a resolution.
int ToPageUnits(int value, int pixelsPerInch)
{
    // Also keeps a device that reports no resolution from causing a division by zero below.
    if (pixelsPerInch <= 0)
        return 0;
    // The product is formed in 64 bits so that large device sizes cannot overflow before the
    // division. With a screen of 96 pixels per inch, an A4 width of 2100 at 254 to the inch gives
    // 201600 / 254 = 793, the fraction dropped.
    return static_cast<int>(static_cast<int64_t>(value) * ScreenPixelsPerInch() / pixelsPerInch);
}

int Caps(int index)
{
    // Asks whichever printer is current at the moment of the call, so sizes and margins follow a
    // change of printer without being told.
    return Printer().GetDeviceCaps(index);
}

} // namespace

const TKVRPaperInfo& PaperInfo(TKVRPaperSize size)
{
    // No range check: the value must be one of the enum's, psDefault and psCustom included.
    return kPapers[static_cast<int>(size)];
}

int BinCode(TKVRBin bin)
{
    return kBins[static_cast<int>(bin)];
}

void TKVRPrinter::SetPrinterIndex(int index)
{
    if (index == printerIndex_)
        return;
    printerIndex_ = index;
    Printer().SetPrinterIndex(index);
}

void TKVRPrinter::SetPrinterName(const QString& name)
{
    if (name == printerName_)
        return;
    printerName_ = name;
    // An absent name is still stored, with index -1. The stored width and height stay as they
    // were; a caller wanting the new printer's own sheet has to apply psDefault again.
    SetPrinterIndex(static_cast<int>(Printer().Printers().indexOf(name)));
}

void TKVRPrinter::SetPaperSize(TKVRPaperSize size)
{
    paperSize_ = size;
    // The caller supplies a custom size through SetPaperSizeWidth and SetPaperSizeHeight, so
    // nothing is computed that could overwrite it.
    if (size == TKVRPaperSize::psCustom)
        return;
    if (size == TKVRPaperSize::psDefault) {
        width_ = ToPageUnits(Caps(PHYSICALWIDTH), Caps(LOGPIXELSX));
        height_ = ToPageUnits(Caps(PHYSICALHEIGHT), Caps(LOGPIXELSY));
        return;
    }
    // Tenths of a millimetre: 254 to the inch.
    const TKVRPaperInfo& paper = PaperInfo(size);
    // The table's width and height are written as they stand, whatever orientation_ says. Set the
    // paper first and the orientation afterwards, or an earlier swap is lost.
    width_ = ToPageUnits(paper.width, 254);
    height_ = ToPageUnits(paper.height, 254);
}

int TKVRPrinter::PaperSizeWidth()
{
    // The call fills in both dimensions, so a height set by hand is replaced too when only the
    // width was unset. With psCustom it changes nothing and the unset value is returned.
    if (width_ <= 0)
        SetPaperSize(paperSize_);
    return width_;
}

int TKVRPrinter::PaperSizeHeight()
{
    if (height_ <= 0)
        SetPaperSize(paperSize_);
    return height_;
}

void TKVRPrinter::SetOrientation(TKVRPrinterOrientation orientation)
{
    using O = TKVRPrinterOrientation;
    // Only a change between the two explicit orientations swaps. Leaving or entering spoDefault
    // keeps the size, and repeating the same orientation does not turn the sheet back. A sheet of
    // 793 x 1122 becomes 1122 x 793 on going from portrait to landscape.
    const bool swap = (orientation_ == O::spoPortrait && orientation == O::spoLandscape)
        || (orientation_ == O::spoLandscape && orientation == O::spoPortrait);
    if (swap)
        std::swap(width_, height_);
    orientation_ = orientation;
}

int TKVRPrinter::LeftMargin() const
{
    const int left = ToPageUnits(margins_.ByDefault ? Caps(PHYSICALOFFSETX) : margins_.Left, Caps(LOGPIXELSX));
    // A negative margin set by the user counts as 0.
    return std::max(left, 0);
}

int TKVRPrinter::TopMargin() const
{
    const int top = ToPageUnits(margins_.ByDefault ? Caps(PHYSICALOFFSETY) : margins_.Top, Caps(LOGPIXELSY));
    return std::max(top, 0);
}

int TKVRPrinter::RightMargin() const
{
    const int px = Caps(LOGPIXELSX);
    const int left = ToPageUnits(margins_.ByDefault ? Caps(PHYSICALOFFSETX) : margins_.Left, px);
    // The right margin is what the sheet leaves after the left margin and the printable width. At
    // 600 dots per inch and a 96 pixel screen, a width of 5100, an offset of 100 and 4900
    // printable dots give 816 - 16 - 784 = 16.
    int right = ToPageUnits(Caps(PHYSICALWIDTH), px) - left - ToPageUnits(Caps(HORZRES), px);
    if (!margins_.ByDefault)
        right = std::max(right, ToPageUnits(margins_.Right, px));
    return std::max(right, 0);
}

int TKVRPrinter::BottomMargin() const
{
    const int py = Caps(LOGPIXELSY);
    const int top = ToPageUnits(margins_.ByDefault ? Caps(PHYSICALOFFSETY) : margins_.Top, py);
    // Same remainder as in RightMargin, but with the vertical resolution, which can differ from
    // the horizontal one on a printer.
    int bottom = ToPageUnits(Caps(PHYSICALHEIGHT), py) - top - ToPageUnits(Caps(VERTRES), py);
    if (!margins_.ByDefault)
        bottom = std::max(bottom, ToPageUnits(margins_.Bottom, py));
    return std::max(bottom, 0);
}

void TKVRPrinter::ReadFromPrinter()
{
    TKVRPrinterDevice& printer = Printer();
    if (printer.Printers().isEmpty())
        return;
    const TPrinterNames names = printer.Names();
    std::optional<TDeviceMode> mode = printer.GetDeviceMode();
    if (!mode)
        mode = printer.GetDeviceMode();
    if (!mode)
        throw EPrinter("The printer " + names.device.toStdString() + " gives no device mode");
    // Members are changed only from here on, so a missing printer or the exception above leaves
    // the object as it was.
    deviceName_ = names.device;
    portName_ = names.port;
    driverName_ = QFileInfo(printer.DriverPath()).fileName().left(63);

    // Stays psDefault when the driver reports no paper size or a code that the table lacks.
    paperSize_ = TKVRPaperSize::psDefault;
    if (mode->dmFields & DM_PAPERSIZE) {
        for (const TKVRPaperInfo& paper : kPapers)
            if (paper.size != TKVRPaperSize::psDefault && paper.dmPaper == mode->dmPaperSize) {
                paperSize_ = paper.size;
                break;
            }
    }
    // The size comes from the device even when a table row matched, so it is the sheet the driver
    // really reports.
    width_ = ToPageUnits(Caps(PHYSICALWIDTH), Caps(LOGPIXELSX));
    height_ = ToPageUnits(Caps(PHYSICALHEIGHT), Caps(LOGPIXELSY));
    margins_.Left = LeftMargin();
    margins_.Top = TopMargin();

    outputBin_ = TKVRBin::sbFirst;
    if (mode->dmFields & DM_DEFAULTSOURCE) {
        // The search skips sbDefault and stops at the first match, so code 1 yields sbFirst, not
        // sbUpper, while code 2 yields sbLower.
        for (int bin = static_cast<int>(TKVRBin::sbFirst); bin <= static_cast<int>(TKVRBin::sbLast); ++bin)
            if (kBins[bin] == mode->dmDefaultSource) {
                outputBin_ = static_cast<TKVRBin>(bin);
                break;
            }
    }
    // The physical size above is already in the printer's orientation, so
    // the orientation is taken as it is, without swapping the size again.
    orientation_ = (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE
        ? TKVRPrinterOrientation::spoLandscape
        : TKVRPrinterOrientation::spoPortrait;
    // The range check keeps the cast within the enum. Any other value leaves the earlier duplex_
    // in place, unlike paper, bin and orientation, which are reset.
    if ((mode->dmFields & DM_DUPLEX) && mode->dmDuplex >= 1 && mode->dmDuplex <= 3)
        duplex_ = static_cast<TKVRDuplex>(mode->dmDuplex);
}

void TKVRPrinter::ApplyToPrinter(TKVRPrinterDevice& printer) const
{
    const TPrinterNames names = printer.Names();
    std::optional<TDeviceMode> current = printer.GetDeviceMode();
    if (!current)
        throw EPrinter("The printer " + names.device.toStdString() + " gives no device mode");
    // Works on a copy of the driver's current mode, so whatever is not set below goes back
    // unchanged.
    TDeviceMode mode = *current;
    if (paperSize_ == TKVRPaperSize::psCustom) {
        // The stored width and height go to the driver as tenths of a millimetre.
        mode.dmPaperWidth = width_;
        mode.dmPaperLength = height_;
        mode.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    } else if (paperSize_ != TKVRPaperSize::psDefault && (mode.dmFields & DM_PAPERSIZE)) {
        mode.dmPaperSize = PaperInfo(paperSize_).dmPaper;
    }
    // Bin, orientation and duplex are written only if the driver marks the field in dmFields and
    // the setting is not the default one. Otherwise the driver's own choice stands.
    if (outputBin_ != TKVRBin::sbDefault && (mode.dmFields & DM_DEFAULTSOURCE))
        mode.dmDefaultSource = BinCode(outputBin_);
    if (orientation_ != TKVRPrinterOrientation::spoDefault && (mode.dmFields & DM_ORIENTATION))
        mode.dmOrientation =
            orientation_ == TKVRPrinterOrientation::spoLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    if (duplex_ != TKVRDuplex::sdDefault && (mode.dmFields & DM_DUPLEX))
        mode.dmDuplex = static_cast<int>(duplex_);
    // Nothing reaches the printer before this call, so an exception above leaves its mode
    // untouched.
    printer.SetDeviceMode(mode);
}

} // namespace tavix::report
