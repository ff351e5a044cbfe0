// Statements over a remote session: each statement runs locally and through
// the loopback server on a table of the same rows, and must give the same
// row count and leave the same rows; damaged statement replies are refused
// and old servers get their parameters in a request of their own.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "isam/tarn_remote/RemoteTestSupport.h"

#include "isam/engine/DataCursor.h"
#include "isam/sql/QueryStatement.h"
#include "support/TarnTestServerCursors.h"

#include <cstring>
#include <optional>

namespace tarn::test {
namespace {

using tavix::test::TarnFrameItems;
using tavix::test::TarnTestServer;

constexpr int32_t Rows = 6;

// T (ID primary key, V): IDs 1..6, V ten times the ID.
void MakeTable(const std::string& folder)
{
    TDatabase db(folder);
    db.Create("T", MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"V", TEngineDataType::edtInteger}}));
    auto cursor = db.Open("T", true);
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    for (int32_t id = 1; id <= Rows; ++id) {
        cursor->InitNewRecord(record.data());
        const int32_t v = id * 10;
        cursor->SetFieldValue(1, record.data(), false, false, &id);
        cursor->SetFieldValue(2, record.data(), false, false, &v);
        cursor->AppendRecord(record.data());
    }
    cursor->CloseCursor();
}

// T made in a local folder and in the folder a test server of the version
// serves, with a session logged in to that server. The server's SQL engine
// finds a statement's tables by its database's name, which for this server
// is the folder it serves, so the remote database is opened under it.
struct TBothSides {
    TBothSides(int64_t version, bool compress)
        : Fixture(version), Local(WithTable(LocalFolder.Path())),
          Session(LoggedInWithTable(Fixture, compress)),
          Remote(Session->OpenDirectory(Fixture.Folder.Path(), ""))
    {
    }
    static std::string WithTable(const std::string& folder)
    {
        MakeTable(folder);
        return folder;
    }
    static std::unique_ptr<TDataSession> LoggedInWithTable(TRemoteFixture& fixture, bool compress)
    {
        MakeTable(fixture.Folder.Path());
        return fixture.LoggedIn(compress);
    }
    tavix::test::ScratchFolder LocalFolder{"tarn-statement-local-"};
    TRemoteFixture Fixture;
    TDatabase Local;
    std::unique_ptr<TDataSession> Session;
    TDataDirectory& Remote;
};

// (ID, V) of every row in key order; a null V reads as -1.
std::vector<std::pair<int32_t, int32_t>> RowsOf(TDataDirectory& directory)
{
    TDataCursor cursor(directory);
    cursor.SetTableName("T");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordBufferSize);
    std::vector<std::pair<int32_t, int32_t>> rows;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        int32_t id = 0, v = -1;
        bool isNull = false;
        cursor.GetFieldValue(1, record.data(), isNull, &id);
        cursor.GetFieldValue(2, record.data(), isNull, &v);
        rows.emplace_back(id, isNull ? -1 : v);
    }
    cursor.CloseCursor();
    return rows;
}

TStatementParameter Integer(std::optional<int32_t> value)
{
    TStatementParameter parameter;
    parameter.DataType = TEngineDataType::edtInteger;
    parameter.Size = 4;
    parameter.Value.assign(4, 0);
    parameter.IsNull = !value;
    if (value)
        std::memcpy(parameter.Value.data(), &*value, 4);
    return parameter;
}

struct TStatementCase {
    const char* Sql;
    std::vector<std::optional<int32_t>> Parameters;
};

struct TOutcome {
    TStatementKind Kind = TStatementKind::skNone;
    int32_t RowsAffected = 0;
    std::vector<std::pair<int32_t, int32_t>> Rows;
};

