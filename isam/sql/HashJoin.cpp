// A join read through a hash table on its inner table. The keys only choose
// candidates: every candidate is still tested with the whole condition the
// nested loop's filter would hold, by the same evaluation, so the keys need
// only be equal wherever that condition's equality can hold. The rows come
// in the order the inner cursor reads them, as the filter's would.
#include "isam/sql/HashJoin.h"

#include "isam/base/CursorServices.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/Evaluator.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/StoredColumns.h"
#include "isam/sql/ColumnsRead.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/JoinOrder.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TValueClass;

// Rows held beyond this stay with the nested loop rather than take the
// process's memory.
constexpr size_t MaxHashedBytes = size_t{256} << 20;
// Rows read from the cursor by one call while the table fills.
constexpr size_t BlockRows = 256;
// Held columns are kept as one run from the first to the last while the
// columns between them add no more than this.
constexpr size_t WindowGapBytes = 16;
// Number keys address their chains directly while the slots from the lowest
// key to the highest number fewer than this many per row.
constexpr size_t AddressedSlotsPerRow = 4;

// Whether the statement and the link let the inner table's rows be held:
// a SELECT's link with a condition, over a table of this process.
bool HashesAllowed(const TTableJoin& link, const TSourceTable& inner)
{
    const TDataQuery& query = *link.Owner->Query;
    return query.StatementKind == TStatementKind::skSelect && link.Kind != TJoinKind::jkNone && inner.DataCursor &&
           !inner.DataCursor->IsRemote();
}

// A stored column of the inner table whose value the filter reads from the
// record itself: no BLOB (read from the blob file) and no computed field.
bool IsStoredColumn(const TExpToken& node, const TSourceTable& inner)
{
    const TDataCursor& cursor = *inner.DataCursor;
    if (node.Kind != xkColumn || (node.SourceTable && node.SourceTable != &inner) || node.FieldNo == 0 ||
        node.FieldNo > cursor.TableFields().size())
        return false;
    const TFieldDescriptor& field = cursor.TableFields()[node.FieldNo - 1u];
    return field.Computed == 0 && field.DataType != TEngineDataType::edtBlob;
}

// The value classes whose equality the keys below follow exactly: the
// comparison of two values of one class reduces both to the same form.
// Texts only where they compare byte by byte (no collation services for
// the cursor's language, which may hold unlike texts equal).
bool KeyableClass(TValueClass valueClass, const TDataCursor& cursor)
{
    switch (valueClass) {
    case vcText: return cursor.LanguageId == 0 || !InstalledLocaleServices();
    case vcWhole:
    case vcFloat:
    case vcDate:
    case vcTime:
    case vcTimeStamp:
    case vcBoolean: return true;
    default: return false;
    }
}

// Texts are keyed by their bytes, other values of the class by 64 bits, so
// that every set of values the comparison holds equal gets one key. One
// table's keys are all of its column's class (an outer value of another
// class reads every row), and a NULL has a chain of its own: two NULLs are
// equal and a NULL equals nothing else.
uint64_t NumberKeyOf(const TExpToken& value, TValueClass valueClass)
{
    switch (valueClass) {
    case vcWhole: return std::bit_cast<uint64_t>(ReadWholeNumber(value));
    case vcDate:
    case vcTime: return static_cast<uint32_t>(ReadNodeValue<int32_t>(value));
    case vcBoolean: return ReadNodeValue<int16_t>(value) != 0;
    default: {
        // Float and time stamp: 0 and -0 are equal.
        const double number = ReadNodeValue<double>(value);
        return std::bit_cast<uint64_t>(number == 0 ? 0.0 : number);
    }
    }
}

// The key column types whose stored bytes give the number key directly,
// without the key program: the whole numbers of 16, 32 and 64 bits, dates
// and times (their stored bytes are their values' bytes).
bool KeyedFromBytes(TEngineDataType type, TValueClass valueClass)
{
    switch (type) {
    case TEngineDataType::edtSmallInt:
    case TEngineDataType::edtWord:
    case TEngineDataType::edtInteger:
    case TEngineDataType::edtLargeInt: return valueClass == vcWhole;
    case TEngineDataType::edtDate: return valueClass == vcDate;
    case TEngineDataType::edtTime: return valueClass == vcTime;
    default: return false;
    }
}

