// The filter optimiser's rating and its index work: how far a node of a
// filter expression can be answered from the table's indexes, which index
// serves a column, and the key ranges of comparisons with their counts and
// scans into record bitmaps.
#include "isam/base/ExpParser.h"
#include "isam/base/InValues.h"
#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/StatementServices.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/FieldKeys.h"
#include "isam/engine/IndexKeeper.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/IndexTree.h"

#include <array>

namespace tarn {

namespace {

using enum TExpOperator;
using enum TExpTokenKind;

// The items of an IN list whose keys a rating counts at most: the smallest
// count among them stands for the list's.
constexpr size_t RatedListItems = 8;

// The column a node reads, directly or under UPPER; nullptr for others.
const TExpToken* ServedColumn(const TExpToken* node, bool& upper)
{
    upper = false;
    if (!node)
        return nullptr;
    if (node->Kind == xkColumn && node->FieldNo != 0)
        return node;
    if (node->Kind == xkFunction && node->Operator == xoUpper && node->Arguments.size() == 1 &&
        node->Arguments[0] && node->Arguments[0]->Kind == xkColumn && node->Arguments[0]->FieldNo != 0) {
        upper = true;
        return node->Arguments[0];
    }
    return nullptr;
}

} // namespace

bool TDataCursor::SelectIndexForField(uint16_t fieldNo, bool caseInsensitive, bool any)
{
    if (fieldNo == 0 || fieldNo > Descriptors.size())
        return false;
    const bool text = TableFields()[fieldNo - 1].DataType == TEngineDataType::edtString;
    for (uint8_t slot : Keys.KeyedSlots()) {
        const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(slot);
        if (descriptor.KeyFieldNumbers[0] != static_cast<int16_t>(fieldNo))
            continue;
        if (any || !text || (descriptor.CaseInsensitive != 0) == caseInsensitive) {
            SelectIndexSlot(slot);
            return true;
        }
    }
    return false;
}

// Rating.

namespace {

// What a servable node compares: its column, whether under UPPER, the
// index's case-insensitivity it needs, the prefix length, and whether its
// text constants are compared upper-cased.
struct TServedNode {
    const TExpToken* Column = nullptr;
    bool WantCaseInsensitive = false;
    bool UpperConstant = false;
    int32_t CompareLength = 0;
};

} // namespace

// The parent operator changes nothing in the rules but one: a node whose
// index ranges hold more records than pass it is served only under AND,
// where the records of the ranges are then tested one by one; under NOT or
// OR the ranges would have to be its exact answer.
TOptimizeLevel TDataCursor::GetOptimizeLevel(TExpOperator parent, TExpToken* node, bool ninetyPercentRule,
                                              bool estimateCounts)
{
    if (!node)
        return TOptimizeLevel::olNone;
    TIndexKeeper keeper(*this);
    node->OptimizeLevel = TOptimizeLevel::olNone;
    node->EstimatedCount = -1;
    node->EstimatedCost = -1;
    node->OptimizeDeclined = 0;

    // A constant the index can look up for the column: of the column's own
    // type (a constant that kept another type would be cut to fit the key)
    // and, for a text, short enough to be a key; null only where a null
    // test stands for it.
    const auto constantFits = [&](const TExpToken* column, const TExpToken* constant, bool nullAllowed) {
        if (!constant || constant->Kind != xkConstant || constant->IsParameter)
            return false;
        if (constant->IsNull)
            return nullAllowed;
        const TFieldDescriptor& field = TableFields().at(column->FieldNo - 1u);
        if (constant->DataType != field.DataType)
            return false;
        if (field.DataType == TEngineDataType::edtString)
            return NodeText(*constant).size() < field.StoredSize;
        return field.DataType != TEngineDataType::edtBlob;
    };
    // Selects the index for the node; false when none serves it.
    const auto selectFor = [&](const TServedNode& served) {
        const TFieldDescriptor& field = TableFields().at(served.Column->FieldNo - 1u);
        const bool text = field.DataType == TEngineDataType::edtString;
        // Under a table language the collation's order brackets whole texts
        // but neither prefixes nor case-blind matches (contractions and
        // expansions reorder them): those are decided record by record.
        if (text && LanguageId != 0 && (served.CompareLength > 0 || served.UpperConstant))
            return false;
        return SelectIndexForField(served.Column->FieldNo, served.WantCaseInsensitive, false);
    };
    // The served level, or with estimates the count, cost and the 90 percent
    // rule.
    const auto rate = [&](const std::function<int32_t()>& count, TOptimizeLevel served = TOptimizeLevel::olFull) {
        if (!estimateCounts) {
            node->OptimizeLevel = served;
            return node->OptimizeLevel;
        }
        const int32_t estimated = count();
        node->EstimatedCount = estimated;
        node->EstimatedCost = estimated * Table->IndexFile().GetDescriptor(IndexNumber).KeyLength;
        const auto bound = static_cast<int32_t>(Table->IndexFile().GetRecordCount() * 0.9);
        if (ninetyPercentRule && estimated > bound) {
            node->OptimizeDeclined = 1;
            node->DeclinedLevel = served;
            node->OptimizeLevel = TOptimizeLevel::olNone;
        } else {
            node->OptimizeLevel = served;
        }
        return node->OptimizeLevel;
    };
    // Texts that begin with a prefix ignoring case, bounded by ranges of an
    // index of either case rule; a pattern with more after its prefix than
    // one "%" is always tested record by record.
    const auto rateCaseBlind = [&](uint16_t fieldNo, const std::string& prefix, bool patternRest) {
        if (!SelectIndexForCaseBlindPrefix(fieldNo, prefix))
            return node->OptimizeLevel;
        // Whether the ranges hold only matching texts is known from the
        // prefix alone; the ranges themselves only where they are counted.
        const bool exact = CaseBlindPrefixIsExact(prefix);
        const TOptimizeLevel served = exact && !patternRest ? TOptimizeLevel::olFull : TOptimizeLevel::olPartial;
        if (served == TOptimizeLevel::olPartial && parent != xoAnd)
            return node->OptimizeLevel;
        return rate(
            [&] {
                bool ignored = false;
                const std::vector<TKeyRange> ranges = CaseBlindPrefixRanges(prefix, ignored);
                int32_t total = 0;
                for (const TKeyRange& range : ranges)
                    for (;;) {
                        bool abort = false;
                        const int32_t count = CountKeysInRange(range, abort);
                        if (!abort) {
                            total += count;
                            break;
                        }
                    }
                return total;
            },
            served);
    };

    switch (node->Kind) {
    case xkUnary:
        if (node->Operator == xoNot || node->Operator == xoPlus || node->Operator == xoNegate) {
            node->OptimizeLevel = GetOptimizeLevel(node->Operator, node->Left, ninetyPercentRule, estimateCounts);
            if (node->Left) {
                node->EstimatedCount = node->Left->EstimatedCount;
                node->EstimatedCost = node->Left->EstimatedCost;
            }
        }
        return node->OptimizeLevel;
    case xkBinary:
        if (node->Operator == xoAnd || node->Operator == xoOr) {
            TExpToken* left = node->Left;
            TExpToken* right = node->Right;
            if (!left || !right)
                return node->OptimizeLevel;
            TOptimizeLevel l = GetOptimizeLevel(node->Operator, left, ninetyPercentRule, estimateCounts);
            TOptimizeLevel r = GetOptimizeLevel(node->Operator, right, ninetyPercentRule, estimateCounts);
            const bool isAnd = node->Operator == xoAnd;
            node->EstimatedCount = isAnd ? std::min(left->EstimatedCount, right->EstimatedCount)
                                         : std::max(left->EstimatedCount, right->EstimatedCount);
            if (left->EstimatedCost >= 0 || right->EstimatedCost >= 0)
                node->EstimatedCost = std::max(0, left->EstimatedCost) + std::max(0, right->EstimatedCost);
            if (ninetyPercentRule) {
                const auto restore = [](TExpToken* declined, TOptimizeLevel& level) {
                    declined->OptimizeLevel = declined->DeclinedLevel;
                    declined->OptimizeDeclined = 0;
                    level = declined->OptimizeLevel;
                };
                if (l == TOptimizeLevel::olFull && r == TOptimizeLevel::olNone && right->OptimizeDeclined)
                    restore(right, r);
                else if (r == TOptimizeLevel::olFull && l == TOptimizeLevel::olNone && left->OptimizeDeclined)
                    restore(left, l);
            }
            const auto li = static_cast<int>(l), ri = static_cast<int>(r);
            if (!isAnd) {
                node->OptimizeLevel = li == 2 && ri == 2 ? TOptimizeLevel::olFull : TOptimizeLevel::olNone;
            } else if (li == 2 && ri == 2) {
                node->OptimizeLevel = TOptimizeLevel::olFull;
            } else if (li >= 1 && ri <= 1) {
                node->OptimizeLevel = TOptimizeLevel::olPartial;
            } else if (ri >= 1 && li <= 1) {
                node->OptimizeLevel = TOptimizeLevel::olPartial;
                std::swap(node->Left, node->Right);
            }
            return node->OptimizeLevel;
        }
        if (IsComparison(node->Operator) && TExpressionParser::IsTextSearchCall(node->Left)) {
            // Answered from the text index, without an estimate.
            uint16_t fieldNo = 0;
            std::vector<TTextSearchWord> words;
            if (TextSearchWords(*node, fieldNo, words))
                node->OptimizeLevel = TOptimizeLevel::olFull;
            return node->OptimizeLevel;
        }
        if (IsComparison(node->Operator)) {
            bool upper = false;
            const TExpToken* column = ServedColumn(node->Left, upper);
            const bool nullTest = node->Operator == xoEqual || node->Operator == xoNotEqual;
            if (!column || !constantFits(column, node->Right, nullTest))
                return node->OptimizeLevel;
            const TServedNode served{.Column = column, .WantCaseInsensitive = upper};
            if (!selectFor(served))
                return node->OptimizeLevel;
            return rate([&] {
                // A whole key of a unique index names one record at most:
                // only a table of fewer records than two needs the count
                // that tells none from one for the 90 percent rule.
                const TIndexDescriptor& descriptor = Table->IndexFile().Header().Descriptors[IndexNumber];
                if (node->Operator == xoEqual && !node->Right->IsNull && descriptor.Unique != 0 &&
                    descriptor.IndexFieldCount == 1 && Table->IndexFile().GetRecordCount() >= 2)
                    return 1;
                return EstimateKeyCount(node->Operator, *column, 0, node->Right, false);
            });
        }
        return node->OptimizeLevel;
    case xkStringCompare: {
        bool upper = false;
        const TExpToken* column = ServedColumn(node->Left, upper);
        if (!column || !constantFits(column, node->Right, true))
            return node->OptimizeLevel;
        const TServedNode served{.Column = column,
                                 .WantCaseInsensitive = upper || node->CaseInsensitive != 0,
                                 .UpperConstant = node->CaseInsensitive != 0,
                                 .CompareLength = node->CompareLength};
        if (!selectFor(served)) {
            // A prefix ignoring case (LIKE 'abc%' among them) where no index
            // of upper-cased keys exists.
            if (!upper && node->CaseInsensitive != 0 && node->Operator == xoEqual && node->CompareLength > 0 &&
                !node->Right->IsNull)
                return rateCaseBlind(column->FieldNo, NodeText(*node->Right).substr(0, node->CompareLength), false);
            return node->OptimizeLevel;
        }
        return rate([&] {
            return EstimateKeyCount(node->Operator, *column, node->CompareLength, node->Right,
                                    node->CaseInsensitive != 0);
        });
    }
    case xkPredicate: {
        if (node->Operator == xoLike && node->Arguments.size() == 2) {
            const TExpToken* column = node->GetArgument(0);
            const TExpToken* pattern = node->GetArgument(1);
            if (!column || column->Kind != xkColumn || column->FieldNo == 0 ||
                !constantFits(column, pattern, false))
                return node->OptimizeLevel;
            const std::string text = NodeText(*pattern);
            return rateCaseBlind(column->FieldNo, LikeLiteralPrefix(text), !IsLikePrefixPattern(text));
        }
        // The smallest equality count of an IN's values. Each count is a
        // descent or two of the index: a long list (a sub-select's values)
        // is rated by a few values spread over it, and a whole key of a
        // unique index names one record at most without a count (as "=").
        const auto smallestItemCount = [&](const TExpToken& column, size_t items,
                                           const std::function<const TExpToken*(size_t)>& item) {
            const TIndexDescriptor& descriptor = Table->IndexFile().Header().Descriptors[IndexNumber];
            const bool unique = descriptor.Unique != 0 && descriptor.IndexFieldCount == 1 &&
                                Table->IndexFile().GetRecordCount() >= 2;
            const size_t stride = std::max<size_t>(1, items / RatedListItems);
            int32_t smallest = -1;
            for (size_t i = 0; i < items && smallest != 0; i += stride) {
                const TExpToken* value = item(i);
                if (!value)
                    continue;
                const int32_t count = unique && !value->IsNull ? 1 : EstimateKeyCount(xoEqual, column, 0, value, false);
                smallest = smallest < 0 ? count : std::min(smallest, count);
            }
            return std::max(0, smallest);
        };
        if (const TInValues* values = SubSelectLookupValues(*node)) {
            // A sub-select's values the statement chose to look up: served
            // as an IN list of them when each has a constant of the column.
            const TExpToken* column = node->GetArgument(0);
            if (!column || column->Kind != xkColumn || column->FieldNo == 0 ||
                column->FieldNo > TableFields().size())
                return node->OptimizeLevel;
            const TFieldDescriptor& field = TableFields()[column->FieldNo - 1u];
            if (column->DataType != field.DataType || !values->ConvertibleTo(*column, field.StoredSize) ||
                !selectFor(TServedNode{.Column = column}))
                return node->OptimizeLevel;
            return rate([&] {
                TExpToken constant;
                return smallestItemCount(*column, values->Count(), [&](size_t i) {
                    return values->ConstantFor(i, *column, constant) ? &constant : nullptr;
                });
            });
        }
        const bool in = node->Operator == xoInList || node->Operator == xoNotInList;
        const bool between = node->Operator == xoBetween || node->Operator == xoNotBetween;
        if ((!in && !between) || node->Arguments.size() < 2)
            return node->OptimizeLevel;
        bool upper = false;
        const TExpToken* column = ServedColumn(node->GetArgument(0), upper);
        if (!column || (between && node->Arguments.size() != 3))
            return node->OptimizeLevel;
        for (size_t i = 1; i < node->Arguments.size(); ++i)
            if (!constantFits(column, node->GetArgument(i), in))
                return node->OptimizeLevel;
        if (!selectFor(TServedNode{.Column = column, .WantCaseInsensitive = upper}))
            return node->OptimizeLevel;
        return rate([&] {
            if (in)
                return smallestItemCount(*column, node->Arguments.size() - 1,
                                         [&](size_t i) { return node->GetArgument(i + 1); });
            return std::max(0, std::min(EstimateKeyCount(xoGreaterOrEqual, *column, 0, node->GetArgument(1), false),
                                        EstimateKeyCount(xoLessOrEqual, *column, 0, node->GetArgument(2), false)));
        });
    }
    default: return node->OptimizeLevel;
    }
}

const TInValues* SubSelectLookupValues(const TExpToken& node)
{
    if (node.Kind != xkPredicate || (node.Operator != xoInSelect && node.Operator != xoNotInSelect) ||
        node.Arguments.size() != 2)
        return nullptr;
    const TExpToken* select = node.GetArgument(1);
    return select && select->Kind == xkSubSelect && select->SubQuery ? select->SubQuery->IndexedValues(*select)
                                                                     : nullptr;
}

int32_t TDataCursor::EstimateKeyCount(TExpOperator op, const TExpToken&, int32_t compareLength,
                                      const TExpToken* constant, bool caseInsensitive)
{
    // The range the scan itself reads, so a descending first key field is
    // counted as it is scanned.
    if (constant && constant->IsNull)
        op = op == xoNotEqual ? xoIsNotNull : xoIsNull;
    else if (op == xoNotEqual)
        op = xoEqual;
    const TKeyRange range = BuildRangeKeys(op, constant, nullptr, compareLength, caseInsensitive);
    for (;;) {
        bool abort = false;
        const int32_t count = CountKeysInRange(range, abort);
        if (!abort)
            return count;
    }
}

// Key ranges.

std::vector<uint8_t> TDataCursor::FirstFieldSegment(const TExpToken* value, bool caseInsensitive)
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    const TFieldDescriptor& field = TableFields().at(static_cast<size_t>(descriptor.KeyFieldNumbers[0] - 1));
    const int32_t size = IndexKeySegmentSize(field);
    std::vector<uint8_t> segment(static_cast<size_t>(size) + 1, 0);
    if (value && !value->IsNull) {
        // The conversion may read the field's whole stored size: a value
        // held in less is read from a padded copy. A constant's buffer
        // mostly holds far more, and an IN list builds a key per item.
        const size_t readable = size_t{16} + field.StoredSize;
        const uint8_t* bytes = value->Value.data();
        std::vector<uint8_t> padded;
        if (value->Value.size() < readable) {
            padded.assign(value->Value.begin(), value->Value.end());
            padded.resize(readable, 0);
            bytes = padded.data();
        }
        segment[0] = 1;
        FieldValueToKey(field, bytes, segment.data(), caseInsensitive, false, LanguageId, SortId);
    }
    // As the index stores it: a descending field of language 0 inverted.
    if (LanguageId == 0 && !descriptor.Descending && descriptor.FieldDescending[0] != 0) {
        const int32_t run = field.DataType == TEngineDataType::edtString ? size - 1 : size;
        InvertKeyBytes(segment.data(), static_cast<uint8_t>(run));
    }
    return segment;
}