TOutcome RunStatement(TDataDirectory& directory, const TStatementCase& step)
{
    TOutcome outcome;
    {
        TLocalQueryStatement statement(directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(step.Sql);
        std::vector<TStatementParameter> parameters;
        for (const auto& value : step.Parameters)
            parameters.push_back(Integer(value));
        EXPECT_EQ(statement.Execute(parameters), nullptr);
        outcome.Kind = statement.StatementKind;
        outcome.RowsAffected = statement.RowsAffected;
    }
    outcome.Rows = RowsOf(directory);
    return outcome;
}

const std::vector<TStatementCase> Cases = {
    {"UPDATE T SET V = V + ? WHERE ID > ?", {5, 2}},
    {"UPDATE T SET V = ? WHERE ID = ?", {std::nullopt, 4}},
    {"UPDATE T SET V = 0 WHERE ID = ?", {std::nullopt}},
    {"DELETE FROM T WHERE ID < ?", {3}},
    {"INSERT INTO T (ID, V) VALUES (?, ?)", {100, 7}},
    {"UPDATE T SET V = V * 2", {}},
};

struct TServerSide {
    const char* Name;
    int64_t Version;
    bool Compress;
};

class TarnRemoteStatements : public ::testing::TestWithParam<TServerSide> {};

TEST_P(TarnRemoteStatements, ChangesGiveTheSameRowsAndCountsAsLocally)
{
    TBothSides both(GetParam().Version, GetParam().Compress);
    [[maybe_unused]] auto& [localFolder, fixture, local, session, remote] = both;
    for (const TStatementCase& step : Cases) {
        SCOPED_TRACE(step.Sql);
        const TOutcome there = RunStatement(remote, step);
        const TOutcome here = RunStatement(local.Directory, step);
        EXPECT_EQ(there.Kind, here.Kind);
        EXPECT_EQ(there.RowsAffected, here.RowsAffected);
        EXPECT_EQ(there.Rows, here.Rows);
    }
    // Every statement was freed on the server again.
    const std::vector<int16_t> codes = fixture.Server.RequestCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int16_t(76)), std::count(codes.begin(), codes.end(), int16_t(80)));
    if (GetParam().Version < 30900) {
        // Before every execute its parameters go out on their own.
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == 79) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(codes[i - 1], 78);
            }
    } else {
        EXPECT_EQ(std::count(codes.begin(), codes.end(), int16_t(78)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(TarnRemoteSides, TarnRemoteStatements,
                         ::testing::Values(TServerSide{"Lan", 32400, false}, TServerSide{"Compressed", 32400, true},
                                           TServerSide{"Old", 30500, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every row of a result cursor from its start, each as the bytes of its
// column values (a null one as no bytes).
using TResultRow = std::vector<std::vector<uint8_t>>;
std::vector<TResultRow> ResultRows(TDataCursor& cursor)
{
    std::vector<uint8_t> record(cursor.RecordBufferSize);
    std::vector<TResultRow> rows;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        TResultRow row;
        for (uint16_t field = 1; field <= cursor.FieldCount; ++field) {
            std::vector<uint8_t> value(256, 0);
            bool isNull = false;
            cursor.GetFieldValue(field, record.data(), isNull, value.data());
            value.resize(isNull ? 0 : cursor.Descriptors[field - 1].StoredSize);
            row.push_back(value);
        }
        rows.push_back(row);
    }
    return rows;
}

struct TSelectCase {
    TStatementCase Step;
    bool Live;
    size_t Rows;
};

// The SELECTs of the result tests: canned results with parameters, a NULL
// parameter, an aggregate and a descending order; live results of every
// column, of some columns and of a computed column.
const std::vector<TSelectCase> Selects = {
    {{"SELECT ID, V FROM T WHERE V > ? ORDER BY ID", {25}}, false, 4},
    {{"SELECT ID FROM T WHERE ID = ?", {std::nullopt}}, false, 0},
    {{"SELECT COUNT(*), SUM(V) FROM T WHERE ID <= ?", {4}}, false, 1},
    {{"SELECT V, ID FROM T ORDER BY V DESC", {}}, false, Rows},
    {{"SELECT * FROM T WHERE ID > ?", {2}}, true, 4},
    {{"SELECT * FROM T ORDER BY ID", {}}, true, Rows},
    {{"SELECT V FROM T WHERE ID <= ?", {3}}, true, 3},
    {{"SELECT ID, V * 2 + ID AS W FROM T WHERE ID >= ?", {2}}, true, 5},
};

struct TSelectOutcome {
    std::vector<TResultRow> Rows;
    int32_t Count = -2;
    bool Live = false;
    uint16_t Fields = 0;
};

TSelectOutcome RunSelect(TDataDirectory& directory, const TSelectCase& select)
{
    TSelectOutcome outcome;
    TLocalQueryStatement statement(directory);
    statement.SetMaxRowCount(-1);
    statement.RequestLive = select.Live;
    statement.Prepare(select.Step.Sql);
    EXPECT_EQ(statement.StatementKind, TStatementKind::skSelect);
    std::vector<TStatementParameter> parameters;
    for (const auto& value : select.Step.Parameters)
        parameters.push_back(Integer(value));
    TDataCursor* result = statement.Execute(parameters);
    if (!result) {
        ADD_FAILURE() << "no result cursor";
        return outcome;
    }
    outcome.Rows = ResultRows(*result);
    outcome.Count = statement.RowsAffected;
    outcome.Live = statement.LiveResult;
    outcome.Fields = result->FieldCount;
    return outcome;
}

const auto ResultSides = ::testing::Values(TServerSide{"Old", 30500, false}, TServerSide{"Named", 30600, false},
                                           TServerSide{"Ahead", 30900, false},
                                           TServerSide{"Lan", 32400, false}, TServerSide{"Compressed", 32400, true});

class TarnRemoteStatementResults : public ::testing::TestWithParam<TServerSide> {};

TEST_P(TarnRemoteStatementResults, SelectsGiveTheSameRowsAsLocally)
{
    TBothSides both(GetParam().Version, GetParam().Compress);
    [[maybe_unused]] auto& [localFolder, fixture, local, session, remote] = both;
    const size_t directories = session->DirectoryCount();
    const int16_t references = remote.ReferenceCount();
    for (const TSelectCase& select : Selects) {
        SCOPED_TRACE(select.Step.Sql);
        const TSelectOutcome there = RunSelect(remote, select);
        const TSelectOutcome here = RunSelect(local.Directory, select);
        EXPECT_EQ(here.Rows.size(), select.Rows);
        EXPECT_EQ(here.Live, select.Live);
        EXPECT_EQ(there.Live, here.Live);
        EXPECT_EQ(there.Fields, here.Fields);
        EXPECT_EQ(there.Rows, here.Rows);
        EXPECT_EQ(there.Count, here.Count);
        // Each result let go of its database with its statement.
        EXPECT_EQ(session->DirectoryCount(), directories);
        EXPECT_EQ(remote.ReferenceCount(), references);
    }
    // The served results went with their statements.
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
}

// A live result is the table's own cursor on the server: walked both ways
// and edited through, the change is in the table afterwards. A cursor of
// the client's on the table stays open beside it (the client then has the
// table's description, which the result does not bring again).
TEST_P(TarnRemoteStatementResults, ALiveResultIsWalkedAndEditedThrough)
{
    TRemoteFixture fixture(GetParam().Version);
    MakeTable(fixture.Folder.Path());
    auto session = fixture.LoggedIn(GetParam().Compress);
    TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
    TDataCursor beside(remote);
    beside.SetTableName("T");
    beside.OpenCursor();
    {
        TLocalQueryStatement statement(remote);
        statement.SetMaxRowCount(-1);
        statement.RequestLive = true;
        statement.Prepare("SELECT * FROM T WHERE ID >= ?");
        TDataCursor* result = statement.Execute({Integer(3)});
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(statement.LiveResult);
        EXPECT_FALSE(result->ReadOnly);
        EXPECT_EQ(result->GetRecordCount(), 4);
        std::vector<uint8_t> record(result->RecordBufferSize);
        std::vector<int32_t> forward, backward;
        bool isNull = false;
        int32_t id = 0;
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            result->GetFieldValue(1, record.data(), isNull, &id);
            forward.push_back(id);
        }
        result->SetToEnd();
        while (result->GetPriorRecord(record.data()) == 0) {
            result->GetFieldValue(1, record.data(), isNull, &id);
            backward.push_back(id);
        }
        EXPECT_EQ(forward, (std::vector<int32_t>{3, 4, 5, 6}));
        EXPECT_EQ(backward, (std::vector<int32_t>{6, 5, 4, 3}));
        // The row with ID 5 gets V 555.
        result->SetToBegin();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(result->GetNextRecord(record.data()), 0);
        result->GetFieldValue(1, record.data(), isNull, &id);
        ASSERT_EQ(id, 5);
        const int32_t v = 555;
        result->SetFieldValue(2, record.data(), false, false, &v);
        result->ModifyRecord(record.data());
    }
    // The cursor beside it sees the change.
    std::vector<uint8_t> record(beside.RecordBufferSize);
    beside.SetToBegin();
    int32_t seen = -1;
    while (beside.GetNextRecord(record.data()) == 0) {
        int32_t id = 0;
        bool isNull = false;
        beside.GetFieldValue(1, record.data(), isNull, &id);
        if (id == 5)
            beside.GetFieldValue(2, record.data(), isNull, &seen);
    }
    EXPECT_EQ(seen, 555);
    beside.CloseCursor();
    const auto rows = RowsOf(remote);
    ASSERT_EQ(rows.size(), size_t(Rows));
    EXPECT_EQ(rows[4], std::make_pair(5, 555));
    EXPECT_EQ(rows[3], std::make_pair(4, 40));
    // Only the cursor beside (freed when it goes) is left on the server.
    EXPECT_EQ(fixture.Server.CursorCount(), 1u);
}

// A text of two SELECTs: the second is announced while the text runs and
// becomes the result (reopened from the announcement for servers that send
// results ahead), with the rows and count the local run gives.
TEST_P(TarnRemoteStatementResults, AnAnnouncedSelectReopensTheResult)
{
    TBothSides both(GetParam().Version, GetParam().Compress);
    [[maybe_unused]] auto& [localFolder, fixture, local, session, remote] = both;
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "canned");
        TSelectOutcome outcomes[2];
        TDataDirectory* directories[2] = {&remote, &local.Directory};
        for (int side = 0; side < 2; ++side) {
            TLocalQueryStatement statement(*directories[side]);
            statement.SetMaxRowCount(-1);
            statement.RequestLive = live;
            statement.Prepare("SELECT ID FROM T WHERE ID = ?; SELECT ID, V FROM T WHERE ID > 4");
            TDataCursor* result = statement.Execute({Integer(2)});
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(statement.StatementKind, TStatementKind::skSelect);
            EXPECT_EQ(statement.LiveResult, live);
            outcomes[side].Rows = ResultRows(*result);
            outcomes[side].Count = statement.RowsAffected;
            outcomes[side].Fields = result->FieldCount;
        }
        EXPECT_EQ(outcomes[1].Rows.size(), 2u);
        EXPECT_EQ(outcomes[1].Fields, 2);
        EXPECT_EQ(outcomes[0].Fields, outcomes[1].Fields);
        EXPECT_EQ(outcomes[0].Rows, outcomes[1].Rows);
        EXPECT_EQ(outcomes[0].Count, outcomes[1].Count);
    }
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
}

// A text whose last statement is no SELECT ends with no result: the SELECT
// before it (its result sent ahead by servers that do so) went with its query
// on the server, and the client lets its copy and the copy's database go too.
TEST_P(TarnRemoteStatementResults, ALastStatementThatIsNoSelectLeavesNoResult)
{
    TBothSides both(GetParam().Version, GetParam().Compress);
    [[maybe_unused]] auto& [localFolder, fixture, local, session, remote] = both;
    const size_t directories = session->DirectoryCount();
    const int16_t references = remote.ReferenceCount();
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "canned");
        const std::string text =
            "SELECT ID, V FROM T WHERE ID > 4; DELETE FROM T WHERE ID = " + std::string(live ? "1" : "2");
        TOutcome outcomes[2];
        TDataDirectory* sides[2] = {&remote, &local.Directory};
        for (int side = 0; side < 2; ++side) {
            {
                TLocalQueryStatement statement(*sides[side]);
                statement.SetMaxRowCount(-1);
                statement.RequestLive = live;
                statement.Prepare(text);
                EXPECT_EQ(statement.Execute({}), nullptr);
                outcomes[side].Kind = statement.StatementKind;
                outcomes[side].RowsAffected = statement.RowsAffected;
                if (side == 0) {
                    EXPECT_EQ(statement.RemoteResult, nullptr);
                    EXPECT_EQ(statement.RemoteResultDirectory, nullptr);
                    EXPECT_EQ(session->DirectoryCount(), directories);
                    EXPECT_EQ(remote.ReferenceCount(), references);
                    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
                }
            }
            outcomes[side].Rows = RowsOf(*sides[side]);
        }
        EXPECT_EQ(outcomes[1].Kind, TStatementKind::skDelete);
        EXPECT_EQ(outcomes[0].Kind, outcomes[1].Kind);
        EXPECT_EQ(outcomes[0].RowsAffected, outcomes[1].RowsAffected);
        EXPECT_EQ(outcomes[0].Rows, outcomes[1].Rows);
        EXPECT_EQ(outcomes[1].Rows.size(), size_t(Rows - (live ? 2 : 1)));
    }
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
}

