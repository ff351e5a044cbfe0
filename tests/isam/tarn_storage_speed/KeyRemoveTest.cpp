// A record's delete removes each key with one descent (RemoveKey), where it
// used to search first and then delete (KeyExists, then DeleteKey, which
// descends for a delete of its own). The same random mix runs on two index files,
// one each way, over trees of three levels: many keys sharing a text (so
// that equal texts span pages), inserts in between, runs of neighbouring
// keys as a walk in record order deletes them, and deletes that empty whole
// pages until the tree is gone. Both files must hold the same bytes after
// every phase, the walk and the counts must follow the model, and the
// inspector must find the file consistent. A key that is not there leaves
// the tree untouched.
// A removal that leaves every page in place keeps the remembered path to
// the rightmost leaf, so that a deleted record's key added at the end of
// "Sys Deleted" right after its live key went needs no descent: the same
// removals and end inserts run on a file that forgets every path before
// each insert, and both must hold the same bytes.
// A batch of removals in key order (RemoveKeys, a long DELETE's or UPDATE's
// flush) must leave the bytes of the same removals one by one, and finds
// each next key of a leaf from the last one's entry on: its comparisons
// are counted, and so are the pages it asks for, the counts of the inner
// entries waiting while the path stays on them.
#include "isam/tarn_index/IndexTestSupport.h"
#include "isam/engine/IndexTree.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace tarn::test {
namespace {

constexpr uint8_t Slot = 1;
constexpr int TextBytes = 20;

// Case-blind over the text, then the record id's bytes: keys that differ
// only in the letters' case are told apart by their record id alone.
class TCaseBlindRule : public TKeyRule {
public:
    explicit TCaseBlindRule(uint16_t keyLength) : keyLength_(keyLength) {}
    int Compare(const uint8_t* entryKey, const uint8_t* key) const override
    {
        if (!entryKey)
            return 1;
        for (int i = 0; i < keyLength_; ++i) {
            const int a = i < TextBytes + 1 ? std::toupper(entryKey[i]) : entryKey[i];
            const int b = i < TextBytes + 1 ? std::toupper(key[i]) : key[i];
            if (a != b)
                return a < b ? -1 : 1;
        }
        return 0;
    }

private:
    uint16_t keyLength_;
};

struct TRemoveShape {
    const char* Label;
    uint8_t Compression;
    bool Descending;
    bool CaseBlind;
};

const TRemoveShape Shapes[] = {
    {"ascending, no compression", 0, false, false},
    {"ascending, both compressions", 3, false, false},
    {"descending, leading compression", 1, true, false},
    {"descending, trailing compression", 2, true, false},
    {"case-blind, no compression", 0, false, true},
    {"case-blind, both compressions", 3, false, true},
};

class TarnStorageSpeedKeyRemoves : public TIndexFixture {
protected:
    std::unique_ptr<TIndexFile> MakeFile(const std::string& fileName, const TRemoveShape& shape)
    {
        auto file = std::make_unique<TIndexFile>(&Table);
        file->FileName = Dir.File(fileName);
        file->CreateNew();
        file->WriteHeader(false);
        const std::vector<TFieldDescriptor> fields = MakeFields({{"NAME", TEngineDataType::edtString, TextBytes}});
        TIndexDescriptor descriptor = MakeDescriptor("BYNAME", 0, false, shape.Compression, false, {1});
        descriptor.KeyLength = IndexKeyLength(std::span(fields), false);
        descriptor.Descending = shape.Descending ? 1 : 0;
        descriptor.CaseInsensitive = shape.CaseBlind ? 1 : 0;
        file->SetNoPrimaryKey(true);
        file->AddIndex(descriptor, fields);
        KeyLength = descriptor.KeyLength;
        return file;
    }

    // A text from a few groups, so that many keys share it, in mixed case
    // for the case-blind order; the record id ends the key.
    TKey KeyFor(std::mt19937& random, int32_t id, bool caseBlind) const
    {
        TKey key(KeyLength, 0);
        key[0] = 1;
        const uint32_t group = random() % 40;
        std::string text = "name" + std::to_string(group * 7919 % 1000);
        // Half the keys repeat their group's text exactly; the rest carry a
        // tail that compression cannot fold away.
        if (random() % 2)
            for (int i = 0; i < 10; ++i)
                text += static_cast<char>('a' + random() % 26);
        for (size_t i = 0; i < text.size(); ++i)
            key[1 + i] = static_cast<uint8_t>(caseBlind && random() % 2 ? std::toupper(text[i]) : text[i]);
        IntegerToKey(id, key.data() + KeyLength - 4);
        return key;
    }

