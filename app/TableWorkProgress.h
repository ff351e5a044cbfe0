// The engine window's progress through a long operation on a whole table
// (pack, empty): a busy cursor at once, and a modal bar that shows once the
// work has taken half a second. Each report turns the event loop, so the
// program stays painted while the engine works on the window's thread.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>

class QProgressDialog;
class QWidget;

namespace tavix::app {

class TTableWorkProgress {
public:
    TTableWorkProgress(QWidget* parent, const QString& text);
    ~TTableWorkProgress();
    TTableWorkProgress(const TTableWorkProgress&) = delete;
    TTableWorkProgress& operator=(const TTableWorkProgress&) = delete;

    void Report(uint16_t percent);

private:
    QPointer<QProgressDialog> dialog_;
};

} // namespace tavix::app
