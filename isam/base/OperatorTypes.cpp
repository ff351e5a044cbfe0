// The typing tables written as type sets per operator and left operand, so
// each table row reads as it is stated; "numbers" are the whole-number types,
// Float and BCD, and "text" is a string or a memo BLOB.
#include "isam/base/OperatorTypes.h"

#include "isam/base/TextResultLimit.h"
#include "isam/base/ValueStorage.h"

#include <algorithm>
#include <initializer_list>

namespace tarn {

using enum TEngineDataType;
using enum TExpOperator;

namespace {

// Decides which operand types an operator or cast accepts, and what type, sub type, size and scale
// an operator's result has. Acceptance and result are separate questions: the result functions do
// not refuse a bad pair, they fall back to edtUnknown or estNone, so a rule changed on one side
// usually needs its match on the other. Operators are reduced with BaseOperator before they are
// looked up. SetBinaryResultType joins the result rules and writes them into an expression node
// from its two operands.
bool OneOf(TEngineDataType type, std::initializer_list<TEngineDataType> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// A BLOB counts as text only with the memo sub type; with another sub type it falls through to the
// edtBlob cases of the callers, which accept nothing but edtUnknown on the right.
bool IsText(TEngineDataType type, TEngineSubType subType)
{
    return type == edtString || (type == edtBlob && subType == TEngineSubType::estMemo);
}

bool IsNumberOrNull(TEngineDataType type)
{
    return type == edtUnknown || IsNumberType(type);
}

// Equality and ordering; ordering refuses Booleans and bytes.
bool ComparisonCompatible(bool ordering, TEngineDataType left, TEngineSubType leftSub, TEngineDataType right,
                          TEngineSubType rightSub)
{
    // Text is settled before the switch, so the edtBlob case below sees only BLOBs that are not
    // memos. String and memo mix freely.
    if (IsText(left, leftSub))
        return right == edtUnknown || IsText(right, rightSub);
    switch (left) {
    case edtBlob: return right == edtUnknown;
    case edtDate:
    case edtTimeStamp: return OneOf(right, {edtUnknown, edtDate, edtTimeStamp});
    case edtBoolean: return !ordering && OneOf(right, {edtUnknown, edtBoolean});
    case edtBytes: return !ordering && OneOf(right, {edtUnknown, edtBytes});
    case edtTime: return OneOf(right, {edtUnknown, edtTime});
    default: return IsNumberType(left) && IsNumberOrNull(right);
    }
}

// The left operand picks the row, and the rows are not symmetric: edtUnknown is accepted on the
// right but refused on the left.
bool AddCompatible(TEngineDataType left, TEngineSubType leftSub, TEngineDataType right, TEngineSubType rightSub)
{
    if (IsText(left, leftSub))
        return right == edtUnknown || IsText(right, rightSub);
    switch (left) {
    case edtBlob: return right == edtUnknown;
    case edtDate:
    case edtTime:
    // A date or time takes whole numbers only, so Date + Float and Date + Date are refused. The
    // whole-number row below accepts dates and times on its right, which makes Integer + Date
    // valid as well.
    case edtTimeStamp: return OneOf(right, {edtUnknown, edtSmallInt, edtInteger, edtWord, edtLargeInt});
    case edtSmallInt:
    case edtInteger:
    case edtWord:
    case edtLargeInt:
        return OneOf(right, {edtUnknown, edtDate, edtSmallInt, edtInteger, edtFloat, edtBCD, edtTime, edtTimeStamp,
                             edtWord, edtLargeInt});
    case edtFloat:
    case edtBCD: return IsNumberOrNull(right);
    default: return false;
    }
}

// Unlike addition this does not work both ways: Date - Integer is accepted, Integer - Date is not.
// A TimeStamp may have a Date or a Time taken from it, but a Date accepts neither a Time nor a
// TimeStamp.
bool SubtractCompatible(TEngineDataType left, TEngineDataType right)
{
    switch (left) {
    case edtDate: return OneOf(right, {edtUnknown, edtDate, edtSmallInt, edtInteger, edtWord, edtLargeInt});
    case edtTime: return OneOf(right, {edtUnknown, edtSmallInt, edtInteger, edtTime, edtWord, edtLargeInt});
    case edtTimeStamp:
        return OneOf(right,
                     {edtUnknown, edtDate, edtSmallInt, edtInteger, edtTime, edtTimeStamp, edtWord, edtLargeInt});
    default: return IsNumberType(left) && IsNumberOrNull(right);
    }
}

// Result of an arithmetic operator over two numbers (all four operators
// share it, apart from the quotient of two non-BCD numbers).
TEngineDataType NumberResult(TExpOperator op, TEngineDataType left, TEngineDataType right)
{
    // An edtUnknown operand leaves the result unknown too, even where the operator accepts it.
    if (!IsNumberType(left) || !IsNumberType(right))
        return edtUnknown;
    // The order of these tests is the precedence: Float wins over BCD, so BCD * Float is Float.
    if (left == edtFloat || right == edtFloat)
        return edtFloat;
    if (left == edtBCD || right == edtBCD)
        return edtBCD;
    // Must follow the BCD test and precede the whole-number ones: BCD / Integer stays BCD, while
    // Integer / Integer becomes Float and can keep its fraction.
    if (op == xoDivide)
        return edtFloat;
    if (left == edtLargeInt || right == edtLargeInt)
        return edtLargeInt;
    // The smaller whole types widen here: SmallInt + SmallInt and Word * Word both give
    // edtInteger.
    return edtInteger;
}

} // namespace

TExpOperator BaseOperator(TExpOperator op)
{
    // Clears the top bit, so 0x85 and 0x05 name the same operator and share one set of typing
    // rules.
    return static_cast<TExpOperator>(static_cast<uint8_t>(op) & 0x7F);
}

bool UnaryOperandAccepted(TExpOperator op, TEngineDataType operandType)
{
    switch (BaseOperator(op)) {
    case xoIsNull:
    case xoIsNotNull:
    case xoNot: return operandType == edtBoolean;
    case xoNegate:
        // The same list as for xoPlus but without edtWord; both operators give back the operand's
        // own type.
        return OneOf(operandType, {edtUnknown, edtDate, edtSmallInt, edtInteger, edtFloat, edtBCD, edtTime,
                                   edtTimeStamp, edtLargeInt});
    case xoPlus:
        return OneOf(operandType, {edtUnknown, edtDate, edtSmallInt, edtInteger, edtFloat, edtBCD, edtTime,
                                   edtTimeStamp, edtWord, edtLargeInt});
    default: return false;
    }
}

TEngineDataType UnaryResultType(TExpOperator op, TEngineDataType operandType)
{
    switch (BaseOperator(op)) {
    case xoIsNull:
    case xoIsNotNull:
    case xoNot: return edtBoolean;
    case xoNegate:
    case xoPlus: return operandType;
    default: return edtUnknown;
    }
}

TEngineSubType UnaryResultSubType(TExpOperator op, TEngineSubType operandSubType)
{
    const TExpOperator base = BaseOperator(op);
    // A sign leaves the sub type alone, so a negated money value is still money.
    return base == xoNegate || base == xoPlus ? operandSubType : TEngineSubType::estNone;
}

bool OperandTypesCompatible(TExpOperator op, TEngineDataType leftType, TEngineSubType leftSubType,
                            TEngineDataType rightType, TEngineSubType rightSubType)
{
    const TExpOperator base = BaseOperator(op);
    if (IsComparison(base))
        return ComparisonCompatible(base >= xoGreater, leftType, leftSubType, rightType, rightSubType);
    switch (base) {
    case xoAnd:
    case xoOr: return leftType == edtBoolean && OneOf(rightType, {edtUnknown, edtBoolean});
    case xoAdd: return AddCompatible(leftType, leftSubType, rightType, rightSubType);
    case xoSubtract: return SubtractCompatible(leftType, rightType);
    case xoMultiply:
    case xoDivide: return IsNumberType(leftType) && IsNumberOrNull(rightType);
    default: return false;
    }
}

// Sub types are not passed in, so a string plus a BLOB of whatever sub type gives edtBlob here.
// Telling memos from other BLOBs is left to OperandTypesCompatible.
TEngineDataType BinaryResultType(TExpOperator op, TEngineDataType leftType, TEngineDataType rightType)
{
    const TExpOperator base = BaseOperator(op);
    if (IsComparison(base) || base == xoAnd || base == xoOr)
        return edtBoolean;
    switch (base) {
    case xoAdd:
        if (leftType == edtString)
            return rightType == edtString ? edtString : rightType == edtBlob ? edtBlob : edtUnknown;
        if (leftType == edtBlob)
            return OneOf(rightType, {edtString, edtBlob}) ? edtBlob : edtUnknown;
        if (OneOf(leftType, {edtDate, edtTime, edtTimeStamp}))
            return OneOf(rightType, {edtSmallInt, edtInteger, edtWord, edtLargeInt}) ? leftType : edtUnknown;
        // Addition works from either side: Integer + Date is a Date, just as Date + Integer is.
        if (IsWholeNumberType(leftType) && OneOf(rightType, {edtDate, edtTime, edtTimeStamp}))
            return rightType;
        return NumberResult(base, leftType, rightType);
    case xoSubtract:
        if (leftType == edtDate) {
            // A difference of two dates or two times is a whole number, while two timestamps give
            // a Float. Taking a whole number away keeps the left type.
            if (rightType == edtDate)
                return edtInteger;
            return IsWholeNumberType(rightType) ? edtDate : edtUnknown;
        }
        if (leftType == edtTime) {
            if (rightType == edtTime)
                return edtInteger;
            return IsWholeNumberType(rightType) ? edtTime : edtUnknown;
        }
        if (leftType == edtTimeStamp) {
            if (rightType == edtDate || rightType == edtTime)
                return edtInteger;
            if (rightType == edtTimeStamp)
                return edtFloat;
            return IsWholeNumberType(rightType) ? edtTimeStamp : edtUnknown;
        }
        // A whole number minus a date also arrives here and gets edtUnknown, as a date is no
        // number.
        return NumberResult(base, leftType, rightType);
    case xoMultiply:
    case xoDivide: return NumberResult(base, leftType, rightType);
    default: return edtUnknown;
    }
}

TEngineSubType BinaryResultSubType(TExpOperator op, TEngineDataType leftType, TEngineSubType leftSubType,
                                   TEngineDataType rightType, TEngineSubType rightSubType)
{
    using enum TEngineSubType;
    const TExpOperator base = BaseOperator(op);
    // Money on the left counts only beside a numeric right operand; next to edtUnknown the result
    // loses the sub type.
    const bool leftMoney = leftSubType == estMoney && IsNumberType(rightType);
    switch (base) {
    case xoAdd:
        if (leftType == edtString)
            return rightType == edtBlob ? estMemo : estNone;
        if (leftType == edtBlob)
            return estMemo;
        // With text out of the way, addition follows the rule of multiplication.
        [[fallthrough]];
    // Money may stand on either side here: 3 * money is money. For subtraction and division it
    // must be on the left, so money / 2 is money but 3 / money is a plain number.
    case xoMultiply: return leftMoney || (leftSubType == estNone && rightSubType == estMoney) ? estMoney : estNone;
    case xoSubtract:
    case xoDivide: return leftMoney ? estMoney : estNone;
    default: return estNone;
    }
}

// The node's operator and both operands' types, sizes and scales must be set before the call,
// since they are all read here.
void SetBinaryResultType(TExpToken& node, const TExpToken& left, const TExpToken& right)
{
    node.DataType = BinaryResultType(node.Operator, left.DataType, right.DataType);
    node.SubType = BinaryResultSubType(node.Operator, left.DataType, left.SubType, right.DataType, right.SubType);
    const auto isTextual = [](TEngineDataType type) { return type == edtString || type == edtBlob; };
    if (BaseOperator(node.Operator) == xoAdd && isTextual(left.DataType) && isTextual(right.DataType)) {
        // Each size counts one byte beyond the text, so sizes 11 and 6 hold 10 + 5 = 15 characters
        // and the result gets size 16. The sum is taken in 64 bits so that it cannot overflow, and
        // a negative length from empty sizes becomes 0.
        const int64_t length = std::max<int64_t>(0, int64_t{left.Size} + right.Size - 2);
        // Has to come before the length is narrowed to int32_t below.
        CheckTextResultLength(static_cast<uint64_t>(length), "+");
        node.SetValueSize(static_cast<int32_t>(length + 1));
        node.Scale = 0;
        // Leaving here keeps the switch from replacing the computed size, which for a BLOB result
        // would become 8.
        return;
    }
    switch (node.DataType) {
    case edtString:
        // Sizes are taken as bytes, as the descriptors hold them.
        node.SetValueSize(std::max(static_cast<uint8_t>(left.Size), static_cast<uint8_t>(right.Size)));
        break;
    case edtDate:
    case edtInteger:
    case edtTime:
    case edtCardinal: node.SetValueSize(4); break;
    case edtBlob:
    case edtFloat:
    case edtTimeStamp:
    case edtLargeInt: node.SetValueSize(8); break;
    case edtBoolean:
    case edtSmallInt:
    case edtWord: node.SetValueSize(2); break;
    case edtExtended: node.SetValueSize(10); break;
    case edtBCD:
        node.SetValueSize(BcdValueSize);
        // The larger scale is kept for all four operators: scales 2 and 4 give 4. The return skips
        // the reset to 0 at the end.
        node.Scale = std::max(left.Scale, right.Scale);
        return;
    // An edtUnknown result leaves the node's size and scale as they were.
    default: return;
    }
    node.Scale = 0;
}

// Judges the pair of types alone, so an accepted cast may still meet a value that does not
// convert. The table is not symmetric: a Boolean can be cast to SmallInt or Word but not to
// Integer, while an Integer can be cast to Boolean.
bool CastAllowed(TEngineDataType targetType, TEngineDataType sourceType)
{
    switch (targetType) {
    case edtString:
    case edtBlob:
    case edtBytes:
    case edtVarBytes: return true;
    // A TimeStamp can be cut down to its Date or its Time, and either can become a TimeStamp, but
    // Date and Time do not convert into each other.
    case edtDate: return OneOf(sourceType, {edtUnknown, edtString, edtDate, edtBytes, edtTimeStamp, edtVarBytes});
    case edtBoolean:
        return OneOf(sourceType, {edtUnknown, edtString, edtBoolean, edtSmallInt, edtInteger, edtBCD, edtBytes,
                                  edtWord, edtVarBytes, edtLargeInt});
    case edtSmallInt:
    case edtWord:
        return OneOf(sourceType, {edtUnknown, edtString, edtBoolean, edtSmallInt, edtInteger, edtFloat, edtBCD,
                                  edtBytes, edtWord, edtVarBytes, edtLargeInt});
    case edtInteger:
    case edtFloat:
    case edtBCD:
    case edtLargeInt:
        return OneOf(sourceType, {edtUnknown, edtString, edtSmallInt, edtInteger, edtFloat, edtBCD, edtBytes, edtWord,
                                  edtVarBytes, edtLargeInt});
    case edtTime: return OneOf(sourceType, {edtUnknown, edtString, edtBytes, edtTime, edtTimeStamp, edtVarBytes});
    case edtTimeStamp:
        return OneOf(sourceType,
                     {edtUnknown, edtString, edtDate, edtBytes, edtTime, edtTimeStamp, edtVarBytes});
    default: return false;
    }
}

} // namespace tarn