// Two live results of one table open at once, in two statements: the second
// result's table is already open on the client, which the server's choice
// of sending the description must agree with.
TEST_P(TarnRemoteStatementResults, TwoLiveResultsOfOneTableAreOpenAtOnce)
{
    TBothSides both(GetParam().Version, GetParam().Compress);
    [[maybe_unused]] auto& [localFolder, fixture, local, session, remote] = both;
    const size_t directories = session->DirectoryCount();
    std::vector<TResultRow> rows[2][2];
    TDataDirectory* sides[2] = {&remote, &local.Directory};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "remote" : "local");
        TLocalQueryStatement first(*sides[side]), second(*sides[side]);
        TLocalQueryStatement* statements[2] = {&first, &second};
        TDataCursor* results[2] = {};
        for (int i = 0; i < 2; ++i) {
            statements[i]->SetMaxRowCount(-1);
            statements[i]->RequestLive = true;
            statements[i]->Prepare("SELECT * FROM T WHERE ID > ?");
            results[i] = statements[i]->Execute({Integer(i == 0 ? 2 : 4)});
            ASSERT_NE(results[i], nullptr);
            EXPECT_TRUE(statements[i]->LiveResult);
        }
        // Both stay usable side by side.
        for (int i = 0; i < 2; ++i)
            rows[side][i] = ResultRows(*results[i]);
    }
    EXPECT_EQ(rows[1][0].size(), 4u);
    EXPECT_EQ(rows[1][1].size(), 2u);
    EXPECT_EQ(rows[0][0], rows[1][0]);
    EXPECT_EQ(rows[0][1], rows[1][1]);
    EXPECT_EQ(session->DirectoryCount(), directories);
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(TarnRemoteSides, TarnRemoteStatementResults, ResultSides,
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TarnRemoteStatementReplies, DamagedRepliesAreRefused)
{
    struct TDamage {
        const char* Name;
        int16_t Code;
        std::vector<uint8_t> Items;
    };
    auto items = [](const std::function<void(TarnFrameItems&)>& fill) {
        TarnFrameItems out;
        fill(out);
        return out.Bytes();
    };
    const std::vector<TDamage> damages = {
        {"short handle", 76, items([](auto& out) { out.template Value<int16_t>(1); })},
        {"no handle", 76, {}},
        {"kind out of range", 77, items([](auto& out) {
             out.template Value<uint8_t>(13);
             out.template Value<uint8_t>(0);
             out.template Value<uint8_t>(0);
             out.template Value<uint8_t>(0);
         })},
        {"kind zero", 77, items([](auto& out) {
             out.template Value<uint8_t>(0);
             out.template Value<uint8_t>(0);
             out.template Value<uint8_t>(0);
             out.template Value<uint8_t>(0);
         })},
        {"flags missing", 77, items([](auto& out) { out.template Value<uint8_t>(3); })},
        {"time of another width", 79, items([](auto& out) {
             out.template Value<float>(0);
             out.template Value<int32_t>(1);
         })},
        {"negative time", 79, items([](auto& out) {
             out.template Value<double>(-1);
             out.template Value<int32_t>(1);
         })},
        {"negative row count", 79, items([](auto& out) {
             out.template Value<double>(0);
             out.template Value<int32_t>(-3);
         })},
        {"row count missing", 79, items([](auto& out) { out.template Value<double>(0); })},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.Name);
        TRemoteFixture fixture;
        MakeTable(fixture.Folder.Path());
        auto session = fixture.LoggedIn();
        TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
        fixture.Server.SetFault(damage.Code, TarnTestServer::TFault::ReplaceReply, damage.Items);
        std::optional<TLocalQueryStatement> statement;
        bool connected = true;
        const int code = ErrorCodeOf([&] {
            try {
                statement.emplace(remote);
                statement->Prepare("UPDATE T SET V = 1 WHERE ID = ?");
                statement->Execute({Integer(2)});
            } catch (...) {
                connected = session->Connected();
                throw;
            }
        });
        EXPECT_EQ(code, TARN_UNCOMPRESS);
        EXPECT_FALSE(connected);
    }
}

