// The SQL script writer: scripts run in sqlite3 and, when the test services
// are up, in psql against PostgreSQL, and the rows read back equal; names
// and values that could end a literal, a name or a comment stay data; the
// exact statement layout, commit batches and failures.
#include "MarkupFixture.h"

#include "export/KVE2SQL.h"
#include "platform/ui/DialogScript.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace tavix::exporter::test {

namespace {

using Rows = std::vector<std::vector<std::string>>;
// Marks SQL NULL in the rows read back. Both database readers are made to produce it, which keeps
// a null apart from an empty string, and kHostile holds both in one record.
const char* const kNull = "<NULL>";

// One row of the test table. Fields are Variants so that a null can stand in place of a number or
// a text.
struct Record {
    Variant id, price, name, note;
};

// Fixture for the script tests. A test defines fields and records, by Fill or by hand, takes a
// writer from Writer and compares the script's bytes or runs the script in a database and compares
// the rows.
class ExportMarkupSql : public ::testing::Test {
protected:
    // Two of the names cannot stand bare in SQL: one holds a space, and "a);--" would close a
    // column list and comment out the rest of its line. ID is the only required field, which the
    // script shows as NOT NULL.
    void Fill(const std::vector<Record>& records)
    {
        data_.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        data_.FieldDefs().Add("Unit Price", TFieldType::ftFloat);
        data_.FieldDefs().Add("a);--", TFieldType::ftString, 40);
        data_.FieldDefs().Add("Note", TFieldType::ftString, 40);
        data_.Open();
        for (const Record& r : records)
            data_.AppendRecord({r.id, r.price, r.name, r.note});
        data_.First();
    }
    // Rewinds the dataset, because appending or an earlier run leaves the cursor elsewhere. No
    // columns are added, and the writer then exports every field of the dataset; a test that adds
    // columns gets only those.
    std::unique_ptr<TKVExportToSQL> Writer(const char* name = "out.sql")
    {
        data_.First();
        auto writer = std::make_unique<TKVExportToSQL>();
        // These tests check the 8-bit output: ANSI in code page 1252, whatever the locale.
        writer->CharacterSet = TCharacterSet::csANSI_WINDOWS;
        writer->CodePage = 1252;
        Quiet(*writer, data_, dir_.filePath(name));
        writer->TableName = "orders";
        return writer;
    }
    QString Path(const char* name = "out.sql") const { return dir_.filePath(name); }

    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

const std::vector<Record> kHostile = {
    {Variant(1), Variant(12.5), Variant("O'Brien \"the\" */ DROP TABLE x; --"), Variant("\xC3\xA9\xE2\x82\xAC")},
    {Variant(2), Variant::Null(), Variant::Null(), Variant("")},
    // The sqlite3 shell reads its input line by line and drops a CR before a line end.
    {Variant(3), Variant(-0.25), Variant("a\nb"), Variant("x'); DELETE FROM orders; --")},
};

// The rows of kHostile as both sides print them: text in UTF-8, numbers in their shortest form,
// and nulls as kNull.
Rows Expected()
{
    return {{"1", "12.5", "O'Brien \"the\" */ DROP TABLE x; --", "\xC3\xA9\xE2\x82\xAC"},
            {"2", kNull, kNull, ""},
            {"3", "-0.25", "a\nb", "x'); DELETE FROM orders; --"}};
}

// Runs the script in a fresh sqlite3 database and reads the table back as JSON.
Rows RunInSqlite(const QString& script, const QString& database, const std::string& table)
{
    QByteArray bytes = QByteArray::fromStdString(ReadBytes(script));
    // sqlite3 reads UTF-8: the script's 1252 bytes are turned over first.
    QString text = QString::fromStdString(tavix::sys::CodePageToUtf8(bytes.toStdString(), 1252));
    // With -bail the shell stops at the first statement that fails, so an error in the middle of
    // the script shows in the exit code.
    ProgramResult run = RunProgram("sqlite3", {"-bail", database}, text.toUtf8());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << bytes.toStdString();
    // The table name goes into the query unchanged, so the caller passes it already quoted.
    // Ordering by the first column makes the rows comparable by position.
    ProgramResult read = RunProgram("sqlite3", {database, ".mode json", QString::fromStdString(
                                                                            "SELECT * FROM " + table + " ORDER BY 1")});
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    Rows rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(read.out).array()) {
        rows.emplace_back();
        QJsonObject object = row.toObject();
        // Values are fetched by field name, so a column that was created under a changed name
        // cannot match the expected row.
        for (const char* key : {"ID", "Unit Price", "a);--", "Note"}) {
            QJsonValue value = object[key];
            rows.back().push_back(value.isNull()     ? std::string(kNull)
                                  : value.isDouble() ? QString::number(value.toDouble()).toStdString()
                                                     : value.toString().toStdString());
        }
    }
    return rows;
}

TEST_F(ExportMarkupSql, ScriptRunsInSqliteAndRowsReadBackEqual)
{
    Fill(kHostile);
    auto writer = Writer();
    // The slash and the space force the name into quotes, and the quotes inside it have to be
    // doubled.
    writer->TableName = "2024/Q1 \"orders\"";
    writer->AddCreateTable = true;
    writer->Header = QStringList{"*/ DROP TABLE \"2024/Q1 \"\"orders\"\"\"; /*", "second line"};
    writer->Footer = QStringList{"end */"};
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    std::string script = ReadBytes(Path());
    // The statement comes first, then the header lines as comments.
    EXPECT_NE(script.find(");\r\n\r\n/* * / DROP TABLE \"2024/Q1 \"\"orders\"\"\"; / * */\r\n/* second line */\r\n"
                          "INSERT INTO \"2024/Q1 \"\"orders\"\"\"\r\n"),
              std::string::npos)
        << script;
    EXPECT_TRUE(script.ends_with("/* end * / */\r\n"));
    // Only names that need it are quoted: ID and Note stay bare. CHAR(40) takes its length from
    // the field's size.
    EXPECT_NE(script.find("CREATE TABLE \"2024/Q1 \"\"orders\"\"\" (\r\n   ID INTEGER NOT NULL, \r\n"
                          "   \"Unit Price\" DECIMAL NULL, \r\n   \"a);--\" CHAR(40) NULL, \r\n   Note CHAR(40) NULL);"),
              std::string::npos)
        << script;
    // Equal rows also prove that no statement hidden in the header or in a value was carried out,
    // since the table would be missing or empty.
    EXPECT_EQ(RunInSqlite(Path(), dir_.filePath("a.db"), "\"2024/Q1 \"\"orders\"\"\""), Expected());
}

TEST_F(ExportMarkupSql, ScriptRunsInPostgreSqlWithApostrophesAndItsTypes)
{
    // Without a server address there is nothing to connect to, so the test is skipped and not
    // failed.
    const QByteArray host = qgetenv("TAVIX_PG_HOST");
    if (host.isEmpty())
        GTEST_SKIP() << "the PostgreSQL test service is not running (scripts/services start)";
    std::vector<Record> records;
    // 25 records with batches of 10 leave a last batch of 5. Record 3 has no price, record 4 has
    // no name, and record 7 carries the quotes, the backslash and the comment marks.
    for (int i = 1; i <= 25; ++i) {
        std::string name = i == 7 ? "it's \\ \"q\" */ --" : "name " + std::to_string(i);
        records.push_back({Variant(i), i == 3 ? Variant::Null() : Variant(i * 1.5),
                           i == 4 ? Variant::Null() : Variant(name), Variant("\xC3\xA9\xE2\x82\xAC")});
    }
    data_.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    data_.FieldDefs().Add("Price", TFieldType::ftFloat);
    data_.FieldDefs().Add("Name", TFieldType::ftString, 40);
    data_.FieldDefs().Add("Note", TFieldType::ftString, 10);
    data_.Open();
    for (const Record& r : records)
        data_.AppendRecord({r.id, r.price, r.name, r.note});
    auto writer = Writer();
    // The process id keeps test runs that share one server from using the same table.
    std::string table = "export_sql_" + std::to_string(QCoreApplication::applicationPid());
    writer->TableName = table;
    // The default quotes: values in single quotes, as PostgreSQL reads texts.
    writer->AddCreateTable = true;
    // %d is replaced by the size of the field, so Name becomes VARCHAR(40) and Note VARCHAR(10).
    writer->SQLTypes.ftString = "VARCHAR(%d)";
    writer->SQLTypes.ftFloat = "DOUBLE PRECISION";
    writer->SQLTypes.AddPrimaryKey = true;
    writer->BatchRecCount = 10;
    writer->Header = QStringList{"*/ DROP TABLE " + QString::fromStdString(table) + "; --"};
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    std::string script = ReadBytes(Path());
    // Record 10 has the price 10 * 1.5 = 15, written bare. The commit follows it directly, and
    // again after record 20.
    EXPECT_NE(script.find("(10, 15, 'name 10', '\xE9\x80');\r\n\r\nCOMMIT;\r\n"), std::string::npos) << script;
    EXPECT_NE(script.find("(20, 30, 'name 20', '\xE9\x80');\r\n\r\nCOMMIT;\r\n"), std::string::npos);
    EXPECT_NE(script.find("'it''s \\ \"q\" */ --'"), std::string::npos);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script holds 1252 bytes, so the server must be told to read them as such. The query
    // further down asks for UTF-8 instead, to match the expected texts.
    environment.insert("PGCLIENTENCODING", "WIN1252");
    // -X ignores the user's psql start-up file, and ON_ERROR_STOP makes a failed statement end the
    // run with a non-zero exit code; otherwise psql would carry on and report success.
    QStringList connection = {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", qEnvironmentVariable("TAVIX_PG_HOST"),
                              "-p", qEnvironmentVariable("TAVIX_PG_PORT"), "-U", qEnvironmentVariable("TAVIX_PG_USER"),
                              "-d", qEnvironmentVariable("TAVIX_PG_DATABASE")};
    ProgramResult run = RunProgram("psql", connection + QStringList{"-f", Path()}, {}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    environment.insert("PGCLIENTENCODING", "UTF8");
    // Unaligned output without headings, with the control characters 1F between fields and 1E
    // between records. No test value contains them, so splitting cannot cut a value in two. Nulls
    // are printed as the text of kNull.
    ProgramResult read = RunProgram(
        "psql", connection + QStringList{"-A", "-t", "-F", "\x1f", "-R", "\x1e", "-P", "null=<NULL>", "-c",
                                         QString::fromStdString("SELECT * FROM " + table + " ORDER BY 1")},
        {}, environment);
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    // The table is dropped before the rows are examined, so a failed size check below, which
    // leaves the test at once, does not leave it on the server.
    ProgramResult drop = RunProgram(
        "psql", connection + QStringList{"-c", QString::fromStdString("DROP TABLE " + table)}, {}, environment);
    EXPECT_EQ(drop.exitCode, 0) << drop.err.toStdString();
    Rows rows;
    // trimmed removes the line end after the last record, which would otherwise become part of its
    // last value.
    for (const QByteArray& row : read.out.trimmed().split('\x1e')) {
        rows.emplace_back();
        for (const QByteArray& value : row.split('\x1f'))
            rows.back().push_back(value.toStdString());
    }
    ASSERT_EQ(rows.size(), 25u) << read.out.toStdString();
    // Indexes are one below the ids: rows[2] is record 3. Record 4 costs 4 * 1.5 = 6 and record 7
    // costs 10.5.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"3", kNull, "name 3", "\xC3\xA9\xE2\x82\xAC"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"4", "6", kNull, "\xC3\xA9\xE2\x82\xAC"}));
    EXPECT_EQ(rows[6], (std::vector<std::string>{"7", "10.5", "it's \\ \"q\" */ --", "\xC3\xA9\xE2\x82\xAC"}));
}

TEST_F(ExportMarkupSql, OneRecordExactlyAndCommitsAfterEveryBatch)
{
    data_.FieldDefs().Add("ID", TFieldType::ftInteger);
    data_.FieldDefs().Add("NAME", TFieldType::ftString, 20);
    data_.Open();
    data_.AppendRecord({Variant(1), Variant("say \"hi\"")});
    auto writer = Writer();
    writer->Execute();
    // Compares the whole file, so a stray blank line counts too. The double quotes stay single,
    // because the value is enclosed in apostrophes.
    EXPECT_EQ(ReadBytes(Path()), "INSERT INTO orders\r\n  (ID, NAME)\r\nVALUES\r\n  (1, 'say \"hi\"');\r\n\r\n");

    for (int i = 2; i <= 25; ++i)
        data_.AppendRecord({Variant(i), Variant("n")});
    // A new writer rewinds the dataset and replaces the file of the first run.
    writer = Writer();
    writer->BatchRecCount = 10;
    writer->Execute();
    std::string script = ReadBytes(Path());
    std::vector<std::size_t> commits;
    // Collects the position of each COMMIT; searching on from at + 1 keeps the same one from being
    // found twice.
    for (std::size_t at = script.find("COMMIT;\r\n\r\n"); at != std::string::npos; at = script.find("COMMIT;", at + 1))
        commits.push_back(at);
    // 25 records hold two full batches of 10. The remaining five earn no commit of their own.
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_NE(script.find("(10, 'n');\r\n\r\nCOMMIT;\r\n\r\nINSERT"), std::string::npos);
    EXPECT_NE(script.find("(20, 'n');\r\n\r\nCOMMIT;\r\n\r\nINSERT"), std::string::npos);
    EXPECT_TRUE(script.ends_with("  (25, 'n');\r\n\r\n")) << "no commit after the last batch";

    writer = Writer();
    writer->BatchRecCount = 1;
    writer->Execute();
    script = ReadBytes(Path());
    EXPECT_TRUE(script.ends_with("  (25, 'n');\r\n\r\nCOMMIT;\r\n\r\nCOMMIT;\r\n\r\n"))
        << "every record and once more at the end";
}

TEST_F(ExportMarkupSql, ValuesNamesAndTypes)
{
    data_.FieldDefs().Add("CUSTOMER_NAME", TFieldType::ftString, 30, true);
    data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
    data_.FieldDefs().Add("Paid", TFieldType::ftBoolean);
    data_.FieldDefs().Add("Count", TFieldType::ftInteger);
    data_.Open();
    data_.AppendRecord({Variant("A"), Variant(12.5), Variant(true), Variant::Null()});
    auto writer = Writer();
    writer->AddCreateTable = true;
    // CUSTOMER_NAME becomes Customer_name: only the first letter stays a capital, also after the
    // underscore. The same form must appear in the column list, the primary key and the INSERT.
    writer->FieldNameCharCase = TFieldCharCase::ecProper;
    writer->SQLTypes.ftString = "VARCHAR(%d)";
    writer->SQLTypes.AddPrimaryKey = true;
    // With a decimal comma 12.5 is written as 12,5, which SQL would read as two values; that is
    // why the number is expected in apostrophes.
    writer->DataFormats.DecimalSeparator = ",";
    // The prefix and suffix are placed around the statement exactly as given, so the separating
    // spaces come from the handler.
    writer->OnGetCreateTable = [](QObject&, std::string&, std::string& prefix, std::string& suffix) {
        prefix = "DROP TABLE orders; ";
        suffix = " -- made";
    };
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(ReadBytes(Path()),
              "DROP TABLE orders; CREATE TABLE orders (\r\n   Customer_name VARCHAR(30) NOT NULL, \r\n"
              "   Amount DECIMAL NULL, \r\n   Paid INTEGER NULL, \r\n   Count INTEGER NULL, \r\n"
              "   PRIMARY KEY (Customer_name)); -- made\r\n\r\n"
              "INSERT INTO orders\r\n  (Customer_name, Amount, Paid, Count)\r\nVALUES\r\n"
              "  ('A', '12,5', True, NULL);\r\n\r\n");

    // A decimal point keeps the number bare; a number text that is no plain number is enclosed.
    writer = Writer();
    // Quiet sets the decimal point again for this new writer. The constant column is declared a
    // number, yet its text "1,234" would split into two values if written bare, so it is enclosed
    // while 12.5 is not.
    TKVEColumn& constant = AddColumn(writer->Columns, "1,234");
    constant.ColumnKind = TKVEColumnKind::ckConstant;
    constant.DataType = TCellType::ctDouble;
    AddColumn(writer->Columns, "Amount");
    writer->Execute();
    EXPECT_EQ(ReadBytes(Path()), "INSERT INTO orders\r\n  (\"1,234\", Amount)\r\nVALUES\r\n  ('1,234', 12.5);\r\n\r\n");
}

// A run that cannot express a character or a name must end as failed and say why, naming the
// record and field or the name concerned, instead of writing something different from the data.
TEST_F(ExportMarkupSql, WhatCannotBeWrittenSafelyFailsTheRun)
{
    Fill({{Variant(1), Variant(1.0), Variant("\xE6\x97\xA5"), Variant("x")}}); // 日 is not in 1252
    struct Case {
        const char* name;
        std::function<void(TKVExportToSQL&)> setUp;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a character the code page lacks",
         [](TKVExportToSQL&) {},
         "Error of data export.: The character '\xE6\x97\xA5' (U+65E5) of record 1, field \"a);--\", cannot be "
         "represented in code page 1252"},
        {"a name that needs quoting without a quote character",
         [](TKVExportToSQL& w) {
             // UTF-8 can hold 日, so the character no longer fails the run and the name "Unit
             // Price" is the only obstacle left.
             w.SQLQuote = '\0';
             w.CharacterSet = TCharacterSet::csUTF8;
         },
         "Error of data export.: The name \"Unit Price\" is no plain identifier and cannot be written without a "
         "quote character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = Writer();
        // Quiet turns messages off; they are needed here because the reason for the failure is
        // read from the dialog.
        writer->Options.Include(TKVOption::soShowMessage);
        c.setUp(*writer);
        tavix::ui::DialogScript dialogs;
        // The expected dialog has to be registered before Execute, which shows it. It is of the
        // information type although the run fails.
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, c.message, tavix::ui::TModalResult::mrOk);
        writer->Execute();
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    }
    // Without an identifier quote a text value is still a single-quoted literal.
    tavix::db::TCachedDataSet plain;
    plain.FieldDefs().Add("NAME", TFieldType::ftString, 10);
    plain.Open();
    // The parenthesis, semicolon and dashes would end the statement if the value were written
    // bare. NAME is a plain identifier, so this run can do without a quote character.
    plain.AppendRecord({Variant("x); --")});
    plain.First();
    TKVExportToSQL writer;
    Quiet(writer, plain, Path());
    writer.TableName = "t";
    writer.SQLQuote = '\0';
    writer.Execute();
    EXPECT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
    // SQLQuote concerns names only; the apostrophes around a text value do not depend on it.
    EXPECT_NE(ReadBytes(Path()).find("  ('x); --');"), std::string::npos) << ReadBytes(Path());
}

} // namespace

} // namespace tavix::exporter::test
