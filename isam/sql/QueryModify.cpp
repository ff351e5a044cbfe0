// INSERT, UPDATE and DELETE: binding the target columns and their values,
// storing a value into a record, and the runs themselves inside the
// statement's own transaction, which commits every so many rows.
#include "isam/base/Arithmetic.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/Evaluator.h"
#include "isam/base/ExpTypeClasses.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/SubSelectProbe.h"
#include "isam/base/TypeChecker.h"
#include "isam/base/ValueConversion.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueValidators.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SqlParser.h"
#include "isam/sql/StoredBytes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace tarn {

namespace {

using enum TEngineDataType;

void FillTarget(TUpdateField& item, TSourceTable& table, uint16_t fieldNo)
{
    const TFieldDescriptor& field = table.DataCursor->TableField(fieldNo);
    item.SourceTable = &table;
    item.TableName = table.CorrelationName;
    item.ColumnName = field.FieldName.Get();
    item.SourceText = item.ColumnName;
    item.FieldNumber = static_cast<int16_t>(fieldNo);
    item.DataType = field.DataType;
    item.SubType = field.SubType;
    item.Size = field.StoredSize;
    item.Scale = field.StoredScale;
}

// Whether two cursors' tables are one table: one shared table, or one data
// file reached through two directories.
bool SameTable(TDataCursor& a, TDataCursor& b)
{
    if (a.Table == b.Table)
        return true;
    if (!a.Table || !b.Table || a.Table->InMemory || b.Table->InMemory)
        return false;
    std::error_code error;
    return std::filesystem::equivalent(a.Table->DataFileName(), b.Table->DataFileName(), error);
}

// An operand whose type the statement's preparation fixed for good: a
// parameter may come with another type at each run.
bool FixedOperand(const TExpToken* node, bool (*typeFits)(TEngineDataType))
{
    return node && typeFits(node->DataType) && !(node->Kind == TExpTokenKind::xkConstant && node->IsParameter);
}

bool IsText(TEngineDataType type) { return type == edtString; }

// Whole-number + - x wraps at the type's width, and joining texts was
// measured against the longest text when the statement was prepared (no
// value is longer than its column): neither raises on any row.
bool ArithmeticCannotFail(const TExpToken* node)
{
    const TExpOperator op = node->Operator;
    if (op == TExpOperator::xoAdd && FixedOperand(node, IsText) && FixedOperand(node->Left, IsText) &&
        FixedOperand(node->Right, IsText))
        return true;
    return (op == TExpOperator::xoAdd || op == TExpOperator::xoSubtract || op == TExpOperator::xoMultiply) &&
           FixedOperand(node, IsWholeNumberType) && FixedOperand(node->Left, IsWholeNumberType) &&
           FixedOperand(node->Right, IsWholeNumberType);
}

// UPPER and LOWER keep a text's length; SUBSTRING takes a part of it, any
// start and length (whole numbers) answering.
bool FunctionCannotFail(const TExpToken* node)
{
    const size_t count = node->Arguments.size();
    switch (node->Operator) {
    case TExpOperator::xoUpper:
    case TExpOperator::xoLower: return count == 1 && FixedOperand(node->Arguments[0], IsText);
    case TExpOperator::xoSubstring:
        // Without FOR the third argument is absent or nil.
        return (count == 2 || count == 3) && FixedOperand(node->Arguments[0], IsText) &&
               FixedOperand(node->Arguments[1], IsWholeNumberType) &&
               (count == 2 || !node->Arguments[2] || FixedOperand(node->Arguments[2], IsWholeNumberType));
    default: return false;
    }
}

// A row condition or a value that evaluating cannot fail on: comparisons,
// predicates and logic over columns and constants, and the arithmetic and
// text functions above. Anything else (division, conversions, other
// functions) might raise on some row.
bool CannotFail(const TExpToken* node)
{
    if (!node)
        return true;
    switch (node->Kind) {
    case TExpTokenKind::xkColumn:
    case TExpTokenKind::xkConstant: return true;
    case TExpTokenKind::xkUnary:
        return node->Operator == TExpOperator::xoNot && CannotFail(node->Left);
    case TExpTokenKind::xkFunction:
        return FunctionCannotFail(node) && std::ranges::all_of(node->Arguments, CannotFail);
    case TExpTokenKind::xkBinary:
        if (ArithmeticCannotFail(node))
            return CannotFail(node->Left) && CannotFail(node->Right);
        if (node->Operator != TExpOperator::xoAnd && node->Operator != TExpOperator::xoOr &&
            !IsComparison(node->Operator))
            return false;
        [[fallthrough]];
    case TExpTokenKind::xkStringCompare:
        return CannotFail(node->Left) && CannotFail(node->Right);
    case TExpTokenKind::xkPredicate:
        if (node->Operator != TExpOperator::xoLike && node->Operator != TExpOperator::xoNotLike &&
            node->Operator != TExpOperator::xoInList && node->Operator != TExpOperator::xoNotInList &&
            node->Operator != TExpOperator::xoBetween && node->Operator != TExpOperator::xoNotBetween)
            return false;
        return std::ranges::all_of(node->Arguments, CannotFail);
    default: return false;
    }
}

// One target column whose value is copied from a source table's record as
// it is stored there.
struct TColumnCopy {
    const TSourceTable* Table = nullptr;
    TFieldDescriptor Source;
    uint16_t TargetNo = 0;
    // A fixed-size number, date or time whose stored bytes go as they are
    // to this offset of the target record, as writing the field would put
    // them (no computed field to follow, no text to trim or case).
    bool Raw = false;
    // A text of the same bounds and no case of the target's own: its stored
    // bytes go as they are whenever they are already in the form writing
    // the text would give them (see CopyText).
    bool RawText = false;
    uint32_t TargetOffset = 0;
    // The target text's bounds, which may be wider than the source's.
    uint16_t TargetDeclared = 0;
    uint16_t TargetStored = 0;
    // On the first of a run of raw copies whose values lie side by side in
    // the source and in the target alike: how many columns the run holds
    // and their bytes, which go in one copy (see CopyRun).
    uint16_t RunColumns = 0;
    uint32_t RunBytes = 0;
};

// Whether the column's stored value can go as it is (see the two kinds of
// copy below); sets how its bytes may go. With anySize a text column of
// other bounds than the source's qualifies too, but only for the raw text
// copy: a text that copy refuses is then evaluated, never handed to the
// field from the source's bytes.
bool PrepareColumnCopy(TDataCursor& target, const TUpdateField& column, TColumnCopy& copy, bool anySize)
{
    const TFieldDescriptor& source = copy.Source;
    const bool text = source.DataType == edtString;
    const bool sameSize = source.StoredSize == column.Size;
    if (source.DataType != column.DataType || source.DataType == edtBlob || (!sameSize && !(anySize && text)) ||
        (text && source.CharCase != TFieldCharCase::fccUnchanged))
        return false;
    uint8_t bytes[FieldDescriptorSize];
    target.GetFieldDescriptor(copy.TargetNo, bytes);
    const TFieldDescriptor field = TFieldDescriptor::FromBytes(bytes);
    copy.TargetOffset = field.ValueOffset;
    copy.TargetDeclared = field.DeclaredSize;
    copy.TargetStored = field.StoredSize;
    if (target.HasComputedFields || field.Computed || field.DataType != source.DataType ||
        field.StoredSize != column.Size)
        return sameSize;
    const auto fixed = [](const TFieldDescriptor& f) { return StoredAsBytes(f.DataType) && !IsAutoIncField(f); };
    copy.Raw = sameSize && fixed(field) && fixed(source);
    copy.RawText = text && field.CharCase == TFieldCharCase::fccUnchanged && field.DeclaredSize <= field.StoredSize &&
                   source.DeclaredSize <= source.StoredSize && (anySize || field.DeclaredSize == source.DeclaredSize);
    return sameSize || copy.RawText;
}

// A stored text goes as it is when writing it would give the same bytes:
// a NULL, or a text up to the terminator or the declared size that ends in
// no blank with every byte after it zero, and that the target's declared
// size holds whole (a text cut to it could end in a blank, which writing
// keeps); the target's bytes after it are zero. Anything else (a value
// written by other means) is written as the general route writes it.
bool CopyText(uint8_t* flag, const uint8_t* stored, const TColumnCopy& copy)
{
    const TFieldDescriptor& source = copy.Source;
    const uint8_t* text = stored + 1;
    if (*stored == 0) {
        *flag = 0;
        std::memset(flag + 1, 0, copy.TargetStored);
        return true;
    }
    const size_t length = strnlen(reinterpret_cast<const char*>(text), source.DeclaredSize);
    if (length == 0 || length > copy.TargetDeclared || text[length - 1] == ' ')
        return false;
    static constexpr uint8_t zeros[UINT8_MAX + 1] = {};
    if (std::memcmp(text + length, zeros, source.StoredSize - length) != 0)
        return false;
    *flag = 1;
    std::memcpy(flag + 1, text, length);
    std::memset(flag + 1 + length, 0, copy.TargetStored - length);
    return true;
}

// Marks the runs of raw copies from one table whose values (flag byte and
// stored bytes) follow one another in the source record and in the target
// record alike, as a table's columns copied in their order do.
void FindCopyRuns(std::vector<TColumnCopy>& copies)
{
    const auto follows = [](const TColumnCopy& before, const TColumnCopy& next) {
        const uint32_t size = 1u + before.Source.StoredSize;
        return next.Raw && next.Table == before.Table && next.Source.ValueOffset == before.Source.ValueOffset + size &&
               next.TargetOffset == before.TargetOffset + size;
    };
    for (size_t first = 0; first < copies.size();) {
        size_t end = first + 1;
        if (copies[first].Raw)
            while (end < copies.size() && follows(copies[end - 1], copies[end]))
                ++end;
        if (end - first > 1) {
            copies[first].RunColumns = static_cast<uint16_t>(end - first);
            copies[first].RunBytes = copies[end - 1].TargetOffset + 1u + copies[end - 1].Source.StoredSize -
                                     copies[first].TargetOffset;
        }
        first = end;
    }
}

// The column copies of a streamed INSERT ... SELECT, or none when any value
// needs the general route. Going through the SELECT's result record and an
// evaluation stores the source's stored value unchanged whenever the source
// and target columns share their type and stored size (no conversion, the
// same text bounds): the copy hands that stored value to the target field
// directly. A source text column with a character case is left to the
// general route, which writes it through that case once more.
std::vector<TColumnCopy> DirectColumnCopies(const TDataQuery& insert)
{
    const TDataQuery& select = *insert.InsertQuery;
    std::vector<TColumnCopy> copies;
    for (size_t i = 0; i < insert.UpdateFields.size(); ++i) {
        const TUpdateField& target = *insert.UpdateFields[i];
        const TExpToken* value = insert.UpdateValues[i]->Expression.get();
        if (!value || value->Kind != TExpTokenKind::xkColumn)
            return {};
        const auto field = std::find_if(select.ResultFields.begin(), select.ResultFields.end(), [&](const auto& f) {
            return f->ResultNumber == value->FieldNo;
        });
        if (field == select.ResultFields.end())
            return {};
        const TResultField& result = **field;
        const TSourceTable* table = result.SourceTable;
        if (result.IsExpression || result.CountAll || result.Aggregate != TAggregateKind::akNone || !table ||
            !table->DataCursor || table->RecordBuffer.empty() || table->DataCursor->IsRemote() ||
            result.FieldNumber <= 0)
            return {};
        TColumnCopy copy{.Table = table,
                         .Source = table->DataCursor->TableField(static_cast<uint16_t>(result.FieldNumber)),
                         .TargetNo = static_cast<uint16_t>(target.FieldNumber)};
        if (!PrepareColumnCopy(*insert.DrivingTable->DataCursor, target, copy, false))
            return {};
        copies.push_back(copy);
    }
    FindCopyRuns(copies);
    return copies;
}

// A stored value as writing it would leave it, when it can go as it is.
bool CopyStored(uint8_t* record, const uint8_t* stored, const TColumnCopy& copy)
{
    if (copy.Raw) {
        uint8_t* flag = record + copy.TargetOffset;
        const size_t size = copy.Source.StoredSize;
        *flag = *stored != 0 ? 1 : 0;
        if (*flag)
            std::memcpy(flag + 1, stored + 1, size);
        else
            std::memset(flag + 1, 0, size);
        return true;
    }
    return copy.RawText && CopyText(record + copy.TargetOffset, stored, copy);
}

// A run of raw copies as one copy of its bytes; then each value as
// CopyStored leaves it: a present flag is 1, a NULL's bytes are zero.
void CopyRun(uint8_t* record, const TColumnCopy* run)
{
    std::memcpy(record + run->TargetOffset, run->Table->Row() + run->Source.ValueOffset, run->RunBytes);
    for (const TColumnCopy* copy = run; copy != run + run->RunColumns; ++copy) {
        uint8_t* flag = record + copy->TargetOffset;
        if (*flag == 1)
            continue;
        if (*flag == 0)
            std::memset(flag + 1, 0, copy->Source.StoredSize);
        else
            *flag = 1;
    }
}

// Reads each copied column from its table's current record as the SELECT's
// result row would have it and stores it into the target record.
void CopyColumns(TDataCursor& cursor, uint8_t* record, const std::vector<TColumnCopy>& copies)
{
    for (size_t at = 0; at < copies.size(); ++at) {
        const TColumnCopy& copy = copies[at];
        if (copy.RunColumns > 1) {
            CopyRun(record, &copy);
            at += copy.RunColumns - 1u;
            continue;
        }
        const uint8_t* stored = copy.Table->Row() + copy.Source.ValueOffset;
        if (CopyStored(record, stored, copy))
            continue;
        const uint8_t* value = nullptr;
        if (IsAutoIncField(copy.Source))
            value = copy.Table->AtEnd ? nullptr : stored;
        else if (*stored != 0)
            value = stored + 1;
        cursor.SetFieldValue(copy.TargetNo, record, value == nullptr, false, value);
    }
}

// For each target column, how a row of the SELECT's result gives its value
// as it is stored (no copy: evaluated). A result column of the target
// column's type and stored size holds the bytes evaluating it would
// store, as a plain column's copy does.
std::vector<TColumnCopy> ResultRowCopies(const TDataQuery& insert)
{
    std::vector<TColumnCopy> copies(insert.UpdateFields.size());
    TDataCursor& result = *insert.InsertQuery->ResultTable;
    for (size_t i = 0; i < copies.size(); ++i) {
        const TUpdateField& target = *insert.UpdateFields[i];
        const TExpToken* value = insert.UpdateValues[i]->Expression.get();
        if (!value || value->Kind != TExpTokenKind::xkColumn || value->FieldNo == 0 ||
            value->FieldNo > result.TableFields().size())
            continue;
        TColumnCopy copy{.Table = nullptr,
                         .Source = result.TableField(value->FieldNo),
                         .TargetNo = static_cast<uint16_t>(target.FieldNumber)};
        if (PrepareColumnCopy(*insert.DrivingTable->DataCursor, target, copy, true))
            copies[i] = copy;
    }
    return copies;
}

// Runs the walk with the changed table's keys batched (when `batch`), its
// cursor named to the queries whose progress reports flush the batch. A
// failed row leaves the rows before it (those of the caller's transaction,
// or all, or those up to the last commit): their waiting keys go in first.
// A flush that fails itself leaves the transaction able only to roll back;
// the row's own error is the one reported.
template <class TRun>
auto InKeyBatch(TDataCursor& cursor, bool batch, bool removals, std::initializer_list<TDataQuery*> reporting,
                const TRun& run)
{
    if (!batch)
        return run();
    cursor.BeginKeyBatch(removals);
    for (TDataQuery* query : reporting)
        query->KeyBatchCursor = &cursor;
    const auto end = [&] {
        for (TDataQuery* query : reporting)
            query->KeyBatchCursor = nullptr;
        cursor.EndKeyBatch();
    };
    decltype(run()) result{};
    try {
        result = run();
    } catch (...) {
        try {
            end();
        } catch (...) {
        }
        throw;
    }
    end();
    return result;
}

// Reads the values of every [NOT] IN (SELECT ...) of the query's WHERE
// condition now, before its walk; true when those are all the statement's
// sub-selects and none reads the changed table, so that nothing reads that
// table's indexes while the walk changes it.
bool ReadSubSelectsAhead(const TDataQuery& query)
{
    // A sub-select is read only through its values (SubSelectSet), once
    // per run: read now, none reads a table during the walk. One the
    // condition does not hold (in a SET value, or inside another
    // sub-select) would be read later, as the walk reaches it; one over the
    // changed table itself keeps a cursor on it (a live result): either
    // leaves the keys unbatched.
    std::vector<std::pair<TDataQuery*, TExpToken*>> subSelects;
    VisitTree(query.Condition.get(), [&](TExpToken& each) {
        if (!IsSubSelectProbe(each))
            return;
        TExpToken* select = each.Arguments[1];
        auto* sub = static_cast<TDataQuery*>(select->SubQuery);
        if (std::none_of(subSelects.begin(), subSelects.end(), [sub](const auto& seen) { return seen.first == sub; }))
            subSelects.emplace_back(sub, select);
    });
    if (!query.Statement || subSelects.size() + 1 != query.Statement->QueryCount() || !query.DrivingTable ||
        !query.DrivingTable->DataCursor)
        return false;
    const TDataTable* changed = query.DrivingTable->DataCursor->Table;
    const auto readsChanged = [changed](const TDataQuery& subQuery) {
        return std::any_of(subQuery.SourceTables.begin(), subQuery.SourceTables.end(), [changed](const auto& table) {
            return !table->DataCursor || table->DataCursor->Table == changed;
        });
    };
    return std::all_of(subSelects.begin(), subSelects.end(), [&](const auto& subSelect) {
        return !readsChanged(*subSelect.first) && subSelect.first->ProbedValues(*subSelect.second);
    });
}

} // namespace

