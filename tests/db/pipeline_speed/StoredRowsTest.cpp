// The in-memory dataset keeps long text slots without their trailing zeros
// and every other slot as the record buffer holds it. Whatever a buffer held
// when it was posted or fetched must come back byte for byte: every field
// kind, nulls, texts that fill their slot, bytes after a text's end, blobs,
// rows rewritten longer and shorter, cancelled edits, inserts and deletes,
// and the order an index on a text keeps.
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace tavix::db;
using tavix::sys::Variant;

namespace {

struct Column {
    const char* name;
    TFieldType type;
    int size;
};

// One field of every kind the dataset stores, texts both short (kept whole)
// and long (kept trimmed).
const Column Columns[] = {
    {"Id", TFieldType::ftInteger, 0},       {"Code", TFieldType::ftString, 3},
    {"Name", TFieldType::ftString, 40},     {"Fixed", TFieldType::ftFixedChar, 12},
    {"Wide", TFieldType::ftWideString, 20}, {"Guid", TFieldType::ftGuid, 38},
    {"Small", TFieldType::ftSmallint, 0},   {"Word", TFieldType::ftWord, 0},
    {"Large", TFieldType::ftLargeint, 0},   {"Flag", TFieldType::ftBoolean, 0},
    {"Amount", TFieldType::ftFloat, 0},     {"Money", TFieldType::ftCurrency, 0},
    {"Exact", TFieldType::ftBCD, 4},        {"Day", TFieldType::ftDate, 0},
    {"Clock", TFieldType::ftTime, 0},       {"Stamp", TFieldType::ftDateTime, 0},
    {"Raw", TFieldType::ftBytes, 24},       {"VarRaw", TFieldType::ftVarBytes, 24},
    {"Note", TFieldType::ftMemo, 0},        {"Picture", TFieldType::ftBlob, 0},
    {"Tail", TFieldType::ftString, 60},
};

// A row of values by field name; a name left out stays null.
using Values = std::map<std::string, Variant>;

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

Variant BytesOf(const std::string& text)
{
    return Variant::FromBytes(tavix::sys::Bytes(text.begin(), text.end()));
}

const std::vector<Values>& Cases()
{
    static const std::vector<Values> cases = {
        {},
        {{"Id", Variant(1)},
         {"Code", Variant("ab")},
         {"Name", Variant("Name 1, \"the 1st\"")},
         {"Fixed", Variant("fixed")},
         {"Wide", Variant("wide")},
         {"Guid", Variant("{01234567-89AB-CDEF-0123-456789ABCDEF}")},
         {"Small", Variant(-7)},
         {"Word", Variant(65535)},
         {"Large", Variant(int64_t(1) << 40)},
         {"Flag", Variant(true)},
         {"Amount", Variant(-2.5)},
         {"Money", Variant(12.34)},
         {"Exact", Variant(tavix::sys::StrToBcd("123.4567"))},
         {"Day", Variant::FromDate(tavix::sys::EncodeDate(2024, 2, 29))},
         {"Clock", Variant::FromDate(0.75)},
         {"Stamp", Variant::FromDate(45000.5)},
         {"Raw", BytesOf(std::string("\0\1\2\0", 4))},
         {"VarRaw", BytesOf("var")},
         {"Note", Variant(std::string(3000, 'n'))},
         {"Picture", BytesOf(std::string("\0\xff\0", 3))},
         {"Tail", Variant("t")}},
        // Texts that fill their slots to the last byte (four-byte characters).
        {{"Id", Variant(2)},
         {"Code", Variant("xyz")},
         {"Name", Variant(Repeat("\xF0\x9F\x98\x80", 40))},
         {"Fixed", Variant(Repeat("\xF0\x9F\x98\x80", 12))},
         {"Wide", Variant(Repeat("\xE2\x82\xAC", 20))},
         {"Tail", Variant(Repeat("\xF0\x9F\x98\x80", 60))}},
        // Empty texts and zeros.
        {{"Id", Variant(0)},
         {"Code", Variant("")},
         {"Name", Variant("")},
         {"Amount", Variant(0.0)},
         {"Flag", Variant(false)},
         {"Raw", BytesOf(std::string(24, '\0'))},
         {"Note", Variant("")},
         {"Tail", Variant("")}},
        // Texts of one character, and a long one only at the end.
        {{"Id", Variant(4)}, {"Name", Variant("A")}, {"Wide", Variant("\xC3\xA9")}, {"Tail", Variant(std::string(59, 'z'))}},
    };
    return cases;
}

void Define(TCachedDataSet& dataSet)
{
    for (const Column& column : Columns)
        dataSet.FieldDefs().Add(column.name, column.type, column.size);
}

void Write(TCachedDataSet& dataSet, const Values& values)
{
    for (const Column& column : Columns) {
        TField* field = dataSet.FieldByName(column.name);
        auto found = values.find(column.name);
        if (found == values.end())
            field->Clear();
        else
            field->SetAsVariant(found->second);
    }
}

// What the record being read or written holds: every slot's bytes (with
// whether it is present), every blob's value.
std::vector<std::string> Snapshot(TCachedDataSet& dataSet)
{
    std::vector<std::string> slots;
    for (const Column& column : Columns) {
        TField* field = dataSet.FieldByName(column.name);
        if (field->IsBlob()) {
            slots.push_back((field->IsNull() ? "null:" : "blob:") + field->AsString());
            continue;
        }
        std::string bytes(size_t(field->DataSize()), '\x55');
        const bool present = dataSet.GetFieldData(field, bytes.data());
        slots.push_back((present ? "present:" : "null:") + bytes);
    }
    return slots;
}

// A text slot whose bytes go on after the text's end: kept as they are.
void WriteBytesAfterTheEnd(TCachedDataSet& dataSet, const std::string& fieldName, int id)
{
    TField* field = dataSet.FieldByName(fieldName);
    std::vector<char> native(size_t(field->DataSize()), '\0');
    const std::string text = "ab" + std::string(1, '\0') + "after " + std::to_string(id);
    std::memcpy(native.data(), text.data(), text.size());
    native.back() = '\x7f';
    dataSet.SetFieldData(field, native.data());
}

// Appends every case (and each with bytes after a text's end) and answers
// the snapshots taken before each post, in order.
std::vector<std::vector<std::string>> AppendCases(TCachedDataSet& dataSet)
{
    std::vector<std::vector<std::string>> expected;
    int id = 100;
    for (const Values& values : Cases()) {
        for (bool trailing : {false, true}) {
            dataSet.Append();
            Write(dataSet, values);
            if (trailing) {
                dataSet.FieldByName("Id")->SetAsInteger(++id);
                WriteBytesAfterTheEnd(dataSet, "Name", id);
                WriteBytesAfterTheEnd(dataSet, "Tail", id);
            }
            expected.push_back(Snapshot(dataSet));
            dataSet.Post();
        }
    }
    return expected;
}

std::vector<std::vector<std::string>> ReadAll(TCachedDataSet& dataSet)
{
    std::vector<std::vector<std::string>> rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        rows.push_back(Snapshot(dataSet));
    return rows;
}

// Names the row and field of each difference.
void ExpectSameRows(const std::vector<std::vector<std::string>>& actual,
                    const std::vector<std::vector<std::string>>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t row = 0; row < actual.size(); ++row)
        for (size_t field = 0; field < std::size(Columns); ++field)
            EXPECT_EQ(actual[row][field], expected[row][field]) << "row " << row << ", " << Columns[field].name;
}

