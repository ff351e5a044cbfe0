// The data grid over large tables: an in-memory dataset of 200,000 numbered
// rows and a generated dataset of 10,000,000 rows that cannot number them.
// Times the keys and scroll-bar moves that travel far, and a repaint, and
// reports what the grid holds (buffered records, resident memory added by
// opening and driving the grid), which must not grow with the table. The
// record search scans the numbered table with the grid attached. The
// enhanced grid (row style, title gradient, footer and filter bar) runs the
// same steps beside the base grid, and its ratio to the base is printed.
#include "controls/FindDialog.h"
#include "controls/KVDBGrid.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataLink.h"
#include "platform/db/DataSource.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace tavix::db;
using namespace tavix::ui;
using tavix::controls::TExOption;
using tavix::controls::TKVDBGrid;
using tavix::controls::TKVGradientDirection;
using tavix::controls::TKVGridStyle;
using tavix::sys::Variant;

namespace {

// Rows are computed from their position; nothing is stored, and the dataset
// does not number its records, so the grid must treat it as a stream.
class GeneratedDataSet : public TDataSet {
public:
    explicit GeneratedDataSet(int64_t rows) : rows_(rows) {}
    ~GeneratedDataSet() override
    {
        BeginDestroy();
        Close();
    }

    bool GetFieldData(const TField* field, void* destination) override
    {
        TRecordBuffer buffer;
        if (!GetStateBuffer(buffer))
            return false;
        int64_t row = Info(buffer).row;
        if (row < 0)
            return false;
        if (destination) {
            switch (field->FieldNo()) {
            case 1: {
                int32_t id = int32_t(row + 1);
                std::memcpy(destination, &id, sizeof id);
                break;
            }
            case 2: {
                std::string text = "Row " + std::to_string(row + 1);
                std::memcpy(destination, text.c_str(), text.size() + 1);
                break;
            }
            default: {
                double amount = double(row) * 0.25;
                std::memcpy(destination, &amount, sizeof amount);
                break;
            }
            }
        }
        return true;
    }
    void SetFieldData(TField*, const void*) override {}

protected:
    struct RecordInfo {
        int64_t row;
        TBookmarkFlag flag;
    };
    static RecordInfo& Info(TRecordBuffer buffer) { return *reinterpret_cast<RecordInfo*>(buffer); }

    TRecordBuffer AllocRecordBuffer() override { return reinterpret_cast<TRecordBuffer>(new RecordInfo{-1, TBookmarkFlag::bfCurrent}); }
    void FreeRecordBuffer(TRecordBuffer& buffer) override
    {
        delete reinterpret_cast<RecordInfo*>(buffer);
        buffer = nullptr;
    }
    void InternalOpen() override
    {
        InitFieldDefs();
        if (DefaultFields())
            CreateFields();
        BindFields(true);
        SetBookmarkSize(sizeof(int64_t));
        cursor_ = -1;
        open_ = true;
    }
    void InternalClose() override { open_ = false; }
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override
    {
        if (FieldDefs().Count() > 0)
            return;
        FieldDefs().Add("ID", TFieldType::ftInteger);
        FieldDefs().Add("Name", TFieldType::ftString, 20);
        FieldDefs().Add("Amount", TFieldType::ftFloat);
    }
    void InternalFirst() override { cursor_ = -1; }
    void InternalLast() override { cursor_ = rows_; }
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override
    {
        switch (mode) {
        case TGetMode::gmNext:
            if (cursor_ + 1 >= rows_) {
                cursor_ = rows_;
                return TGetResult::grEOF;
            }
            ++cursor_;
            break;
        case TGetMode::gmPrior:
            if (cursor_ - 1 < 0) {
                cursor_ = -1;
                return TGetResult::grBOF;
            }
            --cursor_;
            break;
        case TGetMode::gmCurrent:
            if (cursor_ < 0 || cursor_ >= rows_)
                return TGetResult::grError;
            break;
        }
        Info(buffer) = {cursor_, TBookmarkFlag::bfCurrent};
        return TGetResult::grOK;
    }
    void InternalSetToRecord(TRecordBuffer buffer) override { cursor_ = Info(buffer).row; }
    void InternalGotoBookmark(const TBookmark& bookmark) override { std::memcpy(&cursor_, bookmark.data(), sizeof cursor_); }
    void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override
    {
        data.resize(sizeof(int64_t));
        std::memcpy(data.data(), &Info(buffer).row, sizeof(int64_t));
    }
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override
    {
        if (data.size() == sizeof(int64_t))
            std::memcpy(&Info(buffer).row, data.data(), sizeof(int64_t));
    }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return Info(buffer).flag; }
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { Info(buffer).flag = flag; }
    void InternalInitRecord(TRecordBuffer buffer) override { Info(buffer).row = -1; }
    void InternalAddRecord(TRecordBuffer, bool) override {}
    void InternalDelete() override {}
    bool GetCanModify() override { return false; }
    int CompareBookmarkData(const TBookmark& a, const TBookmark& b) override
    {
        int64_t x = 0;
        int64_t y = 0;
        std::memcpy(&x, a.data(), sizeof x);
        std::memcpy(&y, b.data(), sizeof y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }

private:
    int64_t rows_;
    int64_t cursor_ = -1;
    bool open_ = false;
};

long ResidentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return resident * 4;
}

