// The cursor's fetches, field values, defaults and validity checks, the record
// locks of the pessimistic protocol, bookmarks and descriptors, each as the
// table of cases its edges make.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueText.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <cmath>

namespace tarn::test {
namespace {

// Runs a record cursor against small tables created in a folder of the fixture's own and compares
// each answer with literal codes, ids and bytes. A test usually fills a table through one cursor,
// opens another, moves it, and then reads the fetched buffer back through the cursor's field
// access. Position belongs to the cursor while records and locks belong to the table, so tests
// with two cursors see each other's writes but not each other's moves. Buffers are often filled
// with 0xEE beforehand, so that a zero found later must have been written by the call under test.
class TarnRecordsCursorReads : public ::testing::Test {
protected:
    // Ids go up in tens while names count in ones, so record 3 is id 30 with name "n3". The
    // filling cursor closes with the function; a test has to open its own and starts from that
    // cursor's fresh position.
    void Fill(int32_t count)
    {
        Db.Create("PEOPLE", PeopleTable());
        auto cursor = Db.Open("PEOPLE");
        for (int32_t id = 1; id <= count; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id * 10, "n" + std::to_string(id));
            cursor->AppendRecord(row.data());
        }
    }

    // Builds a key for an id that need not exist in the table, laid out for whichever index the
    // cursor is on at the time of the call. The bookmark test uses this to aim past the last
    // record. The vector is larger than the key itself, so compare keys by the cursor's key size
    // and not by the vector's length.
    static std::vector<uint8_t> Key(TDataCursor& cursor, int32_t id, const std::string& name = "")
    {
        std::vector<uint8_t> row = Row(cursor, id, name);
        std::vector<uint8_t> key(KeyBufferSize + 8);
        cursor.BuildKey(row.data(), cursor.IndexNumber, key.data());
        return key;
    }

    // Field numbers start at 1, so this reads the ID column. A null id comes back as -1, which
    // keeps a cleared buffer from being mistaken for a record whose id is 0.
    static int32_t IdOf(TDataCursor& cursor, const std::vector<uint8_t>& buffer)
    {
        bool isNull = true;
        int32_t id = 0;
        cursor.GetFieldValue(1, buffer.data(), isNull, &id);
        return isNull ? -1 : id;
    }

    // Must stay declared ahead of the database: members are destroyed in reverse order, so the
    // database goes first and the folder it was opened on is still there while it closes.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

// Walks three records off both ends and checks three things at each: the returned code, the zeroed
// buffer, and that a read in place repeats the same end code. The steps share one cursor, so each
// expectation depends on where the previous call left it.
TEST_F(TarnRecordsCursorReads, FetchesAnswerTheirCodesAndClearTheBufferAtTheEnds)
{
    Fill(3);
    auto cursor = Db.Open("PEOPLE");
    // The size comes from the open cursor, since the record layout is known there. The 0xEE
    // filling differs from the cleared state, so the comparison below cannot pass on a buffer that
    // was left alone.
    std::vector<uint8_t> buffer(cursor->RecordBufferSize, 0xEE);
    const std::vector<uint8_t> cleared(cursor->RecordBufferSize, 0);
    // A new cursor stands before the first record.
    EXPECT_EQ(cursor->GetCurRecord(buffer.data()), TARN_BOF);
    EXPECT_EQ(buffer, cleared);
    cursor->SetToBegin();
    EXPECT_EQ(cursor->GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer), 10);
    std::vector<uint8_t> current(cursor->RecordBufferSize);
    EXPECT_EQ(cursor->GetCurRecord(current.data()), 0);
    EXPECT_EQ(current, buffer);
    EXPECT_EQ(cursor->GetPriorRecord(buffer.data()), TARN_BOF);
    EXPECT_EQ(buffer, cleared);
    EXPECT_EQ(cursor->GetCurRecord(buffer.data()), TARN_BOF);
    cursor->SetToEnd();
    EXPECT_EQ(cursor->GetPriorRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer), 30);
    // The buffer holds record 30 here; refilling it makes the next comparison prove that the
    // failed step wrote zeros over all of it.
    buffer.assign(buffer.size(), 0xEE);
    EXPECT_EQ(cursor->GetNextRecord(buffer.data()), TARN_EOF);
    EXPECT_EQ(buffer, cleared);
    EXPECT_EQ(cursor->GetCurRecord(buffer.data()), TARN_EOF);

