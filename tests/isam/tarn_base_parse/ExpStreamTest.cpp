// The expression-tree stream: byte layout of both record forms, the legacy
// conversion, round trips, and malformed streams from a peer, which must be
// refused with an engine error and never read outside the buffer.
#include "ExpTestSupport.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/ExpStream.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include <unistd.h>

namespace tarn::test {
namespace {

// Copies through memcpy because items follow variable-length text, so an int32 can start at any
// odd address and must not be read through a cast pointer. The bytes are taken in host order,
// which agrees with the stream's little-endian integers on a little-endian host. There is no
// bounds check: position + 4 must not exceed bytes.size(), so tests assert the stream length
// first.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t position)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + position, 4);
    return value;
}

// Overwrites four bytes in place and never grows the buffer, so the position must already hold an
// int32. The malformed-stream tests use it to change one length or offset while everything behind
// it stays where it was.
void PutInt32(std::vector<uint8_t>& bytes, size_t position, int32_t value)
{
    std::memcpy(bytes.data() + position, &value, 4);
}

// Offsets of the items of a record whose Text is t bytes, ColumnName c bytes
// and Value v bytes long; each item is its int32 length, then its bytes.
struct RecordLayout {
    // Each member is the position of an item's length prefix, not of its data. The data starts
    // four bytes later, hence the many "+ 4" in the tests: Kind is the position of the length 1,
    // Kind + 4 that of the kind byte itself.
    size_t Text, Kind, Operator, OptimizeLevel, ColumnName, FieldNo, Size, Value, IsNull, CompareLength,
        CaseInsensitive, DataType, SubType, Scale, LeftOffset, RightOffset, ArgumentCount, ArgumentsOffset, End;

    // p is where the record starts. Each step adds the four-byte prefix and the data of the item
    // before: 5 for a byte, 6 for the two-byte FieldNo, 8 for an int32. With t, c and v all zero
    // the current form adds up to 106 bytes and the legacy form to 98, the constants the expected
    // lengths in the tests are built from.
    RecordLayout(size_t p, size_t t, size_t c, size_t v, bool legacy)
    {
        Text = p;
        Kind = Text + 4 + t;
        Operator = Kind + 5;
        OptimizeLevel = Operator + 5;
        ColumnName = OptimizeLevel + 5;
        FieldNo = ColumnName + 4 + c;
        Size = FieldNo + 6;
        Value = Size + 8;
        IsNull = Value + 4 + v;
        CompareLength = IsNull + 5;
        CaseInsensitive = CompareLength + 8;
        DataType = CaseInsensitive + 5;
        SubType = DataType + 5;
        Scale = SubType + 5;
        LeftOffset = Scale + 5;
        RightOffset = LeftOffset + 8;
        ArgumentCount = RightOffset + 8; // NextOffset in the legacy layout
        ArgumentsOffset = ArgumentCount + 8;
        // In the legacy form End equals ArgumentsOffset, since the record stops after the item at
        // ArgumentCount. ArgumentsOffset then points at the next record or past the stream and
        // must not be used.
        End = legacy ? ArgumentCount + 8 : ArgumentsOffset + 8;
    }
};

// Checks every item length of a record and returns the layout.
RecordLayout CheckRecord(const std::vector<uint8_t>& bytes, size_t p, size_t t, size_t c, size_t v, bool legacy)
{
    // The EXPECT checks below carry on after a mismatch and read at computed positions, so the
    // caller has to be sure that the buffer reaches to the end of the record.
    RecordLayout r(p, t, c, v, legacy);
    EXPECT_EQ(Int32At(bytes, r.Text), static_cast<int32_t>(t));
    EXPECT_EQ(Int32At(bytes, r.Kind), 1);
    EXPECT_EQ(Int32At(bytes, r.Operator), 1);
    EXPECT_EQ(Int32At(bytes, r.OptimizeLevel), 1);
    EXPECT_EQ(Int32At(bytes, r.ColumnName), static_cast<int32_t>(c));
    EXPECT_EQ(Int32At(bytes, r.FieldNo), 2);
    EXPECT_EQ(Int32At(bytes, r.Size), 4);
    // The value's length is stored twice, as the data of Size and as the prefix of Value, and the
    // two must agree. ItemChecks shows the reader refusing a record where they differ.
    EXPECT_EQ(Int32At(bytes, r.Size + 4), static_cast<int32_t>(v));
    EXPECT_EQ(Int32At(bytes, r.Value), static_cast<int32_t>(v));
    EXPECT_EQ(Int32At(bytes, r.IsNull), 1);
    EXPECT_EQ(Int32At(bytes, r.CompareLength), 4);
    EXPECT_EQ(Int32At(bytes, r.CaseInsensitive), 1);
    EXPECT_EQ(Int32At(bytes, r.DataType), 1);
    EXPECT_EQ(Int32At(bytes, r.SubType), 1);
    EXPECT_EQ(Int32At(bytes, r.Scale), 1);
    EXPECT_EQ(Int32At(bytes, r.LeftOffset), 4);
    EXPECT_EQ(Int32At(bytes, r.RightOffset), 4);
    // Holds for both forms: the legacy NextOffset sits at the same position and is an int32 as
    // well.
    EXPECT_EQ(Int32At(bytes, r.ArgumentCount), 4);
    if (!legacy) {
        EXPECT_EQ(Int32At(bytes, r.ArgumentsOffset), 4);
    }
    return r;
}

TEST(TarnBaseParseStream, OneIntegerConstantIsOneRecord)
{
    TExpTreePtr tree = ParseTree("12345");
    std::vector<uint8_t> bytes;
    // ASSERT rather than EXPECT, because the reads below would run past a shorter buffer. The 5 is
    // the text "12345", the 4 the integer value; the column name is empty.
    ASSERT_EQ(SerializeExpressionTree(tree.get(), bytes), 106 + 5 + 4);
    ASSERT_EQ(bytes.size(), 115u);
    const RecordLayout r = CheckRecord(bytes, 0, 5, 0, 4, false);
    EXPECT_EQ(r.End, 115u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 9), "12345");
    EXPECT_EQ(bytes[r.Kind + 4], 5);
    EXPECT_EQ(bytes[r.Operator + 4], 0);
    EXPECT_EQ(Int32At(bytes, r.Size + 4), 4);
    EXPECT_EQ(Int32At(bytes, r.Value + 4), 12345);
    EXPECT_EQ(bytes[r.DataType + 4], 6);
    // Zero stands for "no child". It cannot be confused with a real offset, because position 0
    // holds the root, which is nobody's child.
    EXPECT_EQ(Int32At(bytes, r.LeftOffset + 4), 0);
    EXPECT_EQ(Int32At(bytes, r.RightOffset + 4), 0);
    EXPECT_EQ(Int32At(bytes, r.ArgumentCount + 4), 0);
    EXPECT_EQ(Int32At(bytes, r.ArgumentsOffset + 4), 0);

