// One million rows of five columns from each test server (PostgreSQL,
// MariaDB, Firebird), read through the query dataset and through the bare
// client library (every value touched) in one run; both sides must read the
// same sums (of the two integer columns and of the names' lengths) before a
// pair counts. Prints each pair and its ratio, 1.5 / (our time / the bare
// library's), so that 1.0 or more meets the goal of at most 1.5 times, and
// the machine's load beside them. Then the time to the first row of a
// 1,000,000-row and a 1,000-row PostgreSQL table, the time closing it takes
// then, and the rows the dataset holds, which must not grow with the table.
// Needs the settings of build/services.env in the environment; a server
// whose settings are absent, or whose benchmarks a --benchmark_filter
// leaves out, is left out.
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/fb/FbApi.h"
#include "platform/access/fb/FbClient.h"
#include "platform/access/mysql/MySqlApi.h"
#include "platform/access/mysql/MySqlClient.h"
#include "platform/access/pg/PgApi.h"
#include "platform/access/pg/PgClient.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using tavix::access::TConnectionParams;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

TConnectionParams Params(const char* prefix = "TAVIX_PG_")
{
    const std::string p = prefix;
    TConnectionParams params;
    params.Host = Env((p + "HOST").c_str());
    params.Port = std::atoi(Env((p + "PORT").c_str()).c_str());
    params.User = Env((p + "USER").c_str());
    params.Password = Env((p + "PASSWORD").c_str());
    params.Database = Env((p + "DATABASE").c_str());
    return params;
}

std::shared_ptr<tavix::access::TSqlConnection> MariaDb()
{
    return tavix::access::mysql::Connect(Params("TAVIX_MARIADB_"));
}

std::shared_ptr<tavix::access::TSqlConnection> Firebird()
{
    return tavix::access::fb::Connect(Params("TAVIX_FB_"));
}

// Seconds of the last run of each side, by server, and what each read.
struct Sides {
    double dataset = 0, bare = 0;
    int64_t datasetSum = 0, bareSum = 0;
};
Sides pgSides, mariaSides, fbSides;

// The sum both sides give: the two integer columns and the names' lengths.
int64_t RowSum(int64_t id, int64_t twice, size_t nameLength)
{
    return id + twice + int64_t(nameLength);
}

// An integer the library gives as text.
int64_t TextInteger(const char* text, size_t length)
{
    int64_t value = 0;
    std::from_chars(text, text + length, value);
    return value;
}

// Reads every row of the big table through the query dataset, touching
// every value as text; answers the seconds it took.
double ReadThroughDataSet(const std::shared_ptr<tavix::access::TSqlConnection>& connection, int64_t& checkSum)
{
    auto start = std::chrono::steady_clock::now();
    tavix::access::TSqlQuery query;
    query.SetConnection(connection);
    query.SetPacketRecords(1000);
    query.SetSQL("SELECT * FROM bench_big");
    query.Open();
    int64_t sum = 0;
    checkSum = 0;
    auto& fields = query.Fields();
    for (; !query.Eof(); query.Next()) {
        for (const auto& field : fields)
            sum += int64_t(field->AsString().size());
        checkSum += RowSum(fields[0]->AsLargeInt(), fields[1]->AsLargeInt(), fields[2]->AsString().size());
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QueryDataSet(benchmark::State& state)
{
    auto connection = tavix::access::pg::Connect(Params());
    for (auto _ : state)
        pgSides.dataset = ReadThroughDataSet(connection, pgSides.datasetSum);
}

void BM_MariaDbDataSet(benchmark::State& state)
{
    auto connection = MariaDb();
    for (auto _ : state)
        mariaSides.dataset = ReadThroughDataSet(connection, mariaSides.datasetSum);
}

void BM_FirebirdDataSet(benchmark::State& state)
{
    auto connection = Firebird();
    for (auto _ : state)
        fbSides.dataset = ReadThroughDataSet(connection, fbSides.datasetSum);
}

void BM_BareLibpq(benchmark::State& state)
{
    tavix::sys::DynamicLibrary library("libpq.so.5");
    tavix::access::pg::PgApi api(library);
    TConnectionParams params = Params();
    std::string port = std::to_string(params.Port);
    const char* keys[] = {"host", "port", "user", "dbname", nullptr};
    const char* values[] = {params.Host.c_str(), port.c_str(), params.User.c_str(), params.Database.c_str(), nullptr};
    PGconn* connection = api.PQconnectdbParams(keys, values, 0);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        api.PQclear(api.PQexec(connection, "BEGIN"));
        api.PQclear(api.PQexec(connection, "DECLARE c NO SCROLL CURSOR FOR SELECT * FROM bench_big"));
        int64_t sum = 0, check = 0;
        for (;;) {
            PGresult* result = api.PQexec(connection, "FETCH FORWARD 1000 FROM c");
            int rows = api.PQntuples(result), columns = api.PQnfields(result);
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c)
                    sum += std::string(api.PQgetvalue(result, r, c), size_t(api.PQgetlength(result, r, c))).size();
                check += RowSum(TextInteger(api.PQgetvalue(result, r, 0), size_t(api.PQgetlength(result, r, 0))),
                                TextInteger(api.PQgetvalue(result, r, 1), size_t(api.PQgetlength(result, r, 1))),
                                size_t(api.PQgetlength(result, r, 2)));
            }
            api.PQclear(result);
            if (rows == 0)
                break;
        }
        api.PQclear(api.PQexec(connection, "CLOSE c"));
        api.PQclear(api.PQexec(connection, "COMMIT"));
        benchmark::DoNotOptimize(sum);
        pgSides.bareSum = check;
        pgSides.bare = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    api.PQfinish(connection);
}

