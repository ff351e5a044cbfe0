// Writing and reading expression-tree streams. Records are written parent
// first with the positions of their children; the reader rebuilds the tree
// from the pre-order arrangement and checks every item, since the bytes come
// from a server over the network.
#include "isam/base/ExpStream.h"

#include "isam/base/EngineErrors.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

namespace {

constexpr size_t MaxColumnNameLength = 255;

int32_t ValueBytes(const TExpToken& node)
{
    return std::max<int32_t>(node.Size, 0);
}

std::string ColumnNameItem(const TExpToken& node)
{
    return node.ColumnName.substr(0, MaxColumnNameLength);
}

// Nil entries of an argument list have no record; the stream carries the
// others in order.
size_t CarriedArgumentCount(const TExpToken& node)
{
    return static_cast<size_t>(std::count_if(node.Arguments.begin(), node.Arguments.end(),
                                             [](const TExpToken* argument) { return argument != nullptr; }));
}

class StreamWriter {
public:
    StreamWriter(std::vector<uint8_t>& buffer, bool legacy) : Buffer(buffer), Legacy(legacy) {}

    // Writes the tree whose root record starts at p; returns its end. Each
    // record follows the subtrees before it, so a record is written once its
    // last subtree is done and every offset in it is known. The walk keeps
    // its own stack: a tree as deep as a stream may be must not exhaust the
    // thread's.
    int32_t WriteTree(TExpToken& root, int32_t p)
    {
        std::vector<WriteFrame> open;
        int32_t end = Enter(root, p, open);
        while (!open.empty()) {
            WriteFrame& frame = open.back();
            TExpToken& node = *frame.Node;
            // Enter may grow the stack, so frame is not used after it.
            switch (frame.Step++) {
            case WriteStep::Left:
                if (node.Left) {
                    node.LeftOffset = end;
                    end = Enter(*node.Left, end, open);
                }
                break;
            case WriteStep::Right:
                if (node.Right) {
                    node.RightOffset = end;
                    end = Enter(*node.Right, end, open);
                }
                break;
            case WriteStep::Arguments:
                if (!Legacy && CarriedArgumentCount(node) > 0)
                    node.ArgumentsOffset = end;
                break;
            case WriteStep::NextArgument:
                if (!Legacy) {
                    // Nil entries have no record.
                    while (frame.Argument < node.Arguments.size() && !node.Arguments[frame.Argument])
                        ++frame.Argument;
                    if (frame.Argument < node.Arguments.size()) {
                        --frame.Step; // come back for the one after it
                        TExpToken& argument = *node.Arguments[frame.Argument++];
                        end = Enter(argument, end, open);
                    }
                }
                break;
            case WriteStep::Next:
                if (Legacy && node.Next) {
                    node.NextOffset = end;
                    end = Enter(*node.Next, end, open);
                }
                break;
            default:
                WriteRecord(node);
                open.pop_back();
                break;
            }
        }
        return end;
    }

private:
    // The parts of a node's walk, in stream order.
    enum WriteStep : uint8_t { Left, Right, Arguments, NextArgument, Next, Record };

    struct WriteFrame {
        TExpToken* Node;
        uint8_t Step;
        size_t Argument; // the next entry of Arguments to look at
    };

    // Places the node's record at p and returns where its first subtree goes.
    int32_t Enter(TExpToken& node, int32_t p, std::vector<WriteFrame>& open)
    {
        node.WritePos = p;
        node.LeftOffset = node.RightOffset = node.NextOffset = node.ArgumentsOffset = 0;
        open.push_back({&node, WriteStep::Left, 0});
        return p + (Legacy ? LegacyStreamSize(node) : StreamSize(node));
    }

    void Put(const void* bytes, size_t n)
    {
        const size_t needed = static_cast<size_t>(Position) + 4 + n;
        if (Buffer.size() < needed)
            Buffer.resize(needed, 0);
        const int32_t length = static_cast<int32_t>(n);
        std::memcpy(Buffer.data() + Position, &length, 4);
        if (n > 0)
            std::memcpy(Buffer.data() + Position + 4, bytes, n);
        Position += static_cast<int32_t>(4 + n);
    }

    template <typename T>
    void PutValue(T value)
    {
        Put(&value, sizeof value);
    }

