// Every window and dialog of the program, opened as a user meets it: the one
// list the fitting check walks. A new window is added here.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tavix::app::testing {

// Called with the window once for each state it has to be seen in (each
// wizard step, each panel); the window is on the screen at its default size.
using LookAt = std::function<void(QWidget& window)>;

struct TWindowUnderTest {
    QString Name;
    std::function<void(const LookAt& look)> Open;
};

const std::vector<TWindowUnderTest>& EveryWindow();

} // namespace tavix::app::testing
