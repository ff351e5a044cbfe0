// The import's commit points reach the destination's database: a run that
// fails keeps the batches committed before it and nothing of the open one, a
// killed run leaves a consistent table holding the committed batches, and a
// destination without transactions keeps every row it was given. Each
// outcome is counted by a reader of its own (the file inspector, psql,
// dbfread), not through the dataset that wrote it.
#include "access/ServerSupport.h"
#include "support/BuildPaths.h"
#include "import/import_pipeline/PipelineSupport.h"

#include "isam/base/DiskFiles.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TarnTable.h"
#include "platform/access/bde/Session.h"
#include "platform/access/bde/Table.h"
#include "platform/access/core/SqlTable.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tavix::importer::test {
namespace {

using tavix::test::RunPython;
using tavix::test::ScratchFolder;

constexpr int kRows = 1000;
constexpr int kCommitCount = 300;

// IDs 1..1000; the NAME of row `badRow` is longer than the field's 20
// characters, so the field refuses it and the record fails.
std::vector<Row> SourceRows(int badRow)
{
    std::vector<Row> rows;
    for (int id = 1; id <= kRows; ++id)
        rows.push_back({{"ID", Variant(id)},
                        {"NAME", Variant(id == badRow ? std::string(30, 'x') : "n" + std::to_string(id))},
                        {"QTY", Variant(id * 2)}});
    return rows;
}

// Imports the rows into the destination with CommitCount 300; with abort
// every failed record ends the run.
void RunImport(TTestImporter& importer, db::TDataSet& destination, bool abort)
{
    importer.SetDataSet(&destination);
    importer.SetMappings({"ID=ID", "NAME=NAME", "QTY=QTY"});
    importer.CommitCount = kCommitCount;
    importer.AbortOnProblem = abort;
    importer.OnErrorEvent = [](TKVImportBaseComponent&, const std::exception&, bool&) {};
    importer.Execute();
}

// An engine table ITEMS (ID, NAME 20, QTY) in a folder of its own.
struct TarnDestination {
    explicit TarnDestination(const std::string& folder) : Folder(folder)
    {
        Database = std::make_unique<tarn::TTarnDatabase>(&Owner);
        Database->SetDatabaseName("dbCommitPoints");
        Database->SetDirectory(folder);
        Database->SetConnected(true);
        Table = std::make_unique<tarn::TTarnTable>(&Owner);
        Table->SetDatabaseName("dbCommitPoints");
        Table->SetTableName("ITEMS");
        Table->FieldDefs().Add("ID", db::TFieldType::ftInteger);
        Table->FieldDefs().Add("NAME", db::TFieldType::ftString, 20);
        Table->FieldDefs().Add("QTY", db::TFieldType::ftInteger);
        Table->CreateTable();
        Table->Open();
    }
    std::string Folder;
    tarn::TTarnComponentOwner Owner;
    std::unique_ptr<tarn::TTarnDatabase> Database;
    std::unique_ptr<tarn::TTarnTable> Table;
};

struct Inspected {
    int ExitStatus = -1;
    int Inconsistencies = -1;
    std::vector<int> LiveIds;
};

// The data file as the independent inspector decodes it.
Inspected Inspect(const std::string& folder)
{
    Inspected result;
    const QStringList files = QDir(QString::fromStdString(folder)).entryList({"*.dat", "*.DAT"}, QDir::Files);
    if (files.size() != 1)
        return result;
    const auto run = RunPython(
        {tavix::test::SourcePath("/tools/tarn_inspect.py"), "--json", folder + "/" + files.front().toStdString()});
    result.ExitStatus = run.ExitStatus;
    const QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(run.Output)).object();
    result.Inconsistencies = int(file["inconsistencies"].toArray().size());
    for (const QJsonValue record : file["records"].toArray())
        if (record["status_name"].toString() == "live")
            result.LiveIds.push_back(record["values"].toObject()["ID"].toInt());
    return result;
}

std::vector<int> Ids(int from, int to)
{
    std::vector<int> ids;
    for (int id = from; id <= to; ++id)
        ids.push_back(id);
    return ids;
}

