// The print and export setup dialog.
#include "report/KVRPESet.h"

#include "platform/ui/Dialogs.h"
#include "report/ExportRegistry.h"
#include "report/KVRCnst.h"
#include "report/KVRUtils.h"
#include "report/PrinterDevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavix::report {

// Runs one dialog in two forms, printing and exporting, with a shared page range choice. The
// constructor builds both panels and shows the printer one; ShowPrinterPanel switches between
// them, and the show event loads the texts. Set the language before first switching to the export
// form, since the export type names are loaded only then, and choose the form before showing,
// since the window title depends on it. Printer choices made in the system dialog go straight to
// the shared printer object, so done puts the old one back unless the user accepts.
TfrmPrintSetup::TfrmPrintSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrintSetup"));
    auto* layout = new QGridLayout(this);
    // The texts come in the report's language when the window is shown: it
    // takes the size they need rather than a size drawn for one language.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    pnlPrinter = new QWidget(this);
    auto* printerLayout = new QGridLayout(pnlPrinter);
    cbPrinterName = new QComboBox(pnlPrinter);
    btnPrinter = new QPushButton(pnlPrinter);
    lblCopy = new QLabel(pnlPrinter);
    edCopy = new QLineEdit(QStringLiteral("1"), pnlPrinter);
    cbCollate = new QCheckBox(pnlPrinter);
    printerLayout->addWidget(cbPrinterName, 0, 0, 1, 2);
    printerLayout->addWidget(btnPrinter, 0, 2);
    printerLayout->addWidget(lblCopy, 1, 0);
    printerLayout->addWidget(edCopy, 1, 1);
    printerLayout->addWidget(cbCollate, 1, 2);

    pnlExport = new QWidget(this);
    auto* exportLayout = new QGridLayout(pnlExport);
    lblExportType = new QLabel(pnlExport);
    cbExportType = new QComboBox(pnlExport);
    lblFileName = new QLabel(pnlExport);
    edFileName = new QLineEdit(QStringLiteral("REPORT"), pnlExport);
    pnlFileName = new QPushButton(QStringLiteral("..."), pnlExport);
    cbSeparateFile = new QCheckBox(pnlExport);
    exportLayout->addWidget(lblExportType, 0, 0);
    exportLayout->addWidget(cbExportType, 0, 1, 1, 2);
    exportLayout->addWidget(lblFileName, 1, 0);
    exportLayout->addWidget(edFileName, 1, 1);
    exportLayout->addWidget(pnlFileName, 1, 2);
    exportLayout->addWidget(cbSeparateFile, 2, 0, 1, 3);

    gbPageRange = new QGroupBox(this);
    auto* rangeLayout = new QGridLayout(gbPageRange);
    rbAll = new QRadioButton(gbPageRange);
    rbCurrent = new QRadioButton(gbPageRange);
    rbEven = new QRadioButton(gbPageRange);
    rbOdd = new QRadioButton(gbPageRange);
    rbRange = new QRadioButton(gbPageRange);
    edPages = new QLineEdit(gbPageRange);
    // The hint breaks its own lines.
    lblPrompt = new QLabel(gbPageRange);
    rangeLayout->addWidget(rbAll, 0, 0);
    rangeLayout->addWidget(rbCurrent, 1, 0);
    rangeLayout->addWidget(rbEven, 0, 1);
    rangeLayout->addWidget(rbOdd, 1, 1);
    rangeLayout->addWidget(rbRange, 2, 0);
    rangeLayout->addWidget(edPages, 2, 1);
    rangeLayout->addWidget(lblPrompt, 3, 0, 1, 2);
    rbAll->setChecked(true);

    btnOK = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnOK->setDefault(true);
    // Both panels share one grid cell; ShowPrinterPanel keeps just one of them visible.
    layout->addWidget(pnlPrinter, 0, 0);
    layout->addWidget(pnlExport, 0, 0);
    layout->addWidget(gbPageRange, 1, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    layout->addLayout(buttons, 0, 1, 2, 1);

    SetNumericEdit(edCopy);
    // Must be read before the user can change the printer, as done restores this index.
    rememberedPrinter_ = Printer().PrinterIndex();
    FillPrinters();
    ShowPrinterPanel(true);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPrinter, &QPushButton::clicked, this, &TfrmPrintSetup::ChooseSystemPrinter);
    connect(pnlFileName, &QPushButton::clicked, this, &TfrmPrintSetup::ChooseFileName);
    // Connected before the export types are filled in. The first item added later moves the index
    // from -1 to 0, which runs ExportTypeChanged and turns the initial "REPORT" into "REPORT.KVP".
    connect(cbExportType, &QComboBox::currentIndexChanged, this, &TfrmPrintSetup::ExportTypeChanged);
    // toggled also fires when the button is switched off; focus moves only when it is switched on.
    connect(rbRange, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            edPages->setFocus();
    });
    edPages->installEventFilter(this);
}

