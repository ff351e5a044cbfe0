// Maps the printer device onto QPrinter: device capabilities from its paper
// and printable rectangles, device-mode paper codes through QPageSize's
// Windows ids, bins through PaperSource and duplex codes through DuplexMode.
#include "report/QtPrinterDevice.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <unicode/ulocdata.h>

#include <cmath>

namespace tavix::report {
namespace {

// Keeps one QPrinter and translates between it and Windows-style device data, while running print
// jobs through a QPainter that exists only during a job. The constructor fills the printer list
// and sets the flag for the single PDF printer before it selects a printer, because that flag
// decides the output format, the port name and the duplex handling. Device modes are read from and
// written to the printer's page layout, and codes with no counterpart leave its settings as they
// are. Between BeginDoc and EndDoc or Abort the printer and device mode cannot be changed, and
// NewPage and Canvas work only in that span.
constexpr int DMBIN_CASSETTE = 14, DMBIN_FORMSOURCE = 15;
constexpr int DMDUP_SIMPLEX = 1, DMDUP_VERTICAL = 2, DMDUP_HORIZONTAL = 3;

// Bins 1..11 are PaperSource 0..10 in the same order; 14 and 15 follow apart.
int BinOfSource(QPrinter::PaperSource source)
{
    const int value = static_cast<int>(source);
    // The numeric shift holds only for this run of sources: Auto is 6 in Qt and becomes bin 7.
    // Cassette and FormSource come next in Qt's enum but not in the bin numbers, so they are
    // matched by name.
    if (value >= QPrinter::OnlyOne && value <= QPrinter::LargeCapacity)
        return value + 1;
    if (source == QPrinter::Cassette)
        return DMBIN_CASSETTE;
    if (source == QPrinter::FormSource)
        return DMBIN_FORMSOURCE;
    // Zero stands for a source without a bin. SourceOfBin turns it into nullopt, so a mode that is
    // read and written back unchanged leaves such a source in place.
    return 0;
}

std::optional<QPrinter::PaperSource> SourceOfBin(int bin)
{
    if (bin >= 1 && bin <= 11)
        return static_cast<QPrinter::PaperSource>(bin - 1);
    if (bin == DMBIN_CASSETTE)
        return QPrinter::Cassette;
    if (bin == DMBIN_FORMSOURCE)
        return QPrinter::FormSource;
    return std::nullopt;
}

// Windows names duplex by the binding edge: vertical is the long edge.
int DuplexCode(QPrinter::DuplexMode mode)
{
    switch (mode) {
    case QPrinter::DuplexNone: return DMDUP_SIMPLEX;
    case QPrinter::DuplexLongSide: return DMDUP_VERTICAL;
    case QPrinter::DuplexShortSide: return DMDUP_HORIZONTAL;
    default: return 0;
    }
}

// Inverse of DuplexCode. The 0 which that function gives for DuplexAuto comes back as nullopt, so
// SetDeviceMode does not touch the duplex setting.
std::optional<QPrinter::DuplexMode> DuplexOfCode(int code)
{
    switch (code) {
    case DMDUP_SIMPLEX: return QPrinter::DuplexNone;
    case DMDUP_VERTICAL: return QPrinter::DuplexLongSide;
    case DMDUP_HORIZONTAL: return QPrinter::DuplexShortSide;
    default: return std::nullopt;
    }
}

int TenthsOfMillimetre(qreal millimetres)
{
    // Rounds rather than truncates, so 209.97 mm gives 2100 and not 2099.
    return static_cast<int>(std::lround(millimetres * 10));
}

} // namespace

QString TQtPrinterDevice::PdfPrinterName()
{
    return QStringLiteral("PDF");
}

QPageSize TQtPrinterDevice::LocalePageSize()
{
    // The locale of the paper category, as the C library takes it: LC_ALL,
    // then LC_PAPER, then LANG; Qt's system locale when none is set.
    QString name;
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
        name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            break;
    }
    const QLocale locale = name.isEmpty() ? QLocale::system() : QLocale(name);
    // Qt's measurement system calls only the United States imperial, while
    // Canada and Mexico print on Letter too: the region's paper comes from
    // ICU's locale data.
    UErrorCode status = U_ZERO_ERROR;
    int32_t height = 0, width = 0;
    // ICU returns the height before the width, both in whole millimetres.
    ulocdata_getPaperSize(locale.name().toUtf8().constData(), &height, &width, &status);
    if (U_FAILURE(status) || width <= 0 || height <= 0)
        return QPageSize(QPageSize::A4);
    const QSizeF size(width, height);
    // Whole millimetres miss the inch sizes slightly: Letter arrives as 216 x 279 although it is
    // 215.9 x 279.4. The fuzzy match still finds the named size, and a paper that matches none is
    // kept as a custom size.
    const QPageSize::PageSizeId id = QPageSize::id(size, QPageSize::Millimeter, QPageSize::FuzzyMatch);
    return id != QPageSize::Custom ? QPageSize(id) : QPageSize(size, QPageSize::Millimeter);
}