// Binding.

void TDataQuery::PrepareInsert()
{
    OpenSourceTables();
    for (auto& table : SourceTables)
        table->AllocRecordBuffer();
    DrivingTable = SourceTables.front().get();
    if (InsertSelect)
        BuildInsertSelectValues();
    BindUpdateFields(true);
    CheckUpdateValues(true);
    OpenAutoIncTables();
    if (InsertSelect)
        InsertQuery->StreamsIntoInsert = Options().StreamInsertRows && CanStreamInsertRows();
}

void TDataQuery::PrepareChange(bool isUpdate)
{
    OpenSourceTables();
    OpenAutoIncTables();
    TSourceTable* target = SourceTables.front().get();
    CheckWhereType(Condition.get());
    LinkSourceTables();
    SortSourceTables();
    // The walk changes the driving table's records: an outer join that puts
    // another table first would change that table instead.
    if (DrivingTable != target)
        RaiseSqlError("The table '" + target->CorrelationName + "' of " + StatementName(StatementKind) +
                      " must be the first table of its joins");
    PruneJoins();
    if (isUpdate) {
        BindUpdateFields(false);
        CheckUpdateValues(false);
    }
}

void TDataQuery::BindUpdateFields(bool isInsert)
{
    for (size_t i = 0; i < UpdateFields.size(); ++i) {
        TUpdateField& item = *UpdateFields[i];
        const std::string invalid = "Invalid column name '" + item.ColumnName + "' or table correlation name '" +
                                    item.TableName + "' specified in table columns";
        if (item.ColumnName == "*") {
            if (!isInsert)
                RaiseSqlError(invalid);
            TSourceTable* table = FindSourceTable(item.TableName);
            if (!table)
                RaiseSqlError(invalid);
            // The table's columns in place of the "*".
            std::vector<std::unique_ptr<TUpdateField>> added;
            for (uint16_t n = 1; n <= table->DataCursor->GetTableFieldCount(); ++n)
                if (!table->DataCursor->TableField(n).Hidden)
                    FillTarget(*added.emplace_back(std::make_unique<TUpdateField>()), *table, n);
            i = ReplaceEntry(UpdateFields, i, std::move(added));
            continue;
        }
        uint16_t fieldNo = 0;
        TSourceTable* table = FindSourceColumn(item.TableName, item.ColumnName, fieldNo);
        // A SET column of another table of UPDATE ... FROM would be written,
        // by its number, into the changed table's record.
        if (!table || fieldNo == 0 || table != DrivingTable)
            RaiseSqlError(invalid);
        FillTarget(item, *table, fieldNo);
    }
    if (UpdateFields.size() != UpdateValues.size())
        RaiseSqlError("The number of values must match the number of table columns");
    for (const auto& item : UpdateFields)
        if (item->DataType == edtBlob)
            HasBlobColumns = true;
}

