// The Access importer: the DAO calls it makes (recording double, a failure
// at each step raising from OpenSource), and the engine over libmdb on a
// database written by the standard-library writer beside this test: tables,
// queries, field types and values equal to what mdbtools' own tools read,
// stored queries run or refused with their cause, truncated files refused.
#include "import/DaoServer.h"
#include "support/BuildPaths.h"
#include "import/ImportAutomation.h"
#include "import/KVI2Access.h"
#include "import/OlePreview.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/Automation.h"

#include "support/RecordingAutomation.h"
#include "support/RunProgram.h"
#include "platform/sys/DateTime.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavix::importer;
using tavix::sys::Variant;
using tavix::test::RecordingAutomationHost;

namespace {

// Tests the Access importer from two sides. Against a recording host the tests script the engine's
// answers and failures and then read back the calls made; against the real engine they read a
// database written afresh by a Python script and compare with what mdbtools prints. TProbe opens
// the importer's inner steps to the tests, which walk them in the importer's order: OpenSource,
// CreateColumns where columns matter, First, HasRecord and Next, then CloseSource. The helpers
// bring both sides to the same tab-joined lines, the importer's values through AsExported and the
// export's through NormalisedRows.
class TProbe : public TKVImportFromAccess {
public:
    using TKVImportFromAccess::CloseSource;
    using TKVImportFromAccess::Columns;
    using TKVImportFromAccess::CreateColumns;
    using TKVImportFromAccess::First;
    using TKVImportFromAccess::GetMissingProperty;
    using TKVImportFromAccess::GetSourceValue;
    using TKVImportFromAccess::HasRecord;
    using TKVImportFromAccess::Next;
    using TKVImportFromAccess::OpenSource;
    using TKVImportFromAccess::RecordCount;
};

// Runs the action and gives the text of the exception it raises, or the words "no failure", which
// callers compare with. An exception not derived from std::exception passes through.
std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Walks the importer from First until HasRecord turns false and gives one tab-joined line per
// record. The source has to be open, and the importer's row range applies. Null is written as
// <null> to tell it from empty text.
std::vector<std::string> ReadAll(TProbe& importer, const std::vector<std::string>& names)
{
    std::vector<std::string> rows;
    for (importer.First(); importer.HasRecord(); importer.Next()) {
        std::string line;
        for (const std::string& name : names) {
            const Variant value = importer.GetSourceValue(Variant(name));
            line += (line.empty() ? "" : "\t") + (value.IsNull() ? std::string("<null>") : value.AsString());
        }
        rows.push_back(line);
    }
    return rows;
}

// Writes the bytes as they are, without line-end conversion. Opening with WriteOnly alone
// truncates an existing file, so a test can reuse one name for contents of different length. The
// ASSERT leaves just this helper; the calling test goes on.
void WriteFile(const QString& path, const std::string& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<none>";
    return file.readAll().toStdString();
}

// Splits at line feeds and drops empty lines, so blank output between or after a tool's lines does
// not count. A last line without a line feed is kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The fixture database, written by the standard-library writer beside this
// test into a folder of the test's own.
class MdbFixture {
public:
    // Runs the writer with the target path as its argument. A constructor cannot hold an ASSERT,
    // which returns from its function, so a failed writer is reported by EXPECT and the test goes
    // on. The error output is merged in because the failure message prints Output.
    explicit MdbFixture(const char* name = "shop.mdb") : path_(dir_.filePath(name).toStdString())
    {
        tavix::test::ProgramOptions merged;
        merged.MergeErrorOutput = true;
        const auto run =
            tavix::test::RunPython({tavix::test::SourcePath("/tests/import/import_office/make_mdb.py"), path_}, merged);
        EXPECT_TRUE(run.Succeeded()) << run.Output;
    }
    const std::string& Path() const { return path_; }
    // Gives the path of a name in the temporary folder; nothing is created there.
    QString Folder(const char* name) const { return dir_.filePath(name); }

    // mdbtools' own reading: a reader's output lines.
    std::vector<std::string> Tool(const std::string& tool, std::vector<std::string> arguments) const
    {
        // The arguments go as a list, so a path with blanks stays one argument. A failing tool is
        // reported with its error text, and whatever it printed is still returned.
        const auto run = tavix::test::RunProgram(tool, arguments);
        EXPECT_TRUE(run.Succeeded()) << tool << ": " << run.ErrorOutput;
        return Lines(run.Output);
    }

private:
    // Has to stay above path_: members are initialised in the order of declaration, and path_ is
    // built from this folder. The folder and the database in it go away with the fixture.
    QTemporaryDir dir_;
    std::string path_;
};

// mdb-export's rows of a table as Python's csv module parses them, one
// tab-joined line per row (dates as "YYYY-MM-DD HH:MM:SS").
constexpr const char* ExportOracle = R"(
import csv, io, subprocess, sys
out = subprocess.run(['mdb-export', '-D', '%Y-%m-%d %H:%M:%S', '-T', '%Y-%m-%d %H:%M:%S', sys.argv[1], sys.argv[2]],
                     check=True, capture_output=True).stdout.decode('utf-8')
rows = list(csv.reader(io.StringIO(out, newline='')))
for row in rows[1:]:
    print('\t'.join(v.replace('\n', '\\n') for v in row))
)";