std::unique_ptr<TCustomDBGrid> MakeGrid(bool enhanced)
{
    if (!enhanced)
        return std::make_unique<TDBGrid>();
    auto grid = std::make_unique<TKVDBGrid>();
    grid->GridStyle().SetStyle(TKVGridStyle::gsMSMoney);
    grid->GridStyle().Title().SetDirection(TKVGradientDirection::fdTopToBottom);
    grid->GridStyle().Title().SetStartColor(clWhite);
    grid->GridStyle().Title().SetEndColor(clSilver);
    grid->SetExOptions(grid->ExOptions().Include(TExOption::eoShowFooter).Include(TExOption::eoShowFilterBar));
    // Its own record selection (what the base grid does without it is the same moves).
    grid->SetOptions(grid->Options().Include(TDBGridOption::dgMultiSelect));
    grid->Loaded();
    return grid;
}

// One table and one grid over it, made once per table size and grid kind.
struct Rig {
    std::unique_ptr<TDataSet> dataSet;
    TDataSource source;
    std::unique_ptr<TCustomDBGrid> grid;
    long gridKilobytes = 0;

    Rig(bool numbered, bool enhanced)
    {
        if (numbered) {
            auto cached = std::make_unique<TCachedDataSet>();
            cached->FieldDefs().Add("ID", TFieldType::ftInteger);
            cached->FieldDefs().Add("Name", TFieldType::ftString, 20);
            cached->FieldDefs().Add("Amount", TFieldType::ftFloat);
            cached->Open();
            for (int id = 1; id <= 200000; ++id)
                cached->AppendRecord({Variant(id), Variant("Row " + std::to_string(id)), Variant(id * 0.25)});
            cached->First();
            dataSet = std::move(cached);
        } else {
            dataSet = std::make_unique<GeneratedDataSet>(10000000);
            dataSet->Open();
        }
        source.SetDataSet(dataSet.get());
        // The dataset's own lookup structures (the in-memory dataset's index
        // of record numbers) are built before measuring, so the figure is
        // what the grid adds.
        dataSet->Last();
        dataSet->RecordCount();
        dataSet->RecNo();
        dataSet->First();
        long before = ResidentKilobytes();
        grid = MakeGrid(enhanced);
        grid->resize(640, 480);
        grid->SetDataSource(&source);
        grid->show();
        grid->setFocus();
        dataSet->Last();
        dataSet->First();
        grid->grab();
        gridKilobytes = ResidentKilobytes() - before;
    }
    ~Rig()
    {
        grid.reset();
        source.SetDataSet(nullptr);
    }
};

// The grids are widgets: they must go while the application still stands,
// not with the program's statics after main has returned.
std::unique_ptr<Rig> rigs[2][2];

void ReleaseRigs()
{
    for (auto& pair : rigs)
        for (auto& rig : pair)
            rig.reset();
}

Rig& RigFor(bool numbered, bool enhanced = false)
{
    auto& rig = rigs[numbered ? 1 : 0][enhanced ? 1 : 0];
    if (!rig)
        rig = std::make_unique<Rig>(numbered, enhanced);
    return *rig;
}

