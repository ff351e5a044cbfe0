// One writer appending rows with a commit each while two readers look rows
// up by their primary key, each on its own thread with its own session or
// connection, started together and timed until the last one ends.
#include "Workloads.h"

#include <exception>
#include <thread>

namespace tarnbench {

namespace {

constexpr int kWriterRows = 500;
constexpr int kReaderLookups = 2000;

// Runs the writer and both readers at once; the answer is what the readers
// found (rows that existed before the writer began) and the final count.
template <class TWriter, class TReader>
int64_t RunTogether(TWriter writer, TReader reader)
{
    std::exception_ptr failures[3];
    int64_t found[2] = {};
    std::thread threads[3] = {
        std::thread([&] {
            try {
                writer();
            } catch (...) {
                failures[0] = std::current_exception();
            }
        }),
        std::thread([&] {
            try {
                found[0] = reader(17u);
            } catch (...) {
                failures[1] = std::current_exception();
            }
        }),
        std::thread([&] {
            try {
                found[1] = reader(19u);
            } catch (...) {
                failures[2] = std::current_exception();
            }
        }),
    };
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return found[0] + found[1];
}

} // namespace

TWorkload WriterWithReaders()
{
    return {"one writer (" + std::to_string(kWriterRows) + " commits), two readers (" +
                std::to_string(kReaderLookups) + " lookups each)",
            kWriterRows + 2 * kReaderLookups,
            [](TWorld& w) {
                const std::string folder = w.Scratch.Path();
                const int64_t found = RunTogether(
                    [&] {
                        TTarnSide writer(folder, w.Settings);
                        writer.Open("BULK");
                        for (int32_t id = w.Rows + 1; id <= w.Rows + kWriterRows; ++id)
                            writer.Append(id, w.Rows);
                    },
                    [&](uint32_t seed) {
                        TTarnSide reader(folder, w.Settings);
                        reader.Open("BULK");
                        int64_t sum = 0;
                        for (int32_t id : Probes(w.Rows, kReaderLookups, seed))
                            sum += reader.FindById(id);
                        return sum;
                    });
                return TRun{found + w.Tarn.RecordCount(), {}};
            },
            [](TWorld& w) {
                const std::string path = w.Scratch.Path() + "/bench.db";
                const int64_t found = RunTogether(
                    [&] {
                        TSqliteSide writer(path, w.Settings);
                        for (int32_t id = w.Rows + 1; id <= w.Rows + kWriterRows; ++id)
                            writer.Append("BULK", id, w.Rows);
                    },
                    [&](uint32_t seed) {
                        TSqliteSide reader(path, w.Settings);
                        int64_t sum = 0;
                        for (int32_t id : Probes(w.Rows, kReaderLookups, seed))
                            sum += reader.Sum("SELECT I FROM BULK WHERE ID = ?", {id}, nullptr, true);
                        return sum;
                    });
                return TRun{found + w.Sqlite.Sum("SELECT COUNT(*) FROM BULK", {}), {}};
            }};
}

} // namespace tarnbench
