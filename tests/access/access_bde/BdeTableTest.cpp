// Aliases, sessions, databases and tables: the alias file's keys, tables
// opened by extension from an alias folder, index files that make a table
// read-only, ordering, table operations and pack with injected failures.

#include "platform/access/bde/AliasFile.h"
#include "platform/access/bde/StatementRunner.h"
#include "platform/access/bde/Session.h"
#include "platform/access/bde/TableFile.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tavix::access::bde;
using tavix::test::RunPython;
using tavix::test::ScratchFolder;

namespace {

// Drives the alias, session, database, table and pack code against real files, with a fresh
// ScratchFolder for each case. MakeCustomers lays down the ten-row table that the table and pack
// tests start from, and Memo gives each row a text naming its row, so a check can tell whether a
// memo still belongs to its record. A TTableFile works through a TDatabase, which works through a
// TSession and finds its folder by alias or by DatabaseName. Results are checked through these
// classes and on the files themselves.
std::string Memo(int i) { return "memo number " + std::to_string(i) + std::string(600, 'm'); }

// CUST.DBF with ten rows, each with a memo; rows 2, 5 and 8 deleted.
void MakeCustomers(const std::string& name, TDbfKind kind = TDbfKind::dBase3) {
    TDbfFile::Create(name, kind,
                     {{"ID", 'N', 6, 0, false}, {"NAME", 'C', 20, 0, false}, {"NOTE", 'M', 10, 0, false}}, 1252);
    auto t = TDbfFile::Open(name, false);
    const char* names[] = {"jones", "adams", "zed", "mills", "baker", "cole", "young", "evans", "hart", "irwin"};
    // ID equals the zero-based record number, so the rows that survive a pack can be named. A memo
    // is 613 characters (13 + 600), more than one 512-byte dBase III block.
    for (int i = 0; i < 10; ++i)
        t->Append({std::to_string(i), std::string(names[i]), Memo(i)});
    // This only marks the rows zed, cole and hart; the table still holds ten records until it is
    // packed.
    for (uint32_t r : {2u, 5u, 8u})
        t->SetDeleted(r, true);
    t->Close();
}

} // namespace

// Stores one folder alias and one server alias, then checks both the text of the file and what
// Get() makes of it.
TEST(AccessBdeTable, AliasFileKeepsKeysAndNeverAPassword) {
    ScratchFolder folder;
    TAliasFile aliases(folder.File("aliases.ini"));
    TAlias desk;
    desk.Name = "DESK";
    desk.Path = folder.Path();
    desk.DefaultDriver = "DBASE";
    aliases.Put(desk);
    TAlias pg;
    pg.Name = "ORDERS";
    pg.Type = "PGSQL";
    pg.ServerName = "db.example";
    pg.Port = "5433";
    pg.DatabaseName = "orders";
    pg.UserName = "clerk";
    aliases.Put(pg);
    std::string text = folder.Read("aliases.ini");
    EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
    EXPECT_NE(text.find("SERVER NAME=db.example"), std::string::npos) << text;
    EXPECT_NE(text.find("DEFAULT DRIVER=DBASE"), std::string::npos) << text;
    EXPECT_EQ(aliases.Names(), (std::vector<std::string>{"DESK", "ORDERS"}));
    TAlias back = aliases.Get("ORDERS");
    EXPECT_FALSE(back.IsDesktop());
    // The stored type PGSQL comes back under the driver name postgresql.
    EXPECT_EQ(back.DriverKind(), "postgresql");
    EXPECT_EQ(back.Port, "5433");
    EXPECT_EQ(back.UserName, "clerk");
    // DESK never had its Type set, so the default has to count as a desktop alias.
    EXPECT_TRUE(aliases.Get("DESK").IsDesktop());
    EXPECT_THROW(aliases.Get("NONE"), EDbfError);
    // An unknown type is refused as well as an unknown name; the error may come from reading the
    // file or from Get().
    folder.Write("bad.ini", "[X]\nTYPE=GOPHER\n");
    EXPECT_THROW(TAliasFile(folder.File("bad.ini")).Get("X"), EDbfError);
}

TEST(AccessBdeTable, SessionsGetUniqueNames) {
    // Both sessions are unnamed and alive together, so the names made for them must differ.
    TSession a, b;
    EXPECT_NE(a.SessionName(), b.SessionName());
    EXPECT_TRUE(TSession::SessionExists(a.SessionName()));
    TSession named("Reports");
    // The name is taken while the session above is alive, so a second one is refused rather than
    // shared.
    EXPECT_THROW(TSession("Reports"), EDbfError);
}