    void WriteRecord(const TExpToken& node)
    {
        Position = node.WritePos;
        Put(node.Text.data(), node.Text.size());
        PutValue(static_cast<uint8_t>(node.Kind));
        PutValue(static_cast<uint8_t>(node.Operator));
        PutValue(static_cast<uint8_t>(node.OptimizeLevel));
        const std::string columnName = ColumnNameItem(node);
        Put(columnName.data(), columnName.size());
        PutValue(node.FieldNo);
        const int32_t size = ValueBytes(node);
        PutValue(size);
        // A Size set beyond the buffer is written with zeros for the rest.
        std::vector<uint8_t> value(static_cast<size_t>(size), 0);
        std::copy_n(node.Value.begin(), std::min(value.size(), node.Value.size()), value.begin());
        Put(value.data(), value.size());
        PutValue(node.IsNull);
        PutValue(node.CompareLength);
        PutValue(node.CaseInsensitive);
        PutValue(static_cast<uint8_t>(node.DataType));
        PutValue(static_cast<uint8_t>(node.SubType));
        PutValue(node.Scale);
        PutValue(node.LeftOffset);
        PutValue(node.RightOffset);
        if (Legacy) {
            PutValue(node.NextOffset);
        } else {
            PutValue(static_cast<int32_t>(CarriedArgumentCount(node)));
            PutValue(node.ArgumentsOffset);
        }
    }

    std::vector<uint8_t>& Buffer;
    bool Legacy;
    int32_t Position = 0;
};

int32_t Serialize(TExpToken* tree, std::vector<uint8_t>& buffer, bool legacy)
{
    if (!tree)
        return 0;
    buffer.clear();
    StreamWriter writer(buffer, legacy);
    const int32_t length = writer.WriteTree(*tree, 0);
    buffer.resize(static_cast<size_t>(length));
    return length;
}

struct Arity {
    size_t Min, Max;
};

// The operator codes the stream checks and the legacy layout treat alike come
// in runs; each run is named here once.
enum class TOperatorRun { Comparison, Arithmetic, Aggregate, TextSearch, Extract };

struct TOperatorRunBounds {
    TOperatorRun Run;
    TExpOperator First, Last;
};

constexpr TOperatorRunBounds OperatorRuns[] = {
    {TOperatorRun::Comparison, TExpOperator::xoEqual, TExpOperator::xoLessOrEqual},
    {TOperatorRun::Arithmetic, TExpOperator::xoAdd, TExpOperator::xoDivide},
    {TOperatorRun::Aggregate, TExpOperator::xoSum, TExpOperator::xoAvg},
    {TOperatorRun::TextSearch, TExpOperator::xoPos, TExpOperator::xoTrimBoth},
    {TOperatorRun::Extract, TExpOperator::xoExtractYear, TExpOperator::xoExtractSecond},
};

bool InRun(TOperatorRun run, TExpOperator op)
{
    for (const TOperatorRunBounds& bounds : OperatorRuns)
        if (bounds.Run == run)
            return op >= bounds.First && op <= bounds.Last;
    return false;
}

// Functions of one argument, which the legacy layout links as the left operand.
bool IsSingleArgumentFunction(TExpOperator op)
{
    using enum TExpOperator;
    return InRun(TOperatorRun::Aggregate, op) || InRun(TOperatorRun::Extract, op) || op == xoUpper ||
           op == xoLower || op == xoLength || op == xoAbs;
}

bool ValidDataType(uint8_t code)
{
    return code <= static_cast<uint8_t>(TEngineDataType::edtVarBytes) ||
           code == static_cast<uint8_t>(TEngineDataType::edtLargeInt);
}

// Operators that may stand in a node of the kind, with the argument counts of
// functions and predicates; false for anything a server cannot have sent.
bool AcceptedOperator(TExpTokenKind kind, TExpOperator op, Arity& arity)
{
    using enum TExpOperator;
    arity = {0, 0};
    switch (kind) {
    case TExpTokenKind::xkUnary:
        return op == xoIsNull || op == xoIsNotNull || op == xoNot || op == xoNegate || op == xoPlus;
    case TExpTokenKind::xkBinary:
        return InRun(TOperatorRun::Comparison, op) || op == xoAnd || op == xoOr || InRun(TOperatorRun::Arithmetic, op);
    case TExpTokenKind::xkStringCompare:
        return op == xoEqual || op == xoNotEqual;
    case TExpTokenKind::xkColumn:
    case TExpTokenKind::xkConstant:
        return op == xoNone;
    case TExpTokenKind::xkPredicate:
        switch (op) {
        case xoLike: case xoNotLike: arity = {2, 2}; return true;
        case xoBetween: case xoNotBetween: arity = {3, 3}; return true;
        case xoInList: case xoNotInList: arity = {2, SIZE_MAX}; return true;
        default: return false; // a sub-select's statement does not travel
        }
    case TExpTokenKind::xkFunction:
        if (InRun(TOperatorRun::Aggregate, op) || InRun(TOperatorRun::Extract, op))
            return arity = {1, 1}, true;
        switch (op) {
        case xoUpper: case xoLower: case xoLength: case xoAbs: case xoLastAutoInc: case xoIdentCurrent:
            arity = {1, 1}; return true;
        case xoSubstring: arity = {2, 3}; return true;
        case xoReplace: case xoIf: case xoIfNull: arity = {3, 3}; return true;
        case xoPos: case xoOccurs: case xoTrimLeading: case xoTrimTrailing: case xoTrimBoth:
        case xoTextSearch: case xoTextOccurs:
            arity = {2, 2}; return true;
        case xoCast: arity = {1, 3}; return true;
        case xoCoalesce: arity = {1, SIZE_MAX}; return true;
        case xoRound: arity = {1, 2}; return true;
        default: return false;
        }
    default:
        return false;
    }
}

// Bytes a non-NULL constant of the type must hold; -1 where any size is fine.
int32_t FixedValueSize(TEngineDataType type)
{
    using enum TEngineDataType;
    switch (type) {
    case edtBoolean: case edtSmallInt: case edtWord: return 2;
    case edtDate: case edtTime: case edtInteger: case edtCardinal: return 4;
    case edtFloat: case edtTimeStamp: case edtLargeInt: return 8;
    case edtExtended: return 10;
    case edtBCD: return 34;
    default: return -1;
    }
}

class StreamReader {
public:
    StreamReader(const uint8_t* data, size_t length)
        : Data(data), Length(std::min<size_t>(length, INT32_MAX)) {}