// The number key of a whole number, date or time column (of a type
// KeyedFromBytes takes) read from a record's stored bytes, as NumberKeyOf
// keys its value; false for NULL.
bool StoredKey(const TStoredColumn& place, TValueClass valueClass, const uint8_t* record, uint64_t& key)
{
    int64_t number = 0;
    if (!ReadStoredNumber(place, record, number))
        return false;
    // Dates and times key by their 32-bit stored number, as NumberKeyOf does.
    key = valueClass == vcWhole ? std::bit_cast<uint64_t>(number) : static_cast<uint32_t>(number);
    return true;
}

// Every leaf of the AND tree a comparison of a plain inner column (left)
// with the outer side's constant (right); the first equality on a keyable
// column gives the way to it. False when the tree is of another shape.
bool FindKey(const TExpToken& node, const TSourceTable& inner, std::vector<int>& path,
             std::optional<std::vector<int>>& keyPath)
{
    if (node.Kind == xkBinary && node.Operator == xoAnd && node.Left && node.Right) {
        path.push_back(0);
        const bool left = FindKey(*node.Left, inner, path, keyPath);
        path.back() = 1;
        const bool right = left && FindKey(*node.Right, inner, path, keyPath);
        path.pop_back();
        return right;
    }
    if (node.Kind != xkBinary || !IsComparison(node.Operator) || !node.Left || !node.Right ||
        !IsStoredColumn(*node.Left, inner))
        return false;
    if (!keyPath && node.Operator == xoEqual &&
        KeyableClass(ValueClassOf(node.Left->DataType, node.Left->SubType), *inner.DataCursor))
        keyPath = path;
    return true;
}

// The runs of record bytes that hold every column of the inner table the
// statement reads (its select list, its conditions, the links from and to
// the table): only those need be held for each row. Empty when the whole
// record is held: a column read in a way not traced, a computed column or
// BLOB (read through more of the record than its own bytes), or so many
// columns that packing would save little.
std::vector<THashJoinRows::TSpan> HeldSpans(const TDataQuery& query, const TSourceTable& inner, size_t recordSize)
{
    const std::vector<TFieldDescriptor>& fields = inner.DataCursor->TableFields();
    for (const TFieldDescriptor& field : fields)
        if (field.Computed != 0 || field.DataType == TEngineDataType::edtBlob)
            return {};
    std::vector<bool> used(fields.size(), false);
    if (!MarkColumnsRead(query, inner, used))
        return {};
    // A column's bytes run from its flag to the next column's, the last
    // one's to the record's end.
    std::vector<size_t> starts;
    for (const TFieldDescriptor& field : fields)
        starts.push_back(field.ValueOffset);
    std::sort(starts.begin(), starts.end());
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!used[i])
            continue;
        const size_t start = fields[i].ValueOffset;
        const auto next = std::upper_bound(starts.begin(), starts.end(), start);
        const size_t end = next == starts.end() ? recordSize : *next;
        if (start >= end || end > recordSize)
            return {};
        runs.emplace_back(start, end);
    }
    std::sort(runs.begin(), runs.end());
    std::vector<THashJoinRows::TSpan> spans;
    size_t held = 0;
    size_t runEnd = 0;
    for (const auto& [start, end] : runs) {
        if (!spans.empty() && start <= runEnd) {
            if (end > runEnd) {
                spans.back().Size = static_cast<uint16_t>(end - spans.back().Offset);
                held += end - runEnd;
                runEnd = end;
            }
            continue;
        }
        spans.push_back({static_cast<uint16_t>(start), static_cast<uint16_t>(end - start)});
        held += end - start;
        runEnd = end;
    }
    if (spans.empty() || held * 4 > recordSize * 3)
        return {};
    return spans;
}

const TExpToken& Follow(const TExpToken& root, const std::vector<int>& path)
{
    const TExpToken* node = &root;
    for (const int step : path)
        node = step == 0 ? node->Left : node->Right;
    return *node;
}

} // namespace

THashJoinRows::THashJoinRows(TDataCursor& cursor, std::vector<int> keyPath, TValueClass keyClass, size_t recordSize,
                             std::vector<TSpan> spans)
    : Cursor(cursor), KeyPath(std::move(keyPath)), KeyClass(keyClass), RecordSize(recordSize),
      Spans(std::move(spans)), RowSize(recordSize)
{
    if (Spans.empty())
        return;
    RowSize = 0;
    for (const TSpan& span : Spans)
        RowSize += span.Size;
    // Columns that lie together are held as the run of bytes from the
    // first to the last, gaps and all, when the gaps are small: the held
    // run then stands where the record keeps it, and the walk reads the
    // row in place instead of unpacking it into a record for every
    // candidate.
    const size_t first = Spans.front().Offset;
    const size_t window = Spans.back().Offset + Spans.back().Size - first;
    if (window <= RowSize + WindowGapBytes) {
        Windowed = true;
        Lead = first;
        Spans = {{static_cast<uint16_t>(first), static_cast<uint16_t>(window)}};
        RowSize = window;
        return;
    }
    Unpacked.assign(RecordSize, 0);
}

