// The printer as the report family sees it: the printer list, the device
// capabilities and device-mode fields the paper settings read and write, and
// one print job with its painter. The current printer is one installed device.
#pragma once

#include "platform/sys/Exception.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QPainter;

namespace tavix::report {

// Printer failures (a job started twice, a page outside a job, an output
// that cannot be opened).
class EPrinter : public sys::Exception {
public:
    using sys::Exception::Exception;
};

// The GetDeviceCaps indexes the paper settings use.
inline constexpr int HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90, PHYSICALWIDTH = 110,
                     PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;

// Which device-mode fields a mode holds.
inline constexpr uint32_t DM_ORIENTATION = 0x00000001, DM_PAPERSIZE = 0x00000002, DM_PAPERLENGTH = 0x00000004,
                          DM_PAPERWIDTH = 0x00000008, DM_DEFAULTSOURCE = 0x00000200, DM_DUPLEX = 0x00001000;
inline constexpr int DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
inline constexpr int DMPAPER_USER = 256;

// The device-mode fields of a printer; the sizes in tenths of a millimetre.
struct TDeviceMode {
    uint32_t dmFields = 0;
    int dmOrientation = 0;
    int dmPaperSize = 0;
    int dmPaperLength = 0;
    int dmPaperWidth = 0;
    int dmDefaultSource = 0;
    int dmDuplex = 0;
};

struct TPrinterNames {
    QString device;
    QString driver;
    QString port;
};

class TKVRPrinterDevice {
public:
    virtual ~TKVRPrinterDevice() = default;

    virtual QStringList Printers() const = 0;
    // The printer in use, as an index into Printers(); setting -1 chooses the
    // default printer.
    virtual int PrinterIndex() const = 0;
    virtual void SetPrinterIndex(int index) = 0;

    // The printer's value of one of the indexes above (0 for others).
    virtual int GetDeviceCaps(int index) const = 0;
    virtual TPrinterNames Names() const = 0;
    // The path of the current printer's driver (its file name is kept).
    virtual QString DriverPath() const = 0;
    // Empty when the printer has no device mode to give.
    virtual std::optional<TDeviceMode> GetDeviceMode() const = 0;
    // Takes the fields the mode's dmFields name; the others keep the driver's value.
    virtual void SetDeviceMode(const TDeviceMode& mode) = 0;

    virtual int Copies() const = 0;
    virtual void SetCopies(int copies) = 0;

    // The print job. BeginDoc opens the first page; NewPage and Canvas need a
    // running job. Failures raise EPrinter.
    virtual QString Title() const = 0;
    virtual void SetTitle(const QString& title) = 0;
    virtual void BeginDoc() = 0;
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;
    virtual void Abort() = 0;
    virtual bool Printing() const = 0;
    virtual bool Aborted() const = 0;
    // The page being drawn, from 1; 0 outside a job.
    virtual int PageNumber() const = 0;
    virtual QPainter* Canvas() = 0;
};

// The current printer (a TQtPrinterDevice made on first use unless one was installed).
TKVRPrinterDevice& Printer();
// Installs a device (nullptr: the Qt printer again) and returns the previous
// installed one; the caller keeps ownership.
TKVRPrinterDevice* InstallPrinterDevice(TKVRPrinterDevice* device);

// Page units are pixels of the screen: its pixels per inch, from the primary
// screen's logical resolution (96 without a screen) unless pinned.
int ScreenPixelsPerInch();
// Pins the value (0 unpins) and returns the previous pin.
int PinScreenPixelsPerInch(int pixelsPerInch);

} // namespace tavix::report