    // A block of ten over three records reads the three and stops at the end.
    cursor->SetToBegin();
    std::vector<uint8_t> block(cursor->RecordBufferSize * 10);
    // The count goes in as the number of records wanted and comes back as the number read. With 10
    // asked and 3 present, the call reports the end of the table and still delivers three usable
    // records.
    int32_t count = 10;
    EXPECT_EQ(cursor->ReadRecordBlock(count, block.data()), TARN_EOF);
    EXPECT_EQ(count, 3);
    for (int32_t i = 0; i < 3; ++i) {
        // Records lie back to back in the block, one record buffer size apart, so record i starts
        // at i times that size.
        std::vector<uint8_t> one(block.begin() + i * cursor->RecordBufferSize,
                                 block.begin() + (i + 1) * cursor->RecordBufferSize);
        EXPECT_EQ(IdOf(*cursor, one), 10 * (i + 1));
    }
    cursor->SetToBegin();
    count = 2;
    EXPECT_EQ(cursor->ReadRecordBlock(count, block.data()), 0);
    EXPECT_EQ(count, 2);
    // The block of two left the cursor on its last record, id 20, so a single step continues with
    // 30 and skips nothing.
    EXPECT_EQ(cursor->GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer), 30);
    // A deleted current record can no longer be read where the cursor
    // stayed, as when another cursor deleted it.
    cursor->DeleteRecord();
    buffer.assign(buffer.size(), 0xEE);
    EXPECT_EQ(cursor->GetCurRecord(buffer.data()), TARN_KEYORRECDELETED);
    EXPECT_EQ(buffer, cleared);
}

// A cursor that deletes its record without being moved stays between the
// record's neighbours: walking on either way meets every remaining record
// once, counted from its place, in each order.
TEST_F(TarnRecordsCursorReads, ADeleteThatDoesNotMoveLeavesTheWalkBetweenTheNeighbours)
{
    struct TCase {
        // An index name, with "" for the default index. The word "records" is this table's own
        // marker for record order, which is chosen by number below and not by name.
        const char* Order;
        // Counted from 1 in the chosen order: the number of forward steps taken before the delete.
        int Position;
        int Direction;
        std::vector<int32_t> Expected;
    };
    // By name the order is n1, n10, n2, ..., n9.
    const std::vector<TCase> cases = {
        {"", 1, 1, {20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"", 1, -1, {}},
        {"", 5, 1, {60, 70, 80, 90, 100}},
        {"", 5, -1, {40, 30, 20, 10}},
        {"", 10, 1, {}},
        {"", 10, -1, {90, 80, 70, 60, 50, 40, 30, 20, 10}},
        {"BYNAME", 1, 1, {100, 20, 30, 40, 50, 60, 70, 80, 90}},
        {"BYNAME", 5, 1, {50, 60, 70, 80, 90}},
        {"BYNAME", 5, -1, {30, 20, 100, 10}},
        {"BYNAME", 10, -1, {80, 70, 60, 50, 40, 30, 20, 100, 10}},
        {"records", 1, 1, {20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"records", 5, 1, {60, 70, 80, 90, 100}},
        {"records", 5, -1, {40, 30, 20, 10}},
        {"records", 10, -1, {90, 80, 70, 60, 50, 40, 30, 20, 10}},
    };
    // A case removes a record, so each gets a table of its own under a numbered name, PEOPLE1,
    // PEOPLE2 and so on.
    int tables = 0;
    for (const TCase& test : cases) {
        SCOPED_TRACE(std::string(test.Order) + " at " + std::to_string(test.Position) + " going " +
                     std::to_string(test.Direction));
        const std::string table = "PEOPLE" + std::to_string(++tables);
        Db.Create(table, PeopleTable());
        auto cursor = Db.Open(table);
        for (int32_t id = 1; id <= 10; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id * 10, "n" + std::to_string(id));
            cursor->AppendRecord(row.data());
        }
        if (std::string(test.Order) == "records")
            cursor->SetIndexNumber(RecordOrderIndex);
        else
            cursor->SetIndexName(test.Order);
        std::vector<uint8_t> buffer(cursor->RecordBufferSize);
        cursor->SetToBegin();
        for (int i = 0; i < test.Position; ++i)
            ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
        // Taken before the delete, while the buffer still holds the record; it is used at the end
        // to show that the walk did not meet it again.
        const int32_t deleted = IdOf(*cursor, buffer);
        cursor->DeleteRecord();
        // The place is numbered as the record was; a step on from it
        // counts from there, whether or not the number was asked first.
        if (test.Position % 2 == 1) {
            // Asking for the number could itself settle the cursor's position, so positions 1 and
            // 5 ask and position 10 goes straight to the walk. Both paths must number the steps
            // alike.
            EXPECT_EQ(cursor->GetRecordNumber(), test.Position);
        }
        std::vector<int32_t> met;
        // After a delete at position 5, the former sixth record is number 5, so a forward walk
        // starts counting at 4 and reaches 5 with its first step. Going back, the former fourth
        // record keeps number 4, so the count starts at 5.
        int32_t sequence = test.Direction > 0 ? test.Position - 1 : test.Position;
        int16_t result = 0;
        while ((result = test.Direction > 0 ? cursor->GetNextRecord(buffer.data())
                                            : cursor->GetPriorRecord(buffer.data())) == 0) {
            met.push_back(IdOf(*cursor, buffer));
            sequence += test.Direction;
            EXPECT_EQ(cursor->GetRecordNumber(), sequence);
        }
        EXPECT_EQ(result, test.Direction > 0 ? TARN_EOF : TARN_BOF);
        EXPECT_EQ(met, test.Expected);
        EXPECT_EQ(std::count(met.begin(), met.end(), deleted), 0);
    }
}

// Compares a clone with its source in two parts: the header, where the record id lives, and the
// field area after it. By default the id in the copy is zero while the field bytes match exactly.
TEST_F(TarnRecordsCursorReads, AClonedRecordCarriesTheValuesButNotTheIdentity)
{
    Fill(2);
    auto cursor = Db.Open("PEOPLE");
    cursor->SetToEnd();
    std::vector<uint8_t> original(cursor->RecordBufferSize), copy(cursor->RecordBufferSize);
    ASSERT_EQ(cursor->GetPriorRecord(original.data()), 0);
    ASSERT_EQ(cursor->CloneCurRecord(copy.data()), 0);
    EXPECT_EQ(IdOf(*cursor, copy), 20);
    EXPECT_EQ(TDataCursor::GetBufferRecordId(copy.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + RecordHeaderSize, copy.end()),
              std::vector<uint8_t>(original.begin() + RecordHeaderSize, original.end()));
    // With this flag set the clone keeps the source's record id, so the same call now yields an id
    // equal to the original's.
    cursor->SuppressAutoInc = true;
    ASSERT_EQ(cursor->CloneCurRecord(copy.data()), 0);
    EXPECT_EQ(TDataCursor::GetBufferRecordId(copy.data()), TDataCursor::GetBufferRecordId(original.data()));
}

// Defines the eleven columns shared by the default, validity and storage tests. Rules are given as
// text and turned into the column's type by the engine. The list here is indexed from 0 while the
// cursor's field numbers start at 1, so f[2] is QTY, field 3.
TTableDefinition CheckedTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"QTY", TEngineDataType::edtInteger},
                                                  {"BIG", TEngineDataType::edtLargeInt},
                                                  {"RATE", TEngineDataType::edtFloat},
                                                  {"DAY", TEngineDataType::edtDate},
                                                  {"FLAG", TEngineDataType::edtBoolean},
                                                  {"CODE", TEngineDataType::edtString, 6},
                                                  {"AT", TEngineDataType::edtTime},
                                                  {"STAMP", TEngineDataType::edtTimeStamp},
                                                  {"SMALL", TEngineDataType::edtSmallInt}},
                                                 {1});
    auto& f = definition.Fields;
    f[1].Required = 1;
    f[2].MinValue.Set("1");
    f[2].MaxValue.Set("100");
    // Lies above the range of a 32-bit integer, so a bound narrowed to 32 bits on the way would
    // make the cases on either side of it fail.
    f[3].MaxValue.Set("5000000000");
    f[4].MinValue.Set("0.5");
    // Resolved when a record is initialised, not when the table is defined; the test of defaults
    // relies on this by setting the clock after creating the table.
    f[5].DefaultValue.Set("current_date");
    f[5].MinValue.Set("2000-01-01");
    f[6].DefaultValue.Set("True");
    // Combines two rules in one default: the trailing blanks go and the column's upper case
    // applies, so a new record holds "AB".
    f[7].DefaultValue.Set("ab  ");
    f[7].CharCase = TFieldCharCase::fccUpper;
    f[8].DefaultValue.Set("10:30");
    f[9].DefaultValue.Set("2024-01-02 03:04:05");
    f[10].DefaultValue.Set("-7");
    return definition;
}

