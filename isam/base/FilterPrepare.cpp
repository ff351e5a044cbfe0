// Filter preparation copies the tree node by node, so the parsed tree stays
// usable, and points every copied operand's Parent at its copied parent so
// that the optimiser's ancestor questions work on the prepared tree.
//
// Folding must not change which records pass either: a constant is
// converted to the other operand's type only when the converted value
// compares with every value of that type as the constant itself does
// (Qty > 3000000000 on an integer column stays a comparison of whole
// numbers by value, Qty < 10.5 keeps its fraction); otherwise the constant
// keeps its own type and the comparison runs on the mixed pair.
//
// Prefix rewrites must never change which records pass: a LIKE becomes a
// prefix compare only when that compare answers exactly as the pattern
// match would (no "_", a non-empty prefix, and a language whose LIKE
// compares characters the same way as the prefix compare does).
#include "isam/base/FilterPrepare.h"

#include "isam/base/Comparisons.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/Evaluator.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/Rounding.h"
#include "isam/base/TreeQueries.h"
#include "isam/base/ValueStorage.h"

#include "platform/sys/Bcd.h"
#include "platform/sys/Exception.h"

#include <cmath>
#include <limits>
#include <optional>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

namespace {


// Truncation toward zero, saturating where the value does not fit.
int64_t TruncateToInt64(long double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0L)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0L)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Any source number as a whole number: whole types by their width and sign,
// floats truncated, BCD through its currency value truncated.
int64_t WholeValueOf(const TExpToken& value)
{
    switch (value.DataType) {
    case edtFloat: return TruncateToInt64(ReadNodeValue<double>(value));
    case edtBCD: return TruncCurrency(ReadBcdCurrency(value));
    default: return ReadWholeNumber(value);
    }
}

