// An expression compiled once for a run of records: a flat list of steps
// over value slots that each belong to one tree node, so that a record's
// evaluation walks no tree and copies no node. Columns the owner can place
// in the record are read from its bytes; comparisons of such a column with
// a constant (whole numbers, dates, times, texts) and LIKE with a constant
// pattern are decided on the bytes, + - * of whole-number columns and
// constants is worked out on them in one step, IF runs only the branch its
// condition chooses, and the functions of their arguments' values (text
// functions, CAST...) write the walker's own rules from their arguments'
// slots; a part no step takes is one step that hands it to the tree walker. Every value, NULL and error is the one EvaluateExpression
// gives for the same tree and record.
#pragma once

#include "isam/base/ExpOwner.h"
#include "isam/base/ExpToken.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueFunctions.h"
#include "isam/base/WholeNumberSet.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// Where a column's value lies in the records the expression is run on.
struct TStoredColumn {
    bool Nullable = true; // the byte before the value is its flag (0: NULL)
    uint32_t ValueOffset = 0;
    uint16_t StoredSize = 0;
    TEngineDataType Type = TEngineDataType::edtUnknown;
};

// A whole number, date or time column's value read from a record's stored
// bytes (dates and times as their 32-bit stored number); false when NULL.
// Inline: the steps decided on the record's bytes read one for each
// record.
inline bool ReadStoredNumber(const TStoredColumn& column, const uint8_t* record, int64_t& value)
{
    if (column.Nullable && record[column.ValueOffset - 1] == 0)
        return false;
    const uint8_t* stored = record + column.ValueOffset;
    switch (column.Type) {
    case TEngineDataType::edtSmallInt: value = ReadStored<int16_t>(stored, 2); break;
    case TEngineDataType::edtWord: value = ReadStored<uint16_t>(stored, 2); break;
    case TEngineDataType::edtDate:
    case TEngineDataType::edtTime:
    case TEngineDataType::edtInteger: value = ReadStored<int32_t>(stored, 4); break;
    default: value = ReadStored<int64_t>(stored, 8); break;
    }
    return true;
}

// Places a bound column node; false leaves the column to the value provider.
using TColumnLocator = std::function<bool(const TExpToken& column, TStoredColumn& place)>;

// What the program is run for: the tree's value, or only whether it holds.
// A condition's AND, OR and comparisons decided on the record's bytes pass
// their truth on without writing a value; Evaluate is then not available.
enum class TCompiledUse : uint8_t { Value, Condition };

class TCompiledExpression {
public:
    // Texts compare in the given language and sort order. Without a locator
    // every column goes through the provider.
    TCompiledExpression(const TExpToken* tree, const TColumnLocator& locate, uint16_t language, uint16_t sort,
                        TCompiledUse use = TCompiledUse::Value);
    TCompiledExpression(const TCompiledExpression&) = delete;
    TCompiledExpression& operator=(const TCompiledExpression&) = delete;

