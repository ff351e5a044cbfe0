// The operator typing tables checked over every operator code, operand type
// and memo/non-memo BLOB against the tables written out row by row: operand
// compatibility, result types and subtypes, result sizes, casts and unary
// typing.
#include "ValuesTestSupport.h"

#include "isam/base/OperatorTypes.h"

#include <set>

namespace tarn::test::values {
namespace {

using enum TEngineDataType;
using enum TEngineSubType;
using enum TExpOperator;

// An operand type as the tables name it: "3m" is a memo BLOB, "3" another BLOB.
struct TTyped {
    TEngineDataType Type;
    TEngineSubType SubType;
    // Lets TTyped be a std::set key. Comparing the subtype as well keeps memo and binary BLOBs
    // apart as two entries.
    bool operator<(const TTyped& o) const { return std::pair(Type, SubType) < std::pair(o.Type, o.SubType); }
};

// The operands each sweep below runs over. BLOB appears twice, once per subtype, and every other
// type carries estNone, so a table entry matches only if Types builds it with the same subtype.
const std::vector<TTyped> Universe = {
    {edtUnknown, estNone}, {edtString, estNone},   {edtDate, estNone},     {edtBlob, estMemo},
    {edtBlob, estBinary},  {edtBoolean, estNone},  {edtSmallInt, estNone}, {edtInteger, estNone},
    {edtFloat, estNone},   {edtBCD, estNone},      {edtBytes, estNone},    {edtTime, estNone},
    {edtTimeStamp, estNone}, {edtWord, estNone},   {edtCardinal, estNone}, {edtExtended, estNone},
    {edtVarBytes, estNone}, {edtLargeInt, estNone},
};

// "num" and "text" expand to their type lists.
std::set<TTyped> Types(const std::string& spec)
{
    // The result is a set, so overlapping tokens collapse and callers only ask for membership. "0
    // text" yields three entries: type 0, the string and the memo BLOB. A token that does not
    // start with a number and is not a known word makes std::stoi throw, which fails the test.
    std::set<TTyped> result;
    std::istringstream in(spec);
    for (std::string token; in >> token;) {
        if (token == "num") {
            for (const char* t : {"5", "6", "7", "8", "12", "18"})
                result.insert({static_cast<TEngineDataType>(std::stoi(t)), estNone});
        } else if (token == "text") {
            result.insert({edtString, estNone});
            result.insert({edtBlob, estMemo});
        } else if (token == "3m") {
            // Both BLOB tokens must be caught before the numeric branch. std::stoi would read "3m"
            // as 3 and pair it with estNone, a combination Universe does not contain, so the row
            // would silently match nothing.
            result.insert({edtBlob, estMemo});
        } else if (token == "3") {
            result.insert({edtBlob, estBinary});
        } else {
            result.insert({static_cast<TEngineDataType>(std::stoi(token)), estNone});
        }
    }
    return result;
}

std::set<int> Codes(const std::string& spec)
{
    // Takes plain numbers only. Reading stops without an error at the first thing that is not an
    // integer, so "num", "text" or "3m" would cut the list short here.
    std::set<int> result;
    std::istringstream in(spec);
    for (int code; in >> code;)
        result.insert(code);
    return result;
}

// A row accepts every combination of its operators, left types and right types.
struct TCompatibilityRow {
    const char* Operators;
    const char* Left;
    const char* Rights;
};

// Pairs that match no row must be refused, and the table is not symmetric. Under 18, left 2
// accepts right 5, but left 5 falls under "num", which takes only "0 num", so right 2 is refused.
// Type 0 is listed on the right of each row and never on the left: an unknown right operand passes
// where an unknown left one does not.
const TCompatibilityRow Compatibility[] = {
    {"3 4", "text", "0 text"},
    {"3 4", "3", "0"},
    {"3 4", "2 11", "0 2 11"},
    {"3 4", "4", "0 4"},
    {"3 4", "num", "0 num"},
    {"3 4", "9", "0 9"},
    {"3 4", "10", "0 10"},
    {"5 6 7 8", "text", "0 text"},
    {"5 6 7 8", "3", "0"},
    {"5 6 7 8", "2 11", "0 2 11"},
    {"5 6 7 8", "num", "0 num"},
    {"5 6 7 8", "10", "0 10"},
    {"10 11", "4", "0 4"},
    {"17", "text", "0 text"},
    {"17", "3", "0"},
    {"17", "2 10 11", "0 5 6 12 18"},
    {"17", "5 6 12 18", "0 2 5 6 7 8 10 11 12 18"},
    {"17", "7 8", "0 num"},
    {"18", "2", "0 2 5 6 12 18"},
    {"18", "num", "0 num"},
    {"18", "10", "0 5 6 10 12 18"},
    {"18", "11", "0 2 5 6 10 11 12 18"},
    {"19 20", "num", "0 num"},
};

TEST(TarnBaseValuesTyping, OperandCompatibilityOverEveryPair)
{
    for (int code = 0; code < 256; ++code) {
        // Code 145 is 0x80 | 17, so it is held to the same rows as 17.
        const int base = code & 0x7F; // the top bit is ignored
        for (const TTyped& left : Universe) {
            for (const TTyped& right : Universe) {
                bool expected = false;
                for (const TCompatibilityRow& row : Compatibility)
                    if (Codes(row.Operators).count(base) && Types(row.Left).count(left) &&
                        Types(row.Rights).count(right))
                        expected = true;
                const bool actual = OperandTypesCompatible(static_cast<TExpOperator>(code), left.Type, left.SubType,
                                                           right.Type, right.SubType);
                // The assertion stops at the first mismatch; the sweep covers 256 * 18 * 18 =
                // 82944 combinations, and one wrong rule could otherwise flood the output.
                ASSERT_EQ(actual, expected) << "operator " << code << " left " << int(left.Type) << "/"
                                            << int(left.SubType) << " right " << int(right.Type) << "/"
                                            << int(right.SubType);
            }
        }
    }
}

// One operator per row, unlike the compatibility rows. When several rows match, the last one
// decides, so overlapping rows must agree on the result.
struct TResultRow {
    int Operator;
    const char* Left;
    const char* Right;
    TEngineDataType Result;
};

// Among the numeric types, 7 wins over 8 in either order and 8 wins over the integer types.
// Operator 20 differs from 17, 18 and 19 in giving edtFloat even for two integers. A pair without
// a row is expected to give edtUnknown.
const TResultRow ResultTypes[] = {
    {17, "1", "1", edtString},
    {17, "1", "3 3m", edtBlob}, // result types do not look at subtypes
    {17, "3 3m", "1 3 3m", edtBlob},
    {17, "2", "5 6 12 18", edtDate},
    {17, "5 6 12", "2", edtDate},
    {17, "5 6 12", "5 6 12", edtInteger},
    {17, "5 6 12", "7", edtFloat},
    {17, "5 6 12", "8", edtBCD},
    {17, "5 6 12", "10", edtTime},
    {17, "5 6 12", "11", edtTimeStamp},
    {17, "5 6 12", "18", edtLargeInt},
    {17, "18", "2", edtDate},
    {17, "18", "5 6 12 18", edtLargeInt},
    {17, "18", "7", edtFloat},
    {17, "18", "8", edtBCD},
    {17, "18", "10", edtTime},
    {17, "18", "11", edtTimeStamp},
    {17, "7", "num", edtFloat},
    {17, "8", "5 6 8 12 18", edtBCD},
    {17, "8", "7", edtFloat},
    {17, "10", "5 6 12 18", edtTime},
    {17, "11", "5 6 12 18", edtTimeStamp},
    {18, "2", "2", edtInteger},
    {18, "2", "5 6 12 18", edtDate},
    {18, "5 6 12", "5 6 12", edtInteger},
    {18, "5 6 12", "7", edtFloat},
    {18, "5 6 12", "8", edtBCD},
    {18, "5 6 12", "18", edtLargeInt},
    {18, "18", "5 6 12 18", edtLargeInt},
    {18, "18", "7", edtFloat},
    {18, "18", "8", edtBCD},
    {18, "7", "num", edtFloat},
    {18, "8", "5 6 8 12 18", edtBCD},
    {18, "8", "7", edtFloat},
    {18, "10", "5 6 12 18", edtTime},
    {18, "10", "10", edtInteger},
    {18, "11", "2 10", edtInteger},
    {18, "11", "5 6 12 18", edtTimeStamp},
    {18, "11", "11", edtFloat},
    {19, "5 6 12", "5 6 12", edtInteger},
    {19, "5 6 12", "7", edtFloat},
    {19, "5 6 12", "8", edtBCD},
    {19, "5 6 12", "18", edtLargeInt},
    {19, "18", "5 6 12 18", edtLargeInt},
    {19, "18", "7", edtFloat},
    {19, "18", "8", edtBCD},
    {19, "7", "num", edtFloat},
    {19, "8", "5 6 8 12 18", edtBCD},
    {19, "8", "7", edtFloat},
    {20, "5 6 12 18", "5 6 7 12 18", edtFloat},
    {20, "5 6 12 18", "8", edtBCD},
    {20, "7", "num", edtFloat},
    {20, "8", "5 6 8 12 18", edtBCD},
    {20, "8", "7", edtFloat},
};

TEST(TarnBaseValuesTyping, BinaryResultTypeOverEveryPair)
{
    for (int code = 0; code < 256; ++code) {
        const int base = code & 0x7F;
        for (const TTyped& left : Universe) {
            for (const TTyped& right : Universe) {
                TEngineDataType expected = edtUnknown;
                // These codes give edtBoolean for any pair of operands, including pairs the
                // compatibility table refuses: code 3 with left 4 and right 2 is incompatible, yet
                // its result type is still edtBoolean. Callers therefore cannot use the result
                // type as a check of the operands.
                if ((base >= 3 && base <= 8) || base == 10 || base == 11)
                    expected = edtBoolean;
                for (const TResultRow& row : ResultTypes)
                    if (row.Operator == base && Types(row.Left).count(left) && Types(row.Right).count(right))
                        expected = row.Result;
                ASSERT_EQ(BinaryResultType(static_cast<TExpOperator>(code), left.Type, right.Type), expected)
                    << "operator " << code << " left " << int(left.Type) << " right " << int(right.Type);
            }
        }
    }
}

TEST(TarnBaseValuesTyping, BinaryResultSubTypes)
{
    // A memo on either side makes the sum a memo. A money left operand keeps its subtype with a
    // numeric partner but loses it with a date. A money right operand passes its subtype on for
    // xoAdd and xoMultiply when the left is a plain integer, but not when the left is estAutoInc,
    // nor for xoSubtract or xoDivide. The last case sets the top bit to show that it is ignored
    // here too.
    const struct {
        TExpOperator Operator;
        TEngineDataType LeftType;
        TEngineSubType LeftSub;
        TEngineDataType RightType;
        TEngineSubType RightSub;
        TEngineSubType Result;
    } cases[] = {
        {xoAdd, edtString, estNone, edtBlob, estMemo, estMemo},
        {xoAdd, edtString, estNone, edtString, estNone, estNone},
        {xoAdd, edtString, estMoney, edtFloat, estNone, estNone},
        {xoAdd, edtBlob, estMemo, edtString, estNone, estMemo},
        {xoAdd, edtFloat, estMoney, edtInteger, estNone, estMoney},
        {xoAdd, edtFloat, estMoney, edtDate, estNone, estNone},
        {xoAdd, edtInteger, estNone, edtFloat, estMoney, estMoney},
        {xoAdd, edtInteger, estAutoInc, edtFloat, estMoney, estNone},
        {xoMultiply, edtFloat, estMoney, edtBCD, estNone, estMoney},
        {xoMultiply, edtInteger, estNone, edtFloat, estMoney, estMoney},
        {xoSubtract, edtFloat, estMoney, edtLargeInt, estNone, estMoney},
        {xoSubtract, edtInteger, estNone, edtFloat, estMoney, estNone},
        {xoDivide, edtFloat, estMoney, edtWord, estNone, estMoney},
        {xoDivide, edtFloat, estNone, edtFloat, estMoney, estNone},
        {xoEqual, edtFloat, estMoney, edtFloat, estMoney, estNone},
        {static_cast<TExpOperator>(0x80 | 19), edtFloat, estMoney, edtFloat, estNone, estMoney},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinaryResultSubType(c.Operator, c.LeftType, c.LeftSub, c.RightType, c.RightSub), c.Result)
            << int(c.Operator) << " " << int(c.LeftType) << "/" << int(c.LeftSub) << " " << int(c.RightType) << "/"
            << int(c.RightSub);
}

TEST(TarnBaseValuesTyping, SetBinaryResultTypeSizes)
{
    // Joined text takes the sum of both sizes less one: 11 and 21 give 31, and a BLOB of 100 with
    // a string of 21 gives 120. BCD results take the larger scale, so 2 and 4 give 4. That is the
    // node's Scale field; the scale stored inside a computed value is a separate matter, which
    // OperatorOracleTest.cpp checks against the left BCD operand.
    const struct {
        TExpOperator Operator;
        TEngineDataType LeftType;
        int32_t LeftSize;
        uint8_t LeftScale;
        TEngineDataType RightType;
        int32_t RightSize;
        uint8_t RightScale;
        TEngineDataType Type;
        int32_t Size;
        uint8_t Scale;
    } cases[] = {
        {xoAdd, edtString, 11, 0, edtString, 21, 0, edtString, 31, 0},
        {xoAdd, edtBlob, 100, 0, edtString, 21, 0, edtBlob, 120, 0},
        {xoSubtract, edtDate, 4, 0, edtDate, 4, 0, edtInteger, 4, 0},
        {xoSubtract, edtTimeStamp, 8, 0, edtTimeStamp, 8, 0, edtFloat, 8, 0},
        {xoDivide, edtInteger, 4, 0, edtInteger, 4, 0, edtFloat, 8, 0},
        {xoAdd, edtSmallInt, 2, 0, edtDate, 4, 0, edtDate, 4, 0},
        {xoMultiply, edtSmallInt, 2, 0, edtSmallInt, 2, 0, edtInteger, 4, 0},
        {xoAdd, edtLargeInt, 8, 0, edtWord, 2, 0, edtLargeInt, 8, 0},
        {xoAdd, edtBCD, 34, 2, edtBCD, 34, 4, edtBCD, 34, 4},
        {xoMultiply, edtInteger, 4, 0, edtBCD, 34, 3, edtBCD, 34, 3},
        {xoLess, edtInteger, 4, 0, edtInteger, 4, 0, edtBoolean, 2, 0},
        {xoAdd, edtTimeStamp, 8, 0, edtInteger, 4, 0, edtTimeStamp, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Operator) << " " << int(c.LeftType) << " " << int(c.RightType));
        auto node = MakeNode(edtUnknown, 0);
        node->Operator = c.Operator;
        // A leftover value on purpose: the rows that expect scale 0 pass only if the call
        // overwrites it.
        node->Scale = 9;
        auto left = MakeNode(c.LeftType, c.LeftSize);
        left->Scale = c.LeftScale;
        auto right = MakeNode(c.RightType, c.RightSize);
        right->Scale = c.RightScale;
        SetBinaryResultType(*node, *left, *right);
        EXPECT_EQ(node->DataType, c.Type);
        EXPECT_EQ(node->Size, c.Size);
        EXPECT_EQ(node->Scale, c.Scale);
        // The node was made with size 0, so the call itself must provide room for the value
        // written later. A larger buffer is fine, hence the lower bound.
        EXPECT_GE(node->ValueCapacity(), c.Size);
    }
    // A pair without a result type keeps its size and scale.
    auto node = MakeNode(edtUnknown, 7);
    node->Operator = xoAdd;
    node->Scale = 3;
    // Two booleans have no row under xoAdd. The starting size 7 and scale 3 are unlike anything
    // the call would assign by default, so a reset to 0 would show.
    SetBinaryResultType(*node, *MakeNode(edtBoolean, 2), *MakeNode(edtBoolean, 2));
    EXPECT_EQ(node->DataType, edtUnknown);
    EXPECT_EQ(node->Size, 7);
    EXPECT_EQ(node->Scale, 3);
}

TEST(TarnBaseValuesTyping, UnaryTyping)
{
    // The two sets differ only in type 12, which operator 15 refuses and operator 16 accepts.
    const std::set<TTyped> negate = Types("0 2 5 6 7 8 10 11 18");
    const std::set<TTyped> plus = Types("0 2 5 6 7 8 10 11 12 18");
    for (int code = 0; code < 256; ++code) {
        const int base = code & 0x7F;
        const auto op = static_cast<TExpOperator>(code);
        for (const TTyped& operand : Universe) {
            SCOPED_TRACE(testing::Message() << "operator " << code << " type " << int(operand.Type));
            // These defaults stand for every code outside the two groups below: no operand is
            // accepted and the result type is edtUnknown.
            bool accepted = false;
            TEngineDataType result = edtUnknown;
            if (base == 1 || base == 2 || base == 9) {
                accepted = operand.Type == edtBoolean;
                // The result is edtBoolean whatever the operand, even one that is refused.
                // Acceptance and result type are separate answers, and a caller needs both.
                result = edtBoolean;
            } else if (base == 15 || base == 16) {
                accepted = (base == 15 ? negate : plus).count(operand) > 0;
                // The operand's type comes back even when it is not accepted: type 1 under
                // operator 15 is refused but still gives type 1.
                result = operand.Type;
            }
            EXPECT_EQ(UnaryOperandAccepted(op, operand.Type), accepted);
            EXPECT_EQ(UnaryResultType(op, operand.Type), result);
            // Only 15 and 16 hand the operand's subtype through; the other codes drop estMoney to
            // estNone.
            EXPECT_EQ(UnaryResultSubType(op, estMoney), base == 15 || base == 16 ? estMoney : estNone);
        }
    }
}

TEST(TarnBaseValuesTyping, CastAdmission)
{
    // A cast is allowed if one row lists both its target and its source. Types 0, 13 and 14 are in
    // no target list, so nothing casts to them, while 0 is a valid source in each row. The rules
    // are not symmetric: 7 casts to 5 and 5 to 7, but 4 casts to 5 and not to 6, although 6 casts
    // to 4.
    const struct {
        const char* Targets;
        const char* Sources;
    } rows[] = {
        {"1 3 9 15", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 18"},
        {"2", "0 1 2 9 11 15"},
        {"4", "0 1 4 5 6 8 9 12 15 18"},
        {"5 12", "0 1 4 5 6 7 8 9 12 15 18"},
        {"6 7 8 18", "0 1 5 6 7 8 9 12 15 18"},
        {"10", "0 1 9 10 11 15"},
        {"11", "0 1 2 9 10 11 15"},
    };
    // CastAllowed takes the target first and sees no subtype, so the two BLOB entries of Universe
    // must give the same answer. That is why Codes is enough here and Types is not needed.
    for (const TTyped& target : Universe) {
        for (const TTyped& source : Universe) {
            bool expected = false;
            for (const auto& row : rows)
                if (Codes(row.Targets).count(int(target.Type)) && Codes(row.Sources).count(int(source.Type)))
                    expected = true;
            EXPECT_EQ(CastAllowed(target.Type, source.Type), expected)
                << "target " << int(target.Type) << " source " << int(source.Type);
        }
    }
}

} // namespace
} // namespace tarn::test::values
