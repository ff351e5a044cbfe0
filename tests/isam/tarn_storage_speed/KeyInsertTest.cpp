// Key inserts that take their place from a remembered descent (the unique
// check's search, or the rightmost leaf for growing keys) leave the same
// trees as inserts that descend from the root each time: the same random
// mix of growing keys, keys in the middle, duplicates and deletes runs on two
// index files, the second forgetting every remembered path before each
// operation, and the two files must hold the same bytes. Deletes that follow
// the existence check take the entry where it left off. Duplicates must be
// found whatever level of the tree holds the equal key.
#include "isam/tarn_index/IndexTestSupport.h"
#include "isam/engine/IndexTree.h"

#include <map>
#include <set>

namespace tarn::test {
namespace {

constexpr uint8_t Slot = 1;

// The value of a key's integer field (big-endian, sign bit flipped).
int32_t KeyValue(const uint8_t* key)
{
    const uint32_t stored = uint32_t{key[1]} << 24 | uint32_t{key[2]} << 16 | uint32_t{key[3]} << 8 | key[4];
    return static_cast<int32_t>(stored ^ 0x80000000u);
}

struct TInsertShape {
    const char* Label;
    uint8_t Compression;
    bool Unique;
};

class TarnStorageSpeedKeyInserts : public TIndexFixture {
protected:
    std::unique_ptr<TIndexFile> MakeFile(const std::string& fileName, const TInsertShape& shape)
    {
        auto file = std::make_unique<TIndexFile>(&Table);
        file->FileName = Dir.File(fileName);
        file->CreateNew();
        file->WriteHeader(false);
        const std::vector<TFieldDescriptor> fields = MakeFields({{"ID", TEngineDataType::edtInteger}});
        TIndexDescriptor descriptor = MakeDescriptor("BYID", 0, shape.Unique, shape.Compression, false, {1});
        descriptor.KeyLength = IndexKeyLength(std::span(fields), shape.Unique);
        file->SetNoPrimaryKey(true);
        file->AddIndex(descriptor, fields);
        KeyLength = descriptor.KeyLength;
        return file;
    }

    // The value's key; a non-unique key ends with the record id.
    TKey KeyFor(int32_t value, int32_t id, bool unique) const
    {
        TKey key(KeyLength, 0);
        key[0] = 1;
        IntegerToKey(value, key.data() + 1);
        if (!unique)
            IntegerToKey(id, key.data() + KeyLength - 4);
        return key;
    }