void TfrmPrintSetup::FillPrinters()
{
    cbPrinterName->clear();
    cbPrinterName->addItems(Printer().Printers());
    // An index of -1 leaves the box with no selection.
    cbPrinterName->setCurrentIndex(Printer().PrinterIndex());
}

void TfrmPrintSetup::ShowPrinterPanel(bool printer)
{
    printerPanelVisible_ = printer;
    pnlPrinter->setVisible(printer);
    pnlExport->setVisible(!printer);
    // Filled once, on the first switch to the export form. Localize does not rename these entries,
    // so they keep the language set at that moment.
    if (!printer && cbExportType->count() == 0) {
        // This entry takes index 0, ahead of the registered exports, so box index n stands for
        // record n - 1. ExportTypeChanged and ChooseFileName both rely on that offset.
        cbExportType->addItem(LoadReportString(language_, 2164));
        for (const TKVRRegisterExport& record : RegisteredExports())
            cbExportType->addItem(record.DescriptionId ? LoadReportString(language_, record.DescriptionId)
                                                       : record.Description,
                                  record.ClassName);
        cbExportType->setCurrentIndex(0);
    }
}

void TfrmPrintSetup::Localize(int language)
{
    language_ = language;
    const auto text = [language](int id) { return LoadReportString(language, id); };
    // The title follows the form that is visible now; switching forms later does not update it
    // until the next Localize.
    setWindowTitle(text(printerPanelVisible_ ? 2150 : 2151));
    btnPrinter->setText(text(2152));
    lblCopy->setText(text(2153));
    cbCollate->setText(text(2154));
    gbPageRange->setTitle(text(2155));
    rbAll->setText(text(2156));
    rbCurrent->setText(text(2157));
    rbEven->setText(text(2158));
    rbOdd->setText(text(2159));
    rbRange->setText(text(2160));
    // Each "%s" in the hint marks a line break, so "a%sb" shows as two lines.
    lblPrompt->setText(text(2161).replace(QLatin1String("%s"), QStringLiteral("\n")));
    lblExportType->setText(text(2162));
    lblFileName->setText(text(1202) + QLatin1Char(':'));
    cbSeparateFile->setText(text(2163));
    btnOK->setText(text(1103));
    btnCancel->setText(text(1104));
}

void TfrmPrintSetup::showEvent(QShowEvent* event)
{
    Localize(language_);
    QDialog::showEvent(event);
}

bool TfrmPrintSetup::eventFilter(QObject* watched, QEvent* event)
{
    // A click into the page box selects the range option, whose toggled handler then moves the
    // focus there. The event still goes on to the base class, so the box handles the click as
    // usual.
    if (watched == edPages && event->type() == QEvent::MouseButtonPress)
        rbRange->setChecked(true);
    return QDialog::eventFilter(watched, event);
}

void TfrmPrintSetup::ChooseSystemPrinter()
{
    // A temporary printer carries the choice in and out of the system dialog; only its name is
    // taken over.
    QPrinter printer;
    if (Printer().PrinterIndex() >= 0)
        printer.setPrinterName(Printer().Printers().value(Printer().PrinterIndex()));
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    if (ui::Execute(dialog) == ui::TModalResult::mrOk) {
        const int index = Printer().Printers().indexOf(printer.printerName());
        // A name that is not in the printer list gives -1, and the current printer stays.
        if (index >= 0)
            Printer().SetPrinterIndex(index);
    }
    // Runs after a cancel as well, so the box shows the index the printer object holds.
    cbPrinterName->setCurrentIndex(Printer().PrinterIndex());
}

