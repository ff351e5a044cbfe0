// The index B-tree against an ordered model: random inserts and deletes in
// every compression mode, unique, non-unique and without counts, with the
// tree's invariants checked after each batch and the written file read by
// the independent inspector; then the edge cases of the tree operations.
#include "isam/tarn_index/IndexTestSupport.h"
#include "isam/engine/IndexTree.h"

#include <map>
#include <set>

namespace tarn::test {
namespace {

// Runs TIndexTree against real index files that hold a single index, always in slot 1. The shared
// fixture builds the file and its keys, and CheckTree walks the pages level by level and hands
// back the leaf entries, so that a test can compare content after the structure has been checked.
// One derived fixture repeats a long random run for each shape in a table; the other keeps a small
// integer tree in File and Tree for tests of splits, hints, deletes and page reuse. Pages got from
// the file are released again by whoever asked for them. The last test searches single pages in
// memory, with no file or tree.
constexpr uint8_t Slot = 1;
// Both the width of the NAME field and the longest name drawn, so no name is cut and two different
// names cannot end up as the same key.
constexpr int NameSize = 12;

// Field numbers in the descriptors count from 1: {2} indexes NAME and {1} indexes ID. Reordering
// these fields changes what both fixtures index.
std::vector<TFieldDescriptor> TreeFields()
{
    return MakeFields({{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, NameSize}});
}

// One way to build the index. Compression is 0 for none, 1 for leading, 2 for trailing and 3 for
// both, as the labels in Shapes pair them; NoCounts leaves the subtree counts out of the inner
// pages.
struct TTreeShape {
    const char* Label;
    uint8_t Compression;
    bool Unique;
    bool NoCounts;
};

// What a walk of the tree found.
struct TWalk {
    // Key bytes with the record number stored beside them, left to right along the leaf level. The
    // keys are copies, so they outlive the release of their pages.
    std::vector<std::pair<TKey, uint32_t>> Leaves;
    // Pages visited on all levels, inner ones included, so that together with the free list it can
    // be held against the size of the file.
    int32_t Pages = 0;
};

// Holds what both derived fixtures share. A test has to set KeyLength to that of its index before
// it builds keys with KeyFor, which sizes the key by it.
class TarnRecordsIndexTree : public TIndexFixture {
protected:
    // Builds a file whose one index covers NAME. The key length is passed as 0 at first and filled
    // in once it can be computed from the field and the uniqueness.
    std::unique_ptr<TIndexFile> MakeFile(const TTreeShape& shape)
    {
        auto file = NewFile();
        const std::vector<TFieldDescriptor> fields = TreeFields();
        TIndexDescriptor descriptor = MakeDescriptor("BYNAME", 0, shape.Unique, shape.Compression, shape.NoCounts, {2});
        // The subspan picks NAME alone, the second field. Uniqueness counts here because a
        // non-unique key also carries the record id in its last four bytes, as KeyFor lays it out.
        descriptor.KeyLength = IndexKeyLength(std::span(fields).subspan(1, 1), shape.Unique);
        file->SetNoPrimaryKey(true);
        file->AddIndex(descriptor, fields);
        return file;
    }

    // Names from a small alphabet so that they share prefixes and zero tails.
    TKey KeyFor(const std::string& name, int32_t id, bool unique) const
    {
        // Starts out all zero, so a short name leaves a tail of zeros for trailing compression to
        // work on. The name "AB" with id 7 in a non-unique index gives 1, 'A', 'B', zeros, and
        // then the id in the last four bytes.
        TKey key(KeyLength, 0);
        key[0] = 1;
        std::memcpy(key.data() + 1, name.data(), std::min<size_t>(name.size(), NameSize));
        // The id keeps rows of one name apart: without it their keys would be equal, and CheckTree
        // accepts only strictly rising keys.
        if (!unique)
            IntegerToKey(id, key.data() + KeyLength - 4);
        return key;
    }

    // Draws 0 to 12 letters from A to D, the empty name included. Short names soon repeat (there
    // are only four of length 1), which gives the unique shapes their refused duplicates and the
    // others their runs of one name.
    static std::string RandomName(std::mt19937& random)
    {
        std::uniform_int_distribution<int> length(0, NameSize), letter(0, 3);
        std::string name(static_cast<size_t>(length(random)), 'A');
        for (char& c : name)
            c = static_cast<char>('A' + letter(random));
        return name;
    }