// A text goes into the record without its trailing blanks, cut at the
// declared size, the rest of its area zeroed and its flag set only when
// something is left; a text taken from the record's own area lands as
// well; a field that changes letter case still does.
TEST_F(TarnRecordsCursorReads, TextsAreStoredWithoutTrailingBlanksAndTheirAreaZeroed)
{
    TTableDefinition definition = MakeDefinition(
        {{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 8},
         {"CODE", TEngineDataType::edtString, 8}},
        {1});
    definition.Fields[2].CharCase = TFieldCharCase::fccUpper;
    Db.Create("TEXTS", std::move(definition));
    auto cursor = Db.Open("TEXTS");
    const TFieldDescriptor& name = cursor->Descriptors[1];
    std::vector<uint8_t> buffer(cursor->RecordBufferSize, 0xEE);
    cursor->InitNewRecord(buffer.data());
    // A field starts with a one-byte flag at its value offset, and the text begins one byte later.
    // Returning the full stored size lets the comparison cover the zeroes behind the text too.
    const auto area = [&] {
        return std::string(reinterpret_cast<const char*>(buffer.data()) + name.ValueOffset + 1, name.StoredSize);
    };
    const auto padded = [&](const std::string& text) { return text + std::string(name.StoredSize - text.size(), '\0'); };
    struct TCase {
        const char* Value;
        std::string Stored;
        uint8_t Flag;
    };
    // The eleven characters of "abcdefghijk" are cut to eight. Blanks alone count as empty, giving
    // flag 0, whereas the inner blank of "a b " survives and just the last one is dropped.
    const TCase cases[] = {{"ab  ", "ab", 1},        {"abcdefgh", "abcdefgh", 1}, {"abcdefghijk", "abcdefgh", 1},
                           {"   ", "", 0},          {"", "", 0},                 {"a b ", "a b", 1},
                           {"x", "x", 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Value + "'");
        // Spoils the text area before each case, so zeroes behind a short text must come from this
        // store and not from an earlier one.
        std::fill(buffer.begin() + name.ValueOffset + 1, buffer.begin() + name.ValueOffset + 1 + name.StoredSize, 0xEE);
        cursor->SetFieldValue(2, buffer.data(), false, false, c.Value);
        EXPECT_EQ(area(), padded(c.Stored));
        EXPECT_EQ(buffer[name.ValueOffset], c.Flag);
    }
    // From the area itself: the text moves down over its own bytes.
    cursor->SetFieldValue(2, buffer.data(), false, false, "abcdef");
    // Offset 3 skips the flag and the first two characters, so "abcdef" is seen from "cdef" on.
    // The string is copied out before the store below overwrites the bytes it was read from.
    const std::string tail(reinterpret_cast<const char*>(buffer.data()) + name.ValueOffset + 3);
    // Source and destination overlap, with the destination two bytes lower. The copy has to cope
    // with that, and the old end of the text must be zeroed afterwards, or "ef" would remain
    // behind "cdef".
    cursor->SetFieldValue(2, buffer.data(), false, false, reinterpret_cast<const char*>(buffer.data()) + name.ValueOffset + 3);
    EXPECT_EQ(tail, "cdef");
    EXPECT_EQ(area(), padded("cdef"));
    // Upper case: as before.
    char code[9] = {};
    bool isNull = true;
    cursor->SetFieldValue(3, buffer.data(), false, false, "ab c  ");
    cursor->GetFieldValue(3, buffer.data(), isNull, code);
    EXPECT_FALSE(isNull);
    EXPECT_STREQ(code, "AB C");
}

