// One million rows of five columns from the PostgreSQL test service, read
// through the query dataset and through bare libpq (a cursor fetched 1,000
// rows at a time, every value touched) in one run; prints both and the
// ratio. Then the time to the first row of a 1,000,000-row and a 1,000-row
// table, and the rows the dataset holds then, which must not grow with the
// table. Needs the settings of build/services.env in the environment.
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/pg/PgApi.h"
#include "platform/access/pg/PgClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using tavix::access::TConnectionParams;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

TConnectionParams Params()
{
    TConnectionParams params;
    params.Host = Env("TAVIX_PG_HOST");
    params.Port = std::atoi(Env("TAVIX_PG_PORT").c_str());
    params.User = Env("TAVIX_PG_USER");
    params.Database = Env("TAVIX_PG_DATABASE");
    return params;
}

double datasetSeconds = 0, libpqSeconds = 0;

void BM_QueryDataSet(benchmark::State& state)
{
    auto connection = tavix::access::pg::Connect(Params());
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        tavix::access::TSqlQuery query;
        query.SetConnection(connection);
        query.SetPacketRecords(1000);
        query.SetSQL("SELECT * FROM bench_big");
        query.Open();
        int64_t sum = 0;
        auto& fields = query.Fields();
        for (; !query.Eof(); query.Next())
            for (const auto& field : fields)
                sum += int64_t(field->AsString().size());
        benchmark::DoNotOptimize(sum);
        datasetSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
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
        int64_t sum = 0;
        for (;;) {
            PGresult* result = api.PQexec(connection, "FETCH FORWARD 1000 FROM c");
            int rows = api.PQntuples(result), columns = api.PQnfields(result);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    sum += std::string(api.PQgetvalue(result, r, c), size_t(api.PQgetlength(result, r, c))).size();
            api.PQclear(result);
            if (rows == 0)
                break;
        }
        api.PQclear(api.PQexec(connection, "CLOSE c"));
        api.PQclear(api.PQexec(connection, "COMMIT"));
        benchmark::DoNotOptimize(sum);
        libpqSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    api.PQfinish(connection);
}

void BM_FirstRow(benchmark::State& state)
{
    auto connection = tavix::access::pg::Connect(Params());
    std::string table = state.range(0) == 1000000 ? "bench_big" : "bench_small";
    int held = 0;
    for (auto _ : state) {
        tavix::access::TSqlQuery query;
        query.SetConnection(connection);
        query.SetSQL("SELECT * FROM " + table);
        query.Open();
        benchmark::DoNotOptimize(query.Fields()[0]->AsString());
        held = query.RowCount();
    }
    state.counters["rows_held"] = held;
}

BENCHMARK(BM_QueryDataSet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpq)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRow)->Arg(1000)->Arg(1000000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (Env("TAVIX_PG_HOST").empty()) {
        std::fprintf(stderr, "access_fetch: start scripts/services and load build/services.env first\n");
        return 2;
    }
    {
        auto connection = tavix::access::pg::Connect(Params());
        connection->ExecSQL("DROP TABLE IF EXISTS bench_big");
        connection->ExecSQL("DROP TABLE IF EXISTS bench_small");
        connection->ExecSQL("CREATE TABLE bench_big AS SELECT g AS id, g * 2::bigint AS twice, 'name ' || g AS name, "
                            "g / 7.0 AS ratio, DATE '2000-01-01' + g % 3650 AS day FROM generate_series(1, 1000000) g");
        connection->ExecSQL("CREATE TABLE bench_small AS SELECT * FROM bench_big WHERE id <= 1000");
        connection->ExecSQL("ANALYZE bench_big");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (libpqSeconds > 0)
        std::printf("query dataset %.3f s, bare libpq %.3f s, ratio %.2f\n", datasetSeconds, libpqSeconds,
                    datasetSeconds / libpqSeconds);
    auto connection = tavix::access::pg::Connect(Params());
    connection->ExecSQL("DROP TABLE bench_big");
    connection->ExecSQL("DROP TABLE bench_small");
    return 0;
}
