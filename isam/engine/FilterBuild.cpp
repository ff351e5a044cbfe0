// Building the record bitmaps: a filter's bitmap from index scans and
// record-by-record evaluation, the cursor's range and live-record bitmaps,
// their intersection (the visible records), and their upkeep when the
// cursor writes or deletes a record.
#include "isam/base/ExpParser.h"
#include "isam/base/InValues.h"
#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/FieldKeys.h"
#include "isam/engine/IndexKeeper.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/Record.h"

#include <algorithm>

namespace tarn {

namespace {

using enum TExpOperator;
using enum TExpTokenKind;

// The keys in the cursor's current index of the values of an IN list or set
// (valueAt(i): the value, nullptr for none), as BuildRangeKeys makes an
// equality's: the index's descriptor and key field are read once for all of
// them and each key is made in place in the one buffer.
template <typename TValueAt>
TEqualKeys EqualKeysOf(TDataCursor& cursor, size_t count, const TValueAt& valueAt)
{
    const TIndexDescriptor descriptor = cursor.Table->IndexFile().GetDescriptor(cursor.IndexNumber);
    const TFieldDescriptor& field = cursor.TableFields().at(static_cast<size_t>(descriptor.KeyFieldNumbers[0] - 1));
    const int32_t size = IndexKeySegmentSize(field);
    // A descending field of language 0 is stored inverted.
    const bool inverted = cursor.LanguageId == 0 && !descriptor.Descending && descriptor.FieldDescending[0] != 0;
    const int32_t inversion = field.DataType == TEngineDataType::edtString ? size - 1 : size;
    // The conversion may read the field's whole stored size: a value held
    // in less is read from a copy padded with zeros.
    const size_t readable = size_t{16} + field.StoredSize;
    std::vector<uint8_t> padded;
    TEqualKeys keys;
    keys.Slot = cursor.IndexNumber;
    keys.CompareLength = size;
    keys.KeySize = static_cast<size_t>(size) + 1;
    // Room for every key at once, cut to the keys made at the end.
    keys.Bytes.assign(keys.KeySize * count, 0);
    size_t made = 0;
    for (size_t i = 0; i < count; ++i) {
        const TExpToken* value = valueAt(i);
        if (!value)
            continue;
        if (value->IsNull) {
            keys.Others.push_back(cursor.BuildRangeKeys(xoIsNull, value, nullptr, 0, false));
            continue;
        }
        const uint8_t* bytes = value->Value.data();
        if (value->Value.size() < readable) {
            padded.assign(value->Value.begin(), value->Value.end());
            padded.resize(readable, 0);
            bytes = padded.data();
        }
        uint8_t* key = keys.Bytes.data() + made * keys.KeySize;
        ++made;
        key[0] = 1;
        FieldValueToKey(field, bytes, key, false, false, cursor.LanguageId, cursor.SortId);
        if (inverted)
            InvertKeyBytes(key, static_cast<uint8_t>(inversion));
    }
    keys.Bytes.resize(made * keys.KeySize);
    return keys;
}

TPooledRecordsBitmap CopyOf(const TRecordsBitmap& bitmap)
{
    TPooledRecordsBitmap copy(AllocRecordsBitmap());
    copy->CopyFrom(bitmap);
    return copy;
}

// The sign of the empty text against a text constant, as the comparisons
// of texts order them.
int CompareEmptyWith(const TExpToken& constant, uint16_t language, uint16_t sort)
{
    const std::string text = NodeText(constant);
    return static_cast<int>(CompareTextWithLocale(language, sort, "", text.c_str(), text.size() + 1, false));
}

} // namespace

const TExpToken* TFilter::ColumnOf(const TExpToken* node, bool& upper)
{
    upper = node && node->Kind == xkFunction && node->Operator == xoUpper;
    return upper ? node->GetArgument(0) : node;
}

bool TFilter::KeysAloneAnswer() const
{
    // An equality an index serves is the records of its keys, whatever the
    // candidates; and an index holds live records only.
    const TExpToken* node = IsCallback ? nullptr : Expression;
    return node && node->Kind == xkBinary && node->Operator == xoEqual &&
           node->OptimizeLevel != TOptimizeLevel::olNone && node->EstimatedCost < 0 &&
           !TExpressionParser::IsTextSearchCall(node->Left);
}

bool TFilter::UseIndexFor(const TExpToken& node, const TRecordsBitmap& candidates) const
{
    if (node.OptimizeLevel == TOptimizeLevel::olNone)
        return false;
    return node.EstimatedCost < 0 ||
           int64_t{node.EstimatedCost} <= int64_t{candidates.CountSet()} * Cursor->GetRecordSize();
}

void TFilter::BuildRecords(bool& abort)
{
    if (IsCallback) {
        OptimizeLevel = TOptimizeLevel::olNone;
        Cursor->EvaluateFilterRecords(*Records, nullptr, this, abort, xoAnd);
    } else {
        BuildBitmap(*Records, Expression, abort, xoAnd);
    }
}

void TFilter::BuildBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool& abort, TExpOperator parent)
{
    if (bitmap.RecordCount == 0 || abort || !node)
        return;
    TDataCursor& cursor = *Cursor;
    // Whatever no index serves, lone function calls included, is decided
    // record by record.
    const auto byRecord = [&] { cursor.EvaluateFilterRecords(bitmap, node, nullptr, abort, parent); };
    const bool served = UseIndexFor(*node, bitmap);
    switch (node->Kind) {
    case xkUnary:
        if (node->Operator == xoNot && served) {
            TPooledRecordsBitmap copy = CopyOf(bitmap);
            BuildBitmap(*copy, node->Left, abort, xoNot);
            bitmap.CopyFrom(*copy);
            bitmap.Invert();
        } else if ((node->Operator == xoPlus || node->Operator == xoNegate) && served) {
            TPooledRecordsBitmap copy = CopyOf(bitmap);
            BuildBitmap(*copy, node->Left, abort, node->Operator);
            bitmap.CopyFrom(*copy);
        } else {
            byRecord();
        }
        return;
    case xkBinary:
        if (node->Operator == xoAnd && served) {
            const auto l = static_cast<int>(node->Left->OptimizeLevel);
            const auto r = static_cast<int>(node->Right->OptimizeLevel);
            if ((l == 0 && r >= 1) || (l == 1 && r == 2))
                std::swap(node->Left, node->Right);
            TPooledRecordsBitmap left = CopyOf(bitmap);
            BuildBitmap(*left, node->Left, abort, xoAnd);
            left->AndWith(bitmap);
            TPooledRecordsBitmap right = CopyOf(*left);
            BuildBitmap(*right, node->Right, abort, xoAnd);
            right->AndWith(*left);
            bitmap.CopyFrom(*right);
        } else if (node->Operator == xoOr && served && node->OptimizeLevel == TOptimizeLevel::olFull) {
            TPooledRecordsBitmap left = CopyOf(bitmap);
            BuildBitmap(*left, node->Left, abort, xoOr);
            TPooledRecordsBitmap right = CopyOf(bitmap);
            right->SetAll();
            BuildBitmap(*right, node->Right, abort, xoOr);
            left->OrWith(*right);
            bitmap.CopyFrom(*left);
        } else if (IsComparison(node->Operator) && served && TExpressionParser::IsTextSearchCall(node->Left)) {
            if (!ScanTextSearch(bitmap, *node))
                byRecord();
        } else if (IsComparison(node->Operator) && served) {
            bool upper = false;
            const TExpToken* column = ColumnOf(node->Left, upper);
            TIndexKeeper keeper(cursor);
            if (!cursor.SelectIndexForField(column->FieldNo, upper, false)) {
                byRecord();
                return;
            }
            ScanComparison(bitmap, node->Operator, abort, 0, node->Right, *node->Left, false, node->EstimatedCount);
            if (node->Operator == xoNotEqual && !node->Right->IsNull)
                bitmap.Invert();
        } else {
            byRecord();
        }
        return;
    case xkStringCompare: {
        bool upper = false;
        const TExpToken* column = ColumnOf(node->Left, upper);
        TIndexKeeper keeper(cursor);
        if (!served || !cursor.SelectIndexForField(column->FieldNo, upper || node->CaseInsensitive != 0, false)) {
            // The rating's fallback: a prefix ignoring case bounded by an
            // index of either case rule.
            const bool caseBlindPrefix = served && !upper && node->CaseInsensitive != 0 &&
                                         node->Operator == xoEqual && node->CompareLength > 0 &&
                                         !node->Right->IsNull;
            if (!caseBlindPrefix ||
                !ScanCaseBlindPrefix(bitmap, *node, column->FieldNo,
                                     NodeText(*node->Right).substr(0, node->CompareLength), false, abort, parent))
                byRecord();
            return;
        }
        ScanComparison(bitmap, node->Operator, abort, node->CompareLength, node->Right, *node->Left,
                       node->CaseInsensitive != 0, node->EstimatedCount);
        if (node->Operator == xoNotEqual && !node->Right->IsNull)
            bitmap.Invert();
        return;
    }
    case xkPredicate: {
        if (node->Operator == xoLike) {
            const TExpToken* column = node->GetArgument(0);
            const TExpToken* pattern = node->GetArgument(1);
            TIndexKeeper keeper(cursor);
            const std::string text = pattern && !pattern->IsNull ? NodeText(*pattern) : std::string();
            if (!served || !column || !pattern || pattern->IsNull ||
                !ScanCaseBlindPrefix(bitmap, *node, column->FieldNo, LikeLiteralPrefix(text),
                                     !IsLikePrefixPattern(text), abort, parent))
                byRecord();
            return;
        }
        if (node->Operator == xoInSelect || node->Operator == xoNotInSelect) {
            const TInValues* values = served ? SubSelectLookupValues(*node) : nullptr;
            const TExpToken* column = node->GetArgument(0);
            TIndexKeeper keeper(cursor);
            if (!values || !column || !cursor.SelectIndexForField(column->FieldNo, false, false)) {
                byRecord();
                return;
            }
            // The sub-select's values as the items of an IN list, each made
            // in one constant in turn rather than a node each.
            bitmap.ClearAll();
            TExpToken constant;
            const TEqualKeys keys = EqualKeysOf(cursor, values->Count(), [&](size_t i) {
                return values->ConstantFor(i, *column, constant) ? &constant : nullptr;
            });
            cursor.ScanEqualKeysToBitmap(keys, abort, bitmap);
            if (node->Operator == xoNotInSelect)
                bitmap.Invert();
            return;
        }
        const bool in = node->Operator == xoInList || node->Operator == xoNotInList;
        const bool between = node->Operator == xoBetween || node->Operator == xoNotBetween;
        bool upper = false;
        const TExpToken* first = node->GetArgument(0);
        const TExpToken* column = (in || between) && served ? ColumnOf(first, upper) : nullptr;
        TIndexKeeper keeper(cursor);
        if (!column || !cursor.SelectIndexForField(column->FieldNo, upper, false)) {
            byRecord();
            return;
        }
        if (in && node->Arguments.size() > 2) {
            // Every item's keys go into the one bitmap: a bitmap per item
            // and their union would pass over the whole table for each
            // item, and a list of a sub-select's values has many, looked up
            // in one walk of the index.
            bitmap.ClearAll();
            const TEqualKeys keys =
                EqualKeysOf(cursor, node->Arguments.size() - 1, [&](size_t i) { return node->GetArgument(i + 1); });
            cursor.ScanEqualKeysToBitmap(keys, abort, bitmap);
            if (node->Operator == xoNotInList)
                bitmap.Invert();
        } else if (in) {
            TPooledRecordsBitmap work = CopyOf(bitmap);
            for (size_t i = 1; i < node->Arguments.size() && !abort; ++i) {
                ScanComparison(i == 1 ? bitmap : *work, xoEqual, abort, 0, node->GetArgument(i), *first, false);
                if (i > 1)
                    bitmap.OrWith(*work);
            }
            if (node->Operator == xoNotInList)
                bitmap.Invert();
        } else {
            // Its estimate is the smaller of the two one-sided counts.
            ScanBetween(bitmap, abort, node->GetArgument(1), node->GetArgument(2), *first, false,
                        node->EstimatedCount);
            if (node->Operator == xoNotBetween)
                bitmap.Invert();
        }
        return;
    }
    default: byRecord(); return;
    }
}