// The binding's own way through the library (a prepared statement, its
// rows fetched into text buffers), with nothing of ours in between.
void BM_BareLibmariadb(benchmark::State& state)
{
    using namespace tavix::access::mysql;
    tavix::sys::DynamicLibrary library("libmariadb.so.3");
    MySqlApi api(library);
    TConnectionParams params = Params("TAVIX_MARIADB_");
    MYSQL* connection = api.mysql_init(nullptr);
    if (!api.mysql_real_connect(connection, params.Host.c_str(), params.User.c_str(), params.Password.c_str(),
                                params.Database.c_str(), unsigned(params.Port), nullptr, 0)) {
        state.SkipWithError(api.mysql_error(connection));
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        MYSQL_STMT* statement = api.mysql_stmt_init(connection);
        const char* sql = "SELECT * FROM bench_big";
        api.mysql_stmt_prepare(statement, sql, std::strlen(sql));
        api.mysql_stmt_execute(statement);
        MYSQL_RES* metadata = api.mysql_stmt_result_metadata(statement);
        const unsigned columns = api.mysql_num_fields(metadata);
        api.mysql_free_result(metadata);
        std::vector<MYSQL_BIND> binds(columns);
        std::vector<std::vector<char>> buffers(columns, std::vector<char>(64));
        std::vector<unsigned long> lengths(columns);
        std::vector<my_bool> nulls(columns);
        for (unsigned c = 0; c < columns; ++c) {
            std::memset(&binds[c], 0, sizeof binds[c]);
            binds[c].buffer_type = MYSQL_TYPE_STRING;
            binds[c].buffer = buffers[c].data();
            binds[c].buffer_length = buffers[c].size();
            binds[c].length = &lengths[c];
            binds[c].is_null = &nulls[c];
        }
        api.mysql_stmt_bind_result(statement, binds.data());
        int64_t sum = 0, check = 0;
        while (api.mysql_stmt_fetch(statement) == 0) {
            for (unsigned c = 0; c < columns; ++c)
                sum += std::string(buffers[c].data(), lengths[c]).size();
            check += RowSum(TextInteger(buffers[0].data(), lengths[0]), TextInteger(buffers[1].data(), lengths[1]),
                            lengths[2]);
        }
        api.mysql_stmt_close(statement);
        benchmark::DoNotOptimize(sum);
        mariaSides.bareSum = check;
        mariaSides.bare = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    api.mysql_close(connection);
}

// A cursor of the DSQL calls fetched row by row into the described buffers.
void BM_BareFbclient(benchmark::State& state)
{
    using namespace tavix::access::fb;
    tavix::sys::DynamicLibrary library("libfbclient.so.2");
    FbApi api(library);
    TConnectionParams params = Params("TAVIX_FB_");
    const std::string database = params.Host + "/" + std::to_string(params.Port) + ":" + params.Database;
    std::string dpb(1, char(isc_dpb_version1));
    for (auto [item, value] : {std::pair<char, std::string>{isc_dpb_user_name, params.User},
                               {isc_dpb_password, params.Password}, {isc_dpb_lc_ctype, "UTF8"}}) {
        dpb += item;
        dpb += char(value.size());
        dpb += value;
    }
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    api.isc_attach_database(status, short(database.size()), database.c_str(), &db, short(dpb.size()), dpb.data());
    if (status[0] == 1 && status[1]) {
        state.SkipWithError("cannot attach the Firebird database");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        isc_tr_handle transaction = 0;
        api.isc_start_transaction(status, &transaction, 1, &db, 0, nullptr);
        isc_stmt_handle statement = 0;
        api.isc_dsql_allocate_statement(status, &db, &statement);
        std::vector<char> area(XSQLDA_LENGTH(16));
        auto* out = reinterpret_cast<XSQLDA*>(area.data());
        out->version = SQLDA_VERSION1;
        out->sqln = 16;
        api.isc_dsql_prepare(status, &transaction, &statement, 0, "SELECT * FROM bench_big", 3, out);
        std::vector<std::vector<char>> buffers(size_t(out->sqld));
        std::vector<ISC_SHORT> nulls(size_t(out->sqld));
        for (int c = 0; c < out->sqld; ++c) {
            XSQLVAR& var = out->sqlvar[c];
            buffers[size_t(c)].resize(size_t(var.sqllen) + 2);
            var.sqldata = buffers[size_t(c)].data();
            var.sqlind = &nulls[size_t(c)];
        }
        api.isc_dsql_execute(status, &transaction, &statement, SQLDA_VERSION1, nullptr);
        int64_t sum = 0, check = 0;
        while (api.isc_dsql_fetch(status, &statement, SQLDA_VERSION1, out) == 0) {
            for (int c = 0; c < out->sqld; ++c) {
                const XSQLVAR& var = out->sqlvar[c];
                sum += (var.sqltype & ~1) == SQL_VARYING ? *reinterpret_cast<const short*>(var.sqldata) : var.sqllen;
            }
            int32_t id;
            int64_t twice;
            uint16_t nameLength;
            std::memcpy(&id, out->sqlvar[0].sqldata, sizeof id);
            std::memcpy(&twice, out->sqlvar[1].sqldata, sizeof twice);
            std::memcpy(&nameLength, out->sqlvar[2].sqldata, sizeof nameLength);
            check += RowSum(id, twice, nameLength);
        }
        api.isc_dsql_free_statement(status, &statement, DSQL_drop);
        api.isc_commit_transaction(status, &transaction);
        benchmark::DoNotOptimize(sum);
        fbSides.bareSum = check;
        fbSides.bare = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    api.isc_detach_database(status, &db);
}

// Timed to the first value read; closing the query right after (the
// server's cursor dropped, the rows held given back) is counted apart, as
// close_ms, so that a cost moved from the open to the close shows.
void BM_FirstRow(benchmark::State& state)
{
    auto connection = tavix::access::pg::Connect(Params());
    std::string table = state.range(0) == 1000000 ? "bench_big" : "bench_small";
    int held = 0;
    double closing = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto query = std::make_unique<tavix::access::TSqlQuery>();
        query->SetConnection(connection);
        query->SetSQL("SELECT * FROM " + table);
        query->Open();
        benchmark::DoNotOptimize(query->Fields()[0]->AsString());
        held = query->RowCount();
        auto first = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
        query.reset();
        closing += std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    }
    state.counters["rows_held"] = held;
    state.counters["close_ms"] = 1000 * closing / double(state.iterations());
}

BENCHMARK(BM_QueryDataSet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpq)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MariaDbDataSet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibmariadb)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirebirdDataSet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFbclient)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRow)->Arg(1000)->Arg(1000000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The big table on one server: made by the given statements, dropped after.
struct BenchTables {
    std::shared_ptr<tavix::access::TSqlConnection> connection;
    std::vector<std::string> drops;
    BenchTables(std::function<std::shared_ptr<tavix::access::TSqlConnection>()> connect,
                const std::vector<std::string>& make, std::vector<std::string> dropping)
        : connection(connect()), drops(std::move(dropping))
    {
        for (const std::string& drop : drops) {
            try {
                connection->ExecSQL(drop);
            } catch (const std::exception&) {
                // Absent: nothing to drop.
            }
        }
        for (const std::string& sql : make)
            connection->ExecSQL(sql);
    }
    ~BenchTables()
    {
        for (const std::string& drop : drops) {
            try {
                connection->ExecSQL(drop);
            } catch (const std::exception&) {
                // Left for the next run to drop.
            }
        }
    }
};

// The goal: the query dataset takes at most this many times the bare library's time.
constexpr double Goal = 1.5;

struct Worst {
    double ratio = 0;
    const char* server = nullptr;
    bool mismatch = false;
};

void PrintRatio(const char* server, const char* library, const Sides& sides, Worst& worst)
{
    if (sides.bare <= 0 || sides.dataset <= 0)
        return;
    if (sides.datasetSum != sides.bareSum) {
        std::printf("%s: the sides read different values (query dataset %lld, bare %s %lld); not counted\n", server,
                    static_cast<long long>(sides.datasetSum), library, static_cast<long long>(sides.bareSum));
        worst.mismatch = true;
        return;
    }
    const double ratio = Goal / (sides.dataset / sides.bare);
    std::printf("%s: query dataset %.3f s, bare %s %.3f s, %.2f times, ratio %.2f\n", server, sides.dataset, library,
                sides.bare, sides.dataset / sides.bare, ratio);
    if (!worst.server || ratio < worst.ratio)
        worst = {ratio, server, worst.mismatch};
}

} // namespace

