// The report engine: counts, the document and page life of a build, the
// variables, preparation, printing and exporting of the prepared sheets.
#include "report/PrintKV.h"

#include "platform/sys/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "report/ExportRegistry.h"
#include "report/KVProces.h"
#include "report/KVRPESet.h"
#include "report/KVRPreview.h"
#include "report/KVRView.h"
#include "report/PrinterDevice.h"
#include "report/emf/MetafilePlayer.h"
#include "report/emf/MetafileReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

namespace tavix::report {

namespace {

// The creator of every sheet's description pair, and our title in it.
const std::u16string kCreator = u"Vorlane Software";

QString Text(const TKVPrintBaseComponent& report, int id)
{
    return LoadReportString(report.GetLanguageIndex(), id);
}

// Fills the "%d" places of a report text in order.
QString FormatText(QString text, std::initializer_list<int> values)
{
    // The search restarts at the front each time, which works because an inserted number never
    // contains "%d". "%d of %d" with 3 and 7 gives "3 of 7". Surplus values are dropped, and
    // surplus places stay in the text.
    for (const int value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        if (at < 0)
            break;
        text.replace(at, 2, QString::number(value));
    }
    return text;
}

// The page numbers of a list that are numbers, as page indices.
std::set<int> SelectedPageIndices(const std::optional<QStringList>& pageNumbers, int pageCount)
{
    // No list at all selects every page, while an empty list selects none. With five pages, the
    // entries "1", " 3 ", "x" and "9" give {0, 2}. The set also removes duplicates and keeps the
    // indices ascending, which Print relies on.
    std::set<int> selected;
    if (!pageNumbers) {
        for (int page = 0; page < pageCount; ++page)
            selected.insert(page);
        return selected;
    }
    for (const QString& number : *pageNumbers) {
        bool ok = false;
        const int page = number.trimmed().toInt(&ok);
        if (ok && page >= 1 && page <= pageCount)
            selected.insert(page - 1);
    }
    return selected;
}

// The hourglass while a preparation runs; nothing without a GUI.
class TBusyCursor {
public:
    TBusyCursor()
        : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (active_)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor()
    {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
    }
    // Qt keeps override cursors on a stack, so a copy would pop one entry too many when it is
    // destroyed.
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    // Remembered from construction, so that the destructor pops a cursor only if the constructor
    // pushed one.
    bool active_;
};

} // namespace

std::vector<std::uint8_t> TPageInfo::MetafileBytes() const
{
    // Both fields stay unset until ClosePageCanvas has stored the sheet. In a composite report the
    // pointer leads to the member report's store, so that member must still exist and hold its
    // sheets when they are read.
    if (!store_ || !sheet_)
        return {};
    return store_->Read(*sheet_);
}

emf::TMetafile TPageInfo::Metafile() const
{
    emf::TMetafile sheet;
    const std::vector<std::uint8_t> bytes = MetafileBytes();
    if (!bytes.empty())
        sheet.LoadFromBytes(bytes);
    sheet.SetWidth(Width);
    sheet.SetHeight(Height);
    return sheet;
}

TKVPrintBaseComponent::TKVPrintBaseComponent() : store_(std::make_unique<emf::TSheetStore>()) {}

// Members are destroyed in reverse order of declaration, so the recorder canvas_ goes before
// drawing_, the metafile it completes on closing.
TKVPrintBaseComponent::~TKVPrintBaseComponent() = default;

int TKVPrintBaseComponent::BarCount() const
{
    // During the second pass the page list is only partly filled, so the totals come from the
    // first pass. This is what lets a page print "1 of 7" before the other six exist.
    if (pass_ == 2 && twoPass_)
        return firstPassBarCount_;
    int bars = 0;
    for (const TPageInfo& page : pages_)
        bars = std::max(bars, page.BarIndex + 1);
    return bars;
}

int TKVPrintBaseComponent::PageCount() const
{
    if (pass_ == 2 && twoPass_)
        return firstPassPageCount_;
    // Without pages there are no bars either, and the count is then 1 rather than 0. Code that
    // needs to know whether sheets exist must look at the page list instead.
    if (BarCount() == 0)
        return int(pages_.size()) + 1;
    // The highest index decides, not the number of sheets: two bars with three pages each are six
    // sheets but a page count of 3.
    int count = 0;
    for (const TPageInfo& page : pages_)
        count = std::max(count, page.PageIndex + 1);
    return count;
}

const TPageInfo* TKVPrintBaseComponent::FindPage(int page, int bar) const
{
    for (const TPageInfo& info : pages_)
        if (info.PageIndex == page && info.BarIndex == bar)
            return &info;
    return nullptr;
}

void TKVPrintBaseComponent::ClearPages()
{
    // The recorder is dropped without storing its sheet, unlike in ClosePageCanvas, because the
    // list and the store are emptied right after it.
    canvas_.reset();
    pages_.clear();
    store_->Clear();
}

void TKVRCompositeReport::ClearPages() { DropPageList(); }

int TKVPrintBaseComponent::GetLanguageIndex() const
{
    try {
        // If the language cannot be determined, index 0 is used, the same index under which
        // GetVariable looks up the English names.
        return static_cast<int>(Language.EffectiveLanguage());
    } catch (const std::exception&) {
        return 0;
    }
}

void TKVPrintBaseComponent::BeginDoc()
{
    ready_ = false;
    // The handler runs before ClearPages, so it still finds the pages of the previous build.
    if (OnBeginDoc)
        OnBeginDoc(*this);
    ClearPages();
}

void TKVPrintBaseComponent::EndDoc()
{
    // The last page has no following NewPage to close it, so its sheet is stored here, before the
    // handler runs. ready_ is set last, so a handler that throws leaves the report not ready.
    ClosePageCanvas();
    if (OnEndDoc)
        OnEndDoc(*this);
    ready_ = true;
}

void TKVPrintBaseComponent::BuildReport()
{
    // This only resets the position; -1 makes the first NewPage(false) land on page 0. An override
    // calls it first, then BeginDoc, NewPage for each page and EndDoc, as the composite report
    // does. Without EndDoc the report does not become ready.
    pageIndex_ = -1;
    barIndex_ = 0;
}

void TKVPrintBaseComponent::ClosePageCanvas()
{
    // With no open recorder there is nothing to do, so NewPage, EndDoc and EndPrepare can each
    // call this without storing a sheet twice.
    if (!canvas_)
        return;
    canvas_.reset();  // closing the recorder completes the sheet
    // The bytes may be read only after the recorder has closed. They belong to the last page in
    // the list, and a page that already has a sheet keeps it.
    if (!pages_.empty() && !pages_.back().sheet_) {
        pages_.back().sheet_ = store_->Add(drawing_.Bytes());
        pages_.back().store_ = store_.get();
    }
    drawing_.Clear();
}

void TKVPrintBaseComponent::NewPage(bool newBar)
{
    // Fired while the indices and the canvas still belong to the page that ends, so a handler can
    // draw on it. At index -1 no page has been started yet. Handlers get the page counted from 1
    // but the bar from 0.
    if (pageIndex_ >= 0 && OnEndPage)
        OnEndPage(*this, pageIndex_ + 1, barIndex_);
    // A new bar starts again at page 0, so bars run side by side and each has its own page
    // sequence.
    if (newBar) {
        ++barIndex_;
        pageIndex_ = 0;
    } else {
        ++pageIndex_;
    }
    if (AnimatedStatus) {
        QString prefix;
        if (twoPass_)
            prefix = Text(*this, pass_ == 1 ? 2066 : 2067);
        // Only the second pass knows the total. With three pages per bar, page index 2 of bar 1
        // reports position 3 * 1 + 2 = 5.
        UpdateProgress(prefix + FormatText(Text(*this, 2051), {pageIndex_ + 1, barIndex_ + 1}),
                       pass_ == 2 ? PageCount() * barIndex_ + pageIndex_ : 0);
    }
    // This must come before push_back, since the finished sheet is attached to the last entry of
    // the list.
    ClosePageCanvas();

    TPageInfo page;
    page.PageIndex = pageIndex_;
    page.BarIndex = barIndex_;
    page.Width = PrinterSetting.PaperSizeWidth();
    page.Height = PrinterSetting.PaperSizeHeight();
    page.LeftMargin = PrinterSetting.LeftMargin();
    page.RightMargin = PrinterSetting.RightMargin();
    page.TopMargin = PrinterSetting.TopMargin();
    page.BottomMargin = PrinterSetting.BottomMargin();
    pages_.push_back(page);
    // The layout area runs from the top margin down to BodyBottom: a height of 1100 with a bottom
    // margin of 50 gives 1050.
    CurrentY = page.TopMargin;
    BodyBottom = page.Height - page.BottomMargin;

    drawing_.Clear();
    drawing_.SetWidth(page.Width);
    drawing_.SetHeight(page.Height);
    canvas_ = std::make_unique<emf::TMetafileCanvas>(drawing_, kCreator,
                                                     LoadReportString(0, 1080).toStdU16String());
    // The frame is recorded before OnBeginPage, so whatever the handler draws lies on top of it.
    Frame.Draw(*canvas_, {page.LeftMargin, page.TopMargin, page.Width - page.RightMargin,
                          page.Height - page.BottomMargin});
    if (OnBeginPage)
        OnBeginPage(*this, pageIndex_ + 1, barIndex_);
}

void TKVPrintBaseComponent::GetSystemVariable(int index, sys::Variant& value)
{
    const sys::TDateTime now = sys::Now();
    switch (index) {
    // A TDateTime counts days, with the time of day as its fraction: 45000.75 yields the date
    // 45000 here and 0.75, which is 18:00, in the next case.
    case 0: value = sys::Variant(int(std::floor(now))); break;
    case 1: value = sys::Variant(now - std::floor(now)); break;
    case 2: value = sys::Variant::FromDate(now); break;
    case 3: value = sys::Variant(KVProperty.Author.toStdString()); break;
    case 4: value = sys::Variant(KVProperty.Title.toStdString()); break;
    case 5: value = sys::Variant(KVProperty.Subject.toStdString()); break;
    case 6: value = sys::Variant(KVProperty.Keywords.toStdString()); break;
    // Descendants can renumber pages through the two overridable functions. A factor of 2 and an
    // offset of -1 turn page index 2 into 2 * 3 - 1 = 5.
    case 7: value = sys::Variant(GetPageNoFactor() * (pageIndex_ + 1) + GetPageNoOffset()); break;
    case 8: value = sys::Variant(PageCount()); break;
    case 9: value = sys::Variant(barIndex_ + 1); break;
    case 10: value = sys::Variant(BarCount()); break;
    case 11: value = sys::Variant(GetColumnIndex() + 1); break;
    case 12: value = sys::Variant(GetColumnCount()); break;
    case 13: value = sys::Variant(-1); break;
    default: value = sys::Variant(); break;
    }
}

void TKVPrintBaseComponent::GetVariable(const QString& name, sys::Variant& value, db::TFieldType& variableType,
                                        bool& accept)
{
    using db::TFieldType;
    // The entries are indexed like the cases of GetSystemVariable and the names of
    // SystemVariableName, so all three must change together.
    static constexpr TFieldType kTypes[15] = {
        TFieldType::ftDate,    TFieldType::ftTime,    TFieldType::ftDateTime, TFieldType::ftString,
        TFieldType::ftString,  TFieldType::ftString,  TFieldType::ftString,   TFieldType::ftInteger,
        TFieldType::ftInteger, TFieldType::ftInteger, TFieldType::ftInteger,  TFieldType::ftInteger,
        TFieldType::ftInteger, TFieldType::ftInteger, TFieldType::ftInteger};
    const QString trimmed = name.trimmed();
    bool matched = false;
    // Only the English names are known, whatever the report language.
    for (int index = 0; index < 15 && !matched; ++index)
        if (trimmed.compare(SystemVariableName(0, index), Qt::CaseInsensitive) == 0) {
            accept = true;
            variableType = kTypes[index];
            GetSystemVariable(index, value);
            matched = true;
        }
    // System names are tried first, so a user variable with the same name is not reached. User
    // variables are reported as strings, and a null value becomes an empty string.
    for (std::size_t i = 0; i < Variables.size() && !matched; ++i)
        if (trimmed.compare(Variables[i].Name, Qt::CaseInsensitive) == 0) {
            accept = true;
            variableType = TFieldType::ftString;
            const sys::Variant& current = Variables[i].CurValue;
            value = current.IsNull() ? sys::Variant(std::string()) : current;
            matched = true;
        }
    // The handler is called last even when a name matched, so it can replace the value, the type
    // or the acceptance. It gets the name untrimmed.
    if (OnGetVariable)
        OnGetVariable(*this, name, accept, variableType, value);
}

QString TKVPrintBaseComponent::ProgressCaption() const
{
    return KVProperty.Title.isEmpty() ? LoadReportString(0, 1080) : KVProperty.Title;
}

void TKVPrintBaseComponent::BeginPrepare()
{
    // In the second pass this runs before BeginDoc empties the list, so the list size is still the
    // number of sheets the first pass made.
    if (AnimatedStatus)
        ShowProgress(GetLanguageIndex(), ProgressCaption(), Text(*this, 2054), 100,
                     pass_ == 2 && twoPass_ ? int(pages_.size()) : 0, 0, Text(*this, 1104));
    // Each pass starts with empty outlines; otherwise a two-pass build could carry over the
    // entries of its first pass.
    Outlines.clear();
    savedPrinter_.ReadFromPrinter();
    PrinterSetting.ApplyToPrinter(Printer());
}

void TKVPrintBaseComponent::EndPrepare()
{
    ClosePageCanvas();
    // Back to pass 1, so that PageCount and BarCount again count the real pages instead of
    // returning the stored totals.
    pass_ = 1;
    savedPrinter_.ApplyToPrinter(Printer());
    if (AnimatedStatus)
        HideProgress();
}

void TKVPrintBaseComponent::Prepare()
{
    const TBusyCursor busy;
    pass_ = 1;
    try {
        BeginPrepare();
        if (AnimatedStatus && ProgressWindow())
            RunProgressModal([this] { BuildReport(); });
        else
            BuildReport();
        if (twoPass_) {
            // Both totals must be taken before pass_ becomes 2, because from then on BarCount and
            // PageCount return these very fields.
            firstPassBarCount_ = BarCount();
            firstPassPageCount_ = PageCount();
            pass_ = 2;
            BeginPrepare();
            BuildReport();
        }
    } catch (...) {
        // The failure may come after EndDoc of the first pass had already set ready_, so it is
        // cleared before the exception goes on.
        ready_ = false;
        EndPrepare();
        throw;
    }
    EndPrepare();
}

void TKVPrintBaseComponent::ShowPreview(bool prepare, QWidget* parent)
{
    if (prepare)
        Prepare();
    // A report that is not ready fires none of the preview events.
    if (!ready_)
        return;
    if (OnBeforePreview)
        OnBeforePreview(*this);
    if (OnPreview) {
        OnPreview(*this);
    } else if (!parent) {
        TfrmKVPreview window(*this);
        window.KVRPreview->SetEnableOutlines(!Outlines.empty());
        window.setWindowState(Qt::WindowMaximized);
        ui::Execute(window);
    } else {
        // Docked: the window lives on with its parent.
        auto* window = new TfrmKVPreview(*this, parent);
        window->KVRPreview->SetEnableOutlines(!Outlines.empty());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->activateWindow();
    }
    // For the window without a parent this runs once it has closed; for the docked one it runs
    // right after show(), with the window still open.
    if (OnAfterPreview)
        OnAfterPreview(*this);
}

void TKVPrintBaseComponent::PrintSheets(const std::vector<int>& selected)
{
    TKVRPrinterDevice& printer = Printer();
    const int copies = PrinterSetting.Copies();
    const int pageCount = PageCount(), barCount = BarCount();
    const bool wanted = !selected.empty();
    bool first = true;
    const auto sheet = [&](int page, int bar, int copy) {
        if (AnimatedStatus)
            UpdateProgress(FormatText(Text(*this, 2052), {page, bar + 1, copy}), barCount * page + bar);
        // The binary search needs the page numbers in ascending order. The progress above also
        // advances for pages that are skipped here.
        if (!std::binary_search(selected.begin(), selected.end(), page))
            return;
        // Bars may differ in length, so some combinations of page and bar have no sheet.
        const TPageInfo* info = FindPage(page - 1, bar);
        if (!info)
            return;
        // A new printer page between sheets, none after the last one printed.
        if (!first)
            printer.NewPage();
        // Cleared only when a sheet is certain to be drawn. BeginDoc has already opened the first
        // printer page, so skipped combinations must not ask for another and leave a blank one.
        first = false;
        QPainter* painter = printer.Canvas();
        // Sheets are in screen pixels and are stretched to the printable area: a width of 800 on a
        // device 4800 pixels wide gives a factor of 6. The lower bound of 1 avoids dividing by
        // zero.
        const double sx = double(printer.GetDeviceCaps(HORZRES)) / std::max(info->Width, 1);
        const double sy = double(printer.GetDeviceCaps(VERTRES)) / std::max(info->Height, 1);
        // Saving and restoring keeps the scales from multiplying when the next sheet uses the same
        // painter.
        painter->save();
        painter->scale(sx, sy);
        emf::TMetafilePlayer().Play(info->MetafileBytes(), *painter);
        painter->restore();
    };
    if (!wanted)
        return;
    // Two copies of pages 1 and 2 come out as 1, 2, 1, 2 when collated and as 1, 1, 2, 2
    // otherwise. The bars of a page stay together in both orders.
    if (PrinterSetting.Collate()) {
        for (int copy = 1; copy <= copies; ++copy)
            for (int page = 1; page <= pageCount; ++page)
                for (int bar = 0; bar < barCount; ++bar)
                    sheet(page, bar, copy);
    } else {
        for (int page = 1; page <= pageCount; ++page)
            for (int copy = 1; copy <= copies; ++copy)
                for (int bar = 0; bar < barCount; ++bar)
                    sheet(page, bar, copy);
    }
}

bool TKVPrintBaseComponent::Print(const QStringList& pageNumbers)
{
    // This builds directly, without the passes and printer handling of Prepare. If the build does
    // not reach EndDoc, nothing is printed.
    if (!ready_)
        BuildReport();
    if (!ready_)
        return false;
    if (OnBeforePrint)
        OnBeforePrint(*this);
    std::vector<int> selected;
    for (const int index : SelectedPageIndices(pageNumbers, PageCount()))
        selected.push_back(index + 1);

    TKVRPrinterDevice& printer = Printer();
    const int printerCopies = printer.Copies();
    // PrintSheets repeats the sheets for each copy itself, so the device count is set to 1 first.
    printer.SetCopies(1);
    // savedPrinter_ may still hold values from an earlier Prepare, so restore applies it only once
    // it has been read in this call.
    bool settingsSaved = false;
    const auto restore = [&] {
        if (!printer.Printing())
            printer.SetCopies(printerCopies);
        if (settingsSaved)
            savedPrinter_.ApplyToPrinter(printer);
        if (AnimatedStatus)
            HideProgress();
    };
    try {
        if (AnimatedStatus)
            ShowProgress(GetLanguageIndex(), ProgressCaption(), Text(*this, 2053), 0, int(pages_.size()), 0,
                         Text(*this, 1104));
        savedPrinter_.ReadFromPrinter();
        settingsSaved = true;
        PrinterSetting.ApplyToPrinter(printer);
        printer.SetTitle(KVProperty.Title);
        printer.BeginDoc();
        PrintSheets(selected);
        printer.EndDoc();
    } catch (const EPrinter& error) {
        // The job is aborted and the user told; the caller learns it failed.
        if (printer.Printing())
            printer.Abort();
        restore();
        ui::MessageDlg(QString::fromStdString(error.Message()), ui::TMsgDlgType::mtError,
                       ui::TMsgDlgButtons{ui::TMsgDlgBtn::mbOK});
        return false;
    } catch (...) {
        if (printer.Printing())
            printer.Abort();
        restore();
        throw;
    }
    restore();
    // Reached only when the job succeeded, after the cleanup has run.
    if (OnAfterPrint)
        OnAfterPrint(*this);
    return true;
}

void TKVPrintBaseComponent::Export(const QString& fileName, bool separateFiles, const QString& exporterClass,
                                   const std::optional<QStringList>& pageNumbers)
{
    std::unique_ptr<TKVRExport> exporter = CreateExport(exporterClass);
    if (!exporter)
        throw sys::Exception("There is no page exporter " + exporterClass.toStdString());
    exporter->SetProperties(KVProperty);
    // The destructor hides the progress window on every way out, including an exception from the
    // exporter.
    struct TProgress {
        bool shown;
        ~TProgress()
        {
            if (shown)
                HideProgress();
        }
    } progress{AnimatedStatus};
    if (AnimatedStatus)
        ShowProgress(GetLanguageIndex(), ProgressCaption(), Text(*this, 2074), 0, int(pages_.size()), 0,
                     Text(*this, 1104));

    const int pageCount = PageCount(), barCount = BarCount();
    const std::set<int> selected = SelectedPageIndices(pageNumbers, pageCount);
    // The current page gives the output its size. If the current indices match no sheet, the first
    // page stands in, and without pages the size is 0.
    const TPageInfo* current = CurrentPage();
    if (!current && !pages_.empty())
        current = &pages_.front();
    const int width = current ? current->Width : 0, height = current ? current->Height : 0;
    exporter->PageWidth = width;
    exporter->PageHeight = height;
    // One output holds the bars side by side and the selected pages below each other: 2 bars and 3
    // selected pages of 800 by 1100 need 1600 by 3300. Separate files have the size of a single
    // sheet.
    exporter->OutputWidth = separateFiles ? width : barCount * width;
    exporter->OutputHeight = separateFiles ? height : int(selected.size()) * height;
    exporter->StartExport();
    // In one output the selected pages follow one another, so a selection
    // stays inside the output without gaps.
    int place = 0;
    for (int page = 0; page < pageCount; ++page) {
        const bool wanted = selected.count(page) != 0;
        for (int bar = 0; bar < barCount; ++bar) {
            if (AnimatedStatus)
                UpdateProgress(FormatText(Text(*this, 2075), {page + 1, bar + 1}), barCount * page + bar);
            const TPageInfo* info = FindPage(page, bar);
            if (!wanted || !info)
                continue;
            exporter->NewPage(page, bar);
            if (!separateFiles) {
                exporter->OffsetX = bar * info->Width;
                // With pages 2 and 5 selected at a height of 1100, page 5 has place 1 and starts
                // at 1100, not at 4400.
                exporter->OffsetY = place * info->Height;
            }
            const emf::TMetafile sheet = info->Metafile();
            const emf::TMetafileReader reader(sheet.Bytes());
            for (const emf::TMetafileRecord& record : reader.Records())
                exporter->ProcessRecord(record);
            exporter->DrawPage(sheet);
            if (separateFiles)
                exporter->Save(SeparateFileName(fileName, page, bar).toStdString());
        }
        // Advanced once per page, after its bars, so that all bars of a page share the same
        // vertical offset.
        if (wanted)
            ++place;
    }
    if (!separateFiles)
        exporter->Save(fileName.toStdString());
    exporter->EndExport();
}

bool TKVPrintBaseComponent::PrintDialog()
{
    TfrmPrintSetup dialog;
    dialog.SetLanguage(GetLanguageIndex());
    dialog.ShowPrinterPanel(true);
    // The printer name in the report's settings wins, then its index, then the device's current
    // printer. A name that is not in the list gives -1, which leaves the box without a selection.
    int index = Printer().PrinterIndex();
    if (!PrinterSetting.PrinterName().isEmpty())
        index = Printer().Printers().indexOf(PrinterSetting.PrinterName());
    else if (PrinterSetting.PrinterIndex() >= 0)
        index = PrinterSetting.PrinterIndex();
    dialog.cbPrinterName->setCurrentIndex(index);
    dialog.Localize(GetLanguageIndex());
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;
    const QStringList pages = dialog.PageNumbers(pageIndex_ + 1, PageCount());
    // Copies and collation are written to the report's own settings, where PrintSheets reads them,
    // and they stay there for later prints.
    PrinterSetting.SetCopies(dialog.Copies());
    PrinterSetting.SetCollate(dialog.cbCollate->isChecked());
    return Print(pages);
}

bool TKVPrintBaseComponent::ExportDialog(QString& fileName)
{
    TfrmPrintSetup dialog;
    dialog.SetLanguage(GetLanguageIndex());
    dialog.ShowPrinterPanel(false);
    if (!fileName.isEmpty())
        dialog.edFileName->setText(fileName);
    dialog.Localize(GetLanguageIndex());
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;
    const QStringList pages = dialog.PageNumbers(pageIndex_ + 1, PageCount());
    const QString name = dialog.edFileName->text();
    const bool separate = dialog.cbSeparateFile->isChecked();
    // Assigned only after OK but before writing, so a cancelled dialog leaves the caller's name
    // alone and a failed export still returns the chosen one.
    fileName = name;
    // No selection (-1) counts like the first entry. The later entries carry the exporter class
    // name as their item data.
    if (dialog.cbExportType->currentIndex() <= 0)
        SaveToFile(name, separate, pages);
    else
        Export(name, separate, dialog.cbExportType->currentData().toString(), pages);
    return true;
}

void TKVRCompositeReport::BuildReport()
{
    TKVPrintBaseComponent::BuildReport();
    BeginDoc();
    if (Reports.empty()) {
        // Without member reports the result is a single page drawn by this report itself.
        NewPage(false);
    } else {
        SetPageIndex(0);
        int before = 0;
        for (TKVPrintBaseComponent* report : Reports) {
            report->Prepare();
            // Each page is copied, so the shift leaves the member's own numbering alone. After a
            // first report of three pages, page index 0 of the second becomes 3. Bar indices stay
            // as they are.
            for (TPageInfo page : report->Pages()) {
                page.PageIndex += before;
                AppendPage(page);
            }
            before += report->PageCount();
        }
    }
    EndDoc();
}

QString SeparateFileName(const QString& fileName, int pageIndex, int barIndex)
{
    // The search for the dot starts behind the last slash, or at 0 if there is none, so dots in
    // folder names are ignored. "out.d/a.b.emf" with page 0 and bar 1 becomes "out.d/a0_1.b.emf".
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'), slash + 1);
    const QString indices = QString::number(pageIndex) + QLatin1Char('_') + QString::number(barIndex);
    if (dot < 0)
        return fileName + indices;
    return fileName.left(dot) + indices + fileName.mid(dot);
}

} // namespace tavix::report