void TDataQuery::CheckUpdateValues(bool isInsert)
{
    if (InsertSelect)
        return;
    const TCheckContext context{.ErrorCode = TARN_SQLPARSE, .Database = {}, .Table = {},
                                .ContextName = isInsert ? "insert values" : "update values"};
    for (size_t i = 0; i < UpdateValues.size(); ++i) {
        TUpdateValue& value = *UpdateValues[i];
        const TUpdateField& target = *UpdateFields[i];
        TExpToken* node = value.Expression.get();
        CheckExpressionTypes(context, node, nullptr, this, isInsert ? nullptr : &TDataQuery::BindSourceColumn, false,
                             false);
        if (node->Kind != TExpTokenKind::xkConstant || node->IsParameter || node->DataType == target.DataType)
            continue;
        const std::string text = node->DataType == edtString ? NodeText(*node) : value.SourceText;
        if (node->DataType == edtString && IsDateTimeType(target.DataType)) {
            TValueBuffer buffer{};
            std::memcpy(buffer.data(), text.c_str(), std::min(text.size(), buffer.size() - 1));
            if (node->IsNull || !TextToDateTimeField(buffer, target.DataType))
                RaiseSqlError("Date, time, or timestamp expression expected, instead found '" + text +
                              "' in update values");
            node->DataType = target.DataType;
            node->SubType = target.SubType;
            node->SetValueSize(target.Size);
            node->Scale = target.Scale;
            std::memcpy(node->Value.data(), buffer.data(), target.Size);
            continue;
        }
        if (!OperandTypesCompatible(TExpOperator::xoEqual, target.DataType, target.SubType, node->DataType,
                                    node->SubType))
            RaiseSqlError("Type mismatch between column '" + target.SourceText + "' and constant '" + text +
                          "' in update values");
    }
}