    // The tree's value for the record, valid until the next call; nullptr
    // for no tree.
    const TExpToken* Evaluate(const void* record, TExpressionOwner* owner, TColumnValueProvider provider);
    // Whether the tree holds for the record, as EvaluateCondition answers;
    // resultNull, when given, takes the NULL flag of the tree's value.
    bool Holds(const void* record, TExpressionOwner* owner, TColumnValueProvider provider,
               bool* resultNull = nullptr);
    // Whether the program reads nothing but the record's bytes: no column
    // through the provider, no node handed to the walker (which may read
    // blobs or run a query), no sub-select. Such a program may decide
    // records where they lie in a file's buffer, several in one call.
    bool ReadsRecordOnly() const { return readsRecordOnly_; }
    // For such a program: of the records at first, first + stride, ...
    // (bit i of `members` the i-th), the bits of those it does not hold for
    // are cleared in `members`, each as soon as it is decided, so that an
    // error leaves the ones before it decided. The test's kind is chosen
    // once for all of them.
    void KeepHolding(const uint8_t* first, size_t stride, uint32_t& members);
    const TExpToken* Tree() const { return tree_; }
    // How many nodes are handed to the tree walker: what no step takes.
    size_t WalkedNodes() const;
    // How many IF jumps and picks read the record's bytes themselves,
    // without a Boolean or a column's value written between.
    size_t BytesJumps() const;

private:
    enum class TStepKind : uint8_t {
        Load, Provide, Unary, Binary, Decide, Skip, StringCompare, Walk, CompareText, MatchText,
        // A whole-number column's comparison or BETWEEN with constants, as
        // whether the value lies in Low..High (or outside, when Negated); one
        // kind per stored width, so that the dispatch already knows the read.
        RangeSmallInt, RangeWord, RangeInteger, RangeLargeInt,
        // A whole-number column IN (or NOT IN) a list of whole constants,
        // looked up in a hashed set of them.
        InSet,
        // A condition's own steps: the truth of a value worked out by the
        // value steps Begin..End; a jump over Skip steps when the truth is
        // false or true; the NULL flag of an AND or OR decided by its left.
        Truth, IfFalse, IfTrue, Settle,
        // + - * of two whole numbers, each a stored column, a constant or
        // the value of an earlier such step, without a load step between.
        Whole,
        // A text column LIKE (or NOT LIKE) a constant pattern, read once.
        LikeText,
        // IF: a jump over the THEN branch's steps when the condition's
        // value is false; a branch's value (or slot, into Slot) taken as
        // the IF's, then a jump over the steps after it (the ELSE) by Skip.
        IfNot, Pick,
        // IfNot whose condition is decided on the record's bytes (a step
        // of decided_, at Begin) without writing its Boolean; Pick of a
        // column of the IF's own typing copied from the record's bytes, a
        // jump over the column's Load and Pick that follow, which are run
        // instead for a NULL.
        IfNotHolds, PickStored,
        // A condition's comparison of two whole numbers, each a stored
        // column, a constant or + - * of them worked out by the value steps
        // Begin..End, without a Boolean written between.
        CompareWhole,
        // A function of its arguments' values alone (the text functions,
        // LENGTH, CAST, EXTRACT, ABS, ROUND), each worked out by the steps
        // before it, as the walker would evaluate them.
        Function,
        // A condition's comparison of any value with a text or whole-number
        // constant: the value by the steps Begin..Fallback, then decided on
        // the slot where it is not NULL and of the constant's class; else
        // the comparison's own step, Fallback..End, as the walker takes it.
        CompareConstant,
        // Values kept in value slots apart from the tree's nodes: a text
        // column's view of the record, a whole-number column, a text
        // function of its arguments' slots, two texts joined by +; and a
        // slot's value written into its node for the steps that read nodes.
        SlotText, SlotWhole, SlotFunction, SlotJoin, SlotPut,
        // IN or NOT IN a sub-select, its operand a number on the record's
        // bytes looked up in the sub-select's values; where they cannot
        // decide, the node's own steps Begin..End, as the walker takes it.
        ProbeSubSelect
    };
    // An operand of a Whole step.
    struct TWholeOperand {
        enum class TSource : uint8_t { Column, Constant, Step } Source = TSource::Constant;
        TStoredColumn Column;
        int64_t Constant = 0;
        const TExpToken* Value = nullptr; // Step: the earlier step's slot
        size_t Index = 0;                 // Step: the earlier step's place in steps_
    };
    // The most Whole steps a comparison keeps its values of in registers.
    static constexpr size_t WholeRegisters = 16;
    // An argument of a walked function: its steps, run when the function
    // asks for its value, and where the value is then.
    struct TArgument {
        const TExpToken* Node = nullptr;
        size_t Begin = 0, End = 0;
        const TExpToken* Value = nullptr;
    };
    struct TStep {
        TStepKind Kind = TStepKind::Walk;
        TExpOperator Operator = TExpOperator::xoNone;
        bool Negated = false;
        const TExpToken* Node = nullptr;
        TExpToken* Out = nullptr;
        const TExpToken* Left = nullptr;
        const TExpToken* Right = nullptr;
        size_t Skip = 0; // Decide: the steps of the left operand and the operator; Skip: the arguments'
        size_t ArgumentsBegin = 0, ArgumentsEnd = 0; // Walk
        TStoredColumn Column{};
        int64_t Low = 0, High = 0; // a range step's bounds; Low above High holds for no value
        bool NullHolds = false; // the outcome for a NULL column
        bool ResultNull = false; // a condition's step: the NULL flag of the node's value
        size_t Begin = 0, End = 0; // Truth
        const char* Text = nullptr;
        size_t TextLength = 0;
        TWholeOperand Operands[2]{}; // Whole
        bool Wide = false;         // Whole: a LARGEINT result, else INTEGER
        // CompareWhole: the values of its Whole steps are kept in registers
        // rather than written into their nodes, which nothing else reads.
        bool InRegisters = false;
        std::shared_ptr<const TWholeNumberSet> Set{}; // InSet: the list's numbers
        std::shared_ptr<const TLikePattern> Pattern{}; // LikeText
        std::array<const TExpToken*, MaxFunctionValues> Values{}; // Function: its arguments' values
        bool SlotKept = false; // Function: the value is written whole, the slot's typing kept from the node
        size_t Fallback = 0;        // CompareConstant: the comparison's own step
        bool ConstantFirst = false; // CompareConstant: the constant is the left operand
        bool TextConstant = false;  // CompareConstant: Text, else the whole number Low
        TEvalSlot* Slot = nullptr; // a slot step's own; CompareConstant, SlotPut: the slot read
        std::array<const TEvalSlot*, MaxFunctionValues> Slots{}; // SlotFunction, SlotJoin: the arguments'
        TValueClass SlotClass = TValueClass::vcOther; // CompareConstant: the class of the slot's node
    };

