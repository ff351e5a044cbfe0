// Two file objects on one index file, each with its own header image and
// page cache, taking turns as two tables on the same files do: the one that
// changed the trees writes out, the other catches up before it goes on. A
// tree of three levels is emptied through one and refilled, thinned and
// emptied again through the other; both must then agree on the root (none
// over an empty tree), walk the same keys, and leave a file in which the
// inspector finds every page in a tree or on the free list, and none twice.
#include "isam/tarn_index/IndexTestSupport.h"
#include "isam/engine/IndexTree.h"

#include <map>

namespace tarn::test {
namespace {

constexpr uint8_t Slot = 1;
constexpr int TextBytes = 30;
constexpr int32_t Filled = 20000;

class TarnIndexOpeners : public TIndexFixture {
protected:
    void SetUp() override
    {
        TIndexFixture::SetUp();
        auto file = NewFile();
        const std::vector<TFieldDescriptor> fields = MakeFields({{"NAME", TEngineDataType::edtString, TextBytes}});
        TIndexDescriptor descriptor = MakeDescriptor("BYNAME", 0, true, 0, false, {1});
        descriptor.KeyLength = IndexKeyLength(std::span(fields), true);
        file->SetNoPrimaryKey(true);
        file->AddIndex(descriptor, fields);
        file->WriteHeader(true);
        KeyLength = descriptor.KeyLength;
    }

    // Distinct texts in no order, long enough that a leaf holds about a
    // hundred of them.
    TKey KeyOf(int32_t id) const
    {
        TKey key(KeyLength, 0);
        key[0] = 1;
        uint32_t state = static_cast<uint32_t>(id) * 2654435761u;
        for (int i = 0; i < TextBytes - 8; ++i) {
            state = state * 1103515245u + 12345u;
            key[1 + i] = static_cast<uint8_t>('a' + (state >> 16) % 26);
        }
        const std::string digits = std::to_string(100000000 + id).substr(1);
        std::copy(digits.begin(), digits.end(), key.begin() + 1 + TextBytes - 8);
        return key;
    }

    TIndexTree Tree(TIndexFile& file) const { return TIndexTree(file, Slot, ByteKeyCompare(KeyLength, false)); }

    void Insert(TIndexFile& file, int32_t from, int32_t to)
    {
        TIndexTree tree = Tree(file);
        for (int32_t id = from; id < to; ++id) {
            const TKey key = KeyOf(id);
            tree.InsertKey(key.data(), static_cast<uint32_t>(id));
            Model[key] = static_cast<uint32_t>(id);
        }
    }

    // Removes the keys `take` picks, in the index's order.
    template <class TTake>
    void Remove(TIndexFile& file, TTake take)
    {
        TIndexTree tree = Tree(file);
        for (auto at = Model.begin(); at != Model.end();) {
            if (!take(at->second)) {
                ++at;
                continue;
            }
            ASSERT_TRUE(tree.RemoveKey(at->first.data())) << at->second;
            at = Model.erase(at);
        }
    }

    // The record count a table would give the header, then out.
    void Written(TIndexFile& file)
    {
        file.SetRecordCount(static_cast<int32_t>(Model.size()));
        WriteOut(file);
    }

    // The object's walk, counts and root as the model says.
    void ExpectTree(TIndexFile& file, const char* who)
    {
        SCOPED_TRACE(who);
        TIndexTree tree = Tree(file);
        std::vector<uint8_t> found;
        uint32_t number = 0;
        auto expected = Model.begin();
        for (bool more = tree.Step(nullptr, 1, false, found, number); more;
             more = tree.Step(found.data(), 1, false, found, number), ++expected) {
            ASSERT_NE(expected, Model.end());
            ASSERT_TRUE(std::equal(expected->first.begin(), expected->first.end(), found.begin()));
            ASSERT_EQ(number, expected->second);
        }
        ASSERT_EQ(expected, Model.end());
        if (Model.empty()) {
            EXPECT_EQ(file.GetRootPageNumber(Slot), 0) << "a root kept over an empty tree";
        } else {
            EXPECT_EQ(tree.CountKeysBelow(Model.rbegin()->first.data(), true), static_cast<int32_t>(Model.size()));
        }
    }

    // The file as the inspector reads it: consistent, with the model's
    // entries, and `depth` levels.
    void ExpectFile(int32_t depth)
    {
        EXPECT_EQ(QueryInspection(Name(), "r['inconsistencies']"), "[]");
        EXPECT_EQ(QueryInspection(Name(), "[(i['Depth'], i['LeafEntries']) for i in r['indexes'] if i['slot'] == 1]"),
                  "[(" + std::to_string(depth) + ", " + std::to_string(Model.size()) + ")]");
    }

    uint16_t KeyLength = 0;
    std::map<TKey, uint32_t> Model;
};

// Who empties, in what steps, and who refills.
struct TTurnsCase {
    const char* Label;
    bool EmptiedInTwoTurns;  // half by the first object, the rest by the other
};

TEST_F(TarnIndexOpeners, TreesEmptiedByOneAreRefilledAndEmptiedByTheOther)
{
    ASSERT_TRUE(InspectorReady());
    const TTurnsCase cases[] = {{"emptied by one", false}, {"emptied in turns", true}};
    for (const TTurnsCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // A file of its own for each case.
        Model.clear();
        SetUp();
        auto first = OpenFile();
        auto other = OpenFile();
        Insert(*first, 0, Filled);
        Written(*first);
        ASSERT_TRUE(CatchUp(*other));
        ExpectTree(*other, "other, filled");
        EXPECT_EQ(IndexTreeDepth(*other, Slot), 3);
        ExpectFile(3);

        // The other object's cache now holds pages of the full tree.
        if (c.EmptiedInTwoTurns) {
            Remove(*first, [](uint32_t id) { return id % 2 == 0; });
            Written(*first);
            ASSERT_TRUE(CatchUp(*other));
            ExpectTree(*other, "other, half");
            Remove(*other, [](uint32_t) { return true; });
            Written(*other);
            ASSERT_TRUE(CatchUp(*first));
        } else {
            Remove(*first, [](uint32_t) { return true; });
            Written(*first);
            ASSERT_TRUE(CatchUp(*other));
        }
        ExpectTree(*first, "first, emptied");
        ExpectTree(*other, "other, emptied");
        ExpectFile(0);

        // Refilled over the freed pages by the other, thinned by the first,
        // emptied again by the other.
        Insert(*other, Filled, Filled + Filled / 2);
        Written(*other);
        ASSERT_TRUE(CatchUp(*first));
        ExpectTree(*first, "first, refilled");
        Remove(*first, [](uint32_t id) { return id % 3 == 0; });
        Written(*first);
        ASSERT_TRUE(CatchUp(*other));
        ExpectTree(*other, "other, thinned");
        ExpectFile(IndexTreeDepth(*other, Slot));
        Remove(*other, [](uint32_t) { return true; });
        Written(*other);
        ASSERT_TRUE(CatchUp(*first));
        ExpectTree(*first, "first, emptied again");
        ExpectFile(0);
        EXPECT_FALSE(CatchUp(*other)) << "nothing new for the writer itself";
    }
}

} // namespace
} // namespace tarn::test