void TfrmPrintSetup::ExportTypeChanged(int index)
{
    cbSeparateFile->setEnabled(true);
    QString extension = QStringLiteral("KVP");
    // Index 0 and an empty selection, -1, keep the KVP extension; index 1 uses record 0.
    if (index > 0)
        extension = RegisteredExports()[std::size_t(index - 1)].Extension;
    QString name = edFileName->text();
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last slash starts an extension. "/out.d/REPORT" keeps its name and
    // gains the new extension, while "/out.d/REPORT.KVP" loses ".KVP" first. With neither
    // character both positions are -1, and nothing is cut.
    if (dot > slash)
        name.truncate(dot);
    edFileName->setText(name + QLatin1Char('.') + extension);
}

void TfrmPrintSetup::ChooseFileName()
{
    const int index = cbExportType->currentIndex();
    ui::FileRequest request;
    request.save = true;
    request.title = LoadReportString(language_, 2055);
    // Nothing selected is treated like the first entry.
    if (index <= 0) {
        request.filter = LoadReportString(language_, 2164) + QStringLiteral(" (*.kvp)|*.KVP|") +
                         LoadReportString(language_, 2056);
        request.defaultExt = QStringLiteral("KVP");
    } else {
        const TKVRRegisterExport& record = RegisteredExports()[std::size_t(index - 1)];
        const QString filter = record.FilterId ? LoadReportString(language_, record.FilterId) : record.Filter;
        // The filter is a list of name and pattern pairs split by bars: a name "Text" with
        // extension "TXT" gives "Text|*.TXT|", followed by text 2056.
        request.filter = filter + QStringLiteral("|*.") + record.Extension + QLatin1Char('|') +
                         LoadReportString(language_, 2056);
        request.defaultExt = record.Extension;
    }
    // The current name is offered as the starting choice; cancelling the file dialog leaves the
    // edit unchanged.
    request.files = QStringList{edFileName->text()};
    if (ui::Dialogs().ChooseFile(request) && !request.files.isEmpty())
        edFileName->setText(request.files.front());
}

// Turns the chosen option into page numbers as text. The current page is passed on without
// comparing it to pageCount, and a typed range is left to ParsePageRange.
QStringList TfrmPrintSetup::PageNumbers(int currentPage, int pageCount) const
{
    QStringList list;
    if (rbAll->isChecked()) {
        for (int page = 1; page <= pageCount; ++page)
            list << QString::number(page);
    } else if (rbCurrent->isChecked()) {
        list << QString::number(currentPage);
    } else if (rbEven->isChecked() || rbOdd->isChecked()) {
        // With 5 pages, even gives 2 and 4, odd gives 1, 3 and 5. A single page gives an empty
        // list for even.
        for (int page = rbEven->isChecked() ? 2 : 1; page <= pageCount; page += 2)
            list << QString::number(page);
    } else {
        std::vector<std::string> pages;
        ParsePageRange(edPages->text().toStdString(), pageCount, pages);
        for (const std::string& page : pages)
            list << QString::fromStdString(page);
    }
    return list;
}

int TfrmPrintSetup::Copies() const
{
    bool ok = false;
    // Surrounding blanks are ignored, so " 3 " gives 3. An empty box, or a number too large for an
    // int, fails the conversion and counts as 1.
    const int copies = edCopy->text().trimmed().toInt(&ok);
    return ok ? copies : 1;
}

// OK, Cancel and closing the window all end here, so this one place covers each way of leaving.
// The printer is restored before the base class hides the dialog and reports the result.
void TfrmPrintSetup::done(int result)
{
    if (result != QDialog::Accepted)
        Printer().SetPrinterIndex(rememberedPrinter_);
    QDialog::done(result);
}

} // namespace tavix::report