    TExpToken* read = nullptr;
    // The reader returns the position just behind the tree, here the whole stream. The raw pointer
    // it hands out is owned by the caller, so it goes into a TExpTreePtr at once.
    EXPECT_EQ(DeserializeExpressionTree(bytes.data(), bytes.size(), read), 115);
    TExpTreePtr back(read);
    EXPECT_TRUE(ExpressionTreesEqual(tree.get(), back.get()));
    EXPECT_EQ(back->Text, "12345");
}

TEST(TarnBaseParseStream, BinaryNodeIsFollowedByItsOperandsInPreOrder)
{
    TExpTreePtr tree = ParseTree("a = 1");
    // Two different bytes make the byte order visible: 0x0102 has to appear as 02 and then 01 in
    // the column's record.
    tree->Left->FieldNo = 0x0102;
    std::vector<uint8_t> bytes;
    // "=" 106 + 1; column a: 106 + 1 + 1; constant 1: 106 + 1 + 4
    ASSERT_EQ(SerializeExpressionTree(tree.get(), bytes), 107 + 108 + 111);
    const RecordLayout binary = CheckRecord(bytes, 0, 1, 0, 0, false);
    EXPECT_EQ(binary.End, 107u);
    // With one byte of text and no column name or value, the items before LeftOffset take 74 + 1
    // bytes. Its data is therefore at 79, and that of RightOffset at 87.
    EXPECT_EQ(binary.LeftOffset, 75u);
    // Offsets count from the start of the stream, not from the record that holds them. The
    // operator's record ends at 107, where the column starts, and the column's 108 bytes put the
    // constant at 215.
    EXPECT_EQ(Int32At(bytes, 79), 107);  // LeftOffset: the column's record
    EXPECT_EQ(Int32At(bytes, 87), 215);  // RightOffset: the constant's record
    EXPECT_EQ(bytes[binary.Kind + 4], 2);
    EXPECT_EQ(bytes[binary.Operator + 4], 3);
    EXPECT_EQ(bytes[binary.DataType + 4], 4);
    const RecordLayout column = CheckRecord(bytes, 107, 1, 1, 0, false);
    EXPECT_EQ(bytes[column.ColumnName + 4], 'a');
    EXPECT_EQ(bytes[column.FieldNo + 4], 0x02);
    EXPECT_EQ(bytes[column.FieldNo + 5], 0x01);
    EXPECT_EQ(column.End, 215u);
    const RecordLayout constant = CheckRecord(bytes, 215, 1, 0, 4, false);
    EXPECT_EQ(constant.End, 326u);
    // Writing also stores the offsets in the nodes themselves, so serializing changes the tree it
    // is given.
    EXPECT_EQ(tree->LeftOffset, 107);
    EXPECT_EQ(tree->RightOffset, 215);
}

TEST(TarnBaseParseStream, StringConstantCarriesItsTerminator)
{
    TExpTreePtr tree = ParseTree("\"abc\"");
    std::vector<uint8_t> bytes;
    // Text holds the three characters without their quotes, while the value has a fourth byte for
    // the terminating zero. Size counts that zero.
    ASSERT_EQ(SerializeExpressionTree(tree.get(), bytes), 106 + 3 + 4);
    const RecordLayout r = CheckRecord(bytes, 0, 3, 0, 4, false);
    EXPECT_EQ(Int32At(bytes, r.Size + 4), 4);
    EXPECT_EQ(std::memcmp(bytes.data() + r.Value + 4, "abc\0", 4), 0);
}