// A value as the oracle prints it: numbers by their value, dates in the
// export's format, booleans as 1/0, Null as empty.
std::string AsExported(const Variant& value)
{
    // The export prints nothing for Null, so in this comparison Null and empty text are the same.
    if (value.IsNull())
        return "";
    std::string text;
    switch (value.VarType()) {
    case tavix::sys::TVarType::varBoolean:
        return value.AsBoolean() ? "1" : "0";
    case tavix::sys::TVarType::varDate: {
        int y = 0, m = 0, d = 0, h = 0, n = 0, sec = 0, ms = 0;
        // The milliseconds are decoded but not printed, since the export's format ends at seconds.
        tavix::sys::DecodeDateTime(value.AsDateTime(), y, m, d, h, n, sec, ms);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, sec);
        return buffer;
    }
    case tavix::sys::TVarType::varString:
        text = value.AsString();
        // Turns each line feed into a backslash and an n, as ExportOracle does, so that a record
        // stays on one line. The replacement is two characters long, hence the search goes on at
        // at + 2.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.replace(at, 1, "\\n");
        return text;
    default: {
        char buffer[64];
        // Ten significant digits without trailing zeros: a currency of 1234.5 gives 1234.5.
        // Normalised has to use the same format, or equal numbers would print differently.
        std::snprintf(buffer, sizeof buffer, "%.10g", value.AsDouble());
        return buffer;
    }
    }
}

// The oracle's numbers in the same form as AsExported's.
std::string Normalised(const std::string& field)
{
    char* end = nullptr;
    const double number = std::strtod(field.c_str(), &end);
    // The field counts as a number just when strtod has used up the whole of it: 1234.5000 becomes
    // 1234.5, while 10 High St stays as it is. The test for empty is needed because strtod stops
    // at the terminator there too and an empty field would become 0. Text that reads as a number
    // is rewritten as well, so 007 would become 7.
    if (field.empty() || *end != '\0')
        return field;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", number);
    return buffer;
}