    // Appends the steps of the node; the node's value: its slot, or the node
    // itself for a constant read where it stands.
    const TExpToken* Add(const TExpToken& node, const TColumnLocator& locate);
    bool AddOnBytes(const TExpToken& node, const TColumnLocator& locate);
    bool AddWhole(const TExpToken& node, const TColumnLocator& locate);
    void WholeOperand(const TExpToken* node, const TColumnLocator& locate, TWholeOperand& operand);
    static bool ReadOperand(const TWholeOperand& operand, const uint8_t* record, int64_t& value);
    static void RunWhole(const TStep& step, const uint8_t* record);
    // The step that decides the node on the record's bytes, when its shape
    // allows one.
    bool OnBytes(const TExpToken& node, const TColumnLocator& locate, TStep& step) const;
    bool AddIf(const TExpToken& node, const TColumnLocator& locate);
    // The jump of an IF over its THEN branch when its condition is false;
    // its index in steps_.
    size_t AddIfNot(const TExpToken& node, const TColumnLocator& locate);
    // The branch's steps and its Pick into the IF's slot, the pick's jump
    // set by the caller; the index of the first of its jumps to set.
    std::vector<size_t> AddBranch(const TExpToken& node, const TExpToken& branch, const TColumnLocator& locate,
                                  TExpToken* out);
    static bool PickStored(const TStep& step, const uint8_t* record);
    bool AddFunction(const TExpToken& node, const TColumnLocator& locate);
    // Whether the node's value can be worked out in a slot of the kind, and
    // the steps that do so; AddSlotValue adds them for a function or join,
    // and the step that writes the slot into the node's value.
    bool TakesSlot(const TExpToken& node, const TColumnLocator& locate, TEvalSlot::TKind kind) const;
    TEvalSlot* AddSlot(const TExpToken& node, const TColumnLocator& locate);
    bool AddSlotValue(const TExpToken& node, const TColumnLocator& locate);
    // A function or join whose every argument takes a slot.
    bool SlotOnly(const TExpToken& node, const TColumnLocator& locate) const;
    // The step that writes the node's slot into a node of its own.
    TExpToken* AddPut(const TExpToken& node, TEvalSlot* slot);
    void RunSlot(const TStep& step, const uint8_t* record);
    static void RunPick(const TStep& step);
    // An IN list's items as the step's set, when each is a constant the
    // column compares with as a number, or NULL.
    static bool WholeItems(const TExpToken& node, TStep& step);
    // Appends the condition steps of the node; whether its NULL flag may
    // be set.
    bool AddTest(const TExpToken& node, const TColumnLocator& locate);
    bool AddWholeComparison(const TExpToken& node, const TColumnLocator& locate);
    bool AddConstantComparison(const TExpToken& node, const TColumnLocator& locate);
    bool AddSubSelectProbe(const TExpToken& node, const TColumnLocator& locate);
    bool ConstantComparisonHolds(const TStep& step, const uint8_t* record, TExpressionOwner* owner,
                                 TColumnValueProvider provider, bool& isNull);
    bool WholeComparisonHolds(const TStep& step, const uint8_t* record) const;
    // Whether each Whole step of the comparison reads back, from its node,
    // the value it wrote: its type no wider than what it writes.
    bool FitsRegisters(const TStep& step) const;
    bool RunTests(const uint8_t* record, TExpressionOwner* owner, TColumnValueProvider provider, bool& resultNull);
    // A comparison of a whole column with a constant as the range it admits.
    static void SetRange(TStep& step, TExpOperator op, int64_t constant);
    bool BytesHold(const TStep& step, const uint8_t* record) const;
    // The kinds BytesHold decides, each writing no more than its Boolean.
    static bool DecidedOnBytes(TStepKind kind);
    TExpToken* Slot(const TExpToken& node);
    void Run(const TStep& step, const void* record, TExpressionOwner* owner, TColumnValueProvider provider,
             size_t& next);
    void RunSteps(size_t begin, size_t end, const void* record, TExpressionOwner* owner,
                  TColumnValueProvider provider);
    bool TextHolds(const TStep& step, const uint8_t* record) const;

    std::vector<TStep> steps_;
    std::vector<TStep> tests_; // a condition's steps
    std::vector<TStep> decided_; // the conditions of IfNotHolds steps
    const TStep* decidedTest_ = nullptr; // a condition of that one step
    bool condition_ = false;
    bool readsRecordOnly_ = false;
    std::vector<TArgument> arguments_;
    std::vector<std::unique_ptr<TExpToken>> slots_;
    std::vector<std::unique_ptr<TEvalSlot>> values_; // value slots, one per node the slot steps work out
    const TExpToken* tree_ = nullptr;
    const TExpToken* result_ = nullptr;
    uint16_t language_ = 0, sort_ = 0;
    std::string spare_; // the text a Function step builds, kept from record to record
    std::string textSpare_; // a compared text without its terminator, as the walker reads it
};

} // namespace tarn