TEST(TarnBaseParseStream, ArgumentsFollowTheirFunctionOneAfterAnother)
{
    TExpTreePtr tree = ParseTree("SUBSTRING(ab FROM 1 FOR 22)");
    std::vector<uint8_t> bytes;
    // SUBSTRING 106 + 9, column ab 106 + 2 + 2, 1: 106 + 1 + 4, 22: 106 + 2 + 4
    ASSERT_EQ(SerializeExpressionTree(tree.get(), bytes), 115 + 110 + 111 + 112);
    // Only the position of the first argument is stored. The others are found by reading on: 115 +
    // 110 = 225, 225 + 111 = 336, and 336 + 112 = 448 is the end. An argument with children of its
    // own would push the next one behind its whole subtree.
    const RecordLayout function = CheckRecord(bytes, 0, 9, 0, 0, false);
    EXPECT_EQ(Int32At(bytes, function.ArgumentCount + 4), 3);
    EXPECT_EQ(Int32At(bytes, function.ArgumentsOffset + 4), 115);
    EXPECT_EQ(Int32At(bytes, function.LeftOffset + 4), 0);
    CheckRecord(bytes, 115, 2, 2, 0, false);
    CheckRecord(bytes, 225, 1, 0, 4, false);
    CheckRecord(bytes, 336, 2, 0, 4, false);

    TExpToken* read = nullptr;
    ASSERT_EQ(DeserializeExpressionTree(bytes.data(), bytes.size(), read), 448);
    TExpTreePtr back(read);
    EXPECT_EQ(DumpTree(back.get()), "(Substring:1 col:ab int:1 int:22)");
}

TEST(TarnBaseParseStream, NilTreeAndNilBufferAreNothing)
{
    // The buffer starts with content to show that a null tree leaves it as it was instead of
    // emptying it.
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(SerializeExpressionTree(nullptr, bytes), 0);
    EXPECT_EQ(bytes.size(), 3u);
    // A marker address that is only compared and never dereferenced. If the reader assigned its
    // output parameter for a null buffer, even to nullptr, the last check would notice.
    TExpToken* tree = reinterpret_cast<TExpToken*>(&bytes);
    EXPECT_EQ(DeserializeExpressionTree(nullptr, 100, tree), 0);
    EXPECT_EQ(tree, reinterpret_cast<TExpToken*>(&bytes));
}

TEST(TarnBaseParseStream, NilArgumentsAreNotCarried)
{
    TExpTreePtr tree = ParseTree("COALESCE(a, b, c)");
    // Once its slot is null the tree no longer reaches this node, so the test keeps the pointer
    // and frees it itself at the end.
    TExpToken* middle = tree->Arguments[1];
    tree->Arguments[1] = nullptr;
    std::vector<uint8_t> bytes;
    const int32_t length = SerializeExpressionTree(tree.get(), bytes);
    // The count in the stream is that of the arguments written, 2, not the 3 slots of the vector.
    // Otherwise the reader would look for a third record that is not there. The 8 is the length of
    // "COALESCE".
    EXPECT_EQ(Int32At(bytes, RecordLayout(0, 8, 0, 0, false).ArgumentCount + 4), 2);
    TExpToken* read = nullptr;
    EXPECT_EQ(DeserializeExpressionTree(bytes.data(), bytes.size(), read), length);
    TExpTreePtr back(read);
    EXPECT_EQ(DumpTree(back.get()), "(Coalesce col:a col:c)");
    FreeExpressionTree(middle);
}

// Parsed trees of every shape come back equal and stream to the same bytes.
TEST(TarnBaseParseStream, RoundTripsOfParsedTrees)
{
    const char* texts[] = {
        "a = 1 AND (b <> 'x' OR NOT c IS NULL)",
        "Amount * 1.5 - -2147483648 / 3",
        "SUBSTRING(Name FROM 2 FOR 3) || TRIM(LEADING ' ' FROM City) LIKE 'A%'",
        "Code NOT IN (1, 2, 3, #65) AND Total NOT BETWEEN 10 AND 20",
        "CAST(a AS DECIMAL(10, 2)) + ROUND(b TO 2) + EXTRACT(YEAR FROM CURRENT_DATE)",
        "IF(a > 1 THEN COALESCE(b, c, 'd') ELSE IFNULL(e, 1, 2)) = REPLACE('x' WITH 'y' IN z)",
        "TEXTSEARCH('word' IN Notes) AND TEXTOCCURS('w' IN Notes) > POS('a' IN b) + OCCURS('c' IN d)",
        "SUM(a) + COUNT(*) + MIN(b) + MAX(c) + AVG(d) + RUNSUM(e) + LENGTH(UPPER(LOWER(f))) + ABS(g)",
        "LASTAUTOINC(t) + IDENT_CURRENT('t') + 9223372036854775807",
        "TRUE = FALSE OR CURRENT_TIMESTAMP > CURRENT_TIME",
    };
    for (const char* text : texts) {
        TExpTreePtr tree = ParseTree(text);
        std::vector<uint8_t> bytes;
        const int32_t length = SerializeExpressionTree(tree.get(), bytes);
        // The returned length must cover the whole buffer, so nothing is written behind the last
        // record.
        ASSERT_EQ(static_cast<size_t>(length), bytes.size());
        TExpToken* read = nullptr;
        ASSERT_EQ(DeserializeExpressionTree(bytes.data(), bytes.size(), read), length) << text;
        TExpTreePtr back(read);
        EXPECT_TRUE(ExpressionTreesEqual(tree.get(), back.get())) << text;
        EXPECT_EQ(DumpTree(back.get()), DumpTree(tree.get()));
        // Writing the tree that was read compares every streamed byte, whatever
        // ExpressionTreesEqual and DumpTree look at.
        std::vector<uint8_t> again;
        SerializeExpressionTree(back.get(), again);
        EXPECT_EQ(again, bytes) << text;
    }
}

