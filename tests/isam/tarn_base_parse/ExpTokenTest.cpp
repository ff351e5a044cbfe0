// Expression nodes, the node pool and the tree operations: copy, compare,
// free and the search for the first column.
#include "ExpTestSupport.h"

#include "isam/base/ExpToken.h"

#include <gtest/gtest.h>

#include <set>

namespace tarn::test {
namespace {

// Checks how expression nodes are allocated, reset and given back, and how whole trees are copied,
// compared, searched and freed. The pool is one shared object that outlives each test, so tests
// that depend on its exact contents clear it first. Most trees come from ParseTree and are owned
// by a TExpTreePtr; nodes from AllocExpToken that hang on no tree have to be released by hand.
// ReleaseExpToken gives back a single node, while FreeExpressionTree follows the links, and both
// set the caller's variable to nil.
TEST(TarnBaseParsePool, HoldsAtMost256NodesAndReusesThem)
{
    TExpTokenStack& pool = ExpTokenPool();
    pool.Clear();
    std::vector<TExpToken*> nodes;
    // One node more than the pool may keep, so that the last release meets a full pool.
    for (int i = 0; i < 257; ++i)
        nodes.push_back(AllocExpToken());
    // Leaves out the last node, which is destroyed rather than pooled. The addresses are only
    // compared later.
    const std::set<TExpToken*> released(nodes.begin(), nodes.begin() + 256);
    // Taken by reference because the release clears the variable it is given; a copy would leave
    // the vector entry unchanged.
    for (TExpToken*& node : nodes) {
        ReleaseExpToken(node);
        EXPECT_EQ(node, nullptr);
    }
    // The 257th release found the pool full and destroyed its node.
    EXPECT_EQ(pool.Count(), 256u);

    std::set<TExpToken*> reused;
    for (int i = 0; i < 256; ++i) {
        TExpToken* node = AllocExpToken();
        EXPECT_TRUE(released.count(node)) << "allocation " << i << " did not come from the pool";
        reused.insert(node);
    }
    // A set drops duplicates, so 256 entries prove that no node was handed out twice.
    EXPECT_EQ(reused.size(), 256u);
    EXPECT_EQ(pool.Count(), 0u);
    TExpToken* fresh = AllocExpToken(); // an empty pool creates a node
    EXPECT_EQ(fresh->ValueCapacity(), 256);
    EXPECT_EQ(pool.Count(), 0u);
    ReleaseExpToken(fresh);
    for (TExpToken* node : reused) {
        // Elements of a set are const, and the release needs a variable it can clear.
        TExpToken* variable = node;
        ReleaseExpToken(variable);
    }
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0u);
}

TEST(TarnBaseParsePool, NilVariablesAreIgnored)
{
    TExpToken* node = nullptr;
    // The count is compared with its earlier value because this test does not clear the pool.
    const size_t before = ExpTokenPool().Count();
    ReleaseExpToken(node);
    FreeExpressionTree(node);
    EXPECT_EQ(ExpTokenPool().Count(), before);
}

TEST(TarnBaseParsePool, AReusedNodeIsReset)
{
    // With the pool empty, the node released below is the only one in it, so the next allocation
    // must return it.
    ExpTokenPool().Clear();
    TExpToken* node = AllocExpToken();
    TExpToken* child = AllocExpToken();
    node->Text = "x";
    node->Kind = TExpTokenKind::xkBinary;
    node->Operator = TExpOperator::xoAdd;
    node->EstimatedCount = 7;
    node->ColumnName = "c";
    node->TableName = "t";
    node->FieldNo = 3;
    node->SetValueSize(1000);
    node->Value[999] = 9;
    node->IsNull = 1;
    node->DataType = TEngineDataType::edtString;
    node->Left = child;
    // The child hangs on the node twice. That is fine here because ReleaseExpToken does not follow
    // links; the child is given back once, by itself, at the end.
    node->SetArgument(2, child);
    node->LeftOffset = 5;
    // Remembers the address, since the release sets node to nil.
    TExpToken* keep = node;
    ReleaseExpToken(node);
    TExpToken* again = AllocExpToken();
    ASSERT_EQ(again, keep);
    EXPECT_EQ(again->Text, "");
    EXPECT_EQ(again->Kind, TExpTokenKind::xkNone);
    EXPECT_EQ(again->Operator, TExpOperator::xoNone);
    EXPECT_EQ(again->EstimatedCount, -1);
    EXPECT_EQ(again->EstimatedCost, -1);
    EXPECT_EQ(again->ColumnName, "");
    EXPECT_EQ(again->TableName, "");
    EXPECT_EQ(again->FieldNo, 0);
    EXPECT_EQ(again->IsNull, 0);
    EXPECT_EQ(again->Size, 0);
    EXPECT_EQ(again->DataType, TEngineDataType::edtUnknown);
    EXPECT_EQ(again->Left, nullptr);
    EXPECT_TRUE(again->Arguments.empty());
    EXPECT_EQ(again->LeftOffset, 0);
    // The grown buffer is given back for a zeroed one of 256 bytes.
    ASSERT_EQ(again->ValueCapacity(), 256);
    EXPECT_EQ(std::count(again->Value.begin(), again->Value.end(), 0), 256);
    ReleaseExpToken(again);
    ReleaseExpToken(child);
}

TEST(TarnBaseParseNode, ValueBufferGrowsInStepsOf256AndNeverShrinks)
{
    TExpTreePtr node(AllocExpToken());
    EXPECT_EQ(node->ValueCapacity(), 256);
    node->Value[10] = 42;
    // One byte over a step takes the next full step: 257 needs two steps, so 512, and 600 below
    // needs three, so 768. Growing keeps the old bytes and zeroes the new ones.
    node->SetBufferSize(257);
    EXPECT_EQ(node->ValueCapacity(), 512);
    EXPECT_EQ(node->Value[10], 42);
    EXPECT_EQ(node->Value[511], 0);
    node->SetBufferSize(100);
    EXPECT_EQ(node->ValueCapacity(), 512);
    node->SetValueSize(600);
    EXPECT_EQ(node->Size, 600);
    EXPECT_EQ(node->ValueCapacity(), 768);
    // Size 0 is the one request here that gives the buffer up. The next non-zero size starts again
    // at one step, and Reset also ends at 256.
    node->SetValueSize(0);
    EXPECT_EQ(node->Size, 0);
    EXPECT_EQ(node->ValueCapacity(), 0);
    node->SetValueSize(4);
    EXPECT_EQ(node->ValueCapacity(), 256);
    node->Reset();
    EXPECT_EQ(node->ValueCapacity(), 256);
}

TEST(TarnBaseParseNode, ArgumentsExtendWithNilEntries)
{
    TExpTreePtr node(AllocExpToken());
    TExpToken* argument = AllocExpToken();
    // Reading past the end answers nil and does not extend the list; only SetArgument does, here
    // from 0 to 3 entries.
    EXPECT_EQ(node->GetArgument(0), nullptr);
    node->SetArgument(2, argument);
    ASSERT_EQ(node->Arguments.size(), 3u);
    EXPECT_EQ(node->GetArgument(0), nullptr);
    EXPECT_EQ(node->GetArgument(2), argument);
    EXPECT_EQ(node->GetArgument(3), nullptr);
}

TEST(TarnBaseParseNode, CopyFromIsShallow)
{
    TExpTreePtr source = ParseTree("SUBSTRING(a FROM 1 FOR 2) = 'x'");
    TExpToken* copy = AllocExpToken();
    // Left is the SUBSTRING call. The copy gets its own argument list, but the entries point to
    // the same nodes as the source's.
    copy->CopyFrom(*source->Left);
    EXPECT_EQ(copy->Text, "SUBSTRING");
    EXPECT_EQ(copy->Operator, TExpOperator::xoSubstring);
    ASSERT_EQ(copy->Arguments.size(), 3u);
    EXPECT_EQ(copy->Arguments[1], source->Left->Arguments[1]);
    // Only one of the two may be freed as a tree: give the copy back alone.
    ReleaseExpToken(copy);

    TExpToken constant;
    constant.Kind = TExpTokenKind::xkConstant;
    constant.SetValueSize(600);
    // The last stated byte is marked, which shows that the whole value is copied and not just the
    // first 256 bytes.
    constant.Value[599] = 7;
    // Next and LeftOffset get non-default values only to show that CopyFrom does not carry them
    // over.
    constant.Next = &constant;
    constant.LeftOffset = 9;
    TExpToken target;
    target.CopyFrom(constant);
    EXPECT_EQ(target.ValueCapacity(), 768);
    EXPECT_EQ(target.Value[599], 7);
    EXPECT_EQ(target.Size, 600);
    EXPECT_EQ(target.Next, nullptr);
    EXPECT_EQ(target.LeftOffset, 0);
}

// Gathers the address of each node that can be reached through the links and arguments. A node
// reached twice counts once.
void CollectNodes(const TExpToken* node, std::set<const TExpToken*>& nodes)
{
    if (!node)
        return;
    nodes.insert(node);
    CollectNodes(node->Left, nodes);
    CollectNodes(node->Right, nodes);
    CollectNodes(node->Next, nodes);
    for (const TExpToken* argument : node->Arguments)
        CollectNodes(argument, nodes);
}

TEST(TarnBaseParseTree, CopyIsDeepAndEqual)
{
    EXPECT_EQ(CopyExpressionTree(nullptr), nullptr);
    TExpTreePtr source = ParseTree("a + 1 > 2 AND SUBSTRING(b FROM 1 FOR LENGTH(c)) IN ('x', 'y')");
    TExpTreePtr copy(CopyExpressionTree(source.get()));
    EXPECT_EQ(DumpTree(copy.get()), DumpTree(source.get()));
    EXPECT_TRUE(ExpressionTreesEqual(source.get(), copy.get()));
    std::set<const TExpToken*> sourceNodes, copyNodes;
    CollectNodes(source.get(), sourceNodes);
    CollectNodes(copy.get(), copyNodes);
    // Equal counts together with no common address show that each node was copied and none is
    // shared.
    EXPECT_EQ(copyNodes.size(), sourceNodes.size());
    for (const TExpToken* node : copyNodes)
        EXPECT_FALSE(sourceNodes.count(node));
    // The path runs from AND to its right operand IN, whose argument 0 is the tested SUBSTRING.
    // Its third argument is LENGTH(c), so the copy is checked three levels down.
    const TExpToken* substring = copy->Right->Arguments[0];
    ASSERT_EQ(substring->Arguments.size(), 3u);
    EXPECT_EQ(DumpTree(substring->Arguments[2]), "(Length:6 col:c)");
}

TEST(TarnBaseParseTree, CopyKeepsReferencesButNotNext)
{
    TExpTreePtr node(AllocExpToken());
    TExpToken parent;
    node->Parent = &parent;
    // Any non-nil address will do, as the test only compares the pointer and never reads a table
    // through it.
    node->SourceTable = reinterpret_cast<TSourceTable*>(&parent);
    node->Next = AllocExpToken();
    TExpTreePtr copy(CopyExpressionTree(node.get()));
    EXPECT_EQ(copy->Parent, &parent);
    EXPECT_EQ(copy->SourceTable, node->SourceTable);
    EXPECT_EQ(copy->Next, nullptr);
}

// Two SQL expressions and whether their trees count as equal.
struct EqualityCase {
    const char* A;
    const char* B;
    bool Equal;
};

class TarnBaseParseTreesEqual : public testing::TestWithParam<EqualityCase> {};

TEST_P(TarnBaseParseTreesEqual, ComparesNodeByNode)
{
    TExpTreePtr a = ParseTree(GetParam().A);
    TExpTreePtr b = ParseTree(GetParam().B);
    EXPECT_EQ(ExpressionTreesEqual(a.get(), b.get()), GetParam().Equal);
    // Both orders are tried, because a longer argument list or an extra node on just one side must
    // be noticed from either side.
    EXPECT_EQ(ExpressionTreesEqual(b.get(), a.get()), GetParam().Equal);
}

// Each text goes through ParseTree, so it must be a complete expression without a sub-select.
const EqualityCase EqualityCases[] = {
    {"Name = 'x'", "NAME = 'x'", true},            // names ignore case
    {"o.Name", "O.name", true},                    // so do correlation names
    {"o.Name", "p.Name", false},
    {"1", "2", false},                             // constants compare their values
    {"'ab'", "'ab'", true},
    {"'ab'", "'AB'", false},
    {"1", "1.0", false},                           // and their types
    {"NULL", "NULL", true},
    {"'' ", "'x'", false},
    {"-a", "-a", true},
    {"-a", "+a", false},
    {"a = 1", "a <> 1", false},
    {"a IN (1, 2)", "a IN (1, 2, 3)", false},      // argument lists of different lengths
    {"COALESCE(a, b)", "COALESCE(a, c)", false},
    {"SUM(a + 1)", "sum(A + 1)", true},
    {"ROUND(a)", "ROUND(a TO 1)", false},
    {"SUBSTRING(a FROM 1)", "SUBSTRING(a FROM 1 FOR 2)", false},
};

INSTANTIATE_TEST_SUITE_P(TarnBaseParseTreesEqualCases, TarnBaseParseTreesEqual, testing::ValuesIn(EqualityCases));

TEST(TarnBaseParseTree, EqualityOfNilAndOfOneSidedOperands)
{
    EXPECT_TRUE(ExpressionTreesEqual(nullptr, nullptr));
    TExpTreePtr node = ParseTree("a");
    EXPECT_FALSE(ExpressionTreesEqual(node.get(), nullptr));
    EXPECT_FALSE(ExpressionTreesEqual(nullptr, node.get()));

    TExpTreePtr withRight = ParseTree("-a");
    TExpTreePtr withoutRight = ParseTree("-a");
    // An extra node in Right alone must make otherwise equal trees differ.
    withRight->Right = AllocExpToken();
    EXPECT_FALSE(ExpressionTreesEqual(withRight.get(), withoutRight.get()));

    // Argument slots left nil match only nil.
    TExpTreePtr a = ParseTree("COALESCE(x, y)");
    TExpTreePtr b = ParseTree("COALESCE(x, y)");
    // Clearing the slot detaches the argument from its tree, so the pointer is kept and freed
    // separately at the end.
    TExpToken* second = a->Arguments[1];
    a->Arguments[1] = nullptr;
    EXPECT_FALSE(ExpressionTreesEqual(a.get(), b.get()));
    TExpToken* other = b->Arguments[1];
    b->Arguments[1] = nullptr;
    EXPECT_TRUE(ExpressionTreesEqual(a.get(), b.get()));
    FreeExpressionTree(second);
    FreeExpressionTree(other);
}

TEST(TarnBaseParseTree, SameNodeComparesOnlyStatedValueBytes)
{
    TExpToken a, b;
    for (TExpToken* node : {&a, &b}) {
        node->Kind = TExpTokenKind::xkConstant;
        node->DataType = TEngineDataType::edtString;
        // Only bytes 0 and 1 count. Byte 5, changed below, still lies inside the 256-byte buffer.
        node->SetValueSize(2);
        node->Value[0] = 'x';
    }
    a.Value[5] = 1; // beyond Size: not compared
    EXPECT_TRUE(a.SameNode(b));
    a.IsNull = 1;
    EXPECT_FALSE(a.SameNode(b));
    // Columns ignore their values.
    a.Kind = b.Kind = TExpTokenKind::xkColumn;
    a.Value[0] = 'y';
    // IsNull still differs from the step before, so a column ignores the null flag as well as the
    // value.
    EXPECT_TRUE(a.SameNode(b));
    a.FieldNo = 4; // not part of the comparison
    EXPECT_TRUE(a.SameNode(b));
    a.CompareLength = 3;
    EXPECT_FALSE(a.SameNode(b));
}

TEST(TarnBaseParseTree, FindFirstColumnSearchesLeftBeforeRightAndArgumentsInOrder)
{
    struct Case {
        const char* Text;
        const char* Column;
    };
    // In "1 + b * c" the left operand holds no column, so the search goes right and meets b as the
    // left side of the product. A nil Column means that nothing may be found.
    const Case cases[] = {
        {"1 + b * c", "b"},
        {"-(x)", "x"},
        {"a = b", "a"},
        {"1 = b", "b"},
        {"COALESCE(1, 'x', y, z)", "y"},
        {"q BETWEEN 1 AND 2", "q"},
        {"1 + 2", nullptr},
        {"NULL", nullptr},
    };
    for (const Case& c : cases) {
        TExpTreePtr tree = ParseTree(c.Text);
        const TExpToken* found = FindFirstColumn(tree.get());
        if (!c.Column) {
            EXPECT_EQ(found, nullptr) << c.Text;
        } else {
            ASSERT_NE(found, nullptr) << c.Text;
            EXPECT_EQ(found->ColumnName, c.Column) << c.Text;
        }
    }
    EXPECT_EQ(FindFirstColumn(nullptr), nullptr);
}

TEST(TarnBaseParseTree, FreeGivesEveryNodeBackIncludingNextLinks)
{
    ExpTokenPool().Clear();
    // The six nodes are IF, the comparison, a, 1, b and c. Ownership is released because
    // FreeExpressionTree takes a plain variable and clears it.
    TExpToken* tree = ParseTree("IF(a > 1 THEN b ELSE c)").release(); // 6 nodes
    tree->Next = AllocExpToken();
    tree->Next->Left = AllocExpToken();
    // Cleared again after building, so that the count below holds only what the free gives back:
    // the 6 parsed nodes, the Next node and its Left.
    ExpTokenPool().Clear();
    FreeExpressionTree(tree);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(ExpTokenPool().Count(), 8u);
    ExpTokenPool().Clear();
}

} // namespace
} // namespace tarn::test