// Runs a step on the enhanced grid (timed) and on the base grid (untimed
// here, clocked by hand) in turn, and reports the enhanced grid's time as a
// ratio to the base's. prepare runs untimed before each step on both.
template <class Prepare, class Step>
void CompareWithBase(benchmark::State& state, Prepare prepare, Step step)
{
    using Clock = std::chrono::steady_clock;
    bool numbered = state.range(0) != 0;
    Rig& enhanced = RigFor(numbered, true);
    Rig& base = RigFor(numbered, false);
    Clock::duration enhancedTime{};
    Clock::duration baseTime{};
    for (auto _ : state) {
        state.PauseTiming();
        prepare(enhanced);
        state.ResumeTiming();
        auto start = Clock::now();
        step(enhanced);
        enhancedTime += Clock::now() - start;
        state.PauseTiming();
        prepare(base);
        start = Clock::now();
        step(base);
        baseTime += Clock::now() - start;
        state.ResumeTiming();
    }
    state.counters["ratio"] = baseTime.count() > 0 ? double(enhancedTime.count()) / double(baseTime.count()) : 0.0;
    state.counters["buffered_rows"] = enhanced.dataSet->BufferCount();
    state.counters["grid_rss_kb"] = double(enhanced.gridKilobytes);
    state.counters["base_rss_kb"] = double(base.gridKilobytes);
}

void Report(benchmark::State& state, Rig& rig)
{
    state.counters["buffered_rows"] = rig.dataSet->BufferCount();
    state.counters["grid_rss_kb"] = double(rig.gridKilobytes);
}

void BM_PageDown(benchmark::State& state)
{
    Rig& rig = RigFor(state.range(0) != 0);
    rig.dataSet->First();
    for (auto _ : state) {
        QTest::keyClick(rig.grid.get(), Qt::Key_PageDown);
        if (rig.dataSet->Eof())
            rig.dataSet->First();
    }
    Report(state, rig);
}

void BM_EndThenHome(benchmark::State& state)
{
    Rig& rig = RigFor(state.range(0) != 0);
    for (auto _ : state) {
        QTest::keyClick(rig.grid.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(rig.grid.get(), Qt::Key_Home, Qt::ControlModifier);
    }
    Report(state, rig);
}

void BM_End(benchmark::State& state)
{
    Rig& rig = RigFor(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        rig.dataSet->First();
        state.ResumeTiming();
        QTest::keyClick(rig.grid.get(), Qt::Key_End, Qt::ControlModifier);
    }
    Report(state, rig);
}

void BM_Home(benchmark::State& state)
{
    Rig& rig = RigFor(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        rig.dataSet->Last();
        state.ResumeTiming();
        QTest::keyClick(rig.grid.get(), Qt::Key_Home, Qt::ControlModifier);
    }
    Report(state, rig);
}

void BM_ThumbToMiddle(benchmark::State& state)
{
    Rig& rig = RigFor(state.range(0) != 0);
    QScrollBar* bar = rig.grid->verticalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        rig.dataSet->First();
        state.ResumeTiming();
        bar->setSliderPosition((bar->minimum() + bar->maximum()) / 2);
        bar->triggerAction(QAbstractSlider::SliderMove);
    }
    Report(state, rig);
}

void BM_Repaint(benchmark::State& state)
{
    Rig& rig = RigFor(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.grid->viewport()->grab());
    Report(state, rig);
}

// Counts the data events a control would repaint for.
class EventCounter : public TDataLink {
public:
    int events = 0;

protected:
    void DataSetChanged() override { ++events; }
    void DataSetScrolled(int) override { ++events; }
};

// A value in all fields from the first record, as the grid frame's search
// runs it (no options, at the start of the text), that only the last of the
// 200,000 rows holds.
void BM_FindScan(benchmark::State& state)
{
    Rig& rig = RigFor(true);
    EventCounter counter;
    counter.SetDataSource(&rig.source);
    tavix::controls::TKVDBFindDialog dialog;
    dialog.SetShowDialog(false);
    dialog.SetDataSource(&rig.source);
    dialog.SetFindValue(QStringLiteral("Row 200000"));
    int result = -1;
    int events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.dataSet->First();
        counter.events = 0;
        state.ResumeTiming();
        result = dialog.Execute();
        events = counter.events;
    }
    if (result != tavix::controls::kFindFound || rig.dataSet->FieldByName("ID")->Value().AsInteger() != 200000)
        state.SkipWithError("the search did not end on the last row");
    state.counters["data_events"] = events;
    counter.SetDataSource(nullptr);
    Report(state, rig);
}

void BM_KVRepaint(benchmark::State& state)
{
    CompareWithBase(state, [](Rig&) {}, [](Rig& rig) { benchmark::DoNotOptimize(rig.grid->viewport()->grab()); });
}

void KeyOn(Rig& rig, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(rig.grid.get(), key, modifiers);
}

void BM_KVPageDown(benchmark::State& state)
{
    CompareWithBase(
        state,
        [](Rig& rig) {
            if (rig.dataSet->Eof())
                rig.dataSet->First();
        },
        [](Rig& rig) { KeyOn(rig, Qt::Key_PageDown); });
}