// Initialises one record over a buffer full of 0xEE and reads each defaulted column in its own
// type, which shows both the conversion from text and that no old byte is left in the values.
TEST_F(TarnRecordsCursorReads, NewRecordsTakeTheirDefaultsByType)
{
    Db.Create("CHECKED", CheckedTable());
    auto cursor = Db.Open("CHECKED");
    const tavix::sys::TDateTime moment = ParseTimestampText("2026-06-15 08:09:10");
    // Has to be in force before the record is initialised, since the date default is taken from
    // the clock at that point; it fixes the expected day at 2026-06-15.
    tavix::sys::ClockOverride clock(moment);
    std::vector<uint8_t> buffer(cursor->RecordBufferSize, 0xEE);
    cursor->InitNewRecord(buffer.data());
    bool isNull = false;
    int32_t day = 0, at = 0;
    cursor->GetFieldValue(6, buffer.data(), isNull, &day);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(day, DateTimeToDayNumber(moment));
    int16_t flag = 0, small = 0;
    cursor->GetFieldValue(7, buffer.data(), isNull, &flag);
    EXPECT_EQ(flag, 1);
    char code[7] = {};
    cursor->GetFieldValue(8, buffer.data(), isNull, code);
    EXPECT_STREQ(code, "AB");
    cursor->GetFieldValue(9, buffer.data(), isNull, &at);
    // Times are held as milliseconds since midnight: 10:30 is 630 minutes, or 37,800,000.
    EXPECT_EQ(at, (10 * 60 + 30) * 60 * 1000);
    double stamp = 0;
    cursor->GetFieldValue(10, buffer.data(), isNull, &stamp);
    EXPECT_EQ(stamp, DateTimeToTimeStampMSecs(ParseTimestampText("2024-01-02 03:04:05")));
    cursor->GetFieldValue(11, buffer.data(), isNull, &small);
    EXPECT_EQ(small, -7);
    // Fields without a default stay null.
    cursor->GetFieldValue(3, buffer.data(), isNull, nullptr);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(buffer[0], 0);
}