// The whole number a numeric value is exactly, if it is one.
std::optional<int64_t> ExactWholeValue(const TExpToken& value)
{
    switch (value.DataType) {
    case edtFloat: {
        const double number = ReadNodeValue<double>(value);
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    case edtBCD: {
        const int64_t count = ReadBcdCurrency(value).Raw();
        if (count % Currency::Scale != 0)
            return std::nullopt;
        return count / Currency::Scale;
    }
    case edtSmallInt:
    case edtWord:
    case edtInteger:
    case edtLargeInt: return ReadWholeNumber(value);
    default: return std::nullopt;
    }
}

// Whether converting the constant to other's type keeps the answer of every
// comparison against a value of that type.
bool ConvertsExactly(const TExpToken& other, const TExpToken& value)
{
    const TEngineDataType source = value.DataType;
    switch (other.DataType) {
    case edtSmallInt:
    case edtWord:
    case edtInteger:
    case edtLargeInt: {
        const std::optional<int64_t> number = ExactWholeValue(value);
        return number && WholeFits(other.DataType, *number);
    }
    case edtFloat: {
        // A BCD meets a float column by its decimal digits, which a float
        // constant would not keep; whole numbers convert when the float holds
        // them exactly.
        if (source == edtBCD)
            return false;
        const int64_t number = ReadWholeNumber(value);
        const double converted = static_cast<double>(number);
        return converted < 9223372036854775808.0 && static_cast<int64_t>(converted) == number;
    }
    case edtBCD: {
        Currency amount;
        if (source == edtFloat) {
            const double number = ReadNodeValue<double>(value);
            if (!tavix::sys::TryFloatToCurr(number, amount))
                return false;
            const Currency stored = BcdToCurrency(CurrencyToBcd(other.Scale, amount));
            return CompareFloatWithCurrency(number, stored.Raw()) == 0;
        }
        const int64_t number = ReadWholeNumber(value);
        if (number > INT64_MAX / Currency::Scale || number < INT64_MIN / Currency::Scale)
            return false;
        return true;
    }
    case edtDate: {
        if (source != edtTimeStamp)
            return false;
        int32_t day = 0, msecs = 0;
        const double stamp = ReadNodeValue<double>(value);
        return SplitTimeStamp(stamp, day, msecs) && JoinTimeStamp(day, 0) == stamp;
    }
    case edtTimeStamp: return source == edtDate;
    default: return false;
    }
}

// The text value with every trailing wildcard cut. An all-wildcard text is
// left whole (answers false): an empty prefix would read as "whole empty
// text" and match nothing but empty texts.
bool CutTrailingWildcards(TExpToken& constant, char wildcard)
{
    std::string text = NodeText(constant);
    const size_t kept = text.find_last_not_of(wildcard);
    if (kept == std::string::npos)
        return false;
    text.resize(kept + 1);
    constant.SetValueSize(static_cast<int32_t>(text.size() + 1));
    std::fill(constant.Value.begin(), constant.Value.end(), 0);
    std::copy(text.begin(), text.end(), constant.Value.begin());
    constant.CompareLength = static_cast<int32_t>(text.size());
    return true;
}

// LIKE compares character by character with CompareCharPairWithLocale; a
// prefix compare gives the same answer where that rule is the built-in one
// (case-insensitive), i.e. language 0 or no collation services installed.
bool LikeUsesBuiltInRule(uint16_t language) { return language == 0 || InstalledLocaleServices() == nullptr; }

class TFilterPreparer {
public:
    TFilterPreparer(TExpressionOwner* owner, TColumnValueProvider provider, uint16_t language, uint16_t sort,
                    bool caseInsensitive, bool noPartialCompare)
        : owner_(owner), provider_(provider), language_(language), sort_(sort), caseInsensitive_(caseInsensitive),
          noPartialCompare_(noPartialCompare)
    {
    }

    TExpToken* Prepare(const TExpToken* node)
    {
        if (!node)
            return nullptr;
        TExpTreePtr copy(AllocExpToken());
        copy->CopyFrom(*node);
        copy->Left = copy->Right = nullptr;
        copy->Arguments.clear();
        switch (node->Kind) {
        case xkUnary: Attach(*copy, copy->Left, Prepare(node->Left)); break;
        case xkBinary:
            if (IsComparison(node->Operator))
                PrepareComparison(*node, *copy);
            else {
                Attach(*copy, copy->Left, Prepare(node->Left));
                Attach(*copy, copy->Right, Prepare(node->Right));
            }
            break;
        case xkFunction:
            for (size_t i = 0; i < node->Arguments.size(); ++i) {
                const TExpToken* argument = node->Arguments[i];
                AttachArgument(*copy, i, argument ? PrepareOrFold(*argument, *argument) : nullptr);
            }
            break;
        case xkPredicate: PreparePredicate(*node, *copy); break;
        default: break;
        }
        return copy.release();
    }

private:
    static void Attach(TExpToken& parent, TExpToken*& link, TExpToken* child)
    {
        link = child;
        if (child)
            child->Parent = &parent;
    }
    static void AttachArgument(TExpToken& parent, size_t i, TExpToken* child)
    {
        parent.SetArgument(i, child);
        if (child)
            child->Parent = &parent;
    }

    TExpToken* PrepareOrFold(const TExpToken& other, const TExpToken& operand)
    {
        if (ExpressionHasColumn(&operand))
            return Prepare(&operand);
        TExpResultPtr result;
        try {
            result.reset(EvaluateExpression(&operand, nullptr, owner_, provider_, TLanguageId{language_},
                                            TSortId{sort_}));
            if (!result->IsNull && result->DataType != edtString && result->DataType != other.DataType &&
                ConvertsExactly(other, *result))
                ConvertOperandValue(other, *result);
        } catch (const tavix::sys::EConvertError& error) {
            RaiseFilterError(error.Message());
        } catch (const tavix::sys::EBcdException& error) {
            RaiseFilterError(error.Message());
        }
        return result.release();
    }

    [[noreturn]] static void RaiseFilterError(const std::string& message)
    {
        RaiseEngineError(TARN_INVALIDFILTER, "", "", "", "", "", "", message);
    }

    void PrepareComparison(const TExpToken& node, TExpToken& copy)
    {
        Attach(copy, copy.Left, Prepare(node.Left));
        Attach(copy, copy.Right, PrepareOrFold(*node.Left, *node.Right));
        TExpToken& right = *copy.Right;
        if (right.Kind != xkConstant || right.DataType != edtString ||
            (node.Operator != xoEqual && node.Operator != xoNotEqual))
            return;
        const bool prefix = IsTrailingWildcardPattern(language_, sort_, NodeText(right), "*");
        if (!caseInsensitive_ && !prefix)
            return;
        copy.Kind = xkStringCompare;
        copy.CaseInsensitive = caseInsensitive_ ? 1 : 0;
        copy.CompareLength = 0;
        if (prefix && !noPartialCompare_)
            CutTrailingWildcards(right, '*');
        copy.CompareLength = right.CompareLength;
        right.CompareLength = 0;
    }

    void PreparePredicate(const TExpToken& node, TExpToken& copy)
    {
        const TExpToken* value = node.GetArgument(0);
        AttachArgument(copy, 0, Prepare(value));
        switch (node.Operator) {
        case xoLike:
        case xoNotLike: {
            if (const TExpToken* pattern = node.GetArgument(1))
                AttachArgument(copy, 1, PrepareOrFold(*value, *pattern));
            TExpToken* pattern = copy.GetArgument(1);
            if (!pattern || pattern->Kind != xkConstant || pattern->DataType != edtString || pattern->IsNull)
                return;
            const std::string text = NodeText(*pattern);
            if (text.find('_') != std::string::npos || !LikeUsesBuiltInRule(language_) ||
                !IsTrailingWildcardPattern(language_, sort_, text, "%") || !CutTrailingWildcards(*pattern, '%'))
                return;
            copy.Kind = xkStringCompare;
            copy.Operator = node.Operator == xoLike ? xoEqual : xoNotEqual;
            copy.CompareLength = pattern->CompareLength;
            pattern->CompareLength = 0;
            // The built-in LIKE rule ignores case; so must its prefix form.
            copy.CaseInsensitive = 1;
            copy.Left = copy.Arguments[0];
            copy.Right = pattern;
            copy.Arguments.clear();
            return;
        }
        case xoInList:
        case xoNotInList:
        case xoBetween:
        case xoNotBetween:
            for (size_t i = 1; i < node.Arguments.size(); ++i) {
                const TExpToken* item = node.Arguments[i];
                AttachArgument(copy, i, item ? PrepareOrFold(*value, *item) : nullptr);
            }
            return;
        default:
            for (size_t i = 1; i < node.Arguments.size(); ++i)
                AttachArgument(copy, i, Prepare(node.Arguments[i]));
            return;
        }
    }

    TExpressionOwner* owner_;
    TColumnValueProvider provider_;
    uint16_t language_;
    uint16_t sort_;
    bool caseInsensitive_;
    bool noPartialCompare_;
};

} // namespace

