// The message box window the real dialog service shows: icon, text and the
// requested buttons in the library's order, with its default and escape rules.
#pragma once

#include "platform/ui/Dialogs.h"

#include <QDialog>

class QPushButton;

namespace tavix::ui {

// The caption a box of this type gets when the request names none.
QString MessageCaption(TMsgDlgType type);

class MessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit MessageDialog(const MessageRequest& request, QWidget* parent = nullptr);

    // The button that Enter presses and the result that Escape or closing gives.
    TMsgDlgBtn DefaultButton() const { return defaultButton_; }
    TModalResult EscapeResult() const { return escapeResult_; }
    // Buttons are named after their kind ("Yes", "NoToAll", ...), the text label "Message".
    QPushButton* Button(TMsgDlgBtn button) const;

    void reject() override;

private:
    TMsgDlgBtn defaultButton_ = TMsgDlgBtn::mbOK;
    TModalResult escapeResult_ = TModalResult::mrCancel;
};

} // namespace tavix::ui
