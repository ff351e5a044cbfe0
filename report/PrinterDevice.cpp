// The current printer device and the screen resolution that defines page units.
#include "report/PrinterDevice.h"

#include "report/QtPrinterDevice.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <memory>

namespace tavix::report {
namespace {

// Not owned: whoever installs a device must keep it alive until another one, or nullptr, replaces
// it.
TKVRPrinterDevice* installed = nullptr;
int pinnedPixelsPerInch = 0;

} // namespace

TKVRPrinterDevice& Printer()
{
    if (installed)
        return *installed;
    // Created on the first call that finds no installed device, then kept for later calls, also
    // while another device is installed.
    static std::unique_ptr<TQtPrinterDevice> qtPrinter;
    if (!qtPrinter)
        qtPrinter = std::make_unique<TQtPrinterDevice>();
    return *qtPrinter;
}

TKVRPrinterDevice* InstallPrinterDevice(TKVRPrinterDevice* device)
{
    TKVRPrinterDevice* previous = installed;
    installed = device;
    return previous;
}

int ScreenPixelsPerInch()
{
    if (pinnedPixelsPerInch > 0)
        return pinnedPixelsPerInch;
    if (qGuiApp) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    }
    return 96;
}

int PinScreenPixelsPerInch(int pixelsPerInch)
{
    const int previous = pinnedPixelsPerInch;
    // Negative values unpin like 0, so passing the returned value back restores the earlier state,
    // whether it was pinned or not.
    pinnedPixelsPerInch = pixelsPerInch > 0 ? pixelsPerInch : 0;
    return previous;
}

} // namespace tavix::report
