// Result tables of SELECT: where the table goes and what columns it gets,
// how a joined row becomes a result row, and how the rows of a group fold
// into one (the aggregates) when the result table is sorted in place.
#include "isam/base/AggregateValues.h"
#include "isam/base/CompiledExpression.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/Evaluator.h"
#include "isam/base/ExpTypeClasses.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/DamagedValues.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexHeader.h"
#include "isam/engine/StoredColumns.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/SqlParser.h"
#include "isam/sql/StoredBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarn {

namespace {

using enum TEngineDataType;
using enum TExpTokenKind;
using enum TExpOperator;

constexpr size_t SlotSize = 256;

void PutBcd(uint8_t* value, uint8_t scale, Currency amount) { WriteStored(value, CurrencyToBcd(scale, amount)); }

bool IsValue(const TExpToken* node)
{
    return node && node->Kind == xkConstant;
}

// Whole numbers only: text may compare equal under a collation the index
// keeps apart, and floating zeros of either sign are equal yet two keys.
uint16_t TableColumn(const TExpToken* node, const TSourceTable& table)
{
    return node && node->Kind == xkColumn && node->SourceTable == &table && IsWholeNumberType(node->DataType)
               ? node->FieldNo
               : 0;
}

// The fields the AND terms compare equal with a value.
void CollectPinned(const TExpToken* node, const TSourceTable& table, std::vector<uint16_t>& fields)
{
    if (!node || node->Kind != xkBinary)
        return;
    if (node->Operator == xoAnd) {
        CollectPinned(node->Left, table, fields);
        CollectPinned(node->Right, table, fields);
        return;
    }
    if (node->Operator != xoEqual)
        return;
    if (const uint16_t field = TableColumn(node->Left, table); field != 0 && IsValue(node->Right))
        fields.push_back(field);
    else if (const uint16_t mirrored = TableColumn(node->Right, table); mirrored != 0 && IsValue(node->Left))
        fields.push_back(mirrored);
}

// True when the condition's AND terms hold `field = constant` (either side)
// for every key field of a unique index of the table, each field a whole
// number, where equality and the index's uniqueness are one and the same:
// at most one row comes, and the result needs no table on disk.
bool ConditionPinsUniqueKey(const TExpToken* condition, TSourceTable& table)
{
    TDataCursor* cursor = table.DataCursor.get();
    if (!condition || !cursor || cursor->IsRemote())
        return false;
    std::vector<uint16_t> pinned;
    CollectPinned(condition, table, pinned);
    if (pinned.empty())
        return false;
    for (const uint8_t slot : cursor->Keys.KeyedSlots()) {
        const TIndexDescriptor index = cursor->IndexDescriptor(slot);
        if (index.Unique == 0 || index.IndexFieldCount == 0)
            continue;
        const bool covered = std::all_of(index.KeyFieldNumbers, index.KeyFieldNumbers + index.IndexFieldCount,
                                         [&](int16_t field) {
                                             return field > 0 && std::find(pinned.begin(), pinned.end(),
                                                                           static_cast<uint16_t>(field)) != pinned.end();
                                         });
        if (covered)
            return true;
    }
    return false;
}

} // namespace

// Where the result goes.

void TDataQuery::PrepareTargetTable()
{
    TDataDirectory* own = Statement ? Statement->Directory : nullptr;
    if (!own)
        RaiseSqlError("No database for the result table");
    TDataSession& session = own->Session();
    const std::string target = SlashesToBackslashes(TargetTable);
    std::string tableName;
    std::string path;
    // An unnamed result of a few rows lives in memory: making, writing and
    // deleting two files on disk would cost more than the rows themselves.
    bool memory = InMemory || (target.empty() && HasFewResultRows());
    if (!target.empty()) {
        tableName = TableNameFromFileName(target, DataFileExtension);
        if (!InMemory) {
            if (target.find_first_of(":\\") != std::string::npos)
                path = StripTrailingBackslashes(target.substr(0, target.find_last_of(":\\") + 1));
            else
                path = own->Path();
        }
    } else if (!memory) {
        path = session.GetTempDirectory();
    }
    ResultDirectory = memory ? &session.OpenDirectory(MemoryDatabaseName, std::string())
                             : &session.OpenDirectory(std::string(), path);
    // A result written over a table the statement reads would destroy its
    // own input before a row is read.
    if (!target.empty())
        for (const auto& table : SourceTables)
            if (table->Directory == ResultDirectory && table->InMemory == memory &&
                SameAsciiText(table->TableName, tableName))
                RaiseSqlError("The result table '" + tableName + "' is a source table of the same query");
    if (tableName.empty()) {
        // The free name comes with the data file's extension, which a table
        // name goes without.
        tableName = ResultDirectory->MakeTempTableName(memory);
        tableName.resize(tableName.size() - std::strlen(DataFileExtension));
    }
    OwnedResultTable = std::make_unique<TDataCursor>(*ResultDirectory);
    OwnedResultTable->SetTableName(tableName);
    ResultTable = OwnedResultTable.get();
}