// Applies Normalised to each cell of each output line and joins the cells with tabs again, so that
// the result compares line by line with rows built from AsExported.
std::vector<std::string> NormalisedRows(const std::string& output)
{
    std::vector<std::string> rows;
    for (const std::string& line : Lines(output)) {
        std::string row;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            row += Normalised(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            // No further tab means that the last cell has just been added; an empty cell after a
            // trailing tab has been handled by then as well.
            if (tab == std::string::npos)
                break;
            row += '\t';
            start = tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(ImportOfficeAccess, CallsInOrderWithTheirArguments)
{
    auto host = std::make_shared<RecordingAutomationHost>(std::vector<std::string>{"DAO.DBEngine.36"});
    // Held for the rest of the test, since the importer has to meet the double and not the real
    // engine.
    auto keep = OverrideImportAutomationHost(host);
    // Answers are addressed by the path of members that leads to them, so a recordset's EOF is
    // found under OpenDatabase.OpenRecordset.EOF.
    const std::string db = "DAO.DBEngine.36.OpenDatabase";
    host->Answer(db + ".QueryDefs.Count", Variant(1));
    host->Answer(db + ".QueryDefs.Item.Name", Variant("recent"));
    // EOF is true from the start, so HasRecord is false right after First although RecordCount
    // answers 4; the two are asked separately.
    host->Answer(db + ".OpenRecordset.EOF", Variant(true));
    host->Answer(db + ".OpenRecordset.RecordCount", Variant(4));
    TProbe importer;
    importer.SourceFileName = "/data/shop.mdb";
    importer.TableName = "orders";
    importer.OpenSource();
    EXPECT_EQ(importer.RecordCount(), 4);
    importer.First();
    EXPECT_FALSE(importer.HasRecord());
    importer.CloseSource();
    // The order matters as much as the calls: the stored queries are looked through before the
    // table is opened, because a query of that name would take its place, and the recordset is
    // closed before its database. Here the one query is called recent, not orders, so the table is
    // opened.
    EXPECT_EQ(host->Transcript(), (std::vector<std::string>{
                                      "CreateObject DAO.DBEngine.36",
                                      "DAO.DBEngine.36.OpenDatabase(\"/data/shop.mdb\")",
                                      db + ".QueryDefs",
                                      db + ".QueryDefs.Count",
                                      db + ".QueryDefs.Item(0)",
                                      db + ".QueryDefs.Item.Name",
                                      db + ".OpenRecordset(\"orders\", 1, 0, 2)",
                                      db + ".OpenRecordset.RecordCount",
                                      db + ".OpenRecordset.MoveFirst()",
                                      db + ".OpenRecordset.EOF",
                                      db + ".OpenRecordset.Close()",
                                      db + ".Close()",
                                  }));

    // A stored query of the table's name is opened in its place; a password
    // goes as the named Connect argument.
    host->Clear();
    // Now the name matches the scripted query. That answer is still needed after Clear, which
    // empties the record of calls.
    importer.TableName = "recent";
    importer.Password = "s;e}cret";
    importer.OpenSource();
    const auto& calls = host->Calls();
    // Call 0 creates the engine and call 1 opens the database; the size is asserted before either
    // is indexed.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].Member, "OpenDatabase");
    // With a password both the file name and the connect text go as named arguments, and none by
    // position.
    EXPECT_TRUE(calls[1].Arguments.empty());
    ASSERT_EQ(calls[1].Named.size(), 2u);
    EXPECT_EQ(calls[1].Named[0].Name, "Name");
    EXPECT_EQ(calls[1].Named[0].Value.AsString(), "/data/shop.mdb");
    EXPECT_EQ(calls[1].Named[1].Name, "Connect");
    // The password follows ;PWD= unchanged, even with a semicolon and a brace in it.
    EXPECT_EQ(calls[1].Named[1].Value.AsString(), ";PWD=s;e}cret");
    // The recordset comes from the query's own OpenRecordset, without the arguments used for a
    // table.
    EXPECT_EQ(host->Transcript().back(), db + ".QueryDefs.Item.OpenRecordset()");
    importer.CloseSource();
}

TEST(ImportOfficeAccess, AFailureAtEachStepRaisesFromOpenSource)
{
    // Names the engines the host serves and the member that raises; a null member stands for the
    // case where creating the engine is what fails.
    struct Case {
        std::vector<std::string> served;
        const char* failing;
    };
    const Case cases[] = {
        {{}, nullptr},                                                                    // no engine
        {{"DAO.DBEngine.36"}, "DAO.DBEngine.36.OpenDatabase"},                            // the database
        {{"DAO.DBEngine.36"}, "DAO.DBEngine.36.OpenDatabase.QueryDefs"},                  // the query list
        {{"DAO.DBEngine.36"}, "DAO.DBEngine.36.OpenDatabase.OpenRecordset"},              // the table
        {{"DAO.DBEngine.35"}, "DAO.DBEngine.35.OpenDatabase"},                            // the older engine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "missing engine");
        auto host = std::make_shared<RecordingAutomationHost>(c.served);
        auto keep = OverrideImportAutomationHost(host);
        // Without stored queries the search through them ends at once, so the case of
        // OpenRecordset gets as far as the table.
        host->Answer("DAO.DBEngine.36.OpenDatabase.QueryDefs.Count", Variant(0));
        if (c.failing)
            host->Fail(c.failing, "injected failure");
        TProbe importer;
        importer.SourceFileName = "x.mdb";
        importer.TableName = "t";
        EXPECT_NE(FailureOf([&] { importer.OpenSource(); }), "no failure");
        // A failed open must leave the importer usable: no records are counted, and First followed
        // by HasRecord neither raises nor finds a record.
        EXPECT_EQ(importer.RecordCount(), 0);
        importer.First();
        EXPECT_FALSE(importer.HasRecord());
    }
}

TEST(ImportOfficeAccess, MissingSettingsDefaultsAndColumnTypes)
{
    TProbe importer;
    tavix::db::TCachedDataSet destination;
    importer.SetDataSet(&destination);
    std::string missing;
    EXPECT_EQ(importer.SourceFileName, "KVImport.MDB");
    // The default file name would count as given, so it is cleared to see the first property
    // reported missing.
    importer.SourceFileName.clear();
    EXPECT_TRUE(importer.GetMissingProperty(missing));
    EXPECT_EQ(missing, "SourceFileName");
    importer.SourceFileName = "a.mdb";
    // One property is reported per call, the file name before the table name; once both are set
    // the result is false.
    EXPECT_TRUE(importer.GetMissingProperty(missing));
    EXPECT_EQ(missing, "TableName");
    importer.TableName = "t";
    EXPECT_FALSE(importer.GetMissingProperty(missing));
    EXPECT_EQ(importer.TableType, TTableTypeImport::teAccess);
    EXPECT_EQ(importer.GetFileFilter(), "MS Access database (*.mdb)|*.MDB|All files (*.*)|*.*");

    // The stale entry shows that the function empties the caller's list and does not merely add
    // nothing to it.
    std::vector<std::string> list{"stale"};
    // An empty database name raises, whereas the file that does not exist, below, just gives an
    // empty list.
    EXPECT_EQ(FailureOf([&] { ListAccessTables(list, "", "", ""); }), "Property DatabaseName wasn't specified.");
    ListAccessTables(list, "/nonexistent/none.mdb", "", "");
    EXPECT_TRUE(list.empty());

    // The DAO field types and a name with "/" in brackets.
    auto host = std::make_shared<RecordingAutomationHost>(std::vector<std::string>{"DAO.DBEngine.36"});
    auto keep = OverrideImportAutomationHost(host);
    const std::string rs = "DAO.DBEngine.36.OpenDatabase.OpenRecordset";
    host->Answer("DAO.DBEngine.36.OpenDatabase.QueryDefs.Count", Variant(0));
    host->Answer(rs + ".Fields.Count", Variant(1));
    host->Answer(rs + ".Fields.Item.Name", Variant("in/out"));
    host->Answer(rs + ".Fields.Item.Size", Variant(12));
    // Opened once; the loop then changes the scripted type under the open recordset and builds the
    // columns anew.
    importer.OpenSource();
    struct TypeCase {
        int dao;
        TKVIDataType type;
        bool right;
    };
    // Pairs a DAO type number with the importer's data type and whether the column is
    // right-aligned. The integer and float rows are the ones aligned to the right: 4 and 16 become
    // itInteger, 7 and 20 itFloat.
    const TypeCase types[] = {
        {1, TKVIDataType::itBoolean, false}, {4, TKVIDataType::itInteger, true},
        {16, TKVIDataType::itInteger, true}, {7, TKVIDataType::itFloat, true},
        {20, TKVIDataType::itFloat, true},   {8, TKVIDataType::itDateTime, false},
        {11, TKVIDataType::itBLOB, false},   {12, TKVIDataType::itMEMO, false},
        {22, TKVIDataType::itTime, false},   {10, TKVIDataType::itString, false},
    };
    for (const TypeCase& t : types) {
        SCOPED_TRACE(t.dao);
        host->Answer(rs + ".Fields.Item.Type", Variant(t.dao));
        // Emptied on each pass, so that the count of 1 below concerns this pass's column alone.
        importer.Columns().Clear();
        importer.CreateColumns();
        ASSERT_EQ(importer.Columns().Count(), 1);
        EXPECT_EQ(importer.Columns().Items(0).FieldName, "[in/out]");
        EXPECT_EQ(importer.Columns().Items(0).Size, 12);
        EXPECT_EQ(importer.Columns().Items(0).DataType, t.type);
        EXPECT_EQ(importer.Columns().Items(0).Alignment == tavix::db::TAlignment::taRightJustify, t.right);
    }
    importer.CloseSource();
}

TEST(ImportOfficeAccess, TablesAndQueriesAreListedAsMdbtoolsListsThem)
{
    MdbFixture fixture;
    const std::string file = fixture.Path();
    const auto tables = fixture.Tool("mdb-tables", {"-1", file});
    const auto allTables = fixture.Tool("mdb-tables", {"-S", "-1", file});
    const auto queries = fixture.Tool("mdb-queries", {"-L", "-1", file});
    // The tools' output serves as the oracle for the engine below, so it is first checked against
    // the names the fixture is known to hold.
    ASSERT_EQ(tables, (std::vector<std::string>{"People", "Order Lines"}));
    ASSERT_EQ(queries, (std::vector<std::string>{"AdultPeople", "Sorted People", "RaiseAges"}));

    // The engine's TableDefs: every table, system ones flagged; QueryDefs:
    // every stored query, the action query not returning records.
    auto engine = CreateImportObject("DAO.DBEngine.36");
    const Variant database = tavix::sys::OleCall(engine, "OpenDatabase", {Variant(file)});
    const Variant tableDefs = tavix::sys::OleGet(database, "TableDefs");
    std::vector<std::string> names, userNames;
    for (int i = 0; i < tavix::sys::OleGet(tableDefs, "Count").AsInteger(); ++i) {
        const Variant table = tavix::sys::OleGet(tableDefs, "Item", {Variant(i)});
        const std::string name = tavix::sys::OleGet(table, "Name").AsString();
        names.push_back(name);
        // Kept in 64 bits: the mask is above the range of a signed 32-bit number, and an attribute
        // value that arrives negative still has its high bit after widening.
        const int64_t attributes = tavix::sys::OleGet(table, "Attributes").AsInteger();
        // Either bit of the mask is enough to leave a table out of the user tables.
        if ((attributes & 0x80000002) == 0)
            userNames.push_back(name);
    }
    EXPECT_EQ(names, allTables);
    EXPECT_EQ(userNames, tables);
    const Variant queryDefs = tavix::sys::OleGet(database, "QueryDefs");
    std::vector<std::string> queryNames;
    std::vector<bool> returning;
    for (int i = 0; i < tavix::sys::OleGet(queryDefs, "Count").AsInteger(); ++i) {
        const Variant query = tavix::sys::OleGet(queryDefs, "Item", {Variant(i)});
        queryNames.push_back(tavix::sys::OleGet(query, "Name").AsString());
        returning.push_back(tavix::sys::OleGet(query, "ReturnsRecords").AsBoolean());
    }
    EXPECT_EQ(queryNames, queries);
    EXPECT_EQ(returning, (std::vector<bool>{true, true, false}));

    // The wizard's list: user tables, then the queries that return records.
    std::vector<std::string> list{"stale"};
    // The password has no effect on this unprotected database. RaiseAges is missing from the
    // result because it returns no records, and the system tables are missing as well.
    ListAccessTables(list, file, "", "secret");
    EXPECT_EQ(list, (std::vector<std::string>{"People", "Order Lines", "AdultPeople", "Sorted People"}));
}

TEST(ImportOfficeAccess, TableValuesAndFieldTypesEqualMdbtools)
{
    MdbFixture fixture;
    const std::string file = fixture.Path();
    // mdb-schema's type names, mapped to the DAO numbers the fields carry.
    const std::map<std::string, int> daoOf{{"Long Integer", 4}, {"Text", 10},   {"Integer", 3},
                                           {"Double", 7},       {"DateTime", 8}, {"Boolean", 1},
                                           {"Memo/Hyperlink", 12}, {"Currency", 5}};
    for (const std::string table : {"People", "Order Lines"}) {
        SCOPED_TRACE(table);
        std::vector<std::pair<std::string, int>> schema;
        for (const std::string& line : fixture.Tool("mdb-schema", {"-T", table, file})) {
            // Field lines carry the name in brackets. The line with CREATE has brackets too, but
            // around the table's name, so it is skipped.
            const size_t open = line.find('['), close = line.find(']');
            if (open == std::string::npos || line.find("CREATE") != std::string::npos)
                continue;
            std::string type = line.substr(close + 1);
            type.erase(0, type.find_first_not_of(" \t"));
            // Cuts the type at whichever comes first of a size, a NOT or a comma: Text (50),
            // becomes Text and Long Integer NOT NULL, becomes Long Integer. A mark that is absent
            // gives npos, which min passes over.
            type = type.substr(0, std::min(type.find(" ("), std::min(type.find(" NOT"), type.find(','))));
            // Stops with the type's name in the message before at() would throw on a type the map
            // does not know.
            ASSERT_TRUE(daoOf.count(type)) << type;
            schema.emplace_back(line.substr(open + 1, close - open - 1), daoOf.at(type));
        }

        TProbe importer;
        tavix::db::TCachedDataSet destination;
        importer.SetDataSet(&destination);
        importer.SourceFileName = file;
        importer.Password = "not needed";
        importer.TableName = table;
        importer.OpenSource();
        importer.CreateColumns();
        std::vector<std::pair<std::string, int>> fields;
        std::vector<std::string> names;
        // The names and types are read straight from the engine, because the importer's columns
        // carry bracketed names and its own data types. The plain names are also what
        // GetSourceValue is asked for below.
        auto engine = CreateImportObject("DAO.DBEngine.36");
        const Variant database = tavix::sys::OleCall(engine, "OpenDatabase", {Variant(file)});
        const Variant rows = tavix::sys::OleCall(database, "OpenRecordset", {Variant(table)});
        const Variant fieldList = tavix::sys::OleGet(rows, "Fields");
        for (int i = 0; i < tavix::sys::OleGet(fieldList, "Count").AsInteger(); ++i) {
            const Variant field = tavix::sys::OleGet(fieldList, "Item", {Variant(i)});
            fields.emplace_back(tavix::sys::OleGet(field, "Name").AsString(), tavix::sys::OleGet(field, "Type").AsInteger());
            names.push_back(fields.back().first);
        }
        EXPECT_EQ(fields, schema);

        const auto oracle = tavix::test::RunPython({"-c", ExportOracle, file, table});
        // A failed export would leave no rows to compare with, so the test stops here.
        ASSERT_TRUE(oracle.Succeeded()) << oracle.ErrorOutput;
        std::vector<std::string> ours;
        for (importer.First(); importer.HasRecord(); importer.Next()) {
            std::string line;
            for (size_t i = 0; i < names.size(); ++i)
                line += (i ? "\t" : "") + AsExported(importer.GetSourceValue(Variant(names[i])));
            ours.push_back(line);
        }
        EXPECT_EQ(ours, NormalisedRows(oracle.Output));
        importer.CloseSource();
    }

    // Sizes and the importer's columns: a text's length in characters, a
    // name with "/" or a space in brackets, the DAO types' data types.
    TProbe importer;
    tavix::db::TCachedDataSet destination;
    importer.SetDataSet(&destination);
    importer.SourceFileName = file;
    importer.TableName = "People";
    importer.OpenSource();
    importer.CreateColumns();
    ASSERT_EQ(importer.Columns().Count(), 8);
    // Size and data type of the eight fields in table order. A text's size is its declared length
    // of 50, a memo's is 0, and the currency in the last place is treated as a float.
    const std::pair<int, TKVIDataType> people[] = {
        {4, TKVIDataType::itInteger}, {50, TKVIDataType::itString},   {2, TKVIDataType::itInteger},
        {8, TKVIDataType::itFloat},   {8, TKVIDataType::itDateTime},  {1, TKVIDataType::itBoolean},
        {0, TKVIDataType::itMEMO},    {8, TKVIDataType::itFloat}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(importer.Columns().Items(i).Size, people[i].first);
        EXPECT_EQ(importer.Columns().Items(i).DataType, people[i].second);
    }
    // Exact values: a currency stays exact, a boolean is a boolean.
    importer.First();
    // A currency counts ten-thousandths, so 12345000 is 1234.5; comparing the raw number leaves no
    // room for rounding.
    EXPECT_EQ(importer.GetSourceValue(Variant("Salary")).AsCurrency().Raw(), 12345000);
    EXPECT_EQ(importer.GetSourceValue(Variant("Member")).VarType(), tavix::sys::TVarType::varBoolean);
    importer.CloseSource();
    importer.TableName = "Order Lines";
    importer.OpenSource();
    // The eight columns of People are still in the list and would add to the count of 4.
    importer.Columns().Clear();
    importer.CreateColumns();
    ASSERT_EQ(importer.Columns().Count(), 4);
    EXPECT_EQ(importer.Columns().Items(1).FieldName, "[Item/Code]");
    EXPECT_EQ(importer.Columns().Items(1).Size, 20);
    importer.RowFirst = 2;
    importer.RowLast = 3;
    EXPECT_EQ(ReadAll(importer, {"Line"}), (std::vector<std::string>{"10", "11"}));
    importer.CloseSource();
}

TEST(ImportOfficeAccess, RecordsetsOnOneDatabaseStepIndependently)
{
    MdbFixture fixture;
    auto engine = CreateImportObject("DAO.DBEngine.36");
    const Variant database = tavix::sys::OleCall(engine, "OpenDatabase", {Variant(fixture.Path())});
    const Variant people = tavix::sys::OleCall(database, "OpenRecordset", {Variant("People")});
    const Variant lines = tavix::sys::OleCall(database, "OpenRecordset", {Variant("Order Lines")});
    // Looks the field up by name in the recordset's current record and gives its value as text.
    auto value = [](const Variant& recordset, const char* field) {
        return tavix::sys::OleGet(tavix::sys::OleGet(recordset, "Fields", {Variant(field)}), "Value").AsString();
    };
    EXPECT_EQ(tavix::sys::OleGet(people, "RecordCount").AsInteger(), 4);
    EXPECT_EQ(tavix::sys::OleGet(lines, "RecordCount").AsInteger(), 3);
    std::vector<std::string> seen;
    // Takes one record from each recordset in turn until both are at their end. People has one
    // record more, so 4 comes last, after 12; a position shared between the two would upset this
    // sequence.
    while (!tavix::sys::OleGet(people, "EOF").AsBoolean() || !tavix::sys::OleGet(lines, "EOF").AsBoolean()) {
        if (!tavix::sys::OleGet(people, "EOF").AsBoolean()) {
            seen.push_back(value(people, "ID"));
            tavix::sys::OleCall(people, "MoveNext");
        }
        if (!tavix::sys::OleGet(lines, "EOF").AsBoolean()) {
            seen.push_back(value(lines, "Line"));
            tavix::sys::OleCall(lines, "MoveNext");
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "10", "2", "11", "3", "12", "4"}));
    // Back to the first record; the database closed, an open recordset still reads.
    tavix::sys::OleCall(database, "Close");
    tavix::sys::OleCall(lines, "MoveFirst");
    EXPECT_TRUE(tavix::sys::OleGet(lines, "BOF").AsBoolean());
    EXPECT_EQ(value(lines, "Line"), "10");
    // The loop has taken people past its fourth record, and stepping on from the end is an error.
    EXPECT_NE(FailureOf([&] { tavix::sys::OleCall(people, "MoveNext"); }), "no failure");
    tavix::sys::OleCall(people, "Close");
    // Once the recordset itself is closed, even asking for EOF raises; closing the database alone
    // did not do that to lines.
    EXPECT_NE(FailureOf([&] { tavix::sys::OleGet(people, "EOF"); }), "no failure");
}

TEST(ImportOfficeAccess, StoredQueriesRunThroughTheSqlLibraryOrFailClearly)
{
    MdbFixture fixture;
    const std::string file = fixture.Path();
    // The query's text as mdbtools rebuilds it, run by mdbtools' SQL tool.
    const auto text = fixture.Tool("mdb-queries", {file, "AdultPeople"});
    // The text is used as text[0] below and is sent as a single statement, so it must be one line.
    ASSERT_EQ(text.size(), 1u);
    tavix::test::ProgramOptions input;
    // The tool reads statements from its input and runs them at a line saying go.
    input.Input = text[0] + "\ngo\n";
    const auto sql = tavix::test::RunProgram("mdb-sql", {"-P", "-d", "\t", file}, input);
    ASSERT_TRUE(sql.Succeeded()) << sql.ErrorOutput;
    std::vector<std::string> expected;
    // Keeps the records out of the tool's listing: lines without a tab are not records, and the
    // one that starts with Name and a tab is the heading.
    for (const std::string& line : Lines(sql.Output))
        if (line.find('\t') != std::string::npos && line.rfind("Name\t", 0) != 0)
            expected.push_back(line);
    // Makes sure that filtering has left the two records, since an empty expectation could match
    // an importer that reads nothing.
    ASSERT_EQ(expected.size(), 2u);

    // A table name that is also a stored query opens the query.
    TProbe importer;
    tavix::db::TCachedDataSet destination;
    importer.SetDataSet(&destination);
    importer.SourceFileName = file;
    importer.TableName = "AdultPeople";
    importer.OpenSource();
    importer.CreateColumns();
    ASSERT_EQ(importer.Columns().Count(), 2);
    // A query's columns are typed like a table's: Age is an integer here too.
    EXPECT_EQ(importer.Columns().Items(1).DataType, TKVIDataType::itInteger);
    EXPECT_EQ(ReadAll(importer, {"Name", "Age"}), expected);
    importer.CloseSource();

    // A query the SQL library cannot parse, and an action query, fail the
    // run with their cause.
    importer.TableName = "Sorted People";
    const std::string sorted = FailureOf([&] { importer.OpenSource(); });
    // The message has to name the query and also the clause that stopped it, so that a user can
    // tell which one to change.
    EXPECT_NE(sorted.find("'Sorted People' cannot be run"), std::string::npos) << sorted;
    EXPECT_NE(sorted.find("ORDER BY"), std::string::npos) << sorted;
    importer.TableName = "RaiseAges";
    EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("returns no records"), std::string::npos);
    // After two refused opens nothing of the earlier, successful run may be left to count.
    EXPECT_EQ(importer.RecordCount(), 0);
}

TEST(ImportOfficeAccess, NamesAreDataAndUnknownTablesAreRefused)
{
    // A file name a shell would run or a reader would take for an option is
    // only a file name; a table name with quotes or brackets is only a name.
    MdbFixture fixture("-S $(touch pwned); `touch pwned2`.mdb");
    TProbe importer;
    importer.SourceFileName = fixture.Path();
    importer.TableName = "People";
    importer.OpenSource();
    EXPECT_EQ(importer.RecordCount(), 4);
    importer.CloseSource();
    EXPECT_FALSE(QFile::exists(fixture.Folder("pwned")));
    EXPECT_FALSE(QFile::exists(fixture.Folder("pwned2")));
    for (const char* name : {"missing", "People]; DROP TABLE [People", "People' OR '1'='1"}) {
        importer.TableName = name;
        // The message repeats the whole name between single quotes, which shows that none of it
        // was cut off or read as syntax.
        EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find(std::string("'") + name + "'"), std::string::npos);
    }
    // Opens the real table again with the same importer: the refused names have changed neither
    // the database nor the importer's ability to open it.
    importer.TableName = "People";
    importer.OpenSource();
    EXPECT_EQ(importer.RecordCount(), 4);
    importer.CloseSource();
}

