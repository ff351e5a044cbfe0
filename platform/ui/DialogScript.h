// The scripted dialog answerer bound to GoogleTest, for test code only: an
// unexpected dialog, a window opened behind the service's back or an expected
// dialog that never came each add a non-fatal failure to the running test.
#pragma once

#include "platform/ui/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace tavix::ui {

class DialogScript : public ScriptedDialogsScope {
public:
    DialogScript()
        : ScriptedDialogsScope([](const QString& message) { ADD_FAILURE() << message.toStdString(); })
    {
    }
};

} // namespace tavix::ui