bool TDataQuery::HasFewResultRows() const
{
    // The master SELECT alone: a subquery's or a union part's rows are read
    // again by the query around it. One row of aggregates, or a small TOP.
    if (StatementKind != TStatementKind::skSelect || !IsMaster() || IsSubQuery || IsUnionPart || HasUnion)
        return false;
    return AllAggregates || (TopCount >= 0 && TopCount <= FewResultRows) ||
           (SourceTables.size() == 1 && ConditionPinsUniqueKey(Condition.get(), *SourceTables.front()));
}

bool TDataQuery::OrderMatchesGrouping() const
{
    if (!HasOrderBy || OrderByNoCase)
        return false;
    if (!GroupBy.empty()) {
        if (OrderBy.size() != GroupBy.size())
            return false;
        for (size_t i = 0; i < OrderBy.size(); ++i)
            if (OrderBy[i]->ColumnNumber != GroupBy[i]->ColumnNumber || OrderBy[i]->Descending)
                return false;
        return true;
    }
    if (Distinct) {
        if (OrderBy.size() > ResultFields.size())
            return false;
        for (size_t i = 0; i < OrderBy.size(); ++i)
            if (OrderBy[i]->ColumnNumber != static_cast<int16_t>(i + 1) || OrderBy[i]->Descending)
                return false;
        return true;
    }
    return false;
}

void TDataQuery::CreateResultTable()
{
    TTableDefinition definition;
    for (const auto& field : ResultFields) {
        TFieldDescriptor descriptor;
        const bool plain = !field->IsExpression && field->Aggregate == TAggregateKind::akNone;
        if (plain) {
            descriptor = field->SourceTable->DataCursor->TableField(static_cast<uint16_t>(field->FieldNumber));
            descriptor.OriginName.Set(field->SourceTable->TableName + "." + descriptor.FieldName.Get());
            descriptor.OriginFieldNo = field->FieldNumber;
            descriptor.OriginDatabase.Set(field->SourceTable->Directory ? field->SourceTable->Directory->Path()
                                                                        : std::string());
            descriptor.Computed = 0;
            descriptor.Expression = 0;
            descriptor.Hidden = 0;
        } else {
            descriptor.DataType = field->ResultDataType;
            descriptor.SubType = field->ResultSubType;
            descriptor.DeclaredSize = field->ResultDataType == edtString ? static_cast<uint8_t>(field->ResultSize - 1)
                                      : field->ResultDataType == edtBytes || field->ResultDataType == edtVarBytes
                                          ? field->ResultSize
                                          : 0;
            descriptor.DeclaredScale = field->ResultDataType == edtBCD ? field->ResultScale : 0;
        }
        if (descriptor.SubType == TEngineSubType::estAutoInc)
            descriptor.SubType = TEngineSubType::estNone;
        descriptor.FieldNo = static_cast<uint16_t>(field->ResultNumber);
        descriptor.FieldName.Set(field->ResultName);
        SetStoredSize(descriptor);
        SetStoredScale(descriptor);
        definition.Fields.push_back(descriptor);
    }
    if (HasAvg)
        for (auto& field : ResultFields)
            if (field->Aggregate == TAggregateKind::akAvg) {
                TFieldDescriptor count;
                count.FieldNo = static_cast<uint16_t>(definition.Fields.size() + 1);
                count.FieldName.Set("Sys__Avg__Count" + std::to_string(field->ResultNumber));
                count.DataType = edtInteger;
                count.Hidden = 1;
                SetStoredSize(count);
                definition.Fields.push_back(count);
                field->AvgCountColumn = static_cast<int16_t>(count.FieldNo);
            }
    if (!HasUnion)
        OrderedByResult = OrderMatchesGrouping();
    definition.LanguageId = LanguageId;
    definition.SortId = SortId;
    definition.BlobBlockSize = BlobBlockSize;
    definition.Description = Description;
    definition.Encrypted = Encrypted;
    definition.Password = Password;
    definition.UserMajorVersion = static_cast<uint16_t>(UserMajorVersion);
    definition.UserMinorVersion = static_cast<uint16_t>(UserMinorVersion);
    definition.AllowNoPrimaryKey = true;
    definition.Overwrite = true;
    TDataCursor& cursor = *OwnedResultTable;
    cursor.SetExclusive(true);
    cursor.SetInMemory(ResultDirectory->IsMemory());
    cursor.SetTemporary(TargetTable.empty());
    cursor.SetResultCursor(true);
    // An unnamed result is this session's alone: it stays open from its
    // creation rather than being looked up on disk again.
    if (TargetTable.empty())
        cursor.CreateOpenTable(std::move(definition));
    else
        cursor.CreateTable(std::move(definition));
    TDataSession& session = ResultDirectory->Session();
    const bool addPassword = Encrypted && !session.HasPassword(Password);
    if (addPassword)
        session.AddPassword(Password);
    try {
        cursor.OpenCursor();
    } catch (...) {
        if (addPassword)
            session.RemovePassword(Password);
        throw;
    }
    if (addPassword)
        session.RemovePassword(Password);
    PlanAggregates();
}

