// The Access importer: the DAO calls it makes (recording double, a failure
// at each step raising from OpenSource), and the engine over mdbtools'
// readers, run from a folder of stand-in readers that record their
// arguments: hostile file and table names reach them as plain arguments,
// their CSV becomes values, their failures raise. The real readers refuse a
// truncated database cleanly.
#include "import/DaoServer.h"
#include "import/ImportAutomation.h"
#include "import/KVI2Access.h"
#include "import/OlePreview.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/Automation.h"

#include "support/RecordingAutomation.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavix::importer;
using tavix::sys::Variant;
using tavix::test::RecordingAutomationHost;

namespace {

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

std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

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

// Stand-ins for mdbtools' readers: each writes its arguments, one a line,
// to <tool>.args and prints <tool>.out; <tool>.fail makes it fail.
class FakeMdbTools {
public:
    FakeMdbTools()
    {
        for (const char* tool : {"mdb-tables", "mdb-queries", "mdb-export"}) {
            const QString base = dir_.filePath(tool);
            WriteFile(base, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (base + ".args").toStdString() + "'\n"
                            "if [ -e '" + (base + ".fail").toStdString() + "' ]; then echo 'Couldn'\"'\"'t open database.' >&2; exit 1; fi\n"
                            "cat '" + (base + ".out").toStdString() + "'\n");
            QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            WriteFile(base + ".out", "");
        }
        keep_ = OverrideMdbToolsFolder(dir_.path().toStdString());
    }
    void Output(const char* tool, const std::string& text) { WriteFile(dir_.filePath(tool) + ".out", text); }
    void Fail(const char* tool) { WriteFile(dir_.filePath(tool) + ".fail", ""); }
    std::string Arguments(const char* tool) const { return ReadFile(dir_.filePath(tool) + ".args"); }
    QString Path(const char* name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    std::shared_ptr<void> keep_;
};

} // namespace

TEST(ImportOfficeAccess, CallsInOrderWithTheirArguments)
{
    auto host = std::make_shared<RecordingAutomationHost>(std::vector<std::string>{"DAO.DBEngine.36"});
    auto keep = OverrideImportAutomationHost(host);
    const std::string db = "DAO.DBEngine.36.OpenDatabase";
    host->Answer(db + ".QueryDefs.Count", Variant(1));
    host->Answer(db + ".QueryDefs.Item.Name", Variant("recent"));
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
    importer.TableName = "recent";
    importer.Password = "s;e}cret";
    importer.OpenSource();
    const auto& calls = host->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].Member, "OpenDatabase");
    EXPECT_TRUE(calls[1].Arguments.empty());
    ASSERT_EQ(calls[1].Named.size(), 2u);
    EXPECT_EQ(calls[1].Named[0].Name, "Name");
    EXPECT_EQ(calls[1].Named[0].Value.AsString(), "/data/shop.mdb");
    EXPECT_EQ(calls[1].Named[1].Name, "Connect");
    EXPECT_EQ(calls[1].Named[1].Value.AsString(), ";PWD=s;e}cret");
    EXPECT_EQ(host->Transcript().back(), db + ".QueryDefs.Item.OpenRecordset()");
    importer.CloseSource();
}

TEST(ImportOfficeAccess, AFailureAtEachStepRaisesFromOpenSource)
{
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
        host->Answer("DAO.DBEngine.36.OpenDatabase.QueryDefs.Count", Variant(0));
        if (c.failing)
            host->Fail(c.failing, "injected failure");
        TProbe importer;
        importer.SourceFileName = "x.mdb";
        importer.TableName = "t";
        EXPECT_NE(FailureOf([&] { importer.OpenSource(); }), "no failure");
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
    importer.SourceFileName.clear();
    EXPECT_TRUE(importer.GetMissingProperty(missing));
    EXPECT_EQ(missing, "SourceFileName");
    importer.SourceFileName = "a.mdb";
    EXPECT_TRUE(importer.GetMissingProperty(missing));
    EXPECT_EQ(missing, "TableName");
    importer.TableName = "t";
    EXPECT_FALSE(importer.GetMissingProperty(missing));
    EXPECT_EQ(importer.TableType, TTableTypeImport::teAccess);
    EXPECT_EQ(importer.GetFileFilter(), "MS Access database (*.mdb)|*.MDB|All files (*.*)|*.*");

    std::vector<std::string> list{"stale"};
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
    importer.OpenSource();
    struct TypeCase {
        int dao;
        TKVIDataType type;
        bool right;
    };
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

TEST(ImportOfficeAccess, ReadersGetNamesAsPlainArgumentsAndTheirRowsImport)
{
    FakeMdbTools tools;
    tools.Output("mdb-tables", "orders\nline items\n");
    tools.Output("mdb-queries", "recent\n");
    tools.Output("mdb-export", "id,note,when\n1,\"plain\",2024-05-01 10:00:00\n"
                               "2,\"say \"\"hi\"\", twice\nnext line\",\n3,\"\",\n");
    // A name a shell would run or a reader would take for an option.
    const QString hostile = tools.Path("-S $(touch pwned); `touch pwned2`.mdb");
    WriteFile(hostile, "stand-in");

    std::vector<std::string> list;
    ListAccessTables(list, hostile.toStdString(), "", "");
    EXPECT_EQ(list, (std::vector<std::string>{"orders", "line items", "recent"}));
    EXPECT_EQ(tools.Arguments("mdb-tables"), "-1\n--\n" + hostile.toStdString() + "\n");
    EXPECT_EQ(tools.Arguments("mdb-queries"), "-L\n-1\n--\n" + hostile.toStdString() + "\n");

    TProbe importer;
    importer.SourceFileName = hostile.toStdString();
    importer.Password = "pw";
    importer.TableName = "line items";
    importer.OpenSource();
    importer.CreateColumns();
    ASSERT_EQ(importer.Columns().Count(), 3);
    EXPECT_EQ(importer.Columns().Items(1).FieldName, "note");
    EXPECT_EQ(importer.RecordCount(), 3);
    EXPECT_EQ(ReadAll(importer, {"ID", "note", "when"}),
              (std::vector<std::string>{"1\tplain\t2024-05-01 10:00:00", "2\tsay \"hi\", twice\nnext line\t<null>",
                                        "3\t\t<null>"}));
    importer.RowFirst = 3;
    importer.RowLast = 4;
    EXPECT_EQ(ReadAll(importer, {"id"}), (std::vector<std::string>{"1", "2"}));
    importer.CloseSource();
    EXPECT_EQ(tools.Arguments("mdb-export"), "-D\n%Y-%m-%d\n-T\n%Y-%m-%d %H:%M:%S\n--\n" + hostile.toStdString()
                                                 + "\nline items\n");
    // The password never reaches a reader.
    for (const char* tool : {"mdb-tables", "mdb-queries", "mdb-export"})
        EXPECT_EQ(tools.Arguments(tool).find("pw\n"), std::string::npos) << tool;
    EXPECT_FALSE(QFile::exists(tools.Path("pwned")));
    EXPECT_FALSE(QFile::exists(tools.Path("pwned2")));
    EXPECT_FALSE(QFile::exists("pwned"));

    // A table the database does not have, and a stored query (the readers
    // cannot run one), raise from OpenSource with their cause.
    importer.TableName = "missing";
    EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("'missing'"), std::string::npos);
    importer.TableName = "recent";
    EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("cannot be run"), std::string::npos);
    EXPECT_EQ(importer.RecordCount(), 0);
}