// Hands the same rows over as a cursor over a server's result does.
class FetchingDataSet : public TCachedDataSet {
public:
    std::vector<Values> rows;

protected:
    bool FetchMoreRows() override
    {
        if (fetched_)
            return false;
        fetched_ = true;
        for (const Values& values : rows) {
            BeginFetchedRow();
            for (int i = 0; i < int(std::size(Columns)); ++i) {
                auto found = values.find(Columns[i].name);
                if (found != values.end())
                    FetchedValue(i, found->second);
            }
            EndFetchedRow();
        }
        return true;
    }

private:
    bool fetched_ = false;
};

} // namespace

TEST(PipelineSpeedStoredRows, EveryFieldKindReadsBackAsItWasPosted)
{
    TCachedDataSet dataSet;
    Define(dataSet);
    dataSet.CreateDataSet();
    const auto expected = AppendCases(dataSet);
    ExpectSameRows(ReadAll(dataSet), expected);

    // Reopened with the same layout, the rows stay and read the same.
    dataSet.Close();
    dataSet.Open();
    ExpectSameRows(ReadAll(dataSet), expected);
}

TEST(PipelineSpeedStoredRows, RowsRewrittenLongerAndShorterReadBackAsEdited)
{
    TCachedDataSet dataSet;
    Define(dataSet);
    dataSet.CreateDataSet();
    auto expected = AppendCases(dataSet);
    const int count = int(expected.size());
    // Each row takes the values of another case: texts grow, shrink, turn
    // null or present; a cancelled edit leaves the row as it was.
    for (int row = 0; row < count; ++row) {
        dataSet.First();
        dataSet.MoveBy(row);
        const Values& values = Cases()[size_t(row + 1) % Cases().size()];
        dataSet.Edit();
        Write(dataSet, values);
        if (row % 3 == 2) {
            dataSet.Cancel();
            EXPECT_EQ(Snapshot(dataSet), expected[size_t(row)]) << "cancelled edit of row " << row;
            continue;
        }
        expected[size_t(row)] = Snapshot(dataSet);
        dataSet.Post();
        EXPECT_EQ(Snapshot(dataSet), expected[size_t(row)]) << "row " << row;
    }
    ExpectSameRows(ReadAll(dataSet), expected);

    // An insert before the third row and deletes of the first and last.
    dataSet.First();
    dataSet.MoveBy(2);
    dataSet.Insert();
    Write(dataSet, Cases()[2]);
    const auto inserted = Snapshot(dataSet);
    dataSet.Post();
    expected.insert(expected.begin() + 2, inserted);
    dataSet.First();
    dataSet.Delete();
    expected.erase(expected.begin());
    dataSet.Last();
    dataSet.Delete();
    expected.pop_back();
    ExpectSameRows(ReadAll(dataSet), expected);

    // Edits after the deletes reuse the blocks given back.
    for (int pass = 0; pass < 3; ++pass) {
        dataSet.First();
        for (size_t row = 0; row < expected.size(); ++row, dataSet.Next()) {
            dataSet.Edit();
            Write(dataSet, Cases()[(row + size_t(pass)) % Cases().size()]);
            expected[row] = Snapshot(dataSet);
            dataSet.Post();
        }
    }
    ExpectSameRows(ReadAll(dataSet), expected);
}

