// The Oracle binding and pack over the recording client: the sonames tried
// when no client is found, a refused logon without the password, statements
// prepared, bound by name with their type codes, described and read in
// blocks; and the lists of Oracle homes and net service names.
#include "app/app_oracle/FakeOci.h"

#include "platform/access/core/SqlError.h"
#include "platform/access/oci/OciClient.h"
#include "platform/access/oci/OracleHomes.h"
#include "platform/access/oci/OracleSession.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatDateTime.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace oci = tavix::access::oci;
using tavix::sys::Variant;

namespace {

// Checks the Oracle binding by what it asks of the recording client. The fixture resets the client
// around each test, and LogOn connects Session and hands it to DataSet. Tests script replies, run
// statements through the data set and compare fake_oci::Log() with the expected order of prepare,
// describe, bind, execute, define and fetch. The last test needs no session: it reads Oracle homes
// and net service names from files in a temporary folder.
class AppOracleBinding : public ::testing::Test {
protected:
    void SetUp() override { fake_oci::Reset(); }
    void TearDown() override { fake_oci::Reset(); }

    // Settings of Session and the client library list have to be in place before this call, since
    // logging on uses them. If the logon throws, the data set is left without a session.
    void LogOn()
    {
        Session.LogonDatabase = "ORCL";
        Session.LogonUsername = "scott";
        Session.SetLogonPassword("Tiger-77");
        Session.LogOn();
        DataSet.SetSession(&Session);
    }

    oci::TOracleSession Session;
    // Declared after Session and therefore destroyed before it, while the session it points to
    // still exists.
    oci::TOracleDataSet DataSet;
};

// Creates missing parent folders. The file is closed when the QFile goes out of scope, so the text
// is on disk once the helper returns.
void WriteFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST_F(AppOracleBinding, MissingClientNamesEverySonameTried)
{
    // The order matters as well as the names: the vector is compared element by element, newest
    // version first.
    EXPECT_EQ(oci::DefaultClientLibraries(),
              std::vector<std::string>({"libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
                                        "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"}));
    // Neither name can be loaded, so the logon runs through the whole list before it fails.
    oci::SetClientLibraries({"libclntsh.so.97.1", "libclntsh.so.98.1"});
    try {
        LogOn();
        FAIL() << "a logon without a client library succeeded";
    } catch (const tavix::access::EClientLibraryError& error) {
        const std::string message = error.what();
        // The names appear in the order tried, joined by a comma and a space.
        EXPECT_NE(message.find("libclntsh.so.97.1, libclntsh.so.98.1"), std::string::npos) << message;
    }
    EXPECT_FALSE(Session.Connected());
    // The next logon tries the list again: the default one finds the client.
    oci::SetClientLibraries(oci::DefaultClientLibraries());
    LogOn();
    EXPECT_TRUE(Session.Connected());
}

TEST_F(AppOracleBinding, RefusedLogonKeepsThePasswordOut)
{
    // The scripted refusal itself contains the password, so the check below shows that the binding
    // takes it out of the server's text and not merely that it adds none.
    fake_oci::FailLogon(1017, "ORA-01017: invalid username/password; logon denied (scott/Tiger-77)");
    try {
        LogOn();
        FAIL() << "a refused logon succeeded";
    } catch (const tavix::access::ESqlError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("ORA-01017: invalid username/password"), std::string::npos) << message;
        EXPECT_EQ(message.find("Tiger-77"), std::string::npos) << message;
        // The text form has five digits with a leading zero, the native code is the plain number
        // 1017.
        EXPECT_EQ(error.ErrorCode(), "ORA-01017");
        EXPECT_EQ(error.NativeCode(), 1017);
    }
    // The client is given the password, and no statement carries it.
    EXPECT_EQ(fake_oci::Log("logon"), QStringList({"logon scott@ORCL password=given"}));
    EXPECT_FALSE(fake_oci::Log().join('\n').contains("Tiger-77"));
}

TEST_F(AppOracleBinding, LogonSetsTheSessionFormatsAndTheSettings)
{
    // Chosen before LogOn, because each of these three settings becomes an ALTER SESSION during
    // the logon.
    Session.IsolationLevel = oci::TIsolationLevel::ilSerializable;
    Session.OptimizerGoal = oci::TOptimizerGoal::ogFirstRows;
    Session.SQLTrace = oci::TSQLTrace::stFalse;
    LogOn();
    // The formats come first, then the settings in a fixed order. With these formats a date
    // fetched as text has one shape and a decimal has a point, whatever the server's own defaults
    // are.
    EXPECT_EQ(fake_oci::Log("execute"),
              QStringList({"execute ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' "
                           "NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF3' NLS_NUMERIC_CHARACTERS = '.,' iters=1",
                           "execute ALTER SESSION SET ISOLATION_LEVEL = SERIALIZABLE iters=1",
                           "execute ALTER SESSION SET OPTIMIZER_MODE = FIRST_ROWS iters=1",
                           "execute ALTER SESSION SET SQL_TRACE = FALSE iters=1"}));
    EXPECT_EQ(fake_oci::Log("environment"), QStringList({"environment charset=873"}));
    oci::TOracleSession privileged;
    privileged.ConnectAs = oci::TConnectAs::caSYSDBA;
    EXPECT_THROW(privileged.LogOn(), tavix::db::EDatabaseError);
}