// Each case starts from a record that passes, spoils at most one field, and expects the same code
// from the explicit check and from the append. Bounds are inclusive: 1 and 100 pass for the
// quantity, 0 and 101 do not.
TEST_F(TarnRecordsCursorReads, ValidityChecksRefuseByFieldAndLetNullsPassTheirBounds)
{
    Db.Create("CHECKED", CheckedTable());
    auto cursor = Db.Open("CHECKED");
    struct TCase {
        const char* Label;
        // Counted from 1 as the cursor counts; 0 marks the case that changes nothing. For refused
        // cases it also selects the name expected in the message.
        uint16_t Field;
        std::function<void(TDataCursor&, uint8_t*)> Set;
        int Error;
    };
    const auto integer = [](uint16_t field, int32_t value) {
        // The value is captured by copy, so the address handed to the cursor points into the
        // closure and stays valid for the length of the call.
        return [field, value](TDataCursor& c, uint8_t* b) { c.SetFieldValue(field, b, false, false, &value); };
    };
    const auto large = [](int64_t value) {
        return [value](TDataCursor& c, uint8_t* b) { c.SetFieldValue(4, b, false, false, &value); };
    };
    const auto null = [](uint16_t field) {
        return [field](TDataCursor& c, uint8_t* b) { c.SetFieldValue(field, b, false, false, nullptr); };
    };
    const TCase cases[] = {
        {"every value inside", 0, [](TDataCursor&, uint8_t*) {}, 0},
        {"required name null", 2, null(2), TARN_REQDERR},
        {"name of blanks only is null", 2, [](TDataCursor& c, uint8_t* b) { c.SetFieldValue(2, b, false, false, "   "); },
         TARN_REQDERR},
        {"quantity null passes its minimum", 3, null(3), 0},
        {"quantity at the minimum", 3, integer(3, 1), 0},
        {"quantity below the minimum", 3, integer(3, 0), TARN_MINVALERR},
        {"quantity at the maximum", 3, integer(3, 100), 0},
        {"quantity above the maximum", 3, integer(3, 101), TARN_MAXVALERR},
        {"largeint just below a maximum past 32 bits", 4, large(4999999999LL), 0},
        {"largeint just above it", 4, large(5000000001LL), TARN_MAXVALERR},
        {"float below its minimum", 5,
         [](TDataCursor& c, uint8_t* b) {
             const double v = 0.25;
             c.SetFieldValue(5, b, false, false, &v);
         },
         TARN_MINVALERR},
        {"date before its minimum", 6, integer(6, DateTimeToDayNumber(ParseDateText("1999-12-31"))), TARN_MINVALERR},
        {"date at its minimum", 6, integer(6, DateTimeToDayNumber(ParseDateText("2000-01-01"))), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        std::vector<uint8_t> buffer(cursor->RecordBufferSize);
        // Fills the defaults as well, so the date column holds the current day and meets its
        // minimum. BIG and RATE have no default and stay null, which their bounds let through.
        cursor->InitNewRecord(buffer.data());
        const int32_t id = 1, qty = 50;
        cursor->SetFieldValue(1, buffer.data(), false, false, &id);
        cursor->SetFieldValue(2, buffer.data(), false, false, "ann");
        cursor->SetFieldValue(3, buffer.data(), false, false, &qty);
        c.Set(*cursor, buffer.data());
        EXPECT_EQ(EngineErrorOf([&] { cursor->ValidateRecord(buffer.data()); }), c.Error);
        // The append runs the same check and leaves the table as it was.
        EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(buffer.data()); }), c.Error);
        if (c.Error == 0) {
            // A successful append leaves the cursor on the new record, so this removes exactly
            // that one. Without it the next case would reuse id 1 in a table that already has it,
            // and the count below would not be 0.
            cursor->DeleteRecord();
        } else {
            try {
                cursor->ValidateRecord(buffer.data());
            } catch (const tavix::sys::Exception& error) {
                // The message must name the offending column, and not merely carry the right code.
                // The descriptor list starts at 0, hence the subtraction.
                const std::string name = cursor->Descriptors[c.Field - 1u].FieldName.Get();
                EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(cursor->GetRecordCount(), 0);
    }
}