    // Reads the tree whose root record starts at position 0 and returns the
    // position after its last record. The walk keeps its own stack, so the
    // depth a stream may reach is bounded by ExpStreamMaxDepth alone, not by
    // the thread's stack. Every node hangs in the tree from the moment it is
    // taken from the pool, so a failure anywhere gives all of them back.
    size_t ReadTree(TExpToken*& result)
    {
        std::vector<ReadFrame> open;
        TExpTreePtr root;
        size_t end = Enter(root, 0, open);
        while (!open.empty()) {
            ReadFrame& frame = open.back();
            TExpToken& node = *frame.Node;
            // Enter may grow the stack, so frame is not used after it.
            switch (frame.Step++) {
            case ReadStep::Left:
                if (node.LeftOffset != 0) {
                    ExpectChildAt(node.LeftOffset, end, "LeftOffset");
                    end = Enter(node.Left, end, open);
                }
                break;
            case ReadStep::Right:
                if (node.RightOffset != 0) {
                    ExpectChildAt(node.RightOffset, end, "RightOffset");
                    end = Enter(node.Right, end, open);
                }
                break;
            case ReadStep::Arguments:
                if (node.ArgumentsOffset != 0) {
                    ExpectChildAt(node.ArgumentsOffset, end, "ArgumentsOffset");
                    // Every argument needs a record of at least the fixed size.
                    if (static_cast<size_t>(frame.ArgumentCount) > (Length - end) / ExpRecordFixedSize)
                        Fail("ArgumentCount exceeds the bytes present", frame.RecordPosition);
                    node.Arguments.assign(static_cast<size_t>(frame.ArgumentCount), nullptr);
                }
                break;
            case ReadStep::NextArgument:
                if (frame.Argument < node.Arguments.size()) {
                    --frame.Step; // come back for the one after it
                    TExpToken*& argument = node.Arguments[frame.Argument++];
                    end = Enter(argument, end, open);
                } else {
                    open.pop_back();
                }
                break;
            }
        }
        result = root.release();
        return end;
    }

private:
    // The parts of a node's walk, in stream order.
    enum ReadStep : uint8_t { Left, Right, Arguments, NextArgument };

    struct ReadFrame {
        TExpToken* Node;
        size_t RecordPosition;
        int32_t ArgumentCount;
        uint8_t Step;
        size_t Argument; // the next entry of Arguments to read
    };

