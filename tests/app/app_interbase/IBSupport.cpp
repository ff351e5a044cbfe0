// Running isql-fb against the Firebird test service; the credentials go
// through its environment, never its command line.
#include "IBSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace ib_test {

// Gives the tests a second view of the database by running isql-fb as a child process. The
// settings come from the environment through Env, which turns an unset variable into an empty
// string. Isql runs a script, IsqlRows parses its list output into maps, and IsqlCount reads one
// number out of those.
QString Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QString::fromUtf8(value) : QString();
}

bool ServiceConfigured()
{
    return !Env("TAVIX_FB_HOST").isEmpty() && !Env("TAVIX_FB_PASSWORD").isEmpty();
}

QString DatabaseName()
{
    return Env("TAVIX_FB_HOST") + "/" + Env("TAVIX_FB_PORT") + ":" + Env("TAVIX_FB_DATABASE");
}

QString Prefix()
{
    // The leading letter matters: an unquoted Firebird name can't start with a digit. Process 4711
    // gets T4711_.
    return "T" + QString::number(getpid()) + "_";
}

QString Isql(const QString& script, bool asAdmin, bool check)
{
    QProcess isql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ISC_USER", Env(asAdmin ? "TAVIX_FB_ADMIN_USER" : "TAVIX_FB_USER"));
    environment.insert("ISC_PASSWORD", Env(asAdmin ? "TAVIX_FB_ADMIN_PASSWORD" : "TAVIX_FB_PASSWORD"));
    isql.setProcessEnvironment(environment);
    isql.start("isql-fb", {"-q", "-b", "-ch", "UTF8", DatabaseName()});
    isql.write(script.toUtf8());
    // End of input is what makes isql finish; without it the wait below would run its full 60
    // seconds.
    isql.closeWriteChannel();
    EXPECT_TRUE(isql.waitForFinished(60000));
    const QString errors = QString::fromUtf8(isql.readAllStandardError());
    if (check) {
        EXPECT_EQ(isql.exitCode(), 0) << errors.toStdString() << "\nscript: " << script.toStdString();
    }
    return QString::fromUtf8(isql.readAllStandardOutput());
}

std::vector<std::map<QString, QString>> IsqlRows(const QString& query)
{
    const QString output = Isql("SET LIST ON;\nSET BLOB OFF;\n" + query + ";\n");
    std::vector<std::map<QString, QString>> rows;
    std::map<QString, QString> row;
    for (const QString& line : output.split('\n')) {
        // A blank line ends a row; several in a row add nothing, as empty maps are not kept.
        if (line.trimmed().isEmpty()) {
            if (!row.empty())
                rows.push_back(row);
            row.clear();
            continue;
        }
        // The name ends at the first blank: "ID      7" becomes ID and 7.
        const int blank = line.indexOf(' ');
        if (blank < 0)
            row[line] = QString();
        else
            row[line.left(blank)] = line.mid(blank).trimmed();
    }
    if (!row.empty())
        rows.push_back(row);
    return rows;
}

int IsqlCount(const QString& table)
{
    auto rows = IsqlRows("SELECT COUNT(*) AS N FROM " + table);
    // -1 can't be a real count, so a failed query never passes for an empty table.
    return rows.size() == 1 ? rows[0]["N"].toInt() : -1;
}

} // namespace ib_test