TEST(TarnRemoteStatementReplies, DamagedResultCursorsAreRefused)
{
    // An execute reply whose result is cut short or not marked as the
    // statement's result (the client would free it as a cursor of its own).
    struct TDamage {
        const char* Name;
        uint8_t ResultFlag;
        bool Description;
    };
    for (const TDamage& damage : {TDamage{"not a result", 0, true}, TDamage{"no description", 1, false}}) {
        SCOPED_TRACE(damage.Name);
        TRemoteFixture fixture(30500);
        MakeTable(fixture.Folder.Path());
        auto session = fixture.LoggedIn();
        TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
        TarnFrameItems out;
        out.Value<double>(0);
        out.Value<int32_t>(1);
        out.Value<int32_t>(77);
        out.Text("RESULT");
        for (uint8_t flag : {uint8_t(0), uint8_t(1), uint8_t(1), damage.ResultFlag, uint8_t(0)})
            out.Value<uint8_t>(flag);
        if (damage.Description)
            out.Value<uint8_t>(0);
        fixture.Server.SetFault(79, TarnTestServer::TFault::ReplaceReply, out.Bytes());
        TLocalQueryStatement statement(remote);
        statement.SetMaxRowCount(-1);
        statement.Prepare("SELECT ID FROM T WHERE ID = ?");
        EXPECT_EQ(ErrorCodeOf([&] { statement.Execute({Integer(1)}); }), TARN_UNCOMPRESS);
        EXPECT_FALSE(session->Connected());
        EXPECT_EQ(statement.RemoteResult, nullptr);
    }
}