// The records of a key range; where counting shows the range holds most of
// the index, the two outer parts are scanned instead and the result inverted.
void TFilter::ScanRange(const TKeyRange& range, bool& abort, TRecordsBitmap& bitmap, int32_t rated)
{
    TDataCursor& cursor = *Cursor;
    const TIndexDescriptor descriptor = cursor.Table->IndexFile().GetDescriptor(cursor.IndexNumber);
    bool complement = false;
    // A range its rating found to hold a small part of the index is
    // scanned as it is without counting it again: either way gives the same
    // records, and a look-up by key pays the two descents on every run.
    const bool small = rated >= 0 && int64_t{rated} * 4 <= cursor.Table->IndexFile().GetRecordCount();
    if (!small && CountOptimized && cursor.LanguageId == 0 && descriptor.NoCounts == 0) {
        const int32_t count = cursor.CountKeysInRange(range, abort);
        if (abort)
            return;
        complement = cursor.Table->IndexFile().GetRecordCount() - count < count;
    }
    if (!complement) {
        cursor.ScanKeysToBitmap(range, abort, bitmap);
        return;
    }
    TKeyRange below = range, above = range;
    below.Start = {TBoundRule::brFirst, {}};
    below.End = range.Start;
    above.Start = range.End;
    above.End = {TBoundRule::brLast, {}};
    TPooledRecordsBitmap work = CopyOf(bitmap);
    cursor.ScanKeysToBitmap(below, abort, bitmap);
    cursor.ScanKeysToBitmap(above, abort, *work);
    bitmap.OrWith(*work);
    bitmap.Invert();
}