    // Walks every level from the root, checking kinds, order, first keys,
    // counts and level links; answers the leaf entries in order.
    TWalk CheckTree(TIndexFile& file, const TKeyCompare& compare)
    {
        TWalk walk;
        const int32_t root = file.GetRootPageNumber(Slot);
        // Root page 0 means an index without entries: there is nothing to check and the walk stays
        // empty.
        if (root == 0)
            return walk;
        // Breadth first: level holds the page numbers of one level from left to right, and below
        // gathers their children for the next round.
        std::vector<uint32_t> level{static_cast<uint32_t>(root)};
        bool first = true;
        while (!level.empty()) {
            std::vector<uint32_t> below;
            uint32_t previous = 0;
            // Lives outside the page loop, so the first key of a page is also compared with the
            // last key of the page to its left. The bytes are kept in lastCopy because that
            // earlier page has been released by then.
            const uint8_t* lastKey = nullptr;
            std::vector<uint8_t> lastCopy;
            for (size_t i = 0; i < level.size(); ++i) {
                TPage* page = nullptr;
                EXPECT_TRUE(file.GetPage(nullptr, Slot, static_cast<int32_t>(level[i]), page));
                ++walk.Pages;
                // Even the root may not be empty: a page that loses its last entry has to leave
                // the tree.
                EXPECT_GT(page->EntryCount, 0);
                // With a level of pages 4, 9 and 6, page 9 must name 4 as prior and 6 as next,
                // while 4 has no prior and 6 no next, both written as 0.
                EXPECT_EQ(page->PriorPage, previous) << "page " << level[i];
                EXPECT_EQ(page->NextPage, i + 1 < level.size() ? level[i + 1] : 0u) << "page " << level[i];
                if (first) {
                    EXPECT_TRUE(page->Kind == TPageKind::pkRootInner || page->Kind == TPageKind::pkRootLeaf);
                } else {
                    EXPECT_TRUE(page->Kind == TPageKind::pkInner || page->Kind == TPageKind::pkLeaf);
                }
                EXPECT_FALSE(page->IsOverfull());
                for (int32_t n = 1; n <= page->EntryCount; ++n) {
                    const uint8_t* key = page->EntryAddress(n);
                    if (lastKey) {
                        // Strictly less, so an entry stored twice fails here as well as one out of
                        // order.
                        EXPECT_LT(compare(lastKey, key), 0) << "page " << level[i] << " entry " << n;
                    }
                    lastCopy.assign(key, key + page->KeyLength);
                    lastKey = lastCopy.data();
                    // The value of a leaf entry is a record number, not a page, so the child
                    // checks below must not run on it.
                    if (page->IsLeaf()) {
                        walk.Leaves.emplace_back(KeyOf(*page, n), page->GetValue(n));
                        continue;
                    }
                    below.push_back(page->GetValue(n));
                    TPage* child = nullptr;
                    EXPECT_TRUE(file.GetPage(nullptr, Slot, static_cast<int32_t>(page->GetValue(n)), child));
                    // An inner entry repeats the first key of its child exactly. An insert or
                    // delete that changes the first key of a page therefore has to be carried up
                    // to its parents.
                    EXPECT_EQ(KeyOf(*child, 1), KeyOf(*page, n)) << "first key of child " << page->GetValue(n);
                    if (!page->WithoutCounts()) {
                        // Only one step down is compared, but as this runs on each inner level, a
                        // right count at the bottom makes those above it right too.
                        EXPECT_EQ(page->GetSubtreeCount(n), SubtreeLeaves(file, *child));
                    }
                    file.ReleasePage(child);
                }
                previous = level[i];
                file.ReleasePage(page);
            }
            // Leaves add nothing to below, so the loop ends after the leaf level.
            level = below;
            first = false;
        }
        return walk;
    }

    // Length in bytes of a whole key, including the id at the end when the index is not unique.
    uint16_t KeyLength = 0;

    // Answers how many leaf entries lie under a page: its own entries for a leaf, the stored
    // counts for an inner page that has them, and otherwise a descent into each child. The given
    // page stays with the caller; only children fetched here are released.
    uint32_t SubtreeLeaves(TIndexFile& file, TPage& page)
    {
        if (page.IsLeaf())
            return page.EntryCount;
        if (!page.WithoutCounts())
            return page.SumCounts();
        uint32_t sum = 0;
        for (int32_t n = 1; n <= page.EntryCount; ++n) {
            TPage* child = nullptr;
            EXPECT_TRUE(file.GetPage(nullptr, Slot, static_cast<int32_t>(page.GetValue(n)), child));
            sum += SubtreeLeaves(file, *child);
            file.ReleasePage(child);
        }
        return sum;
    }