void TDataQuery::BuildInsertSelectValues()
{
    UpdateValues.clear();
    for (const auto& field : InsertQuery->ResultFields) {
        auto value = std::make_unique<TUpdateValue>();
        value->SourceText = field->SourceText;
        TExpTreePtr column(AllocExpToken());
        column->Kind = TExpTokenKind::xkColumn;
        column->FieldNo = static_cast<uint16_t>(field->ResultNumber);
        column->ColumnName = field->ResultName;
        column->TableName = field->TableName;
        column->DataType = field->ResultDataType;
        column->SubType = field->ResultSubType;
        column->SetValueSize(field->ResultSize);
        column->Scale = field->ResultScale;
        column->Text = field->SourceText;
        value->Expression = std::move(column);
        UpdateValues.push_back(std::move(value));
    }
}

// Storing.

void WriteBlobValue(TDataCursor& cursor, uint16_t fieldNo, uint8_t* record, const uint8_t* bytes, int32_t length,
                    bool truncate)
{
    int32_t size = 0;
    int16_t code = cursor.OpenBlob(fieldNo, record, size, true, true, 2);
    if (code == 0 && truncate)
        code = cursor.TruncateBlob(fieldNo, record, true, 0);
    if (code == 0 && length > 0)
        code = cursor.PutBlob(fieldNo, record, 0, length, bytes, true);
    if (code != 0)
        RaiseEngineError(static_cast<uint16_t>(code), EngineErrorContext{.Table = cursor.TableName});
}

