// The Firebird test service (build/services.env) and its oracle, isql-fb:
// statements run as the test user or as the administrator, and query
// results read in isql's list form. Tests needing the service skip when
// its settings are absent.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace ib_test {

QString Env(const char* name);
bool ServiceConfigured();
// "host/port:path" of the test database.
QString DatabaseName();
// A prefix for this process's object names, so parallel tests keep apart.
QString Prefix();

// Runs a script through isql-fb (stop on the first error); answers its
// standard output and, when checking, fails the test on an error.
QString Isql(const QString& script, bool asAdmin = false, bool check = true);
// The rows of a query in isql's list form: field name to value ("<null>"
// for NULL, a blob's id for a blob).
std::vector<std::map<QString, QString>> IsqlRows(const QString& query);
int IsqlCount(const QString& table);

} // namespace ib_test

#define IB_SERVICE_OR_SKIP()                                                                          \
    do {                                                                                              \
        if (!ib_test::ServiceConfigured())                                                            \
            GTEST_SKIP() << "the Firebird test service is not running (scripts/services start)";      \
    } while (0)
