// The scripted dialog answerer bound to GoogleTest, for test code only: an
// unexpected dialog, a window opened behind the service's back or an expected
// dialog that never came each add a non-fatal failure to the running test.
#pragma once

#include "platform/ui/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace tavix::ui {

// In a test:
//   DialogScript dialogs;
//   dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete a record?", TModalResult::mrOk);
//   dialogs.ExpectWindow("frmOptions", [](QDialog& window) { /* set fields */ window.accept(); });
//   ... run the code under test; at the end of the scope unanswered expectations fail.
class DialogScript : public ScriptedDialogsScope {
public:
    DialogScript()
        : ScriptedDialogsScope([](const QString& message) { ADD_FAILURE() << message.toStdString(); })
    {
    }
};

} // namespace tavix::ui
