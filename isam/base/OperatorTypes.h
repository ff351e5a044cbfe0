// The operator typing tables of the value engine: which operand types each
// unary and binary operator accepts, the type, subtype, size and scale of its
// result, and which casts are admitted. The type checker builds on these.
#pragma once

#include "isam/base/ExpToken.h"

namespace tarn {

// =, <>, >, <, >= and <= hold consecutive codes.
constexpr bool IsComparison(TExpOperator op)
{
    return op >= TExpOperator::xoEqual && op <= TExpOperator::xoLessOrEqual;
}

// The comparison that holds with its operands swapped.
constexpr TExpOperator MirroredOperator(TExpOperator op)
{
    switch (op) {
    case TExpOperator::xoGreater: return TExpOperator::xoLess;
    case TExpOperator::xoLess: return TExpOperator::xoGreater;
    case TExpOperator::xoGreaterOrEqual: return TExpOperator::xoLessOrEqual;
    case TExpOperator::xoLessOrEqual: return TExpOperator::xoGreaterOrEqual;
    default: return op;
    }
}

// Operator codes are compared with their top bit cleared.
TExpOperator BaseOperator(TExpOperator op);

bool UnaryOperandAccepted(TExpOperator op, TEngineDataType operandType);
TEngineDataType UnaryResultType(TExpOperator op, TEngineDataType operandType);
TEngineSubType UnaryResultSubType(TExpOperator op, TEngineSubType operandSubType);

// A right operand of type 0 (a NULL constant) is accepted wherever the left
// type has an entry; a left operand of type 0 nowhere.
bool OperandTypesCompatible(TExpOperator op, TEngineDataType leftType, TEngineSubType leftSubType,
                            TEngineDataType rightType, TEngineSubType rightSubType);
// 0 (edtUnknown / estNone) for a pair the tables do not list.
TEngineDataType BinaryResultType(TExpOperator op, TEngineDataType leftType, TEngineDataType rightType);
TEngineSubType BinaryResultSubType(TExpOperator op, TEngineDataType leftType, TEngineSubType leftSubType,
                                   TEngineDataType rightType, TEngineSubType rightSubType);
// DataType, SubType, Size (through SetValueSize) and Scale of a binary node
// from its operator and operands; a concatenation is sized to hold both.
void SetBinaryResultType(TExpToken& node, const TExpToken& left, const TExpToken& right);

// Source type 0 stands for a NULL argument.
bool CastAllowed(TEngineDataType targetType, TEngineDataType sourceType);

} // namespace tarn