namespace {
using TWidening = void (*)(const uint8_t* from, uint8_t* to);
TWidening AggregateWidening(TAggregateKind kind, TEngineDataType type);

// The C++ type a number, date or time is stored as.
template <TEngineDataType Type>
using TStoredType = std::conditional_t<
    Type == edtSmallInt, int16_t,
    std::conditional_t<Type == edtWord, uint16_t,
                       std::conditional_t<Type == edtLargeInt, int64_t,
                                          std::conditional_t<Type == edtFloat || Type == edtTimeStamp, double,
                                                             int32_t>>>>;

// pick.operator()<Type>() for a number type stored as bytes (but BCD), a
// date or a time; for any other type, pick's result type's empty value.
template <typename TPick>
auto ForStoredNumber(TEngineDataType type, TPick pick)
{
    switch (type) {
    case edtSmallInt: return pick.template operator()<edtSmallInt>();
    case edtWord: return pick.template operator()<edtWord>();
    case edtInteger: return pick.template operator()<edtInteger>();
    case edtLargeInt: return pick.template operator()<edtLargeInt>();
    case edtFloat: return pick.template operator()<edtFloat>();
    case edtDate: return pick.template operator()<edtDate>();
    case edtTime: return pick.template operator()<edtTime>();
    case edtTimeStamp: return pick.template operator()<edtTimeStamp>();
    default: return decltype(pick.template operator()<edtInteger>()){};
    }
}
} // namespace

void TDataQuery::PlanAggregates()
{
    AggregateSteps.clear();
    TDataCursor& result = *ResultTable;
    for (const auto& field : ResultFields) {
        if (field->Aggregate == TAggregateKind::akNone)
            continue;
        const TFieldDescriptor& column = result.TableField(static_cast<uint16_t>(field->ResultNumber));
        TAggregateStep step{.Field = field.get(), .Offset = column.ValueOffset, .Size = column.StoredSize};
        if (field->Aggregate == TAggregateKind::akAvg && field->AvgCountColumn) {
            step.CountOffset = result.TableField(static_cast<uint16_t>(field->AvgCountColumn)).ValueOffset;
            step.HasCount = true;
        }
        if (field->IsExpression)
            step.Widen = AggregateWidening(field->Aggregate, field->DataType);
        AggregateSteps.push_back(step);
    }
}

// Rows.

namespace {

// A stored value of type From read and stored again as type To.
template <TEngineDataType From, TEngineDataType To>
void WidenStored(const uint8_t* from, uint8_t* to)
{
    WriteStored(to, static_cast<TStoredType<To>>(ReadStored<TStoredType<From>>(from)));
}

// How a column's value widens for its aggregate, to AggregateResultType's
// type, and a counted value becomes the INTEGER 1; nullptr where it stays
// as it is. Chosen once per column where every row's value passes through
// it.
TWidening AggregateWidening(TAggregateKind kind, TEngineDataType type)
{
    if (kind == TAggregateKind::akCount)
        return [](const uint8_t*, uint8_t* to) { WriteStored<int32_t>(to, 1); };
    const TEngineDataType to = AggregateResultType(kind, type);
    if (to == type)
        return nullptr;
    return ForStoredNumber(type, [to]<TEngineDataType From>() -> TWidening {
        return to == edtFloat ? WidenStored<From, edtFloat>
                              : to == edtLargeInt ? WidenStored<From, edtLargeInt> : WidenStored<From, edtInteger>;
    });
}

void WidenAggregateValue(TAggregateKind kind, TEngineDataType type, uint8_t* value)
{
    if (const TWidening widen = AggregateWidening(kind, type))
        widen(value, value);
}

// The largest stored value FillResultRow copies as bytes, through a buffer
// of this size where its aggregate widens it.
constexpr size_t MaxCopiedBytes = 40;

// A copied column's value from behind its flag, widened for its aggregate.
void CopyWidened(TWidening widen, const uint8_t* flag, size_t size, uint8_t* value)
{
    if (widen)
        widen(flag + 1, value);
    else
        std::memcpy(value, flag + 1, size);
}

} // namespace