int main(int argc, char** argv)
{
    if (Env("TAVIX_PG_HOST").empty()) {
        std::fprintf(stderr, "access_fetch: start scripts/services and load build/services.env first\n");
        return 2;
    }
    // A filter given on the command line picks the benchmarks; only the
    // servers it selects get their big table (each takes a while to fill).
    std::string given;
    std::vector<char*> arguments(argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            given = argv[i] + 19;
    // Matched as the library matches it: a search in each full name. A
    // filter that is no pattern selects every server (the library then says
    // what is wrong with it).
    const auto selects = [&given](std::initializer_list<const char*> names) {
        if (given.empty())
            return true;
        try {
            const std::regex pattern(given);
            for (const char* name : names)
                if (std::regex_search(name, pattern))
                    return true;
            return false;
        } catch (const std::regex_error&) {
            return true;
        }
    };
    std::vector<std::unique_ptr<BenchTables>> tables;
    std::string filter;
    if (selects({"BM_QueryDataSet/iterations:1", "BM_BareLibpq/iterations:1",
                 "BM_FirstRow/1000/iterations:20/manual_time", "BM_FirstRow/1000000/iterations:20/manual_time"})) {
        tables.push_back(std::make_unique<BenchTables>(
            [] { return tavix::access::pg::Connect(Params()); },
            std::vector<std::string>{
                "CREATE TABLE bench_big AS SELECT g AS id, g * 2::bigint AS twice, 'name ' || g AS name, "
                "g / 7.0 AS ratio, DATE '2000-01-01' + g % 3650 AS day FROM generate_series(1, 1000000) g",
                "CREATE TABLE bench_small AS SELECT * FROM bench_big WHERE id <= 1000", "ANALYZE bench_big"},
            std::vector<std::string>{"DROP TABLE bench_big", "DROP TABLE bench_small"}));
        filter = "BM_QueryDataSet|BM_BareLibpq|BM_FirstRow";
    }
    if (!Env("TAVIX_MARIADB_HOST").empty()
        && selects({"BM_MariaDbDataSet/iterations:1", "BM_BareLibmariadb/iterations:1"})) {
        tables.push_back(std::make_unique<BenchTables>(
            MariaDb,
            std::vector<std::string>{
                "CREATE TABLE bench_big AS SELECT seq AS id, seq * 2 AS twice, CONCAT('name ', seq) AS name, "
                "seq / 7.0 AS ratio, DATE '2000-01-01' + INTERVAL (seq % 3650) DAY AS day FROM seq_1_to_1000000"},
            std::vector<std::string>{"DROP TABLE bench_big"}));
        filter += "|BM_MariaDbDataSet|BM_BareLibmariadb";
    }
    if (!Env("TAVIX_FB_HOST").empty()
        && selects({"BM_FirebirdDataSet/iterations:1", "BM_BareFbclient/iterations:1"})) {
        tables.push_back(std::make_unique<BenchTables>(
            Firebird,
            std::vector<std::string>{
                "CREATE TABLE bench_big (id INTEGER, twice BIGINT, name VARCHAR(20), ratio NUMERIC(18, 6), dated DATE)",
                "INSERT INTO bench_big WITH RECURSIVE d AS (SELECT 0 AS n FROM RDB$DATABASE UNION ALL "
                "SELECT n + 1 FROM d WHERE n < 99), g AS (SELECT a.n * 10000 + b.n * 100 + c.n + 1 AS i "
                "FROM d a CROSS JOIN d b CROSS JOIN d c) SELECT i, i * 2, 'name ' || i, i / 7.0, "
                "DATEADD(MOD(i, 3650) DAY TO DATE '2000-01-01') FROM g"},
            std::vector<std::string>{"DROP TABLE bench_big"}));
        filter += "|BM_FirebirdDataSet|BM_BareFbclient";
    }
    std::string filterArgument = "--benchmark_filter=" + filter;
    if (given.empty())
        arguments.push_back(filterArgument.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both sides share a loaded machine: the load goes with the figures.
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f, %.2f, %.2f\n", load[0], load[1], load[2]);
    Worst worst;
    PrintRatio("PostgreSQL", "libpq", pgSides, worst);
    PrintRatio("MariaDB", "libmariadb", mariaSides, worst);
    PrintRatio("Firebird", "libfbclient", fbSides, worst);
    if (worst.server)
        std::printf("worst ratio: %.2f (%s, goal: at most %.1f times the bare library's time)\n", worst.ratio,
                    worst.server, Goal);
    return worst.mismatch ? 1 : 0;
}
