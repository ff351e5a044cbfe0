// Browsing a large table as a user does, offscreen: the engine's datasource
// window opening its first table to the first painted rows, then the last
// record, the scroll thumb dropped in the middle and the first record again,
// each step painted. Beside it the same steps on a SQLite table of the same
// rows in a plain QTableView over a lazy model that fetches by OFFSET. Sizes
// come from TAVIX_BROWSE_ROWS (comma-separated, default 1000000,10000000);
// the tables are generated once per run in a scratch folder. A summary prints
// both sides, the ratio (Tarn's speed over SQLite's, SQLite's time over
// Tarn's: 1.0 or more is as fast or faster) and the memory each open table
// added, and ends with the worst ratio.
#include "app/datasources/ChildTarn.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"
#include "isam/engine/FieldTypes.h"
#include "isam/engine/TableDefinition.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Positions here are the step numbers used throughout: the switch in both Step methods, the second
// index of TSummary's arrays and the exemption of step 2 in main. Reordering or adding an entry
// means changing all of those together with kStepCount.
const char* const kSteps[] = {"open", "End", "thumb to middle", "Home"};
constexpr int kStepCount = 4;

// Both sides fill their tables through these three functions, so equal row numbers mean equal
// contents. 7919 and 100003 are primes, so 100,003 consecutive rows get distinct names before the
// cycle repeats: row 13 gives 102947 % 100003, "name2944". The product passes 32 bits at the
// larger sizes, hence int64_t.
std::string NameOf(int64_t i) { return "name" + std::to_string((i * 7919) % 100003); }
std::string CityOf(int64_t i) { return "city" + std::to_string(i % 5000); }
// Cycles through 0.00 to 999.99; row 12345 gives 123.45.
double AmountOf(int64_t i) { return double(i % 100000) / 100.0; }

// Heap bytes in use (the allocator keeps freed memory, so the resident size
// would hide what an open table holds once an earlier run had grown it).
int64_t HeapBytes()
{
    // glibc counts blocks it maps directly from the system in hblkhd and not in uordblks, so a
    // large buffer would be missed without the sum.
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
}

// An unset or empty variable selects the defaults, and empty items are skipped: "1000,,5000" gives
// 1000 and 5000. The listed order is kept, because main compares the first size with the last.
std::vector<int64_t> Sizes()
{
    std::vector<int64_t> sizes;
    const char* text = std::getenv("TAVIX_BROWSE_ROWS");
    std::stringstream list(text && *text ? text : "1000000,10000000");
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty())
            sizes.push_back(std::stoll(item));
    return sizes;
}

std::string ScratchFolder()
{
    // mkdtemp overwrites the six X characters in place, so it needs this writable string and not a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-browse-XXXXXX").string();
    return mkdtemp(pattern.data());
}

// --- Generating the rows once: the engine's cursor, one transaction per
// chunk; SQLite with synchronous writes off, one transaction ---