TEST(TarnRemoteStatementReplies, CallbacksAreServedWhileTheStatementRuns)
{
    TRemoteFixture fixture;
    MakeTable(fixture.Folder.Path());
    auto session = fixture.LoggedIn();
    TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
    auto items = [](std::initializer_list<std::pair<int, int>> values) {
        TarnFrameItems out;
        for (const auto& [width, value] : values)
            width == 2 ? out.Value<int16_t>(int16_t(value)) : out.Value<uint8_t>(uint8_t(value));
        return out.Bytes();
    };
    // Password without a handler, progress (the handler aborts), a step, a
    // kind this client does not know, and the server announcing a START
    // TRANSACTION, which the directory mirrors without a request.
    fixture.Server.SetCallbacks(79, {{11, {}},
                                     {12, items({{2, 40}, {1, 0}})},
                                     {14, items({{2, 7}})},
                                     {99, {}},
                                     {13, items({{1, 10}, {1, 0}, {1, 0}, {1, 0}})}});
    TLocalQueryStatement statement(remote);
    std::vector<int32_t> percents;
    statement.ProgressHandler = [&](int32_t percent, bool& abort) {
        percents.push_back(percent);
        abort = true;
    };
    statement.Prepare("UPDATE T SET V = 1 WHERE ID <= ?");
    const size_t before = fixture.Server.RequestCodes().size();
    statement.Execute({Integer(3)});
    EXPECT_EQ(statement.RowsAffected, 3);
    EXPECT_EQ(percents, std::vector<int32_t>{40});
    const auto answers = fixture.Server.CallbackAnswers();
    const std::vector<uint8_t> no = {1, 0, 0, 0, 0}, yes = {1, 0, 0, 0, 1};
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], no);
    EXPECT_EQ(answers[1], yes);
    EXPECT_EQ(statement.StatementKind, TStatementKind::skStartTransaction);
    EXPECT_TRUE(remote.InTransaction());
    // Nothing but the execute was asked (answers are not requests).
    const auto codes = fixture.Server.RequestCodes();
    EXPECT_EQ(std::vector<int16_t>(codes.begin() + long(before), codes.end()), std::vector<int16_t>{79});
    remote.RollbackTransaction(true);
}