TKeyRange TDataCursor::BuildRangeKeys(TExpOperator op, const TExpToken* low, const TExpToken* high,
                                      int32_t compareLength, bool caseInsensitive)
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    const TFieldDescriptor& field = TableFields().at(static_cast<size_t>(descriptor.KeyFieldNumbers[0] - 1));
    TKeyRange range;
    range.Slot = IndexNumber;
    range.CompareLength = compareLength > 0 ? std::min(compareLength + 1, IndexKeySegmentSize(field))
                                            : IndexKeySegmentSize(field);
    const bool reversed = descriptor.Descending != 0 || descriptor.FieldDescending[0] != 0;
    const auto at = [&](TBoundRule rule, const TExpToken* value) {
        return TKeyBound{rule, value ? FirstFieldSegment(value, caseInsensitive) : std::vector<uint8_t>()};
    };
    const TKeyBound first{TBoundRule::brFirst, {}}, last{TBoundRule::brLast, {}},
        edge{TBoundRule::brNullEdge, {}};
    const auto set = [&](TKeyBound start, TKeyBound end) {
        range.Start = std::move(start);
        range.End = std::move(end);
    };
    using enum TBoundRule;
    switch (op) {
    case xoEqual:
    case xoNotEqual: {
        // Both bounds are the one key: it is made once.
        TKeyBound start = at(brAtOrAbove, low);
        TKeyBound end{brAbove, start.Key};
        set(std::move(start), std::move(end));
        break;
    }
    case xoIsNull: reversed ? set(edge, last) : set(first, edge); break;
    case xoIsNotNull: reversed ? set(first, edge) : set(edge, last); break;
    case xoGreater: reversed ? set(first, at(brAtOrAbove, low)) : set(at(brAbove, low), last); break;
    case xoGreaterOrEqual: reversed ? set(first, at(brAbove, low)) : set(at(brAtOrAbove, low), last); break;
    case xoLess: reversed ? set(at(brAbove, low), edge) : set(edge, at(brAtOrAbove, low)); break;
    case xoLessOrEqual: reversed ? set(at(brAtOrAbove, low), edge) : set(edge, at(brAbove, low)); break;
    case xoBetween:
        reversed ? set(at(brAtOrAbove, high), at(brAbove, low)) : set(at(brAtOrAbove, low), at(brAbove, high));
        break;
    default: set(first, first); break;
    }
    return range;
}