void MakeTarnTable(const std::string& folder, int64_t rows)
{
    // Session and cursor are locals, destroyed on return with the cursor first, so the generator's
    // own session is gone before a browse window opens the folder.
    tarn::TDataSession session;
    tarn::TDataDirectory& directory = session.OpenDirectory("Browse", folder);
    tarn::TTableDefinition definition;
    const std::pair<const char*, tarn::TEngineDataType> fields[] = {{"ID", tarn::TEngineDataType::edtInteger},
        {"NAME", tarn::TEngineDataType::edtString}, {"CITY", tarn::TEngineDataType::edtString},
        {"AMOUNT", tarn::TEngineDataType::edtFloat}};
    for (const auto& [name, type] : fields) {
        tarn::TFieldDescriptor field;
        // Taken before the push_back, so the fields are numbered from 1 in list order. The primary
        // key below and the SetTableFieldValue calls refer to these numbers.
        field.FieldNo = static_cast<uint16_t>(definition.Fields.size() + 1);
        field.FieldName.Set(name);
        field.DataType = type;
        // Strings alone declare a size. The longest generated name, "name100002", has 10
        // characters and fits in 20.
        field.DeclaredSize = type == tarn::TEngineDataType::edtString ? 20 : 0;
        definition.Fields.push_back(field);
    }
    definition.Indexes[tarn::PrimaryIndexSlot].KeyFieldNumbers[0] = 1;
    {
        // The inner block destroys this exclusive cursor before the next one asks for exclusive
        // use of the same table.
        tarn::TDataCursor creator(directory);
        creator.SetTableName("BIG");
        creator.SetExclusive(true);
        creator.CreateTable(std::move(definition));
    }
    tarn::TDataCursor cursor(directory);
    cursor.SetTableName("BIG");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    // Sized from the cursor after OpenCursor, when the table's layout is known, and reused for all
    // rows.
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    constexpr int64_t chunk = 100000;
    // The inner loop also stops at rows, so a last chunk may be short: 250,000 rows make
    // transactions of 100,000, 100,000 and 50,000.
    for (int64_t first = 1; first <= rows; first += chunk) {
        directory.BeginTransaction();
        for (int64_t i = first; i < first + chunk && i <= rows; ++i) {
            // The buffer still holds the previous row here, so it is initialised again before the
            // four fields are set.
            cursor.InitNewRecord(buffer.data());
            // The value is handed over by address, so its width has to suit the integer field: a
            // 32-bit variable, which limits rows to 2,147,483,647.
            const int32_t id = int32_t(i);
            const double amount = AmountOf(i);
            // strncpy writes no terminator when it fills its limit. Copying at most 20 characters
            // into 24 zeroed bytes keeps the text terminated whatever its length.
            char name[24] = {}, city[24] = {};
            std::strncpy(name, NameOf(i).c_str(), 20);
            std::strncpy(city, CityOf(i).c_str(), 20);
            cursor.SetTableFieldValue(1, buffer.data(), false, &id);
            cursor.SetTableFieldValue(2, buffer.data(), false, name);
            cursor.SetTableFieldValue(3, buffer.data(), false, city);
            cursor.SetTableFieldValue(4, buffer.data(), false, &amount);
            cursor.AppendRecord(buffer.data(), false);
        }
        directory.CommitTransaction(true, false);
    }
}

void MakeSqliteTable(const std::string& file, int64_t rows)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
        "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;"
        "CREATE TABLE BIG(ID INTEGER PRIMARY KEY, NAME TEXT, CITY TEXT, AMOUNT REAL); BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BIG VALUES(?,?,?,?)", -1, &insert, nullptr);
    for (int64_t i = 1; i <= rows; ++i) {
        const std::string name = NameOf(i), city = CityOf(i);
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, city.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, AmountOf(i));
        sqlite3_step(insert);
        // A stepped statement must be reset before new values can be bound to it; the next row's
        // binds would otherwise be refused.
        sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so this
    // comes first.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// --- The SQLite side: a lazy model fetching one block of rows by OFFSET ---

class TOffsetModel : public QAbstractTableModel {
public:
    // Runs inside the timed "open" step. SQLite stores no row count, so COUNT(*) has to walk the
    // table and its cost belongs to that step. The count is taken once, and the page statement
    // stays prepared for the model's lifetime.
    explicit TOffsetModel(const std::string& file)
    {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM BIG", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW)
            rows_ = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        // ID is the rowid, so the order needs no sorting, but OFFSET still steps over all the
        // skipped rows: a block near the end costs far more than one near the start.
        sqlite3_prepare_v2(db_, "SELECT ID, NAME, CITY, AMOUNT FROM BIG ORDER BY ID LIMIT ? OFFSET ?", -1, &page_,
            nullptr);
    }
    ~TOffsetModel() override
    {
        sqlite3_finalize(page_);
        sqlite3_close(db_);
    }
    // Qt asks the same question about cells as parents; a table has no children, so a valid parent
    // gets 0.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    // Serves a cell from the one cached block and calls Fetch when the row lies in another. Row
    // 130 is block 2, offset 2. Rows 63 and 64 are in different blocks, so painting across that
    // border replaces the cache on the way.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const int64_t block = index.row() / kBlock;
        if (block != block_)
            Fetch(block);
        // The last block can be short: with 100 rows, block 1 holds 36. Offsets past what was
        // fetched yield an empty value instead of reading outside the vector.
        const size_t offset = size_t(index.row() - block * kBlock);
        return offset < cells_.size() ? cells_[offset][size_t(index.column())] : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const names[] = {"ID", "NAME", "CITY", "AMOUNT"};
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < 4)
            return names[section];
        return {};
    }