void TDataQuery::PlanResultRow()
{
    // A number, date or time needs no token: its bytes, widened for its
    // aggregate as the token's would be, are written with the result
    // column's flag. Texts (their letter case and trailing blanks),
    // booleans, blobs and auto-increment values take the way through the
    // token. The layouts stand for the whole run, so the choice and the
    // offsets are made here rather than for every joined row.
    ForgetCompiledExpressions();
    FillSteps.clear();
    FillSteps.reserve(ResultFields.size());
    for (const auto& field : ResultFields) {
        if (field->IsExpression)
            continue;
        TFillStep step;
        step.Field = field.get();
        if (field->CountAll) {
            step.Kind = TFillStep::TKind::CountAll;
            FillSteps.push_back(step);
            continue;
        }
        // A column number out of either table's range keeps the general
        // way, which reports it where a row reaches it.
        const TSourceTable* table = field->SourceTable;
        if (table && table->DataCursor && ResultTable && field->FieldNumber > 0 &&
            static_cast<size_t>(field->FieldNumber) <= table->DataCursor->TableFields().size() &&
            field->ResultNumber > 0 && static_cast<size_t>(field->ResultNumber) <= ResultTable->TableFields().size()) {
            const TFieldDescriptor& from = table->DataCursor->TableField(static_cast<uint16_t>(field->FieldNumber));
            const TFieldDescriptor& to = ResultTable->TableField(static_cast<uint16_t>(field->ResultNumber));
            if (StoredAsBytes(from.DataType) && StoredAsBytes(to.DataType) && !IsAutoIncField(from) &&
                !IsAutoIncField(to) && !to.Computed && from.StoredSize <= MaxCopiedBytes &&
                to.StoredSize <= MaxCopiedBytes) {
                step.Kind = TFillStep::TKind::Copy;
                step.FromOffset = from.ValueOffset;
                step.ToOffset = to.ValueOffset;
                step.FromSize = from.StoredSize;
                step.ToSize = to.StoredSize;
                step.Widen = AggregateWidening(field->Aggregate, field->DataType);
                // A count reads no value; anything else folds the bytes
                // the result row would hold.
                step.FoldsAsStored = field->Aggregate == TAggregateKind::akCount ||
                                     (!step.Widen && step.FromSize >= step.ToSize);
            }
        }
        FillSteps.push_back(step);
    }
    PlanValueFolds();
}

namespace {

using TFold = void (*)(uint8_t* group, const uint8_t* value);

// FoldAggregate's fold of a row's value that is not NULL into a group
// that has started, for one aggregate and pair of types: a count counts,
// a group's first value stands as it is, a sum adds by AddStoredValue's
// rule for a type known when compiled, and MIN and MAX keep the lesser or
// greater number as OrderOfStoredValues orders them.
template <TAggregateKind Kind, TEngineDataType From, TEngineDataType To>
void TypedFold(uint8_t* group, const uint8_t* value)
{
    uint8_t* g = group + 1;
    if constexpr (Kind == TAggregateKind::akCount) {
        WriteStored<int32_t>(g, group[0] == 0 ? 1 : ReadStored<int32_t>(g) + 1);
    } else {
        using TTo = TStoredType<To>;
        uint8_t row[sizeof(TTo)];
        WidenStored<From, To>(value, row);
        if (group[0] == 0)
            std::memcpy(g, row, sizeof(TTo));
        else if constexpr (Kind == TAggregateKind::akSum)
            AddStoredValue(To, 0, g, row);
        else if (Kind == TAggregateKind::akMin ? ReadStored<TTo>(row) < ReadStored<TTo>(g)
                                               : ReadStored<TTo>(row) > ReadStored<TTo>(g))
            std::memcpy(g, row, sizeof(TTo));
    }
    group[0] = 1;
}

// The typed fold of an aggregate of a value of type `from` into a result of
// type `to`, as AggregateWidening widens it; nullptr for any other
// aggregate or pair (BCD, texts, averages with their counts).
TFold ChooseTypedFold(TAggregateKind kind, TEngineDataType from, TEngineDataType to)
{
    using enum TAggregateKind;
    if (kind == akCount)
        return to == edtInteger ? TypedFold<akCount, edtInteger, edtInteger> : nullptr;
    if ((kind != akSum && kind != akMin && kind != akMax) || to != AggregateResultType(kind, from))
        return nullptr;
    return ForStoredNumber(from, [kind]<TEngineDataType From>() -> TFold {
        if (kind == akMin)
            return TypedFold<akMin, From, From>;
        if (kind == akMax)
            return TypedFold<akMax, From, From>;
        return TypedFold<akSum, From, AggregateResultType(akSum, From)>;
    });
}

size_t StoredWidth(TEngineDataType type)
{
    return ForStoredNumber(type, []<TEngineDataType Type>() { return sizeof(TStoredType<Type>); });
}

} // namespace