namespace {

// Few ranges keep the descents few; beyond them the remaining characters
// are bounded by their lowest and highest key bytes.
constexpr size_t MaxCaseBlindRanges = 16;

// The key bytes a text can hold where LIKE's character rule accepts c: its
// upper case in an index of upper-cased keys, else every byte of that upper
// case, in byte order.
std::vector<uint8_t> KeyBytesMatching(char c, bool upperKeys)
{
    const uint8_t upper = UpperCaseChar1252(static_cast<uint8_t>(c));
    if (upperKeys)
        return {upper};
    // The bytes of each upper case, grouped once: every statement with a
    // prefix asks for them again.
    static const std::array<std::vector<uint8_t>, 256> byUpper = [] {
        std::array<std::vector<uint8_t>, 256> groups;
        for (int b = 1; b <= 255; ++b)
            groups[UpperCaseChar1252(static_cast<uint8_t>(b))].push_back(static_cast<uint8_t>(b));
        return groups;
    }();
    return byUpper[upper];
}

TExpTreePtr TextConstant(const std::string& text)
{
    TExpTreePtr constant(AllocExpToken());
    constant->Kind = xkConstant;
    constant->DataType = TEngineDataType::edtString;
    constant->SetValueSize(static_cast<int32_t>(text.size() + 1));
    std::fill(constant->Value.begin(), constant->Value.end(), 0);
    std::copy(text.begin(), text.end(), constant->Value.begin());
    return constant;
}

} // namespace