bool TFilter::ScanCaseBlindPrefix(TRecordsBitmap& bitmap, const TExpToken& node, uint16_t fieldNo,
                                  const std::string& prefix, bool patternRest, bool& abort, TExpOperator parent)
{
    TDataCursor& cursor = *Cursor;
    if (!cursor.SelectIndexForCaseBlindPrefix(fieldNo, prefix))
        return false;
    bool exact = false;
    const std::vector<TKeyRange> ranges = cursor.CaseBlindPrefixRanges(prefix, exact);
    const bool recordCheck = !exact || patternRest;
    if (recordCheck && parent != xoAnd)
        return false;
    if (recordCheck && ScanKeyTexts(bitmap, node, ranges, abort))
        return true;
    // The rating counted these same ranges together: their sum bounds each.
    const int32_t rated = node.EstimatedCount;
    TPooledRecordsBitmap found = CopyOf(bitmap);
    TPooledRecordsBitmap work = CopyOf(bitmap);
    for (size_t i = 0; i < ranges.size() && !abort; ++i) {
        ScanRange(ranges[i], abort, i == 0 ? *found : *work, rated);
        if (i > 0)
            found->OrWith(*work);
    }
    if (!recordCheck) {
        bitmap.CopyFrom(*found);
        return true;
    }
    // The ranges hold every text the node can accept; the node itself
    // decides among them, so the answer is the record-by-record one.
    bitmap.AndWith(*found);
    if (!abort)
        cursor.EvaluateFilterRecords(bitmap, &node, nullptr, abort, xoAnd);
    return true;
}