// Writes values and reads them back from the same buffer without appending, so what is seen is the
// work of the field setters and getters alone.
TEST_F(TarnRecordsCursorReads, StoredValuesFollowTheirFieldRules)
{
    Db.Create("CHECKED", CheckedTable());
    auto cursor = Db.Open("CHECKED");
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    cursor->ClearRecordBuffer(buffer.data());
    bool isNull = true;
    char code[7] = {};
    // Cut to the declared size, trailing blanks dropped, upper-cased.
    cursor->SetFieldValue(8, buffer.data(), false, false, "abcdefgh");
    cursor->GetFieldValue(8, buffer.data(), isNull, code);
    EXPECT_FALSE(isNull);
    EXPECT_STREQ(code, "ABCDEF");
    cursor->SetFieldValue(8, buffer.data(), false, false, "xy   ");
    cursor->GetFieldValue(8, buffer.data(), isNull, code);
    EXPECT_STREQ(code, "XY");
    // A number other than 0 or 1 is deliberate here: the boolean column reduces 7 to 1 when it is
    // stored or read.
    const int16_t seven = 7;
    int16_t flag = 0;
    cursor->SetFieldValue(7, buffer.data(), false, false, &seven);
    cursor->GetFieldValue(7, buffer.data(), isNull, &flag);
    EXPECT_EQ(flag, 1);
    cursor->SetFieldValue(7, buffer.data(), false, false, nullptr);
    // The variable still holds 1 from the read before, so the 0 expected below shows that reading
    // a null field also clears the destination.
    cursor->GetFieldValue(7, buffer.data(), isNull, &flag);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(flag, 0);
    // Table numbering reaches the same place for a table cursor.
    const int32_t qty = 42;
    int32_t read = 0;
    cursor->SetTableFieldValue(3, buffer.data(), false, &qty);
    cursor->GetTableFieldValue(3, buffer.data(), isNull, &read);
    EXPECT_EQ(read, 42);
    // The table has eleven columns, so 0 and 12 are the nearest numbers outside the range on
    // either side.
    EXPECT_EQ(EngineErrorOf([&] { cursor->GetFieldValue(0, buffer.data(), isNull, nullptr); }), TARN_OUTOFRANGE);
    EXPECT_EQ(EngineErrorOf([&] { cursor->GetFieldValue(12, buffer.data(), isNull, nullptr); }), TARN_OUTOFRANGE);
    // The record id is kept in the buffer itself, so it can be set and read without a cursor.
    TDataCursor::SetBufferRecordId(buffer.data(), 99);
    EXPECT_EQ(TDataCursor::GetBufferRecordId(buffer.data()), 99);
}

// Follows one lock through its life with two cursors on the same first record: taken by a locked
// read, respected by the other cursor, kept over a modify, and released by a cancel. The order
// matters, because the later steps depend on the other cursor's copy having gone out of date.
TEST_F(TarnRecordsCursorReads, PessimisticEditsLockTheirRecordAgainstOtherCursors)
{
    Fill(3);
    // The refusals below hold under this protocol, so a changed session default stops the test
    // here instead of failing at each step.
    ASSERT_EQ(Db.Session.LockProtocol(), TLockProtocol::lpPessimistic);
    auto editor = Db.Open("PEOPLE");
    auto other = Db.Open("PEOPLE");
    std::vector<uint8_t> seen(editor->RecordBufferSize), otherSeen(other->RecordBufferSize);
    editor->SetToBegin();
    ASSERT_EQ(editor->GetNextRecord(seen.data()), 0);
    other->SetToBegin();
    ASSERT_EQ(other->GetNextRecord(otherSeen.data()), 0);
    // The locked read holds the record.
    ASSERT_EQ(editor->GetCurRecord(seen.data(), true), 0);
    // The lock is noted in two places, by record number in the table and as the cursor's own
    // locked record, where 0 stands for none. Both are checked after each change.
    const int32_t number = editor->CurrentRecord->RecordNo;
    EXPECT_EQ(editor->LockedRecord, number);
    EXPECT_TRUE(editor->Table->IsRecordLocked(number));
    std::vector<uint8_t> byOther = Row(*other, 10, "other");
    struct TCase {
        const char* Label;
        std::function<void()> Try;
        int Error;
    };
    const TCase refused[] = {
        {"locked read", [&] { other->GetCurRecord(otherSeen.data(), true); }, TARN_RECLOCKFAILED},
        {"modify", [&] { other->ModifyRecord(byOther.data()); }, TARN_RECLOCKFAILED},
        {"delete", [&] { other->DeleteRecord(); }, TARN_RECLOCKFAILED},
        {"lock", [&] { other->LockRecord(number); }, TARN_RECLOCKFAILED},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(EngineErrorOf(c.Try), c.Error);
    }
    // Appending elsewhere does not disturb the edit's lock.
    std::vector<uint8_t> added = Row(*other, 99, "added");
    other->AppendRecord(added.data());
    EXPECT_TRUE(editor->Table->IsRecordLocked(number));
    // The editor's own modify goes through and, with unlock, frees it.
    editor->SetToBegin();
    ASSERT_EQ(editor->GetNextRecord(seen.data()), 0);
    ASSERT_EQ(editor->GetCurRecord(seen.data(), true), 0);
    std::vector<uint8_t> changed = Row(*editor, 10, "edited");
    // Passing false keeps the lock after the change is written, which is why the record is still
    // locked below and it takes the cancel to free it.
    editor->ModifyRecord(changed.data(), false);
    EXPECT_TRUE(editor->Table->IsRecordLocked(number));
    EXPECT_EQ(editor->LockedRecord, number);
    editor->CancelRecord();
    EXPECT_FALSE(editor->Table->IsRecordLocked(number));
    EXPECT_EQ(editor->LockedRecord, 0);
    // A locked read of a copy that is out of date is refused and leaves no lock.
    EXPECT_EQ(EngineErrorOf([&] { other->GetCurRecord(otherSeen.data(), true); }), TARN_KEYORRECDELETED);
    EXPECT_FALSE(other->Table->IsRecordLocked(number));
    ASSERT_EQ(other->GetCurRecord(otherSeen.data()), 0);
    ASSERT_EQ(other->GetCurRecord(otherSeen.data(), true), 0);
    other->DeleteRecord();
    EXPECT_FALSE(other->Table->IsRecordLocked(number));
    // Three records at the start, one appended by the other cursor and one deleted by it.
    EXPECT_EQ(other->GetRecordCount(), 3);
}