bool TDataCursor::SelectIndexForCaseBlindPrefix(uint16_t fieldNo, const std::string& prefix)
{
    // Under a table language LIKE compares through the collation, whose
    // order brackets no prefix (see the rating).
    if (LanguageId != 0 || prefix.empty() || fieldNo == 0 || fieldNo > Descriptors.size())
        return false;
    const TFieldDescriptor& field = TableFields()[fieldNo - 1];
    if (field.DataType != TEngineDataType::edtString || prefix.size() >= field.StoredSize)
        return false;
    return SelectIndexForField(fieldNo, true, false) || SelectIndexForField(fieldNo, false, false);
}

namespace {

// The key bytes of each place of a case-blind prefix, and how many leading
// places the ranges enumerate.
std::vector<std::vector<uint8_t>> CaseBlindPlaces(const std::string& prefix, bool upperKeys, size_t& enumerated)
{
    std::vector<std::vector<uint8_t>> places;
    for (char c : prefix)
        places.push_back(KeyBytesMatching(c, upperKeys));
    size_t combinations = 1;
    enumerated = 0;
    while (enumerated < places.size() && combinations * places[enumerated].size() <= MaxCaseBlindRanges)
        combinations *= places[enumerated++].size();
    return places;
}

// True when both bounds of the range hold their text's bytes as they are
// after the flag byte, low and high in either order.
bool HoldsTextBytes(const TKeyRange& range, const std::string& low, const std::string& high)
{
    const auto holds = [](const std::vector<uint8_t>& key, const std::string& text) {
        return key.size() > text.size() && std::equal(text.begin(), text.end(), key.begin() + 1, [](char c, uint8_t b) {
                   return static_cast<uint8_t>(c) == b;
               });
    };
    return (holds(range.Start.Key, low) && holds(range.End.Key, high)) ||
           (holds(range.Start.Key, high) && holds(range.End.Key, low));
}

// The first range with the combination's bytes in its enumerated places.
TKeyRange PatchedRange(const TKeyRange& first, const std::string& combination, size_t enumerated)
{
    TKeyRange range = first;
    for (size_t i = 0; i < enumerated; ++i)
        range.Start.Key[i + 1] = range.End.Key[i + 1] = static_cast<uint8_t>(combination[i]);
    return range;
}

bool SameBounds(const TKeyRange& a, const TKeyRange& b)
{
    return a.Slot == b.Slot && a.CompareLength == b.CompareLength && a.Start.Rule == b.Start.Rule &&
           a.End.Rule == b.End.Rule && a.Start.Key == b.Start.Key && a.End.Key == b.End.Key;
}

} // namespace

