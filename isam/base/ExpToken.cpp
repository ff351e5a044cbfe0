// The expression node, its pool and the tree operations. Nodes are taken and
// dropped for every evaluated record, so they come from a pool that keeps up
// to 256 of them with their value buffers instead of from the allocator.
#include "isam/base/ExpToken.h"

#include "isam/base/StringUtils.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

// Byte i of the value; a Size set beyond the buffer reads as zeros.
uint8_t ValueByte(const TExpToken& node, size_t i)
{
    return i < node.Value.size() ? node.Value[i] : 0;
}

} // namespace

TExpToken::TExpToken()
{
    // 251 rounds up to one step of 256, so a new node starts with the same zeroed buffer that
    // Reset leaves in a reused one.
    SetBufferSize(251);
}

void TExpToken::SetBufferSize(int32_t n)
{
    // Size is not touched here. A node whose buffer was freed under a Size still above 0 compares
    // as zeros through ValueByte.
    if (n < 1) {
        Value.clear();
        Value.shrink_to_fit();
        return;
    }
    // Rounds up to whole steps: 256 gives 511 / 256 = 1 step, 257 gives 512 / 256 = 2 steps or 512
    // bytes. The sum is made in size_t, as adding the step to an n near the int32_t limit would
    // overflow.
    const size_t wanted = (static_cast<size_t>(n) + ExpValueBufferStep - 1) / ExpValueBufferStep * ExpValueBufferStep;
    if (wanted > Value.size())
        Value.resize(wanted, 0);
}

// An unchanged size leaves the buffer alone, and a smaller one above 0 only lowers Size: going
// from 300 to 10 keeps the 512 bytes and what stands in them. The buffer grows before Size is set,
// so a failed allocation leaves the old Size in force.
void TExpToken::SetValueSize(int32_t n)
{
    if (n != Size) {
        SetBufferSize(n);
        Size = n;
    }
}

// Brings a pooled node back to the state of a new one. Alloc calls it when the node is taken
// again, not Release when it is given back. Links are dropped here without being freed, so
// operands must have been released or detached before.
void TExpToken::Reset()
{
    Text.clear();
    Kind = TExpTokenKind::xkNone;
    Operator = TExpOperator::xoNone;
    OptimizeLevel = TOptimizeLevel::olNone;
    OptimizeDeclined = 0;
    DeclinedLevel = TOptimizeLevel::olNone;
    EstimatedCount = -1;
    EstimatedCost = -1;
    JoinIndex = 0;
    JoinMarked = 0;
    ColumnName.clear();
    FieldNo = 0;
    TableName.clear();
    SourceTable = nullptr;
    SubQuery = nullptr;
    IsNull = 0;
    IsParameter = 0;
    CompareLength = 0;
    CaseInsensitive = 0;
    DataType = TEngineDataType::edtUnknown;
    SubType = TEngineSubType::estNone;
    Size = 0;
    Scale = 0;
    BoundFromString = 0;
    SavedDataType = TEngineDataType::edtUnknown;
    SavedSubType = TEngineSubType::estNone;
    SavedSize = 0;
    SavedScale = 0;
    Parent = Left = Right = Next = nullptr;
    Arguments.clear();
    LeftOffset = RightOffset = NextOffset = ArgumentsOffset = 0;
    WritePos = ReadPos = 0;
    // A buffer of exactly one step is kept and only zeroed, which is what saves the allocation.
    // Any other size goes back to 256, so a node that once held a long value does not carry that
    // memory into its next use. The zeroing matters because SetBufferSize clears only the bytes it
    // adds.
    if (Value.size() != ExpValueBufferStep) {
        Value.clear();
        Value.shrink_to_fit();
        Value.resize(ExpValueBufferStep, 0);
    } else {
        std::fill(Value.begin(), Value.end(), 0);
    }
}