private:
    static constexpr int64_t kBlock = 64;
    // Const because Qt declares data() const, which is why the cache members are mutable. Block 2
    // binds LIMIT 64 and OFFSET 128.
    void Fetch(int64_t block) const
    {
        cells_.clear();
        sqlite3_bind_int64(page_, 1, kBlock);
        sqlite3_bind_int64(page_, 2, block * kBlock);
        // The text pointers last only until the next step or reset, so fromUtf8 has to copy each
        // value into the cell within the loop.
        while (sqlite3_step(page_) == SQLITE_ROW)
            cells_.push_back({QVariant(qlonglong(sqlite3_column_int64(page_, 0))),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page_, 1))),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page_, 2))),
                QVariant(sqlite3_column_double(page_, 3))});
        // Makes the statement ready for the next block's binds and ends the read it held open.
        sqlite3_reset(page_);
        block_ = block;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* page_ = nullptr;
    int64_t rows_ = 0;
    // No row maps to block -1, so the first request for a cell fetches.
    mutable int64_t block_ = -1;
    mutable std::vector<std::vector<QVariant>> cells_;
};

// --- One browse, step by step; each step ends with the rows painted ---

class TBrowse {
public:
    // Browses are destroyed through a pointer to this base, so the destructor must be virtual.
    virtual ~TBrowse() = default;
    // Steps are meant to run in order from 0: step 0 opens the table, and on the SQLite side it
    // creates the model that the later steps dereference.
    virtual void Step(int step) = 0;
    // Whether the last step showed the row numbered id at the top (Home) or
    // anywhere (the others): both sides must show the same rows.
    virtual int64_t CurrentId() = 0;
};

class TTarnBrowse : public TBrowse {
public:
    // Shows and connects the window outside any timing, which leaves the opening of the table to
    // step 0.
    explicit TTarnBrowse(const std::string& folder)
    {
        window_ = std::make_unique<tavix::app::TfrmDBTarn>();
        // The unique_ptr owns the window; if closing also deleted it, it would be freed twice.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->resize(1000, 700);
        window_->show();
        tavix::app::TDBPickItem item;
        item.DBType = tavix::app::dkISAM;
        item.DBName = QString::fromStdString(folder);
        window_->OpenDatasource(item);
        window_->SetConnected(true);
        // Handles the pending show and layout events now, so they do not land in the first timed
        // step or in the memory baseline.
        QApplication::processEvents();
    }
    void Step(int step) override
    {
        auto* grid = window_->frameTableData->dbgData;
        switch (step) {
        case 0: window_->rgDBIServerClick(); break;
        case 1: Key(*grid, Qt::Key_End); break;
        case 2: {
            // The thumb dragged to the middle and dropped there.
            QScrollBar* bar = grid->verticalScrollBar();
            // Moving the slider position alone changes the value only while tracking is on; the
            // SliderMove action then applies the position in either case, as a drop does.
            bar->setSliderPosition((bar->minimum() + bar->maximum()) / 2);
            bar->triggerAction(QAbstractSlider::SliderMove);
            break;
        }
        case 3: Key(*grid, Qt::Key_Home); break;
        default: break;
        }
        // repaint draws before it returns, whereas update would queue the drawing and leave it
        // outside the measured time.
        grid->viewport()->repaint();
    }
    // Relies on ID being the table's first field and on the grid's moves changing the dataset's
    // current record.
    int64_t CurrentId() override { return window_->tblData.Fields()[0]->AsInteger(); }

private:
    // Ctrl with the key: the grid's first or last record.
    static void Key(QWidget& grid, Qt::Key key)
    {
        // sendEvent delivers synchronously, so the key has been handled on return and the event
        // can live on the stack.
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(&grid, &press);
    }

    std::unique_ptr<tavix::app::TfrmDBTarn> window_;
};

