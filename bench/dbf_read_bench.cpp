// Reading a generated dBase table of five-field records through the table
// reader on demand, with a consumer's cell handler (so nothing is stored):
// records per second, and the peak resident size to show memory stays flat
// as the record count grows.
#include "import/KVDBF.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string TablePath(int64_t records)
{
    // The record count is part of the name, so each benchmark size has its own table.
    return "/tmp/dbf_read_bench_" + std::to_string(records) + ".dbf";
}

// NAME C(10), AMOUNT N(8,2), BORN D, OK L, COUNT N(6,0).
void WriteTable(int64_t records)
{
    // Truncation replaces a table left by an earlier run, and the stream's destructor flushes the
    // file before the reader opens it.
    std::ofstream out(TablePath(records), std::ios::binary | std::ios::trunc);
    const struct {
        const char* name;
        char type;
        uint8_t length, decimals;
    } fields[] = {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0},
                  {"COUNT", 'N', 6, 0}};
    // The leading 1 is the deletion flag, written as a space, so a record is 34 bytes. The
    // snprintf widths below must add up to the same sum.
    const uint16_t recordSize = 1 + 10 + 8 + 8 + 1 + 6;
    const uint16_t headerSize = 32 + 32 * 5 + 1;
    uint8_t header[32] = {0x03, 124, 1, 1};
    std::memcpy(header + 4, &records, 4);
    std::memcpy(header + 8, &headerSize, 2);
    std::memcpy(header + 10, &recordSize, 2);
    header[29] = 0x57;
    out.write(reinterpret_cast<const char*>(header), 32);
    for (const auto& f : fields) {
        char d[32] = {};
        // Copying at most 10 characters into zeroed bytes keeps the name terminated.
        std::strncpy(d, f.name, 10);
        d[11] = f.type;
        d[16] = char(f.length);
        d[17] = char(f.decimals);
        out.write(d, 32);
    }
    // Ends the field descriptors; this is the final 1 in headerSize.
    out.put('\x0D');
    char record[64];
    for (int64_t i = 0; i < records; ++i) {
        // Record 7 becomes n7, 1.00, 19570808, T and 7, each padded to its field width. The moduli
        // keep the values within those widths.
        std::snprintf(record, sizeof record, " %-10s%8.2f%04d%02d%02d%c%6d", ("n" + std::to_string(i % 100000)).c_str(),
                      double(i % 10000) / 7.0, 1950 + int(i % 70), 1 + int(i % 12), 1 + int(i % 28),
                      i % 2 ? 'T' : 'F', int(i % 999999));
        // Writing recordSize bytes leaves out snprintf's terminating zero.
        out.write(record, recordSize);
    }
    out.put('\x1A');
}

void BM_DbfReadOnDemand(benchmark::State& state)
{
    const int64_t records = state.range(0);
    WriteTable(records);
    int64_t cells = 0;
    for (auto _ : state) {
        // A new reader per iteration puts the header parsing into the measured time.
        tavix::importer::TDBF reader;
        reader.ReadOnDemand = true;
        reader.OnCellValue = [&](tavix::importer::TSpreadSheetFile*, int, int, int, int,
                                 const tavix::sys::Variant& value, tavix::db::TAlignment) {
            cells += !value.IsNull();
        };
        reader.FileName = TablePath(records);
        std::ifstream table(TablePath(records), std::ios::binary);
        reader.LoadFromStream(table);
        for (int64_t j = 0; j < records; ++j)
            reader.ReadRecord(int(j));
        reader.EndRead();
    }
    benchmark::DoNotOptimize(cells);
    state.SetItemsProcessed(state.iterations() * records);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the highest mark of the whole process, so the sizes run
    // in ascending order.
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
    std::remove(TablePath(records).c_str());
}

BENCHMARK(BM_DbfReadOnDemand)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
