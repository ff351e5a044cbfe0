// Counting the records a condition selects from the subtree counts of an
// index alone, where one node's key ranges hold exactly its records: no
// bitmap is made and no record is read, so the work follows the depth of the
// tree, not the size of the table or of the answer.
#include "isam/base/ExpParser.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/IndexKeeper.h"

#include <algorithm>

namespace tarn {

using enum TExpOperator;
using enum TExpTokenKind;

bool TFilter::CaseBlindRanges(uint16_t fieldNo, const std::string& prefix, std::vector<TKeyRange>& ranges)
{
    if (!Cursor->SelectIndexForCaseBlindPrefix(fieldNo, prefix))
        return false;
    bool exact = false;
    ranges = Cursor->CaseBlindPrefixRanges(prefix, exact);
    return exact;
}

// The same ranges the bitmap build scans for the node (BuildBitmap), where
// it needs no record test and no inversion: a range per served node, the
// null keys beside it where a text comparison takes them, one range per case
// combination of a prefix.
bool TFilter::ServedRanges(const TExpToken& node, std::vector<TKeyRange>& ranges)
{
    TDataCursor& cursor = *Cursor;
    bool upper = false;
    switch (node.Kind) {
    case xkBinary: {
        const bool comparison = node.Operator >= xoEqual && node.Operator <= xoLessOrEqual;
        if (!comparison || node.Operator == xoNotEqual || !node.Right ||
            TExpressionParser::IsTextSearchCall(node.Left))
            return false;
        const TExpToken* column = ColumnOf(node.Left, upper);
        if (!column || !cursor.SelectIndexForField(column->FieldNo, upper, false))
            return false;
        ranges = ComparisonRanges(node.Operator, 0, node.Right, *node.Left, false);
        return true;
    }
    case xkStringCompare: {
        const TExpToken* column = ColumnOf(node.Left, upper);
        if (node.Operator == xoNotEqual || !column || !node.Right)
            return false;
        if (cursor.SelectIndexForField(column->FieldNo, upper || node.CaseInsensitive != 0, false)) {
            ranges = ComparisonRanges(node.Operator, node.CompareLength, node.Right, *node.Left,
                                      node.CaseInsensitive != 0);
            return true;
        }
        const bool caseBlindPrefix = !upper && node.CaseInsensitive != 0 && node.Operator == xoEqual &&
                                     node.CompareLength > 0 && !node.Right->IsNull;
        return caseBlindPrefix &&
               CaseBlindRanges(column->FieldNo, NodeText(*node.Right).substr(0, node.CompareLength), ranges);
    }
    case xkPredicate: {
        if (node.Operator == xoLike && node.Arguments.size() == 2) {
            const TExpToken* column = node.GetArgument(0);
            const TExpToken* pattern = node.GetArgument(1);
            if (!column || column->Kind != xkColumn || !pattern || pattern->IsNull)
                return false;
            const std::string text = NodeText(*pattern);
            return IsLikePrefixPattern(text) && CaseBlindRanges(column->FieldNo, LikeLiteralPrefix(text), ranges);
        }
        if (node.Operator != xoBetween || node.Arguments.size() != 3)
            return false;
        const TExpToken* first = node.GetArgument(0);
        const TExpToken* column = ColumnOf(first, upper);
        if (!column || !cursor.SelectIndexForField(column->FieldNo, upper, false))
            return false;
        ranges = BetweenRanges(node.GetArgument(1), node.GetArgument(2), *first, false);
        return true;
    }
    default: return false;
    }
}

bool TFilter::CountFromIndex(int32_t& count)
{
    if (IsCallback || !Expression || OptimizeLevel != TOptimizeLevel::olFull)
        return false;
    TDataCursor& cursor = *Cursor;
    TIndexKeeper keeper(cursor);
    std::vector<TKeyRange> ranges;
    if (!ServedRanges(*Expression, ranges))
        return false;
    // The ranges do not overlap, and an index holds the keys of live
    // records only (a deleted record's keys leave every index), so their
    // counts add up to the records the bitmap would hold.
    for (;;) {
        bool abort = false;
        int64_t total = 0;
        for (size_t i = 0; i < ranges.size() && !abort; ++i)
            total += cursor.CountKeysInRange(ranges[i], abort);
        if (!abort) {
            count = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
            return true;
        }
    }
}

bool TDataCursor::HidesIndexedRecords() const
{
    return RangeActive ||
           std::any_of(Filters.begin(), Filters.end(), [](const auto& filter) { return filter->Active != 0; });
}

bool TDataCursor::CountFromIndex(TExpToken* expression, int32_t& count)
{
    CheckOpen();
    if (IsRemote() || !expression || HidesIndexedRecords())
        return false;
    TFilter probe(*this, nullptr, nullptr, false, false, false, false, expression);
    BeginRead();
    bool counted = false;
    try {
        counted = probe.CountFromIndex(count);
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    return counted;
}

bool TDataCursor::CountEqualFromIndex(uint16_t fieldNo, const TExpToken& value, int32_t& count, bool lookNow)
{
    CheckOpen();
    if (IsRemote() || HidesIndexedRecords())
        return false;
    TIndexKeeper keeper(*this);
    // Of a text, only a case-sensitive index holds the bytes the equality
    // compares.
    if (!SelectIndexForField(fieldNo, false, false))
        return false;
    const TKeyRange range = BuildRangeKeys(xoEqual, &value, nullptr, 0, false);
    BeginRead(lookNow);
    try {
        for (;;) {
            bool abort = false;
            count = CountKeysInRange(range, abort);
            if (!abort)
                break;
        }
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    return true;
}

} // namespace tarn
