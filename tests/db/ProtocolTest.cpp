// The calls the framework makes on a concrete dataset: a scripted dataset
// over a list of numbers logs its steps, so the order of InternalFirst,
// GetRecord modes and InternalSetToRecord that engine datasets rely on is
// pinned here.
#include "DataSetFixture.h"

#include "platform/db/FieldClasses.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Buffer: int32 row index, flag byte, null byte, int32 value.
class ScriptDataSet : public TDataSet {
public:
    // The table itself. A record is known by its index here, which buffers and bookmarks store, so
    // the tests fill the list before Open and leave it unchanged while open.
    std::vector<int> rows;
    // Opening, closing, cursor placement and fetches are written here in call order; reading
    // fields or buffers leaves no entry. Tests clear it before the steps they check.
    std::vector<std::string> log;
    // Rows whose gmCurrent fetch fails, as a record deleted by someone else.
    std::vector<int> vanished;

    ~ScriptDataSet() override
    {
        // Closing must happen in this destructor: once the base destructor runs, virtual calls no
        // longer reach the overrides below, and the log they write to is gone.
        BeginDestroy();
        Close();
    }

    // Returns false both when no record buffer applies and when the value is Null. A null `buffer`
    // asks only whether there is a value. The field is ignored because V is the only one.
    bool GetFieldData(const TField*, void* buffer) override
    {
        TRecordBuffer record;
        if (!GetStateBuffer(record) || record[5] == 0)
            return false;
        if (buffer)
            std::memcpy(buffer, record + 6, 4);
        return true;
    }
    void SetFieldData(TField* field, const void* buffer) override
    {
        CheckFieldWrite(field, buffer);
        TRecordBuffer record;
        GetStateBuffer(record);
        // Byte 5 is 1 for a value and 0 for Null. A null `buffer` stores Null and leaves the old
        // value bytes in place, which GetFieldData then never reads.
        record[5] = buffer ? 1 : 0;
        if (buffer)
            std::memcpy(record + 6, buffer, 4);
        // Announced after the bytes are written, so whoever reacts reads the new value.
        FieldValueChanged(field);
    }
    using TDataSet::Resync;

protected:
    // Ten bytes: 4 for the index, 1 flag, 1 for Null and 4 for the value. The trailing parentheses
    // zero them, so a new buffer starts out as Null.
    TRecordBuffer AllocRecordBuffer() override { return new uint8_t[10](); }
    void FreeRecordBuffer(TRecordBuffer& buffer) override
    {
        delete[] buffer;
        buffer = nullptr;
    }
    void InternalOpen() override
    {
        log.push_back("InternalOpen");
        // Cleared first, so that opening again does not add a second V.
        FieldDefs().Clear();
        FieldDefs().Add("V", TFieldType::ftInteger);
        if (DefaultFields())
            CreateFields();
        BindFields(true);
        // Before the first row, so the first gmNext fetches index 0.
        cursor_ = -1;
        open_ = true;
    }
    void InternalClose() override
    {
        log.push_back("InternalClose");
        open_ = false;
    }
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override {}
    void InternalFirst() override
    {
        log.push_back("InternalFirst");
        cursor_ = -1;
    }
    void InternalLast() override
    {
        log.push_back("InternalLast");
        // One past the last row, so the first gmPrior fetches the last one.
        cursor_ = int(rows.size());
    }
    // Moves the cursor first and then judges where it stands. The cursor is kept between -1 and
    // rows.size(), so repeated gmNext at the end stays one past it and a single gmPrior returns to
    // the last row. With no rows, gmNext answers EOF. Only gmCurrent notices a vanished row; a
    // scan still passes over it as OK.
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override
    {
        // Indexed by the enum's value, so the names must stand in the order of TGetMode; the same
        // goes for `results` and TGetResult below.
        static const char* const names[] = {"current", "next", "prior"};
        TGetResult result = TGetResult::grOK;
        if (mode == TGetMode::gmNext)
            cursor_ = std::min(cursor_ + 1, int(rows.size()));
        else if (mode == TGetMode::gmPrior)
            cursor_ = std::max(cursor_ - 1, -1);
        if (cursor_ < 0)
            result = TGetResult::grBOF;
        else if (cursor_ >= int(rows.size()))
            result = TGetResult::grEOF;
        else if (mode == TGetMode::gmCurrent &&
                 std::find(vanished.begin(), vanished.end(), rows[size_t(cursor_)]) != vanished.end())
            result = TGetResult::grError;
        static const char* const results[] = {"OK", "BOF", "EOF", "Error"};
        log.push_back(std::string("GetRecord(") + names[int(mode)] + ")=" + results[int(result)]);
        // The buffer is filled only on success; otherwise it keeps its former contents.
        if (result == TGetResult::grOK) {
            std::memcpy(buffer, &cursor_, 4);
            buffer[4] = uint8_t(TBookmarkFlag::bfCurrent);
            buffer[5] = 1;
            std::memcpy(buffer + 6, &rows[size_t(cursor_)], 4);
        }
        return result;
    }
    // Puts the cursor back on a row already held in a buffer, needed when the last fetch left it
    // elsewhere. The buffer must come from a successful fetch, as its index is used unchecked.
    void InternalSetToRecord(TRecordBuffer buffer) override
    {
        std::memcpy(&cursor_, buffer, 4);
        log.push_back("InternalSetToRecord(" + std::to_string(rows[size_t(cursor_)]) + ")");
    }
    void InternalGotoBookmark(const TBookmark& bookmark) override
    {
        // Succeeds for a vanished row too; the failure appears at the gmCurrent fetch that
        // follows.
        std::memcpy(&cursor_, bookmark.data(), 4);
        log.push_back("InternalGotoBookmark(" + std::to_string(rows[size_t(cursor_)]) + ")");
    }
    // A bookmark is the four index bytes from the start of the buffer.
    void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override { data.assign(buffer, buffer + 4); }
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override
    {
        std::memcpy(buffer, data.data(), 4);
    }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return TBookmarkFlag(buffer[4]); }
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { buffer[4] = uint8_t(flag); }
    void InternalInitRecord(TRecordBuffer buffer) override { buffer[5] = 0; }
    void InternalAddRecord(TRecordBuffer, bool) override {}
    void InternalDelete() override {}
    bool GetCanModify() override { return false; }

