// `tarnctl append` of a long CSV file beside sqlite3's .import of the same
// file into a table of the same fields, each run as its own process: the
// time and the peak resident memory of each. Rows come from
// TAVIX_APPEND_ROWS (default 1000000). Ratios are ours over the peer's in
// throughput (SQLite's time over tarnctl's) and in memory (SQLite's peak over
// tarnctl's); the last line names the worst.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The result of one child process. The exit code stays -1 unless the child ended by itself, so a
// child killed by a signal never looks like a success.
struct TRun {
    int ExitCode = -1;
    double Seconds = 0;
    long PeakKiB = 0;
};

// Runs a program, standard input from `input` when given, output discarded.
TRun Run(const std::vector<std::string>& arguments, const std::string& input = {})
{
    // The array holds pointers into the strings of `arguments`, which outlive the call. execvp
    // needs the closing null pointer to find the end.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Taken before the fork and read after the wait, so the time includes starting the program and
    // its exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (!input.empty()) {
            const int in = open(input.c_str(), O_RDONLY);
            dup2(in, STDIN_FILENO);
        }
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit leaves the buffers and exit handlers copied from
        // the parent untouched; the parent sees exit code 127 and reports the failure.
        _exit(127);
    }
    TRun run;
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this child. The totals getrusage keeps for children
    // would give the largest peak of all those run so far. On Linux ru_maxrss is in KiB.
    if (wait4(child, &status, 0, &usage) == child) {
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.PeakKiB = usage.ru_maxrss;
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

struct TScratch {
    std::filesystem::path Folder;
    std::string Csv;
    long Rows = 0;

    TScratch()
    {
        const char* rows = std::getenv("TAVIX_APPEND_ROWS");
        Rows = rows && *rows ? std::atol(rows) : 1000000;
        // mkdtemp replaces the X characters in place, so the name must be a writable array.
        char name[] = "/tmp/tarnctl_append_XXXXXX";
        Folder = mkdtemp(name);
        Csv = (Folder / "rows.csv").string();
        std::ofstream out(Csv, std::ios::binary);
        out << "ID,NAME,AMOUNT,NOTE\r\n";
        // Row 1 reads 1,"Customer 1, Ltd",0.25, with an empty note. Every hundredth row has a
        // quoted note with a line break inside, so the file has more lines than rows and both
        // programs must honour the quotes.
        for (long i = 1; i <= Rows; ++i)
            out << i << ",\"Customer " << i << ", Ltd\"," << double(i) * 0.25 << ','
                << (i % 100 == 0 ? "\"a memo\r\nof two lines\"" : "") << "\r\n";
        // The same four fields are described twice, here for tarnctl and below in SQL; keep both
        // in step with the CSV header. The streams close when the constructor ends, so the files
        // are complete before a child reads them.
        std::ofstream definition(Folder / "orders.ini");
        definition << "[Table]\nPrimaryKey=ID\n[Field.1]\nName=ID\nType=integer\n[Field.2]\nName=NAME\nType=string\n"
                      "Size=30\n[Field.3]\nName=AMOUNT\nType=float\n[Field.4]\nName=NOTE\nType=blob\nSubType=memo\n";
        std::ofstream script(Folder / "import.sql");
        // The table exists before .import runs, so the CSV header would be taken as a data row
        // without --skip 1.
        script << "CREATE TABLE ORDERS (ID INTEGER PRIMARY KEY, NAME TEXT, AMOUNT REAL, NOTE TEXT);\n"
                  ".import --csv --skip 1 " << Csv << " ORDERS\n";
    }
    ~TScratch() { std::filesystem::remove_all(Folder); }
};

// Built on first use and removed at program exit. Both benchmarks call it before their loop, so
// writing the files falls outside the measured time.
TScratch& Scratch()
{
    static TScratch scratch;
    return scratch;
}

// Keeps the last run under each name for the summary in main; a repeated run overwrites the
// earlier one.
std::map<std::string, TRun>& Runs()
{
    static std::map<std::string, TRun> runs;
    return runs;
}

// Finds the tool relative to this executable: /build/bench/tarnctl_append_bench leads to
// /build/tools/tarnctl/tarnctl.
std::string TarnCtl()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "tarnctl" /
            "tarnctl").string();
}

void TarnCtlAppend(benchmark::State& state)
{
    TScratch& scratch = Scratch();
    const std::string folder = (scratch.Folder / "tarn").string();
    for (auto _ : state) {
        // Each iteration appends to a newly created table. Creating it is a separate process whose
        // time is not counted.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (Run({TarnCtl(), "create", folder, "ORDERS", (scratch.Folder / "orders.ini").string()}).ExitCode != 0)
            state.SkipWithError("tarnctl create failed");
        const TRun run = Run({TarnCtl(), "append", folder, "ORDERS", scratch.Csv});
        if (run.ExitCode != 0)
            state.SkipWithError("tarnctl append failed");
        state.SetIterationTime(run.Seconds);
        Runs()["tarnctl append"] = run;
    }
}

void SqliteImport(benchmark::State& state)
{
    TScratch& scratch = Scratch();
    const std::string database = (scratch.Folder / "orders.db").string();
    for (auto _ : state) {
        // The script creates its table, which would fail in a database left from an earlier
        // iteration. Here the measured time includes that CREATE TABLE.
        std::filesystem::remove(database);
        const TRun run = Run({"sqlite3", database}, (scratch.Folder / "import.sql").string());
        if (run.ExitCode != 0)
            state.SkipWithError("sqlite3 .import failed");
        state.SetIterationTime(run.Seconds);
        Runs()["sqlite3 .import"] = run;
    }
}

// Manual time makes the benchmark report the child's duration set by SetIterationTime instead of
// the time of the whole loop body.
BENCHMARK(TarnCtlAppend)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ours = Runs().find("tarnctl append"), peer = Runs().find("sqlite3 .import");
    // If a command-line filter left out one benchmark, there is nothing to compare and the exit
    // code is 1. The checks also keep the divisors below above zero.
    if (ours == Runs().end() || peer == Runs().end() || ours->second.Seconds <= 0 || ours->second.PeakKiB <= 0)
        return 1;
    const long rows = Scratch().Rows;
    // Above 1 favours tarnctl in both ratios. With 3 s against 2 s and 200 MiB against 100 MiB,
    // speed is 1.50, memory is 2.00 and the worst is 1.50 (throughput).
    const double speed = peer->second.Seconds / ours->second.Seconds;
    const double memory = double(peer->second.PeakKiB) / double(ours->second.PeakKiB);
    std::printf("%ld rows: tarnctl append %.2f s, peak %.1f MiB; sqlite3 .import %.2f s, peak %.1f MiB\n", rows,
                ours->second.Seconds, ours->second.PeakKiB / 1024.0, peer->second.Seconds,
                peer->second.PeakKiB / 1024.0);
    std::printf("throughput ratio: %.2f\nmemory ratio: %.2f\n", speed, memory);
    std::printf("worst ratio: %.2f (%s)\n", std::min(speed, memory), speed <= memory ? "throughput" : "memory");
    return 0;
}