// Columns travel by ColumnName and FieldNo alone.
TEST(TarnBaseParseStream, CorrelationNamesAndParameterMarksDoNotTravel)
{
    TExpTreePtr tree = ParseTree("o.Amount = ?");
    tree->Left->FieldNo = 4;
    // A value other than the default, so that the -1 expected below shows the estimate was left
    // out of the stream and not merely equal by chance.
    tree->EstimatedCount = 12;
    std::vector<uint8_t> bytes;
    SerializeExpressionTree(tree.get(), bytes);
    TExpToken* read = nullptr;
    DeserializeExpressionTree(bytes.data(), bytes.size(), read);
    TExpTreePtr back(read);
    EXPECT_EQ(back->Left->ColumnName, "Amount");
    // The correlation name is lost as a field but survives inside Text, which is carried as it was
    // written in the expression.
    EXPECT_EQ(back->Left->TableName, "");
    EXPECT_EQ(back->Left->FieldNo, 4);
    EXPECT_EQ(back->Left->Text, "o.Amount");
    EXPECT_EQ(back->Right->IsParameter, 0);
    EXPECT_EQ(back->EstimatedCount, -1);
}

TEST(TarnBaseParseStream, ReadingStopsAfterTheTree)
{
    TExpTreePtr tree = ParseTree("a + 1");
    std::vector<uint8_t> bytes;
    const int32_t length = SerializeExpressionTree(tree.get(), bytes);
    // Trailing bytes are no error. The returned length tells a caller where its own data
    // continues, and it must not include these five.
    bytes.insert(bytes.end(), {9, 9, 9, 9, 9});
    TExpToken* read = nullptr;
    EXPECT_EQ(DeserializeExpressionTree(bytes.data(), bytes.size(), read), length);
    FreeExpressionTree(read);
}

// Python's struct module reads the stream by the documented layout alone: it
// follows the child offsets (not the record order) and lists the records in
// pre-order, which must match a walk over the tree that was written.
const char* const PythonStreamReader = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def item(p):
    (n,) = struct.unpack_from('<i', data, p)
    return data[p + 4:p + 4 + n], p + 4 + n
def record(p, legacy):
    text, p = item(p)
    fields = {}
    fields['text'] = text.decode('latin-1')
    for name in ('kind', 'op', 'opt'):
        v, p = item(p); assert len(v) == 1; fields[name] = v[0]
    col, p = item(p); fields['col'] = col.decode('latin-1')
    v, p = item(p); (fields['field'],) = struct.unpack('<H', v)
    v, p = item(p); (size,) = struct.unpack('<i', v)
    value, p = item(p); assert len(value) == size; fields['value'] = value.hex()
    for name, fmt in (('null', '<B'), ('cmp', '<i'), ('ci', '<B'), ('type', '<B'), ('sub', '<B'), ('scale', '<B'),
                      ('left', '<i'), ('right', '<i')):
        v, p = item(p); assert len(v) == struct.calcsize(fmt); (fields[name],) = struct.unpack(fmt, v)
    names = ('next',) if legacy else ('argc', 'args')
    for name in names:
        v, p = item(p); (fields[name],) = struct.unpack('<i', v)
    return fields, p
def walk(p, legacy, out):
    f, end = record(p, legacy)
    out.append('%s|%d|%d|%s|%d|%s|%d' % (f['text'], f['kind'], f['op'], f['col'], f['field'], f['value'], f['type']))
    for link in ('left', 'right') + (('next',) if legacy else ()):
        if f[link]:
            end = walk(f[link], legacy, out)
    if not legacy and f['argc']:
        q = f['args']
        for i in range(f['argc']):
            q = walk(q, legacy, out)
        end = q
    return end
out = []
end = walk(0, sys.argv[2] == 'legacy', out)
assert end == len(data), (end, len(data))
print('\n'.join(out))
)PY";

// Must produce exactly the lines that walk() in the Python script prints: the same fields in the
// same order, a node before its children, Left before Right before Next. A change to one side
// needs the same change on the other.
void ListNodes(const TExpToken* node, bool legacy, std::string& out)
{
    static const char* const hex = "0123456789abcdef";
    std::string value;
    // Writes the high half of each byte first and in lower case, as Python's bytes.hex() does: the
    // integer 12345 is stored as 39 30 00 00 and becomes "39300000". A node with Size 0 gives an
    // empty field.
    for (int32_t i = 0; i < node->Size; ++i)
        value += {hex[node->Value[i] >> 4], hex[node->Value[i] & 15]};
    out += node->Text + "|" + std::to_string(static_cast<int>(node->Kind)) + "|" +
           std::to_string(static_cast<int>(node->Operator)) + "|" + node->ColumnName + "|" +
           std::to_string(node->FieldNo) + "|" + value + "|" + std::to_string(static_cast<int>(node->DataType)) + "\n";
    // Next belongs to the legacy form alone; for the current form it is left out here because its
    // records have no such item.
    for (const TExpToken* link : {node->Left, node->Right, legacy ? node->Next : nullptr})
        if (link)
            ListNodes(link, legacy, out);
    // Arguments still present on a tree written in the legacy form are not in that stream, so they
    // must not be listed as expected either.
    if (!legacy)
        for (const TExpToken* argument : node->Arguments)
            ListNodes(argument, legacy, out);
}

std::string ReadWithPython(const std::vector<uint8_t>& bytes, bool legacy)
{
    // The folder has to outlive the Python run, which opens the file by its path.
    tavix::test::ScratchFolder folder;
    const std::string stream = folder.Write("tree.bin", std::string(bytes.begin(), bytes.end()));
    tavix::test::ProgramOptions options;
    // A failed assert in the script ends in a traceback on the error output. Merged into the
    // result, it makes the comparison fail and shows the reason in the message.
    options.MergeErrorOutput = true;
    return tavix::test::RunPython({"-c", PythonStreamReader, stream, legacy ? "legacy" : "current"}, options).Output;
}