    uint16_t KeyLength = 0;
};

const TInsertShape Shapes[] = {
    {"unique, none", 0, true},      {"unique, both", 3, true},        {"non-unique, none", 0, false},
    {"non-unique, leading", 1, false}, {"non-unique, trailing", 2, false}, {"non-unique, both", 3, false},
};

TEST_F(TarnStorageSpeedKeyInserts, RememberedPlacesLeaveTheBytesOfFreshDescents)
{
    for (const TInsertShape& shape : Shapes) {
        SCOPED_TRACE(shape.Label);
        auto remembering = MakeFile("A.IDX", shape);
        auto descending = MakeFile("B.IDX", shape);
        const TKeyCompare compare = ByteKeyCompare(KeyLength, false);
        TIndexTree treeA(*remembering, Slot, compare);
        TIndexTree treeB(*descending, Slot, compare);
        std::mt19937 random(77 + shape.Compression + (shape.Unique ? 10 : 0));
        // How a delete comes, drawn apart so as not to move the main draws.
        std::mt19937 ways(5);
        // value -> record id of the live keys.
        std::map<int32_t, int32_t> model;
        int32_t top = 0, nextId = 1, duplicates = 0;
        // Both trees answer the same, and as the model does.
        const auto exists = [&](const TKey& key, bool expected) {
            descending->CountTreeChange();
            const bool a = treeA.KeyExists(key.data());
            const bool b = treeB.KeyExists(key.data());
            EXPECT_EQ(a, expected);
            EXPECT_EQ(b, expected);
            return a;
        };
        const auto insert = [&](int32_t value) {
            // The model keeps one entry per value.
            if (!shape.Unique && model.count(value))
                return;
            const TKey key = KeyFor(value, nextId, shape.Unique);
            if (exists(key, shape.Unique && model.count(value))) {
                ++duplicates;
                return;
            }
            descending->CountTreeChange();
            treeA.InsertKey(key.data(), static_cast<uint32_t>(nextId));
            treeB.InsertKey(key.data(), static_cast<uint32_t>(nextId));
            model[value] = nextId++;
        };
        for (int op = 0; op < 40000; ++op) {
            const uint32_t pick = random() % 100;
            if (pick < 55 || model.empty()) {
                top += 1 + static_cast<int32_t>(random() % 3);
                insert(top);
            } else if (pick < 75) {
                insert(static_cast<int32_t>(random() % static_cast<uint32_t>(top + 1)));
            } else if (pick < 85) {
                // The last key again, and one just below it: neither lies
                // beyond the rightmost entry.
                const auto last = std::prev(model.end());
                exists(KeyFor(last->first, last->second, shape.Unique), true);
                insert(last->first - 1);
            } else {
                auto victim = model.lower_bound(static_cast<int32_t>(random() % static_cast<uint32_t>(top + 1)));
                if (victim == model.end())
                    victim = model.begin();
                const TKey key = KeyFor(victim->first, victim->second, shape.Unique);
                // Mostly checked first, as a record's delete does, so that the
                // delete takes the entry where the check left it; sometimes a
                // growing key goes in after the check, and what the check
                // remembered of this very key no longer holds.
                const uint32_t way = ways() % 4;
                if (way != 0)
                    exists(key, true);
                if (way == 3) {
                    top += 1;
                    const TKey grown = KeyFor(top, nextId, shape.Unique);
                    descending->CountTreeChange();
                    treeA.InsertKey(grown.data(), static_cast<uint32_t>(nextId));
                    treeB.InsertKey(grown.data(), static_cast<uint32_t>(nextId));
                    model[top] = nextId++;
                }
                descending->CountTreeChange();
                treeA.DeleteKey(key.data());
                treeB.DeleteKey(key.data());
                model.erase(victim);
            }
            if (HasFailure())
                return;
        }
        EXPECT_GE(IndexTreeDepth(*remembering, Slot), 2);
        if (shape.Unique) {
            EXPECT_GT(duplicates, 0);
        }
        const std::vector<uint8_t> a = WrittenIndexBytes(*remembering, model.size());
        const std::vector<uint8_t> b = WrittenIndexBytes(*descending, model.size());
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b) << "the trees differ";
        const std::string name = remembering->FileName;
        remembering.reset();
        descending.reset();
        ASSERT_TRUE(InspectorReady());
        EXPECT_EQ(QueryInspection(name, "r['inconsistencies']"), "[]");
        EXPECT_EQ(QueryInspection(name, "[i['LeafEntries'] for i in r['indexes'] if i['slot'] == 1]"),
                  "[" + std::to_string(model.size()) + "]");
    }
}

TEST_F(TarnStorageSpeedKeyInserts, DuplicatesAreFoundAtEveryLevelOfTheTree)
{
    const TInsertShape shape{"unique", 0, true};
    auto file = MakeFile("U.IDX", shape);
    TIndexTree tree(*file, Slot, ByteKeyCompare(KeyLength, false));
    std::set<int32_t> model;
    // Growing keys with room between them, enough for three levels.
    for (int32_t value = 4; value <= 4 * 150000; value += 4) {
        const TKey key = KeyFor(value, 0, true);
        ASSERT_FALSE(tree.KeyExists(key.data()));
        tree.InsertKey(key.data(), static_cast<uint32_t>(value));
        model.insert(value);
    }
    ASSERT_GE(IndexTreeDepth(*file, Slot), 3);
    // The first and last key of every page, level by level: an inner
    // page's keys are the first keys of its children, so every such key
    // is equal to entries on each level below it.
    std::vector<uint32_t> level{static_cast<uint32_t>(file->GetRootPageNumber(Slot))};
    std::vector<int32_t> probes;
    int levels = 0;
    while (!level.empty()) {
        ++levels;
        std::vector<uint32_t> below;
        for (uint32_t number : level) {
            TPage* page = nullptr;
            ASSERT_TRUE(file->GetPage(nullptr, Slot, static_cast<int32_t>(number), page));
            for (int32_t n : {1, static_cast<int32_t>(page->EntryCount)})
                probes.push_back(KeyValue(page->EntryAddress(n)));
            if (page->IsInner())
                for (int32_t n = 1; n <= page->EntryCount; ++n)
                    below.push_back(page->GetValue(n));
            file->ReleasePage(page);
        }
        level = below;
    }
    EXPECT_GE(levels, 3);
    for (int32_t value : probes) {
        SCOPED_TRACE(value);
        const TKey key = KeyFor(value, 0, true);
        ASSERT_TRUE(tree.KeyExists(key.data()));
        // The key beside it is free: its insert follows the check.
        const TKey beside = KeyFor(value + 1, 0, true);
        if (model.insert(value + 1).second) {
            ASSERT_FALSE(tree.KeyExists(beside.data()));
            tree.InsertKey(beside.data(), static_cast<uint32_t>(value + 1));
        }
        // Checked again after the insert: the search remembered for the
        // first key no longer holds.
        ASSERT_TRUE(tree.KeyExists(key.data()));
        ASSERT_TRUE(tree.KeyExists(beside.data()));
    }
    // Every key in order, once.
    std::vector<int32_t> walked;
    std::vector<uint8_t> found;
    uint32_t record = 0;
    for (bool more = tree.Step(nullptr, 1, false, found, record); more;
         more = tree.Step(found.data(), 1, false, found, record))
        walked.push_back(KeyValue(found.data()));
    EXPECT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
}

} // namespace
} // namespace tarn::test
