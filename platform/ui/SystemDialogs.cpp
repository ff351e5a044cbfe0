// Real Qt dialogs behind the dialog service.
#include "platform/ui/SystemDialogs.h"

#include "platform/ui/FileFilter.h"
#include "platform/ui/MessageDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMenu>
#include <QLineEdit>

namespace tavix::ui {

namespace {

// Answers the program's dialog requests with modal Qt windows over the active window. Each method
// first calls RefuseUnseenModal, then shows its dialog, set up from the request. The input, file,
// folder, font and colour methods write the answer back only when the user accepts, so after a
// cancel the caller's values are as they were. Message boxes and the program's own windows report
// through ModalResultOfCode.
QWidget* OwnerWindow()
{
    return QApplication::activeWindow();
}

// Without a screen (the tests' offscreen platform) nobody can answer a modal
// window, and waiting for one would hang the run: stop at once and say why.
void RefuseUnseenModal(const QString& what)
{
    // The name is that of the running platform plugin; on the two named below qFatal ends the
    // process, so no dialog gets as far as exec.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        qFatal("%s opened on the %s platform, where nobody can answer it; "
               "tests answer dialogs through ScriptedDialogs (DialogScript)",
               qPrintable(what), qPrintable(platform));
}

} // namespace

TModalResult ModalResultOfCode(int code)
{
    // Escape or closing the window ends a QDialog with Rejected, which reads as mrCancel. Other
    // codes are cast unchecked, so a dialog must finish with the number of a TModalResult.
    return code == QDialog::Rejected ? TModalResult::mrCancel : static_cast<TModalResult>(code);
}

TModalResult SystemDialogs::ShowMessageBox(const MessageRequest& request)
{
    RefuseUnseenModal(QStringLiteral("Message box \"%1\"").arg(request.text));
    MessageDialog box(request, OwnerWindow());
    return ModalResultOfCode(box.exec());
}

void ConfigureInputDialog(QInputDialog& dialog, const InputRequest& request)
{
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(request.caption);
    dialog.setLabelText(request.prompt);
    dialog.setTextValue(request.value);
    dialog.setTextEchoMode(request.password ? QLineEdit::Password : QLineEdit::Normal);
}

bool SystemDialogs::AskInput(InputRequest& request)
{
    RefuseUnseenModal(QStringLiteral("Input query \"%1\"").arg(request.prompt));
    QInputDialog dialog(OwnerWindow());
    ConfigureInputDialog(dialog, request);
    // Returning here leaves request.value untouched, whatever was typed.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.value = dialog.textValue();
    return true;
}

void ConfigureFileDialog(QFileDialog& dialog, const FileRequest& request)
{
    dialog.setWindowTitle(request.title);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, so it comes before the open options.
    // Multiple selection is tested before ofFileMustExist, and its mode asks for existing files in
    // any case.
    if (request.save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (request.options.Contains(TOpenOption::ofAllowMultiSelect))
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (request.options.Contains(TOpenOption::ofFileMustExist))
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // The filters' descriptions are what the user reads; the doubled patterns stay hidden.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Qt asks before overwriting unless told not to, so the option is the reverse of
    // ofOverwritePrompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !request.options.Contains(TOpenOption::ofOverwritePrompt));

    const QStringList nameFilters = QtNameFilters(request.filter);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        // filterIndex counts from 1. With 3 filters, 2 selects nameFilters[1], while 0 or 4 falls
        // back to the first.
        const int index = request.filterIndex >= 1 && request.filterIndex <= nameFilters.size()
            ? request.filterIndex : 1;
        dialog.selectNameFilter(nameFilters[index - 1]);
    }
    QString suffix = request.defaultExt.trimmed();
    // Just the leading dots go: ".sql" becomes "sql" and ".tar.gz" becomes "tar.gz". An empty
    // suffix adds nothing to the typed name.
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (!request.initialDir.isEmpty())
        dialog.setDirectory(request.initialDir);
    // Comes after the directory, since a name without a path is looked up in the folder the dialog
    // then shows; a name with its own path moves the dialog there.
    if (!request.files.isEmpty() && !request.files.first().isEmpty())
        dialog.selectFile(request.files.first());
}

int SelectedFilterIndex(const QFileDialog& dialog)
{
    const QStringList filters = dialog.nameFilters();
    const QString selected = dialog.selectedNameFilter();
    // The full text is tried first; the loop below is for the shortened answer.
    if (const qsizetype exact = filters.indexOf(selected); exact >= 0)
        return static_cast<int>(exact) + 1;
    // With HideNameFilterDetails Qt answers the filter without its "(patterns)" part.
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const QString& filter = filters[i];
        // The last parenthesis opens the patterns, so "Text (ANSI) (*.txt)" is compared as "Text
        // (ANSI)". Of two filters with the same description the first one wins.
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && filter.left(open).trimmed() == selected.trimmed())
            return static_cast<int>(i) + 1;
    }
    return 0;
}

bool SystemDialogs::ChooseFile(FileRequest& request)
{
    RefuseUnseenModal(QStringLiteral("File dialog \"%1\"").arg(request.title));
    QFileDialog dialog(OwnerWindow());
    ConfigureFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.files = dialog.selectedFiles();
    // An answer of 0 means no filter was recognised, and the caller's index stays.
    if (const int chosenFilter = SelectedFilterIndex(dialog); chosenFilter > 0)
        request.filterIndex = chosenFilter;
    return !request.files.isEmpty();
}

bool SystemDialogs::ChooseFolder(FolderRequest& request)
{
    RefuseUnseenModal(QStringLiteral("Folder picker \"%1\"").arg(request.caption));
    // The root is only a starting place when no directory is given; it does not confine the user
    // to that folder.
    const QString start = request.directory.isEmpty() ? request.root : request.directory;
    const QString chosen = QFileDialog::getExistingDirectory(OwnerWindow(), request.caption, start);
    if (chosen.isEmpty())
        return false;
    request.directory = chosen;
    return true;
}

bool SystemDialogs::ChooseFont(QFont& font)
{
    RefuseUnseenModal(QStringLiteral("Font dialog"));
    bool ok = false;
    // getFont returns a font even after a cancel, so ok alone tells whether the user chose one.
    const QFont chosen = QFontDialog::getFont(&ok, font, OwnerWindow());
    if (ok)
        font = chosen;
    return ok;
}

bool SystemDialogs::ChooseColour(QColor& colour)
{
    RefuseUnseenModal(QStringLiteral("Colour dialog"));
    const QColor chosen = QColorDialog::getColor(colour, OwnerWindow());
    // An invalid colour is how getColor reports a cancel.
    if (!chosen.isValid())
        return false;
    colour = chosen;
    return true;
}

TModalResult SystemDialogs::RunModal(QDialog& dialog)
{
    // The meta object gives the class of the actual dialog, not QDialog, so the message names the
    // window that was opened.
    RefuseUnseenModal(QStringLiteral("Window %1 \"%2\"")
                          .arg(QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle()));
    return ModalResultOfCode(dialog.exec());
}

QAction* SystemDialogs::RunPopupMenu(QMenu& menu, QPoint globalPos)
{
    RefuseUnseenModal(QStringLiteral("Pop-up menu %1 \"%2\"").arg(menu.objectName(), menu.title()));
    // Gives the chosen action, or nullptr when the menu is dismissed.
    return menu.exec(globalPos);
}

} // namespace tavix::ui