bool TFilter::ScanKeyTexts(TRecordsBitmap& bitmap, const TExpToken& node, const std::vector<TKeyRange>& ranges,
                           bool& abort)
{
    TDataCursor& cursor = *Cursor;
    // The node's column and text constant: LIKE's pattern, or the prefix
    // its trailing "%" became.
    const bool like = node.Kind == xkPredicate && node.Operator == xoLike;
    const bool prefix = node.Kind == xkStringCompare && node.Operator == xoEqual;
    const TExpToken* column = like ? node.GetArgument(0) : prefix ? node.Left : nullptr;
    const TExpToken* constant = like ? node.GetArgument(1) : prefix ? node.Right : nullptr;
    if (!column || column->Kind != xkColumn || !constant || constant->Kind != xkConstant ||
        constant->DataType != TEngineDataType::edtString || constant->IsNull || !cursor.KeysHoldText(column->FieldNo))
        return false;
    // The same calls the evaluator makes on the record's text.
    const std::string text = NodeText(*constant);
    const uint16_t language = cursor.LanguageId, sort = cursor.SortId;
    const auto compareLength = static_cast<uint16_t>(std::clamp(node.CompareLength, 0, 65535));
    const bool caseInsensitive = node.CaseInsensitive != 0;
    const auto passes = [&](const std::string& key) {
        return like ? IsLikeMatch(language, sort, key, text)
                    : CompareTextWithLocale(language, sort, key.c_str(), text.c_str(), compareLength,
                                            caseInsensitive) == TCompareResult::cmpEqual;
    };
    TPooledRecordsBitmap passed = CopyOf(bitmap);
    TPooledRecordsBitmap unsure = CopyOf(bitmap);
    passed->ClearAll();
    unsure->ClearAll();
    for (size_t i = 0; i < ranges.size() && !abort; ++i)
        cursor.ScanKeyTexts(ranges[i], abort, *passed, *unsure, passes);
    unsure->AndWith(bitmap);
    if (!abort && unsure->CountSet() > 0)
        cursor.EvaluateFilterRecords(*unsure, &node, nullptr, abort, xoAnd);
    bitmap.AndWith(*passed);
    bitmap.OrWith(*unsure);
    return true;
}