TEST(TarnBaseParseStream, AnIndependentReaderSeesTheSameTree)
{
    const char* texts[] = {
        "o.Name = 'Smith' AND Qty * 2 BETWEEN 1 AND #66 OR COALESCE(x, 1.5, 2147483648) IN ('a', 'b')",
        "IF(a > 1 THEN SUBSTRING(b FROM 1 FOR 2) ELSE REPLACE('x' WITH 'y' IN c)) = CAST(d AS CHAR(10))",
    };
    for (const char* text : texts) {
        for (bool legacy : {false, true}) {
            // Parsed anew for each form, because the conversion below rearranges the tree in
            // place.
            TExpTreePtr tree = ParseTree(text);
            // 513 is 0x0201, so a reader or writer with the bytes swapped would give 258 instead.
            FindFirstColumn(tree.get())->FieldNo = 513;
            // Has to come before the legacy write, which follows links only and would leave out
            // every operand still held in Arguments.
            if (legacy)
                ConvertArgumentsToLinks(tree.get());
            std::vector<uint8_t> bytes;
            legacy ? SerializeExpressionTreeLegacy(tree.get(), bytes) : SerializeExpressionTree(tree.get(), bytes);
            std::string expected;
            ListNodes(tree.get(), legacy, expected);
            EXPECT_EQ(ReadWithPython(bytes, legacy), expected) << text << (legacy ? " (legacy)" : "");
        }
    }
}

struct ConversionCase {
    const char* Text;
    // In the dump, square brackets show a constant that has a Right link: "[int:1 [int:2 int:3]]"
    // is 1, whose Right is 2, whose Right is 3.
    const char* Linked; // the dump after conversion: Left, Right, Next, then what arguments are left
};

class TarnBaseParseLegacy : public testing::TestWithParam<ConversionCase> {};

TEST_P(TarnBaseParseLegacy, ArgumentsMoveOntoLinks)
{
    TExpTreePtr tree = ParseTree(GetParam().Text);
    // Works in place and also reaches functions nested in operands, as the cases with EXTRACT and
    // LENGTH below an AND show.
    ConvertArgumentsToLinks(tree.get());
    EXPECT_EQ(DumpTree(tree.get()), GetParam().Linked);
}

// The main operand goes to Left and the next one to Right; a further one hangs on the Right link
// of the operand before it, as in SUBSTRING, REPLACE and a DECIMAL cast. IF differs and uses Next
// for its third. Chaining needs a free Right link on every value but the last, so "a IN (1, b +
// 1)" converts while "a IN (b + 1, 2)" keeps its values as arguments.
const ConversionCase ConversionCases[] = {
    {"a LIKE 'x'", "(Like:4 col:a str:'x')"},
    {"a NOT LIKE UPPER(b)", "(NotLike:4 col:a (Upper:1 col:b))"}, // the pattern is not converted
    {"a BETWEEN 1 AND 2", "(Between:4 col:a [int:1 int:2])"},
    {"a IN (1, 2, 3)", "(InList:4 col:a [int:1 [int:2 int:3]])"},
    {"SUM(a)", "(Sum col:a)"},
    {"UPPER(LOWER(a))", "(Upper:1 (Lower:1 col:a))"},
    {"SUBSTRING(a FROM 1 FOR 2)", "(Substring:1 col:a [int:1 int:2])"},
    {"SUBSTRING(a FROM 1)", "(Substring:1 col:a int:1)"},
    {"REPLACE('a' WITH 'b' IN c)", "(Replace:1 col:c [str:'a' str:'b'])"},
    {"POS('a' IN b)", "(Pos:6 col:b str:'a')"},
    {"TRIM(LEADING 'x' FROM UPPER(b))", "(TrimLeading:1 (Upper:1 col:b) str:'x')"},
    {"CAST(a AS CHAR(10))", "(Cast:1 col:a int:10)"},
    {"CAST(a AS DECIMAL(10, 2))", "(Cast:8 col:a [int:10 int:2])"},
    {"CAST(a AS INTEGER)", "(Cast:6 col:a)"},
    {"IF(NOT a = 1, LOWER(b), ABS(c))", "(If (Not:4 (Equal:4 col:a int:1)) (Lower:1 col:b) (Abs col:c))"},
    {"ROUND(a TO 2)", "(Round col:a int:2)"},
    {"EXTRACT(DAY FROM a) = 1 AND -LENGTH(b) > 0",
     "(And:4 (Equal:4 (ExtractDay:6 col:a) int:1) (Greater:4 (Negate:6 (Length:6 col:b)) int:0))"},
    // functions the legacy layout does not know keep their arguments
    {"COALESCE(a, b)", "(Coalesce col:a col:b)"},
    {"IFNULL(a, 1, 2)", "(IfNull col:a int:1 int:2)"},
    {"TEXTSEARCH('w' IN m)", "(TextSearch:4 str:'w' col:m)"},
    // a list value with a right operand of its own cannot be chained
    {"a IN (b + 1, 2)", "(InList:4 col:a (Add col:b int:1) int:2)"},
    {"a IN (1, b + 1)", "(InList:4 col:a [int:1 (Add col:b int:1)])"},
    {"a BETWEEN b - 1 AND 2", "(Between:4 col:a (Subtract col:b int:1) int:2)"},
};

// GoogleTest puts the instantiation name in front of the suite name, so these run as
// TarnBaseParseLegacyCases/TarnBaseParseLegacy. The plain tests below with the same suite name
// stay a separate suite, and a filter on TarnBaseParseLegacy.* selects only those.
INSTANTIATE_TEST_SUITE_P(TarnBaseParseLegacyCases, TarnBaseParseLegacy, testing::ValuesIn(ConversionCases));