    uint16_t KeyLength = 0;
};

TEST_F(TarnStorageSpeedKeyRemoves, OneDescentLeavesTheTreeOfASearchThenADelete)
{
    for (const TRemoveShape& shape : Shapes) {
        SCOPED_TRACE(shape.Label);
        // Files of their own for each shape: each object keeps its own
        // header image and cache, and nothing here makes one see another's
        // writes (see TIndexFixture).
        const std::string tag = std::to_string(&shape - Shapes);
        auto removing = MakeFile("A" + tag + ".IDX", shape);
        auto searching = MakeFile("B" + tag + ".IDX", shape);
        const TKeyCompare compare = shape.CaseBlind
                                        ? TKeyCompare(std::make_shared<const TCaseBlindRule>(KeyLength))
                                        : ByteKeyCompare(KeyLength, shape.Descending);
        TIndexTree treeA(*removing, Slot, compare);
        TIndexTree treeB(*searching, Slot, compare);
        std::mt19937 random(31 + shape.Compression + (shape.Descending ? 10 : 0) + (shape.CaseBlind ? 20 : 0));
        // The live keys in the index's order, and their record numbers.
        const auto before = [&](const TKey& a, const TKey& b) { return compare(a.data(), b.data()) < 0; };
        std::vector<TKey> model;
        std::map<TKey, uint32_t> numbers;
        int32_t nextId = 1;
        int32_t maxDepth = 0;

        const auto insert = [&] {
            const TKey key = KeyFor(random, nextId, shape.CaseBlind);
            ASSERT_FALSE(treeA.KeyExists(key.data()));
            ASSERT_FALSE(treeB.KeyExists(key.data()));
            treeA.InsertKey(key.data(), static_cast<uint32_t>(nextId));
            treeB.InsertKey(key.data(), static_cast<uint32_t>(nextId));
            model.insert(std::upper_bound(model.begin(), model.end(), key, before), key);
            numbers[key] = static_cast<uint32_t>(nextId++);
        };
        const auto remove = [&](size_t at) {
            const TKey key = model[at];
            ASSERT_TRUE(treeA.RemoveKey(key.data()));
            ASSERT_TRUE(treeB.KeyExists(key.data()));
            treeB.DeleteKey(key.data());
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            numbers.erase(key);
        };
        // A key just gone, or one never there, between live ones.
        const auto removeAbsent = [&] {
            TKey key = KeyFor(random, nextId + 1000000, shape.CaseBlind);
            EXPECT_FALSE(treeA.RemoveKey(key.data()));
            EXPECT_FALSE(treeB.KeyExists(key.data()));
        };
        // Both files the same, and the walk and counts as the model says.
        const auto check = [&](const char* phase) {
            SCOPED_TRACE(phase);
            maxDepth = std::max(maxDepth, IndexTreeDepth(*removing, Slot));
            std::vector<uint8_t> found;
            uint32_t number = 0;
            size_t n = 0;
            for (bool more = treeA.Step(nullptr, 1, false, found, number); more;
                 more = treeA.Step(found.data(), 1, false, found, number), ++n) {
                ASSERT_LT(n, model.size());
                ASSERT_TRUE(std::equal(model[n].begin(), model[n].end(), found.begin())) << "entry " << n;
                ASSERT_EQ(number, numbers[model[n]]) << "entry " << n;
            }
            ASSERT_EQ(n, model.size());
            for (size_t i = 0; i < model.size(); i += 1 + model.size() / 50) {
                EXPECT_EQ(treeA.CountKeysBelow(model[i].data(), false), static_cast<int32_t>(i));
                EXPECT_EQ(treeA.CountKeysBelow(model[i].data(), true), static_cast<int32_t>(i + 1));
                ASSERT_TRUE(treeA.EntryAt(static_cast<int32_t>(i + 1), found, number));
                EXPECT_EQ(number, numbers[model[i]]);
            }
            const std::vector<uint8_t> a = WrittenIndexBytes(*removing, model.size());
            const std::vector<uint8_t> b = WrittenIndexBytes(*searching, model.size());
            ASSERT_EQ(a.size(), b.size());
            EXPECT_TRUE(a == b) << "the trees differ";
        };

        // Three levels, then inserts and deletes mixed.
        for (int i = 0; i < 30000; ++i)
            insert();
        check("filled");
        for (int op = 0; op < 20000 && !HasFailure(); ++op) {
            const uint32_t pick = random() % 10;
            if (pick < 4)
                insert();
            else if (pick < 5)
                removeAbsent();
            else
                remove(random() % model.size());
        }
        check("mixed");
        // Runs of neighbours, as a walk deletes every other record of a
        // stretch, which empties leaves and merges them.
        while (model.size() > 3000 && !HasFailure()) {
            size_t at = random() % model.size();
            for (int run = 0; run < 200 && at < model.size(); ++run) {
                remove(at);
                at += random() % 2;
            }
        }
        check("runs");
        // The rest, from the front and the back, until the root goes.
        while (!model.empty() && !HasFailure())
            remove(random() % 3 == 0 ? model.size() - 1 : 0);
        check("emptied");
        EXPECT_EQ(removing->GetRootPageNumber(Slot), 0);
        EXPECT_GE(maxDepth, 3);
        removeAbsent();
        if (HasFailure())
            return;

        // Filled again over the freed pages, half taken away at random.
        for (int i = 0; i < 5000; ++i)
            insert();
        while (model.size() > 2500 && !HasFailure())
            remove(random() % model.size());
        check("refilled");
        const std::string name = removing->FileName;
        removing.reset();
        searching.reset();
        ASSERT_TRUE(InspectorReady());
        // The inspector knows byte order only; a case-blind rule is an order
        // of the table's language, which it does not check.
        EXPECT_EQ(QueryInspection(name, "[f for f in r['inconsistencies'] if not ('sorts before' in f or "
                                        "'repeats' in f or 'not listed' in f)]"),
                  "[]");
        if (!shape.CaseBlind) {
            EXPECT_EQ(QueryInspection(name, "r['inconsistencies']"), "[]");
        }
        EXPECT_EQ(QueryInspection(name, "[i['LeafEntries'] for i in r['indexes'] if i['slot'] == 1]"),
                  "[" + std::to_string(model.size()) + "]");
    }
}


// A status and a record number, as "Sys Deleted" orders them: every live
// key before every deleted one, each part in record order.
TKey StatusKey(uint16_t keyLength, char status, int32_t id)
{
    TKey key(keyLength, 0);
    key[0] = 1;
    char text[16];
    std::snprintf(text, sizeof text, "%c%08d", status, id);
    for (size_t i = 0; text[i]; ++i)
        key[1 + i] = static_cast<uint8_t>(text[i]);
    IntegerToKey(id, key.data() + keyLength - 4);
    return key;
}

TEST_F(TarnStorageSpeedKeyRemoves, EndInsertsAfterRemovalsLeaveTheTreeOfADescent)
{
    struct TWalk {
        const char* Label;
        uint8_t Compression;
        int Step; // every Step-th record, or at random when 0
    };
    const TWalk walks[] = {
        {"every other record", 0, 2},
        {"every other record, compressed", 3, 2},
        {"every record, emptying the live leaves", 0, 1},
        {"every record, compressed", 3, 1},
        {"runs at random", 0, 0},
        {"runs at random, compressed", 3, 0},
    };
    for (const TWalk& walk : walks) {
        SCOPED_TRACE(walk.Label);
        const TRemoveShape shape{walk.Label, walk.Compression, false, false};
        const std::string tag = std::to_string(&walk - walks);
        auto keeping = MakeFile("K" + tag + ".IDX", shape);
        auto forgetting = MakeFile("F" + tag + ".IDX", shape);
        const TKeyCompare compare = ByteKeyCompare(KeyLength, false);
        TIndexTree treeA(*keeping, Slot, compare);
        TIndexTree treeB(*forgetting, Slot, compare);
        std::mt19937 random(71 + walk.Compression + walk.Step);
        constexpr int32_t Records = 20000;
        for (int32_t id = 1; id <= Records; ++id) {
            const TKey live = StatusKey(KeyLength, '0', id);
            treeA.InsertKey(live.data(), static_cast<uint32_t>(id));
            treeB.InsertKey(live.data(), static_cast<uint32_t>(id));
        }
        std::map<TKey, uint32_t> model;
        for (int32_t id = 1; id <= Records; ++id)
            model[StatusKey(KeyLength, '0', id)] = static_cast<uint32_t>(id);
        const auto check = [&](const char* phase) {
            SCOPED_TRACE(phase);
            std::vector<uint8_t> found;
            uint32_t number = 0;
            auto expected = model.begin();
            for (bool more = treeA.Step(nullptr, 1, false, found, number); more;
                 more = treeA.Step(found.data(), 1, false, found, number), ++expected) {
                ASSERT_NE(expected, model.end());
                ASSERT_TRUE(std::equal(expected->first.begin(), expected->first.end(), found.begin()));
                ASSERT_EQ(number, expected->second);
            }
            ASSERT_EQ(expected, model.end());
            int32_t below = 0;
            for (auto it = model.begin(); it != model.end(); ++it, ++below)
                if (below % 97 == 0) {
                    EXPECT_EQ(treeA.CountKeysBelow(it->first.data(), false), below);
                }
            EXPECT_TRUE(WrittenIndexBytes(*keeping, model.size()) == WrittenIndexBytes(*forgetting, model.size()))
                << "the trees differ";
        };
        const auto deleteRecord = [&](int32_t id) {
            const TKey live = StatusKey(KeyLength, '0', id);
            const TKey gone = StatusKey(KeyLength, '1', id);
            ASSERT_TRUE(treeA.RemoveKey(live.data()));
            treeA.InsertKey(gone.data(), static_cast<uint32_t>(id));
            ASSERT_TRUE(treeB.RemoveKey(live.data()));
            // Nothing remembered holds after this: the insert descends.
            forgetting->CountTreeChange();
            treeB.InsertKey(gone.data(), static_cast<uint32_t>(id));
            model.erase(live);
            model[gone] = static_cast<uint32_t>(id);
        };
        for (int32_t id = 1; id <= Records && !HasFailure(); ++id) {
            const bool take = walk.Step ? id % walk.Step == 0 || walk.Step == 1 : random() % 8 < 5;
            if (take)
                deleteRecord(id);
            if (id == Records / 2)
                check("half walked");
        }
        check("walked");
        const std::string name = keeping->FileName;
        keeping.reset();
        forgetting.reset();
        ASSERT_TRUE(InspectorReady());
        EXPECT_EQ(QueryInspection(name, "r['inconsistencies']"), "[]");
        EXPECT_EQ(QueryInspection(name, "[i['LeafEntries'] for i in r['indexes'] if i['slot'] == 1]"),
                  "[" + std::to_string(model.size()) + "]");
    }
}

// Counts every comparison the tree asks of its order.
class TCountingRule : public TKeyRule {
public:
    TCountingRule(TKeyCompare order, int64_t& count) : order_(std::move(order)), count_(count) {}
    int Compare(const uint8_t* entryKey, const uint8_t* key) const override
    {
        ++count_;
        return order_(entryKey, key);
    }

private:
    TKeyCompare order_;
    int64_t& count_;
};

TEST_F(TarnStorageSpeedKeyRemoves, BatchRemovalsLeaveTheTreeOfOneByOne)
{
    // Which of the live keys, in key order, one batch takes.
    struct TPick {
        const char* Label;
        int Every;   // every Every-th key of a stretch; 0: at random
        int Percent; // at random: the share of the keys taken
        int Stretch; // keys the stretch spans
    };
    const TPick picks[] = {
        {"a run of neighbours", 1, 0, 3000},
        {"every other key", 2, 0, 4000},
        {"every tenth key", 10, 0, 20000},
        {"a tenth at random", 0, 10, 0},
        {"half at random", 0, 50, 0},
        {"a run that empties leaves and merges them", 1, 0, 6000},
    };
    for (const TRemoveShape& shape : Shapes) {
        SCOPED_TRACE(shape.Label);
        const std::string tag = std::to_string(&shape - Shapes);
        auto batched = MakeFile("R" + tag + ".IDX", shape);
        auto single = MakeFile("S" + tag + ".IDX", shape);
        const TKeyCompare order = shape.CaseBlind ? TKeyCompare(std::make_shared<const TCaseBlindRule>(KeyLength))
                                                  : ByteKeyCompare(KeyLength, shape.Descending);
        int64_t compares = 0;
        TIndexTree treeA(*batched, Slot, TKeyCompare(std::make_shared<const TCountingRule>(order, compares)));
        TIndexTree treeB(*single, Slot, order);
        std::mt19937 random(97 + static_cast<unsigned>(&shape - Shapes));
        const auto before = [&](const TKey& a, const TKey& b) { return order(a.data(), b.data()) < 0; };
        std::vector<TKey> model;
        int32_t nextId = 1;
        const auto fill = [&](int count) {
            for (int i = 0; i < count; ++i, ++nextId) {
                const TKey key = KeyFor(random, nextId, shape.CaseBlind);
                treeA.InsertKey(key.data(), static_cast<uint32_t>(nextId));
                treeB.InsertKey(key.data(), static_cast<uint32_t>(nextId));
                model.insert(std::upper_bound(model.begin(), model.end(), key, before), key);
            }
        };
        fill(40000);
        for (const TPick& pick : picks) {
            SCOPED_TRACE(pick.Label);
            std::vector<TKey> taken;
            std::vector<TKey> kept;
            const size_t first = pick.Stretch ? random() % (model.size() - pick.Stretch) : 0;
            for (size_t at = 0; at < model.size(); ++at) {
                const bool inStretch = at >= first && (!pick.Stretch || at < first + pick.Stretch);
                const bool take = inStretch && (pick.Every ? (at - first) % pick.Every == 0
                                                           : static_cast<int>(random() % 100) < pick.Percent);
                (take ? taken : kept).push_back(model[at]);
            }
            std::vector<const uint8_t*> keys;
            for (const TKey& key : taken)
                keys.push_back(key.data());
            compares = 0;
            const int32_t asked = batched->GetStatistics().PageReadsAsked;
            ASSERT_EQ(treeA.RemoveKeys(keys), keys.size());
            const double perKey = static_cast<double>(compares) / static_cast<double>(keys.size());
            const double pagesPerKey = static_cast<double>(batched->GetStatistics().PageReadsAsked - asked) /
                                       static_cast<double>(keys.size());
            for (const TKey& key : taken)
                ASSERT_TRUE(treeB.RemoveKey(key.data()));
            model = kept;
            EXPECT_TRUE(WrittenIndexBytes(*batched, model.size()) == WrittenIndexBytes(*single, model.size()))
                << "the trees differ";
            // A key the batch already took is not there a second time, and
            // the tree is left as it was.
            std::vector<const uint8_t*> again{keys.front()};
            EXPECT_EQ(treeA.RemoveKeys(again), 0u);
            // Neighbours cost about one comparison each (the entry after the
            // last one found), every other key about two, where a search of
            // the whole leaf took one per halving of it, and a leaf's first
            // entries one descent each; the descents and reshapes come on top.
            if (pick.Every == 1) {
                EXPECT_LT(perKey, 2.5) << compares << " comparisons for " << keys.size() << " keys";
            } else if (pick.Every == 2 || pick.Percent == 50) {
                EXPECT_LT(perKey, 3.5) << compares << " comparisons for " << keys.size() << " keys";
            }
            // A leaf's run asks for the pages of the step to its leaf and
            // for the entry above the leaf that its removals change; the
            // counts of the entries nearer the root wait until the path
            // leaves them. Over three levels of uncompressed keys a tenth
            // of them (several to a leaf) takes about 1.1 pages a key, where
            // writing every count on the path for each leaf took 1.4; at
            // random about 0.95, where it took 1.15.
            if (shape.Compression == 0 && pick.Every == 10) {
                EXPECT_LT(pagesPerKey, 1.25) << "pages asked per key";
            } else if (shape.Compression == 0 && pick.Percent == 10) {
                EXPECT_LT(pagesPerKey, 1.05) << "pages asked per key";
            }
            fill(static_cast<int>(taken.size() / 2));
        }
        WrittenIndexBytes(*batched, model.size());
        std::vector<uint8_t> found;
        uint32_t number = 0;
        size_t n = 0;
        for (bool more = treeA.Step(nullptr, 1, false, found, number); more;
             more = treeA.Step(found.data(), 1, false, found, number), ++n) {
            ASSERT_LT(n, model.size());
            ASSERT_TRUE(std::equal(model[n].begin(), model[n].end(), found.begin())) << "entry " << n;
        }
        EXPECT_EQ(n, model.size());
        const std::string name = batched->FileName;
        batched.reset();
        single.reset();
        ASSERT_TRUE(InspectorReady());
        EXPECT_EQ(QueryInspection(name, "[f for f in r['inconsistencies'] if not ('sorts before' in f or "
                                        "'repeats' in f or 'not listed' in f)]"),
                  "[]");
        EXPECT_EQ(QueryInspection(name, "[i['LeafEntries'] for i in r['indexes'] if i['slot'] == 1]"),
                  "[" + std::to_string(model.size()) + "]");
    }
}

} // namespace
} // namespace tarn::test