TQtPrinterDevice::TQtPrinterDevice(bool systemPrinters)
    : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    if (systemPrinters)
        names_ = QPrinterInfo::availablePrinterNames();
    // Reached both when system printers were not asked for and when the system has none. pdf_ has
    // to be set before SetPrinterIndex, which picks the output format from it.
    if (names_.isEmpty()) {
        names_ = QStringList{PdfPrinterName()};
        pdf_ = true;
    }
    // An index of -1 lies outside the list and so selects the default printer.
    SetPrinterIndex(-1);
    // A PDF file has no printer to give it a paper; Qt's own choice is A4
    // in every region.
    if (pdf_)
        printer_->setPageSize(LocalePageSize());
}

TQtPrinterDevice::~TQtPrinterDevice()
{
    if (painter_ && painter_->isActive())
        painter_->end();
}

// Guards the setters that would alter the printer under a running job. The argument completes the
// message, as in "Cannot change the printer while printing".
void TQtPrinterDevice::CheckNotPrinting(const char* what) const
{
    if (printing_)
        throw EPrinter(std::string("Cannot ") + what + " while printing");
}

void TQtPrinterDevice::SetPrinterIndex(int index)
{
    CheckNotPrinting("change the printer");
    // Any index outside the list means the system's default printer, or the first entry if the
    // default is not in the list. The list holds at least one name after construction, so index_
    // stays valid for names_.
    if (index < 0 || index >= names_.size()) {
        index = names_.indexOf(QPrinterInfo::defaultPrinterName());
        if (index < 0)
            index = 0;
    }
    index_ = index;
    if (pdf_) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
    } else {
        printer_->setOutputFormat(QPrinter::NativeFormat);
        printer_->setPrinterName(names_[index_]);
    }
}

// Computes the values from the current page layout on each call, so a new paper or orientation
// shows at once. A paper 5000 pixels wide whose printable area starts at 100 and is 4800 wide
// gives PHYSICALWIDTH 5000, PHYSICALOFFSETX 100 and HORZRES 4800. An index not handled here gives
// 0.
int TQtPrinterDevice::GetDeviceCaps(int index) const
{
    const QRect paper = printer_->paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer_->pageRect(QPrinter::DevicePixel).toRect();
    switch (index) {
    case LOGPIXELSX: return printer_->logicalDpiX();
    case LOGPIXELSY: return printer_->logicalDpiY();
    case PHYSICALWIDTH: return paper.width();
    case PHYSICALHEIGHT: return paper.height();
    case PHYSICALOFFSETX: return page.left() - paper.left();
    case PHYSICALOFFSETY: return page.top() - paper.top();
    case HORZRES: return page.width();
    case VERTRES: return page.height();
    default: return 0;
    }
}

TPrinterNames TQtPrinterDevice::Names() const
{
    TPrinterNames names;
    names.device = names_[index_];
    names.driver = DriverPath();
    names.port = pdf_ ? pdfOutputFile_ : QString();
    return names;
}

QString TQtPrinterDevice::DriverPath() const
{
    if (pdf_)
        return QStringLiteral("Qt PDF");
    return QPrinterInfo::printerInfo(names_[index_]).makeAndModel();
}

std::optional<TDeviceMode> TQtPrinterDevice::GetDeviceMode() const
{
    TDeviceMode mode;
    const QPageLayout layout = printer_->pageLayout();
    mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE;
    mode.dmOrientation =
        layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // The stored code is given back only while the layout still has the size it chose; after a
    // custom size or a change made directly on the QPrinter, Qt's own code for the current size is
    // used. A paperCode_ of 0 means that no code has been written yet.
    mode.dmPaperSize = paperCode_ != 0 && layout.pageSize().isEquivalentTo(paperCodeSize_)
        ? paperCode_
        : layout.pageSize().windowsId();
    // The page size does not turn with the orientation: Letter gives 2159 x 2794 in landscape as
    // well. Width and length are filled in without their bits in dmFields, so writing this mode
    // back chooses the paper by its code and not as a custom size.
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    mode.dmPaperWidth = TenthsOfMillimetre(size.width());
    mode.dmPaperLength = TenthsOfMillimetre(size.height());
    mode.dmDefaultSource = BinOfSource(printer_->paperSource());
    // Duplex is reported only where the printer offers a choice of at least two modes.
    if (!pdf_ && QPrinterInfo::printerInfo(names_[index_]).supportedDuplexModes().size() > 1) {
        mode.dmFields |= DM_DUPLEX;
        mode.dmDuplex = DuplexCode(printer_->duplex());
    }
    return mode;
}