std::vector<TKeyRange> TFilter::ComparisonRanges(TExpOperator op, int32_t compareLength, const TExpToken* constant,
                                                 const TExpToken& column, bool caseInsensitive)
{
    TDataCursor& cursor = *Cursor;
    TExpOperator scanned = op;
    if (constant->IsNull)
        scanned = op == xoNotEqual ? xoIsNotNull : xoIsNull;
    else if (op == xoNotEqual)
        scanned = xoEqual;
    std::vector<TKeyRange> ranges{cursor.BuildRangeKeys(scanned, constant, nullptr, compareLength, caseInsensitive)};
    // Ordering comparisons of texts read a null text as the empty text, so
    // where the empty text qualifies the null keys do too.
    const bool text = column.DataType == TEngineDataType::edtString;
    const bool ordering = op == xoGreater || op == xoLess || op == xoGreaterOrEqual || op == xoLessOrEqual;
    if (text && ordering && !constant->IsNull) {
        const int sign = CompareEmptyWith(*constant, cursor.LanguageId, cursor.SortId);
        const bool emptyPasses = (op == xoLess && sign < 0) || (op == xoLessOrEqual && sign <= 0) ||
                                 (op == xoGreater && sign > 0) || (op == xoGreaterOrEqual && sign >= 0);
        if (emptyPasses)
            ranges.push_back(cursor.BuildRangeKeys(xoIsNull, nullptr, nullptr, 0, false));
    }
    return ranges;
}

std::vector<TKeyRange> TFilter::BetweenRanges(const TExpToken* low, const TExpToken* high, const TExpToken& column,
                                              bool caseInsensitive)
{
    TDataCursor& cursor = *Cursor;
    std::vector<TKeyRange> ranges{cursor.BuildRangeKeys(xoBetween, low, high, 0, caseInsensitive)};
    if (column.DataType == TEngineDataType::edtString &&
        CompareEmptyWith(*low, cursor.LanguageId, cursor.SortId) >= 0 &&
        CompareEmptyWith(*high, cursor.LanguageId, cursor.SortId) <= 0)
        ranges.push_back(cursor.BuildRangeKeys(xoIsNull, nullptr, nullptr, 0, false));
    return ranges;
}

// The first range may be counted and scanned as its complement; the null
// keys that may follow it are few to scan.
void TFilter::ScanRanges(const std::vector<TKeyRange>& ranges, bool& abort, TRecordsBitmap& bitmap, int32_t rated)
{
    ScanRange(ranges.front(), abort, bitmap, rated);
    for (size_t i = 1; i < ranges.size() && !abort; ++i) {
        TPooledRecordsBitmap more = CopyOf(bitmap);
        Cursor->ScanKeysToBitmap(ranges[i], abort, *more);
        bitmap.OrWith(*more);
    }
}

