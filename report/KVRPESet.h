// The setup dialog the report opens before printing (printer, copies,
// collation) and before exporting (type, file name, separate files), both
// with the page range choice.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tavix::report {

class TfrmPrintSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrintSetup(QWidget* parent = nullptr);

    // The printer form or the export form.
    void ShowPrinterPanel(bool printer);
    bool PrinterPanelVisible() const { return printerPanelVisible_; }
    // Texts in the report language; run when the dialog is shown.
    void Localize(int language);
    int Language() const { return language_; }
    void SetLanguage(int language) { language_ = language; }
    // The page numbers (from 1, as text) the range choice names.
    QStringList PageNumbers(int currentPage, int pageCount) const;
    // The copies box as a number; 1 when it is not one.
    int Copies() const;
    // The printer index found at creation, restored unless the dialog ends with OK.
    int RememberedPrinter() const { return rememberedPrinter_; }
    void done(int result) override;

    QWidget* pnlPrinter;
    QComboBox* cbPrinterName;
    QPushButton* btnPrinter;
    QLabel* lblCopy;
    QLineEdit* edCopy;
    QCheckBox* cbCollate;
    QWidget* pnlExport;
    QLabel* lblExportType;
    QComboBox* cbExportType;
    QLabel* lblFileName;
    QLineEdit* edFileName;
    QPushButton* pnlFileName;
    QCheckBox* cbSeparateFile;
    QGroupBox* gbPageRange;
    QRadioButton *rbAll, *rbCurrent, *rbEven, *rbOdd, *rbRange;
    QLineEdit* edPages;
    QLabel* lblPrompt;
    QPushButton *btnOK, *btnCancel;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillPrinters();
    void ChooseSystemPrinter();
    void ExportTypeChanged(int index);
    void ChooseFileName();

    int rememberedPrinter_ = 0;
    int language_ = 0;
    bool printerPanelVisible_ = true;
};

} // namespace tavix::report