class TSqliteBrowse : public TBrowse {
public:
    // The view is shown without a model; building and attaching one is the work of step 0, to
    // match the connected window with no table opened.
    explicit TSqliteBrowse(const std::string& file) : file_(file)
    {
        view_ = std::make_unique<QTableView>();
        view_->resize(1000, 700);
        // Fixed sections of 20 pixels give the rows equal heights without looking at their
        // contents. At most 35 fit in 700 pixels, fewer than the 64 of one block.
        view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view_->verticalHeader()->setDefaultSectionSize(20);
        view_->show();
        QApplication::processEvents();
    }
    void Step(int step) override
    {
        switch (step) {
        case 0:
            model_ = std::make_unique<TOffsetModel>(file_);
            view_->setModel(model_.get());
            // The current index is what CurrentId reads, so each step sets it besides scrolling.
            view_->setCurrentIndex(model_->index(0, 0));
            break;
        case 1:
            view_->scrollToBottom();
            view_->setCurrentIndex(model_->index(model_->rowCount() - 1, 0));
            break;
        case 2: {
            QScrollBar* bar = view_->verticalScrollBar();
            bar->setValue((bar->minimum() + bar->maximum()) / 2);
            // Takes the row now at the top of the viewport, since moving the scroll bar does not
            // move the current index.
            view_->setCurrentIndex(view_->indexAt(QPoint(1, 1)));
            break;
        }
        case 3:
            view_->scrollToTop();
            view_->setCurrentIndex(model_->index(0, 0));
            break;
        default: break;
        }
        view_->viewport()->repaint();
    }
    // Asks the model for the display value, which may fetch a block; callers therefore read it
    // after stopping the clock.
    int64_t CurrentId() override { return view_->currentIndex().data().toLongLong(); }

private:
    std::string file_;
    std::unique_ptr<QTableView> view_;
    // setModel takes no ownership. Declared after the view, the model is destroyed first, and Qt's
    // view detaches itself from a model that goes away.
    std::unique_ptr<TOffsetModel> model_;
};

// The SQLite file lies inside Folder, so removing the folder at the end of main removes both
// tables.
struct TSized {
    std::string Folder;
    std::string SqliteFile;
};

// Keyed by row count. main fills it before any benchmark runs, and MakeBrowse's at() throws for a
// size that was not generated.
std::map<int64_t, TSized>& Tables()
{
    static std::map<int64_t, TSized> tables;
    return tables;
}

std::unique_ptr<TBrowse> MakeBrowse(bool tarnSide, int64_t rows)
{
    const TSized& sized = Tables().at(rows);
    if (tarnSide)
        return std::make_unique<TTarnBrowse>(sized.Folder);
    return std::make_unique<TSqliteBrowse>(sized.SqliteFile);
}

