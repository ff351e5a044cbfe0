// Writing and reading expression-tree streams. Records are written parent
// first with the positions of their children; the reader rebuilds the tree
// from the pre-order arrangement and checks every item, since the bytes come
// from a server over the network.
#include "isam/base/ExpStream.h"

#include "isam/engine/EngineErrors.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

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

    // Writes the subtree whose record starts at p; returns its end.
    int32_t WriteNode(TExpToken& node, int32_t p)
    {
        node.WritePos = p;
        int32_t end = p + (Legacy ? LegacyStreamSize(node) : StreamSize(node));
        node.LeftOffset = node.RightOffset = node.NextOffset = node.ArgumentsOffset = 0;
        if (node.Left) {
            node.LeftOffset = end;
            end = WriteNode(*node.Left, end);
        }
        if (node.Right) {
            node.RightOffset = end;
            end = WriteNode(*node.Right, end);
        }
        if (!Legacy && CarriedArgumentCount(node) > 0) {
            node.ArgumentsOffset = end;
            for (TExpToken* argument : node.Arguments)
                if (argument)
                    end = WriteNode(*argument, end);
        }
        if (Legacy && node.Next) {
            node.NextOffset = end;
            end = WriteNode(*node.Next, end);
        }
        WriteRecord(node);
        return end;
    }

private:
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
    const int32_t length = writer.WriteNode(*tree, 0);
    buffer.resize(static_cast<size_t>(length));
    return length;
}

struct Arity {
    size_t Min, Max;
};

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
    const int code = static_cast<int>(op);
    arity = {0, 0};
    switch (kind) {
    case TExpTokenKind::xkUnary:
        return op == xoIsNull || op == xoIsNotNull || op == xoNot || op == xoNegate || op == xoPlus;
    case TExpTokenKind::xkBinary:
        return (code >= 3 && code <= 8) || op == xoAnd || op == xoOr || (code >= 17 && code <= 20);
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
        if ((code >= 23 && code <= 28) || (code >= 55 && code <= 63))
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

    // Reads the subtree whose record starts at p; returns its end. The frame
    // of this recursion is kept small (the record is read by ReadRecord), so
    // the depth limit holds well inside the stack.
    size_t ReadNode(size_t p, TExpToken*& result, int depth)
    {
        if (depth > ExpStreamMaxDepth)
            FailTooDeep(p);
        TExpTreePtr node(AllocExpToken());
        const int32_t argumentCount = ReadRecord(p, *node);
        size_t end = Position;
        if (node->LeftOffset != 0) {
            ExpectChildAt(node->LeftOffset, end, "LeftOffset");
            end = ReadNode(end, node->Left, depth + 1);
        }
        if (node->RightOffset != 0) {
            ExpectChildAt(node->RightOffset, end, "RightOffset");
            end = ReadNode(end, node->Right, depth + 1);
        }
        if (node->ArgumentsOffset != 0) {
            ExpectChildAt(node->ArgumentsOffset, end, "ArgumentsOffset");
            // Every argument needs a record of at least the fixed size.
            if (static_cast<size_t>(argumentCount) > (Length - end) / ExpRecordFixedSize)
                Fail("ArgumentCount exceeds the bytes present", p);
            node->Arguments.assign(static_cast<size_t>(argumentCount), nullptr);
            for (TExpToken*& argument : node->Arguments)
                end = ReadNode(end, argument, depth + 1);
        }
        result = node.release();
        return end;
    }

private:
    // Reads and checks the record at p into the node, leaving Position after
    // it; returns the record's argument count.
    [[gnu::noinline]] int32_t ReadRecord(size_t p, TExpToken& node)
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

    [[noreturn, gnu::noinline]] void FailTooDeep(size_t p) const
    {
        Fail("the tree is nested deeper than " + std::to_string(ExpStreamMaxDepth) + " levels", p);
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
    [[gnu::noinline]] void ExpectChildAt(int32_t offset, size_t expected, const char* item) const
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

void ConvertArgumentsToLinks(TExpToken* tree)
{
    if (!tree)
        return;
    using enum TExpOperator;
    switch (tree->Kind) {
    case TExpTokenKind::xkUnary:
        ConvertArgumentsToLinks(tree->Left);
        return;
    case TExpTokenKind::xkBinary:
        ConvertArgumentsToLinks(tree->Left);
        ConvertArgumentsToLinks(tree->Right);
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
    const int code = static_cast<int>(tree->Operator);
    // Arguments beyond those the layout links would be lost with the list.
    size_t linked = 3;
    if (tree->Operator == xoInList || tree->Operator == xoNotInList)
        linked = SIZE_MAX;
    else if ((code >= 23 && code <= 28) || code == 36 || code == 37 || code == 53 || (code >= 55 && code <= 63) ||
             code == 67)
        linked = 1;
    else if (code == 32 || code == 43 || code == 34 || code == 45 || (code >= 48 && code <= 52) || code == 68)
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
        if ((code >= 23 && code <= 28) || code == 36 || code == 37 || code == 53 || (code >= 55 && code <= 63) ||
            code == 67) {
            tree->Left = arg0;
            converted[0] = arg0;
            break;
        }
        return; // COALESCE, IFNULL, TEXTSEARCH, ...: left as they are
    }
    tree->Arguments.clear();
    for (TExpToken* operand : converted)
        ConvertArgumentsToLinks(operand);
}

int32_t DeserializeExpressionTree(const uint8_t* buffer, size_t length, TExpToken*& tree)
{
    if (!buffer || length == 0)
        return 0;
    StreamReader reader(buffer, length);
    TExpToken* result = nullptr;
    const size_t end = reader.ReadNode(0, result, 1);
    tree = result;
    return static_cast<int32_t>(end);
}

} // namespace tarn