// Takes one table through its life: ordered reading, edits, a refused second open, rename,
// emptying and deletion. The blocks matter, since each ends the life of its table objects before
// the next step uses the files.
TEST(AccessBdeTable, TableFromAnAliasFolderEditsOrdersAndRenames) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.File("data"));
    MakeCustomers(folder.File("data/CUST.DBF"));
    TAliasFile aliases(folder.File("aliases.ini"));
    TAlias desk;
    desk.Name = "DESK";
    desk.Path = folder.File("data");
    aliases.Put(desk);

    TSession session;
    TDatabase db(session);
    db.AliasFileName = folder.File("aliases.ini");
    db.AliasName = "DESK";
    db.Open();
    EXPECT_EQ(db.Directory(), folder.File("data"));
    {
        TTableFile t(db);
        t.TableName = "CUST.DBF";
        t.IndexFieldNames = "NAME";
        t.Open();
        EXPECT_TRUE(t.ReadOnlyReason().empty());
        std::vector<std::string> order;
        for (uint32_t r : t.Order()) order.push_back(*t.Value(r, "NAME"));
        // All ten names are listed, the deleted rows zed, cole and hart among them: Order() sorts
        // the marked records too.
        EXPECT_EQ(order, (std::vector<std::string>{"adams", "baker", "cole", "evans", "hart", "irwin", "jones",
                                                   "mills", "young", "zed"}));
        // Edits go by record number, not by place in the order: record 0 is jones, though adams
        // sorts first.
        t.SetValue(0, "NAME", std::string("jonas"));
        t.AppendRecord({std::string("10"), std::string("new"), std::nullopt});
        TTableFile second(db);
        second.TableName = "CUST.DBF";
        // An exclusive open must fail while t still holds the same table in the same process.
        second.Exclusive = true;
        EXPECT_THROW(second.Open(), EDbfError);   // in use
    }
    {
        // Opened afresh after t is gone, so these checks see what reached the disk: ten records
        // plus the appended one, with field 1 being NAME.
        auto f = TDbfFile::Open(folder.File("data/CUST.DBF"), true);
        EXPECT_EQ(f->RecordCount(), 11u);
        EXPECT_EQ(f->Get(0, 1), std::optional<std::string>("jonas"));
    }
    TTableFile t(db);
    t.TableName = "CUST.DBF";
    // The rename is done on a table that is not open. The memo file has to follow, or the memo
    // pointers in CLIENTS.DBF would lead nowhere.
    t.RenameTable("CLIENTS.DBF");
    EXPECT_TRUE(std::filesystem::exists(folder.File("data/CLIENTS.DBF")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("data/CLIENTS.dbt")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("data/CUST.dbt")));
    t.Exclusive = true;
    t.Open();
    t.EmptyTable();
    EXPECT_EQ(t.File().RecordCount(), 0u);
    t.Close();
    t.DeleteTable();
    EXPECT_FALSE(std::filesystem::exists(folder.File("data/CLIENTS.DBF")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("data/CLIENTS.dbt")));
}

TEST(AccessBdeTable, AnIndexFileNotMaintainedMakesTheTableReadOnly) {
    ScratchFolder folder;
    MakeCustomers(folder.File("CUST.DBF"));
    // The content is just 1024 zero bytes, not a working index; a file with the table's base name
    // and this extension is enough to be listed and to block edits.
    folder.Write("CUST.MDX", std::string(1024, '\0'));
    std::string before = folder.Read("CUST.DBF");
    TSession session;
    TDatabase db(session);
    db.DatabaseName = folder.Path();
    // No such file is written here; the database is found by its folder in DatabaseName, without
    // an alias.
    db.AliasFileName = folder.File("none.ini");
    TTableFile t(db);
    t.TableName = "CUST.DBF";
    t.Open();
    ASSERT_EQ(t.IndexDefs().size(), 1u);
    EXPECT_EQ(t.IndexDefs()[0].Name, "CUST.MDX");
    EXPECT_EQ(t.ReadOnlyReason(),
              "Table 'CUST.DBF' has the index file 'CUST.MDX', which is not kept up to date here, so the table is "
              "read-only");
    try {
        t.SetValue(0, "NAME", std::string("x"));
        ADD_FAILURE() << "edit allowed";
    } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("CUST.MDX"), std::string::npos);
    }
    EXPECT_THROW(t.AppendRecord({}), EDbfError);
    EXPECT_THROW(t.DeleteRecord(0), EDbfError);
    // Reading goes on working; only changes are refused.
    EXPECT_EQ(*t.Value(1, "NAME"), "adams");
    t.Close();
    // Opening, three refused edits and closing must leave every byte as it was, the header
    // included.
    EXPECT_TRUE(folder.Read("CUST.DBF") == before);
}

namespace {

// Prints the live count, the deleted count, the live IDs in file order and whether each memo
// matches its ID. The memo formula repeats Memo() and has to change with it.
const char* kDbfreadCount = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252', load=True)
print(len(t.records), len(t.deleted), ','.join(str(int(r['ID'])) for r in t.records),
      all(r['NOTE'] == 'memo number %d' % int(r['ID']) + 'm' * 600 for r in t.records))
)PY";

} // namespace

