// The dialog service the program runs with: real Qt windows, shown modally
// over the active window.
#pragma once

#include "platform/ui/Dialogs.h"

class QFileDialog;
class QInputDialog;

namespace tavix::ui {

class SystemDialogs : public DialogService {
public:
    TModalResult ShowMessageBox(const MessageRequest& request) override;
    bool AskInput(InputRequest& request) override;
    bool ChooseFile(FileRequest& request) override;
    bool ChooseFolder(FolderRequest& request) override;
    bool ChooseFont(QFont& font) override;
    bool ChooseColour(QColor& colour) override;
    TModalResult RunModal(QDialog& dialog) override;
    QAction* RunPopupMenu(QMenu& menu, QPoint globalPos) override;
};

// How the real dialogs are set up from a request, apart from showing them.
void ConfigureFileDialog(QFileDialog& dialog, const FileRequest& request);
// The 1-based index of the filter chosen in the dialog, 0 when none is.
int SelectedFilterIndex(const QFileDialog& dialog);
void ConfigureInputDialog(QInputDialog& dialog, const InputRequest& request);

// The modal result of a finished QDialog: Rejected (0) is mrCancel, other codes
// are the library's results (accept() gives 1, mrOk).
TModalResult ModalResultOfCode(int code);

} // namespace tavix::ui