void TDataQuery::PlanValueFolds()
{
    size_t fillAt = 0;
    for (TAggregateStep& step : AggregateSteps) {
        step.FoldValue = nullptr;
        step.Fill = nullptr;
        const TResultField& field = *step.Field;
        // The fill steps of the columns that are not expressions come in the
        // aggregate steps' order.
        const TFillStep* fill = nullptr;
        if (!field.IsExpression) {
            while (fillAt < FillSteps.size() && FillSteps[fillAt].Field != step.Field)
                ++fillAt;
            if (fillAt == FillSteps.size())
                continue;
            fill = step.Fill = &FillSteps[fillAt];
            if (fill->Kind == TFillStep::TKind::CountAll && field.Aggregate == TAggregateKind::akCount &&
                !step.HasCount && step.Size >= 4) {
                step.FoldValue = ChooseTypedFold(TAggregateKind::akCount, edtInteger, edtInteger);
                continue;
            }
            if (fill->Kind != TFillStep::TKind::Copy)
                continue;
        }
        const size_t width = StoredWidth(field.DataType);
        if (step.HasCount || width == 0 || (fill && fill->FromSize != width) ||
            (field.Aggregate != TAggregateKind::akCount && StoredWidth(field.ResultDataType) != step.Size) ||
            (field.Aggregate == TAggregateKind::akCount && step.Size < 4))
            continue;
        step.FoldValue = ChooseTypedFold(field.Aggregate, field.DataType, field.ResultDataType);
    }
}

size_t TDataQuery::TypedValueFolds() const
{
    return static_cast<size_t>(std::count_if(AggregateSteps.begin(), AggregateSteps.end(),
                                             [](const TAggregateStep& step) { return step.FoldValue != nullptr; }));
}

void TDataQuery::FillResultRow(uint8_t* record)
{
    TDataCursor& result = *ResultTable;
    result.InitNewRecord(record);
    // One token carries every column's value that is not copied, in
    // turn; each read sets its value and size.
    if (!FillNode)
        FillNode = std::make_unique<TExpToken>();
    TExpToken& node = *FillNode;
    for (const TFillStep& step : FillSteps) {
        const TResultField& field = *step.Field;
        const uint16_t number = static_cast<uint16_t>(field.ResultNumber);
        if (step.Kind == TFillStep::TKind::CountAll) {
            uint8_t value[8] = {};
            WriteStored<int32_t>(value, 1);
            result.SetTableFieldValue(number, record, false, value);
            continue;
        }
        // The row where the table holds it: a hash join's inner rows are
        // read in place.
        if (step.Kind == TFillStep::TKind::Copy && !field.SourceTable->RecordBuffer.empty()) {
            const uint8_t* flag = field.SourceTable->Row() + step.FromOffset;
            uint8_t* target = record + step.ToOffset;
            if (*flag == 0) {
                target[0] = 0;
                std::memset(target + 1, 0, step.ToSize);
                continue;
            }
            // A BCD copied as bytes is not read until the result is: one
            // that no reader can take is named here, in its own table.
            if (field.DataType == edtBCD && !StoredBcdSound(flag + 1)) {
                const TDataCursor& source = *field.SourceTable->DataCursor;
                RaiseDamagedValue(source.GetDatabaseName(), source.TableName,
                                  source.TableField(static_cast<uint16_t>(field.FieldNumber)).FieldName.Get(),
                                  TDataCursor::GetBufferRecordNumber(field.SourceTable->Row()));
            }
            target[0] = 1;
            // Bytes of the result's own width go across as they are; others
            // through a zeroed value, widened or padded.
            if (!step.Widen && step.ToSize <= step.FromSize) {
                std::memcpy(target + 1, flag + 1, step.ToSize);
                continue;
            }
            uint8_t value[MaxCopiedBytes] = {};
            CopyWidened(step.Widen, flag, step.FromSize, value);
            std::memcpy(target + 1, value, step.ToSize);
            continue;
        }
        node.SourceTable = field.SourceTable;
        node.FieldNo = static_cast<uint16_t>(field.FieldNumber);
        GetSourceColumnValue(this, nullptr, node);
        if (node.IsNull) {
            result.SetTableFieldValue(number, record, true, nullptr);
            continue;
        }
        if (field.DataType == edtBlob) {
            WriteBlobValue(result, number, record, node.Value.data(),
                           node.Size - (IsMemoSubType(field.SubType) ? 1 : 0));
            continue;
        }
        node.SetBufferSize(SlotSize);
        WidenAggregateValue(field.Aggregate, field.DataType, node.Value.data());
        result.SetTableFieldValue(number, record, false, node.Value.data());
    }
    if (HasExpressions)
        ComputeExpressionColumns(record);
}