void TFilter::ScanComparison(TRecordsBitmap& bitmap, TExpOperator op, bool& abort, int32_t compareLength,
                             const TExpToken* constant, const TExpToken& column, bool caseInsensitive,
                             int32_t rated)
{
    ScanRanges(ComparisonRanges(op, compareLength, constant, column, caseInsensitive), abort, bitmap, rated);
}

void TFilter::ScanBetween(TRecordsBitmap& bitmap, bool& abort, const TExpToken* low, const TExpToken* high,
                          const TExpToken& column, bool caseInsensitive, int32_t rated)
{
    ScanRanges(BetweenRanges(low, high, column, caseInsensitive), abort, bitmap, rated);
}

// The cursor's bitmaps.

void TDataCursor::BuildRangeRecords(bool& abort)
{
    if (!RangeActive) {
        RangeRecords->SetSize(0);
        return;
    }
    RangeRecords->SetSize(VisibleRecords->RecordCount);
    TKeyRange range;
    range.Slot = IndexNumber;
    range.CompareLength = 0;
    range.WholeKeys = Keys.CompareOf(IndexNumber);
    range.Start = RangeStartKey.empty() ? TKeyBound{TBoundRule::brFirst, {}}
                                        : TKeyBound{TBoundRule::brAtOrAbove, RangeStartKey};
    range.End = RangeEndKey.empty() ? TKeyBound{TBoundRule::brLast, {}} : TKeyBound{TBoundRule::brAbove, RangeEndKey};
    const int32_t inRange = std::max(0, RangeEndSequence - RangeStartSequence + 1);
    if (LanguageId == 0 && Table->IndexFile().GetRecordCount() - inRange < inRange) {
        TKeyRange below = range, above = range;
        below.Start = {TBoundRule::brFirst, {}};
        below.End = range.Start;
        above.Start = range.End;
        above.End = {TBoundRule::brLast, {}};
        TPooledRecordsBitmap work(AllocRecordsBitmap());
        work->SetSize(RangeRecords->RecordCount);
        ScanKeysToBitmap(below, abort, *RangeRecords);
        ScanKeysToBitmap(above, abort, *work);
        RangeRecords->OrWith(*work);
        RangeRecords->Invert();
    } else {
        ScanKeysToBitmap(range, abort, *RangeRecords);
    }
}

void TDataCursor::BuildLiveRecords(bool& abort)
{
    LiveRecords->SetSize(VisibleRecords->RecordCount);
    if (Table->IndexFile().GetRecordCount() == GetPhysicalRecordCount()) {
        LiveRecords->SetAll();
        return;
    }
    if (const TRecordsBitmap* kept = Table->KeptLiveRecords(); kept && kept->RecordCount == LiveRecords->RecordCount) {
        if (LiveCopy.KeptVersion != kept->Version || LiveCopy.Version != LiveRecords->Version) {
            LiveRecords->CopyFrom(*kept);
            LiveCopy = {kept->Version, LiveRecords->Version};
        }
        return;
    }
    // "Sys Deleted" keys start with the record's status.
    TKeyRange deleted;
    deleted.Slot = DeletedIndexSlot;
    deleted.CompareLength = 1;
    deleted.Start = {TBoundRule::brAtOrAbove, {RecordDeleted}};
    deleted.End = {TBoundRule::brAbove, {RecordDeleted}};
    ScanKeysToBitmap(deleted, abort, *LiveRecords);
    LiveRecords->Invert();
    // A long DELETE's deleted keys wait in the key batch while the keys its
    // records leave in the other indexes wait too: a range built from those
    // would bring the records back but for this.
    if (const std::vector<uint32_t>* waiting = Keys.WaitingDeletedRecords())
        for (const uint32_t recordNumber : *waiting)
            LiveRecords->ClearBit(static_cast<int32_t>(recordNumber));
    if (!abort)
        Table->KeepLiveRecords(*LiveRecords);
}

void TDataCursor::RefreshFilters() { RefreshFilterBitmaps(nullptr); }