std::vector<std::vector<uint8_t>> TDataCursor::CaseBlindPlacesOf(const std::string& prefix, size_t& enumerated) const
{
    return CaseBlindPlaces(prefix, Table->IndexFile().GetDescriptor(IndexNumber).CaseInsensitive != 0, enumerated);
}

bool TDataCursor::CaseBlindPrefixIsExact(const std::string& prefix) const
{
    size_t enumerated = 0;
    return CaseBlindPlacesOf(prefix, enumerated).size() == enumerated;
}

std::vector<TKeyRange> TDataCursor::CaseBlindPrefixRanges(const std::string& prefix, bool& exact)
{
    size_t enumerated = 0;
    const std::vector<std::vector<uint8_t>> places = CaseBlindPlacesOf(prefix, enumerated);
    exact = enumerated == places.size();
    // A text whose first bytes are one combination of the enumerated places
    // and whose next bytes each lie among their place's bytes sorts between
    // the combination followed by the lowest bytes and by the highest.
    std::string low(prefix.size(), '\0'), high(prefix.size(), '\0');
    for (size_t i = enumerated; i < places.size(); ++i) {
        low[i] = static_cast<char>(places[i].front());
        high[i] = static_cast<char>(places[i].back());
    }
    std::vector<TKeyRange> ranges;
    std::vector<size_t> choice(enumerated, 0);
    const auto build = [&] {
        const TExpTreePtr lowText = TextConstant(low), highText = TextConstant(high);
        return BuildRangeKeys(xoBetween, lowText.get(), highText.get(), static_cast<int32_t>(prefix.size()), false);
    };
    bool patchable = false;
    for (;;) {
        for (size_t i = 0; i < enumerated; ++i)
            low[i] = high[i] = static_cast<char>(places[i][choice[i]]);
        // Where the keys hold the texts' own bytes, the combinations differ
        // only in their enumerated places: the first range made, the others
        // are its copies with those bytes written in, without a constant and
        // a key conversion per range.
        if (ranges.size() < 2) {
            ranges.push_back(build());
            // The second is also made in full: its match with the patched
            // copy proves the bytes are the texts' own.
            patchable = ranges.size() == 1
                            ? HoldsTextBytes(ranges.front(), low, high)
                            : patchable && SameBounds(ranges.back(), PatchedRange(ranges.front(), low, enumerated));
        } else if (patchable) {
            ranges.push_back(PatchedRange(ranges.front(), low, enumerated));
        } else {
            ranges.push_back(build());
        }
        size_t place = enumerated;
        while (place > 0 && ++choice[place - 1] == places[place - 1].size())
            choice[--place] = 0;
        if (place == 0)
            return ranges;
    }
}