void TDataQuery::ComputeExpressionColumns(uint8_t* record)
{
    TDataCursor& result = *ResultTable;
    for (const auto& field : ResultFields) {
        if (!field->IsExpression || !field->Expression)
            continue;
        const uint16_t number = static_cast<uint16_t>(field->ResultNumber);
        const TExpToken* tree = field->Expression.get();
        if (field->Aggregate != TAggregateKind::akNone && tree->GetArgument(0))
            tree = tree->GetArgument(0);
        const TExpToken* value = RowValue(tree, field->Program);
        if (value->IsNull) {
            result.SetTableFieldValue(number, record, true, nullptr);
            continue;
        }
        if (field->ResultDataType == edtBlob) {
            const bool text = value->DataType == edtString || IsMemoSubType(field->ResultSubType);
            WriteBlobValue(result, number, record, value->Value.data(), value->Size - (text ? 1 : 0));
            continue;
        }
        uint8_t buffer[251] = {};
        std::memcpy(buffer, value->Value.data(), std::min<size_t>(250, value->Value.size()));
        WidenAggregateValue(field->Aggregate, field->DataType, buffer);
        result.SetTableFieldValue(number, record, false, buffer);
    }
}

// Groups.

namespace {

struct TValueSlot {
    bool IsNull = true;
    uint8_t Value[SlotSize] = {};
};

TValueSlot ReadSlot(TDataCursor& cursor, uint16_t fieldNo, const uint8_t* record)
{
    TValueSlot slot;
    cursor.GetTableFieldValue(fieldNo, record, slot.IsNull, slot.Value);
    return slot;
}

} // namespace

// Inlined into AccumulateAggregates, which every row of every group passes.
[[gnu::always_inline]] inline void TDataQuery::FoldAggregate(const TAggregateStep& step, bool start, bool rowNull,
                                                             const uint8_t* r, uint8_t* group)
{
    const TResultField* field = step.Field;
    const TAggregateKind kind = field->Aggregate;
    uint8_t* groupFlag = group + step.Offset;
    uint8_t* g = groupFlag + 1;
    const bool groupNull = *groupFlag == 0;
    const bool accumulating = !start || (kind == TAggregateKind::akRunSum && RunningSumStarted);
    bool takenIn = false;
    if (accumulating) {
        if (!rowNull) {
            takenIn = true;
            const TEngineDataType type = field->ResultDataType;
            // A group's first value stands as it is, but for a count.
            if (kind == TAggregateKind::akCount)
                WriteStored<int32_t>(g, groupNull ? 1 : ReadStored<int32_t>(g) + 1);
            else if (groupNull)
                std::memmove(g, r, step.Size);
            else if (kind == TAggregateKind::akMin || kind == TAggregateKind::akMax) {
                const int order = OrderOfStoredValues(type, type == edtString ? step.Size : field->ResultSize,
                                                      LanguageId, SortId, r, g);
                if ((kind == TAggregateKind::akMin && order < 0) || (kind == TAggregateKind::akMax && order > 0))
                    std::memmove(g, r, step.Size);
            } else {
                AddStoredValue(type, field->ResultScale, g, r);
            }
            *groupFlag = 1;
        }
    } else {
        takenIn = !groupNull;
        if (kind == TAggregateKind::akCount && groupNull) {
            std::memset(g, 0, step.Size);
            *groupFlag = 1;
        }
    }
    if (step.HasCount) {
        uint8_t* countFlag = group + step.CountOffset;
        int32_t n = *countFlag == 0 || !accumulating ? 0 : ReadStored<int32_t>(countFlag + 1);
        if (takenIn)
            ++n;
        WriteStored<int32_t>(countFlag + 1, n);
        *countFlag = 1;
    }
}

