// The number and date texts of the run-time services over a million values:
// FloatToStr, FormatFloat, FormatDateTime and the dataset fields' AsString
// and DisplayText (by value and into a kept string), each beside a plain
// formatter of the same values (std::to_chars, a fixed-layout date writer)
// in the same run, with the ratios printed at the end. Time per value is
// the figure to read.
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatFloat.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tavix;

namespace {

// It has to stay a power of two: the benchmarks wrap their running index with & (kValues - 1),
// which equals a modulo only then.
constexpr size_t kValues = 1 << 20; // a little over a million

// Amounts, measurements and ratios: two-decimal money, integers, small and
// large magnitudes, a few negatives.
const std::vector<double>& Numbers()
{
    // Built once, on the first call. The fixed seed gives every benchmark and every run the same
    // values. Callers take the reference before their timed loop, so the generation is not
    // measured.
    static const std::vector<double> values = [] {
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> out(kValues);
        for (size_t i = 0; i < kValues; ++i) {
            const double r = unit(random);
            // The four kinds alternate, so any stretch of the array has an even mix. With r = 0.5
            // the first case gives 50000.00 and the second 500000.
            switch (i % 4) {
            case 0: out[i] = std::round(r * 1e7) / 100; break;                  // money
            case 1: out[i] = std::floor(r * 1e6); break;                        // counts
            // Exponents run from -6 to 6. The cast to int has to precede the subtraction, because
            // 2 - 6 in size_t would wrap to a huge number instead of giving -4.
            case 2: out[i] = r * std::pow(10.0, static_cast<int>(i % 13) - 6); break; // measurements
            default: out[i] = -r * 1000; break;
            }
        }
        return out;
    }();
    return values;
}

// Dates from 1850 to 2100 with a time of day.
const std::vector<double>& Moments()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> span(-18000.0, 73000.0);
        std::vector<double> out(kValues);
        // Rounding to a whole number of seconds leaves no fraction of a second for a formatter to
        // round or cut.
        for (double& value : out)
            value = std::round(span(random) * 86400) / 86400;
        return out;
    }();
    return values;
}

// The baseline for dates: days to a civil date and "yyyy-mm-dd hh:nn:ss"
// written digit by digit into a fixed buffer, no format string to read.
std::string PlainDateTime(double moment)
{
    // floor, unlike truncation, keeps the time part from 0 up to 1 for negative moments too: -1.25
    // splits into day -2 and 0.75, which is 18:00:00.
    const double dayPart = std::floor(moment);
    long days = static_cast<long>(dayPart) + 693594 + 306 - 365; // days since 0000-03-01
    int seconds = static_cast<int>(std::lround((moment - dayPart) * 86400));
    // A time part just under 1 can round up to 86400 seconds. It is carried into the next day, so
    // the text never shows 24:00:00.
    if (seconds == 86400) {
        seconds = 0;
        ++days;
    }
    // An era is 400 years, or 146097 days. The adjustment makes the division round down for
    // negative counts: day -1 falls in era -1, not 0.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    // Day within the era, from 0 to 146096, whatever the sign of days.
    const long doe = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. Day 1460 gives 1459 / 365 =
    // 3, the fourth year; without them it would start year 4 a day early.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Counted from 1 March, which puts the leap day last in the year. Day 1460 of an era is day
    // 365 of year 3.
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are numbered from March = 0, in groups of five that last 153 days. Day 365 gives
    // month 11 and then day 365 - 337 + 1 = 29, so 29 February.
    const long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    const long year = yoe + era * 400 + (month <= 2);
    char text[20] = "0000-00-00 00:00:00";
    // Fills the field from its last digit backwards, which pads with zeros: value 7 at position 5,
    // width 2, puts 7 at position 6 and 0 at position 5. The separators already in text stay
    // untouched.
    auto put = [&text](int at, long value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, seconds / 3600, 2);
    put(14, seconds / 60 % 60, 2);
    put(17, seconds % 60, 2);
    return std::string(text, 19);
}

void PerValue(benchmark::State& state)
{
    // Each iteration handles exactly one value, so iterations and items are the same number.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ToChars(benchmark::State& state)
{
    const auto& values = Numbers();
    size_t i = 0;
    for (auto _ : state) {
        char text[32];
        // Without a format or precision, to_chars writes the shortest text that reads back as the
        // same double, which fits in 32 characters.
        const auto result = std::to_chars(text, text + sizeof text, values[i++ & (kValues - 1)]);
        // The string is built on purpose, so that the baseline pays for a result string as well.
        std::string out(text, result.ptr);
        benchmark::DoNotOptimize(out);
    }
    PerValue(state);
}

void BM_ToCharsFixed2(benchmark::State& state)
{
    const auto& values = Numbers();
    size_t i = 0;
    for (auto _ : state) {
        // Fixed notation writes out every integer digit. The largest double has 309, and the sign,
        // point and two decimals bring that to 313 characters.
        char text[400];
        const auto result =
            std::to_chars(text, text + sizeof text, values[i++ & (kValues - 1)], std::chars_format::fixed, 2);
        std::string out(text, result.ptr);
        benchmark::DoNotOptimize(out);
    }
    PerValue(state);
}

void BM_FloatToStr(benchmark::State& state)
{
    // The text depends on the format settings, so English ones are put in place before the loop
    // and the guard stays in scope until the function ends.
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    const auto& values = Numbers();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sys::FloatToStr(values[i++ & (kValues - 1)]));
    PerValue(state);
}