TEST(PipelineSpeedCommitPoints, AFailedRunIntoTarnKeepsTheCommittedBatchesOnly)
{
    ScratchFolder folder;
    TarnDestination tarn(folder.Path());
    TTestImporter importer;
    importer.Rows = SourceRows(450);
    RunImport(importer, *tarn.Table, true);
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irFailed);
    // Records 1..299 come before the first commit point and stand alone;
    // the batch opened at record 300 was still open when record 450 failed.
    EXPECT_EQ(importer.Statistic().TotalAdded, 299);
    EXPECT_FALSE(tarn.Database->InTransaction());
    EXPECT_EQ(tarn.Table->RecordCount(), 299);
    tarn.Table->Close();
    const Inspected file = Inspect(folder.Path());
    EXPECT_EQ(file.ExitStatus, 0);
    EXPECT_EQ(file.Inconsistencies, 0);
    EXPECT_EQ(file.LiveIds, Ids(1, 299));
}

TEST(PipelineSpeedCommitPoints, AFailedRecordWithoutAbortCostsOnlyItself)
{
    ScratchFolder folder;
    TarnDestination tarn(folder.Path());
    TTestImporter importer;
    importer.Rows = SourceRows(450);
    RunImport(importer, *tarn.Table, false);
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    EXPECT_EQ(importer.Statistic().TotalAdded, kRows - 1);
    tarn.Table->Close();
    std::vector<int> expected = Ids(1, kRows);
    expected.erase(expected.begin() + 449);
    EXPECT_EQ(Inspect(folder.Path()).LiveIds, expected);
}

// A batch is written to the files at its commit point (the killed run below
// finds it there) but pushed to the disk only when the session forces every
// write to it. Batches of 5 keep the forced case short.
TEST(PipelineSpeedCommitPoints, BatchesReachTheDiskOnlyWhenTheSessionForcesFlushes)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "ForceBufferFlush" : "default");
        ScratchFolder folder;
        TarnDestination tarn(folder.Path());
        tarn.Database->Session()->SetForceBufferFlush(forced);
        TTestImporter importer;
        importer.Rows = SourceRows(0);
        importer.Rows.resize(20);
        importer.SetDataSet(tarn.Table.get());
        importer.SetMappings({"ID=ID", "NAME=NAME", "QTY=QTY"});
        importer.CommitCount = 5;
        const tarn::TDiskCallCounts before = tarn::DiskCallCounts();
        importer.Execute();
        const tarn::TDiskCallCounts calls = tarn::DiskCallCounts() - before;
        EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
        if (forced)
            EXPECT_GE(calls.Flushes, 20u);
        else
            EXPECT_EQ(calls.Flushes, 0u);
        tarn.Database->Session()->SetForceBufferFlush(false);
        tarn.Table->Close();
        EXPECT_EQ(Inspect(folder.Path()).LiveIds, Ids(1, 20));
    }
}

// A batch the user opened is the user's: the run writes inside it and ends
// nothing.
TEST(PipelineSpeedCommitPoints, AnOpenTransactionOfTheUserIsLeftToTheUser)
{
    ScratchFolder folder;
    TarnDestination tarn(folder.Path());
    tarn.Database->OpenTransaction();
    TTestImporter importer;
    importer.Rows = SourceRows(0);
    RunImport(importer, *tarn.Table, true);
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    EXPECT_TRUE(tarn.Database->InTransaction());
    tarn.Database->AbandonTransaction();
    tarn.Table->Refresh();
    EXPECT_EQ(tarn.Table->RecordCount(), 0);
}

// The process dies in the middle of the third batch (records 600..899).
TEST(PipelineSpeedCommitPoints, AKilledRunLeavesAConsistentTableWithTheCommittedBatches)
{
    ScratchFolder folder;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            TarnDestination tarn(folder.Path());
            TTestImporter importer;
            importer.Rows = SourceRows(0);
            importer.OnAfterRecordEvent = [](TKVImportBaseComponent& sender, bool&) {
                if (sender.Statistic().TotalImported == 750)
                    ::kill(::getpid(), SIGKILL);
            };
            RunImport(importer, *tarn.Table, true);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const Inspected file = Inspect(folder.Path());
    EXPECT_EQ(file.ExitStatus, 0);
    EXPECT_EQ(file.Inconsistencies, 0);
    EXPECT_EQ(file.LiveIds, Ids(1, 599));
}