bool THashJoinRows::MayHold(const TTableJoin& link, const TSourceTable& inner, const TExpToken& keyColumn)
{
    return HashesAllowed(link, inner) && IsStoredColumn(keyColumn, inner) &&
           KeyableClass(ValueClassOf(keyColumn.DataType, keyColumn.SubType), *inner.DataCursor);
}

std::unique_ptr<THashJoinRows> THashJoinRows::Build(TTableJoin& link, TExpToken& innerCondition)
{
    const TDataQuery& query = *link.Owner->Query;
    TSourceTable& inner = *link.Other;
    if (!query.Options().HashJoins || !HashesAllowed(link, inner))
        return nullptr;
    TDataCursor& cursor = *inner.DataCursor;
    std::vector<int> path;
    std::optional<std::vector<int>> keyPath;
    if (!FindKey(innerCondition, inner, path, keyPath) || !keyPath)
        return nullptr;
    // An index serves the condition: the hash table is built only where the
    // outer rows would visit at least half the inner table through the
    // index. The filter then costs more than the hash table: it is set up
    // for every outer row (bitmaps the size of the table), and its members,
    // far apart, are read one at a time, while the hash table reads the
    // table once in its order. A condition an index serves for few outer
    // rows, or with few matches, stays with the filter. The visits are
    // estimated from the tables' counts, not from the first outer row's
    // matches: whether that row has a partner says little of the others.
    if (cursor.GetOptimizeLevel(xoAnd, &innerCondition, false, false) != TOptimizeLevel::olNone &&
        (!link.Owner->DataCursor || EstimateInnerRowsReached(link) * 2 < cursor.GetRecordCount()))
        return nullptr;
    inner.AllocRecordBuffer();
    const size_t recordSize = inner.RecordBuffer.size();
    const TExpToken& column = *Follow(innerCondition, *keyPath).Left;
    std::unique_ptr<THashJoinRows> rows(new THashJoinRows(cursor, *keyPath,
                                                          ValueClassOf(column.DataType, column.SubType), recordSize,
                                                          HeldSpans(query, inner, recordSize)));
    const size_t rowLimit = MaxHashedBytes / rows->RowSize;
    if (static_cast<size_t>(std::max(0, cursor.GetRecordCount())) > rowLimit)
        return nullptr;
    if (!rows->Fill(column, rowLimit))
        return nullptr;
    rows->InPlace = std::none_of(cursor.TableFields().begin(), cursor.TableFields().end(),
                                 [](const TFieldDescriptor& field) { return field.DataType == TEngineDataType::edtBlob; });
    return rows;
}

size_t THashJoinRows::SlotOf(uint64_t key) const
{
    // The slots number 2^(64 - NumberShift), never none here.
    const size_t mask = ~size_t{0} >> NumberShift;
    size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> NumberShift);
    while (NumberSlots[at].Used && NumberSlots[at].Key != key)
        at = (at + 1) & mask;
    return at;
}

THashJoinRows::TChain& THashJoinRows::NumberChain(uint64_t key)
{
    if ((NumberCount + 1) * 2 > NumberSlots.size()) {
        std::vector<TNumberSlot> held = std::move(NumberSlots);
        const size_t size = held.empty() ? 64 : held.size() * 2;
        NumberSlots.assign(size, TNumberSlot{});
        NumberShift = 64 - std::countr_zero(size);
        for (const TNumberSlot& slot : held)
            if (slot.Used)
                NumberSlots[SlotOf(slot.Key)] = slot;
    }
    TNumberSlot& slot = NumberSlots[SlotOf(key)];
    if (!slot.Used) {
        slot.Used = true;
        slot.Key = key;
        ++NumberCount;
    }
    return slot.Chain;
}

