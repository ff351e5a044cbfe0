// A printer device whose capabilities and device mode the test sets: the
// paper arithmetic runs on it without any printer.
#pragma once

#include "report/PrinterDevice.h"

#include <QImage>
#include <QPainter>

#include <map>
#include <memory>

namespace tavix::report {

// Keeps a printer's whole state in public fields, which a test sets beforehand and reads
// afterwards. Capability and mode queries answer from caps and mode, and mode writes are logged.
// BeginDoc opens a document on an in-memory image, NewPage and Canvas need it open, and EndDoc or
// Abort closes it. CurrentPrinter makes such a device the current one for a scope, so the device
// has to outlive that object.
class FakePrinterDevice : public TKVRPrinterDevice {
public:
    QStringList printers{"Office", "Plotter"};
    int index = 0;
    std::map<int, int> caps;
    std::optional<TDeviceMode> mode = TDeviceMode{DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_DUPLEX,
                                                  DMORIENT_PORTRAIT, 9, 2970, 2100, 7, 1};
    int modeReads = 0;
    // Keeps each mode passed to SetDeviceMode in call order, while mode holds just the latest.
    std::vector<TDeviceMode> written;
    int copies = 1;
    QString title;
    int pages = 0;
    bool printing = false;
    bool aborted = false;
    std::unique_ptr<QImage> image;
    // Declared after image so that it is destroyed first, since it paints on that image.
    std::unique_ptr<QPainter> painter;

    // An A4 printer at 600 x 300 dpi with 1/6-inch unprintable edges.
    FakePrinterDevice()
    {
        // The entries depend on each other: 600 / 6 = 100 and 300 / 6 = 50 give the offsets, and
        // 4960 - 2 * 100 = 4760 and 3508 - 2 * 50 = 3408 the printable area.
        caps = {{LOGPIXELSX, 600},       {LOGPIXELSY, 300},     {PHYSICALWIDTH, 4960},
                {PHYSICALHEIGHT, 3508},  {PHYSICALOFFSETX, 100}, {PHYSICALOFFSETY, 50},
                {HORZRES, 4760},         {VERTRES, 3408}};
    }

    QStringList Printers() const override { return printers; }
    int PrinterIndex() const override { return index; }
    // A negative index selects the first printer; one past the end is kept, and Names() then gives
    // an empty device name.
    void SetPrinterIndex(int value) override { index = value < 0 ? 0 : value; }
    int GetDeviceCaps(int which) const override
    {
        const auto it = caps.find(which);
        // A capability missing from the map reads as 0.
        return it == caps.end() ? 0 : it->second;
    }
    TPrinterNames Names() const override { return {printers.value(index), "winspool", "LPT1:"}; }
    QString DriverPath() const override { return QStringLiteral("/drivers/x64/3/FAKEDRV.DLL"); }
    std::optional<TDeviceMode> GetDeviceMode() const override
    {
        // Counts reads inside a const method, so the device object itself must not be defined
        // const.
        ++const_cast<FakePrinterDevice*>(this)->modeReads;
        return mode;
    }
    void SetDeviceMode(const TDeviceMode& value) override
    {
        written.push_back(value);
        mode = value;
    }
    int Copies() const override { return copies; }
    void SetCopies(int value) override { copies = value; }
    QString Title() const override { return title; }
    void SetTitle(const QString& value) override { title = value; }
    void BeginDoc() override
    {
        if (printing)
            throw EPrinter("Printing in progress");
        image = std::make_unique<QImage>(100, 100, QImage::Format_RGB32);
        painter = std::make_unique<QPainter>(image.get());
        printing = true;
        aborted = false;
        pages = 1;
    }
    void NewPage() override
    {
        if (!printing)
            throw EPrinter("Printer is not currently printing");
        // Only the count moves on; all pages paint on the same image.
        ++pages;
    }
    void EndDoc() override
    {
        if (!printing)
            throw EPrinter("Printer is not currently printing");
        // The painter goes but the image stays, so a test can still look at what was drawn.
        painter.reset();
        printing = false;
    }
    void Abort() override
    {
        // Unlike EndDoc, this does not throw when no document is open.
        painter.reset();
        printing = false;
        aborted = true;
    }
    bool Printing() const override { return printing; }
    bool Aborted() const override { return aborted; }
    int PageNumber() const override { return printing ? pages : 0; }
    QPainter* Canvas() override
    {
        if (!printing)
            throw EPrinter("Printer is not currently printing");
        return painter.get();
    }
};

// Installs a device as the current printer and pins page units at 96 per inch.
class CurrentPrinter {
public:
    explicit CurrentPrinter(TKVRPrinterDevice& device)
        : previous_(InstallPrinterDevice(&device)), previousPin_(PinScreenPixelsPerInch(96))
    {
    }
    // Puts back what the constructor replaced, so nested objects must end in reverse order.
    ~CurrentPrinter()
    {
        InstallPrinterDevice(previous_);
        PinScreenPixelsPerInch(previousPin_);
    }
    CurrentPrinter(const CurrentPrinter&) = delete;
    CurrentPrinter& operator=(const CurrentPrinter&) = delete;

private:
    TKVRPrinterDevice* previous_;
    int previousPin_;
};

} // namespace tavix::report