TEST_F(AppOracleBinding, VariablesBoundByNameWithTypeCodesAndRowsReadInBlocks)
{
    LogOn();
    QStringList rows;
    // Row 1 reads 1, "Näme 1", 2024-01-02 08:30:00, 100.25, AB. The day is 1 + i % 28, so it stays
    // between 01 and 28 and is valid in January. Row 2 alone has NULL in the last column.
    for (int i = 1; i <= 250; ++i)
        rows << QString("%1\tN\u00e4me %1\t2024-01-%2 08:30:00\t%3.25\t%4").arg(i).arg(1 + i % 28, 2, 10, QChar('0'))
                    .arg(i * 100).arg(i == 2 ? "\\N" : "AB");
    fake_oci::Script("FROM EMP WHERE", "EMPNO:2:22:6:0;ENAME:1:20;HIRED:12:7;SAL:2:22:10:2;CODE:23:2",
                     rows.join('\n'));
    // The spellings differ from the declarations below (:dept and :DEPT, :Since and :SINCE), so
    // matching must ignore case. The bind calls keep the statement's spelling.
    DataSet.SetSQL("SELECT * FROM EMP WHERE (DEPTNO = :dept) AND (HIRED > :Since) AND (NOTE = :NOTE) "
                   "AND (CODE <> :dept)");
    DataSet.DeclareVariable(":DEPT", 3);
    DataSet.DeclareVariable(":SINCE", 12);
    DataSet.DeclareVariable(":NOTE", 5);
    DataSet.DeclareVariable(":RATIO", 4);
    // The name is accepted with or without its colon.
    DataSet.SetVariable("dept", Variant("10"));
    // Declared with code 12, a date, so the text is turned into one and bound as 2024-01-31
    // 00:00:00.
    DataSet.SetVariable(":since", Variant("2024-01-31"));
    // Has a value but does not occur in the statement, so no bind line may appear for it.
    DataSet.SetVariable(":RATIO", Variant(0.5));
    DataSet.Open();

    // Declared again: its place kept, its code changed, its value dropped.
    EXPECT_EQ(DataSet.VariableCount(), 4);
    const QStringList calls = fake_oci::Log();
    // Logon statements come earlier in the log, so the expected sequence is counted from this
    // prepare. Below, mid(8) cuts off "prepare " and leaves the statement text.
    const int prepare = int(calls.indexOf(QRegularExpression("^prepare SELECT \\* FROM EMP.*")));
    ASSERT_GE(prepare, 0);
    // A query is described before its variables are bound and is executed with iters=0, which
    // leaves the rows to the fetch. :NOTE was declared but never given a value and goes as NULL.
    // Four columns are read as type 5 and the RAW column as 23.
    EXPECT_EQ(calls.mid(prepare + 1, 11),
              QStringList({"describe " + calls[prepare].mid(8) + " iters=0",
                           // A name used twice is bound once; an unused variable is not bound.
                           "bind :dept 3 10", "bind :Since 12 2024-01-31 00:00:00", "bind :NOTE 5 NULL",
                           "execute " + calls[prepare].mid(8) + " iters=0", "define 1 5", "define 2 5", "define 3 5",
                           "define 4 5", "define 5 23", "fetch 100 -> 100"}));
    // The fields as described.
    using T = tavix::db::TFieldType;
    // Both EMPNO and SAL are type 2; precision and scale decide. Precision 6 with scale 0 becomes
    // an integer, 10 with 2 becomes BCD.
    EXPECT_EQ(DataSet.FieldByName("EMPNO")->DataType(), T::ftInteger);
    EXPECT_EQ(DataSet.FieldByName("ENAME")->DataType(), T::ftString);
    EXPECT_EQ(DataSet.FieldByName("HIRED")->DataType(), T::ftDateTime);
    EXPECT_EQ(DataSet.FieldByName("SAL")->DataType(), T::ftBCD);
    EXPECT_EQ(DataSet.FieldByName("CODE")->DataType(), T::ftBlob);
    EXPECT_EQ(DataSet.FieldByName("ENAME")->AsString(), "N\u00e4me 1");
    EXPECT_EQ(DataSet.FieldByName("SAL")->AsString(), "100.25");
    EXPECT_EQ(tavix::sys::FormatDateTime("yyyy-mm-dd hh:nn", DataSet.FieldByName("HIRED")->AsDateTime()),
              "2024-01-02 08:30");
    DataSet.Next();
    // Now on row 2, whose last column was scripted as "\N".
    EXPECT_TRUE(DataSet.FieldByName("CODE")->IsNull());
    // The rest arrives a block at a time.
    int count = 0;
    // First goes back to a row that has been read already. The log below still shows three fetches
    // in all, so rewinding does not repeat the fetch.
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
        ++count;
    EXPECT_EQ(count, 250);
    // 250 rows in blocks of 100 make 100, 100 and 50. The short block ends the reading without a
    // fourth call.
    EXPECT_EQ(fake_oci::Log("fetch"), QStringList({"fetch 100 -> 100", "fetch 100 -> 100", "fetch 100 -> 50"}));
}