const THashJoinRows::TChain* THashJoinRows::FindNumberChain(uint64_t key) const
{
    if (Addressed) {
        // Keys below the lowest wrap round to beyond the slots.
        const uint64_t at = key - AddressedLow;
        return at < AddressedChains.size() ? &AddressedChains[at] : nullptr;
    }
    if (NumberSlots.empty())
        return nullptr;
    const TNumberSlot& slot = NumberSlots[SlotOf(key)];
    return slot.Used ? &slot.Chain : nullptr;
}

const THashJoinRows::TChain* THashJoinRows::FindChain(const TExpToken& value) const
{
    if (value.IsNull)
        return &NullChain;
    if (KeyClass == vcText) {
        const auto found = TextChains.find(NodeText(value));
        return found == TextChains.end() ? nullptr : &found->second;
    }
    return FindNumberChain(NumberKeyOf(value, KeyClass));
}

void THashJoinRows::Add(const uint8_t* record, const uint8_t* stored, size_t storedSize)
{
    const auto index = static_cast<int32_t>(NextOfKey.size());
    uint8_t* row = Rows.get() + Lead + NextOfKey.size() * RowSize;
    if (stored) {
        // The record as the cursor would copy it: its stored bytes, zeroes
        // beyond them.
        const auto copy = [&](size_t offset, size_t size) {
            const size_t within = offset < storedSize ? std::min(size, storedSize - offset) : 0;
            std::memcpy(row, stored + offset, within);
            if (within < size)
                std::memset(row + within, 0, size - within);
            row += size;
        };
        if (Spans.empty())
            copy(0, RowSize);
        for (const TSpan& span : Spans)
            copy(span.Offset, span.Size);
        record = stored;
    } else {
        for (const TSpan& span : Spans) {
            std::memcpy(row, record + span.Offset, span.Size);
            row += span.Size;
        }
    }
    NextOfKey.push_back(-1);
    ChainRecord(index, record, stored ? storedSize : RecordSize);
}

void THashJoinRows::Link(TChain& chain, int32_t index)
{
    if (chain.Last >= 0)
        NextOfKey[static_cast<size_t>(chain.Last)] = index;
    else
        chain.First = index;
    chain.Last = index;
}

void THashJoinRows::ChainRecord(int32_t index, const uint8_t* record, size_t size)
{
    uint64_t key = 0;
    const size_t end = static_cast<size_t>(KeyPlace.ValueOffset) + KeyPlace.StoredSize;
    if (KeyFromBytes && end <= size) {
        if (!StoredKey(KeyPlace, KeyClass, record, key)) {
            Link(NullChain, index);
            return;
        }
    } else {
        const TExpToken& value = KeyOf(record, size);
        // Number keys wait for ChainNumberKeys.
        if (value.IsNull || KeyClass == vcText) {
            Link(value.IsNull ? NullChain : TextChains[NodeText(value)], index);
            return;
        }
        key = NumberKeyOf(value, KeyClass);
    }
    const auto ordered = std::bit_cast<int64_t>(key);
    if (RowKeys.empty() || ordered < LowKey)
        LowKey = ordered;
    if (RowKeys.empty() || ordered > HighKey)
        HighKey = ordered;
    RowKeys.push_back({index, key});
}

void THashJoinRows::ChainNumberKeys()
{
    // Addressed while the slots from the lowest key to the highest are
    // fewer than four per row: at most 32 bytes a row, where hashing takes
    // two or more 24-byte slots for each distinct key.
    const uint64_t span = static_cast<uint64_t>(HighKey) - static_cast<uint64_t>(LowKey);
    Addressed = !RowKeys.empty() && span < RowKeys.size() * AddressedSlotsPerRow;
    if (Addressed) {
        AddressedLow = static_cast<uint64_t>(LowKey);
        AddressedChains.assign(static_cast<size_t>(span) + 1, TChain{});
        for (const TRowKey& each : RowKeys)
            Link(AddressedChains[static_cast<size_t>(each.Key - AddressedLow)], each.Row);
    } else {
        for (const TRowKey& each : RowKeys)
            Link(NumberChain(each.Key), each.Row);
    }
    RowKeys.clear();
    RowKeys.shrink_to_fit();
}

const TExpToken& THashJoinRows::KeyOf(const uint8_t* record, size_t size)
{
    if (size < RecordSize) {
        // A stored record shorter than the cursor's reads zeroes beyond
        // its end, as the cursor's copy of it would.
        KeyRecord.assign(RecordSize, 0);
        std::memcpy(KeyRecord.data(), record, size);
        record = KeyRecord.data();
    }
    return *KeyProgram->Evaluate(record, &Cursor, CursorGetFilterColumnValue);
}