private:
    int cursor_ = -1;
    bool open_ = false;
};

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataSet.rows = {10, 20, 30, 40, 50};
        dataSet.Open();
        source.SetDataSet(&dataSet);
        link.SetDataSource(&source);
        link.SetBufferCount(3);
        // Drops the steps of opening and of growing the ring to 3, so each test logs only its own.
        dataSet.log.clear();
    }
    int Value() { return dataSet.FieldByName("V")->AsInteger(); }

    ScriptDataSet dataSet;
    TDataSource source;
    RecordingLink link;
};

} // namespace

TEST(Protocol, OpenFetchesOneRecordForARingOfOne)
{
    ScriptDataSet dataSet;
    dataSet.rows = {1, 2};
    dataSet.Open();
    // With no link attached the ring holds one record, so a single fetch fills it.
    EXPECT_EQ(dataSet.log, (std::vector<std::string>{"InternalOpen", "InternalFirst", "GetRecord(next)=OK"}));
    dataSet.log.clear();
    dataSet.Close();
    EXPECT_EQ(dataSet.log, (std::vector<std::string>{"InternalClose"}));
}

TEST_F(ProtocolTest, StepsOfNavigation)
{
    struct Case {
        const char* name;
        std::function<void()> action;
        std::vector<std::string> expected;
    };
    // The cases run in order on one dataset, each starting where the last ended. First shows 10 to
    // 30, so Next needs no fetch; MoveBy(2) reaches 30 in the ring and fetches only 40. The lookup
    // leaves the cursor on 30 while the ring shows 20 to 40, so the final move must first set it
    // to 40, its last row, before gmNext can bring 50.
    const std::vector<Case> cases = {
        {"First", [&] { dataSet.First(); },
         {"InternalFirst", "GetRecord(next)=OK", "GetRecord(next)=OK", "GetRecord(next)=OK"}},
        {"Next inside the ring", [&] { dataSet.Next(); }, {}},
        {"Next beyond the ring", [&] { dataSet.MoveBy(2); }, {"GetRecord(next)=OK"}},
        {"Next at the end", [&] { dataSet.MoveBy(2); }, {"GetRecord(next)=OK", "GetRecord(next)=EOF"}},
        {"Last", [&] { dataSet.Last(); },
         {"InternalLast", "GetRecord(prior)=OK", "GetRecord(prior)=OK", "GetRecord(prior)=OK"}},
        {"Prior beyond the ring", [&] { dataSet.MoveBy(-3); }, {"GetRecord(prior)=OK"}},
        {"Refetch around the record", [&] { dataSet.Resync({}); },
         {"GetRecord(current)=OK", "GetRecord(next)=OK", "GetRecord(next)=OK"}},
        {"Lookup scans without moving", [&] { dataSet.Lookup("V", {Variant(30)}, "V"); },
         {"InternalFirst", "GetRecord(next)=OK", "GetRecord(next)=OK", "GetRecord(next)=OK"}},
        {"Next beyond the ring after a lookup", [&] { dataSet.MoveBy(3); },
         {"InternalSetToRecord(40)", "GetRecord(next)=OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dataSet.log.clear();
        c.action();
        EXPECT_EQ(dataSet.log, c.expected);
    }
    EXPECT_EQ(Value(), 50);
    EXPECT_EQ(link.WindowIdsOf("V"), (std::vector<int>{30, 40, 50}));
}

TEST_F(ProtocolTest, GotoBookmarkResyncsExactAndCentred)
{
    dataSet.Last();
    TBookmark forty;
    dataSet.Prior();
    forty = dataSet.GetBookmark();
    dataSet.First();
    dataSet.log.clear();
    dataSet.GotoBookmark(forty);
    // The record is fetched first, then one row before it to centre it in a ring of 3. That leaves
    // the cursor on 30, so it is set back to 40 before the next row is fetched.
    EXPECT_EQ(dataSet.log, (std::vector<std::string>{"InternalGotoBookmark(40)", "GetRecord(current)=OK",
                                                     "GetRecord(prior)=OK", "InternalSetToRecord(40)",
                                                     "GetRecord(next)=OK"}));
    EXPECT_EQ(link.WindowIdsOf("V"), (std::vector<int>{30, 40, 50}));
    EXPECT_EQ(link.ActiveRecord(), 1);
}

TEST_F(ProtocolTest, VanishedRecordFailsAnExactResyncAndFallsBackOtherwise)
{
    dataSet.MoveBy(2);
    TBookmark thirty = dataSet.GetBookmark();
    // Record 30 is already in the ring, so its loss goes unnoticed until something fetches it
    // again.
    dataSet.vanished = {30};
    try {
        dataSet.GotoBookmark(thirty);
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Record not found");
    }
    dataSet.log.clear();
    // Without the exact mode a missing record is no error: the fetch of 30 fails, gmNext brings
    // 40, and that becomes current.
    dataSet.Resync({});
    // The current record is gone: the next one takes its place.
    EXPECT_EQ(dataSet.log.front(), "GetRecord(current)=Error");
    EXPECT_EQ(dataSet.log[1], "GetRecord(next)=OK");
    EXPECT_EQ(Value(), 40);
}