TEST(ImportOfficeAccess, TruncatedDatabaseFailsCleanly)
{
    MdbFixture fixture;
    const std::string whole = ReadFile(QString::fromStdString(fixture.Path()));
    // The fixed cuts below end at three pages of 4096 bytes, so the file must be clearly longer
    // for them to remove something.
    ASSERT_GT(whole.size(), 8u * 4096);
    // Cut inside the header page, after it, inside the catalog's pages, and
    // an empty file: opening fails with its cause, listing gives nothing.
    for (size_t size : {size_t(0), size_t(300), size_t(4096), size_t(2 * 4096 + 100), size_t(3 * 4096)}) {
        SCOPED_TRACE(size);
        const QString file = fixture.Folder("cut.mdb");
        // The same file is overwritten in each pass, from the whole bytes read at the start and
        // not from the previous cut.
        WriteFile(file, whole.substr(0, size));
        TProbe importer;
        importer.SourceFileName = file.toStdString();
        importer.TableName = "People";
        const std::string failure = FailureOf([&] { importer.OpenSource(); });
        // Which of the two messages appears depends on the cut: the file is not accepted as a
        // database at all, or it opens and the table is not found in it.
        EXPECT_TRUE(failure.find("Access database") != std::string::npos
                    || failure.find("cannot find the input table") != std::string::npos)
            << failure;
        importer.First();
        EXPECT_FALSE(importer.HasRecord());
        std::vector<std::string> list{"stale"};
        ListAccessTables(list, file.toStdString(), "", "");
        EXPECT_TRUE(list.empty());
    }
    // Cut anywhere else, reading never crashes: the table fails or gives at
    // most its rows.
    for (size_t size = 3 * 4096 + 512; size < whole.size(); size += 1024) {
        // The cuts start at 12800 and step by 1024, so each page is cut at 512, 1536, 2560 and
        // 3584 bytes into it and not at its edge.
        SCOPED_TRACE(size);
        const QString file = fixture.Folder("cut.mdb");
        WriteFile(file, whole.substr(0, size));
        TProbe importer;
        importer.SourceFileName = file.toStdString();
        importer.TableName = "People";
        const std::string failure = FailureOf([&] { importer.OpenSource(); });
        // Both outcomes are allowed, as a cut behind the table's own pages may leave it readable;
        // more than the four records of the full file is not.
        if (failure == "no failure") {
            EXPECT_LE(importer.RecordCount(), 4);
            importer.CloseSource();
        }
    }
}