void BM_FormatFloat(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    const auto& values = Numbers();
    size_t i = 0;
    // The pattern groups thousands, which the two-decimal baseline does not: 1234.5 becomes
    // 1,234.50 here and 1234.50 there.
    for (auto _ : state)
        benchmark::DoNotOptimize(sys::FormatFloat("#,##0.00", values[i++ & (kValues - 1)]));
    PerValue(state);
}

void BM_PlainDateTime(benchmark::State& state)
{
    const auto& values = Moments();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainDateTime(values[i++ & (kValues - 1)]));
    PerValue(state);
}

void BM_FormatDateTime(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    const auto& values = Moments();
    size_t i = 0;
    // The pattern is passed on every call, and nn stands for minutes. The layout is the one
    // PlainDateTime has built in.
    for (auto _ : state)
        benchmark::DoNotOptimize(sys::FormatDateTime("yyyy-mm-dd hh:nn:ss", values[i++ & (kValues - 1)]));
    PerValue(state);
}

// A dataset of a float and a date-time column; the fields' texts are taken
// on the current record while the cursor walks the table.
class FieldBench {
public:
    // The columns are defined before Open, and the fields are looked up once here, so no benchmark
    // times a lookup by name.
    FieldBench()
    {
        dataSet.FieldDefs().Add("Amount", db::TFieldType::ftFloat);
        dataSet.FieldDefs().Add("Moment", db::TFieldType::ftDateTime);
        dataSet.Open();
        for (size_t row = 0; row < kRows; ++row)
            dataSet.AppendRecord({sys::Variant(Numbers()[row]), sys::Variant::FromDate(Moments()[row])});
        dataSet.First();
        amount = dataSet.FieldByName("Amount");
        moment = dataSet.FieldByName("Moment");
    }

    // Moves on one record and returns to the first after the last, so a benchmark can run any
    // number of iterations and always has a current record.
    void Step()
    {
        dataSet.Next();
        if (dataSet.Eof())
            dataSet.First();
    }

    // 65,536 rows, the first part of Numbers and Moments. The count is a multiple of 4, so each
    // kind of number is equally represented.
    static constexpr size_t kRows = 1 << 16;
    db::TCachedDataSet dataSet;
    db::TField* amount = nullptr;
    db::TField* moment = nullptr;
};

FieldBench& Fields()
{
    // Shared by all field benchmarks and filled on the first call. The cursor stays where the
    // previous benchmark left it, and so would a display format that is not cleared.
    static FieldBench bench;
    return bench;
}

// The walk alone, to set the field figures against.
void BM_FieldWalk(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    for (auto _ : state)
        fields.Step();
    PerValue(state);
}

void BM_FloatFieldAsString(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fields.amount->AsString());
        // The step is inside the timed loop, so its cost is part of the figure; BM_FieldWalk
        // measures it alone.
        fields.Step();
    }
    PerValue(state);
}

void BM_FloatFieldDisplayText(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    fields.amount->SetDisplayFormat("#,##0.00");
    for (auto _ : state) {
        benchmark::DoNotOptimize(fields.amount->DisplayText());
        fields.Step();
    }
    // The field outlives this benchmark, so the format is taken off again before another one uses
    // it.
    fields.amount->SetDisplayFormat("");
    PerValue(state);
}

void BM_DateTimeFieldAsString(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fields.moment->AsString());
        fields.Step();
    }
    PerValue(state);
}

void BM_DateTimeFieldDisplayText(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    fields.moment->SetDisplayFormat("yyyy-mm-dd hh:nn:ss");
    for (auto _ : state) {
        benchmark::DoNotOptimize(fields.moment->DisplayText());
        fields.Step();
    }
    fields.moment->SetDisplayFormat("");
    PerValue(state);
}

// The same texts written into one string that keeps its room, as a writer
// taking a text per cell does: no allocation for texts of any length.
void BM_FloatFieldAsStringInto(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    // Declared outside the loop, so the capacity gained by earlier texts carries over to later
    // ones.
    std::string text;
    for (auto _ : state) {
        fields.amount->AsString(text);
        benchmark::DoNotOptimize(text);
        fields.Step();
    }
    PerValue(state);
}

