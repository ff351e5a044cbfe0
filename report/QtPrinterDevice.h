// The printer device on Qt: the system's printers through QPrinter and
// QPrinterInfo, or, where the system has none, one PDF printer writing
// QPrinter's PDF output to a file the caller names, on the paper of the
// user's region.
#pragma once

#include "report/PrinterDevice.h"

#include <QPageSize>

#include <memory>

class QPrinter;

namespace tavix::report {

class TQtPrinterDevice : public TKVRPrinterDevice {
public:
    // The name the PDF printer has in the printer list.
    static QString PdfPrinterName();
    // The paper of the user's region, which the PDF printer starts with:
    // Letter where the region prints on it (the United States, Canada,
    // Mexico...), A4 elsewhere.
    static QPageSize LocalePageSize();

    // With SystemPrinters false the list holds only the PDF printer.
    explicit TQtPrinterDevice(bool systemPrinters = true);
    ~TQtPrinterDevice() override;

    // Where the PDF printer writes; a job on it without a file fails.
    QString PdfOutputFile() const { return pdfOutputFile_; }
    void SetPdfOutputFile(const QString& file) { pdfOutputFile_ = file; }
    bool IsPdfPrinter() const { return pdf_; }
    QPrinter& QtPrinter() { return *printer_; }

    QStringList Printers() const override { return names_; }
    int PrinterIndex() const override { return index_; }
    void SetPrinterIndex(int index) override;
    int GetDeviceCaps(int index) const override;
    TPrinterNames Names() const override;
    QString DriverPath() const override;
    std::optional<TDeviceMode> GetDeviceMode() const override;
    void SetDeviceMode(const TDeviceMode& mode) override;
    int Copies() const override { return copies_; }
    void SetCopies(int copies) override { copies_ = copies; }

    QString Title() const override { return title_; }
    void SetTitle(const QString& title) override { title_ = title; }
    void BeginDoc() override;
    void NewPage() override;
    void EndDoc() override;
    void Abort() override;
    bool Printing() const override { return printing_; }
    bool Aborted() const override { return aborted_; }
    int PageNumber() const override { return printing_ ? pageNumber_ : 0; }
    QPainter* Canvas() override;

private:
    void CheckNotPrinting(const char* what) const;

    QStringList names_;
    // The paper code last written and the Qt size it chose: Qt holds one size
    // for several codes (11x17 and Tabloid, a sheet and its transverse feed),
    // and like a driver the device gives back the code it was given.
    int paperCode_ = 0;
    QPageSize paperCodeSize_;
    bool pdf_ = false;  // the list is the one PDF printer
    int index_ = 0;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QString pdfOutputFile_;
    QString title_;
    int copies_ = 1;
    bool printing_ = false;
    bool aborted_ = false;
    int pageNumber_ = 0;
};

} // namespace tavix::report
