// The report engine: a report is a list of prepared sheets (one enhanced
// metafile per page and bar) that a descendant lays out in BuildReport, and
// that the engine then prints, exports, saves to a report file or loads back.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/sys/Variant.h"
#include "report/KVPrntr.h"
#include "report/KVProperty.h"
#include "report/KVRCnst.h"
#include "report/KVRDMan.h"
#include "report/KVRFrame.h"
#include "report/KVRTypes.h"
#include "report/emf/Metafile.h"
#include "report/emf/MetafileCanvas.h"
#include "report/emf/SheetStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tavix::report {

// One prepared sheet. Its metafile lives in the report's sheet store.
struct TPageInfo {
    int Width = 0, Height = 0;
    int PageIndex = 0, BarIndex = 0;
    int LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;

    // The sheet's metafile, the page's size as its size. An empty metafile
    // for a page whose sheet is still being drawn.
    emf::TMetafile Metafile() const;
    // The sheet's bytes as stored.
    std::vector<std::uint8_t> MetafileBytes() const;

private:
    friend class TKVPrintBaseComponent;
    const emf::TSheetStore* store_ = nullptr;
    std::optional<std::size_t> sheet_;
};

enum class TKVROption { roDisableControls };

// A bad saved report file: what is wrong and at which byte.
class EReportFile : public sys::Exception {
public:
    using sys::Exception::Exception;
};

class TKVPrintBaseComponent;
using TKVRNotify = std::function<void(TKVPrintBaseComponent& sender)>;
using TPageEvent = std::function<void(TKVPrintBaseComponent& sender, int page, int bar)>;
using TGetVariableEvent = std::function<void(TKVPrintBaseComponent& sender, const QString& variableName,
                                             bool& accept, db::TFieldType& variableType, sys::Variant& value)>;

class TKVPrintBaseComponent {
public:
    TKVPrintBaseComponent();
    virtual ~TKVPrintBaseComponent();
    TKVPrintBaseComponent(const TKVPrintBaseComponent&) = delete;
    TKVPrintBaseComponent& operator=(const TKVPrintBaseComponent&) = delete;

    TKVRLanguage Language;
    TKVProperty KVProperty;
    int HelpContext = 0;
    TKVRNotify OnBeginDoc, OnEndDoc, OnBeforePreview, OnPreview, OnAfterPreview, OnBeforePrint, OnAfterPrint;
    TPageEvent OnBeginPage, OnEndPage;

    TKVRFrame Frame;
    TKVRPrinter PrinterSetting;
    bool AnimatedStatus = true;
    TKVRVariables Variables;
    TKVROutlines Outlines;
    TGetVariableEvent OnGetVariable;
    std::vector<TKVROption> Options{TKVROption::roDisableControls};

    // The nine operations a descendant may override, in slot order.
    virtual void BuildReport();
    virtual int GetPageNoFactor() { return 1; }
    virtual int GetPageNoOffset() { return 0; }
    virtual int GetColumnIndex() { return 0; }
    virtual int GetColumnCount() { return 1; }
    virtual void GetVariable(const QString& name, sys::Variant& value, db::TFieldType& variableType, bool& accept);
    virtual void BeginDoc();
    virtual void EndDoc();
    virtual void NewPage(bool newBar = false);

    // Builds the pages, one or two passes; the printer's own settings come
    // back also when the build fails (which then propagates).
    void Prepare();
    // Prepares when asked, then fires the preview events; OnPreview stands
    // in for the window.
    void ShowPreview(bool prepare, QWidget* parent = nullptr);
    void Preview() { ShowPreview(true); }
    // The setup dialog in its printer form, then Print; False on Cancel.
    bool PrintDialog();
    // The setup dialog in its export form, then SaveToFile (first type) or
    // Export; FileName gets the name confirmed. False on Cancel.
    bool ExportDialog(QString& fileName);
    // Prints the listed page numbers (from 1, as text). False when nothing
    // could be printed: not ready, or a printer error, which is shown in a
    // message box after the job was aborted and the settings restored.
    bool Print(const QStringList& pageNumbers);
    // Exports through a registered exporter class; without a list, every page.
    void Export(const QString& fileName, bool separateFiles, const QString& exporterClass,
                const std::optional<QStringList>& pageNumbers = std::nullopt);

    // The saved report file. A bad file raises EReportFile and the report
    // keeps the pages it had.
    void SaveToFile(const QString& fileName, bool separateFiles = false,
                    const std::optional<QStringList>& pageNumbers = std::nullopt);
    void LoadFromFile(const QString& fileName);
    void LoadFromStream(std::istream& stream);

    int PageCount() const;
    int BarCount() const;
    const TPageInfo* FindPage(int page, int bar) const;
    const TPageInfo* CurrentPage() const { return FindPage(pageIndex_, barIndex_); }
    const std::vector<TPageInfo>& Pages() const { return pages_; }
    int GetLanguageIndex() const;
    virtual void ClearPages();
    void GetSystemVariable(int index, sys::Variant& value);

    int PageIndex() const { return pageIndex_; }
    int BarIndex() const { return barIndex_; }
    void SetPageIndex(int value) { pageIndex_ = value; }
    void SetBarIndex(int value) { barIndex_ = value; }
    bool Ready() const { return ready_; }
    int Pass() const { return pass_; }
    int CurrentY = 0, BodyBottom = 0, FooterHeight = 0;
    // The canvas of the page being drawn; null outside a build.
    emf::TMetafileCanvas* PageCanvas() { return canvas_.get(); }
    const TKVRPrinter& SavedPrinter() const { return savedPrinter_; }

protected:
    bool twoPass_ = false;
    // Appends a page made elsewhere (the joined report's members).
    void AppendPage(const TPageInfo& page) { pages_.push_back(page); }
    void DropPageList() { pages_.clear(); }

private:
    void BeginPrepare();
    void EndPrepare();
    void ClosePageCanvas();
    QString ProgressCaption() const;
    void PrintSheets(const std::vector<int>& selected);
    void WriteSheets(const QString& fileName, bool separateFiles, const std::optional<QStringList>& pageNumbers);

    std::vector<TPageInfo> pages_;
    std::unique_ptr<emf::TSheetStore> store_;
    int pageIndex_ = -1, barIndex_ = 0;
    bool ready_ = false;
    int pass_ = 1;
    int firstPassPageCount_ = 0, firstPassBarCount_ = 0;
    TKVRPrinter savedPrinter_;
    // The page being drawn and its recorder.
    emf::TMetafile drawing_;
    std::unique_ptr<emf::TMetafileCanvas> canvas_;
};

class TKVPrintComponent : public TKVPrintBaseComponent {
public:
    QFont Font{QStringLiteral("Arial")};
    bool TwoPass() const { return twoPass_; }
    void SetTwoPass(bool value) { twoPass_ = value; }
};

// Joins the pages of other reports into one; the host fills Reports, which
// stay the host's.
class TKVRCompositeReport : public TKVPrintBaseComponent {
public:
    TKVRCompositeReport() { AnimatedStatus = false; }
    std::vector<TKVPrintBaseComponent*> Reports;

    void BuildReport() override;
    // The pages belong to the member reports: only the list is emptied.
    void ClearPages() override;
};

// The name of one sheet's own file: the file name (not its folder) cut at
// its first ".", page index, "_", bar index, then the rest from that ".".
QString SeparateFileName(const QString& fileName, int pageIndex, int barIndex);

// The identification string a saved report file starts with.
std::string ReportFileIdentification();

} // namespace tavix::report