void BM_KVEnd(benchmark::State& state)
{
    CompareWithBase(state, [](Rig& rig) { rig.dataSet->First(); },
                    [](Rig& rig) { KeyOn(rig, Qt::Key_End, Qt::ControlModifier); });
}

void BM_KVHome(benchmark::State& state)
{
    CompareWithBase(state, [](Rig& rig) { rig.dataSet->Last(); },
                    [](Rig& rig) { KeyOn(rig, Qt::Key_Home, Qt::ControlModifier); });
}

void BM_KVDown(benchmark::State& state)
{
    CompareWithBase(
        state,
        [](Rig& rig) {
            if (rig.dataSet->Eof())
                rig.dataSet->First();
        },
        [](Rig& rig) { KeyOn(rig, Qt::Key_Down); });
}

// Shift+Down grows the selection by a record each time; it starts afresh
// from the first record now and then, so the list stays small.
void BM_KVShiftDown(benchmark::State& state)
{
    CompareWithBase(
        state,
        [](Rig& rig) {
            if (rig.grid->SelectedRows().Count() >= 200 || rig.dataSet->Eof()) {
                rig.grid->SelectedRows().Clear();
                KeyOn(rig, Qt::Key_Home, Qt::ControlModifier);
            }
        },
        [](Rig& rig) { KeyOn(rig, Qt::Key_Down, Qt::ShiftModifier); });
}

void BM_KVThumbToMiddle(benchmark::State& state)
{
    CompareWithBase(state, [](Rig& rig) { rig.dataSet->First(); },
                    [](Rig& rig) {
                        QScrollBar* bar = rig.grid->verticalScrollBar();
                        bar->setSliderPosition((bar->minimum() + bar->maximum()) / 2);
                        bar->triggerAction(QAbstractSlider::SliderMove);
                    });
}

// Select All on the 200,000 numbered rows of the enhanced grid.
void BM_SelectAll(benchmark::State& state)
{
    Rig& rig = RigFor(true, true);
    auto& grid = static_cast<TKVDBGrid&>(*rig.grid);
    for (auto _ : state) {
        state.PauseTiming();
        grid.SelectedRows().Clear();
        state.ResumeTiming();
        grid.SelectAllRecords();
    }
    state.counters["selected"] = grid.SelectedRows().Count();
    grid.SelectedRows().Clear();
}

// Argument 1: the 200,000-row numbered dataset; 0: the 10,000,000-row generated one.
BENCHMARK(BM_PageDown)->Arg(0)->Arg(1);
BENCHMARK(BM_End)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK(BM_Home)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK(BM_EndThenHome)->Arg(0)->Arg(1)->Iterations(2);
BENCHMARK(BM_ThumbToMiddle)->Arg(0)->Arg(1);
BENCHMARK(BM_Repaint)->Arg(0)->Arg(1);
BENCHMARK(BM_FindScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KVRepaint)->Arg(0)->Arg(1);
BENCHMARK(BM_KVPageDown)->Arg(0)->Arg(1);
BENCHMARK(BM_KVEnd)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK(BM_KVHome)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK(BM_KVDown)->Arg(0)->Arg(1);
BENCHMARK(BM_KVShiftDown)->Arg(0)->Arg(1);
BENCHMARK(BM_KVThumbToMiddle)->Arg(0)->Arg(1);
BENCHMARK(BM_SelectAll)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // Qt's one-time costs (fonts, glyph caches, style, backing store) are
        // paid by a small grid here, not by the first grid measured.
        TCachedDataSet rows;
        rows.FieldDefs().Add("ID", TFieldType::ftInteger);
        rows.FieldDefs().Add("Name", TFieldType::ftString, 20);
        rows.FieldDefs().Add("Amount", TFieldType::ftFloat);
        rows.Open();
        for (int id = 1; id <= 30; ++id)
            rows.AppendRecord({Variant(id), Variant("Row " + std::to_string(id)), Variant(id * 0.25)});
        TDataSource source;
        source.SetDataSet(&rows);
        TDBGrid warmUp;
        warmUp.resize(640, 480);
        warmUp.SetDataSource(&source);
        warmUp.show();
        warmUp.grab();
        warmUp.SetDataSource(nullptr);
        // The enhanced grid's own one-time costs (cell pictures, the filter
        // combo box's style) likewise.
        std::unique_ptr<TCustomDBGrid> enhanced = MakeGrid(true);
        enhanced->resize(640, 480);
        enhanced->SetDataSource(&source);
        enhanced->show();
        enhanced->grab();
        enhanced->SetDataSource(nullptr);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseRigs();
    return 0;
}
