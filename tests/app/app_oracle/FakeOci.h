// Driving the recording Oracle client the tests are built with: scripts of
// columns, rows and errors, and the log of the OCI calls the binding made.
#pragma once

#include <QString>
#include <QStringList>

namespace fake_oci {

// Clears scripts and log and points the binding at the default sonames.
void Reset();
// columns: "NAME:type[:size[:precision[:scale]]]" joined by ';' with the
// internal type codes (1 VARCHAR2, 2 NUMBER, 12 DATE, 23 RAW, 11 ROWID);
// rows: lines of tab-separated values, "\N" for NULL. A statement that
// returns no rows takes the first row's value as its row count.
void Script(const QString& match, const QString& columns, const QString& rows = QString());
void Fail(const QString& match, int code, const QString& message);
void FailLogon(int code, const QString& message);
QStringList Log();
// The log lines that begin with the prefix.
QStringList Log(const QString& prefix);

} // namespace fake_oci
