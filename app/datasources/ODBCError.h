// The ODBC pack's "ODBC Error" dialog and its handler of unhandled
// exceptions: an ODBC error shows its diagnostic records; any other
// exception goes on to the handler installed before, or to the standard
// error box when there was none. Installed at start-up, before the main
// window (whose exception logger then calls it first).
#pragma once

#include "platform/access/odbc/OdbcError.h"

#include <QDialog>

class QTreeWidget;

namespace tavix::app {

class TfrmODBCError : public QDialog {
    Q_OBJECT
public:
    explicit TfrmODBCError(const access::odbc::EODBCError& error, QWidget* parent = nullptr);

    // One row per record: SQLSTATE, native code, message.
    QTreeWidget* lvRecords = nullptr;
};

// Shows the dialog for the error through the dialog service.
void ShowODBCError(const access::odbc::EODBCError& error);

// Makes the ODBC pack's handler the application's exception handler,
// remembering the one installed before it.
void InstallODBCErrorHandler();

} // namespace tavix::app