TBoundTest TDataCursor::BoundTest(const TKeyRange& range, const TKeyBound& bound) const
{
    const TIndexDescriptor& descriptor = Table->IndexFile().Header().Descriptors[range.Slot];
    const bool internal = range.Slot == DeletedIndexSlot || range.Slot == TextIndexSlot;
    TBoundTest test;
    test.Rule = bound.Rule;
    test.Reversed = !internal && (descriptor.Descending != 0 || descriptor.FieldDescending[0] != 0);
    test.Descending = descriptor.Descending != 0;
    const bool inverted = LanguageId == 0 && !descriptor.Descending && descriptor.FieldDescending[0] != 0;
    test.NullFlag = inverted ? 0xFF : 0x00;
    test.Length = static_cast<uint16_t>(range.CompareLength);
    test.Key = bound.Key.data();
    test.WholeKeys = &range.WholeKeys;
    if (test.Length == 0) {
        test.Mode = TBoundTest::TMode::bmWholeKeys;
    } else if (LanguageId == 0 || internal) {
        test.Mode = TBoundTest::TMode::bmBytes;
    } else {
        test.Mode = TBoundTest::TMode::bmLanguage;
        test.Text = TableFields().at(static_cast<size_t>(descriptor.KeyFieldNumbers[0] - 1)).DataType ==
                    TEngineDataType::edtString;
        test.LanguageId = LanguageId;
        test.SortId = SortId;
    }
    return test;
}

int TBoundTest::LanguageOrder(const uint8_t* entry) const
{
    // The flag byte first: null keys stay apart from every text.
    TCompareResult c = CompareKeyBuffers(entry, Key, 1, false);
    if (c == TCompareResult::cmpEqual && Length > 1) {
        if (Text)
            c = CompareTextWithLocale(LanguageId, SortId, reinterpret_cast<const char*>(entry + 1),
                                      reinterpret_cast<const char*>(Key + 1), Length - 1u, false);
        else
            c = CompareKeyBuffers(entry + 1, Key + 1, static_cast<uint16_t>(Length - 1), false);
    }
    const int order = static_cast<int>(c);
    return Reversed ? -order : order;
}