// PostgreSQL refuses every statement after a failed one in the same
// transaction; the case without abort shows a refused record costs only
// itself there too.
TEST(PipelineSpeedCommitPoints, AFailedRunIntoAServerTableKeepsTheCommittedBatchesOnly)
{
    using tavix::test::ServerKind;
    if (!tavix::test::ServerParams(ServerKind::PostgreSQL))
        GTEST_SKIP() << "no PostgreSQL test service (scripts/services start)";
    const std::string table = "import_batches_" + std::to_string(::getpid());
    struct Case {
        bool Abort;
        bool ServerRefuses; // a duplicate key the server refuses, else a value the field refuses
        std::string Count;
    };
    for (const Case& c : {Case{true, false, "299"}, Case{false, true, "999"}, Case{false, false, "999"}}) {
        SCOPED_TRACE(std::to_string(c.Abort) + std::to_string(c.ServerRefuses));
        tavix::test::OracleQuery(ServerKind::PostgreSQL,
                                 "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                                     " (id integer PRIMARY KEY, name varchar(20), qty integer);");
        {
            access::TSqlTable destination;
            destination.SetConnection(tavix::test::ConnectTo(ServerKind::PostgreSQL));
            destination.SetTableName(table);
            destination.Open();
            TTestImporter importer;
            importer.Rows = SourceRows(c.ServerRefuses ? 0 : 450);
            if (c.ServerRefuses)
                importer.Rows[449]["ID"] = Variant(449);
            RunImport(importer, destination, c.Abort);
            EXPECT_EQ(importer.Statistic().Result, c.Abort ? TKVIResult::irFailed : TKVIResult::irExecuted);
            EXPECT_EQ(std::to_string(importer.Statistic().TotalAdded), c.Count);
            EXPECT_FALSE(destination.Connection()->InTransaction());
        }
        std::string count = tavix::test::OracleQuery(ServerKind::PostgreSQL, "SELECT count(*) FROM " + table + ";");
        while (!count.empty() && count.back() == '\n')
            count.pop_back();
        EXPECT_EQ(count, c.Count);
    }
    tavix::test::OracleQuery(ServerKind::PostgreSQL, "DROP TABLE " + table + ";");
}

// A desktop table has no transactions: every row before the failure stays.
TEST(PipelineSpeedCommitPoints, ADesktopTableKeepsEveryRowWrittenBeforeTheFailure)
{
    ScratchFolder folder;
    const auto made = RunPython({"-c",
                                 "import sys, dbf\n"
                                 "t = dbf.Table(sys.argv[1] + '/items.dbf', 'id N(10,0); name C(20); qty N(10,0)',"
                                 " dbf_type='db3')\n"
                                 "t.open(dbf.READ_WRITE); t.close()\n",
                                 folder.Path()});
    ASSERT_TRUE(made.Succeeded()) << made.ErrorOutput;
    {
        access::bde::TSession session;
        access::bde::TDatabase database(session);
        database.DatabaseName = folder.Path();
        access::bde::TTable table(database);
        table.SetTableName("items.dbf");
        table.Open();
        TTestImporter importer;
        importer.Rows = SourceRows(450);
        RunImport(importer, table, true);
        EXPECT_EQ(importer.Statistic().Result, TKVIResult::irFailed);
        EXPECT_EQ(importer.Statistic().TotalAdded, 449);
    }
    const auto read = RunPython({"-c",
                                 "import sys, dbfread\n"
                                 "ids = [int(r['ID']) for r in dbfread.DBF(sys.argv[1] + '/items.dbf')]\n"
                                 "print(len(ids), ids == list(range(1, len(ids) + 1)))\n",
                                 folder.Path()});
    EXPECT_EQ(read.Output, "449 True\n") << read.ErrorOutput;
}

} // namespace
} // namespace tavix::importer::test