bool WholeFits(TEngineDataType type, int64_t number)
{
    switch (type) {
    case edtSmallInt: return number >= INT16_MIN && number <= INT16_MAX;
    case edtWord: return number >= 0 && number <= UINT16_MAX;
    case edtInteger: return number >= INT32_MIN && number <= INT32_MAX;
    case edtLargeInt: return true;
    default: return false;
    }
}

TExpToken* PrepareFilterTree(const TExpToken* tree, TExpressionOwner* owner, TColumnValueProvider provider,
                             uint16_t language, uint16_t sort, bool caseInsensitive, bool noPartialCompare)
{
    TExpToken* prepared =
        TFilterPreparer(owner, provider, language, sort, caseInsensitive, noPartialCompare).Prepare(tree);
    if (prepared)
        prepared->Parent = nullptr;
    return prepared;
}

bool IsTrailingWildcardPattern(uint16_t language, uint16_t sort, const std::string& text, const std::string& wildcard)
{
    if (text.empty() || wildcard.empty())
        return false;
    const char mark = wildcard[0];
    size_t position = text.find(mark);
    if (position == std::string::npos)
        return false;
    if (position == text.size() - 1)
        return true;
    for (;;) {
        const std::string rest = text.substr(position + 1);
        if (CompareTextWithLocale(language, sort, rest.c_str(), wildcard.c_str(), 0, false) != TCompareResult::cmpEqual)
            return false;
        position = text.find(mark, position + 1);
        if (position == std::string::npos || position == text.size() - 1)
            return true;
    }
}

TExpToken* EvaluateConstantOperand(const TExpToken& other, const TExpToken& operand, TExpressionOwner* owner,
                                   TColumnValueProvider provider, TLanguageId language, TSortId sort)
{
    TExpResultPtr result(EvaluateExpression(&operand, nullptr, owner, provider, language, sort));
    try {
        if (!result->IsNull && result->DataType != edtString && result->DataType != other.DataType)
            ConvertOperandValue(other, *result);
    } catch (const tavix::sys::EConvertError& error) {
        RaiseEngineError(TARN_INVALIDFILTER, "", "", "", "", "", "", error.Message());
    } catch (const tavix::sys::EBcdException& error) {
        RaiseEngineError(TARN_INVALIDFILTER, "", "", "", "", "", "", error.Message());
    }
    return result.release();
}

void ConvertOperandValue(const TExpToken& other, TExpToken& value)
{
    const TEngineDataType source = value.DataType;
    TValueBuffer bytes{};
    switch (other.DataType) {
    case edtDate:
        if (source == edtTimeStamp) {
            int32_t day = 0, msecs = 0;
            if (!SplitTimeStamp(ReadNodeValue<double>(value), day, msecs))
                day = 0;
            WriteStored(bytes.data(), day);
        }
        break;
    case edtSmallInt:
    case edtWord: WriteStored(bytes.data(), static_cast<uint16_t>(static_cast<uint64_t>(WholeValueOf(value)))); break;
    case edtInteger: WriteStored(bytes.data(), static_cast<uint32_t>(static_cast<uint64_t>(WholeValueOf(value)))); break;
    case edtLargeInt: WriteStored(bytes.data(), WholeValueOf(value)); break;
    case edtFloat:
        WriteStored(bytes.data(), source == edtBCD ? ReadBcdCurrency(value).ToDouble()
                                                   : static_cast<double>(ReadWholeNumber(value)));
        break;
    case edtBCD: {
        const Currency amount = source == edtFloat ? Currency::FromDouble(ReadNodeValue<double>(value))
                                                   : Currency::FromInt64(ReadWholeNumber(value));
        WriteStored(bytes.data(), CurrencyToBcd(other.Scale, amount));
        break;
    }
    case edtTimeStamp:
        if (source == edtDate)
            WriteStored(bytes.data(), JoinTimeStamp(ReadNodeValue<int32_t>(value), 0));
        break;
    default: return;
    }
    value.DataType = other.DataType;
    value.SubType = other.SubType;
    value.SetValueSize(other.Size);
    value.Scale = other.Scale;
    value.SetBufferSize(static_cast<int32_t>(bytes.size()));
    std::fill(value.Value.begin(), value.Value.end(), 0);
    std::copy(bytes.begin(), bytes.end(), value.Value.begin());
}

} // namespace tarn
