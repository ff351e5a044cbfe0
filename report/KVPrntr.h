// A report's printer and paper settings: printer, paper size, orientation,
// bin, duplex, copies and margins. Answers the sheet size and the margins of a
// new page in page units and reads and writes the printer's device mode.
#pragma once

#include "report/PrinterDevice.h"

#include <QString>

namespace tavix::report {

enum class TKVRPaperSize {
    psDefault, psLetter, psLetterSmall, psTabloid, psLedger, psLegal, psStatement, psExecutive,
    psA2, psA3, psA3Transverse, psA4, psA4Small, psA4Transverse, psA5, psB4, psB5, psFolio,
    psQuarto, psQr10X14, psQr11X17, psNote, psEnv9, psEnv10, psEnv11, psEnv12, psEnv14,
    psCSheet, psDSheet, psESheet, psCustom
};
enum class TKVRPrinterOrientation { spoDefault, spoPortrait, spoLandscape };
enum class TKVRBin {
    sbDefault, sbFirst, sbUpper, sbLower, sbMiddle, sbManual, sbEnvelope, sbEnvManual, sbAuto,
    sbTractor, sbSmallFormat, sbLargeFormat, sbLargeCapacity, sbCassette, sbLast
};
// The values are the device mode's duplex codes.
enum class TKVRDuplex { sdDefault = 0, sdNone = 1, sdHorizontal = 2, sdVertical = 3 };

// One row of the paper table: the size in tenths of a millimetre (0 where the
// printer or the user gives it) and the device mode's paper code.
struct TKVRPaperInfo {
    TKVRPaperSize size;
    int width;
    int height;
    int dmPaper;
};
inline constexpr int PaperSizeCount = static_cast<int>(TKVRPaperSize::psCustom) + 1;
const TKVRPaperInfo& PaperInfo(TKVRPaperSize size);
// The device mode's bin code (0 for sbDefault, the driver's choice).
int BinCode(TKVRBin bin);

class TKVRPageMargins {
public:
    bool ByDefault = true;  // use the printer's unprintable offsets
    // In printer device units when not ByDefault.
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    void Assign(const TKVRPageMargins& source) { *this = source; }
};

class TKVRPrinter {
public:
    int PrinterIndex() const { return printerIndex_; }
    // A new value also becomes the current printer's index.
    void SetPrinterIndex(int index);
    const QString& PrinterName() const { return printerName_; }
    // Looks the name up in the printer list (-1 when absent) and sets PrinterIndex.
    void SetPrinterName(const QString& name);

    TKVRPageMargins& Margins() { return margins_; }
    const TKVRPageMargins& Margins() const { return margins_; }
    void SetMargins(const TKVRPageMargins& margins) { margins_.Assign(margins); }

    TKVRPaperSize PaperSize() const { return paperSize_; }
    // A named size takes the table's size in page units, psDefault the
    // printer's physical size, psCustom keeps the stored width and height.
    void SetPaperSize(TKVRPaperSize size);
    // The sheet size in page units; an unset (0 or less) value first applies PaperSize again.
    int PaperSizeWidth();
    int PaperSizeHeight();
    void SetPaperSizeWidth(int width) { width_ = width; }
    void SetPaperSizeHeight(int height) { height_ = height; }

    TKVRPrinterOrientation Orientation() const { return orientation_; }
    // Swaps width and height when it changes between portrait and landscape.
    void SetOrientation(TKVRPrinterOrientation orientation);

    TKVRBin OutputBin() const { return outputBin_; }
    void SetOutputBin(TKVRBin bin) { outputBin_ = bin; }
    TKVRDuplex Duplex() const { return duplex_; }
    void SetDuplex(TKVRDuplex duplex) { duplex_ = duplex; }
    int Copies() const { return copies_; }
    void SetCopies(int copies) { copies_ = copies; }
    bool Collate() const { return collate_; }
    void SetCollate(bool collate) { collate_ = collate; }

    // The margins of a new page in page units, from the current printer.
    int LeftMargin() const;
    int TopMargin() const;
    int RightMargin() const;
    int BottomMargin() const;

    // Takes the current printer's settings into this object; nothing without a printer.
    void ReadFromPrinter();
    // Writes these settings into the printer's device mode (copies and
    // collation stay with the engine, which prints copies itself).
    void ApplyToPrinter(TKVRPrinterDevice& printer) const;

    // The names of the printer last read.
    const QString& DeviceName() const { return deviceName_; }
    const QString& DriverName() const { return driverName_; }
    const QString& PortName() const { return portName_; }

    void Assign(const TKVRPrinter& source) { *this = source; }

private:
    int printerIndex_ = -1;
    QString printerName_;
    TKVRPageMargins margins_;
    TKVRPaperSize paperSize_ = TKVRPaperSize::psDefault;
    int width_ = 0;
    int height_ = 0;
    TKVRPrinterOrientation orientation_ = TKVRPrinterOrientation::spoDefault;
    TKVRBin outputBin_ = TKVRBin::sbDefault;
    TKVRDuplex duplex_ = TKVRDuplex::sdDefault;
    int copies_ = 1;
    bool collate_ = false;
    QString deviceName_;
    QString driverName_;
    QString portName_;
};

} // namespace tavix::report