TEST(ImportOfficeAccess, ReaderFailuresRaiseWithTheirCause)
{
    FakeMdbTools tools;
    tools.Output("mdb-tables", "orders\n");
    const QString file = tools.Path("shop.mdb");
    WriteFile(file, "stand-in");
    TProbe importer;
    importer.SourceFileName = file.toStdString();
    importer.TableName = "orders";
    // A value whose quotes never close is refused, not read short.
    tools.Output("mdb-export", "id,note\n1,\"open\n");
    EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("inside its quotes"), std::string::npos);
    tools.Fail("mdb-export");
    EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("Couldn't open database."), std::string::npos);
    tools.Fail("mdb-tables");
    EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("Couldn't open database."), std::string::npos);
    std::vector<std::string> list{"stale"};
    ListAccessTables(list, file.toStdString(), "", "");
    EXPECT_TRUE(list.empty());
}

TEST(ImportOfficeAccess, TruncatedDatabaseFailsCleanlyWithTheRealReaders)
{
    if (!QFile::exists("/usr/bin/mdb-tables"))
        GTEST_SKIP() << "mdbtools is not installed (scripts/install-deps)";
    QTemporaryDir dir;
    // An Access file's first page cut short, and an empty file.
    std::string page(300, '\0');
    page.replace(4, 15, "Standard Jet DB");
    for (const std::string& content : {page, std::string()}) {
        const QString file = dir.filePath("cut.mdb");
        WriteFile(file, content);
        TProbe importer;
        importer.SourceFileName = file.toStdString();
        importer.TableName = "orders";
        EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("Cannot read the Access database"), std::string::npos);
        importer.First();
        EXPECT_FALSE(importer.HasRecord());
        std::vector<std::string> list;
        ListAccessTables(list, file.toStdString(), "", "");
        EXPECT_TRUE(list.empty());
    }
}

TEST(ImportOfficeAccess, PreviewRecordsetShowsTheFirstRecordsByColumn)
{
    FakeMdbTools tools;
    tools.Output("mdb-tables", "orders\n");
    tools.Output("mdb-export", "id,note\n1,\"a\"\n2,\"b\"\n3,\"c\"\n");
    const QString file = tools.Path("shop.mdb");
    WriteFile(file, "stand-in");
    struct Row {
        int columns, number;
        bool flag;
        std::vector<std::string> values;
    };
    std::vector<Row> rows;
    const TKVIOlePreviewRow collect = [&](QObject*, int columns, int number, bool flag,
                                          const std::vector<Variant>& values) {
        std::vector<std::string> texts;
        for (const Variant& v : values)
            texts.push_back(v.IsClear() ? "<none>" : v.AsString());
        rows.push_back({columns, number, flag, texts});
    };
    std::vector<std::string> columns;
    PreviewRecordset(nullptr, "", file.toStdString(), "orders", 2, false, true, columns, collect);
    EXPECT_EQ(columns, (std::vector<std::string>{"id", "note"}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].columns, 2);
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_TRUE(rows[1].flag);
    EXPECT_EQ(rows[1].values, (std::vector<std::string>{"2", "b"}));

    // Named columns: one without a field stays empty; all records when the
    // count allows.
    rows.clear();
    PreviewRecordset(nullptr, "note;ghost", file.toStdString(), "orders", 10, false, false, columns, collect);
    EXPECT_EQ(columns, (std::vector<std::string>{"note", "ghost"}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].values, (std::vector<std::string>{"c", "<none>"}));

    // A source that cannot be opened raises its cause.
    tools.Fail("mdb-export");
    EXPECT_NE(FailureOf([&] { PreviewRecordset(nullptr, "", file.toStdString(), "orders", 2, false, false, columns, collect); })
                  .find("Couldn't open database."),
              std::string::npos);
}