TEST(TarnBaseParseLegacy, InListBecomesAChainOfRightLinks)
{
    TExpTreePtr tree = ParseTree("x IN (1, 2, 3)");
    ConvertArgumentsToLinks(tree.get());
    // An emptied Arguments shows that the nodes were moved and not shared; each node must have one
    // owner or it would be freed twice.
    ASSERT_TRUE(tree->Arguments.empty());
    EXPECT_EQ(tree->Left->ColumnName, "x");
    EXPECT_EQ(tree->Right->Text, "1");
    EXPECT_EQ(tree->Right->Right->Text, "2");
    EXPECT_EQ(tree->Right->Right->Right->Text, "3");
    EXPECT_EQ(tree->Right->Right->Right->Right, nullptr);

    std::vector<uint8_t> bytes;
    // IN: 98 + 2; x: 98 + 1 + 1; each constant 98 + 1 + 4
    ASSERT_EQ(SerializeExpressionTreeLegacy(tree.get(), bytes), 100 + 100 + 3 * 103);
    const RecordLayout in = CheckRecord(bytes, 0, 2, 0, 0, true);
    EXPECT_EQ(in.End, 100u);
    EXPECT_EQ(Int32At(bytes, in.LeftOffset + 4), 100);
    // The list values are nested to the right, so each record points to the one after it: 200,
    // then 303, then 406, each 103 bytes long. The last one has RightOffset 0, which ends the
    // chain, and the stream ends at 509.
    EXPECT_EQ(Int32At(bytes, in.RightOffset + 4), 200);
    EXPECT_EQ(Int32At(bytes, in.ArgumentCount + 4), 0); // NextOffset
    CheckRecord(bytes, 100, 1, 1, 0, true);
    const RecordLayout one = CheckRecord(bytes, 200, 1, 0, 4, true);
    EXPECT_EQ(Int32At(bytes, one.RightOffset + 4), 303);
    const RecordLayout two = CheckRecord(bytes, 303, 1, 0, 4, true);
    EXPECT_EQ(Int32At(bytes, two.RightOffset + 4), 406);
    const RecordLayout three = CheckRecord(bytes, 406, 1, 0, 4, true);
    EXPECT_EQ(Int32At(bytes, three.RightOffset + 4), 0);
    EXPECT_EQ(three.End, 509u);
}

TEST(TarnBaseParseLegacy, IfCarriesItsElseBranchInNext)
{
    TExpTreePtr tree = ParseTree("IF(a, 1, 2)");
    ConvertArgumentsToLinks(tree.get());
    std::vector<uint8_t> bytes;
    // IF: 98 + 2; a: 98 + 2; 1 and 2: 98 + 5 each
    ASSERT_EQ(SerializeExpressionTreeLegacy(tree.get(), bytes), 100 + 100 + 103 + 103);
    const RecordLayout node = CheckRecord(bytes, 0, 2, 0, 0, true);
    // The condition is Left, the THEN value Right and the ELSE value Next, written in that order:
    // 100, then 200, then 200 + 103 = 303.
    EXPECT_EQ(Int32At(bytes, node.LeftOffset + 4), 100);
    EXPECT_EQ(Int32At(bytes, node.RightOffset + 4), 200);
    EXPECT_EQ(Int32At(bytes, node.ArgumentCount + 4), 303); // NextOffset
    EXPECT_EQ(tree->NextOffset, 303);
}

TEST(TarnBaseParseLegacy, ArgumentsLeftUnconvertedAreNotWritten)
{
    TExpTreePtr tree = ParseTree("COALESCE(a, b)");
    ConvertArgumentsToLinks(tree.get());
    std::vector<uint8_t> bytes;
    // The legacy writer follows Left, Right and Next only. COALESCE keeps its operands in
    // Arguments, so the result is one record with the 8 bytes of its name, and the length is the
    // only sign that a and b were left out.
    EXPECT_EQ(SerializeExpressionTreeLegacy(tree.get(), bytes), 98 + 8);
}

// A stream to build malformed ones from: every kind of node and item.
std::vector<uint8_t> SampleStream()
{
    TExpTreePtr tree = ParseTree("o.Name LIKE 'A%' AND -Qty * 2 BETWEEN 1 AND 3 OR COALESCE(x, 'y', #66) IN ('yB', 'z')");
    std::vector<uint8_t> bytes;
    SerializeExpressionTree(tree.get(), bytes);
    return bytes;
}

// Returns the extra text of the engine error the stream raises, or "" when
// it reads.
std::string ReadError(const std::vector<uint8_t>& bytes)
{
    // Starts as null so that the check in the handler can tell whether a failed read left a partly
    // built or already freed tree in the output parameter.
    TExpToken* tree = nullptr;
    try {
        const int32_t end = DeserializeExpressionTree(bytes.data(), bytes.size(), tree);
        // A changed stream may still be readable; then the end it reports must at least lie inside
        // the buffer.
        EXPECT_LE(static_cast<size_t>(end), bytes.size());
        FreeExpressionTree(tree);
        return "";
    } catch (const ETarnEngineError& error) {
        // Only the engine's own error is caught. Any other exception, such as a failed allocation
        // for a forged length, leaves this function and fails the test that called it.
        EXPECT_EQ(error.ErrorCode, ExpStreamErrorCode);
        EXPECT_EQ(tree, nullptr);
        return error.ExtraText;
    }
}