TEST(PipelineSpeedStoredRows, FetchedRowsReadBackAsPostedOnes)
{
    // Left out: values of the byte kinds (a cursor has none to give), and
    // those a fetch writes otherwise than a field's setter does (a BCD as
    // given, without the field's precision; an empty memo as present).
    std::vector<Values> rows = Cases();
    for (Values& values : rows) {
        values.erase("Raw");
        values.erase("VarRaw");
        values.erase("Exact");
        if (values.count("Note") && values["Note"].AsString().empty())
            values.erase("Note");
    }
    TCachedDataSet posted;
    Define(posted);
    posted.CreateDataSet();
    for (const Values& values : rows) {
        posted.Append();
        Write(posted, values);
        posted.Post();
    }

    FetchingDataSet fetched;
    Define(fetched);
    fetched.rows = rows;
    fetched.CreateDataSet();
    ExpectSameRows(ReadAll(fetched), ReadAll(posted));
    EXPECT_EQ(fetched.RowCount(), int(rows.size()));
}

TEST(PipelineSpeedStoredRows, AnIndexOnTextsOrdersTrimmedSlotsAsWholeOnes)
{
    struct Case {
        const char* label;
        std::vector<std::string> names; // "~" stands for null
        std::vector<std::string> ordered;
    };
    const Case cases[] = {
        {"prefixes", {"abc", "ab", "abcd", "a", ""}, {"", "a", "ab", "abc", "abcd"}},
        {"nulls first", {"b", "~", "a", "~"}, {"~", "~", "a", "b"}},
        {"bytes above 0x7f", {"\xC3\xA9", "z", "e", "\xE2\x82\xAC"}, {"e", "z", "\xC3\xA9", "\xE2\x82\xAC"}},
        {"full slots", {std::string(40, 'b'), std::string(39, 'b'), std::string(40, 'a')},
         {std::string(40, 'a'), std::string(39, 'b'), std::string(40, 'b')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TCachedDataSet dataSet;
        dataSet.FieldDefs().Add("Id", TFieldType::ftInteger);
        dataSet.FieldDefs().Add("Name", TFieldType::ftString, 40);
        dataSet.FieldDefs().Add("Other", TFieldType::ftString, 40);
        dataSet.SetIndexFieldNames("Other;Name");
        dataSet.CreateDataSet();
        int id = 0;
        for (const std::string& name : c.names) {
            dataSet.Append();
            dataSet.FieldByName("Id")->SetAsInteger(++id);
            dataSet.FieldByName("Other")->SetAsString("same");
            if (name != "~")
                dataSet.FieldByName("Name")->SetAsString(name);
            dataSet.Post();
        }
        std::vector<std::string> order;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            TField* name = dataSet.FieldByName("Name");
            order.push_back(name->IsNull() ? "~" : name->AsString());
        }
        EXPECT_EQ(order, c.ordered);
        // Sorted afresh when the index is set on rows already held.
        dataSet.SetIndexFieldNames("");
        dataSet.SetIndexFieldNames("Other;Name");
        order.clear();
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            TField* name = dataSet.FieldByName("Name");
            order.push_back(name->IsNull() ? "~" : name->AsString());
        }
        EXPECT_EQ(order, c.ordered);
    }
}