// Next, the stream offsets and the read and write positions are not copied and keep what this node
// had. The links it held before are overwritten, not freed. Since both nodes then point at the
// same operands, only one of them may be given to FreeExpressionTree with those links still set.
void TExpToken::CopyFrom(const TExpToken& source)
{
    Text = source.Text;
    Kind = source.Kind;
    Operator = source.Operator;
    OptimizeLevel = source.OptimizeLevel;
    OptimizeDeclined = source.OptimizeDeclined;
    DeclinedLevel = source.DeclinedLevel;
    EstimatedCount = source.EstimatedCount;
    EstimatedCost = source.EstimatedCost;
    JoinIndex = source.JoinIndex;
    JoinMarked = source.JoinMarked;
    ColumnName = source.ColumnName;
    FieldNo = source.FieldNo;
    TableName = source.TableName;
    SourceTable = source.SourceTable;
    SubQuery = source.SubQuery;
    Value = source.Value;
    IsNull = source.IsNull;
    IsParameter = source.IsParameter;
    CompareLength = source.CompareLength;
    CaseInsensitive = source.CaseInsensitive;
    DataType = source.DataType;
    SubType = source.SubType;
    Size = source.Size;
    Scale = source.Scale;
    BoundFromString = source.BoundFromString;
    SavedDataType = source.SavedDataType;
    SavedSubType = source.SavedSubType;
    SavedSize = source.SavedSize;
    SavedScale = source.SavedScale;
    Parent = source.Parent;
    Left = source.Left;
    Right = source.Right;
    Arguments.clear();
    for (size_t i = 0; i < source.Arguments.size(); ++i)
        SetArgument(i, source.Arguments[i]);
}

// Nil means either an index past the end or an entry that is nil itself; a caller that must tell
// them apart looks at Arguments.size().
TExpToken* TExpToken::GetArgument(size_t i) const
{
    return i < Arguments.size() ? Arguments[i] : nullptr;
}

// Grows the list with nil entries as needed: setting index 2 of an empty list gives nil, nil,
// node. An entry that is replaced is not freed.
void TExpToken::SetArgument(size_t i, TExpToken* node)
{
    if (Arguments.size() <= i)
        Arguments.resize(i + 1, nullptr);
    Arguments[i] = node;
}

// Compares this node alone; ExpressionTreesEqual adds the operands. Text is left out, so the same
// expression written differently can still match.
bool TExpToken::SameNode(const TExpToken& other) const
{
    if (Kind != other.Kind || Operator != other.Operator || !SameAsciiText(ColumnName, other.ColumnName) ||
        !SameAsciiText(TableName, other.TableName) || IsParameter != other.IsParameter ||
        CompareLength != other.CompareLength || CaseInsensitive != other.CaseInsensitive ||
        DataType != other.DataType || SubType != other.SubType || Size != other.Size || Scale != other.Scale)
        return false;
    // Only constants are told apart by null flag and value; for other kinds the value buffer has
    // no say.
    if (Kind != TExpTokenKind::xkConstant)
        return true;
    if (IsNull != other.IsNull)
        return false;
    // Both Sizes are equal by now, so one bound serves both nodes. With Size 300 over a 256-byte
    // buffer, bytes 256 to 299 count as zeros instead of being read past the end.
    for (int32_t i = 0; i < Size; ++i)
        if (ValueByte(*this, i) != ValueByte(other, i))
            return false;
    return true;
}

TExpTokenStack::TExpTokenStack()
{
    // Release adds a node only below Capacity, so with this reserve its push_back never has to
    // reallocate.
    Nodes.reserve(Capacity);
}

TExpTokenStack::~TExpTokenStack()
{
    Clear();
}

// The caller owns the node. A node made with new needs no Reset, as its constructor and field
// defaults already give that state.
TExpToken* TExpTokenStack::Alloc()
{
    std::lock_guard guard(Lock);
    if (Nodes.empty())
        return new TExpToken();
    TExpToken* node = Nodes.back();
    Nodes.pop_back();
    node->Reset();
    return node;
}

// Takes one node and does not follow its links. The node must not be nil and must not be released
// twice, or Alloc would later reset a nil pointer or hand one node to two owners. With 256 nodes
// pooled, the next one is deleted.
void TExpTokenStack::Release(TExpToken* node)
{
    std::lock_guard guard(Lock);
    if (Nodes.size() >= Capacity)
        delete node;
    else
        Nodes.push_back(node);
}

size_t TExpTokenStack::Count() const
{
    std::lock_guard guard(Lock);
    return Nodes.size();
}