    // Reads the record at p into a new node hung in slot, one level below
    // the innermost open node; returns the position after the record.
    template <typename Slot>
    size_t Enter(Slot& slot, size_t p, std::vector<ReadFrame>& open)
    {
        if (open.size() >= static_cast<size_t>(ExpStreamMaxDepth))
            Fail("the tree is nested deeper than " + std::to_string(ExpStreamMaxDepth) + " levels", p);
        slot = Slot(AllocExpToken());
        TExpToken& node = *slot;
        const int32_t argumentCount = ReadRecord(p, node);
        open.push_back({&node, p, argumentCount, ReadStep::Left, 0});
        return Position;
    }

    // Reads and checks the record at p into the node, leaving Position after
    // it; returns the record's argument count.
    int32_t ReadRecord(size_t p, TExpToken& node)
    {
        node.ReadPos = static_cast<int32_t>(p);
        Position = p;
        const size_t textLength = ItemLength("Text");
        node.Text.assign(reinterpret_cast<const char*>(Data + Position), textLength);
        Position += textLength;
        node.Kind = static_cast<TExpTokenKind>(Fixed<uint8_t>("Kind"));
        node.Operator = static_cast<TExpOperator>(Fixed<uint8_t>("Operator"));
        const uint8_t optimizeLevel = Fixed<uint8_t>("OptimizeLevel");
        if (optimizeLevel > static_cast<uint8_t>(TOptimizeLevel::olFull))
            Fail("OptimizeLevel " + std::to_string(optimizeLevel) + " is unknown", p);
        node.OptimizeLevel = static_cast<TOptimizeLevel>(optimizeLevel);
        const size_t columnLength = ItemLength("ColumnName");
        if (columnLength > MaxColumnNameLength)
            Fail("ColumnName is longer than 255 bytes", p);
        node.ColumnName.assign(reinterpret_cast<const char*>(Data + Position), columnLength);
        Position += columnLength;
        node.FieldNo = Fixed<uint16_t>("FieldNo");
        const int32_t size = Fixed<int32_t>("Size");
        if (size < 0)
            Fail("Size is negative", p);
        // Checked before the buffer is sized: a forged Size must not make
        // the reader allocate more than the stream holds.
        if (ItemLength("Value") != static_cast<size_t>(size))
            Fail("Value does not hold Size bytes", p);
        node.SetBufferSize(size);
        node.Size = size;
        std::copy_n(Data + Position, size, node.Value.begin());
        Position += static_cast<size_t>(size);
        node.IsNull = Flag("IsNull", p);
        node.CompareLength = Fixed<int32_t>("CompareLength");
        node.CaseInsensitive = Flag("CaseInsensitive", p);
        const uint8_t dataType = Fixed<uint8_t>("DataType");
        if (!ValidDataType(dataType))
            Fail("DataType " + std::to_string(dataType) + " is unknown", p);
        node.DataType = static_cast<TEngineDataType>(dataType);
        node.SubType = static_cast<TEngineSubType>(Fixed<uint8_t>("SubType"));
        node.Scale = Fixed<uint8_t>("Scale");
        node.LeftOffset = Fixed<int32_t>("LeftOffset");
        node.RightOffset = Fixed<int32_t>("RightOffset");
        const int32_t argumentCount = Fixed<int32_t>("ArgumentCount");
        node.ArgumentsOffset = Fixed<int32_t>("ArgumentsOffset");
        CheckNode(node, argumentCount, p);
        return argumentCount;
    }

    [[noreturn]] void Fail(const std::string& what, size_t recordPosition) const
    {
        RaiseEngineError(ExpStreamErrorCode,
                         EngineErrorContext{.Extra = "Malformed expression tree stream: " + what +
                                                     " in the record at position " + std::to_string(recordPosition)});
    }

    // The length of the item at the current position; the bytes must follow.
    size_t ItemLength(const char* item)
    {
        if (Length - Position < 4)
            Fail(std::string(item) + " is cut off", Position);
        int32_t length;
        std::memcpy(&length, Data + Position, 4);
        if (length < 0 || static_cast<size_t>(length) > Length - Position - 4)
            Fail(std::string(item) + " has a length beyond the stream", Position);
        Position += 4;
        return static_cast<size_t>(length);
    }

    template <typename T>
    T Fixed(const char* item)
    {
        const size_t start = Position;
        if (ItemLength(item) != sizeof(T))
            Fail(std::string(item) + " does not have length " + std::to_string(sizeof(T)), start);
        T value;
        std::memcpy(&value, Data + Position, sizeof(T));
        Position += sizeof(T);
        return value;
    }