// The announcement of a SELECT's result without the result after it.
TEST(TarnRemoteStatementReplies, AnAnnouncedSelectWithoutItsResultIsRefused)
{
    TRemoteFixture fixture;
    MakeTable(fixture.Folder.Path());
    auto session = fixture.LoggedIn();
    TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
    TarnFrameItems announced;
    for (uint8_t value : {1, 0, 0, 0})
        announced.Value<uint8_t>(value);
    fixture.Server.SetCallbacks(79, {{13, announced.Bytes()}});
    {
        TLocalQueryStatement statement(remote);
        statement.Prepare("UPDATE T SET V = 1 WHERE ID <= ?");
        EXPECT_EQ(ErrorCodeOf([&] { statement.Execute({Integer(2)}); }), TARN_UNCOMPRESS);
        EXPECT_FALSE(session->Connected());
        EXPECT_EQ(statement.RemoteResult, nullptr);
    }
    // The session takes up its link again for the next statement.
    TLocalQueryStatement next(remote);
    next.Prepare("UPDATE T SET V = 1 WHERE ID <= ?");
    next.Execute({Integer(1)});
    EXPECT_EQ(next.RowsAffected, 1);
}

TEST(TarnRemoteStatementReplies, ServerErrorsAndSelectResults)
{
    TRemoteFixture fixture;
    MakeTable(fixture.Folder.Path());
    auto session = fixture.LoggedIn();
    TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
    tavix::test::ScratchFolder localFolder{"tarn-statement-local-"};
    MakeTable(localFolder.Path());
    TDatabase local(localFolder.Path());
    {
        TLocalQueryStatement statement(remote);
        TLocalQueryStatement here(local.Directory);
        // The server's parse and bind errors come back with their own codes.
        for (const char* bad : {"UPDATE T SET", "UPDATE NOWHERE SET V = 1"}) {
            SCOPED_TRACE(bad);
            const int code = ErrorCodeOf([&] { statement.Prepare(bad); });
            EXPECT_NE(code, 0);
            EXPECT_EQ(code, ErrorCodeOf([&] { here.Prepare(bad); }));
        }
        // A SELECT after them has its result.
        statement.SetMaxRowCount(-1);
        statement.Prepare("SELECT * FROM T WHERE ID = ?");
        TDataCursor* result = statement.Execute({Integer(2)});
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(ResultRows(*result).size(), 1u);
    }
    // The link is still good for the next statement.
    TLocalQueryStatement statement(remote);
    statement.Prepare("UPDATE T SET V = 1 WHERE ID <= ?");
    statement.Execute({Integer(2)});
    EXPECT_EQ(statement.RowsAffected, 2);
}