// The pool stays usable afterwards: later releases fill it again.
void TExpTokenStack::Clear()
{
    std::lock_guard guard(Lock);
    while (!Nodes.empty()) {
        delete Nodes.back();
        Nodes.pop_back();
    }
}

TExpTokenStack& ExpTokenPool()
{
    // Never destroyed, so that a tree freed while the process exits still
    // finds its pool; the library's shut-down empties it with Clear.
    static TExpTokenStack* const pool = new TExpTokenStack();
    return *pool;
}

TExpToken* AllocExpToken()
{
    return ExpTokenPool().Alloc();
}

// Gives back this one node only; a node that still has operands goes to FreeExpressionTree
// instead.
void ReleaseExpToken(TExpToken*& node)
{
    if (!node)
        return;
    ExpTokenPool().Release(node);
    node = nullptr;
}

// Every node must be reachable by one link only, as a shared one would be released twice. For a +
// b the root is popped, a and b are queued, the root is released, then b and then a. SourceTable
// and SubQuery are references and stay alive.
void FreeExpressionTree(TExpToken*& tree)
{
    if (!tree)
        return;
    // Iterative, so that a long left-deep chain (a + b + c + ...) cannot
    // exhaust the stack while it is given back.
    std::vector<TExpToken*> pending{tree};
    tree = nullptr;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        for (TExpToken** link : {&node->Left, &node->Right, &node->Next}) {
            if (*link)
                pending.push_back(*link);
            *link = nullptr;
        }
        for (TExpToken*& argument : node->Arguments) {
            if (argument)
                pending.push_back(argument);
            argument = nullptr;
        }
        // Released only after its links were queued and cleared: once in the pool, another thread
        // may take the node and reset it.
        ExpTokenPool().Release(node);
    }
}

TExpToken* CopyExpressionTree(const TExpToken* tree)
{
    if (!tree)
        return nullptr;
    // The holder frees the partly built copy, with the operands copied so far, if a later
    // allocation throws.
    TExpTreePtr copy(AllocExpToken());
    copy->CopyFrom(*tree);
    // The shallow copy shares the source's operands; clear them before each
    // is replaced, so a failure midway never frees the source's nodes.
    copy->Left = copy->Right = nullptr;
    // The entries are cleared but their number is kept, so nil arguments stay at their positions
    // in the copy.
    std::fill(copy->Arguments.begin(), copy->Arguments.end(), nullptr);
    copy->Left = CopyExpressionTree(tree->Left);
    copy->Right = CopyExpressionTree(tree->Right);
    for (size_t i = 0; i < tree->Arguments.size(); ++i)
        copy->SetArgument(i, CopyExpressionTree(tree->Arguments[i]));
    return copy.release();
}

// Two nil trees are equal, a nil and a node are not. Position counts: a = b and b = a differ, and
// a nil argument matches only a nil at the same index. Next links are not compared.
bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b)
{
    if (!a || !b)
        return a == b;
    if (!a->SameNode(*b) || !ExpressionTreesEqual(a->Left, b->Left) || !ExpressionTreesEqual(a->Right, b->Right) ||
        a->Arguments.size() != b->Arguments.size())
        return false;
    for (size_t i = 0; i < a->Arguments.size(); ++i)
        if (!ExpressionTreesEqual(a->Arguments[i], b->Arguments[i]))
            return false;
    return true;
}

// Depth-first from the left: in 1 + (b * c) the constant gives nil, then the right side gives b.
// The result is a node of the tree itself, not a copy.
TExpToken* FindFirstColumn(TExpToken* tree)
{
    if (!tree)
        return nullptr;
    switch (tree->Kind) {
    case TExpTokenKind::xkColumn:
        return tree;
    case TExpTokenKind::xkUnary:
        return FindFirstColumn(tree->Left);
    case TExpTokenKind::xkBinary:
        if (TExpToken* found = FindFirstColumn(tree->Left))
            return found;
        return FindFirstColumn(tree->Right);
    case TExpTokenKind::xkFunction:
    case TExpTokenKind::xkPredicate:
        for (TExpToken* argument : tree->Arguments)
            if (TExpToken* found = FindFirstColumn(argument))
                return found;
        return nullptr;
    // Constants end the search, and so do string compares and subselects, whose links are not
    // followed.
    default:
        return nullptr;
    }
}

} // namespace tarn