TEST_F(AppOracleBinding, StatementsWithoutRowsErrorsAndRefusedVariables)
{
    LogOn();
    // No columns makes this a statement without rows, and the 3 comes back as RowsProcessed.
    fake_oci::Script("UPDATE EMP", "", "3");
    DataSet.SetSQL("UPDATE EMP SET ENAME = :NAME WHERE EMPNO = :ID");
    DataSet.DeclareVariable(":NAME", 8);
    DataSet.DeclareVariable(":ID", 3);
    DataSet.SetVariable(":NAME", Variant("O'Brien; DROP TABLE EMP"));
    DataSet.SetVariable(":ID", Variant::FromInt64(7));
    DataSet.ExecSQL();
    EXPECT_EQ(DataSet.RowsProcessed(), 3);
    EXPECT_FALSE(DataSet.Active());
    // The value travels as a bound value, never in the statement.
    EXPECT_EQ(fake_oci::Log("bind"), QStringList({"bind :NAME 8 'O'Brien; DROP TABLE EMP'", "bind :ID 3 7"}));
    // The statement text still has its placeholders. A statement without rows runs with iters=1,
    // where a query has iters=0.
    EXPECT_EQ(fake_oci::Log("execute UPDATE"),
              QStringList({"execute UPDATE EMP SET ENAME = :NAME WHERE EMPNO = :ID iters=1"}));

    // Positional markers become numbered variables.
    Session.Connection()->ExecSQL("DELETE FROM EMP WHERE EMPNO = ? AND ENAME = ?",
                                  {Variant::FromInt64(9), Variant("X")});
    // Each question mark takes the next number from left to right, so the two values arrive as :1
    // and :2.
    EXPECT_EQ(fake_oci::Log("prepare DELETE"), QStringList({"prepare DELETE FROM EMP WHERE EMPNO = :1 AND ENAME = :2"}));
    EXPECT_TRUE(fake_oci::Log("bind").contains("bind :1 3 9"));

    // The server's refusal with its code.
    fake_oci::Fail("FROM NOWHERE", 942, "ORA-00942: table or view does not exist");
    DataSet.SetSQL("SELECT * FROM NOWHERE");
    try {
        DataSet.Open();
        FAIL() << "a refused statement opened";
    } catch (const tavix::access::ESqlError& error) {
        // Compared as a whole: the server's text must arrive with nothing added around it.
        EXPECT_EQ(std::string(error.what()), "ORA-00942: table or view does not exist");
        EXPECT_EQ(error.ErrorCode(), "ORA-00942");
    }

    // A variable the statement uses but nobody declared is named; one of a
    // type that takes no value from the program is refused before running.
    const std::vector<std::pair<int, std::string>> cases = {{0, "Variable :X is not declared"},
                                                            {116, "has a type (116)"}};
    // Code 0 stands for leaving :X undeclared. Code 116 declares it with a type that is refused.
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(code);
        // Empties the log, so the check at the end of the loop sees this round's executes alone.
        fake_oci::Reset();
        // Without this, :NAME and :ID from the update, or the :X of an earlier round, would still
        // be declared.
        DataSet.DeleteVariables();
        DataSet.SetSQL("BEGIN P(:X); END;");
        if (code)
            DataSet.DeclareVariable(":X", code);
        try {
            DataSet.ExecSQL();
            FAIL() << "the statement ran";
        } catch (const tavix::db::EDatabaseError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
        EXPECT_TRUE(fake_oci::Log("execute").isEmpty());
    }
}