void TDataQuery::AccumulateAggregates(bool start, uint8_t* row, uint8_t* group)
{
    // Every row of every group passes here, so the values are worked on
    // where they stand in the two records. The result table's columns have
    // a null flag each (no auto-increment, nothing computed), and the
    // values come from its own writes: a value copied keeps its stored
    // form, and a value set only needs its flag.
    for (const TAggregateStep& step : AggregateSteps)
        FoldAggregate(step, start, row[step.Offset] == 0, row + step.Offset + 1, group);
    RunningSumStarted = true;
}

bool TDataQuery::CanFoldRowsInPlace() const
{
    // Every result column is an aggregate when each has its step.
    if (!Options().FoldsRowsInPlace || AggregateSteps.size() != ResultFields.size())
        return false;
    for (const TAggregateStep& step : AggregateSteps) {
        const TResultField& field = *step.Field;
        // An aggregate of an expression whose value, widened as
        // ComputeExpressionColumns widens it, is what its result column
        // stores byte for byte: a number, date or time of the column's size.
        if (field.IsExpression) {
            const TExpToken* tree = field.Expression.get();
            if (!tree || !tree->GetArgument(0) || field.Aggregate == TAggregateKind::akRunSum ||
                !StoredAsBytes(field.ResultDataType) || step.Size > MaxCopiedBytes)
                return false;
            continue;
        }
        const TFillStep* fill = step.Fill;
        if (!fill || (fill->Kind == TFillStep::TKind::CountAll
                          ? field.Aggregate != TAggregateKind::akCount
                          : fill->Kind != TFillStep::TKind::Copy || fill->ToOffset != step.Offset))
            return false;
    }
    return true;
}

bool TDataQuery::FoldRowInPlace(uint8_t* group)
{
    for (const TFillStep& fill : FillSteps)
        if (fill.Kind == TFillStep::TKind::Copy && fill.Field->SourceTable->RecordBuffer.empty())
            return false;
    // Every result column is an aggregate here: the steps are the columns.
    for (size_t i = 0; i < AggregateSteps.size(); ++i) {
        const TAggregateStep& step = AggregateSteps[i];
        TResultField& field = *ResultFields[i];
        // The row's value read where it stands (none for COUNT(*)): as the
        // types chose its typed fold, or else as the result row would hold
        // it, widened for its aggregate. A NULL's bytes are not read.
        const uint8_t* value = nullptr;
        bool isNull = false;
        uint8_t widened[MaxCopiedBytes];
        if (field.IsExpression) {
            const TExpToken* node = RowValue(field.Expression->GetArgument(0), field.Program);
            isNull = node->IsNull != 0;
            if (!isNull) {
                value = node->Value.data();
                // A value held in fewer bytes reads as zeros beyond them.
                if (node->Value.size() < MaxCopiedBytes) {
                    std::memset(widened, 0, MaxCopiedBytes);
                    std::memcpy(widened, value, node->Value.size());
                    value = widened;
                }
                if (!step.FoldValue && step.Widen) {
                    step.Widen(value, widened);
                    value = widened;
                }
            }
        } else if (step.Fill->Kind == TFillStep::TKind::Copy) {
            const TFillStep& fill = *step.Fill;
            const uint8_t* flag = field.SourceTable->Row() + fill.FromOffset;
            isNull = *flag == 0;
            value = flag + 1;
            if (!isNull && !step.FoldValue && !fill.FoldsAsStored) {
                std::memset(widened, 0, MaxCopiedBytes);
                CopyWidened(fill.Widen, flag, fill.FromSize, widened);
                value = widened;
            }
        }
        if (!step.FoldValue)
            FoldAggregate(step, false, isNull, value, group);
        else if (!isNull)
            step.FoldValue(group + step.Offset, value);
    }
    RunningSumStarted = true;
    return true;
}

void TDataQuery::FinishAverages(uint8_t* record)
{
    TDataCursor& result = *ResultTable;
    for (const auto& field : ResultFields) {
        if (field->Aggregate != TAggregateKind::akAvg || !field->AvgCountColumn)
            continue;
        const uint16_t number = static_cast<uint16_t>(field->ResultNumber);
        TValueSlot count = ReadSlot(result, static_cast<uint16_t>(field->AvgCountColumn), record);
        TValueSlot value = ReadSlot(result, number, record);
        const int32_t n = count.IsNull ? 0 : ReadStored<int32_t>(count.Value);
        uint8_t* v = value.Value;
        if (n == 0 || value.IsNull) {
            std::memset(v, 0, SlotSize);
            if (field->ResultDataType == edtBCD)
                PutBcd(v, field->ResultScale, Currency::FromRaw(0));
        } else {
            switch (field->ResultDataType) {
            case edtDate:
            case edtTime: WriteStored<int32_t>(v, ReadStored<int32_t>(v) / n); break;
            case edtBCD:
                PutBcd(v, field->ResultScale,
                       Currency::FromRaw(static_cast<int64_t>(
                           std::llround(static_cast<double>(BcdToCurrency(ReadStored<TBcd>(v)).Raw()) / n))));
                break;
            default: WriteStored<double>(v, ReadStored<double>(v) / n); break;
            }
        }
        result.SetTableFieldValue(number, record, false, v);
    }
}

