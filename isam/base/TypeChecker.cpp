// The type checker walks the tree once, top-down for parents and rewrites,
// bottom-up for types: every operand is typed before its operator is. Every
// failure goes out through RaiseEngineError with the caller's code, so the
// filter and the SQL paths report in their own terms.
#include "isam/base/TypeChecker.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ExpTypeClasses.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/TreeQueries.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueValidators.h"
#include "isam/base/StatementServices.h"

#include <algorithm>
#include <cstring>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

namespace {

// A BLOB counts as text only when its subtype is memo; other BLOB subtypes are refused wherever a
// string or memo is required.
bool IsTextType(const TExpToken& node)
{
    return node.DataType == edtString || (node.DataType == edtBlob && node.SubType == TEngineSubType::estMemo);
}

// Tests for a literal NULL in the expression. A column that may hold NULL does not count, since
// its value is not known when the tree is checked.
bool IsNullConstant(const TExpToken& node) { return node.Kind == xkConstant && node.IsNull; }

// Supplies the noun for mismatch messages. Kinds outside the list, such as predicates and
// sub-selects, give an empty noun, so the message then names them by their quoted text alone.
std::string KindName(const TExpToken& node)
{
    switch (node.Kind) {
    case xkUnary:
    case xkBinary: return "expression";
    case xkColumn: return "column";
    case xkConstant: return "constant";
    case xkFunction: return "function";
    default: return "";
    }
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The node's text constant converted in place into the storage form of a
// date, time or timestamp; false for a text that is not one.
bool ConvertDateTimeText(TExpToken& node, TEngineDataType type)
{
    // The text is copied out first because the node's own buffer is resized and overwritten
    // further down.
    const std::string text = NodeText(node);
    TValueBuffer buffer{};
    // The buffer starts zeroed and the copy stops one byte short of its end, so the text stays
    // zero-terminated; a longer text is cut off there.
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
    // Leaving here means the node has not been touched. EXTRACT relies on that to try one type
    // after another on the same text, and the error messages rely on it to quote the text.
    if (!TextToDateTimeField(buffer, type))
        return false;
    const int32_t size = type == edtTimeStamp ? 8 : 4;
    node.SetBufferSize(size);
    // Clears what is left of the old characters before the binary value goes in. Text is left
    // alone, so the constant can still be quoted as it was written.
    std::fill(node.Value.begin(), node.Value.end(), 0);
    std::memcpy(node.Value.data(), buffer.data(), static_cast<size_t>(size));
    node.DataType = type;
    node.SubType = TEngineSubType::estNone;
    node.SetValueSize(size);
    node.IsNull = 0;
    return true;
}

// Sets the four fields that describe a result and nothing else: Kind, Operator and the stored
// value stay as they were.
void SetResult(TExpToken& node, TEngineDataType type, TEngineSubType subType, int32_t size, uint8_t scale)
{
    node.DataType = type;
    node.SubType = subType;
    node.SetValueSize(size);
    node.Scale = scale;
}

// One recursive walk over a tree. Check dispatches on the node's kind, and the Check methods for
// operators, functions and predicates call it again for their operands before they read the
// operands' types. Nodes are changed in place, so a pointer held by a parent stays valid when a
// constant turns into a column or a Boolean column into a comparison.
class TTypeChecker {
public:
    TTypeChecker(const TCheckContext& context, TExpressionOwner* owner, TColumnBinder binder, bool expandBooleans)
        : context_(context), owner_(owner), binder_(binder), expandBooleans_(expandBooleans)
    {
    }

    void Check(TExpToken* node, TExpToken* parent, bool bindStrings);

    // Being const and noreturn, it can be called from the const helpers and from
    // CheckDataTypeArguments, and code after a failed test may rely on the test having passed.
    [[noreturn]] void Fail(const std::string& message) const
    {
        RaiseEngineError(static_cast<uint16_t>(context_.ErrorCode), "", "", context_.Database, context_.Table, "",
                         "", message);
    }
    // The fixed text of a message followed by " in " and the context name
    // (most fixed texts already end with "in ").
    [[noreturn]] void FailIn(const std::string& fixedText) const { Fail(fixedText + context_.ContextName); }

private:
    void RebindStringConstant(TExpToken& node);
    void CheckUnary(TExpToken& node, bool bindStrings);
    void CheckBinary(TExpToken& node, bool bindStrings);
    void CheckColumn(TExpToken& node);
    void CheckSubSelect(TExpToken& node);
    void CheckFunction(TExpToken& node, bool bindStrings);
    void CheckPredicate(TExpToken& node, bool bindStrings);
    void CheckResultArguments(TExpToken& node, const std::string& name, size_t first);
    void ApplyBooleanRule(TExpToken& node);
    void ConvertDateTextOrFail(TExpToken& stringOperand, TEngineDataType type) const;

    // Fetches an argument without checking it, for arguments already typed or deliberately kept
    // out of Check. A missing one raises an error, so callers need no null test; optional
    // arguments are probed with GetArgument instead.
    TExpToken& Argument(TExpToken& node, size_t i) const
    {
        TExpToken* argument = node.GetArgument(i);
        if (!argument)
            FailIn("Missing function argument in ");
        return *argument;
    }
    // The returned reference is to be read after the check, when the argument has its final kind
    // and type. It stays valid through a rewrite because rewrites happen inside the same node.
    TExpToken& CheckArgument(TExpToken& node, size_t i, bool bindStrings)
    {
        TExpToken& argument = Argument(node, i);
        Check(&argument, &node, bindStrings);
        return argument;
    }
    // The list and sub-select forms share one name, so a mismatch in either reads as IN or NOT IN.
    // The argument quoted is the one that failed, which may be the tested value or one of the
    // items.
    [[noreturn]] void FailPredicate(const TExpToken& node, const TExpToken& argument) const
    {
        static const char* const names[] = {"LIKE", "NOT LIKE", "IN", "NOT IN", "BETWEEN", "NOT BETWEEN"};
        const char* name = "";
        switch (node.Operator) {
        case xoLike: name = names[0]; break;
        case xoNotLike: name = names[1]; break;
        case xoInList:
        case xoInSelect: name = names[2]; break;
        case xoNotInList:
        case xoNotInSelect: name = names[3]; break;
        case xoBetween: name = names[4]; break;
        case xoNotBetween: name = names[5]; break;
        default: break;
        }
        Fail("Type mismatch between " + std::string(name) + " operator and expression " + Quoted(argument.Text) +
             " in " + context_.ContextName);
    }

    // Held by reference: the context must outlive the checker, which holds here because checkers
    // live for a single call.
    const TCheckContext& context_;
    TExpressionOwner* owner_;
    TColumnBinder binder_;
    bool expandBooleans_;
};

void TTypeChecker::Check(TExpToken* node, TExpToken* parent, bool bindStrings)
{
    if (!node)
        return;
    // Parent is set before the children are visited because ApplyBooleanRule reads it to decide
    // whether a Boolean stands as a condition.
    node->Parent = parent;
    // This comes before the switch so that a constant which turns into a column continues through
    // CheckColumn and gets the same binding and Boolean treatment as a column written without
    // quotes. Parameters are left out and stay values even when their text matches a column name.
    if (bindStrings && node->Kind == xkConstant && node->DataType == edtString && !node->IsParameter)
        RebindStringConstant(*node);
    switch (node->Kind) {
    case xkUnary: CheckUnary(*node, bindStrings); break;
    case xkBinary: CheckBinary(*node, bindStrings); break;
    case xkColumn: CheckColumn(*node); break;
    case xkSubSelect: CheckSubSelect(*node); break;
    case xkFunction: CheckFunction(*node, bindStrings); break;
    case xkPredicate: CheckPredicate(*node, bindStrings); break;
    // Constants and other kinds keep the type they arrived with.
    default: break;
    }
}

// A quoted text may name a column ('City' = 'Rome'); it stays a constant
// unless the binder knows the name.
void TTypeChecker::RebindStringConstant(TExpToken& node)
{
    // The binder receives the whole node, so the candidate name has to be in ColumnName before the
    // call; it is cleared again on the paths where the node stays a constant. An empty text and
    // "*" are not tried as names.
    node.ColumnName = node.Text;
    if (node.ColumnName.empty() || node.ColumnName == "*") {
        node.ColumnName.clear();
        return;
    }
    // The constant's type is saved before the binder runs, as binding may replace it.
    // RestoreStringConstant puts these fields back if the comparison later shows that the text was
    // meant literally.
    node.SavedDataType = node.DataType;
    node.SavedSubType = node.SubType;
    node.SavedSize = static_cast<uint32_t>(node.Size);
    node.SavedScale = node.Scale;
    if (binder_ && binder_(owner_, node)) {
        node.Kind = xkColumn;
        // Marks the column as one that started as quoted text, which makes it a candidate for
        // being turned back in CheckBinary.
        node.BoundFromString = 1;
    } else {
        node.ColumnName.clear();
    }
}

void TTypeChecker::CheckUnary(TExpToken& node, bool bindStrings)
{
    TExpToken* operand = node.Left;
    // The operand is typed first and may change shape: with Boolean expansion on, NOT Active has
    // become NOT (Active = True) by the time the operator is tested. A missing operand is reported
    // as a mismatch with an empty name.
    Check(operand, &node, bindStrings);
    if (!operand || !UnaryOperandAccepted(node.Operator, operand->DataType))
        Fail("Type mismatch between " + Quoted(node.Text) + " operator and " + Quoted(operand ? operand->Text : "") +
             " in " + context_.ContextName);
    SetResult(node, UnaryResultType(node.Operator, operand->DataType), UnaryResultSubType(node.Operator, operand->SubType),
              operand->Size, operand->Scale);
}

// Undoes RebindStringConstant from the saved fields. Text and the stored value are not saved or
// rewritten, so binding must leave them as they were for the constant to be whole again.
void RestoreStringConstant(TExpToken& column)
{
    column.Kind = xkConstant;
    column.ColumnName.clear();
    column.BoundFromString = 0;
    column.DataType = column.SavedDataType;
    column.SubType = column.SavedSubType;
    column.SetValueSize(static_cast<int32_t>(column.SavedSize));
    column.Scale = column.SavedScale;
}

void TTypeChecker::CheckBinary(TExpToken& node, bool bindStrings)
{
    // Both sides are visited before the test for missing ones, since Check accepts a null node.
    // The steps after that depend on their order: text is restored first, then date texts are
    // converted, then the types are compared.
    Check(node.Left, &node, bindStrings);
    Check(node.Right, &node, bindStrings);
    if (!node.Left || !node.Right)
        FailIn("Missing operand in ");
    TExpToken& left = *node.Left;
    TExpToken& right = *node.Right;

    // Two columns compared: one of them was meant as text (Name = 'City').
    const auto columnSide = [](const TExpToken& operand) {
        // A function counts as a column side when a column lies anywhere below it, so UPPER(Name)
        // = 'City' is treated like Name = 'City'.
        return operand.Kind == xkColumn || (operand.Kind == xkFunction && ExpressionHasColumn(&operand));
    };
    // The range test depends on the comparison operators standing together in the enumeration,
    // from xoEqual to xoLessOrEqual. An operator added between them would be included here.
    const bool comparisonOrAdd = (node.Operator >= xoEqual && node.Operator <= xoLessOrEqual) || node.Operator == xoAdd;
    if (columnSide(left) && columnSide(right) && comparisonOrAdd && !node.JoinMarked) {
        TExpToken* leftColumn = FindFirstColumn(&left);
        TExpToken* rightColumn = FindFirstColumn(&right);
        // The right side is given back first, and at most one side changes. If both names are
        // known columns, 'City' = 'Name' keeps City as the column and makes 'Name' text again. In
        // 'City' = Name the right side was not quoted, so the left one goes back. Two columns
        // written without quotes stay as they are.
        if (rightColumn && rightColumn->BoundFromString)
            RestoreStringConstant(*rightColumn);
        else if (leftColumn && leftColumn->BoundFromString)
            RestoreStringConstant(*leftColumn);
    }

    // A date, time or timestamp against a text constant: the text is read
    // as that type once, here. A text column is not converted: its value
    // arrives per record and would not match the new type.
    if (left.Kind == xkConstant || right.Kind == xkConstant) {
        // At most one side is converted, and it takes the type of the other. A text restored just
        // above is included: with a date column on the left and 'City' on the right, 'City' is
        // read as a date and raises an error.
        if (IsDateTimeType(left.DataType) && right.DataType == edtString && right.Kind == xkConstant)
            ConvertDateTextOrFail(right, left.DataType);
        else if (IsDateTimeType(right.DataType) && left.DataType == edtString && left.Kind == xkConstant)
            ConvertDateTextOrFail(left, right.DataType);
    }

    if (!OperandTypesCompatible(node.Operator, left.DataType, left.SubType, right.DataType, right.SubType))
        Fail("Type mismatch between " + KindName(left) + " " + Quoted(left.Text) + " and " + KindName(right) + " " +
             Quoted(right.Text) + " in " + context_.ContextName);
    SetBinaryResultType(node, left, right);
}

// On failure the operand is unchanged, so the message quotes the text as written.
void TTypeChecker::ConvertDateTextOrFail(TExpToken& stringOperand, TEngineDataType type) const
{
    if (!ConvertDateTimeText(stringOperand, type))
        Fail("Date, time, or timestamp expression expected, instead found " + Quoted(stringOperand.Text) + " in " +
             context_.ContextName);
}

void TTypeChecker::CheckColumn(TExpToken& node)
{
    // "*" has no single column to bind and is passed over. Without a binder the column keeps the
    // type it already carries.
    if (node.ColumnName != "*" && binder_ && !binder_(owner_, node))
        Fail("Invalid column name " + Quoted(node.ColumnName) + " or table correlation name " +
             Quoted(node.TableName) + " specified in " + context_.ContextName);
    // This must follow the binding, because the rule looks at the column's data type.
    ApplyBooleanRule(node);
}

void TTypeChecker::CheckSubSelect(TExpToken& node)
{
    // A sub-select stands for one value or one list of values, so a second result column is an
    // error. A node without a query passes this test and is caught by the next one.
    if (node.SubQuery && node.SubQuery->ResultFieldCount() > 1)
        FailIn("More than 1 column for sub-select  specified in ");
    // No type is set in this method; the comparison with the outer value in CheckPredicate or
    // CheckBinary uses what the node carries after this call.
    if (!node.SubQuery || !node.SubQuery->BindColumnToken(node))
        Fail("Invalid column name " + Quoted(node.ColumnName) + " or table correlation name " +
             Quoted(node.TableName) + " specified in " + context_.ContextName);
}

// Applies to columns and to functions with a Boolean result. Active AND Age > 3 becomes (Active =
// True) AND Age > 3, while in Active = Flag neither side changes, because the parent is a
// comparison.
void TTypeChecker::ApplyBooleanRule(TExpToken& node)
{
    if (!expandBooleans_ || node.DataType != edtBoolean)
        return;
    const TExpToken* parent = node.Parent;
    // No parent means that the node is the whole condition. Below a function a Boolean stays a
    // plain value, so the condition of IF is not expanded.
    const bool logicalParent = !parent || (parent->Kind == xkUnary && parent->Operator == xoNot) ||
                               (parent->Kind == xkBinary && (parent->Operator == xoAnd || parent->Operator == xoOr));
    // The rewritten node is not checked again, so the rewrite itself has to leave all three of its
    // nodes typed.
    if (logicalParent)
        RewriteBooleanAsEqualsTrue(&node);
}

// Types the result of IF, IFNULL and COALESCE from the arguments at index first and after; those
// before it are conditions or tested values. The arguments must have been through CheckArgument
// already, as only their finished types are read here.
void TTypeChecker::CheckResultArguments(TExpToken& node, const std::string& name, size_t first)
{
    const size_t count = node.Arguments.size();
    // With no argument from first onwards the flag stays true, so an empty COALESCE raises the
    // same error as one made of NULLs.
    bool allNull = true;
    for (size_t i = first; i < count; ++i)
        if (!IsNullConstant(Argument(node, i)))
            allNull = false;
    if (allNull)
        Fail("At least one of the " + name + " expression arguments in " + context_.ContextName +
             " must be a non-NULL value");
    // Neighbours are compared pair by pair rather than each with the first. The bound is written
    // as i + 1 < count so that it cannot wrap around when count is zero.
    for (size_t i = first; i + 1 < count; ++i) {
        const TExpToken& a = Argument(node, i);
        const TExpToken& b = Argument(node, i + 1);
        if (!OperandTypesCompatible(xoEqual, a.DataType, a.SubType, b.DataType, b.SubType))
            FailIn("Type mismatch between " + name + " expression arguments in ");
    }
    // The first result argument decides the type. Strings are widened to the longest one: 'ab' and
    // 'abcd' have sizes 3 and 5 with their terminators, so the result has size 5 and neither value
    // is cut. With a BLOB among the arguments the first one's size is kept.
    const TExpToken& result = Argument(node, first);
    int32_t size = result.Size;
    uint8_t scale = result.Scale;
    if (result.DataType == edtString) {
        bool anyBlob = false;
        for (size_t i = first; i < count; ++i)
            anyBlob = anyBlob || Argument(node, i).DataType == edtBlob;
        if (!anyBlob)
            for (size_t i = first; i < count; ++i) {
                size = std::max(size, Argument(node, i).Size);
                scale = std::max(scale, Argument(node, i).Scale);
            }
    }
    SetResult(node, result.DataType, result.SubType, size, scale);
    ApplyBooleanRule(node);
}

// Each case checks its arguments, then sets the result type and returns. Passing false instead of
// bindStrings keeps a quoted argument literal, so a search text that happens to equal a column
// name is not read as that column.
void TTypeChecker::CheckFunction(TExpToken& node, bool bindStrings)
{
    const std::string& in = context_.ContextName;
    // Text functions give a memo for a memo argument.
    const auto textResult = [&node](const TExpToken& source) {
        // The callers have already passed the argument through IsTextType, so a BLOB here is a
        // memo.
        const bool memo = source.DataType == edtBlob;
        SetResult(node, memo ? edtBlob : edtString, memo ? TEngineSubType::estMemo : TEngineSubType::estNone,
                  source.Size, 0);
    };
    const auto integerResult = [&node] { SetResult(node, edtInteger, TEngineSubType::estNone, 4, 0); };
    const auto integerArgument = [](const TExpToken& argument) { return argument.DataType == edtInteger; };

    if (IsExtractOperator(node.Operator)) {
        TExpToken& argument = CheckArgument(node, 0, bindStrings);
        // Only a constant text can be read as a date once; a text column
        // would be read per record in its own type.
        if (argument.DataType == edtString && argument.Kind == xkConstant) {
            // Date is tried first, then time, then timestamp, and the first type that accepts the
            // text wins. If none does, the argument is still a string and the test below raises
            // the error.
            for (TEngineDataType type : {edtDate, edtTime, edtTimeStamp})
                if (ConvertDateTimeText(argument, type))
                    break;
        }
        if (!IsDateTimeType(argument.DataType))
            FailIn("FROM argument of EXTRACT function must be a date, time, or timestamp in ");
        integerResult();
        return;
    }
    switch (node.Operator) {
    case xoSum:
    case xoRunSum:
    case xoCount:
    case xoMin:
    case xoMax:
    case xoAvg: {
        static const char* const names[] = {"SUM", "RUNSUM", "COUNT", "MIN", "MAX", "AVG"};
        TExpToken& argument = CheckArgument(node, 0, bindStrings);
        // COUNT leaves before the type test, so it takes an argument of any type, including a "*"
        // column that was never bound.
        if (node.Operator == xoCount) {
            integerResult();
            return;
        }
        static constexpr TEngineDataType accepted[] = {edtDate,  edtSmallInt, edtInteger,  edtFloat,   edtBCD,
                                                       edtTime, edtTimeStamp, edtWord,     edtLargeInt};
        // The name is found by the operator's distance from xoSum, so the table must follow the
        // enumeration: xoMin lies three after xoSum and gives "MIN". Strings, BLOBs and Booleans
        // are refused.
        if (std::find(std::begin(accepted), std::end(accepted), argument.DataType) == std::end(accepted))
            FailIn(std::string(names[static_cast<int>(node.Operator) - static_cast<int>(xoSum)]) +
                   " aggregate function must contain a numeric, date, time, or timestamp expression in ");
        SetResult(node, argument.DataType, argument.SubType, argument.Size, argument.Scale);
        return;
    }
    case xoUpper:
    case xoLower: {
        TExpToken& argument = CheckArgument(node, 0, bindStrings);
        if (!IsTextType(argument))
            FailIn(std::string("Type mismatch between ") + (node.Operator == xoUpper ? "UPPER" : "LOWER") +
                   " function and function argument in ");
        textResult(argument);
        return;
    }
    case xoSubstring: {
        TExpToken& text = CheckArgument(node, 0, bindStrings);
        if (!IsTextType(text))
            FailIn("Expression argument of SUBSTRING function must be a string or memo in ");
        if (!integerArgument(CheckArgument(node, 1, false)))
            FailIn("FROM argument of SUBSTRING function must be an integer value in ");
        // The FOR argument is optional. Both numbers may be expressions, so the result gets the
        // full size of the source text as its upper bound.
        if (node.GetArgument(2) && !integerArgument(CheckArgument(node, 2, false)))
            FailIn("FOR argument of SUBSTRING function must be an integer value in ");
        textResult(text);
        return;
    }
    case xoReplace: {
        // Arguments are stored as search text, replacement, source text. The source, at index 2,
        // is the one that may be a column named in quotes, and it gives the result its type.
        TExpToken& text = CheckArgument(node, 2, bindStrings);
        if (!IsTextType(text))
            FailIn("IN argument of REPLACE function must be a string or memo in ");
        if (CheckArgument(node, 0, false).DataType != edtString)
            FailIn("Type mismatch between REPLACE function and search string argument in ");
        if (CheckArgument(node, 1, false).DataType != edtString)
            FailIn("Type mismatch between REPLACE function and replacement string argument in ");
        textResult(text);
        return;
    }
    case xoPos:
    case xoOccurs: {
        const std::string name = node.Operator == xoPos ? "POS" : "OCCURS";
        // The text searched is argument 1 and may be a memo; the search string is argument 0 and
        // must be a plain string.
        if (!IsTextType(CheckArgument(node, 1, bindStrings)))
            FailIn("Type mismatch between " + name + " function and IN argument in ");
        if (CheckArgument(node, 0, false).DataType != edtString)
            FailIn("Type mismatch between " + name + " function and search string argument in ");
        integerResult();
        return;
    }
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth: {
        TExpToken& text = CheckArgument(node, 1, bindStrings);
        if (!IsTextType(text))
            FailIn("FROM argument of TRIM function must be a string or memo in ");
        // The character does not go through Check, so a quoted letter is not mistaken for a column
        // of that name; its Parent therefore has to be set by hand. Size 2 means one character and
        // its terminator: 'x' passes, 'xy' has size 3 and fails.
        TExpToken& character = Argument(node, 0);
        character.Parent = &node;
        if (character.Kind != xkConstant || character.DataType != edtString || character.Size != 2)
            FailIn("Trim character argument of TRIM function must be a single character constant in ");
        textResult(text);
        return;
    }
    case xoLength:
        if (!IsTextType(CheckArgument(node, 0, bindStrings)))
            FailIn("Type mismatch between LENGTH function and function argument in ");
        integerResult();
        return;
    case xoCast: {
        TExpToken& argument = CheckArgument(node, 0, bindStrings);
        // The node already carries the target type as its DataType, so it is an input here rather
        // than a result. A literal NULL may be cast to any type, whatever type the constant has.
        if (!IsNullConstant(argument) && !CastAllowed(node.DataType, argument.DataType))
            Fail("Type mismatch between " + KindName(argument) + " " + Quoted(argument.Text) + " and AS argument in " +
                 in);
        // Fills in the size and scale of the target type. The Boolean rule follows because a cast
        // to Boolean can stand as a condition by itself.
        CheckDataTypeArguments(context_, &node);
        ApplyBooleanRule(node);
        return;
    }
    case xoIf:
        if (CheckArgument(node, 0, bindStrings).DataType != edtBoolean)
            FailIn("First expression argument of IF function must be a boolean type in ");
        // The result arguments are bound as names whatever the caller asked for: 'City' becomes a
        // column if the binder knows it. COALESCE passes false and keeps such texts as constants.
        CheckArgument(node, 1, true);
        CheckArgument(node, 2, true);
        CheckResultArguments(node, "IF", 1);
        return;
    case xoCoalesce:
        // All arguments are typed before CheckResultArguments compares them with one another.
        for (size_t i = 0; i < node.Arguments.size(); ++i)
            CheckArgument(node, i, false);
        CheckResultArguments(node, "COALESCE", 0);
        return;
    case xoIfNull:
        // The tested value may have any type and takes no part in the result, which comes from
        // arguments 1 and 2.
        CheckArgument(node, 0, bindStrings);
        CheckArgument(node, 1, true);
        CheckArgument(node, 2, true);
        CheckResultArguments(node, "IFNULL", 1);
        return;
    case xoAbs: {
        TExpToken& argument = CheckArgument(node, 0, bindStrings);
        static constexpr TEngineDataType accepted[] = {edtSmallInt, edtInteger, edtFloat, edtBCD, edtWord, edtLargeInt};
        if (std::find(std::begin(accepted), std::end(accepted), argument.DataType) == std::end(accepted))
            FailIn("Expression argument of ABS function must be an integer, floating-point, or BCD type in ");
        SetResult(node, argument.DataType, argument.SubType, argument.Size, argument.Scale);
        return;
    }
    case xoRound: {
        TExpToken& argument = CheckArgument(node, 0, bindStrings);
        if (argument.DataType != edtFloat && argument.DataType != edtBCD)
            FailIn("Expression argument of ROUND function must be a floating-point or BCD type in ");
        // The places argument is optional and is not passed to Check, hence the Parent set by
        // hand. It must already be an integer constant; an expression such as 1 + 1 is refused.
        // The kind and type are tested before the value is read as 32 bits.
        if (TExpToken* places = node.GetArgument(1)) {
            places->Parent = &node;
            if (places->Kind != xkConstant || places->DataType != edtInteger)
                FailIn("Decimal places argument of ROUND function must be an integer constant in ");
            const int32_t value = ReadNodeValue<int32_t>(*places);
            if (value < 0 || value > 32)
                FailIn("Decimal places argument of ROUND function must be an integer constant between 0 and 32 in ");
        }
        node.DataType = argument.DataType;
        node.SetValueSize(argument.Size);
        node.Scale = argument.Scale;
        return;
    }
    case xoTextSearch:
    case xoTextOccurs: {
        const std::string name = node.Operator == xoTextSearch ? "TEXTSEARCH" : "TEXTOCCURS";
        // The search text is checked without binding, so it stays a constant even if a column has
        // that name. The column argument follows bindStrings and may be given in quotes.
        TExpToken& search = CheckArgument(node, 0, false);
        if (!IsTextType(search))
            FailIn("Type mismatch between " + name + " function and search text function argument in ");
        if (search.Kind != xkConstant)
            FailIn(name + " search text function argument must be a string constant in ");
        TExpToken& column = CheckArgument(node, 1, bindStrings);
        if (column.Kind != xkColumn)
            FailIn(name + " function column argument must be a valid column name in ");
        if (!IsTextType(column))
            FailIn("Type mismatch between " + name + " function and column function argument in ");
        // TEXTSEARCH gives a Boolean and can stand as a condition, so it goes through the Boolean
        // rule; TEXTOCCURS gives a count.
        if (node.Operator == xoTextSearch) {
            SetResult(node, edtBoolean, TEngineSubType::estNone, 2, 0);
            ApplyBooleanRule(node);
        } else {
            integerResult();
        }
        return;
    }
    case xoLastAutoInc:
    case xoIdentCurrent: {
        const std::string name = node.Operator == xoLastAutoInc ? "LASTAUTOINC" : "IDENT_CURRENT";
        // Checked without binding, so that a table sharing its name with a column is still taken
        // as a table name.
        TExpToken& table = CheckArgument(node, 0, false);
        if (table.DataType != edtString)
            FailIn("Type mismatch between " + name + " function and table name function argument in ");
        if (table.Kind != xkConstant)
            FailIn(name + " table name function argument must be a string constant in ");
        // The query that binds the tree keeps the table among its function
        // tables; a statement keeps it among its own.
        if (auto* query = dynamic_cast<TQueryServices*>(owner_))
            node.SourceTable = query->AddFunctionTable(NodeText(table));
        else if (auto* statement = dynamic_cast<TStatementServices*>(owner_))
            node.SourceTable = statement->CreateExtraSourceTable(NodeText(table));
        integerResult();
        return;
    }
    default: FailIn("Unknown function " + Quoted(node.Text) + " in ");
    }
}

void TTypeChecker::CheckPredicate(TExpToken& node, bool bindStrings)
{
    switch (node.Operator) {
    case xoLike:
    case xoNotLike: {
        TExpToken& text = CheckArgument(node, 0, bindStrings);
        if (!IsTextType(text))
            FailPredicate(node, text);
        // The pattern must be a plain string even when the tested text is a memo, and it is not
        // bound as a column name.
        TExpToken& pattern = CheckArgument(node, 1, false);
        if (pattern.DataType != edtString)
            FailPredicate(node, pattern);
        break;
    }
    case xoInList:
    case xoNotInList:
    case xoBetween:
    case xoNotBetween: {
        // Argument 0 is the tested value and the rest are the list items or the two bounds of
        // BETWEEN. The value is checked first because the items are converted to its type and
        // compared with it.
        TExpToken& value = CheckArgument(node, 0, bindStrings);
        for (size_t i = 1; i < node.Arguments.size(); ++i) {
            TExpToken& item = CheckArgument(node, i, false);
            // Date texts are converted one by one, so a list may mix them with values that already
            // have a date type. Each converted item also takes the value's size and scale.
            if (IsDateTimeType(value.DataType) && item.Kind == xkConstant && item.DataType == edtString) {
                ConvertDateTextOrFail(item, value.DataType);
                item.SetValueSize(value.Size);
                item.Scale = value.Scale;
            }
            if (!OperandTypesCompatible(xoEqual, value.DataType, value.SubType, item.DataType, item.SubType))
                FailPredicate(node, item);
        }
        break;
    }
    case xoInSelect:
    case xoNotInSelect: {
        const TExpToken& value = CheckArgument(node, 0, bindStrings);
        // After this call the sub-select is bound to its single result column, whose type is
        // compared like that of a list item.
        const TExpToken& select = CheckArgument(node, 1, bindStrings);
        if (!OperandTypesCompatible(xoEqual, value.DataType, value.SubType, select.DataType, select.SubType))
            FailPredicate(node, select);
        break;
    }
    default: FailIn("Unknown operator " + Quoted(node.Text) + " in ");
    }
    // Predicates do not go through the Boolean rule, so LIKE, IN and BETWEEN stay as they are
    // below AND, OR and NOT.
    SetResult(node, edtBoolean, TEngineSubType::estNone, 2, 0);
}

} // namespace

// The parent matters even for the top node: with expandBooleans set, a bare Boolean is rewritten
// if the parent is null or a logical operator, and left alone below any other.
void CheckExpressionTypes(const TCheckContext& context, TExpToken* node, TExpToken* parent,
                          TExpressionOwner* owner, TColumnBinder binder, bool expandBooleans,
                          bool bindStringConstants)
{
    TTypeChecker(context, owner, binder, expandBooleans).Check(node, parent, bindStringConstants);
}

// Also called by CheckFunction for CAST. The arguments are read as they stand and not checked
// here, so they must be typed constants by then.
void CheckDataTypeArguments(const TCheckContext& context, TExpToken* node)
{
    // Built for its error methods alone, so it needs neither owner nor binder.
    const TTypeChecker checker(context, nullptr, nullptr, false);
    const TExpToken* expression = node->GetArgument(0);
    const TExpToken* first = node->GetArgument(1);
    const TExpToken* second = node->GetArgument(2);
    const auto integerValue = [](const TExpToken* argument) { return ReadWholeNumber(*argument); };
    const std::string lengthRange =
        "Length argument must be an integer greater than 0 and less than or equal to " + std::string("250") + " in ";

    switch (node->DataType) {
    case edtString:
    case edtBytes:
    case edtVarBytes: {
        const bool terminated = node->DataType == edtString;
        int64_t size;
        if (first) {
            if (first->DataType != edtInteger)
                checker.FailIn("Length argument must be an integer in ");
            const int64_t length = integerValue(first);
            if (length < 1 || length > 250)
                checker.FailIn(lengthRange);
            // Strings get one byte more for the terminator: a length of 20 gives size 21 for a
            // string and 20 for bytes. The limit of 250 applies to the length before that byte is
            // added.
            size = terminated ? length + 1 : length;
        } else {
            // Without a length the size follows the expression being cast, or is 10 when there is
            // none, as in a column definition.
            size = expression ? expression->Size : 10;
        }
        // Covers byte types that took their size from the expression: one of size 300 raises the
        // error here. A length given explicitly has already passed the same range.
        if (!terminated && (size < 1 || size > 250))
            checker.FailIn(lengthRange);
        node->SetValueSize(static_cast<int32_t>(size));
        return;
    }
    case edtDate:
    case edtInteger:
    case edtTime: node->SetValueSize(4); return;
    case edtBoolean:
    case edtSmallInt:
    case edtWord: node->SetValueSize(2); return;
    case edtFloat:
    case edtTimeStamp:
    case edtLargeInt: node->SetValueSize(8); return;
    case edtBlob: {
        if (expression)
            node->SetValueSize(expression->Size);
        // A subtype already set makes the two arguments unnecessary. Otherwise both must be
        // integers, although only the second one's value is used.
        if (node->SubType != TEngineSubType::estNone)
            return;
        if (!first || first->DataType != edtInteger)
            checker.FailIn("First BLOB type argument must be an integer in ");
        if (!second || second->DataType != edtInteger)
            checker.FailIn("BLOB type argument must be an integer in ");
        const int64_t kind = integerValue(second);
        if (kind != 1 && kind != 2 && kind != 3 && kind != 5 && kind != 7)
            checker.FailIn("BLOB type argument must be an integer with a value of 1,2,3,5, or 7 in ");
        // The accepted numbers are shifted into the subtype enumeration: 1 gives 22 and 7 gives
        // 28. Those enumerators must keep their values for this to hold.
        node->SubType = static_cast<TEngineSubType>(kind + 21);
        return;
    }
    case edtBCD: {
        node->SetValueSize(BcdValueSize);
        // The scale is changed only when both arguments are given; with one or none the node keeps
        // the scale it has. The value of the first argument is not read.
        if (first && second) {
            if (second->DataType != edtInteger)
                checker.FailIn("Scale argument must be an integer in ");
            const int64_t scale = integerValue(second);
            if (scale < 0 || scale > 4)
                checker.Fail("Scale argument must be an integer less than or equal to 4 but greater than or equal "
                             "to 0 for the BCD data type " +
                             context.ContextName);
            node->Scale = static_cast<uint8_t>(scale);
        }
        return;
    }
    default: return;
    }
}

// The node itself becomes the comparison and its old content moves into a copy, so whoever points
// to the node, its parent above all, needs no update. Below an AND, Active turns into "=" with
// Active on the left and True on the right.
void RewriteBooleanAsEqualsTrue(TExpToken* node)
{
    // Both new nodes are held by owning pointers until they are linked in at the end.
    TExpTreePtr copy(AllocExpToken());
    TExpTreePtr constant(AllocExpToken());
    copy->CopyFrom(*node);
    copy->Parent = node;
    // The operands now hang below the copy. Their Parent still names the old node, so walks up the
    // tree would skip a level without this step.
    for (TExpToken* child : {copy->Left, copy->Right})
        if (child)
            child->Parent = copy.get();
    for (TExpToken* argument : copy->Arguments)
        if (argument)
            argument->Parent = copy.get();

    constant->Kind = xkConstant;
    constant->Text = "True";
    constant->DataType = edtBoolean;
    constant->SetValueSize(2);
    // A Boolean is stored as a 16-bit 1, which matches the size of 2 set just before.
    WriteNodeValue<int16_t>(*constant, 1);
    constant->Parent = node;

    // Parent is saved because Reset clears the node. The operands belong to the copy by now, so
    // Reset must let go of them without freeing them.
    TExpToken* parent = node->Parent;
    node->Reset();
    node->Parent = parent;
    node->Text = "=";
    node->Kind = xkBinary;
    node->Operator = xoEqual;
    node->DataType = edtBoolean;
    node->SetValueSize(2);
    // The node takes over both children from the owning pointers.
    node->Left = copy.release();
    node->Right = constant.release();
}

} // namespace tarn
