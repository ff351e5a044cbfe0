// The library's dialog routines and components, each a thin request to the
// installed dialog service.
#include "platform/ui/Dialogs.h"

#include "platform/ui/FileFilter.h"
#include "platform/ui/FitToTexts.h"
#include "platform/ui/SystemDialogs.h"

#include <QDialog>

#include <vector>

namespace tavix::ui {

namespace {

// Sends dialog requests to one service: the installed one, or the system dialogs while this
// pointer is null. The free routines and the dialog components fill a request or a local copy,
// pass it through Dialogs() and write the answer back only after the service reports success, so a
// cancelled dialog leaves the caller's values as they were. The pointer is shared by the whole
// program, has no lock and does not own its target, so an installed service must outlive its
// installation.
DialogService* installedService = nullptr;

DialogService& SystemService()
{
    // Built on the first request that finds nothing installed, not at program start.
    static SystemDialogs service;
    return service;
}

} // namespace

DialogService& Dialogs()
{
    // Looked up anew for each request, so a swap takes effect with the next one; a reference kept
    // across a swap still names the old service.
    return installedService ? *installedService : SystemService();
}

DialogService* InstallDialogService(DialogService* service)
{
    // This is null when the system dialogs were active, and installing that null brings them back.
    // Nested installations must be undone in reverse order.
    DialogService* previous = installedService;
    installedService = service;
    return previous;
}

TModalResult ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case TMsgDlgBtn::mbYes: return TModalResult::mrYes;
    case TMsgDlgBtn::mbNo: return TModalResult::mrNo;
    case TMsgDlgBtn::mbOK: return TModalResult::mrOk;
    case TMsgDlgBtn::mbCancel: return TModalResult::mrCancel;
    case TMsgDlgBtn::mbAbort: return TModalResult::mrAbort;
    case TMsgDlgBtn::mbRetry: return TModalResult::mrRetry;
    case TMsgDlgBtn::mbIgnore: return TModalResult::mrIgnore;
    case TMsgDlgBtn::mbAll: return TModalResult::mrAll;
    case TMsgDlgBtn::mbNoToAll: return TModalResult::mrNoToAll;
    case TMsgDlgBtn::mbYesToAll: return TModalResult::mrYesToAll;
    case TMsgDlgBtn::mbHelp: break;
    }
    return TModalResult::mrNone;
}

TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // Caption and default button stay unset, which leaves both to the service's defaults.
    MessageRequest request;
    request.type = type;
    request.text = text;
    request.buttons = buttons;
    return Dialogs().ShowMessageBox(request);
}

void ShowMessage(const QString& text)
{
    MessageDlg(text, TMsgDlgType::mtCustom, {TMsgDlgBtn::mbOK});
}

MessageRequest MessageBoxRequest(const QString& text, const QString& caption, unsigned flags)
{
    using B = TMsgDlgBtn;
    // Windows order of each button set, which MB_DEFBUTTONn counts in.
    std::vector<B> order;
    // The low four bits are one number, not separate flags. MB_OK is 0 and takes the default
    // branch, as does a value with no case here.
    switch (flags & 0xFu) {
    case MB_OKCANCEL: order = {B::mbOK, B::mbCancel}; break;
    case MB_ABORTRETRYIGNORE: order = {B::mbAbort, B::mbRetry, B::mbIgnore}; break;
    case MB_YESNOCANCEL: order = {B::mbYes, B::mbNo, B::mbCancel}; break;
    case MB_YESNO: order = {B::mbYes, B::mbNo}; break;
    case MB_RETRYCANCEL: order = {B::mbRetry, B::mbCancel}; break;
    default: order = {B::mbOK}; break;
    }
    MessageRequest request;
    request.text = text;
    request.caption = caption;
    // A new request already holds OK, which would otherwise turn up in sets such as Yes/No.
    request.buttons = TMsgDlgButtons{};
    for (B button : order)
        request.buttons.Include(button);
    switch (flags & 0xF0u) {
    case MB_ICONERROR: request.type = TMsgDlgType::mtError; break;
    case MB_ICONQUESTION: request.type = TMsgDlgType::mtConfirmation; break;
    case MB_ICONWARNING: request.type = TMsgDlgType::mtWarning; break;
    case MB_ICONINFORMATION: request.type = TMsgDlgType::mtInformation; break;
    default: request.type = TMsgDlgType::mtCustom; break;
    }
    // The set in the request loses the order, so the default is picked from the vector.
    // MB_YESNOCANCEL | MB_DEFBUTTON2 is 0x103: the index is 1 and the default is No. An index past
    // the end, such as MB_OK with MB_DEFBUTTON3, falls back to the first button.
    const std::size_t defaultIndex = (flags & 0xF00u) >> 8;
    request.defaultButton = order[defaultIndex < order.size() ? defaultIndex : 0];
    return request;
}

int MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    return static_cast<int>(Dialogs().ShowMessageBox(MessageBoxRequest(text, caption, flags)));
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value, bool password)
{
    InputRequest request{caption, prompt, value, password};
    if (!Dialogs().AskInput(request))
        return false;
    value = request.value;
    return true;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue)
{
    QString value = defaultValue;
    return InputQuery(caption, prompt, value) ? value : defaultValue;
}

bool SelectDirectory(const QString& caption, const QString& root, QString& directory)
{
    FolderRequest request{caption, root, directory};
    if (!Dialogs().ChooseFolder(request))
        return false;
    directory = request.directory;
    return true;
}

TModalResult Execute(QDialog& dialog)
{
    // Its texts are set by now: a window placed for a narrower font grows to them.
    FitToTexts(dialog);
    // Done before the service is asked, so a scripted service also receives the enlarged window.
    return Dialogs().RunModal(dialog);
}

QAction* RunPopupMenu(QMenu& menu, QPoint globalPos)
{
    return Dialogs().RunPopupMenu(menu, globalPos);
}

bool TOpenDialog::Execute()
{
    // Works on a copy, so that nothing the service changes survives a cancel.
    FileRequest request = request_;
    request.files.clear();
    if (!fileName_.isEmpty())
        request.files << fileName_;
    // A confirmation without files counts as a cancel; the calls to first() below rely on a
    // non-empty list.
    if (!Dialogs().ChooseFile(request) || request.files.isEmpty())
        return false;
    QStringList chosen;
    for (const QString& file : request.files)
        chosen << WithDefaultExt(file, request.defaultExt);
    // Holds the single-file rule even if the service returns several.
    if (!request.options.Contains(TOpenOption::ofAllowMultiSelect))
        chosen = QStringList{chosen.first()};
    files_ = chosen;
    fileName_ = chosen.first();
    // Of the request's settings only the filter index is carried over to the next run.
    request_.filterIndex = request.filterIndex;
    return true;
}

bool TFontDialog::Execute()
{
    QFont font = font_;
    if (!Dialogs().ChooseFont(font))
        return false;
    font_ = font;
    return true;
}

bool TColorDialog::Execute()
{
    QColor color = color_;
    if (!Dialogs().ChooseColour(color))
        return false;
    color_ = color;
    return true;
}

} // namespace tavix::ui