void TDataQuery::StoreValue(TDataCursor& cursor, uint8_t* record, const TUpdateField& target,
                            const TUpdateValue& source, const TExpToken& value, bool isUpdate)
{
    const uint16_t fieldNo = static_cast<uint16_t>(target.FieldNumber);
    if (target.DataType == edtBlob) {
        if (value.IsNull && !isUpdate) {
            cursor.SetFieldValue(fieldNo, record, true, false, nullptr);
            return;
        }
        // An updated record's blob is cut first (a NULL leaves it empty).
        const bool text = value.DataType == edtString || IsMemoSubType(value.SubType);
        const int32_t length = value.IsNull ? 0 : std::max<int32_t>(0, value.Size - (text ? 1 : 0));
        WriteBlobValue(cursor, fieldNo, record, value.Value.data(), length, isUpdate);
        return;
    }
    if (value.IsNull) {
        cursor.SetFieldValue(fieldNo, record, true, false, nullptr);
        return;
    }
    // A value of the column's own type is stored from where it stands: the
    // buffer below would hold the same bytes, and only a conversion needs
    // a buffer of its own.
    if (value.DataType == target.DataType && value.Value.size() >= ValueBufferSize) {
        cursor.SetFieldValue(fieldNo, record, false, false, value.Value.data());
        return;
    }
    TValueBuffer buffer{};
    std::memcpy(buffer.data(), value.Value.data(), std::min(buffer.size(), value.Value.size()));
    if (value.DataType != target.DataType &&
        !ConvertFieldValue(value.DataType, static_cast<uint8_t>(std::clamp<int32_t>(value.Size, 0, 255)), value.Scale,
                           target.DataType, target.Size, target.Scale, buffer))
        RaiseSqlError("Type mismatch between column " + target.ColumnName + " and constant value " + source.SourceText +
                      (isUpdate ? " in UPDATE statement" : " in INSERT statement"));
    cursor.SetFieldValue(fieldNo, record, false, false, buffer.data());
}

void TDataQuery::StoreValues(uint8_t* record, bool isUpdate, const uint8_t* selectRecord,
                             const std::vector<bool>* stored)
{
    TDataCursor& cursor = *DrivingTable->DataCursor;
    for (size_t i = 0; i < UpdateFields.size(); ++i) {
        if (stored && (*stored)[i])
            continue;
        TUpdateValue& source = *UpdateValues[i];
        const TExpToken* value = nullptr;
        if (isUpdate && !selectRecord) {
            value = RowValue(source.Expression.get(), source.Program);
        } else {
            // An INSERT's values name no column of a source row.
            if (!source.Program || source.Program->Tree() != source.Expression.get()) {
                ProgramsCompiled = true;
                source.Program = std::make_unique<TCompiledExpression>(source.Expression.get(), TColumnLocator{},
                                                                       LanguageId, SortId);
            }
            value = selectRecord
                        ? source.Program->Evaluate(selectRecord, InsertQuery, &TDataQuery::GetResultColumnValue)
                        : source.Program->Evaluate(nullptr, this, nullptr);
        }
        StoreValue(cursor, record, *UpdateFields[i], source, *value, isUpdate);
    }
}