// One browse up to the measured step, which alone is timed.
double TimeStep(bool tarnSide, int64_t rows, int step)
{
    // A new browse for each measurement, so no step profits from an earlier iteration's window or
    // model. To time step 2, steps 0 and 1 run first, untimed. The browse is destroyed after the
    // result is computed, so closing is not counted.
    std::unique_ptr<TBrowse> browse = MakeBrowse(tarnSide, rows);
    for (int s = 0; s < step; ++s)
        browse->Step(s);
    const Clock::time_point start = Clock::now();
    browse->Step(step);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RunStep(benchmark::State& state, bool tarnSide, int64_t rows, int step)
{
    // With UseManualTime the library counts just the time reported here and leaves out the set-up
    // inside TimeStep.
    for (auto _ : state)
        state.SetIterationTime(TimeStep(tarnSide, rows, step));
}

struct TSummary {
    // The first index is the side, 0 for Tarn and 1 for SQLite; the second is the step.
    double Seconds[2][kStepCount] = {};
    int64_t AddedBytes[2] = {};
    int64_t Ids[2][kStepCount] = {};
};

// Every step once more for the summary, with the memory the open table adds
// (heap in use after the steps against the shown, connected window or the
// shown view before its model).
TSummary Summarise(int64_t rows)
{
    TSummary summary;
    for (int side = 0; side < 2; ++side) {
        const bool tarnSide = side == 0;
        std::unique_ptr<TBrowse> browse = MakeBrowse(tarnSide, rows);
        // Read after the constructor and compared while the browse is still alive. The browse ends
        // with the loop body, so the first side's window is gone before the second side's
        // baseline.
        const int64_t before = HeapBytes();
        for (int step = 0; step < kStepCount; ++step) {
            const Clock::time_point start = Clock::now();
            browse->Step(step);
            summary.Seconds[side][step] = std::chrono::duration<double>(Clock::now() - start).count();
            summary.Ids[side][step] = browse->CurrentId();
        }
        summary.AddedBytes[side] = HeapBytes() - before;
    }
    return summary;
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed. A platform set
    // by the user is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    tarn::StartEngine();
    const std::vector<int64_t> sizes = Sizes();
    for (int64_t rows : sizes) {
        TSized sized{ScratchFolder(), std::string()};
        sized.SqliteFile = sized.Folder + "/big.db";
        const Clock::time_point start = Clock::now();
        MakeTarnTable(sized.Folder, rows);
        const double tarnSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        MakeSqliteTable(sized.SqliteFile, rows);
        // SQLite's time is the total since start less the Tarn part: 12 s in all with 5 s for Tarn
        // prints 7 s.
        std::printf("generated %lld rows: Tarn %.1f s, SQLite %.1f s\n", static_cast<long long>(rows), tarnSeconds,
            std::chrono::duration<double>(Clock::now() - start).count() - tarnSeconds);
        Tables()[rows] = sized;
    }
    for (int64_t rows : sizes)
        for (int side = 0; side < 2; ++side)
            for (int step = 0; step < kStepCount; ++step) {
                const std::string name = std::string(side == 0 ? "Tarn window" : "SQLite QTableView") + "/"
                    + std::to_string(rows) + "/" + kSteps[step];
                // Captured by value because the benchmarks run after these loops have ended. The
                // iteration count is fixed at 5, since each iteration repeats the untimed earlier
                // steps too.
                benchmark::RegisterBenchmark(name.c_str(), [side, rows, step](benchmark::State& state) {
                    RunStep(state, side == 0, rows, step);
                })->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
            }
    benchmark::RunSpecifiedBenchmarks();

    int status = 0;
    double worst = 0;
    std::string worstName;
    std::map<int64_t, TSummary> summaries;
    // All the measuring is done before any summary line is printed.
    for (int64_t rows : sizes)
        summaries[rows] = Summarise(rows);
    for (int64_t rows : sizes) {
        const TSummary& summary = summaries[rows];
        std::printf("%lld rows (one run each):\n", static_cast<long long>(rows));
        for (int step = 0; step < kStepCount; ++step) {
            const double tarn = summary.Seconds[0][step], sqlite = summary.Seconds[1][step];
            // Both sides must reach the same record, except the thumb, whose
            // middle is the scroll bar's and not a record number on the SQLite side.
            const bool same = step == 2 || summary.Ids[0][step] == summary.Ids[1][step];
            // 30 ms for SQLite against 10 ms for Tarn gives 3.00.
            const double ratio = sqlite / tarn;
            std::printf("  %-16s Tarn %9.3f ms  SQLite %9.3f ms  ratio %7.2f%s\n", kSteps[step], tarn * 1000,
                sqlite * 1000, ratio, same ? "" : "  (rows differ)");
            // worst starts at 0, below any real ratio, so the empty name is what lets the first
            // result in.
            if (worstName.empty() || ratio < worst) {
                worst = ratio;
                worstName = std::string(kSteps[step]) + ", " + std::to_string(rows) + " rows";
            }
            // Differing records make the program exit with 1; a poor ratio does not affect the
            // status.
            if (!same)
                status = 1;
        }
        std::printf("  memory added by the open table: Tarn %.1f MiB, SQLite %.1f MiB\n",
            double(summary.AddedBytes[0]) / 1048576.0, double(summary.AddedBytes[1]) / 1048576.0);
    }
    // Shows how the engine's times grow with the table: 2 ms at the first size and 3 ms at the
    // last print 1.50x. It takes the list's ends as given, so sizes should be listed in ascending
    // order.
    if (sizes.size() >= 2) {
        const TSummary& small = summaries[sizes.front()];
        const TSummary& large = summaries[sizes.back()];
        for (int step = 0; step < kStepCount; ++step)
            std::printf("Tarn %-16s %lld rows against %lld rows: %.2fx\n", kSteps[step],
                static_cast<long long>(sizes.back()), static_cast<long long>(sizes.front()),
                large.Seconds[0][step] / small.Seconds[0][step]);
    }
    std::printf("worst ratio: %.2f (%s)\n", worst, worstName.c_str());
    // By now the browses are destroyed, so none of them still has a table open in these folders.
    for (auto& [rows, sized] : Tables())
        std::filesystem::remove_all(sized.Folder);
    benchmark::Shutdown();
    return status;
}