void TDataCursor::RefreshFilter(TFilter* filter)
{
    if (VisibleRecords->RecordCount == 0)
        RefreshFilters();
    else
        RefreshFilterBitmaps(filter);
}

void TDataCursor::RefreshFilterBitmaps(TFilter* only)
{
    if (FilterBuildBusy || RangeBuildBusy || !BitmapNavigation || !Table)
        return;
    struct TBusy {
        bool& Flag;
        explicit TBusy(bool& flag) : Flag(flag) { Flag = true; }
        ~TBusy() { Flag = false; }
    } busy(FilterBuildBusy);
    // A table changed under a scan starts the whole build again.
    for (;;) {
        bool abort = false;
        const int32_t records = GetPhysicalRecordCount();
        VisibleRecords->SetSize(records);
        if (records == 0) {
            RangeRecords->SetSize(0);
            LiveRecords->SetSize(0);
            for (auto& filter : Filters)
                filter->Records->SetSize(0);
            return;
        }
        BuildRangeRecords(abort);
        if (!abort)
            BuildLiveRecords(abort);
        for (size_t i = 0; i < Filters.size() && !abort; ++i) {
            TFilter& filter = *Filters[i];
            if (!filter.Active || (only && &filter != only))
                continue;
            filter.Records->SetSize(records);
            if (filter.KeysAloneAnswer())
                filter.Records->SetAll();
            else
                filter.Records->CopyFrom(*LiveRecords);
            if (RangeActive)
                filter.Records->AndWith(*RangeRecords);
            if (filter.OptimizeLevel != TOptimizeLevel::olFull && filter.AfterPrevious)
                for (size_t j = 0; j < i; ++j)
                    if (Filters[j]->Active)
                        filter.Records->AndWith(*Filters[j]->Records);
            filter.BuildRecords(abort);
        }
        if (!abort)
            return;
    }
}

void TDataCursor::CombineFilters()
{
    if (FilterBuildBusy || RangeBuildBusy || !BitmapNavigation)
        return;
    if (VisibleRecords->RecordCount == 0) {
        VisibleRecordCount = 0;
        return;
    }
    // Where a filter's records are listed, the intersection starts from
    // them: the others are then only looked up, not passed over.
    for (auto& filter : Filters)
        if (filter->Active && filter->Records->Form == TBitmapForm::bfListed) {
            VisibleRecords->CopyFrom(*filter->Records);
            VisibleRecords->SetSize(LiveRecords->RecordCount);
            VisibleRecords->AndWith(*LiveRecords);
            if (RangeActive)
                VisibleRecords->AndWith(*RangeRecords);
            for (auto& other : Filters)
                if (other->Active && other != filter)
                    VisibleRecords->AndWith(*other->Records);
            VisibleRecordCount = VisibleRecords->CountSet();
            return;
        }
    VisibleRecords->CopyFrom(*LiveRecords);
    // The last intersection counts as it goes: a look-up by key combines
    // its filter on every run, and each pass reads the whole table's bits.
    const TRecordsBitmap* last = RangeActive ? RangeRecords : nullptr;
    for (auto& filter : Filters)
        if (filter->Active) {
            if (last)
                VisibleRecords->AndWith(*last);
            last = filter->Records;
        }
    VisibleRecordCount = last ? VisibleRecords->AndWithCounted(*last) : VisibleRecords->CountSet();
}