// The statement's transaction.

TStatementTransaction::TStatementTransaction(TDataQuery& query) : query_(query)
{
    TSourceTable& target = *query.DrivingTable;
    directory_ = target.Directory;
    if (!directory_->InTransaction()) {
        if (!query.CommitIntervalGiven) {
            const TDataSession& session = directory_->Session();
            const int32_t recordSize = std::max<int32_t>(1, target.DataCursor->GetRecordSize());
            query.CommitInterval = std::min(2 * session.RecordCacheBytes / recordSize, session.RecordCacheLimit);
        }
        directory_->BeginTransaction();
        started_ = true;
    } else if (!query.CommitIntervalGiven) {
        directory_->TakeSavePoint();
        savePoint_ = true;
    }
    intervalCommits_ = (started_ || query.CommitIntervalGiven) && query.CommitInterval > 0;
}

TStatementTransaction::~TStatementTransaction()
{
    if (savePoint_) {
        // The caller's transaction goes on without this statement's rows.
        try {
            directory_->RollBackToSavePoint();
        } catch (...) {
        }
    }
    if (!started_)
        return;
    // An error escaped the run: the intervals committed so far stay.
    try {
        directory_->RollbackTransaction();
    } catch (...) {
    }
}

bool TStatementTransaction::RowDone(int32_t rows)
{
    if (!intervalCommits_ || rows % query_.CommitInterval != 0)
        return false;
    query_.DrivingTable->DataCursor->FlushKeyBatch();
    // A commit takes the database out of its transaction while the tables
    // go on in theirs. The caller's transaction goes on past the interval,
    // even one that failed, so that its own COMMIT or ROLLBACK ends it.
    const auto resumeCallers = [this] {
        if (!started_)
            directory_->BeginTransaction();
    };
    try {
        directory_->CommitTransaction(false, query_.CommitFlush);
    } catch (...) {
        try {
            resumeCallers();
        } catch (...) {
            // The commit's failure is the one reported.
        }
        throw;
    }
    resumeCallers();
    query_.DrivingTable->DataCursor->SaveChangeCounters();
    return true;
}

int32_t TStatementTransaction::RowsToLockAhead(int32_t rows) const
{
    if (!started_)
        return 0;
    return intervalCommits_ ? query_.CommitInterval - rows % query_.CommitInterval : INT32_MAX;
}

void TStatementTransaction::Finish(int32_t rows, int64_t walked, bool complete)
{
    if (savePoint_) {
        savePoint_ = false;
        directory_->DropSavePoint();
    }
    if (started_) {
        query_.DrivingTable->DataCursor->FlushKeyBatch();
        started_ = false;
        directory_->CommitTransaction(true, query_.CommitFlush);
    }
    query_.PlanRowsDone(walked, rows);
    if (!complete) {
        bool abort = false;
        query_.ReportProgress(100, abort);
    }
}

// The runs.

void TDataQuery::ExecuteInsertValues()
{
    TDataCursor& cursor = *DrivingTable->DataCursor;
    cursor.SetSuppressAutoInc(NoAutoInc);
    RowsAffected = 0;
    uint8_t* record = DrivingTable->RecordBuffer.data();
    PlanSetupDone();
    Plan.Step("one row inserted");
    cursor.InitNewRecord(record);
    StoreValues(record, false, nullptr);
    cursor.AppendRecord(record);
    RowsAffected = 1;
    PlanRowsDone(0, 1);
}

// The SELECT's rows can go straight into the table when it needs its whole
// result for nothing (no grouping, DISTINCT, ordering or UNION), its values
// cannot fail on any row (one that fails must fail before any row is
// written, as it does while the result table is being written), no BLOB
// travels through a result record, no other statement part runs first, and
// it reads no table the INSERT writes: reading its own new rows, it would
// never end.
bool TDataQuery::CanStreamInsertRows() const
{
    const TDataQuery& select = *InsertQuery;
    if (select.LiveResult || select.HasUnion || select.IsUnionPart || select.HasGroupBy || select.AllAggregates ||
        select.Distinct || select.HasOrderBy || select.HasComputedBlob || select.HasBlobColumns ||
        select.WithLocks || !select.FunctionTables.empty() || !select.TargetTable.empty() || HasBlobColumns ||
        !Statement || Statement->QueryCount() != 2)
        return false;
    for (const auto& field : select.ResultFields)
        if ((field->IsExpression && (field->Aggregate != TAggregateKind::akNone || !field->Expression ||
                                     !CannotFail(field->Expression.get()))) ||
            field->ResultDataType == edtBlob)
            return false;
    for (const auto& table : select.SourceTables)
        if (!table->DataCursor || SameTable(*table->DataCursor, *DrivingTable->DataCursor))
            return false;
    return true;
}