    // Follows the slot's free list through NextPage until it reaches 0. The bound of 100000 ends
    // the loop if the links ever form a ring. The link is read before the page is released.
    int32_t FreeListLength(TIndexFile& file)
    {
        int32_t length = 0;
        for (int32_t number = file.GetDescriptor(Slot).FreePage; number != 0 && length < 100000; ++length) {
            TPage* page = nullptr;
            EXPECT_TRUE(file.GetPage(nullptr, Slot, number, page, true));
            number = static_cast<int32_t>(page->NextPage);
            file.ReleasePage(page);
        }
        return length;
    }
};

// Each row becomes a test of its own, named after its label, so labels must still differ once
// everything but letters and digits is dropped.
const TTreeShape Shapes[] = {
    {"unique, none", 0, true, false},         {"unique, leading", 1, true, false},
    {"unique, trailing", 2, true, false},     {"unique, both", 3, true, false},
    {"non-unique, none", 0, false, false},    {"non-unique, leading", 1, false, false},
    {"non-unique, trailing", 2, false, false}, {"non-unique, both", 3, false, false},
    {"no counts, none", 0, false, true},      {"no counts, both", 3, false, true},
};

// Adds the shape as a test parameter to the shared fixture, so each shape gets a fresh fixture and
// file.
class TarnRecordsIndexTreeModel : public TarnRecordsIndexTree, public ::testing::WithParamInterface<TTreeShape> {};

TEST_P(TarnRecordsIndexTreeModel, RandomInsertsAndDeletesMatchAnOrderedModel)
{
    // With a check after every 10000 operations the whole tree is walked ten times in a run, since
    // walking it after each operation would cost far too much.
    constexpr int Operations = 100000;
    constexpr int Batch = 10000;
    {
        const TTreeShape shape = GetParam();
        auto file = MakeFile(shape);
        const TIndexDescriptor descriptor = file->GetDescriptor(Slot);
        KeyLength = descriptor.KeyLength;
        TIndexTree tree(*file, Slot, ByteKeyCompare(descriptor.KeyLength, false));
        // A fixed seed for each shape, so a failure repeats on the next run while no two shapes
        // share a sequence: "unique, none" gets 1235 and "no counts, both" gets 1258.
        std::mt19937 random(1234 + shape.Compression * 7 + (shape.Unique ? 1 : 0) + (shape.NoCounts ? 3 : 0));
        // The model: name -> record ids (one id per name when unique).
        std::multimap<std::string, int32_t> model;
        // The same pairs as the model, in a vector so that a random one can be picked by position.
        // Both have to change together, or a later delete asks the tree for a key it no longer
        // has.
        std::vector<std::pair<std::string, int32_t>> live;
        int32_t nextId = 1;
        for (int op = 1; op <= Operations; ++op) {
            // Grow towards 30,000 entries, then hold around there.
            const bool insert = live.empty() || (random() % 100) < (live.size() < 30000 ? 70u : 50u);
            if (insert) {
                const std::string name = RandomName(random);
                const TKey key = KeyFor(name, nextId, shape.Unique);
                // A unique key carries no id, so a name already present is found under any id. The
                // tree is only asked about it here and never given the duplicate.
                if (shape.Unique && model.count(name)) {
                    ASSERT_TRUE(tree.KeyExists(key.data()));
                } else {
                    ASSERT_FALSE(tree.KeyExists(key.data()));
                    tree.InsertKey(key.data(), static_cast<uint32_t>(nextId));
                    model.emplace(name, nextId);
                    live.emplace_back(name, nextId);
                }
                // Moves on even when nothing was inserted, so ids may have gaps but are never used
                // twice.
                ++nextId;
            } else {
                const size_t at = random() % live.size();
                const auto [name, id] = live[at];
                tree.DeleteKey(KeyFor(name, id, shape.Unique).data());
                auto range = model.equal_range(name);
                // Several rows may share the name, so the one with this id is looked for; erasing
                // by name would take them all. The loop has to stop after the erase, which
                // invalidates the iterator.
                for (auto it = range.first; it != range.second; ++it)
                    if (it->second == id) {
                        model.erase(it);
                        break;
                    }
                // The last pair fills the gap, which makes removal cheap; the order of live does
                // not matter.
                live[at] = live.back();
                live.pop_back();
            }
            if (op % Batch != 0)
                continue;
            const TWalk walk = CheckTree(*file, ByteKeyCompare(descriptor.KeyLength, false));
            std::vector<std::pair<TKey, uint32_t>> expected;
            for (const auto& [name, id] : model)
                expected.emplace_back(KeyFor(name, id, shape.Unique), static_cast<uint32_t>(id));
            // The model keeps rows of one name in order of insertion, so the built keys are sorted
            // by their bytes, the order the tree compares them in.
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(walk.Leaves.size(), expected.size()) << "after " << op;
            for (size_t i = 0; i < expected.size(); ++i) {
                // Compared as hex text so that a failure prints readable keys.
                ASSERT_EQ(Hex(walk.Leaves[i].first), Hex(expected[i].first)) << "after " << op << " at " << i;
                ASSERT_EQ(walk.Leaves[i].second, expected[i].second) << "after " << op << " at " << i;
            }
            // Every page is in the tree or on the slot's free list.
            EXPECT_EQ(walk.Pages + FreeListLength(*file), file->GetLastPageNumber()) << "after " << op;
            // Counted descents need the stored counts, and an empty index has no root page to read
            // them from.
            if (!shape.NoCounts && !expected.empty()) {
                TPage* root = nullptr;
                bool retry = false;
                ASSERT_TRUE(file->GetRootPage(nullptr, Slot, root, retry));
                EXPECT_EQ(root->SumCounts(), expected.size());
                file->ReleasePage(root);
                // Counted descents agree with positions in the model.
                for (int probe = 0; probe < 50; ++probe) {
                    // The probe may or may not be in the tree, so both exact hits and gaps between
                    // entries get counted.
                    const TKey key = KeyFor(RandomName(random), static_cast<int32_t>(random() % nextId), shape.Unique);
                    // The comparison looks only at the keys; the 0 paired with the probe plays no
                    // part.
                    const auto below = std::lower_bound(expected.begin(), expected.end(), std::make_pair(key, 0u),
                                                        [](const auto& a, const auto& b) { return a.first < b.first; });
                    const auto atOrBelow = std::upper_bound(
                        expected.begin(), expected.end(), std::make_pair(key, 0u),
                        [](const auto& a, const auto& b) { return a.first < b.first; });
                    TLeafHint start;
                    // Without the flag, only keys smaller than the probe are counted; with it, on
                    // the next line, an equal key counts too. The two differ by one exactly when
                    // the probe is in the tree.
                    ASSERT_EQ(tree.CountKeysBelow(key.data(), false, &start), below - expected.begin());
                    ASSERT_EQ(tree.CountKeysBelow(key.data(), true), atOrBelow - expected.begin());
                    // A step from where the count ended finds what a step
                    // from the root finds, and leaves the hint on it.
                    ASSERT_TRUE(start.AtOrAfter);
                    std::vector<uint8_t> fromRoot, fromHint;
                    uint32_t rootRecord = 0, hintRecord = 0;
                    const bool rootFound = tree.Step(key.data(), 1, true, fromRoot, rootRecord);
                    ASSERT_EQ(tree.Step(key.data(), 1, true, fromHint, hintRecord, &start), rootFound);
                    // When no key is at or after the probe, both steps have to report that nothing
                    // was found.
                    ASSERT_EQ(rootFound, below != expected.end());
                    if (rootFound) {
                        ASSERT_EQ(Hex(fromHint), Hex(below->first));
                        ASSERT_EQ(hintRecord, below->second);
                        ASSERT_EQ(rootRecord, below->second);
                        ASSERT_FALSE(start.AtOrAfter);
                        ASSERT_EQ(start.Value, hintRecord);
                    }
                }
            }
        }
        file->SetRecordCount(static_cast<int32_t>(model.size()));
        file->FlushPages(false);
        file->WriteHeader(false);
        // Pages and header are written first and the file object is let go, so the inspector reads
        // from disk only what the engine itself has written.
        file.reset();
        ASSERT_TRUE(InspectorReady());
        const TInspection inspection = InspectJson(Name());
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output.substr(0, 2000);
        EXPECT_EQ(QueryInspection(Name(), "r['inconsistencies']"), "[]");
        EXPECT_EQ(QueryInspection(Name(), "[i['LeafEntries'] for i in r['indexes'] if i['slot'] == 1]"),
                  "[" + std::to_string(model.size()) + "]");
    }
}

// Trees of 5-byte integer keys for the edge cases.
class TarnRecordsIndexTreeEdges : public TarnRecordsIndexTree {
protected:
    // Replaces the name index by a unique one over ID, uncompressed and with counts, and opens the
    // tree on it.
    void SetUp() override
    {
        TarnRecordsIndexTree::SetUp();
        File = NewFile();
        const std::vector<TFieldDescriptor> fields = TreeFields();
        TIndexDescriptor descriptor = MakeDescriptor("BYID", 5, true, 0, false, {1});
        File->SetNoPrimaryKey(true);
        File->AddIndex(descriptor, fields);
        KeyLength = 5;
        Tree = std::make_unique<TIndexTree>(*File, Slot, ByteKeyCompare(5, false));
    }