namespace {

// The first entry of the page from `low` on at or after the bound;
// EntryCount + 1 for none.
template <typename Reached> int32_t FirstReached(const TPage& page, const Reached& reached, int32_t low = 1)
{
    int32_t high = page.EntryCount + 1;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (reached(page.EntryAddress(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

namespace {

// One page of a bound's counting descent: the entries of the page that lie
// before the bound are those under its slots below Before, and the count
// goes on in Child (0: it ends on this page).
struct TCountStep {
    int32_t Before;
    int32_t Child;
};

template <typename Reached> TCountStep CountStep(const TPage& page, TBoundRule rule, const Reached& reached)
{
    // Every entry lies before the end: the page's subtree counts hold them
    // all, so the right edge is not walked down.
    if (rule == TBoundRule::brLast && !page.IsLeaf())
        return {page.EntryCount + 1, 0};
    const int32_t first = page.EntryCount == 0 ? 1 : FirstReached(page, reached);
    if (page.IsLeaf() || first == 1)
        return {first, 0};
    return {first - 1, static_cast<int32_t>(page.GetValue(first - 1))};
}

// The entries under the page's slots from .. to - 1: a leaf's own, an inner
// page's subtree counts.
int64_t EntriesBetween(const TPage& page, int32_t from, int32_t to)
{
    if (page.IsLeaf())
        return std::max(0, to - from);
    int64_t sum = 0;
    for (int32_t i = std::max(from, 1); i < to && i <= page.EntryCount; ++i)
        sum += page.GetSubtreeCount(i);
    return sum;
}

} // namespace

int32_t TDataCursor::CountKeysInRange(const TKeyRange& range, bool& abort)
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(range.Slot);
    if (descriptor.NoCounts != 0 || range.Slot == TextIndexSlot) {
        TPooledRecordsBitmap bitmap(AllocRecordsBitmap());
        bitmap->SetSize(GetPhysicalRecordCount());
        ScanKeysToBitmap(range, abort, *bitmap);
        return abort ? 0 : bitmap->CountSet();
    }
    TIndexFile& file = Table->IndexFile();
    const auto corrupt = [&] { file.RaiseIndexError(TARN_INDEXCORRUPT, file.GetDescriptor(range.Slot).Name.Get()); };
    // Each bound counts the entries before it on its way down from the root
    // (the subtree counts of the slots to its left on an inner page, the
    // entries to its left on the leaf), and the range holds the difference.
    // The two bounds go down one path until they part: on a page they
    // share, the entries left of both count for neither and only those
    // between the two are summed. A short range thus reads its pages once,
    // not once per bound, and sums few counts. Damaged counts may add up
    // past any record count, and a damaged child link may lead back up: the
    // sums are taken wide and the descent bounded.
    struct TBoundPath {
        TBoundTest Test;
        TBoundRule Rule;
        int32_t Number;
        int64_t Count = 0;
    };
    std::array<TBoundPath, 2> paths{TBoundPath{BoundTest(range, range.Start), range.Start.Rule, 0},
                                    TBoundPath{BoundTest(range, range.End), range.End.Rule, 0}};
    paths[0].Number = paths[1].Number = file.GetRootPageNumber(range.Slot);
    const auto step = [](const TPage& page, const TBoundPath& path) {
        return CountStep(page, path.Rule, [&](const uint8_t* entry) { return path.Test.Reached(entry); });
    };
    for (int depth = 0; paths[0].Number != 0 || paths[1].Number != 0; ++depth) {
        if (depth >= MaxPathDepth)
            corrupt();
        const bool shared = paths[0].Number == paths[1].Number;
        std::array<TCountStep, 2> steps{};
        std::array<int32_t, 2> shares{};
        for (size_t b = 0; b < paths.size(); ++b) {
            TBoundPath& path = paths[b];
            if (path.Number == 0 || (shared && b == 1))
                continue;
            TPage* page = nullptr;
            if (!file.GetPage(this, range.Slot, path.Number, page) || !page) {
                abort = true;
                return 0;
            }
            const TPagePin pin(file, page);
            if (page->Kind == TPageKind::pkParameter)
                corrupt();
            steps[b] = step(*page, path);
            if (shared) {
                steps[1] = step(*page, paths[1]);
                shares[0] = shares[1] = std::min(steps[0].Before, steps[1].Before);
                paths[1].Count += EntriesBetween(*page, shares[1], steps[1].Before);
            } else {
                shares[b] = 1;
            }
            path.Count += EntriesBetween(*page, shares[b], steps[b].Before);
        }
        for (size_t b = 0; b < paths.size(); ++b) {
            if (paths[b].Number == 0)
                continue;
            if (steps[b].Child == paths[b].Number)
                corrupt();
            paths[b].Number = steps[b].Child;
        }
    }
    return static_cast<int32_t>(std::clamp<int64_t>(paths[1].Count - paths[0].Count, 0, INT32_MAX));
}

template <typename Visit> void TDataCursor::VisitKeysInRange(const TKeyRange& range, bool& abort, Visit&& visit)
{
    TIndexFile& file = Table->IndexFile();
    const TBoundTest startTest = BoundTest(range, range.Start), endTest = BoundTest(range, range.End);
    const auto startReached = [&](const uint8_t* entry) { return startTest.Reached(entry); };
    const auto endReached = [&](const uint8_t* entry) { return endTest.Reached(entry); };
    int32_t number = file.GetRootPageNumber(range.Slot);
    TPage* page = nullptr;
    // Down to the leaf that holds the first entry at or after the start,
    // bounded as the counting descent is: a damaged child link may lead
    // back up, and no count need have gone down the tree first.
    for (int depth = 0; number != 0; ++depth) {
        if (depth >= MaxPathDepth)
            file.RaiseIndexError(TARN_INDEXCORRUPT, file.GetDescriptor(range.Slot).Name.Get());
        if (!file.GetPage(this, range.Slot, number, page) || !page) {
            abort = true;
            return;
        }
        if (page->IsLeaf())
            break;
        const int32_t first = page->EntryCount == 0 ? 1 : FirstReached(*page, startReached);
        const int32_t from = number;
        number = static_cast<int32_t>(page->GetValue(std::max(1, first - 1)));
        file.ReleasePage(page);
        page = nullptr;
        if (number == from)
            file.RaiseIndexError(TARN_INDEXCORRUPT, file.GetDescriptor(range.Slot).Name.Get());
    }
    if (!page)
        return;
    int32_t slot = FirstReached(*page, startReached);
    for (;;) {
        if (slot > page->EntryCount) {
            const uint32_t next = page->NextPage, number = page->PageNumber;
            file.ReleasePage(page);
            page = nullptr;
            if (next == 0) {
                // A link lost mid-level would hide the entries after it:
                // only the last leaf of the tree may end the level.
                const auto corrupt = [&] {
                    file.RaiseIndexError(TARN_INDEXCORRUPT, file.GetDescriptor(range.Slot).Name.Get());
                };
                const uint32_t last = EdgeLeaf(
                    static_cast<uint32_t>(file.GetRootPageNumber(range.Slot)), 1,
                    [&](uint32_t at) -> TPage* {
                        TPage* read = nullptr;
                        if (!file.GetPage(this, range.Slot, static_cast<int32_t>(at), read) || !read)
                            abort = true;
                        return abort ? nullptr : read;
                    },
                    [&](TPage* read) { file.ReleasePage(read); }, corrupt);
                if (abort)
                    return;
                if (last != number)
                    corrupt();
                return;
            }
            if (!file.GetPage(this, range.Slot, static_cast<int32_t>(next), page) || !page) {
                abort = true;
                return;
            }
            slot = 1;
            continue;
        }
        // A leaf's entries run in the bounds' order, as the descent's
        // halving takes them: the first that reaches the end is found the
        // same way, and those before it are visited without a test each.
        const int32_t stop = FirstReached(*page, endReached, slot);
        for (; slot < stop; ++slot)
            visit(page->EntryAddress(slot), static_cast<int32_t>(page->GetValue(slot)));
        if (stop <= page->EntryCount)
            break;
    }
    file.ReleasePage(page);
}

void TDataCursor::ScanKeysToBitmap(const TKeyRange& range, bool& abort, TRecordsBitmap& bitmap, bool clearFirst)
{
    if (clearFirst)
        bitmap.ClearAll();
    VisitKeysInRange(range, abort, [&](const uint8_t*, int32_t recordNumber) { bitmap.SetBit(recordNumber); });
}

bool TDataCursor::KeysHoldText(uint16_t fieldNo)
{
    if (LanguageId != 0 || fieldNo == 0 || fieldNo > Descriptors.size() ||
        TableFields()[fieldNo - 1].DataType != TEngineDataType::edtString)
        return false;
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    const bool inverted = !descriptor.Descending && descriptor.FieldDescending[0] != 0;
    return descriptor.KeyFieldNumbers[0] == static_cast<int16_t>(fieldNo) && descriptor.CaseInsensitive == 0 &&
           !inverted;
}

void TDataCursor::ScanKeyTexts(const TKeyRange& range, bool& abort, TRecordsBitmap& passed, TRecordsBitmap& unsure,
                               const std::function<bool(const std::string& text)>& passes)
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(range.Slot);
    const TFieldDescriptor& field = TableFields().at(static_cast<size_t>(descriptor.KeyFieldNumbers[0] - 1));
    // A key keeps at most this much of a text and cuts a longer one.
    const size_t longest = field.StoredSize > 0 ? field.StoredSize - 1u : 0;
    std::string text;
    VisitKeysInRange(range, abort, [&](const uint8_t* entry, int32_t recordNumber) {
        if (entry[0] == 0)
            return;
        const auto* bytes = reinterpret_cast<const char*>(entry + 1);
        text.assign(bytes, strnlen(bytes, longest));
        if (text.size() >= longest)
            unsure.SetBit(recordNumber);
        else if (passes(text))
            passed.SetBit(recordNumber);
    });
}

} // namespace tarn