bool TDataQuery::StreamInsertSelect()
{
    TDataQuery& select = *InsertQuery;
    // The SELECT's own run up to its rows.
    select.StartPlan();
    select.StartSourceTables();
    select.ResultTable->DropAllFilters();
    select.ResultTable->EmptyTable();
    select.FilterAndOrderSources();
    if (!CannotFail(select.RowCondition.get()) || !CannotFail(select.JoinRowCondition.get())) {
        select.ExecuteSelect();
        select.ResultTable->Refresh();
        select.RowsAffected = select.ResultTable->GetRecordCount();
        return false;
    }
    const std::vector<TColumnCopy> copies =
        Options().CopyStoredValues ? DirectColumnCopies(*this) : std::vector<TColumnCopy>();
    select.RowSinkReadsSources = !copies.empty();
    const auto copy = [&](uint8_t* record) { CopyColumns(*DrivingTable->DataCursor, record, copies); };
    InsertRows(copies.empty() ? "rows streamed from the SELECT, values evaluated"
                              : "rows streamed from the SELECT, stored bytes copied",
               copy, [&](const std::function<void(const uint8_t*)>& insert) {
                   select.PlanSetupDone();
                   select.Plan.Step("rows streamed into the INSERT");
                   select.RowSink = insert;
                   bool complete = false;
                   try {
                       select.ReadResultRows(nullptr, nullptr, complete);
                   } catch (...) {
                       select.RowSink = nullptr;
                       throw;
                   }
                   select.RowSink = nullptr;
                   return complete;
               });
    return true;
}

void TDataQuery::ExecuteInsertSelect()
{
    if (InsertQuery->StreamsIntoInsert && StreamInsertSelect())
        return;
    // Each record of the SELECT's result is a row of the target.
    class TInsertEach final : public TRowSink {
    public:
        TInsertEach(const std::function<void(const uint8_t*)>& insert, const uint8_t* row) : insert_(insert), row_(row)
        {
        }
        bool Passes() override { return true; }
        TNext Take() override
        {
            insert_(row_);
            return TNext::Row;
        }

    private:
        const std::function<void(const uint8_t*)>& insert_;
        const uint8_t* row_;
    };
    TDataCursor& source = *InsertQuery->ResultTable;
    InsertRows("rows inserted from the SELECT's result", {}, [&](const std::function<void(const uint8_t*)>& insert) {
        std::vector<uint8_t> selected(std::max<size_t>(source.GetRecordSize(), source.RecordBufferSize));
        TInsertEach sink(insert, selected.data());
        const TRowWalk walk = WalkRecords(source, selected.data(), sink);
        Plan.RowsRead = RowsAffected;
        return walk.Complete;
    });
}

void TDataQuery::InsertRows(const char* step, const std::function<void(uint8_t* record)>& copy,
                            const std::function<bool(const std::function<void(const uint8_t*)>& insert)>& read)
{
    RefreshSourceTables();
    TDataCursor& cursor = *DrivingTable->DataCursor;
    cursor.SetSuppressAutoInc(NoAutoInc);
    RowsAffected = 0;
    TStatementTransaction transaction(*this);
    uint8_t* record = DrivingTable->RecordBuffer.data();
    int32_t rows = 0;
    PlanSetupDone();
    Plan.Step(step);
    const std::vector<TColumnCopy> resultCopies =
        Options().CopyStoredValues ? ResultRowCopies(*this) : std::vector<TColumnCopy>(UpdateFields.size());
    std::vector<bool> copied(UpdateFields.size());
    const auto insert = [&](const uint8_t* row) {
        cursor.InitNewRecord(record);
        if (row) {
            for (size_t i = 0; i < resultCopies.size(); ++i)
                copied[i] = CopyStored(record, row + resultCopies[i].Source.ValueOffset, resultCopies[i]);
            StoreValues(record, false, row, &copied);
        } else {
            copy(record);
        }
        cursor.AppendRecord(record);
        transaction.RowDone(++rows);
        RowsAffected = rows;
    };
    // The SELECT's progress reports, while it streams, flush the batch too.
    const bool complete =
        InKeyBatch(cursor, Options().BatchInsertKeys, false, {this, InsertQuery}, [&] { return read(insert); });
    transaction.Finish(rows, 0, complete);
}

// The most records whose keys wait for one flush of the key batch.
constexpr int32_t MaxWaitingRemovals = 8192;
// The rows a change of one table makes before it covers the records ahead
// with one range lock.
constexpr int32_t ChangedRowsBeforeCover = 64;