void TDataCursor::FilterRecordChanged(int32_t recordNumber, const uint8_t* record)
{
    if (!BitmapNavigation)
        return;
    const int32_t records = GetPhysicalRecordCount();
    // A statement that changes row after row of a table with no range and
    // no filter changes a live, visible record within sets of the table's
    // size: nothing below would change a member or a count, and the one
    // look at each set answers so.
    if (!RangeActive && records > 0 && records == VisibleRecords->RecordCount &&
        records == LiveRecords->RecordCount && VisibleRecords->IsBitSet(recordNumber) &&
        LiveRecords->IsBitSet(recordNumber) &&
        std::none_of(Filters.begin(), Filters.end(), [](const auto& filter) { return filter->Active; }))
        return;
    const uint64_t versionBefore = VisibleRecords->Version;
    const bool grown = records >= VisibleRecords->RecordCount;
    VisibleRecords->SetSize(records);
    if (records == 0) {
        RangeRecords->SetSize(0);
        LiveRecords->SetSize(0);
        return;
    }
    LiveRecords->SetSize(records);
    if (RangeActive) {
        RangeRecords->SetSize(records);
        std::vector<uint8_t> key(KeyBufferSize + 8, 0);
        BuildKey(record, IndexNumber, key.data());
        if (InRange(key))
            RangeRecords->SetBit(recordNumber);
        else
            RangeRecords->ClearBit(recordNumber);
    }
    LiveRecords->SetBit(recordNumber);
    bool visible = !RangeActive || RangeRecords->IsBitSet(recordNumber);
    for (auto& filter : Filters)
        if (filter->Active) {
            filter->RecordChanged(recordNumber, record);
            visible = visible && filter->Records->IsBitSet(recordNumber);
        }
    // One record changes the intersection by at most itself.
    int change = 0;
    if (visible != VisibleRecords->IsBitSet(recordNumber)) {
        if (visible)
            VisibleRecords->SetBit(recordNumber);
        else
            VisibleRecords->ClearBit(recordNumber);
        change = visible ? 1 : -1;
        VisibleRecordCount += change;
    }
    if (grown)
        CarryVisibleCount(versionBefore, recordNumber, change);
    CarryScatteredTail(versionBefore, change);
}

void TDataCursor::FilterRecordsAppended(int32_t first, int32_t last)
{
    if (!BitmapNavigation || last < first)
        return;
    const int32_t records = GetPhysicalRecordCount();
    const uint64_t versionBefore = VisibleRecords->Version;
    const bool grown = records >= VisibleRecords->RecordCount;
    VisibleRecords->SetSize(records);
    LiveRecords->SetSize(records);
    // The run goes in a word at a time (a key batch hands over every
    // record of an interval at once), and the records already visible are
    // counted, not visited. Only the new records below the counted one move
    // its count.
    LiveRecords->SetRange(first, last);
    const int32_t belowCounted = std::clamp(CountedRecord.RecordNo, first, last + 1);
    const int32_t visibleBelow = VisibleRecords->CountSetBetween(first, belowCounted);
    const int32_t visible = visibleBelow + VisibleRecords->CountSetBetween(belowCounted, last + 1);
    const int change = last - first + 1 - visible;
    const int changeBelow = belowCounted - first - visibleBelow;
    // A run visible already leaves the set, and its version, as they were.
    if (change > 0)
        VisibleRecords->SetRange(first, last);
    VisibleRecordCount += change;
    if (grown)
        CarryVisibleCount(versionBefore, 0, changeBelow);
}

void TDataCursor::FilterRecordDeleted(int32_t recordNumber)
{
    if (!BitmapNavigation || VisibleRecords->RecordCount == 0)
        return;
    if (RangeActive)
        RangeRecords->ClearBit(recordNumber);
    LiveRecords->ClearBit(recordNumber);
    for (auto& filter : Filters)
        if (filter->Active)
            filter->RecordDeleted(recordNumber);
    // Only a record that was visible leaves the count.
    if (VisibleRecords->IsBitSet(recordNumber)) {
        const uint64_t versionBefore = VisibleRecords->Version;
        VisibleRecords->ClearBit(recordNumber);
        --VisibleRecordCount;
        CarryVisibleCount(versionBefore, recordNumber, -1);
        CarryScatteredTail(versionBefore, -1);
        // What the walk decided of the records of a word stands for those
        // still visible: a change that takes out each record it walks onto
        // does not have the rest of the word decided again.
        TDecidedWord& decided = DecidedWord;
        if (decided.Set == VisibleRecords && decided.SetVersion == versionBefore) {
            decided.SetVersion = VisibleRecords->Version;
            if ((recordNumber - 1) / 32 == decided.Word) {
                const uint32_t bit = 1u << ((recordNumber - 1) % 32);
                decided.Members &= ~bit;
                decided.Kept &= ~bit;
            }
        }
    }
}

} // namespace tarn
