// The dialog service the program runs with: real Qt windows, shown modally
// over the active window.
#pragma once

#include "platform/ui/Dialogs.h"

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
};

// The modal result of a finished QDialog: Rejected (0) is mrCancel, other codes
// are the library's results (accept() gives 1, mrOk).
TModalResult ModalResultOfCode(int code);

} // namespace tavix::ui