void TDataQuery::ExecuteChange(bool isUpdate)
{
    TDataCursor& cursor = *DrivingTable->DataCursor;
    if (isUpdate)
        cursor.SetSuppressAutoInc(NoAutoInc);
    // An UPDATE writes its SET columns into the record the walk read (and
    // the locked read proved current): the indexes of no SET column keep
    // their keys, settled once here rather than compared at every row. A
    // computed field may follow any column.
    struct TChangedFields {
        TDataCursor& Cursor;
        ~TChangedFields() { Cursor.LimitChangesTo({}); }
    } changedFields{cursor};
    if (isUpdate && !cursor.HasComputedFields && !cursor.IsRemote()) {
        std::vector<uint16_t> fields;
        for (const auto& field : UpdateFields)
            fields.push_back(static_cast<uint16_t>(field->FieldNumber));
        cursor.LimitChangesTo(fields);
    }
    RowsAffected = 0;
    StartSourceTables();
    FilterAndOrderSources();
    // A change to a key of the walked order must not bring the record round
    // again: the changed table is walked in record order.
    DrivingTable->DataCursor->WalkFiltersInRecordOrder();
    PlanSetupDone();
    TStatementTransaction transaction(*this);
    // The keys of deleted records may wait until the next commit when
    // nothing reads the table's indexes meanwhile: one table, and no
    // sub-select left to read its result (which might be the table) once
    // the walk has begun; the change walks in record order, and the cursor
    // lets a key wait only where its walk stands on no key. The flush before
    // each progress report keeps the indexes whole for whatever the report
    // hands control to.
    const bool batchKeys = Options().BatchRemovedKeys && SourceTables.size() == 1 && Statement &&
                           (Statement->QueryCount() == 1 || ReadSubSelectsAhead(*this));
    class TChangeRows final : public TRowSink {
    public:
        TChangeRows(TDataQuery& query, TStatementTransaction& transaction, bool isUpdate, bool batchKeys)
            : query_(query), transaction_(transaction), cursor_(*query.DrivingTable->DataCursor),
              record_(query.DrivingTable->RecordBuffer.data()), update_(isUpdate), batchKeys_(batchKeys),
              // Every row walked changes: one table, its whole condition
              // served by the table's filters.
              lockRuns_(query.SourceTables.size() == 1 && !query.JoinRowCondition && !query.RowCondition),
              // The walk's next step reads its next record over the buffer:
              // only a joined row, whose record may come round again with
              // the next row of another table, or a record with BLOBs needs
              // the record as stored.
              rereadChanged_(query.SourceTables.size() > 1 || query.HasBlobColumns)
        {
        }
        bool Passes() override { return query_.RowPasses(); }
        TNext Take() override { return update_ ? Update() : Delete(); }
        int32_t Rows = 0;

    private:
        TNext Update()
        {
            const int32_t id = TDataCursor::GetBufferRecordId(record_);
            if (cursor_.CurrentRecord)
                LockRowsAhead(cursor_.CurrentRecord->RecordNo);
            try {
                const int16_t code = cursor_.LockWalkedRecord(record_);
                if (code != 0)
                    RaiseEngineError(static_cast<uint16_t>(code), EngineErrorContext{.Table = cursor_.TableName});
                query_.StoreValues(record_, true, nullptr);
                cursor_.ModifyRecord(record_, true, false);
                if (rereadChanged_)
                    cursor_.GetCurRecord(record_, false);
            } catch (...) {
                cursor_.CancelRecord();
                throw;
            }
            // A joined walk brings a record round once per matching row: it
            // counts once.
            if (id != lastUpdated_) {
                lastUpdated_ = id;
                RowChanged();
            }
            return TNext::Row;
        }
        TNext Delete()
        {
            const int32_t deleted = cursor_.CurrentRecord ? cursor_.CurrentRecord->RecordNo : 0;
            if (deleted > 0)
                LockRowsAhead(deleted);
            // In index order the cursor stands on the nearest record left;
            // the walk's next read must yield the one that followed the
            // deleted record.
            if (!cursor_.DeleteWalkedRecord() && cursor_.CurrentRecord && !cursor_.Bof && !cursor_.Eof &&
                cursor_.CurrentRecord->RecordNo > deleted)
                cursor_.GetPriorRecord(nullptr);
            RowChanged();
            return TNext::OuterRow;
        }
        // Before the change of the walk's current record: the records ahead
        // that the statement's transaction will change locked together
        // (every row walked changes), or, once the statement has changed
        // many rows of its one table, the records ahead covered by one range
        // lock. The records up to heldThrough_ (the last locked or covered;
        // 0 for none) are held until the next commit by the run or range
        // the statement took ahead: their rows need not ask again.
        void LockRowsAhead(int32_t recordNo)
        {
            if (recordNo <= heldThrough_)
                return;
            const int32_t ahead = transaction_.RowsToLockAhead(Rows);
            if (lockRuns_)
                heldThrough_ = cursor_.LockVisibleRun(cursor_.CurrentRecord->RecordNo, ahead);
            else if (query_.SourceTables.size() == 1 && Rows >= ChangedRowsBeforeCover)
                heldThrough_ = cursor_.CoverVisibleRecords(cursor_.CurrentRecord->RecordNo, ahead);
            else
                heldThrough_ = 0;
        }
        void RowChanged()
        {
            if (transaction_.RowDone(++Rows))
                heldThrough_ = 0;
            query_.RowsAffected = Rows;
            // Without interval commits (in the caller's transaction) the
            // waiting keys would grow with the statement.
            if (batchKeys_ && Rows % MaxWaitingRemovals == 0)
                cursor_.FlushKeyBatch();
        }

        TDataQuery& query_;
        TStatementTransaction& transaction_;
        TDataCursor& cursor_;
        uint8_t* record_;
        int32_t lastUpdated_ = -1;
        int32_t heldThrough_ = 0;
        const bool update_;
        const bool batchKeys_;
        const bool lockRuns_;
        const bool rereadChanged_;
    } sink(*this, transaction, isUpdate, batchKeys);
    Plan.Step(isUpdate    ? (batchKeys ? "rows updated, keys changed in key order" : "rows updated")
              : batchKeys ? "rows deleted, keys taken out in key order"
                          : "rows deleted");
    const TRowWalk walk = InKeyBatch(cursor, batchKeys, true, {this}, [&] { return WalkRows(sink); });
    transaction.Finish(sink.Rows, walk.Walked, walk.Complete);
}

} // namespace tarn