// Result items cut short, too long or of the wrong kind, in a prepare or
// execute reply: 15002 with the link closed, no result kept and every
// database reference given back.
TEST(TarnRemoteStatementReplies, DamagedResultItemsAreRefused)
{
    tavix::test::ScratchFolder localFolder{"tarn-statement-local-"};
    MakeTable(localFolder.Path());
    TDatabase local(localFolder.Path());
    // The description, position and index of T in record order, as a
    // server sends them for a live result of the table.
    auto describe = [&](TarnFrameItems& out, int64_t version, uint8_t index = RecordOrderIndex) {
        auto cursor = local.Open("T", false);
        cursor->SetIndexNumber(index);
        cursor->SetToBegin();
        tavix::test::OpenedReplyItems(*cursor, out, version);
    };
    struct TDamage {
        const char* Name;
        int64_t Version;
        int16_t Code;
        bool Live;
        // The reply items after the kind and flags of a prepare reply, or
        // after the time and count of an execute reply.
        std::function<void(TarnFrameItems&, const std::string& database)> Items;
    };
    auto result = [](TarnFrameItems& out, const std::string& name, uint8_t querySource) {
        out.Value<int32_t>(77);
        out.Text(name);
        for (uint8_t flag : {uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(1), querySource})
            out.Value<uint8_t>(flag);
    };
    const std::vector<TDamage> damages = {
        {"result name over 255", 32400, 77, false,
         [&](auto& out, const auto&) { result(out, std::string(300, 'R'), 0); }},
        {"result without description", 32400, 77, false, [&](auto& out, const auto&) { result(out, "R", 0); }},
        {"live result of no database", 32400, 77, true, [&](auto& out, const auto&) {
             out.Text("");
             result(out, "T", 1);
         }},
        {"live result not a source cursor", 32400, 77, true, [&](auto& out, const auto& database) {
             out.Text(database);
             result(out, "T", 0);
         }},
        {"field count over the limit", 32400, 77, true, [&](auto& out, const auto& database) {
             out.Text(database);
             result(out, "T", 1);
             describe(out, 32400);
             out.template Value<int16_t>(2000);
         }},
        {"negative field count", 30500, 79, true, [&](auto& out, const auto&) {
             result(out, "T", 1);
             describe(out, 30500);
             out.template Value<int16_t>(-1);
         }},
        {"short field descriptor", 32400, 77, true, [&](auto& out, const auto& database) {
             out.Text(database);
             result(out, "T", 1);
             describe(out, 32400);
             out.template Value<int16_t>(1);
             out.Add(std::vector<uint8_t>(700, 0).data(), 700);
         }},
        {"descriptors missing", 30500, 79, true, [&](auto& out, const auto&) {
             result(out, "T", 1);
             describe(out, 30500);
         }},
        {"position key of another width", 32400, 77, true, [&](auto& out, const auto& database) {
             out.Text(database);
             result(out, "T", 1);
             // A key of the primary index, said to be one of record order.
             TarnFrameItems whole;
             describe(whole, 32400, 0);
             std::vector<uint8_t> bytes = whole.Bytes();
             if (!bytes.empty())
                 bytes.back() = RecordOrderIndex;
             for (size_t at = 0; at + 4 <= bytes.size();) {
                 int32_t length = 0;
                 std::memcpy(&length, bytes.data() + at, 4);
                 out.Add(bytes.data() + at + 4, size_t(length));
                 at += 4 + size_t(length);
             }
         }},
        {"execute without the position", 32400, 79, false, [&](auto&, const auto&) {}},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.Name);
        TRemoteFixture fixture(damage.Version);
        MakeTable(fixture.Folder.Path());
        auto session = fixture.LoggedIn();
        TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
        const size_t directories = session->DirectoryCount();
        const int16_t references = remote.ReferenceCount();
        TarnFrameItems out;
        if (damage.Code == 77) {
            for (uint8_t value : {uint8_t(1), uint8_t(damage.Live), uint8_t(damage.Live), uint8_t(0)})
                out.Value<uint8_t>(value);
        } else {
            out.Value<double>(0);
            out.Value<int32_t>(1);
        }
        damage.Items(out, remote.Name());
        fixture.Server.SetFault(damage.Code, TarnTestServer::TFault::ReplaceReply, out.Bytes());
        TLocalQueryStatement statement(remote);
        statement.SetMaxRowCount(-1);
        statement.RequestLive = damage.Live;
        bool connected = true;
        const int code = ErrorCodeOf([&] {
            try {
                statement.Prepare(damage.Live ? "SELECT ID FROM T WHERE ID > ?" : "SELECT ID, V FROM T WHERE V > ? ORDER BY V");
                statement.Execute({Integer(1)});
            } catch (...) {
                connected = session->Connected();
                throw;
            }
        });
        EXPECT_EQ(code, TARN_UNCOMPRESS);
        EXPECT_FALSE(connected);
        EXPECT_EQ(statement.RemoteResult, nullptr);
        EXPECT_EQ(session->DirectoryCount(), directories);
        EXPECT_EQ(remote.ReferenceCount(), references);
    }
}