TEST(ImportOfficeAccess, PreviewRecordsetShowsTheFirstRecordsByColumn)
{
    MdbFixture fixture;
    const std::string file = fixture.Path();
    // Holds the arguments of one callback, so that they can be checked after PreviewRecordset has
    // returned.
    struct Row {
        int columns, number;
        bool flag;
        std::vector<std::string> values;
    };
    std::vector<Row> rows;
    const TKVIOlePreviewRow collect = [&](QObject*, int columns, int number, bool flag,
                                          const std::vector<Variant>& values) {
        std::vector<std::string> texts;
        // A cleared value is one that no field supplied; it is kept apart from empty text.
        for (const Variant& v : values)
            texts.push_back(v.IsClear() ? "<none>" : v.AsString());
        rows.push_back({columns, number, flag, texts});
    };
    std::vector<std::string> columns;
    // An empty column list asks for every field and puts the names into columns, without the
    // brackets the importer's own columns have. The limit of 2 stops before the third record.
    PreviewRecordset(nullptr, "", file, "Order Lines", 2, false, true, columns, collect);
    EXPECT_EQ(columns, (std::vector<std::string>{"Line", "Item/Code", "Quantity", "Price"}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].columns, 4);
    // Records are numbered from 1, so the second one has number 2.
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_TRUE(rows[1].flag);
    EXPECT_EQ(rows[1].values[0], "11");
    EXPECT_EQ(rows[1].values[1], "B/2");

    // Named columns: one without a field stays empty; all records when the
    // count allows.
    rows.clear();
    // Names are separated by semicolons. The four names from the call before are replaced by these
    // two, and the limit of 10 lets all three records through.
    PreviewRecordset(nullptr, "Item/Code;ghost", file, "Order Lines", 10, false, false, columns, collect);
    EXPECT_EQ(columns, (std::vector<std::string>{"Item/Code", "ghost"}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].values, (std::vector<std::string>{"C 3", "<none>"}));

    // A source that cannot be opened raises its cause.
    EXPECT_NE(FailureOf([&] {
                  PreviewRecordset(nullptr, "", fixture.Folder("none.mdb").toStdString(), "Order Lines", 2, false,
                                   false, columns, collect);
              }).find("Access database"),
              std::string::npos);
}