bool THashJoinRows::Fill(const TExpToken& columnNode, size_t rowLimit)
{
    // The key column as the evaluation reads it: from the record's bytes
    // where the filter's provider would read them there, else through it.
    KeyColumn.reset(AllocExpToken());
    KeyColumn->CopyFrom(columnNode);
    KeyColumn->Left = KeyColumn->Right = nullptr;
    KeyColumn->Arguments.clear();
    KeyType = KeyColumn->DataType;
    const TColumnLocator locate = StoredColumnLocator(Cursor.TableFields());
    KeyProgram = std::make_unique<TCompiledExpression>(KeyColumn.get(), locate, Cursor.LanguageId, Cursor.SortId);
    KeyFromBytes = locate(*KeyColumn, KeyPlace) && KeyPlace.Type == KeyType && KeyPlace.ValueOffset > 0 &&
                   KeyedFromBytes(KeyType, KeyClass);
    const size_t expected = static_cast<size_t>(std::max(0, Cursor.GetRecordCount()));
    Grow(expected + 1);
    NextOfKey.reserve(expected);
    if (KeyClass != vcText)
        RowKeys.reserve(expected);
    // Without computed columns a row is the record's stored bytes: they are
    // taken from the data file's buffers as a scan reads them, only the
    // held columns copied. A scan that cannot go on through another
    // process's change leaves the rows to the reads below, from the start.
    if (!Cursor.HasComputedFields) {
        bool overLimit = false;
        const bool scanned = Cursor.ScanVisibleRecords(
            [&](const uint8_t* record, size_t size) {
                if (NextOfKey.size() >= rowLimit) {
                    overLimit = true;
                    return false;
                }
                if ((NextOfKey.size() + 1) * RowSize > RowsCapacity)
                    Grow(std::max(NextOfKey.size() + 1, RowsCapacity / RowSize * 2));
                Add(nullptr, record, size);
                return true;
            },
            static_cast<int32_t>(BlockRows));
        if (scanned) {
            ChainNumberKeys();
            return true;
        }
        if (overLimit)
            return false;
        // No rows and no keys, the room kept.
        NextOfKey.clear();
        TextChains.clear();
        NumberSlots.clear();
        NumberCount = 0;
        NumberShift = 64;
        NullChain = {};
        Addressed = false;
        AddressedChains.clear();
        RowKeys.clear();
    }
    // Whole rows are read straight into the table, a block at a time where
    // the cursor's buffers are the rows' size; the room for one row more
    // than the count takes the read that finds the end without growing it.
    // Packed rows are read into a block of their own and packed from it.
    const bool byBlock = RecordSize == Cursor.RecordBufferSize;
    const bool packed = !Spans.empty();
    if (packed)
        Block.assign((byBlock ? BlockRows : 1) * RecordSize, 0);
    size_t count = 0;
    Cursor.SetToBegin();
    for (bool more = true; more;) {
        int32_t read = byBlock ? static_cast<int32_t>(std::clamp<size_t>(expected - std::min(count, expected), 1,
                                                                          BlockRows))
                               : 1;
        if ((count + static_cast<size_t>(read)) * RowSize > RowsCapacity)
            Grow(std::max(count + static_cast<size_t>(read), RowsCapacity / RowSize * 2));
        uint8_t* at = packed ? Block.data() : Rows.get() + Lead + count * RowSize;
        if (byBlock) {
            more = Cursor.ReadRecordBlock(read, at) == 0;
        } else {
            more = Cursor.GetNextRecord(at) == 0;
            read = more ? 1 : 0;
        }
        for (int32_t i = 0; i < read; ++i, ++count) {
            if (count >= rowLimit)
                return false;
            uint8_t* row = Rows.get() + Lead + count * RowSize;
            Add(packed ? at + static_cast<size_t>(i) * RecordSize : row, nullptr, 0);
        }
    }
    ChainNumberKeys();
    return true;
}

void THashJoinRows::Grow(size_t rows)
{
    // Not cleared first: every byte of a row is read into before it is used.
    std::unique_ptr<uint8_t[]> grown(new uint8_t[Lead + rows * RowSize]);
    std::memset(grown.get(), 0, Lead);
    if (!NextOfKey.empty())
        std::memcpy(grown.get() + Lead, Rows.get() + Lead, NextOfKey.size() * RowSize);
    Rows = std::move(grown);
    RowsCapacity = rows * RowSize;
}