    uint8_t Flag(const char* item, size_t p)
    {
        const uint8_t value = Fixed<uint8_t>(item);
        if (value > 1)
            Fail(std::string(item) + " is neither 0 nor 1", p);
        return value;
    }

    // Offsets only say whether a child follows, but a writer of this layout
    // always puts it right after what came before.
    void ExpectChildAt(int32_t offset, size_t expected, const char* item) const
    {
        if (offset < 0 || static_cast<size_t>(offset) != expected)
            Fail(std::string(item) + " does not point at the next record", expected);
    }

    // The shape a reader of the tree relies on: operators that fit the kind,
    // the operands and argument counts they need, and constants whose value
    // fills their type.
    void CheckNode(const TExpToken& node, int32_t argumentCount, size_t p) const
    {
        Arity arity;
        if (!AcceptedOperator(node.Kind, node.Operator, arity))
            Fail("kind " + std::to_string(static_cast<int>(node.Kind)) + " with operator " +
                     std::to_string(static_cast<int>(node.Operator)) + " is not accepted",
                 p);
        const bool hasLeft = node.LeftOffset != 0, hasRight = node.RightOffset != 0;
        if (argumentCount < 0 || (argumentCount == 0) != (node.ArgumentsOffset == 0))
            Fail("ArgumentCount and ArgumentsOffset disagree", p);
        const size_t count = static_cast<size_t>(argumentCount);
        bool shapeFits = false;
        switch (node.Kind) {
        case TExpTokenKind::xkUnary:
            shapeFits = hasLeft && !hasRight && count == 0;
            break;
        case TExpTokenKind::xkBinary:
        case TExpTokenKind::xkStringCompare:
            shapeFits = hasLeft && hasRight && count == 0;
            break;
        case TExpTokenKind::xkColumn:
        case TExpTokenKind::xkConstant:
            shapeFits = !hasLeft && !hasRight && count == 0;
            break;
        default:
            shapeFits = !hasLeft && !hasRight && count >= arity.Min && count <= arity.Max;
            break;
        }
        if (!shapeFits)
            Fail("the node's operands do not fit its operator", p);
        if (node.Kind == TExpTokenKind::xkStringCompare && node.CompareLength < 0)
            Fail("CompareLength is negative", p);
        if (node.Kind == TExpTokenKind::xkConstant && !node.IsNull) {
            const int32_t fixedSize = FixedValueSize(node.DataType);
            if (fixedSize >= 0 && node.Size != fixedSize)
                Fail("a constant's Size does not fit its DataType", p);
            if (node.DataType == TEngineDataType::edtString && (node.Size < 1 || node.Value[node.Size - 1] != 0))
                Fail("a string constant is not zero-terminated", p);
        }
    }

    const uint8_t* Data;
    size_t Length;
    size_t Position = 0;
};

} // namespace

int32_t StreamSize(const TExpToken& node)
{
    return ExpRecordFixedSize + static_cast<int32_t>(node.Text.size() + ColumnNameItem(node).size()) + ValueBytes(node);
}

int32_t LegacyStreamSize(const TExpToken& node)
{
    return ExpLegacyRecordFixedSize + static_cast<int32_t>(node.Text.size() + ColumnNameItem(node).size()) +
           ValueBytes(node);
}

int32_t SerializeExpressionTree(TExpToken* tree, std::vector<uint8_t>& buffer)
{
    return Serialize(tree, buffer, false);
}

int32_t SerializeExpressionTreeLegacy(TExpToken* tree, std::vector<uint8_t>& buffer)
{
    return Serialize(tree, buffer, true);
}