// Takes bookmarks at the first and third records, compares them, and then returns to them before
// and after the third record is deleted. A bookmark is a key of the current index, so it needs a
// buffer of that index's key size.
TEST_F(TarnRecordsCursorReads, BookmarksOrderFindAndOutliveTheirRecord)
{
    Fill(5);
    auto cursor = Db.Open("PEOPLE");
    EXPECT_EQ(cursor->GetKeySize(), 5);
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    std::vector<uint8_t> first(cursor->GetKeySize()), third(cursor->GetKeySize()), again(cursor->GetKeySize());
    cursor->GetBookmark(first.data());
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    cursor->GetBookmark(third.data());
    cursor->GetBookmark(again.data());
    EXPECT_EQ(cursor->CompareBookmarks(first.data(), third.data()), -1);
    EXPECT_EQ(cursor->CompareBookmarks(third.data(), first.data()), 1);
    EXPECT_EQ(cursor->CompareBookmarks(third.data(), again.data()), 0);
    EXPECT_TRUE(cursor->SetToBookmark(first.data(), false));
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    ASSERT_EQ(cursor->GetCurRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer), 10);
    // The third record goes: its bookmark lands on the nearest one.
    ASSERT_TRUE(cursor->SetToBookmark(third.data(), false));
    cursor->DeleteRecord();
    // With false the call reports whether the exact entry was found, yet it moves the cursor in
    // either case: with 30 gone it stands on 40. With true, as below, landing on the nearest
    // record counts as success.
    EXPECT_FALSE(cursor->SetToBookmark(third.data(), false));
    ASSERT_EQ(cursor->GetCurRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer), 40);
    EXPECT_TRUE(cursor->SetToBookmark(third.data(), true));
    // A bookmark past the last record lands on the last.
    std::vector<uint8_t> beyond = Key(*cursor, 1000);
    EXPECT_FALSE(cursor->SetToBookmark(beyond.data(), false));
    ASSERT_EQ(cursor->GetCurRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer), 50);

    // Another cursor on another index lands on the same record.
    auto byName = Db.Open("PEOPLE");
    byName->SetIndexName("BYNAME");
    // The target is id 50, named n5, which is also last by name; that is why the next step on the
    // name index meets the end.
    EXPECT_EQ(byName->SetToCursor(*cursor), 0);
    ASSERT_EQ(byName->GetCurRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer), 50);
    EXPECT_EQ(byName->GetNextRecord(), TARN_EOF);
    cursor->SetToBegin();
    // The source cursor now stands before the first record, so there is no record to move to and a
    // code is returned instead of an exception.
    EXPECT_EQ(byName->SetToCursor(*cursor), TARN_RECNOTFOUND);
}

