// Evaluation by node kind. Each result node starts as a copy of its tree
// node, so it already carries the type the checker gave; operands are
// evaluated into their own result nodes and given back as soon as their
// value has been taken.
#include "isam/base/EvalSupport.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/Operators.h"
#include "isam/base/TextResultLimit.h"
#include "isam/base/ValueStorage.h"

#include <algorithm>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

void WriteBooleanValue(TExpToken& node, bool value) { WriteNodeValue<int16_t>(node, value ? 1 : 0); }

void WriteTextValue(TExpToken& node, const std::string& text)
{
    CheckTextResultLength(text.size(), node.Text);
    node.SetValueSize(static_cast<int32_t>(text.size() + 1));
    std::fill(node.Value.begin(), node.Value.end(), 0);
    std::copy(text.begin(), text.end(), node.Value.begin());
    node.IsNull = 0;
}

void SetNullValue(TExpToken& node)
{
    node.IsNull = 1;
    ClearNodeValue(node);
}

TExpResultPtr TExpressionEvaluator::EvaluateArgument(const TExpToken& node, size_t i)
{
    const TExpToken* argument = node.GetArgument(i);
    if (!argument)
        RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "",
                         "Internal error: missing argument of '" + node.Text + "'");
    return Evaluate(*argument);
}

TExpResultPtr TExpressionEvaluator::Evaluate(const TExpToken& node)
{
    TExpResultPtr w(AllocExpToken());
    w->CopyFrom(node);
    w->Left = w->Right = nullptr;
    w->Arguments.clear();

    switch (node.Kind) {
    case xkUnary: {
        TExpResultPtr operand = Evaluate(*node.Left);
        EvaluateUnary(node.Operator, *operand, *w);
        break;
    }
    case xkBinary: {
        if (node.Operator == xoAnd || node.Operator == xoOr) {
            // The right operand first: when it decides, the left one is
            // never evaluated.
            TExpResultPtr right = Evaluate(*node.Right);
            const bool rightTrue = ReadNodeValue<int16_t>(*right) != 0;
            if ((node.Operator == xoAnd && !rightTrue) || (node.Operator == xoOr && rightTrue)) {
                w->CopyFrom(*right);
                break;
            }
            TExpResultPtr left = Evaluate(*node.Left);
            EvaluateBinary(node.Operator, *left, *right, *w, Language, Sort);
            break;
        }
        TExpResultPtr left = Evaluate(*node.Left);
        TExpResultPtr right = Evaluate(*node.Right);
        SetBinaryResultType(*w, *left, *right);
        EvaluateBinary(node.Operator, *left, *right, *w, Language, Sort);
        break;
    }
    case xkStringCompare: {
        TExpResultPtr left = Evaluate(*node.Left);
        TExpResultPtr right = Evaluate(*node.Right);
        if (left->DataType == edtString || left->DataType == edtBlob)
            EvaluateStringCompare(node.Operator, static_cast<uint16_t>(std::clamp(node.CompareLength, 0, 65535)),
                                  node.CaseInsensitive != 0, *left, *right, *w, Language, Sort);
        else
            EvaluateBinary(node.Operator, *left, *right, *w, Language, Sort);
        break;
    }
    case xkColumn:
        if (Provider)
            Provider(Owner, Record, *w);
        else if (!node.BoundFromString)
            RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "",
                             "Internal error: Column '" + node.ColumnName + "'" + " specified illegally");
        break;
    case xkFunction: EvaluateFunction(node, *w); break;
    case xkPredicate: EvaluatePredicate(node, *w); break;
    default: break;
    }

    w->Kind = node.Kind == xkSubSelect ? xkColumn : xkConstant;
    w->Left = w->Right = nullptr;
    w->Arguments.clear();
    return w;
}

TExpToken* EvaluateExpression(const TExpToken* tree, const void* record, TExpressionOwner* owner,
                              TColumnValueProvider provider, TLanguageId language, TSortId sort)
{
    if (!tree)
        return nullptr;
    return TExpressionEvaluator(record, owner, provider, static_cast<uint16_t>(language), static_cast<uint16_t>(sort))
        .Evaluate(*tree)
        .release();
}

} // namespace tarn