TEST(AccessBdeTable, PackDropsDeletedRecordsAndShrinksTheMemoFile) {
    for (TDbfKind kind : {TDbfKind::dBase3, TDbfKind::dBase4, TDbfKind::FoxPro, TDbfKind::VisualFoxPro}) {
        ScratchFolder folder;
        MakeCustomers(folder.File("CUST.DBF"), kind);
        // The FoxPro kinds keep memos in an .fpt file, the dBase kinds in a .dbt file.
        bool fpt = kind == TDbfKind::FoxPro || kind == TDbfKind::VisualFoxPro;
        std::string memoName = fpt ? "CUST.fpt" : "CUST.dbt";
        auto memoBefore = std::filesystem::file_size(folder.File(memoName));
        TSession session;
        TDatabase db(session);
        db.DatabaseName = folder.Path();
        db.AliasFileName = folder.File("none.ini");
        TTableFile t(db);
        t.TableName = "CUST.DBF";
        // Set before Open(), as packing rewrites the table and its memo file and needs them to
        // itself.
        t.Exclusive = true;
        t.Open();
        t.Pack();
        EXPECT_EQ(t.File().RecordCount(), 7u);
        // Closed before the size is taken and before Python reads the files, so both see the
        // finished result.
        t.Close();
        EXPECT_LT(std::filesystem::file_size(folder.File(memoName)), memoBefore);
        auto run = RunPython({"-c", kDbfreadCount, folder.File("CUST.DBF")});
        ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
        // Seven live rows, none marked as deleted, IDs without 2, 5 and 8, and every memo still
        // with its own record.
        EXPECT_EQ(run.Output, "7 0 0,1,3,4,6,7,9 True\n");
        // Comparing lists rather than a count makes a failure print the names of the temporary
        // files left behind.
        EXPECT_EQ(std::vector<std::string>{},
                  [&] {
                      std::vector<std::string> left;
                      for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
                          if (e.path().string().find("~pack") != std::string::npos)
                              left.push_back(e.path().string());
                      return left;
                  }());
    }
}

// PackDbf calls the function with the name of each step it reaches, and an exception thrown there
// ends the pack. Each round fails at another step, the last one at "complete".
TEST(AccessBdeTable, AFailureMidPackLeavesTheOriginalFilesByteIdentical) {
    for (const char* failAt : {"created", "records", "complete"}) {
        ScratchFolder folder;
        MakeCustomers(folder.File("CUST.DBF"));
        std::string dbf = folder.Read("CUST.DBF"), dbt = folder.Read("CUST.dbt");
        EXPECT_THROW(PackDbf(folder.File("CUST.DBF"),
                             [&](std::string_view step) {
                                 if (step == failAt)
                                     throw EDbfError("injected failure");
                             }),
                     EDbfError)
            << failAt;
        // Compared as a whole; the bytes themselves would flood the log.
        EXPECT_TRUE(folder.Read("CUST.DBF") == dbf) << failAt;
        EXPECT_TRUE(folder.Read("CUST.dbt") == dbt) << failAt;
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++files;
        // Just the table and its memo file remain, so the failed pack has also removed its
        // temporary files.
        EXPECT_EQ(files, 2u) << failAt;
    }
}

TEST(AccessBdeTable, APgsqlAliasOpensThePostgreSqlService) {
    // The host variable alone decides whether the test runs; the other four are then taken as set.
    const char* host = std::getenv("TAVIX_PG_HOST");
    if (!host)
        GTEST_SKIP() << "PostgreSQL service not started";
    ScratchFolder folder;
    TAliasFile aliases(folder.File("aliases.ini"));
    TAlias pg;
    pg.Name = "PGA";
    pg.Type = "PGSQL";
    pg.ServerName = host;
    pg.Port = std::getenv("TAVIX_PG_PORT");
    pg.DatabaseName = std::getenv("TAVIX_PG_DATABASE");
    pg.UserName = std::getenv("TAVIX_PG_PW_USER");
    aliases.Put(pg);
    TSession session;
    TDatabase db(session);
    db.AliasFileName = folder.File("aliases.ini");
    db.AliasName = "PGA";
    // The password is given to the database at run time and is not part of the alias; the last
    // check confirms that opening did not write it to the alias file.
    db.Params["PASSWORD"] = std::getenv("TAVIX_PG_PW_PASSWORD");
    db.Open();
    ASSERT_NE(db.Connection(), nullptr);
    TStatementRunner q(db);
    q.SQL = "SELECT current_user";
    const TLocalSqlResult& r = q.Open();
    ASSERT_EQ(r.Rows.size(), 1u);
    // The server itself names the logged-in user, which shows that the alias's user name was used
    // for the login.
    EXPECT_EQ(r.Rows[0][0], std::optional<std::string>(std::getenv("TAVIX_PG_PW_USER")));
    EXPECT_EQ(folder.Read("aliases.ini").find(std::getenv("TAVIX_PG_PW_PASSWORD")), std::string::npos);
}
