// ORDER BY ... TOP n kept in a bounded heap while the rows are read; see
// TopRows.h.
#include "isam/sql/TopRows.h"

#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/FieldTypes.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/ResultKeyBatch.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>
#include <cstring>

namespace tarn {

bool TTopRows::Applies(const TDataQuery& query, const std::vector<TFieldDescriptor>& orderFields)
{
    if (!query.HasOrderBy || query.OrderedByResult || query.TopCount < 1 || query.HasGroupBy ||
        query.AllAggregates || query.Distinct || query.HasUnion || query.IsUnionPart || query.HasBlobColumns ||
        query.RowSink)
        return false;
    for (const TFieldDescriptor& field : orderFields)
        if (field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc)
            return false;
    const size_t rowBytes = size_t{query.ResultTable->GetRecordSize()} + SortKeyLength(orderFields);
    // The kept rows are held at most the statement's MaxHeldBytes.
    return size_t(query.TopCount) <= query.Options().MaxHeldBytes / rowBytes;
}

std::unique_ptr<TTopRows> TTopRows::Make(TDataQuery& query, std::vector<TFieldDescriptor> orderFields)
{
    if (!Applies(query, orderFields))
        return nullptr;
    TSortKeyRules rules{.Fields = std::move(orderFields),
                        .UpperCase = query.OrderByNoCase,
                        .LanguageId = query.LanguageId,
                        .SortId = query.SortId};
    return std::make_unique<TTopRows>(std::move(rules), query.TopCount, query.ResultTable->GetRecordSize());
}

TTopRows::TTopRows(TSortKeyRules rules, int32_t limit, uint16_t recordSize)
    : rules_(std::move(rules)), keyLength_(SortKeyLength(rules_.Fields)), asBytes_(SortKeysCompareAsBytes(rules_)),
      recordSize_(recordSize), limit_(limit), candidate_(keyLength_)
{
}

void TTopRows::ReadThroughIndex(size_t orderedFields)
{
    tieByRecord_ = true;
    orderedRules_ = rules_;
    orderedRules_.Fields.resize(std::min(orderedFields, rules_.Fields.size()));
    previous_.clear();
}

void TTopRows::FindLeadColumn(const TDataQuery& query)
{
    leadTable_ = nullptr;
    if (query.HasExpressions || rules_.Fields.empty())
        return;
    const TFieldDescriptor& lead = rules_.Fields.front();
    const TDataQuery::TFillStep* leadStep = nullptr;
    for (const TDataQuery::TFillStep& step : query.FillSteps) {
        if (step.Kind == TDataQuery::TFillStep::TKind::CountAll || step.Field->DataType == TEngineDataType::edtBCD ||
            step.Field->Aggregate != TAggregateKind::akNone)
            return;
        if (step.Kind == TDataQuery::TFillStep::TKind::Copy && step.ToOffset == lead.ValueOffset)
            leadStep = &step;
    }
    if (!leadStep || leadStep->FromSize != leadStep->ToSize || !leadStep->Field->SourceTable ||
        leadStep->Field->SourceTable->RecordBuffer.empty())
        return;
    leadTable_ = leadStep->Field->SourceTable;
    leadOffset_ = leadStep->FromOffset;
    leadRules_ = rules_;
    leadRules_.Fields.resize(1);
    leadSegment_.assign(GetKeySize(lead) + 1u, 0);
    switch (lead.DataType) {
    case TEngineDataType::edtSmallInt:
    case TEngineDataType::edtWord: leadNumber_ = lead.StoredSize == 2; break;
    case TEngineDataType::edtInteger:
    case TEngineDataType::edtDate:
    case TEngineDataType::edtTime: leadNumber_ = lead.StoredSize == 4; break;
    case TEngineDataType::edtLargeInt: leadNumber_ = lead.StoredSize == 8; break;
    default: leadNumber_ = false; break;
    }
    worstKnown_ = false;
}

bool TTopRows::ReadLead(const uint8_t* flag, int64_t& number) const
{
    if (flag[0] == 0) {
        number = 0;
        return false;
    }
    const uint8_t* stored = flag + 1;
    switch (rules_.Fields.front().DataType) {
    case TEngineDataType::edtSmallInt: number = ReadStored<int16_t>(stored); break;
    case TEngineDataType::edtWord: number = ReadStored<uint16_t>(stored); break;
    case TEngineDataType::edtLargeInt: number = ReadStored<int64_t>(stored); break;
    default: number = ReadStored<int32_t>(stored); break;
    }
    return true;
}

bool TTopRows::CannotEnter()
{
    // Rows read in the order of leading sort fields go through Add, which
    // also decides when the reading may stop.
    if (!leadTable_ || !orderedRules_.Fields.empty() || static_cast<int32_t>(heap_.size()) != limit_)
        return false;
    if (leadNumber_) {
        if (!worstKnown_) {
            worstNull_ = !ReadLead(RowOf(heap_.front()) + rules_.Fields.front().ValueOffset, worstNumber_);
            worstKnown_ = true;
        }
        int64_t number = 0;
        const bool isNull = !ReadLead(leadTable_->Row() + leadOffset_, number);
        // NULL keys first, then the numbers in order; descending reverses
        // both. Two NULLs are left to the whole key.
        const bool after = isNull || worstNull_ ? isNull < worstNull_ : number > worstNumber_;
        const bool before = isNull || worstNull_ ? isNull > worstNull_ : number < worstNumber_;
        if (!(rules_.Fields.front().SortDescending != 0 ? before : after))
            return false;
    } else {
        BuildLeadSortSegment(leadRules_, leadTable_->Row() + leadOffset_, leadSegment_.data());
        if (CompareSortKeys(leadRules_, leadSegment_.data(), KeyOf(heap_.front()), false) != TCompareResult::cmpGreater)
            return false;
    }
    ++sequence_;
    return true;
}

TTopRows::TOffer TTopRows::Add(const uint8_t* row, int32_t recordNumber)
{
    BuildSortKey(rules_, row, tieByRecord_ ? recordNumber : ++sequence_, candidate_.data());
    const bool full = static_cast<int32_t>(heap_.size()) == limit_;
    if (!orderedRules_.Fields.empty()) {
        if (!previous_.empty()) {
            const TCompareResult order = CompareSortKeys(orderedRules_, candidate_.data(), previous_.data(), false);
            if (order == TCompareResult::cmpLess)
                return TOffer::OutOfOrder;
            // Every kept row leads with at most the previous row's fields,
            // and every row still to come with at least this one's: none of
            // them can displace a kept row.
            if (full && order == TCompareResult::cmpGreater)
                return TOffer::Done;
        }
        previous_ = candidate_;
    }
    const auto worse = [this](int32_t a, int32_t b) { return Less(KeyOf(a), KeyOf(b)); };
    int32_t slot;
    if (!full) {
        slot = static_cast<int32_t>(heap_.size());
        // The room doubles, up to the limit: a row at a time would take
        // the vectors' general growth path for each of the first rows.
        const size_t rows = static_cast<size_t>(slot) + 1;
        if (rows * keyLength_ > keys_.size() || rows * recordSize_ > rows_.size()) {
            const size_t room = std::min<size_t>(std::max<size_t>(rows * 2, 8), static_cast<size_t>(limit_));
            keys_.resize(room * keyLength_);
            rows_.resize(room * recordSize_);
        }
        heap_.push_back(slot);
    } else {
        // A row no better than the worst kept one is not kept; an equal
        // key loses to the kept row, which has the smaller tie-breaker.
        if (!Less(candidate_.data(), KeyOf(heap_.front())))
            return TOffer::KeepReading;
        std::pop_heap(heap_.begin(), heap_.end(), worse);
        slot = heap_.back();
    }
    std::memcpy(KeyOf(slot), candidate_.data(), keyLength_);
    std::memcpy(RowOf(slot), row, recordSize_);
    std::push_heap(heap_.begin(), heap_.end(), worse);
    worstKnown_ = false;
    return TOffer::KeepReading;
}

void TTopRows::Write(TDataQuery& query)
{
    std::sort_heap(heap_.begin(), heap_.end(), [this](int32_t a, int32_t b) { return Less(KeyOf(a), KeyOf(b)); });
    TDataCursor& result = *query.ResultTable;
    TResultKeyBatch resultKeys(query, &result, static_cast<int64_t>(heap_.size()));
    for (int32_t slot : heap_)
        result.AppendRecord(RowOf(slot));
    resultKeys.End();
}

} // namespace tarn
