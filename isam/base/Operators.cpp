// Operator evaluation: the NULL rules come first, then the comparison or
// arithmetic of the values. Boolean results are normalised on every way out,
// including an exception, so a node never carries a Boolean other than 0 or 1.
#include "isam/base/Operators.h"

#include "isam/base/Arithmetic.h"
#include "isam/base/Comparisons.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/ValueStorage.h"

namespace tarn {

using enum TEngineDataType;
using enum TExpOperator;
using enum TValueClass;

namespace {

// The guard holds a reference, so the result node must outlive it. The type is tested in the
// destructor, which leaves nodes of other types alone; declared first in each evaluator, the guard
// runs after the last write.
class TBooleanResultGuard {
public:
    explicit TBooleanResultGuard(TExpToken& result) : result_(result) {}
    ~TBooleanResultGuard()
    {
        if (result_.DataType == edtBoolean)
            WriteNodeValue(result_, NormalizeBoolean(ReadNodeValue<int16_t>(result_)));
    }
    TBooleanResultGuard(const TBooleanResultGuard&) = delete;
    TBooleanResultGuard& operator=(const TBooleanResultGuard&) = delete;

private:
    TExpToken& result_;
};

void WriteBoolean(TExpToken& result, bool value)
{
    WriteNodeValue<int16_t>(result, value ? 1 : 0);
}

void WriteNull(TExpToken& result)
{
    result.IsNull = 1;
    ClearNodeValue(result);
}

bool IsTextOperand(const TExpToken& node)
{
    return ValueClassOf(node.DataType, node.SubType) == vcText;
}

// Sign operators write the operand's type; other types leave the result.
void EvaluateSign(bool negate, const TExpToken& operand, TExpToken& result)
{
    switch (operand.DataType) {
    case edtSmallInt:
    case edtWord: {
        // Negating the unsigned bits wraps instead of overflowing a signed type. SmallInt 5
        // becomes 0xFFFB, which reads as -5, while -32768 (0x8000) comes back as itself; a Word of
        // 5 becomes 65531.
        const auto bits = ReadNodeValue<uint16_t>(operand);
        WriteNodeValue<uint16_t>(result, negate ? static_cast<uint16_t>(0u - bits) : bits);
        break;
    }
    case edtInteger:
    case edtDate:
    case edtTime: {
        const auto bits = ReadNodeValue<uint32_t>(operand);
        WriteNodeValue<uint32_t>(result, negate ? 0u - bits : bits);
        break;
    }
    case edtLargeInt: {
        const auto bits = ReadNodeValue<uint64_t>(operand);
        WriteNodeValue<uint64_t>(result, negate ? 0u - bits : bits);
        break;
    }
    case edtFloat:
    case edtTimeStamp: {
        const double value = ReadNodeValue<double>(operand);
        WriteNodeValue(result, negate ? -value : value);
        break;
    }
    case edtBCD: {
        // The value is written with the operand's Scale, not with the scale the result node
        // carries.
        const Currency value = ReadBcdCurrency(operand);
        WriteBcdCurrency(result, operand.Scale, negate ? -value : value);
        break;
    }
    default: break;
    }
}

} // namespace

// The operator is compared as given, so callers pass it with the top bit already cleared, as
// EvaluateBinary does. `holds` is assigned on every path but means something only when the
// function returns true.
bool ComparisonNullRule(TExpOperator op, bool leftNull, bool rightNull, bool bothText, bool& holds)
{
    const bool anyNull = leftNull || rightNull;
    const bool bothNull = leftNull && rightNull;
    if (op == xoEqual || op == xoNotEqual) {
        // With one NULL, = gives true == false, so False, and <> gives false == false, so True.
        // With two NULLs the two answers swap.
        holds = (op == xoEqual) == bothNull;
        return anyNull;
    }
    // Two texts, and two NULLs of any type, compare their values.
    holds = false;
    return anyNull && !bothNull && !bothText;
}

// Any non-zero value counts as true, and IsNull is not consulted, so a NULL operand takes part
// through its value bytes. An operator other than AND is evaluated as OR.
bool LogicalHolds(TExpOperator op, const TExpToken& left, const TExpToken& right)
{
    const bool l = ReadNodeValue<int16_t>(left) != 0;
    const bool r = ReadNodeValue<int16_t>(right) != 0;
    return BaseOperator(op) == xoAnd ? l && r : l || r;
}

void EvaluateUnary(TExpOperator op, const TExpToken& operand, TExpToken& result)
{
    TBooleanResultGuard guard(result);
    switch (BaseOperator(op)) {
    case xoIsNull: WriteBoolean(result, operand.IsNull != 0); break;
    case xoIsNotNull: WriteBoolean(result, operand.IsNull == 0); break;
    // NOT reads only the value bytes: a NULL operand whose bytes are zero yields True, not NULL.
    case xoNot: WriteBoolean(result, ReadNodeValue<int16_t>(operand) == 0); break;
    case xoNegate:
    case xoPlus:
        if (operand.IsNull)
            WriteNull(result);
        else
            EvaluateSign(BaseOperator(op) == xoNegate, operand, result);
        break;
    default: break;
    }
}

// Comparisons leave the switch by break when the NULL rules have not decided them, and go on to
// the value comparison at the end; every other case returns from inside the switch.
void EvaluateBinary(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                    uint16_t language, uint16_t sort)
{
    TBooleanResultGuard guard(result);
    // The case labels, ComparisonNullRule and the calls below all work with the reduced code, so
    // this has to come before the switch.
    op = BaseOperator(op);
    const bool anyNull = left.IsNull || right.IsNull;
    switch (op) {
    case xoEqual:
    case xoNotEqual:
    case xoGreater:
    case xoLess:
    case xoGreaterOrEqual:
    case xoLessOrEqual: {
        bool holds = false;
        if (ComparisonNullRule(op, left.IsNull != 0, right.IsNull != 0, IsTextOperand(left) && IsTextOperand(right),
                               holds)) {
            WriteBoolean(result, holds);
            return;
        }
        break;
    }
    case xoAnd:
    case xoOr: WriteBoolean(result, LogicalHolds(op, left, right)); return;
    case xoAdd:
        // One text operand is enough to make this a concatenation, which goes on to
        // ComputeArithmetic even with a NULL operand; between other types a NULL makes the sum
        // NULL.
        if (anyNull && !IsTextOperand(left) && !IsTextOperand(right)) {
            WriteNull(result);
            return;
        }
        ComputeArithmetic(op, left, right, result);
        return;
    case xoSubtract:
    case xoMultiply:
    case xoDivide:
        if (anyNull)
            WriteNull(result);
        else
            ComputeArithmetic(op, left, right, result);
        return;
    default: return;
    }
    bool holds = false;
    // Orderings of two NULLs, or of two texts with one NULL, also arrive here. When the comparison
    // reports false the result is not written and `holds` is dropped.
    if (CompareOperandValues(op, left, right, language, sort, holds))
        WriteBoolean(result, holds);
}

void EvaluateStringCompare(TExpOperator op, uint16_t compareLength, bool caseInsensitive, const TExpToken& left,
                           const TExpToken& right, TExpToken& result, uint16_t language, uint16_t sort)
{
    TBooleanResultGuard guard(result);
    // Any operator but <> is treated as equality, so an ordering passed in here would be answered
    // as =.
    const bool equal = BaseOperator(op) != xoNotEqual;
    if (left.IsNull || right.IsNull) {
        // For = this is True only when both sides are NULL; for <> it is True when exactly one is.
        WriteBoolean(result, equal == (left.IsNull && right.IsNull));
        return;
    }
    // This False does not depend on the operator: <> against a number also gives False, not the
    // opposite of =.
    if (!IsTextOperand(left) || !IsTextOperand(right)) {
        WriteBoolean(result, false);
        return;
    }
    // Compared where they stand: a filter's walk compares a text per record.
    std::string leftSpare, rightSpare;
    const bool same = CompareTextWithLocale(language, sort, NodeTextPointer(left, leftSpare),
                                            NodeTextPointer(right, rightSpare), compareLength,
                                            caseInsensitive) == TCompareResult::cmpEqual;
    WriteBoolean(result, equal == same);
}

} // namespace tarn