TEST(TarnBaseParseStreamSafety, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> bytes = SampleStream();
    // Starts at 1 because an empty vector may hand out a null pointer, for which the reader
    // returns 0 without an error.
    for (size_t length = 1; length < bytes.size(); ++length) {
        // An exact-size copy, so that a read past its end is a read past the
        // allocation (visible to a sanitizer build).
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_NE(ReadError(prefix), "") << "length " << length;
    }
    // The control: the untouched stream reads, so the refusals above come from the cut and not
    // from the sample.
    EXPECT_EQ(ReadError(bytes), "");
}

TEST(TarnBaseParseStreamSafety, ChangedBytesNeverReadOutOfBounds)
{
    const std::vector<uint8_t> bytes = SampleStream();
    size_t refused = 0;
    // Every position gets each value in turn, including length and offset bytes. In the top byte
    // of a little-endian int32, 0x7f gives a number above two thousand million and 0x80 or 0xff a
    // negative one, the two ends a bounds check has to handle.
    for (size_t i = 0; i < bytes.size(); ++i)
        for (uint8_t value : {uint8_t(0), uint8_t(1), uint8_t(0x7f), uint8_t(0x80), uint8_t(0xff)}) {
            std::vector<uint8_t> changed = bytes;
            // An equal value would leave the stream intact, so it is no change to test.
            if (changed[i] == value)
                continue;
            changed[i] = value;
            refused += ReadError(changed).empty() ? 0 : 1;
        }
    // Up to five changes are tried per byte, and this asks for more than one refusal per byte on
    // average. Changes that still read are allowed, provided the checks in ReadError hold.
    EXPECT_GT(refused, bytes.size()); // most changes break the stream
}

TEST(TarnBaseParseStreamSafety, RandomGarbageIsRefused)
{
    // A fixed seed gives the same 2000 buffers on each run, so a failure can be repeated. A record
    // needs at least 106 bytes with exact length prefixes, which random data will practically
    // never supply.
    std::mt19937 random(20261212);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> garbage(random() % 400 + 1);
        for (uint8_t& byte : garbage)
            byte = static_cast<uint8_t>(random());
        EXPECT_NE(ReadError(garbage), "");
    }
}

TEST(TarnBaseParseStreamSafety, ItemChecks)
{
    TExpTreePtr constant = ParseTree("5");
    std::vector<uint8_t> base;
    SerializeExpressionTree(constant.get(), base);
    // Describes the constant "5": one byte of text and a four-byte value, 111 bytes in all.
    const RecordLayout r(0, 1, 0, 4, false);
    // Each change is made to a fresh copy of the good stream, so an error can only come from that
    // one change.
    auto changed = [&](auto change) {
        std::vector<uint8_t> bytes = base;
        change(bytes);
        return ReadError(bytes);
    };
    EXPECT_EQ(ReadError(base), "");
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.Text, 1 << 30); }), "");   // text beyond the stream
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.Text, -1); }), "");
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.Kind, 2); }), "");        // fixed item of wrong length
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.FieldNo, 4); }), "");
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.Size + 4, 5); }), "");    // Size and Value disagree
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.Size + 4, -4); }), "");
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.Size + 4, INT32_MAX); }), ""); // refused before allocating
    EXPECT_NE(changed([&](auto& b) { b[r.Kind + 4] = 7; }), "");             // no such kind
    EXPECT_NE(changed([&](auto& b) { b[r.Kind + 4] = 6; }), "");             // a sub-select cannot travel
    // The operator value 3 is itself a known one, the "=" of the binary test above. It is refused
    // because it does not go with a constant.
    EXPECT_NE(changed([&](auto& b) { b[r.Operator + 4] = 3; }), "");         // a constant has no operator
    EXPECT_NE(changed([&](auto& b) { b[r.DataType + 4] = 16; }), "");        // no such type
    EXPECT_NE(changed([&](auto& b) { b[r.DataType + 4] = 5; }), "");         // 4 bytes cannot be a SMALLINT
    EXPECT_NE(changed([&](auto& b) { b[r.IsNull + 4] = 2; }), "");
    EXPECT_NE(changed([&](auto& b) { b[r.OptimizeLevel + 4] = 3; }), "");
    // The record is 111 bytes long, so 115 lies behind the end of the stream.
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.LeftOffset + 4, 115); }), ""); // a child that is not there
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.ArgumentCount + 4, 1000000000); }), "");
    // ArgumentCount is still 0 here: an offset without arguments is refused too.
    EXPECT_NE(changed([&](auto& b) { PutInt32(b, r.ArgumentsOffset + 4, 115); }), "");
    EXPECT_EQ(changed([&](auto& b) { b[r.IsNull + 4] = 1; }), ""); // a NULL constant holds anything

    // A string constant must be zero-terminated within its Size.
    TExpTreePtr text = ParseTree("'abc'");
    std::vector<uint8_t> textBytes;
    SerializeExpressionTree(text.get(), textBytes);
    // Value + 4 + 3 is the fourth data byte, the zero behind "abc". Size still says 4, so the
    // string now fills its value without a terminator.
    textBytes[RecordLayout(0, 3, 0, 4, false).Value + 4 + 3] = 'd';
    EXPECT_EQ(ReadError(textBytes), "Malformed expression tree stream: a string constant is not zero-terminated "
                                     "in the record at position 0");
}

