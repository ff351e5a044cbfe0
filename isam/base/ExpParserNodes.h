// Node construction shared by the grammar files of the expression parser.
// Nodes under construction are held by TExpTreePtr, so a parse error gives
// every node built so far back to the pool.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstring>
#include <string>

namespace tarn {

inline TExpTreePtr NewExpNode(TExpTokenKind kind, TExpOperator op, std::string text,
                              TEngineDataType type = TEngineDataType::edtUnknown)
{
    TExpTreePtr node(AllocExpToken());
    node->Kind = kind;
    node->Operator = op;
    node->Text = std::move(text);
    node->DataType = type;
    return node;
}

// A constant holding the bytes of a fixed-size value.
template <typename T>
TExpTreePtr NewExpConstant(std::string text, TEngineDataType type, T value)
{
    TExpTreePtr node = NewExpNode(TExpTokenKind::xkConstant, TExpOperator::xoNone, std::move(text), type);
    node->SetValueSize(sizeof(T));
    std::memcpy(node->Value.data(), &value, sizeof(T));
    return node;
}

} // namespace tarn