// A live result in a database the client has not opened: the database is
// opened by name in the middle of the prepare reply, whose remaining items
// (the field list) are read afterwards; the result lets go of it again.
TEST(TarnRemoteStatementReplies, ALiveResultOpensItsDatabaseByName)
{
    tavix::test::ScratchFolder localFolder{"tarn-statement-local-"};
    MakeTable(localFolder.Path());
    TDatabase local(localFolder.Path());
    auto source = local.Open("T", false);
    source->SetIndexNumber(RecordOrderIndex);
    source->SetToBegin();
    TRemoteFixture fixture;
    MakeTable(fixture.Folder.Path());
    auto session = fixture.LoggedIn();
    TDataDirectory& remote = session->OpenDirectory(fixture.Folder.Path(), "");
    TarnFrameItems out;
    for (uint8_t value : {1, 1, 1, 0})
        out.Value<uint8_t>(value);
    out.Text("Other");
    out.Value<int32_t>(77);
    out.Text("T");
    for (uint8_t flag : {0, 0, 0, 1, 1})
        out.Value<uint8_t>(flag);
    tavix::test::OpenedReplyItems(*source, out, 32400);
    // The result shows V alone.
    out.Value<int16_t>(1);
    TFieldDescriptor v = source->Descriptors[1];
    v.FieldNo = 1;
    out.Add(&v, sizeof v);
    fixture.Server.SetFault(77, TarnTestServer::TFault::ReplaceReply, out.Bytes());
    const size_t directories = session->DirectoryCount();
    {
        TLocalQueryStatement statement(remote);
        statement.SetMaxRowCount(-1);
        statement.RequestLive = true;
        const size_t before = fixture.Server.RequestCodes().size();
        statement.Prepare("SELECT V FROM T");
        const auto codes = fixture.Server.RequestCodes();
        EXPECT_EQ(std::vector<int16_t>(codes.begin() + long(before), codes.end()), (std::vector<int16_t>{77, 5}));
        ASSERT_NE(statement.RemoteResult, nullptr);
        EXPECT_EQ(statement.ResultDatabase, "Other");
        EXPECT_EQ(statement.RemoteResult->Directory.Name(), "Other");
        ASSERT_EQ(statement.RemoteResult->FieldCount, 1);
        EXPECT_EQ(statement.RemoteResult->Descriptors[0].FieldName.Get(), "V");
        EXPECT_EQ(session->DirectoryCount(), directories + 1);
        EXPECT_TRUE(session->Connected());
    }
    EXPECT_EQ(session->DirectoryCount(), directories);
}

} // namespace
} // namespace tarn::test
