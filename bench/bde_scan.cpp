// Scanning a 1,000,000-row dBase table through the local-SQL virtual table
// against the same rows in a native SQLite table, in one run; prints both
// times and their ratio.

#include "platform/access/bde/DbfFile.h"
#include "platform/access/bde/LocalSql.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

using namespace tavix::access::bde;

constexpr int kRows = 1000000;

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<TLocalSql> sql;

    Fixture() {
        folder = std::filesystem::temp_directory_path() /
                 ("tavix-bde-scan-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::string name = (folder / "BIG.DBF").string();
        TDbfFile::Create(name, TDbfKind::dBase3, {{"ID", 'N', 8, 0, false}, {"NAME", 'C', 20, 0, false}}, 1252);
        // The rows are written as one block: the codec's own append writes
        // through to the file row by row, which would dominate the set-up.
        std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0, std::ios::end);
        f.seekp(-1, std::ios::cur);   // over the end-of-file mark
        std::string rec(29, ' ');
        std::string block;
        block.reserve(size_t(kRows) * rec.size() + 1);
        for (int i = 0; i < kRows; ++i) {
            std::snprintf(rec.data(), 10, " %8d", i);
            std::string n = "name " + std::to_string(i % 977);
            rec.replace(9, 20, n + std::string(20 - n.size(), ' '));
            block += rec;
        }
        block += '\x1A';
        f.write(block.data(), std::streamsize(block.size()));
        f.seekp(4);
        unsigned char count[4] = {kRows & 0xFF, (kRows >> 8) & 0xFF, (kRows >> 16) & 0xFF, 0};
        f.write(reinterpret_cast<const char*>(count), 4);
        f.close();
        sql = std::make_unique<TLocalSql>(folder.string());
        sql->Run("CREATE TABLE native(ID INTEGER, NAME TEXT)");
        sql->Run("INSERT INTO native WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(kRows - 1) + ") SELECT i, 'name ' || (i % 977) FROM n");
    }
    ~Fixture() {
        sql.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

const char* kVirtual = "SELECT COUNT(*), SUM(ID), COUNT(DISTINCT NAME) FROM \"BIG.DBF\"";
const char* kNative = "SELECT COUNT(*), SUM(ID), COUNT(DISTINCT NAME) FROM native";

void ScanVirtual(benchmark::State& state) {
    auto& f = TheFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.sql->Run(kVirtual));
    state.SetItemsProcessed(state.iterations() * kRows);
}

void ScanNative(benchmark::State& state) {
    auto& f = TheFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.sql->Run(kNative));
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(ScanVirtual)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScanNative)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double Seconds(const char* statement, std::string& result) {
    auto start = std::chrono::steady_clock::now();
    TLocalSqlResult r = TheFixture().sql->Run(statement);
    auto end = std::chrono::steady_clock::now();
    result.clear();
    for (const auto& v : r.Rows.at(0)) result += (v ? *v : "NULL") + " ";
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::string a, b;
    double virt = Seconds(kVirtual, a), native = Seconds(kNative, b);
    std::cout << "rows " << kRows << ": virtual table " << virt * 1000 << " ms (" << a << "), native "
              << native * 1000 << " ms (" << b << "), ratio " << virt / native << "\n";
    benchmark::Shutdown();
    return a == b ? 0 : 1;
}