TEST(TarnBaseParseStreamSafety, ColumnNamesHoldAtMost255Bytes)
{
    TExpTreePtr column = ParseTree("a");
    // Exactly the limit, which must still be readable; the 256 bytes further down are the first
    // length beyond it.
    column->ColumnName = std::string(255, 'c');
    std::vector<uint8_t> bytes;
    SerializeExpressionTree(column.get(), bytes);
    EXPECT_EQ(ReadError(bytes), "");
    // A writer never sends more than 255 bytes of a longer name.
    column->ColumnName = std::string(300, 'c');
    SerializeExpressionTree(column.get(), bytes);
    EXPECT_EQ(Int32At(bytes, RecordLayout(0, 1, 0, 0, false).ColumnName), 255);

    // A stream that claims 256 bytes is refused.
    std::vector<uint8_t> forged(bytes.begin(), bytes.begin() + 20);
    // The first 20 bytes, Text with one character and the three one-byte items, were copied
    // unchanged. The forged prefix therefore lands where the ColumnName item begins.
    const int32_t length = 256;
    forged.insert(forged.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
    forged.insert(forged.end(), 256, 'c');
    // Continues behind the original name, which started at 24 and was 255 bytes long. A lone
    // column has only zero offsets, so the one byte by which the rest moves does not make any
    // other item wrong.
    forged.insert(forged.end(), bytes.begin() + 24 + 255, bytes.end());
    EXPECT_EQ(ReadError(forged), "Malformed expression tree stream: ColumnName is longer than 255 bytes in the record "
                                 "at position 0");
}

TEST(TarnBaseParseStreamSafety, ShapesThatDoNotFitTheOperatorAreRefused)
{
    // Takes a plain pointer and leaves ownership with the caller. The writer does not object to
    // these shapes, which is what lets the test produce streams that the reader has to refuse.
    auto streamOf = [](TExpToken* tree) {
        std::vector<uint8_t> bytes;
        SerializeExpressionTree(tree, bytes);
        return bytes;
    };
    TExpTreePtr binaryWithoutRight = ParseTree("a = 1");
    // Cutting a child off takes it out of the tree's ownership, so it is kept here and freed by
    // hand after the check. The same goes for the upper bound below.
    TExpToken* right = binaryWithoutRight->Right;
    binaryWithoutRight->Right = nullptr;
    EXPECT_NE(ReadError(streamOf(binaryWithoutRight.get())), "");
    FreeExpressionTree(right);

    TExpTreePtr betweenOfTwo = ParseTree("a BETWEEN 1 AND 2");
    // BETWEEN holds the tested operand, the lower and the upper bound as its three arguments.
    // Without the last, the count in the stream is 2, which does not fit the operator.
    TExpToken* high = betweenOfTwo->Arguments[2];
    betweenOfTwo->Arguments.pop_back();
    EXPECT_NE(ReadError(streamOf(betweenOfTwo.get())), "");
    FreeExpressionTree(high);

    TExpTreePtr columnWithChild = ParseTree("a");
    // The new node belongs to the tree as soon as it is linked, so it needs no separate free.
    columnWithChild->Left = AllocExpToken();
    columnWithChild->Left->Kind = TExpTokenKind::xkColumn;
    EXPECT_NE(ReadError(streamOf(columnWithChild.get())), "");

    TExpTreePtr subSelect = ParseTree("a IN (1)");
    // Only the operator is swapped on an ordinary list, as a sub-select has no form in the stream.
    subSelect->Operator = TExpOperator::xoInSelect;
    EXPECT_NE(ReadError(streamOf(subSelect.get())), "");
}

TEST(TarnBaseParseStreamSafety, DepthIsLimited)
{
    auto chainOfNots = [](int depth) {
        TExpToken* tree = AllocExpToken();
        tree->Kind = TExpTokenKind::xkColumn;
        tree->ColumnName = "a";
        // Starts at 1 because the column is already the first level: a depth of 3 gives two NOT
        // nodes above one column. Building from the leaf upwards needs no recursion.
        for (int i = 1; i < depth; ++i) {
            TExpToken* node = AllocExpToken();
            node->Kind = TExpTokenKind::xkUnary;
            node->Operator = TExpOperator::xoNot;
            node->Left = tree;
            tree = node;
        }
        return TExpTreePtr(tree);
    };
    std::vector<uint8_t> bytes;
    // The temporary tree lives until the end of the full statement, so the pointer from get() is
    // valid for the whole call.
    SerializeExpressionTree(chainOfNots(ExpStreamMaxDepth).get(), bytes);
    EXPECT_EQ(ReadError(bytes), "");
    // The buffer still holds the previous stream, and writing replaces it. Were the new tree
    // appended, the reader would find the accepted one first and report nothing.
    SerializeExpressionTree(chainOfNots(ExpStreamMaxDepth + 1).get(), bytes);
    // The error names the first record that is too deep. The 4000 NOT nodes above it have no text,
    // column name or value, so each takes only the fixed 106 bytes and the column at level 4001
    // starts at 4000 * 106 = 424000.
    EXPECT_EQ(ReadError(bytes), "Malformed expression tree stream: the tree is nested deeper than 4000 levels in the "
                                "record at position " +
                                    std::to_string(ExpStreamMaxDepth * (ExpRecordFixedSize)));
}

TEST(TarnBaseParseStreamSafety, AFailedReadGivesItsNodesBack)
{
    std::vector<uint8_t> bytes = SampleStream();
    // Losing only the last byte lets the reader build nearly the whole tree before it fails, so
    // there are many nodes to give back.
    bytes.pop_back();
    // Must come after SampleStream, whose own tree is released when it returns. With the pool
    // emptied here, the nodes counted below can only come from the failed read.
    ExpTokenPool().Clear();
    EXPECT_NE(ReadError(bytes), "");
    EXPECT_GE(ExpTokenPool().Count(), 10u);
}

} // namespace
} // namespace tarn::test