void BM_DateTimeFieldAsStringInto(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    std::string text;
    for (auto _ : state) {
        fields.moment->AsString(text);
        benchmark::DoNotOptimize(text);
        fields.Step();
    }
    PerValue(state);
}

void BM_DateTimeFieldDisplayTextInto(benchmark::State& state)
{
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    FieldBench& fields = Fields();
    fields.moment->SetDisplayFormat("yyyy-mm-dd hh:nn:ss");
    std::string text;
    for (auto _ : state) {
        fields.moment->DisplayText(text);
        benchmark::DoNotOptimize(text);
        fields.Step();
    }
    fields.moment->SetDisplayFormat("");
    PerValue(state);
}

// RatioReporter finds results by these exact names. Adding an argument or a fixed iteration count
// would append a suffix to the name, and the pair would drop out of the ratio table.
BENCHMARK(BM_ToChars);
BENCHMARK(BM_ToCharsFixed2);
BENCHMARK(BM_FloatToStr);
BENCHMARK(BM_FormatFloat);
BENCHMARK(BM_PlainDateTime);
BENCHMARK(BM_FormatDateTime);
BENCHMARK(BM_FieldWalk);
BENCHMARK(BM_FloatFieldAsString);
BENCHMARK(BM_FloatFieldDisplayText);
BENCHMARK(BM_DateTimeFieldAsString);
BENCHMARK(BM_DateTimeFieldDisplayText);
BENCHMARK(BM_FloatFieldAsStringInto);
BENCHMARK(BM_DateTimeFieldAsStringInto);
BENCHMARK(BM_DateTimeFieldDisplayTextInto);

// Prints the usual table, remembers each time per value, and adds the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Only measured runs are kept, not aggregates such as means. With repetitions, the last
        // run of a name replaces the earlier ones.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void PrintRatios() const
    {
        // Routine first, baseline second. Each text must equal a registered benchmark name.
        const std::pair<const char*, const char*> pairs[] = {
            {"BM_FloatToStr", "BM_ToChars"},
            {"BM_FormatFloat", "BM_ToCharsFixed2"},
            {"BM_FormatDateTime", "BM_PlainDateTime"},
            {"BM_FloatFieldAsString", "BM_ToChars"},
            {"BM_FloatFieldDisplayText", "BM_ToCharsFixed2"},
            {"BM_DateTimeFieldAsString", "BM_PlainDateTime"},
            {"BM_DateTimeFieldDisplayText", "BM_PlainDateTime"},
            {"BM_FloatFieldAsStringInto", "BM_ToChars"},
            {"BM_DateTimeFieldAsStringInto", "BM_PlainDateTime"},
            {"BM_DateTimeFieldDisplayTextInto", "BM_PlainDateTime"},
        };
        std::printf("\n%-30s %12s %-20s %12s %8s\n", "routine", "ns/value", "baseline", "ns/value", "ratio");
        for (const auto& [ours, theirs] : pairs) {
            const auto a = nanoseconds.find(ours);
            const auto b = nanoseconds.find(theirs);
            // A benchmark filter can leave out either side, and then the pair has no row.
            if (a == nanoseconds.end() || b == nanoseconds.end())
                continue;
            // The ratio is routine over baseline: 50 ns against 25 ns prints 2.00, so lower is
            // better.
            std::printf("%-30s %12.1f %-20s %12.1f %8.2f\n", ours, a->second, theirs, b->second, a->second / b->second);
        }
        const auto walk = nanoseconds.find("BM_FieldWalk");
        if (walk != nanoseconds.end())
            std::printf("(field figures include the cursor step, %.1f ns alone)\n", walk->second);
        // The goal: every routine within 100 ns per value.
        const char* slowest = nullptr;
        double slowestTime = 0;
        // This pass needs no baseline, so a routine left out of the table can still be the
        // slowest.
        for (const auto& [ours, theirs] : pairs) {
            const auto a = nanoseconds.find(ours);
            if (a != nanoseconds.end() && a->second > slowestTime) {
                slowest = ours;
                slowestTime = a->second;
            }
        }
        // Here the ratio is goal over time, so higher is better: 80 ns prints 1.25, and anything
        // under 1 misses the goal. With no routine measured, no line is printed.
        if (slowest)
            std::printf("worst ratio: %.2f (%s, %.1f ns per value, goal 100 ns)\n", 100.0 / slowestTime, slowest,
                        slowestTime);
    }

    // Holds nanoseconds because no benchmark above sets another unit; the adjusted time follows
    // the unit of its benchmark.
    std::map<std::string, double> nanoseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so anything left over is a mistyped option and ends
    // the program before any measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios need the whole run, since a routine and its baseline are reported separately.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