// Keeps one cursor through all five index changes, since reuse of its buffers is the point;
// opening a new cursor for each index would start with fresh ones.
TEST_F(TarnRecordsCursorReads, WalksOnIndexesOfOtherKeyLengthsInTurnKeepTheirOrderAndBookmarks)
{
    // A walk steps into the key buffers of the walks before it, which may
    // have held longer keys (the name index's) or shorter ones (the id's):
    // every step and every bookmark must still stand on its own entry.
    Db.Create("PEOPLE", PeopleTable());
    {
        auto writer = Db.Open("PEOPLE");
        for (int32_t id = 1; id <= 40; ++id) {
            // Since 7 and 40 share no factor, the remainders 0 to 39 each occur once. Adding 100
            // makes all the numbers three digits long, so text order equals number order: id 40
            // gets "name100" and comes first, id 1 gets "name107".
            std::vector<uint8_t> row = Row(*writer, id, "name" + std::to_string((id * 7) % 40 + 100));
            writer->AppendRecord(row.data());
        }
    }
    auto cursor = Db.Open("PEOPLE");
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    // Returns the ids in ascending index order for both directions by reversing the backward walk,
    // so a single expected list serves both.
    const auto walk = [&](int direction) {
        std::vector<int32_t> ids;
        if (direction > 0)
            cursor->SetToBegin();
        else
            cursor->SetToEnd();
        while ((direction > 0 ? cursor->GetNextRecord(buffer.data()) : cursor->GetPriorRecord(buffer.data())) == 0)
            ids.push_back(IdOf(*cursor, buffer));
        if (direction < 0)
            std::reverse(ids.begin(), ids.end());
        return ids;
    };
    std::vector<int32_t> byId(40), byName(40);
    for (int32_t id = 1; id <= 40; ++id)
        byId[static_cast<size_t>(id - 1)] = id;
    // Places each id by the same remainder that formed its name, so id 1 lands in slot 7.
    for (int32_t id = 1; id <= 40; ++id)
        byName[static_cast<size_t>((id * 7) % 40)] = id;
    struct TCase {
        const char* Index;
        const std::vector<int32_t>* Order;
    };
    // Alternates between the longer name keys and the shorter id keys, so each walk follows one
    // with keys of another length. Both name indexes are expected to give the same order.
    const TCase cases[] = {{"BYNAME", &byName}, {"", &byId}, {"UNIQUENAME", &byName}, {"", &byId}, {"BYNAME", &byName}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        cursor->SetIndexName(c.Index);
        EXPECT_EQ(walk(1), *c.Order);
        EXPECT_EQ(walk(-1), *c.Order);
        // A bookmark of every tenth entry leads back to it.
        cursor->SetToBegin();
        for (size_t at = 0; at < c.Order->size(); ++at) {
            ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
            // Stops at slots 9, 19, 29 and 39, the last of which is the final entry.
            if (at % 10 != 9)
                continue;
            std::vector<uint8_t> mark(cursor->GetKeySize());
            cursor->GetBookmark(mark.data());
            const std::vector<uint8_t> kept = mark;
            // Moves away first, so that the return to the entry is the bookmark's doing. The outer
            // loop then goes on from there, which also checks that stepping works after a jump.
            cursor->SetToBegin();
            ASSERT_TRUE(cursor->SetToBookmark(mark.data(), false));
            ASSERT_EQ(cursor->GetCurRecord(buffer.data()), 0);
            EXPECT_EQ(IdOf(*cursor, buffer), (*c.Order)[at]);
            // Taking the bookmark again from the position it led to must give the same bytes, so
            // no remains of a longer key may enter it.
            cursor->GetBookmark(mark.data());
            EXPECT_EQ(mark, kept);
        }
    }
}

// Contrasts the lookups by how they treat an unknown field: some raise an error, one returns 0,
// and one leaves the caller's buffer as it was. Names are matched without regard to letter case.
TEST_F(TarnRecordsCursorReads, DescriptorsAreHandedOutByNumberAndName)
{
    Fill(1);
    auto cursor = Db.Open("PEOPLE");
    uint8_t bytes[FieldDescriptorSize] = {};
    cursor->GetFieldDescriptor(2, bytes);
    EXPECT_EQ(TFieldDescriptor::FromBytes(bytes).FieldName.Get(), "NAME");
    try {
        cursor->GetFieldDescriptor(0, bytes);
        // Reached just when no exception came, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "field 0 was accepted";
    } catch (const tavix::sys::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("'0'"), std::string::npos) << error.what();
    }
    EXPECT_EQ(EngineErrorOf([&] { cursor->GetTableFieldDescriptor(3, bytes); }), TARN_OUTOFRANGE);
    EXPECT_EQ(cursor->GetTableFieldNumber("name"), 2);
    // Marks the buffer so that an unknown name can be seen to leave it alone.
    std::memset(bytes, 0xEE, sizeof bytes);
    cursor->FindTableField("nobody", bytes);
    EXPECT_EQ(bytes[0], 0xEE);
    cursor->FindTableField("Name", bytes);
    EXPECT_EQ(TFieldDescriptor::FromBytes(bytes).FieldNo, 2);
    EXPECT_TRUE(cursor->GetOriginFieldDescriptor("id", bytes));
    EXPECT_EQ(TFieldDescriptor::FromBytes(bytes).FieldName.Get(), "ID");
    // A column of no table field, as a result set's computed column.
    cursor->Descriptors[1].OriginFieldNo = 0;
    EXPECT_FALSE(cursor->GetOriginFieldDescriptor("NAME", bytes));
    EXPECT_EQ(TFieldDescriptor::FromBytes(bytes).FieldName.Get(), "NAME");
    EXPECT_EQ(EngineErrorOf([&] { cursor->GetOriginFieldDescriptor("COLOUR", bytes); }), TARN_OUTOFRANGE);
    EXPECT_EQ(cursor->GetTableFieldNumber("none"), 0);
    uint8_t index[IndexDescriptorSize];
    std::memset(index, 0xEE, sizeof index);
    // Record order has no index behind it, so the descriptor comes back as zeroes over the 0xEE
    // filling instead of raising an error.
    cursor->GetIndexDescriptor(RecordOrderIndex, index);
    EXPECT_TRUE(std::all_of(std::begin(index), std::end(index), [](uint8_t b) { return b == 0; }));
    cursor->GetIndexDescriptor(1, index);
    TIndexDescriptor byName;
    std::memcpy(&byName, index, sizeof byName);
    EXPECT_EQ(byName.Name.Get(), "BYNAME");
}

} // namespace
} // namespace tarn::test