// Applies the fields whose bits are set in dmFields and leaves the rest of the printer's state
// alone. Values that cannot be translated are ignored without an error.
void TQtPrinterDevice::SetDeviceMode(const TDeviceMode& mode)
{
    CheckNotPrinting("change the device mode");
    // A custom size needs both bits and two positive measures; with only one of them the paper
    // code decides. When a mode carries a full custom size and a code, the size wins.
    const bool customSize = (mode.dmFields & DM_PAPERWIDTH) && (mode.dmFields & DM_PAPERLENGTH)
        && mode.dmPaperWidth > 0 && mode.dmPaperLength > 0;
    if (customSize) {
        // The measures are tenths of a millimetre, so 2100 becomes 210.0 mm. ExactMatch keeps a
        // size that is merely close to a standard one as it was given.
        printer_->setPageSize(QPageSize(QSizeF(mode.dmPaperWidth / 10.0, mode.dmPaperLength / 10.0),
                                        QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    } else if (mode.dmFields & DM_PAPERSIZE) {
        // A code without a Qt size is one this driver does not support: it keeps its paper.
        const QPageSize::PageSizeId id = QPageSize::id(mode.dmPaperSize);
        if (id != QPageSize::Custom) {
            paperCode_ = mode.dmPaperSize;
            paperCodeSize_ = QPageSize(id);
            printer_->setPageSize(paperCodeSize_);
        }
    }
    if ((mode.dmFields & DM_ORIENTATION)
        && (mode.dmOrientation == DMORIENT_PORTRAIT || mode.dmOrientation == DMORIENT_LANDSCAPE))
        printer_->setPageOrientation(mode.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                              : QPageLayout::Portrait);
    if (mode.dmFields & DM_DEFAULTSOURCE) {
        if (const auto source = SourceOfBin(mode.dmDefaultSource))
            printer_->setPaperSource(*source);
    }
    if (mode.dmFields & DM_DUPLEX) {
        if (const auto duplex = DuplexOfCode(mode.dmDuplex))
            printer_->setDuplex(*duplex);
    }
}

// Starts a job with page 1 already open, so the caller draws first and calls NewPage only between
// pages. The job state is set after the painter has begun; a failed start throws and leaves the
// device not printing.
void TQtPrinterDevice::BeginDoc()
{
    if (printing_)
        throw EPrinter("Printing in progress");
    if (pdf_) {
        if (pdfOutputFile_.isEmpty())
            throw EPrinter("The PDF printer has no output file");
        printer_->setOutputFileName(pdfOutputFile_);
    }
    printer_->setDocName(title_);
    printer_->setCopyCount(1);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        painter_.reset();
        throw EPrinter("Cannot start printing on " + names_[index_].toStdString()
                       + (pdf_ ? " (" + pdfOutputFile_.toStdString() + ")" : std::string()));
    }
    printing_ = true;
    aborted_ = false;
    pageNumber_ = 1;
}

void TQtPrinterDevice::NewPage()
{
    if (!printing_)
        throw EPrinter("Printer is not currently printing");
    // The page number rises only after Qt has started the page, so a failure leaves it at the page
    // before.
    if (!printer_->newPage())
        throw EPrinter("Cannot start a new page on " + names_[index_].toStdString());
    ++pageNumber_;
}

void TQtPrinterDevice::EndDoc()
{
    if (!printing_)
        throw EPrinter("Printer is not currently printing");
    // The result is kept until the job state is cleared. Even when finishing fails and this
    // throws, the device is out of the job and can begin another.
    const bool ended = painter_->end();
    painter_.reset();
    printing_ = false;
    pageNumber_ = 0;
    if (!ended)
        throw EPrinter("Cannot finish printing on " + names_[index_].toStdString());
}

void TQtPrinterDevice::Abort()
{
    if (!printing_)
        throw EPrinter("Printer is not currently printing");
    // The printer is told to abort before the painter ends, since ending it first would finish the
    // job normally. aborted_ then stays true until the next successful BeginDoc.
    printer_->abort();
    if (painter_->isActive())
        painter_->end();
    painter_.reset();
    printing_ = false;
    aborted_ = true;
    pageNumber_ = 0;
}

// The painter belongs to the device, and the pointer is valid only until EndDoc or Abort destroys
// it.
QPainter* TQtPrinterDevice::Canvas()
{
    if (!printing_)
        throw EPrinter("Printer is not currently printing");
    return painter_.get();
}

} // namespace tavix::report
