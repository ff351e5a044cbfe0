// Expression trees of the engine: the TExpToken node that filters and SQL
// expressions are built from, the process-wide pool the nodes come from, and
// the tree operations (copy, compare, free, search) every user of a tree needs.
#pragma once

#include "isam/base/ExpDataTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {

class TQueryServices;
class TSourceTable;

// Node kinds; the codes travel in the tree stream.
enum class TExpTokenKind : uint8_t {
    xkNone = 0,
    xkUnary = 1,
    xkBinary = 2,
    xkStringCompare = 3,
    xkColumn = 4,
    xkConstant = 5,
    xkSubSelect = 6,
    xkFunction = 10,
    xkPredicate = 12,
};

// Operator codes; fixed because they travel in the tree stream. The gaps are
// codes that were never assigned.
enum class TExpOperator : uint8_t {
    xoNone = 0,
    xoIsNull = 1,
    xoIsNotNull = 2,
    xoEqual = 3,
    xoNotEqual = 4,
    xoGreater = 5,
    xoLess = 6,
    xoGreaterOrEqual = 7,
    xoLessOrEqual = 8,
    xoNot = 9,
    xoAnd = 10,
    xoOr = 11,
    xoNegate = 15,
    xoPlus = 16,
    xoAdd = 17,
    xoSubtract = 18,
    xoMultiply = 19,
    xoDivide = 20,
    xoSum = 23,
    xoRunSum = 24,
    xoCount = 25,
    xoMin = 26,
    xoMax = 27,
    xoAvg = 28,
    xoLike = 32,
    xoInList = 33,
    xoInSelect = 34,
    xoUpper = 36,
    xoLower = 37,
    xoBetween = 41,
    xoNotBetween = 42,
    xoNotLike = 43,
    xoNotInList = 44,
    xoNotInSelect = 45,
    xoSubstring = 46,
    xoReplace = 47,
    xoPos = 48,
    xoOccurs = 49,
    xoTrimLeading = 50,
    xoTrimTrailing = 51,
    xoTrimBoth = 52,
    xoLength = 53,
    xoCast = 54,
    xoExtractYear = 55,
    xoExtractMonth = 56,
    xoExtractWeek = 57,
    xoExtractDay = 58,
    xoExtractDayOfWeek = 59,
    xoExtractDayOfYear = 60,
    xoExtractHour = 61,
    xoExtractMinute = 62,
    xoExtractSecond = 63,
    xoIf = 64,
    xoCoalesce = 65,
    xoIfNull = 66,
    xoAbs = 67,
    xoRound = 68,
    xoTextSearch = 69,
    xoTextOccurs = 70,
    xoLastAutoInc = 71,
    xoIdentCurrent = 72,
};

// The EXTRACT operators, one for each date or time part, hold consecutive codes.
constexpr bool IsExtractOperator(TExpOperator op)
{
    return op >= TExpOperator::xoExtractYear && op <= TExpOperator::xoExtractSecond;
}

// Written by the filter optimiser of the storage layer.
enum class TOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

// Value buffers start at, and grow in steps of, this many bytes: every fixed
// size value and strings up to 255 characters fit without reallocation.
constexpr int32_t ExpValueBufferStep = 256;

class TExpToken {
public:
    TExpToken();
    ~TExpToken() = default;
    TExpToken(const TExpToken&) = delete;
    TExpToken& operator=(const TExpToken&) = delete;

    std::string Text; // as written; several tokens joined by one blank
    TExpTokenKind Kind = TExpTokenKind::xkNone;
    TExpOperator Operator = TExpOperator::xoNone;
    TOptimizeLevel OptimizeLevel = TOptimizeLevel::olNone;
    uint8_t OptimizeDeclined = 0;
    TOptimizeLevel DeclinedLevel = TOptimizeLevel::olNone;
    int32_t EstimatedCount = -1;
    int32_t EstimatedCost = -1;
    uint8_t JoinIndex = 0;
    uint8_t JoinMarked = 0;
    std::string ColumnName; // at most 255 bytes; "*" for all columns
    uint16_t FieldNo = 0;
    std::string TableName; // correlation name, at most 255 bytes
    TSourceTable* SourceTable = nullptr; // reference only
    TQueryServices* SubQuery = nullptr; // reference only; the statement owns it
    // The value in the storage form of DataType; its size is the capacity.
    std::vector<uint8_t> Value;
    uint8_t IsNull = 0;
    uint8_t IsParameter = 0;
    int32_t CompareLength = 0;
    uint8_t CaseInsensitive = 0;
    TEngineDataType DataType = TEngineDataType::edtUnknown;
    TEngineSubType SubType = TEngineSubType::estNone;
    int32_t Size = 0; // strings count their terminating zero
    uint8_t Scale = 0;
    uint8_t BoundFromString = 0;
    TEngineDataType SavedDataType = TEngineDataType::edtUnknown;
    TEngineSubType SavedSubType = TEngineSubType::estNone;
    uint32_t SavedSize = 0;
    uint8_t SavedScale = 0;
    TExpToken* Parent = nullptr; // reference only
    TExpToken* Left = nullptr;
    TExpToken* Right = nullptr;
    TExpToken* Next = nullptr; // only in trees converted for the legacy stream
    std::vector<TExpToken*> Arguments; // may hold nil entries
    int32_t LeftOffset = 0;
    int32_t RightOffset = 0;
    int32_t NextOffset = 0;
    int32_t ArgumentsOffset = 0;
    int32_t WritePos = 0;
    int32_t ReadPos = 0;

    int32_t ValueCapacity() const { return static_cast<int32_t>(Value.size()); }
    // Grows the buffer to at least n bytes in steps of 256, zero-filling;
    // never shrinks; n < 1 frees it.
    void SetBufferSize(int32_t n);
    void SetValueSize(int32_t n);
    void Reset();
    // Shallow copy: operands and arguments are shared with the source.
    void CopyFrom(const TExpToken& source);
    TExpToken* GetArgument(size_t i) const;
    void SetArgument(size_t i, TExpToken* node);
    bool SameNode(const TExpToken& other) const;
};

// The process-wide node pool; it locks itself, so any thread may use it.
class TExpTokenStack {
public:
    static constexpr size_t Capacity = 256;
    TExpTokenStack();
    ~TExpTokenStack();
    TExpToken* Alloc();
    void Release(TExpToken* node);
    size_t Count() const;
    // Destroys every pooled node, newest first (the base library's
    // shut-down calls it).
    void Clear();

private:
    mutable std::mutex Lock;
    std::vector<TExpToken*> Nodes;
};

TExpTokenStack& ExpTokenPool();

TExpToken* AllocExpToken();
void ReleaseExpToken(TExpToken*& node);
void FreeExpressionTree(TExpToken*& tree);
TExpToken* CopyExpressionTree(const TExpToken* tree);
bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b);
TExpToken* FindFirstColumn(TExpToken* tree);

// Holds a tree and frees it with FreeExpressionTree unless released.
struct ExpTreeDeleter {
    void operator()(TExpToken* tree) const { FreeExpressionTree(tree); }
};
using TExpTreePtr = std::unique_ptr<TExpToken, ExpTreeDeleter>;

} // namespace tarn