namespace {

// Converts one node and pushes the operands still to be converted, the first
// one last, so that the walk takes them in the order they stand in.
void ConvertNodeToLinks(TExpToken* tree, std::vector<TExpToken*>& pending)
{
    auto later = [&pending](TExpToken* operand) {
        if (operand)
            pending.push_back(operand);
    };
    using enum TExpOperator;
    switch (tree->Kind) {
    case TExpTokenKind::xkUnary:
        later(tree->Left);
        return;
    case TExpTokenKind::xkBinary:
        later(tree->Right);
        later(tree->Left);
        return;
    case TExpTokenKind::xkFunction:
    case TExpTokenKind::xkPredicate:
        break;
    default:
        return;
    }
    TExpToken* arg0 = tree->GetArgument(0);
    TExpToken* arg1 = tree->GetArgument(1);
    TExpToken* arg2 = tree->GetArgument(2);
    // Chained values reuse their own Right link. A value that already has a
    // right operand (x IN (a + b, ...)) cannot be chained without losing it,
    // so such a node keeps its arguments, like the functions the legacy
    // layout does not know.
    auto canChain = [](std::initializer_list<TExpToken*> nodes) {
        return std::all_of(nodes.begin(), nodes.end(), [](TExpToken* n) { return !n || !n->Right; });
    };
    // Arguments beyond those the layout links would be lost with the list.
    size_t linked = 3;
    if (tree->Operator == xoInList || tree->Operator == xoNotInList)
        linked = SIZE_MAX;
    else if (IsSingleArgumentFunction(tree->Operator))
        linked = 1;
    else if (tree->Operator == xoLike || tree->Operator == xoNotLike || tree->Operator == xoInSelect ||
             tree->Operator == xoNotInSelect || InRun(TOperatorRun::TextSearch, tree->Operator) ||
             tree->Operator == xoRound)
        linked = 2;
    if (tree->Arguments.size() > linked)
        return;
    TExpToken* converted[3] = {};
    switch (tree->Operator) {
    case xoLike: case xoNotLike: case xoInSelect: case xoNotInSelect:
        tree->Left = arg0;
        tree->Right = arg1;
        converted[0] = arg0;
        break;
    case xoBetween: case xoNotBetween: case xoSubstring: case xoCast:
        if (!arg1 && arg2)
            return;
        if (!canChain({arg1}))
            return;
        tree->Left = arg0;
        tree->Right = arg1;
        if (arg1)
            arg1->Right = arg2;
        converted[0] = arg0;
        break;
    case xoInList: case xoNotInList: {
        std::vector<TExpToken*> values(tree->Arguments.begin() + std::min<size_t>(1, tree->Arguments.size()),
                                       tree->Arguments.end());
        if (std::find(values.begin(), values.end(), nullptr) != values.end())
            return;
        for (size_t i = 0; i + 1 < values.size(); ++i)
            if (values[i]->Right)
                return;
        tree->Left = arg0;
        tree->Right = values.empty() ? nullptr : values.front();
        for (size_t i = 0; i + 1 < values.size(); ++i)
            values[i]->Right = values[i + 1];
        converted[0] = arg0;
        break;
    }
    case xoReplace:
        if (!canChain({arg0}))
            return;
        tree->Left = arg2;
        tree->Right = arg0;
        if (arg0)
            arg0->Right = arg1;
        converted[0] = arg2;
        break;
    case xoPos: case xoOccurs: case xoTrimLeading: case xoTrimTrailing: case xoTrimBoth:
        tree->Left = arg1;
        tree->Right = arg0;
        converted[0] = arg1;
        break;
    case xoIf:
        tree->Left = arg0;
        tree->Right = arg1;
        tree->Next = arg2;
        converted[0] = arg0;
        converted[1] = arg1;
        converted[2] = arg2;
        break;
    case xoRound:
        tree->Left = arg0;
        tree->Right = arg1;
        converted[0] = arg0;
        break;
    default:
        if (IsSingleArgumentFunction(tree->Operator)) {
            tree->Left = arg0;
            converted[0] = arg0;
            break;
        }
        return; // COALESCE, IFNULL, TEXTSEARCH, ...: left as they are
    }
    tree->Arguments.clear();
    for (auto operand = std::rbegin(converted); operand != std::rend(converted); ++operand)
        later(*operand);
}

} // namespace

void ConvertArgumentsToLinks(TExpToken* tree)
{
    // Parents before their operands, as each conversion decides how the
    // operands below it are linked; an explicit stack, so that a tree as deep
    // as a stream may be does not exhaust the thread's.
    std::vector<TExpToken*> pending;
    if (tree)
        pending.push_back(tree);
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        ConvertNodeToLinks(node, pending);
    }
}

int32_t DeserializeExpressionTree(const uint8_t* buffer, size_t length, TExpToken*& tree)
{
    if (!buffer || length == 0)
        return 0;
    StreamReader reader(buffer, length);
    TExpToken* result = nullptr;
    const size_t end = reader.ReadTree(result);
    tree = result;
    return static_cast<int32_t>(end);
}

} // namespace tarn