    // The first byte stays 1 and the other four take the integer, high byte first with the sign
    // bit flipped, so that byte order is number order: 7 becomes 01 80 00 00 07, and -5 becomes 01
    // 7F FF FF FB, which sorts before it.
    static TKey IntKey(int32_t value)
    {
        TKey key(5, 1);
        IntegerToKey(value, key.data() + 1);
        return key;
    }

    // Inserts both ends and everything between, rising, with the record number equal to the key,
    // so a test can tell from the record which entry it got.
    void InsertRange(int32_t from, int32_t to)
    {
        for (int32_t v = from; v <= to; ++v)
            Tree->InsertKey(IntKey(v).data(), static_cast<uint32_t>(v));
    }

    // The caller has to release the page, and fetches it anew after changing the tree, as the root
    // may by then be another page.
    TPage* Root()
    {
        TPage* root = nullptr;
        bool retry = false;
        EXPECT_TRUE(File->GetRootPage(nullptr, Slot, root, retry));
        return root;
    }

    // Declared before Tree, which is built on it: members are destroyed in reverse order, so the
    // tree goes first.
    std::unique_ptr<TIndexFile> File;
    std::unique_ptr<TIndexTree> Tree;
};

TEST_F(TarnRecordsIndexTreeEdges, FirstKeyMakesARootLeafAndTheFirstSplitARootOfTwo)
{
    Tree->InsertKey(IntKey(7).data(), 70);
    TPage* root = Root();
    EXPECT_EQ(root->Kind, TPageKind::pkRootLeaf);
    EXPECT_EQ(root->EntryCount, 1);
    EXPECT_EQ(root->GetValue(1), 70u);
    const int32_t capacity = root->GetCapacity();
    File->ReleasePage(root);
    // The root leaf already holds key 7, so these capacity keys make one more than fits, and the
    // last of them forces the split.
    InsertRange(100, 100 + capacity - 1);
    root = Root();
    EXPECT_EQ(root->Kind, TPageKind::pkRootInner);
    EXPECT_EQ(root->EntryCount, 2);
    EXPECT_EQ(root->SumCounts(), static_cast<uint32_t>(capacity + 1));
    File->ReleasePage(root);
    EXPECT_EQ(CheckTree(*File, ByteKeyCompare(5, false)).Leaves.size(), static_cast<size_t>(capacity + 1));
}

TEST_F(TarnRecordsIndexTreeEdges, SmallestKeyBecomesTheFirstKeyOfTheWholeLeftmostPath)
{
    // 199001 keys, enough for at least three levels. The new first key then has to pass through an
    // inner page between the leaf and the root, and the count rises to 199002.
    InsertRange(1000, 200000);
    Tree->InsertKey(IntKey(-5).data(), 1);
    int depth = 0;
    for (uint32_t number = static_cast<uint32_t>(File->GetRootPageNumber(Slot)); number != 0; ++depth) {
        TPage* page = nullptr;
        ASSERT_TRUE(File->GetPage(nullptr, Slot, static_cast<int32_t>(number), page));
        EXPECT_EQ(KeyOf(*page, 1), IntKey(-5)) << "depth " << depth;
        // An inner page leads on to its leftmost child; a leaf gives 0, which ends the descent.
        number = page->IsInner() ? page->GetValue(1) : 0;
        File->ReleasePage(page);
    }
    EXPECT_GE(depth, 3);
    EXPECT_EQ(CheckTree(*File, ByteKeyCompare(5, false)).Leaves.size(), 199002u);
}

TEST_F(TarnRecordsIndexTreeEdges, KeysEqualToInnerFirstKeysAreFoundInTheirOwnChild)
{
    InsertRange(1, 5000);
    TPage* root = Root();
    std::vector<TKey> firstKeys;
    for (int32_t n = 1; n <= root->EntryCount; ++n)
        firstKeys.push_back(KeyOf(*root, n));
    File->ReleasePage(root);
    ASSERT_GE(firstKeys.size(), 2u);
    for (const TKey& key : firstKeys) {
        EXPECT_TRUE(Tree->KeyExists(key.data()));
        TKey below = key;
        // Turns the key back into its number, leaving out the leading byte: 80 00 00 C8 with the
        // sign bit flipped is 200. As the keys run from 1 without gaps, 199 keys lie below it and
        // 200 at or below it.
        const int32_t value = static_cast<int32_t>((uint32_t{key[1]} << 24 | uint32_t{key[2]} << 16 |
                                                    uint32_t{key[3]} << 8 | key[4]) ^ 0x80000000u);
        EXPECT_EQ(Tree->CountKeysBelow(key.data(), false), value - 1);
        EXPECT_EQ(Tree->CountKeysBelow(key.data(), true), value);
    }
    // Deleting the first key of a later child keeps every first key right.
    Tree->DeleteKey(firstKeys[1].data());
    EXPECT_FALSE(Tree->KeyExists(firstKeys[1].data()));
    EXPECT_EQ(CheckTree(*File, ByteKeyCompare(5, false)).Leaves.size(), 4999u);
}

TEST_F(TarnRecordsIndexTreeEdges, AStepFromWhereTheStartCountEndedFindsTheFirstEntryAtOrAfterTheKey)
{
    // Even keys only, so that odd keys fall between entries.
    for (int32_t v = 2; v <= 10000; v += 2)
        Tree->InsertKey(IntKey(v).data(), static_cast<uint32_t>(v));
    // The first key of the root's second child: one below it ends past the
    // last entry of the leaf before.
    TPage* root = Root();
    ASSERT_TRUE(root->IsInner());
    TPage* child = nullptr;
    ASSERT_TRUE(File->GetPage(nullptr, Slot, static_cast<int32_t>(root->GetValue(2)), child));
    // The tree must have exactly two levels here, so that the first key of this child really is
    // the seam between two leaves.
    ASSERT_TRUE(child->IsLeaf());
    const TKey seam = KeyOf(*child, 1);
    File->ReleasePage(child);
    File->ReleasePage(root);
    const int32_t seamValue =
        static_cast<int32_t>((uint32_t{seam[1]} << 24 | uint32_t{seam[2]} << 16 | uint32_t{seam[3]} << 8 | seam[4]) ^
                             0x80000000u);
    struct TCase {
        const char* Name;
        int32_t Key;
        int32_t First; // 0: none
    };
    // The key just before the seam belongs to the first leaf by descent, yet the entry after it is
    // in the second, so the step has to cross over. The seam is even, like all keys stored, and
    // the key before it is not stored.
    const TCase cases[] = {
        {"below every key", -5, 2},          {"the first key", 2, 2},
        {"an entry itself", 2000, 2000},     {"between two entries", 2001, 2002},
        {"past a leaf's end", seamValue - 1, seamValue}, {"a leaf's first key", seamValue, seamValue},
        {"the last key", 10000, 10000},      {"past every key", 10001, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TKey key = IntKey(c.Key);
        TLeafHint hint;
        const int32_t below = Tree->CountKeysBelow(key.data(), false, &hint);
        // The entries are 2, 4, 6 and so on: for key 2001 the first entry is 2002, and 2002 / 2 -
        // 1 gives the 1000 entries from 2 to 2000. Past every key all 5000 count.
        EXPECT_EQ(below, c.First == 0 ? 5000 : c.First / 2 - 1);
        ASSERT_NE(hint.Page, 0u);
        EXPECT_TRUE(hint.AtOrAfter);
        std::vector<uint8_t> found;
        uint32_t record = 0;
        ASSERT_EQ(Tree->Step(key.data(), 1, true, found, record, &hint), c.First != 0);
        if (c.First != 0) {
            EXPECT_EQ(Hex(found), Hex(IntKey(c.First)));
            EXPECT_EQ(record, static_cast<uint32_t>(c.First));
            // The hint now names the entry found, for the next step.
            EXPECT_FALSE(hint.AtOrAfter);
            // The flag is now false, so the entry itself is passed over and the answer is the next
            // even key, or nothing after 10000. The buffer found is both the key stepped from and
            // the place for the answer.
            ASSERT_EQ(Tree->Step(found.data(), 1, false, found, record, &hint), c.First < 10000);
            if (c.First < 10000) {
                EXPECT_EQ(record, static_cast<uint32_t>(c.First + 2));
            }
        }
        // A hint whose leaf changed since is passed over even when its
        // generation is made to look current: the entries beside it no
        // longer lie on either side of the key.
        if (c.Key > 2 && c.Key % 2 == 1) {
            // Only odd keys come here: they are not in the tree yet, so the insert is no
            // duplicate, and it changes the leaf the hint points into.
            TLeafHint stale;
            Tree->CountKeysBelow(key.data(), false, &stale);
            Tree->InsertKey(key.data(), 1);
            stale.Generation = File->Generation();
            ASSERT_TRUE(Tree->Step(key.data(), 1, true, found, record, &stale));
            EXPECT_EQ(Hex(found), Hex(key));
            // Taken out again, so the following cases still count 5000 even keys.
            Tree->DeleteKey(key.data());
        }
    }
}

TEST_F(TarnRecordsIndexTreeEdges, AStepFromTheEntryItStoodOnAnswersAsOneFromTheRootWhereverItsLeafIs)
{
    // Keys 1 to 5000 over several leaves: the seams between leaves and both
    // ends of the key space are where a step leaves its leaf.
    InsertRange(1, 5000);
    TPage* root = Root();
    ASSERT_TRUE(root->IsInner());
    TPage* second = nullptr;
    ASSERT_TRUE(File->GetPage(nullptr, Slot, static_cast<int32_t>(root->GetValue(2)), second));
    const TKey seamKey = KeyOf(*second, 1);
    File->ReleasePage(second);
    File->ReleasePage(root);
    const int32_t seam =
        static_cast<int32_t>((uint32_t{seamKey[1]} << 24 | uint32_t{seamKey[2]} << 16 | uint32_t{seamKey[3]} << 8 |
                              seamKey[4]) ^
                             0x80000000u);
    // How the hint and its leaf stand just before the step under test: both usable, the leaf gone
    // from the cache, or the hint no longer matching its entry.
    enum class THint { Cached, NotCached, EntryChanged };
    struct TCase {
        const char* Name;
        int32_t From;
        int Direction;
        int32_t Next; // 0: past the end
    };
    const TCase cases[] = {
        {"the first key, forward", 1, 1, 2},
        {"the first key, backward", 1, -1, 0},
        {"inside a leaf, forward", 100, 1, 101},
        {"inside a leaf, backward", 100, -1, 99},
        {"a leaf's last key, forward", seam - 1, 1, seam},
        {"a leaf's first key, backward", seam, -1, seam - 1},
        {"the last key, forward", 5000, 1, 0},
        {"the last key, backward", 5000, -1, 4999},
    };
    for (const THint state : {THint::Cached, THint::NotCached, THint::EntryChanged}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", hint " + std::to_string(static_cast<int>(state)));
            // Stand on the entry as a walk does: a step that leaves the hint.
            const TKey from = IntKey(c.From);
            std::vector<uint8_t> found;
            uint32_t record = 0;
            TLeafHint hint;
            // With the flag true the step lands on the key itself, which leaves the hint on
            // exactly the entry the next step starts from.
            ASSERT_TRUE(Tree->Step(from.data(), 1, true, found, record, &hint));
            ASSERT_EQ(record, static_cast<uint32_t>(c.From));
            if (state == THint::NotCached) {
                // Gone from the cache while the generation is made to look
                // current: the leaf is read again.
                File->FlushPages(false);
                File->DropPages(false);
                hint.Generation = File->Generation();
            } else if (state == THint::EntryChanged) {
                // Another value under the slot: the hint is passed over.
                hint.Value += 1;
            }
            // The counters run on through the whole test, so only the difference across this one
            // step is judged.
            const TIndexCacheStatistics before = File->GetStatistics();
            const bool moved = Tree->Step(from.data(), c.Direction, false, found, record, &hint);
            const TIndexCacheStatistics after = File->GetStatistics();
            ASSERT_EQ(moved, c.Next != 0);
            if (moved) {
                EXPECT_EQ(Hex(found), Hex(IntKey(c.Next)));
                EXPECT_EQ(record, static_cast<uint32_t>(c.Next));
                EXPECT_EQ(hint.Value, record);
            } else {
                // A step past the end clears the hint, so a later one cannot start from an entry
                // it has already left.
                EXPECT_EQ(hint.Page, 0u);
            }
            // From a usable hint, the step asks for its leaf and, past the
            // leaf's edge, the neighbour: each a hit unless it was dropped.
            const bool crosses = c.Next == 0 ? false : (c.From == seam - 1 && c.Direction > 0) ||
                                                          (c.From == seam && c.Direction < 0);
            // Past either end the step also makes sure its leaf is the
            // tree's end leaf (a lost link would end a walk early): one
            // descent of the edge, the root and that leaf.
            const int32_t endCheck = c.Next == 0 ? 2 : 0;
            if (state == THint::Cached) {
                // A step inside a leaf asks for 1 page, one across the seam for 2, and one past
                // either end for 3: its leaf, the root and the end leaf.
                const int32_t asked = 1 + (crosses ? 1 : 0) + endCheck;
                EXPECT_EQ(after.PageReadsAsked - before.PageReadsAsked, asked);
                EXPECT_EQ(after.CacheHits - before.CacheHits, asked);
                EXPECT_EQ(after.PageReadsDone - before.PageReadsDone, 0);
            } else if (state == THint::NotCached) {
                EXPECT_GE(after.PageReadsDone - before.PageReadsDone, 1);
            } else {
                // A descent from the root: more than the leaf is asked for.
                EXPECT_GT(after.PageReadsAsked - before.PageReadsAsked, 1 + (crosses ? 1 : 0));
            }
        }
    }
}

TEST_F(TarnRecordsIndexTreeEdges, DeletingDownCollapsesTheRootAndTheLastKeyEmptiesTheIndex)
{
    InsertRange(1, 3000);
    const int32_t pagesBefore = File->GetLastPageNumber();
    // Deleting from the top empties the leaves from the right, one after another, until only key 1
    // is left.
    for (int32_t v = 3000; v >= 2; --v) {
        Tree->DeleteKey(IntKey(v).data());
        if (v % 500 == 0) {
            // Once v is deleted, the keys 1 to v - 1 remain: 2499 after deleting 2500.
            ASSERT_EQ(CheckTree(*File, ByteKeyCompare(5, false)).Leaves.size(), static_cast<size_t>(v - 1));
        }
    }
    TPage* root = Root();
    EXPECT_EQ(root->Kind, TPageKind::pkRootLeaf);
    // A root has no neighbours, so a page that becomes the root must not keep links from its time
    // as one leaf among several.
    EXPECT_EQ(root->PriorPage, 0u);
    EXPECT_EQ(root->NextPage, 0u);
    const int32_t lastRoot = root->Number();
    File->ReleasePage(root);
    Tree->DeleteKey(IntKey(1).data());
    EXPECT_EQ(File->GetRootPageNumber(Slot), 0);
    EXPECT_FALSE(Tree->KeyExists(IntKey(1).data()));
    const int32_t freePage = File->GetDescriptor(Slot).FreePage; // a packed field: copied out
    // The page freed last heads the list, and the next insert takes it from there as its root.
    EXPECT_EQ(freePage, lastRoot);
    // The freed pages serve the next tree; the file does not grow.
    Tree->InsertKey(IntKey(9).data(), 9);
    EXPECT_EQ(File->GetRootPageNumber(Slot), lastRoot);
    // With key 9 this makes 2992 keys, fewer than the 3000 before, so the freed pages are enough
    // and the last page number stays the same.
    InsertRange(10, 3000);
    EXPECT_EQ(File->GetLastPageNumber(), pagesBefore);
}

TEST_F(TarnRecordsIndexTreeEdges, AMissingKeyIsCorruptionAndChangesNoCount)
{
    InsertRange(1, 2000);
    TPage* root = Root();
    // Read before the failing delete: a descent that lowered counts on its way down, before
    // knowing that the key exists, would show up as a difference.
    const uint32_t before = root->SumCounts();
    File->ReleasePage(root);
    EXPECT_EQ(EngineErrorOf([&] { Tree->DeleteKey(IntKey(5000).data()); }), TARN_INDEXCORRUPT);
    root = Root();
    EXPECT_EQ(root->SumCounts(), before);
    File->ReleasePage(root);
    EXPECT_EQ(CheckTree(*File, ByteKeyCompare(5, false)).Leaves.size(), 2000u);
}

TEST_F(TarnRecordsIndexTreeEdges, FreeIndexPagesPutsTheWholeTreeOnTheFreeList)
{
    InsertRange(1, 20000);
    const int32_t pages = File->GetLastPageNumber();
    Tree->FreeIndexPages(File->GetRootPageNumber(Slot));
    // Clearing the root is left to the caller. Until that is done the slot still names a page that
    // is now on the free list, and an insert would descend into it.
    File->SetRootPageNumber(Slot, 0);
    EXPECT_EQ(FreeListLength(*File), pages);
    InsertRange(1, 20000);
    // The same keys in the same order need the same number of pages, all of them served from the
    // free list.
    EXPECT_EQ(File->GetLastPageNumber(), pages);
    EXPECT_EQ(CheckTree(*File, ByteKeyCompare(5, false)).Leaves.size(), 20000u);
}

// Runs each search over the entries 10, 20 and 30, once as a leaf and once as an inner page. A
// leaf answers with an entry, an inner page with the child whose range covers the key: ssStart for
// 15 gives slot 2 in the leaf, the entry 20, but slot 1 in the inner page, as the child starting
// at 10 may hold 15.
TEST(TarnRecordsPageSearch, EverySearchFindsItsSlot)
{
    TPage leaf;
    TIndexDescriptor descriptor;
    descriptor.KeyLength = 1;
    leaf.SetOptions(1, descriptor);
    leaf.SetKind(TPageKind::pkLeaf);
    FillPage(leaf, {{10}, {20}, {30}});
    TPage inner;
    inner.SetOptions(1, descriptor);
    inner.SetKind(TPageKind::pkInner);
    FillPage(inner, {{10}, {20}, {30}});
    const TKeyCompare compare = ByteKeyCompare(1, false);
    struct TCase {
        TSlotSearch Search;
        uint8_t Key;
        // Slots count from 1. An ssInsert answer is the slot the new entry goes after, so 0 means
        // before the first; ssStart for 35, past all entries, stays on the last slot, 3.
        int32_t LeafSlot, InnerSlot;
        bool Equal;
    };
    const TCase cases[] = {
        {TSlotSearch::ssInsert, 5, 0, 0, false},  {TSlotSearch::ssInsert, 25, 2, 2, false},
        {TSlotSearch::ssInsert, 35, 3, 3, false}, {TSlotSearch::ssDelete, 5, 1, 1, false},
        {TSlotSearch::ssExact, 20, 2, 2, true},   {TSlotSearch::ssStart, 15, 2, 1, false},
        {TSlotSearch::ssStart, 5, 1, 1, false},   {TSlotSearch::ssStart, 35, 3, 3, false},
        {TSlotSearch::ssNearest, 25, 3, 2, false}, {TSlotSearch::ssBefore, 25, 2, 2, false},
        {TSlotSearch::ssEnd, 25, 2, 2, false},    {TSlotSearch::ssEnd, 30, 3, 3, true},
    };
    for (const TCase& c : cases) {
        bool equal = false;
        const uint8_t key[1] = {c.Key};
        EXPECT_EQ(FindSlot(leaf, key, c.Search, compare, equal), c.LeafSlot) << int(c.Search) << " " << int(c.Key);
        EXPECT_EQ(equal, c.Equal);
        EXPECT_EQ(FindSlot(inner, key, c.Search, compare, equal), c.InnerSlot) << int(c.Search) << " " << int(c.Key);
    }
    TPage empty;
    // No entries are filled in, and a search has no slot to answer with, so it must report
    // corruption. The key borrowed from the leaf only serves as valid bytes to look for.
    empty.SetOptions(1, descriptor);
    bool equal = false;
    EXPECT_EQ(EngineErrorOf([&] { FindSlot(empty, leaf.EntryAddress(1), TSlotSearch::ssExact, compare, equal); }),
              TARN_INDEXCORRUPT);
}

// Test names may not contain spaces, commas or hyphens, so only letters and digits of the label
// are kept: "non-unique, both" becomes "nonuniqueboth".
INSTANTIATE_TEST_SUITE_P(TarnRecordsShapes, TarnRecordsIndexTreeModel, ::testing::ValuesIn(Shapes),
                         [](const ::testing::TestParamInfo<TTreeShape>& info) {
                             std::string name;
                             for (const char* c = info.param.Label; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
} // namespace tarn::test