void THashJoinRows::Probe(TExpTreePtr innerCondition)
{
    Condition = std::move(innerCondition);
    const TExpToken& constant = *Follow(*Condition, KeyPath).Right;
    AllRows = false;
    Start = -1;
    if (!constant.IsNull && ValueClassOf(constant.DataType, constant.SubType) != KeyClass) {
        AllRows = true;
        Start = NextOfKey.empty() ? -1 : 0;
        return;
    }
    if (const TChain* chain = FindChain(constant))
        Start = chain->First;
    // A whole number, a date or a time compares equal exactly when its key
    // is the same: a condition that is the key's equality alone holds for
    // every row of the chain.
    KeyDecides = KeyPath.empty() && !constant.IsNull &&
                 (KeyClass == vcWhole || KeyClass == vcDate || KeyClass == vcTime);
}

bool THashJoinRows::ProbeOuterRow(const TTableJoin& link)
{
    // Only a whole number, a date or a time of the key column's own type
    // is equal exactly when its key is: other values are converted to the
    // column's type or compared by rules the key does not follow, and a
    // NULL's outcome is the condition's to give.
    if (!KeyPath.empty() || !link.Condition || (KeyClass != vcWhole && KeyClass != vcDate && KeyClass != vcTime))
        return false;
    uint64_t key = 0;
    if (!OuterKeyFromBytes(link, key)) {
        const TExpToken* value = OuterSideValue(link, OuterProgram);
        if (!value || value->IsNull || value->DataType != KeyType)
            return false;
        key = NumberKeyOf(*value, KeyClass);
    }
    Condition.reset();
    AllRows = false;
    KeyDecides = true;
    const TChain* chain = FindNumberChain(key);
    Start = chain ? chain->First : -1;
    return true;
}

bool THashJoinRows::OuterKeyFromBytes(const TTableJoin& link, uint64_t& key)
{
    const TSourceTable& outer = *link.Owner;
    const TExpToken* outerSide = link.Condition->Left;
    if (OuterSide != outerSide) {
        // Decided once per link: the outer side a plain column of the key's
        // type that the outer row holds as its stored bytes.
        OuterSide = outerSide;
        OuterFromBytes = outerSide && outerSide->Kind == xkColumn && outer.DataCursor &&
                         SourceRowColumns(outer)(*outerSide, OuterPlace) && OuterPlace.Type == KeyType &&
                         KeyedFromBytes(KeyType, KeyClass);
    }
    if (!OuterFromBytes || outer.AtEnd || (outer.RecordBuffer.empty() && !outer.HeldRow))
        return false;
    // A NULL goes to the condition, which gives its outcome.
    return StoredKey(OuterPlace, KeyClass, outer.Row(), key);
}

const uint8_t* THashJoinRows::First()
{
    At = Start;
    return Read();
}

const uint8_t* THashJoinRows::Next()
{
    if (At >= 0)
        At = After(At);
    return Read();
}

int32_t THashJoinRows::After(int32_t index) const
{
    if (AllRows)
        return static_cast<size_t>(index) + 1 < NextOfKey.size() ? index + 1 : -1;
    return NextOfKey[static_cast<size_t>(index)];
}

const uint8_t* THashJoinRows::AsRecord(int32_t index)
{
    if (Spans.empty())
        return Row(index);
    // A windowed row is the record that begins Lead bytes before it; what
    // lies outside the window is no column the statement reads.
    if (Windowed)
        return Row(index) - Lead;
    ++RowsUnpacked;
    const uint8_t* row = Row(index);
    for (const TSpan& span : Spans) {
        std::memcpy(Unpacked.data() + span.Offset, row, span.Size);
        row += span.Size;
    }
    return Unpacked.data();
}

const uint8_t* THashJoinRows::Read()
{
    for (; At >= 0; At = After(At)) {
        const uint8_t* row = AsRecord(At);
        if (KeyDecides)
            return row;
        TExpResultPtr result(EvaluateExpression(Condition.get(), row, &Cursor, CursorGetFilterColumnValue,
                                                TLanguageId{Cursor.LanguageId}, TSortId{Cursor.SortId}));
        if (NormalizeBoolean(ReadNodeValue<int16_t>(*result)) != 0)
            return row;
    }
    return nullptr;
}

} // namespace tarn