bool TDataQuery::HavingCallback(uint8_t* record)
{
    // Compiled once per run: every group passes here, and its whole-number
    // columns (counts, sums) are read from the group record's bytes.
    if (!HavingProgram || HavingProgram->Tree() != Having.get()) {
        ProgramsCompiled = true;
        const TColumnLocator stored = StoredColumnLocator(ResultTable->TableFields());
        const TColumnLocator wholeColumns = [stored](const TExpToken& column, TStoredColumn& place) {
            return !column.BoundFromString && IsWholeNumberType(column.DataType) &&
                   column.SubType != TEngineSubType::estAutoInc && stored(column, place) && place.Nullable &&
                   place.Type == column.DataType;
        };
        HavingProgram = std::make_unique<TCompiledExpression>(Having.get(), wholeColumns, LanguageId, SortId,
                                                              TCompiledUse::Condition);
    }
    bool isNull = false;
    const bool holds = HavingProgram->Holds(record, this, &TDataQuery::GetResultColumnValue, &isNull);
    return holds && !isNull;
}

// The sorts of the result table.

std::vector<TFieldDescriptor> TDataQuery::ResultSortFields(bool allColumns, bool byGroup) const
{
    std::vector<TFieldDescriptor> fields;
    const auto add = [&](int16_t number, bool descending) {
        TFieldDescriptor field = ResultTable->TableField(static_cast<uint16_t>(number));
        field.SortDescending = descending ? 1 : 0;
        fields.push_back(field);
    };
    if (allColumns)
        for (const auto& field : ResultFields)
            add(field->ResultNumber, false);
    else if (byGroup)
        for (const auto& item : GroupBy)
            add(item->ColumnNumber, false);
    else
        for (const auto& item : OrderBy)
            add(item->ColumnNumber, item->Descending);
    return fields;
}

namespace {

// Sorts the result table in place, reporting the sort's progress unless
// the reading of rows was stopped already; a sort stopped through the
// progress handler empties the result and raises 11949.
void SortResultTable(TDataQuery& query, const std::vector<TFieldDescriptor>& fields, bool upperCase, bool distinct,
                     const TSortAggregate& aggregate, const TSortFinalize& finalize, const TSortFilter& filter,
                     int32_t limit)
{
    TSortProgress progress;
    if (query.Statement && !query.RowsStopped)
        progress = [&query](int32_t percent, bool& abort) { query.Statement->ReportProgress(percent, abort); };
    if (!query.ResultTable->SortToResult(static_cast<uint16_t>(fields.size()), fields.data(), upperCase, distinct,
                                         &query, aggregate, finalize, filter, limit, progress)) {
        // Half the rows are sorted over the others: none of it is an answer.
        query.ResultTable->EmptyTable();
        query.ResultTable->Refresh();
        RaiseSqlError(StatementStoppedText);
    }
    query.ResultTable->Refresh();
}

} // namespace

void TDataQuery::SortGrouped(bool distinct, int32_t limit)
{
    const std::vector<TFieldDescriptor> fields = ResultSortFields(distinct, !distinct);
    TSortAggregate aggregate;
    TSortFinalize finalize;
    TSortFilter filter;
    if (!distinct) {
        aggregate = [this](void*, bool start, uint8_t* row, uint8_t* group) { AccumulateAggregates(start, row, group); };
        if (HasAvg)
            finalize = [this](void*, uint8_t* row) { FinishAverages(row); };
        if (HasHaving && Having)
            filter = [this](void*, uint8_t* row) { return HavingCallback(row); };
    }
    SortResultTable(*this, fields, false, distinct, aggregate, finalize, filter, limit);
}

void TDataQuery::SortResult()
{
    if (!HasOrderBy || OrderedByResult || LiveResult)
        return;
    const std::vector<TFieldDescriptor> fields = ResultSortFields(false, false);
    SortResultTable(*this, fields, OrderByNoCase, false, {}, {}, {}, TopCount);
}

void TDataQuery::RemoveUnionDuplicates()
{
    if (UnionAll)
        return;
    const std::vector<TFieldDescriptor> fields = ResultSortFields(true, false);
    SortResultTable(*this, fields, false, true, {}, {}, {}, -1);
}

} // namespace tarn