TEST_F(AppOracleBinding, RowsAreEditedByTheirRowId)
{
    LogOn();
    // The two ROWIDs tell the rows apart in the log: AAAR1 is KING, AAAR2 is FORD.
    fake_oci::Script("\"EMP\".* FROM", "ROWID:11:18;ENAME:1:10", "AAAR1\tKING\nAAAR2\tFORD");
    DataSet.SetSQL("SELECT ROWID, \"EMP\".* FROM \"EMP\"");
    DataSet.Open();
    // Selecting the ROWID is not enough to edit. UpdatingTable must name the table, and here the
    // data set is closed and opened again for it to take effect.
    EXPECT_FALSE(DataSet.CanModify());
    DataSet.Close();
    DataSet.UpdatingTable = "\"EMP\"";
    DataSet.Open();
    ASSERT_TRUE(DataSet.CanModify());
    DataSet.Edit();
    DataSet.FieldByName("ENAME")->SetAsString("QUEEN");
    DataSet.Post();
    // Moves from KING to FORD, so the update and the delete must carry different ROWIDs.
    DataSet.Next();
    DataSet.Delete();
    const QStringList calls = fake_oci::Log();
    // The row is found by its ROWID alone, and both the new value and the ROWID are bound. Each
    // statement numbers its variables from 1, so :1 is QUEEN in the update and AAAR2 in the
    // delete.
    EXPECT_TRUE(calls.contains("execute UPDATE \"EMP\" SET \"ENAME\" = :1 WHERE ROWID = :2 iters=1"));
    EXPECT_TRUE(calls.contains("bind :1 5 'QUEEN'"));
    EXPECT_TRUE(calls.contains("bind :2 5 'AAAR1'"));
    EXPECT_TRUE(calls.contains("execute DELETE FROM \"EMP\" WHERE ROWID = :1 iters=1"));
    EXPECT_TRUE(calls.contains("bind :1 5 'AAAR2'"));
}

TEST(AppOracleLists, HomesAndNetServiceNames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString oratab = folder.filePath("oratab");
    WriteFile(oratab, "# comment: /not/a/home\n"
                      "ORCL:/opt/oracle/19c:N\n"
                      "\n"
                      "TEST:/opt/oracle/19c:Y\n"
                      "XE:/opt/oracle/xe\n");
    ::setenv("ORACLE_HOME", folder.filePath("home").toUtf8().constData(), 1);
    // Comment and blank lines are skipped, and 19c is listed once though ORCL and TEST both use
    // it. ORACLE_HOME comes last and is listed although its folder does not exist yet.
    EXPECT_EQ(oci::OracleHomes(oratab.toStdString()),
              std::vector<std::string>({"/opt/oracle/19c", "/opt/oracle/xe", folder.filePath("home").toStdString()}));
    // A missing oratab is not an error; the home from the environment remains.
    EXPECT_EQ(oci::OracleHomes(folder.filePath("absent").toStdString()),
              std::vector<std::string>({folder.filePath("home").toStdString()}));

    const QByteArray tnsnames = "# ORCL_COMMENT = (x)\n"
                                "ORCL =\n"
                                "  (DESCRIPTION =\n"
                                "    (ADDRESS = (PROTOCOL = TCP)(HOST = db.example)(PORT = 1521))\n"
                                "    (CONNECT_DATA = (SERVICE_NAME = orcl)))\n"
                                "SALES.EXAMPLE, SALES2 = (DESCRIPTION = (ADDRESS = (HOST = s)))\n"
                                "ORCL=(DESCRIPTION=(ADDRESS=(HOST=again)))\n";
    // Names count only outside parentheses, so HOST or SERVICE_NAME is not taken for one. A comma
    // separates two names for one entry, and the second ORCL is dropped.
    EXPECT_EQ(oci::ParseNetServiceNames(tnsnames.toStdString()),
              std::vector<std::string>({"ORCL", "SALES.EXAMPLE", "SALES2"}));
    // TNS_ADMIN first, else the home's network/admin folder.
    WriteFile(folder.filePath("home/network/admin/tnsnames.ora"), "HOMEDB = (DESCRIPTION = )\n");
    WriteFile(folder.filePath("admin/tnsnames.ora"), tnsnames);
    ::unsetenv("TNS_ADMIN");
    // With TNS_ADMIN unset, the file under ORACLE_HOME is read, and the one in "admin" is ignored.
    EXPECT_EQ(oci::NetServiceNames(), std::vector<std::string>({"HOMEDB"}));
    ::setenv("TNS_ADMIN", folder.filePath("admin").toUtf8().constData(), 1);
    EXPECT_EQ(oci::NetServiceNames().size(), 3u);
    // Choosing a home points name resolution at it.
    oci::SetOracleHome(folder.filePath("other").toStdString());
    // Both variables are overwritten, even the TNS_ADMIN set a moment ago. They belong to the
    // whole process, which is why the test clears them at its end.
    EXPECT_EQ(QString::fromUtf8(std::getenv("ORACLE_HOME")), folder.filePath("other"));
    EXPECT_EQ(QString::fromUtf8(std::getenv("TNS_ADMIN")), folder.filePath("other") + "/network/admin");
    ::unsetenv("TNS_ADMIN");
    ::unsetenv("ORACLE_HOME");
}
