// The application's handling of unhandled exceptions: one process-wide
// exception handler (what the logger installs, remembering the one before
// it), the standard error box, and TApplication, whose notify() hands any
// exception escaping an event handler to that handler instead of letting it
// unwind through Qt.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace tavix::app {

// Sender (the object whose event was being handled, may be null) and the exception.
using TExceptionEvent = std::function<void(QObject* sender, const std::exception_ptr& e)>;

// The installed handler; empty when none is.
const TExceptionEvent& ApplicationExceptionHandler();
void SetApplicationExceptionHandler(TExceptionEvent handler);

// How a refusal of the data is shown (a database or a field's value
// error): empty for the standard error box; an access layer with a window
// of its own for its errors (the ODBC pack's) puts it here. Never the
// handler above, which reports faults of the program.
const TExceptionEvent& DataErrorPresenter();
void SetDataErrorPresenter(TExceptionEvent presenter);

// Handles an unhandled exception: EAbort is ignored; a refusal of the data
// goes to the data-error presenter; otherwise the installed handler runs,
// or the standard error box appears when none is installed. A failure
// inside either is shown in the standard error box, never thrown.
void HandleException(QObject* sender, const std::exception_ptr& e);

// The standard error box: the message (with its full stop) under the
// application's title, through the dialog service.
void ShowException(const std::exception_ptr& e);

// The title error boxes carry: the display name, else the application name.
QString ApplicationTitle();

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tavix::app
