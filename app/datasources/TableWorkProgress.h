// The engine window's progress through a long operation on a whole table
// (pack, empty): a busy cursor at once, and a bar that shows once the work
// has taken half a second. The engine works on the window's thread; each of
// its reports turns the event loop, so the program stays painted, while a
// gate keeps every input and every close away until the work is done (the
// work cannot be given up half-way, and nothing may reach the table or
// close its window meanwhile).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QProgressDialog;
class QWidget;

namespace tavix::app {

class TTableWorkProgress : public QObject {
public:
    TTableWorkProgress(QWidget* parent, const QString& text);
    ~TTableWorkProgress() override;
    TTableWorkProgress(const TTableWorkProgress&) = delete;
    TTableWorkProgress& operator=(const TTableWorkProgress&) = delete;

    // One report of the engine, 0 to 100; a report below the last one
    // leaves the bar where it was.
    void Report(uint16_t percent);

    // The bar's value, 0 to 100.
    int Value() const { return value_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QProgressDialog> dialog_;
    int value_ = 0;
};

} // namespace tavix::app
