// Text comparisons read each operand up to the first zero of its value
// buffer, whether or not the buffer holds one: a value filled to its last
// byte compares as the whole buffer, bytes behind a terminator never count,
// and a prefix length or the case rule applies as before.
#include "isam/base/Comparisons.h"
#include "isam/base/ExpToken.h"
#include "isam/base/Operators.h"
#include "isam/base/ValueStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarn::test::eval {
namespace {

using enum TExpOperator;
using enum TEngineDataType;

// A text node whose value buffer holds exactly these bytes (no terminator
// unless one is written in).
void SetTextBytes(TExpToken& node, const std::string& bytes)
{
    node.DataType = edtString;
    node.Value.assign(bytes.begin(), bytes.end());
    node.Size = static_cast<int32_t>(bytes.size());
    node.IsNull = 0;
}

TEST(TarnBaseEvalTextOperands, ComparedUpToTheFirstZeroOfTheirBuffers)
{
    struct TCase {
        const char* Name;
        std::string Left, Right;
        uint16_t CompareLength;
        bool CaseInsensitive;
        bool Equal;  // EvaluateStringCompare with =
        int Order;   // CompareOperandValues: -1 less, 0 equal, 1 greater
    };
    using namespace std::string_literals;
    const TCase cases[] = {
        {"both terminated", "abc\0"s, "abc\0"s, 0, false, true, 0},
        {"left fills its buffer", "abc"s, "abc\0"s, 0, false, true, 0},
        {"both fill their buffers", "abd"s, "abc"s, 0, false, false, 1},
        {"bytes behind the terminator", "abc\0zzz"s, "abc\0aaa"s, 0, false, true, 0},
        {"shorter text first", "ab\0"s, "abc"s, 0, false, false, -1},
        {"empty buffer and empty text", ""s, "\0"s, 0, false, true, 0},
        {"prefix of two", "abX\0"s, "abY"s, 2, false, true, -1},
        {"case ignored", "ABC"s, "abc\0"s, 0, true, true, -1},
        {"case kept", "ABC\0"s, "abc\0"s, 0, false, false, -1},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        TExpToken left, right, result;
        SetTextBytes(left, item.Left);
        SetTextBytes(right, item.Right);
        std::string spare;
        EXPECT_EQ(std::string(NodeTextPointer(left, spare)), NodeText(left));
        EXPECT_EQ(std::string(NodeTextPointer(right, spare)), NodeText(right));

        result.DataType = edtBoolean;
        result.SetValueSize(2);
        EvaluateStringCompare(xoEqual, item.CompareLength, item.CaseInsensitive, left, right, result, 0, 0);
        EXPECT_EQ(ReadNodeValue<int16_t>(result) != 0, item.Equal);
        EvaluateStringCompare(xoNotEqual, item.CompareLength, item.CaseInsensitive, left, right, result, 0, 0);
        EXPECT_EQ(ReadNodeValue<int16_t>(result) != 0, !item.Equal);

        const std::pair<TExpOperator, bool> orders[] = {
            {xoLess, item.Order < 0},          {xoEqual, item.Order == 0},        {xoGreater, item.Order > 0},
            {xoLessOrEqual, item.Order <= 0}, {xoGreaterOrEqual, item.Order >= 0},
        };
        for (const auto& [op, expected] : orders) {
            bool holds = !expected;
            ASSERT_TRUE(CompareOperandValues(op, left, right, 0, 0, holds));
            EXPECT_EQ(holds, expected) << static_cast<int>(op);
        }
    }
}

} // namespace
} // namespace tarn::test::eval
