// Index files our code writes, read back by the independent inspector: every
// page kind and compression mode in trees of several levels, free and
// parameter pages, an encrypted file, and damage the inspector must see.
#include "IndexTestSupport.h"

#include <map>
#include <sstream>

namespace tarn::test {
namespace {

// A key with the number stored beside it in a leaf. Lists of these are made in record order, and
// BuildTable sorts them by key before BuildTree, which takes them as they come.
struct TEntry {
    TKey Key;
    uint32_t RecordNumber;
};

// Descriptors name these fields by position counted from 1, so {2, 3} is NAME then AMOUNT. NOTES
// takes part in no index.
std::vector<TFieldDescriptor> InspectorFields()
{
    return MakeFields({{"ID", TEngineDataType::edtInteger},
                       {"NAME", TEngineDataType::edtString, 30},
                       {"AMOUNT", TEngineDataType::edtFloat},
                       {"NOTES", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}});
}

// Names from a few shared prefixes, some null; amounts with many ties.
std::string NameOf(int32_t id)
{
    // The prefix goes round with id % 5, and every fifth name is empty, which BuildTable turns
    // into a null. Id 7 gives BAKER7, id 6 plain ANDERS because 6 divides by 3, and id 4 the empty
    // name.
    const char* prefixes[] = {"ANDERSON", "ANDERS", "BAKER", "BAKERY", ""};
    return std::string(prefixes[id % 5]) + (id % 3 && id % 5 != 4 ? std::to_string(id % 17) : "");
}

// Seven values from -5 to 10, so the keys cover negative, zero and positive amounts: id 7 gives
// -5, id 2 gives 0, id 6 gives 10.
double AmountOf(int32_t id) { return (id % 7) * 2.5 - 5; }

// Trees are laid out page by page here instead of through TIndexTree, so the tests settle how many
// entries a page gets and how many levels arise. BuildTable leaves a finished file behind, and the
// tests open it again with objects of their own.
class TarnIndexInspector : public TIndexFixture {
protected:
    // Loads sorted entries bottom-up: leaves of at most `perLeaf` entries
    // linked left to right, then inner levels up to one root.
    int32_t BuildTree(TIndexFile& file, uint8_t slot, const std::vector<TEntry>& entries, int perLeaf)
    {
        // What the level above needs from a finished page, kept aside because the page itself is
        // released once its right neighbour is linked.
        struct TChild {
            TKey FirstKey;
            uint32_t Page;
            uint32_t Count;
        };
        std::vector<TChild> level;
        // The left neighbour stays held until the next page exists, since its NextPage cannot be
        // filled in before that page has a number.
        TPage* previous = nullptr;
        size_t at = 0;
        while (at < entries.size()) {
            TPage* leaf = nullptr;
            EXPECT_TRUE(file.NewPage(nullptr, slot, leaf));
            leaf->SetKind(TPageKind::pkLeaf);
            int32_t position = 0;
            while (at < entries.size() && position < perLeaf) {
                // Positions passed here count from 0, while KeyOf and the getters used in these
                // tests count entries from 1.
                leaf->InsertKeyAt(entries[at].Key.data(), position);
                leaf->SetValue(position, entries[at].RecordNumber);
                // The size of a compressed leaf depends on its prefix and trailing zero counts, so
                // they are brought up to date before IsOverfull is asked.
                leaf->UpdateCompression();
                if (leaf->IsOverfull()) {
                    // The entry that did not fit comes off again and `at` stays, so it opens the
                    // next leaf. One entry must therefore fit on an empty leaf, or the outer loop
                    // would not move on.
                    leaf->RemoveEntryAt(position);
                    leaf->UpdateCompression();
                    break;
                }
                ++at;
            }
            Link(file, previous, leaf);
            level.push_back({KeyOf(*leaf, 1), leaf->PageNumber, leaf->SumCounts()});
            previous = leaf;
        }
        // Link releases a page only when a right neighbour arrives, so the last page of a level is
        // released here.
        file.ReleasePage(previous);
        while (level.size() > 1) {
            std::vector<TChild> upper;
            previous = nullptr;
            for (size_t i = 0; i < level.size();) {
                TPage* inner = nullptr;
                EXPECT_TRUE(file.NewPage(nullptr, slot, inner));
                inner->SetKind(TPageKind::pkInner);
                int32_t position = 0;
                // Three children at most make a deep tree from few records: 120 entries at nine to
                // a leaf give 14 leaves, then 5, 2 and 1 inner pages.
                const int32_t capacity = std::min(inner->GetCapacity(), 3);
                while (i < level.size() && position < capacity) {
                    inner->InsertKeyAt(level[i].FirstKey.data(), position);
                    inner->SetValue(position, level[i].Page);
                    inner->SetSubtreeCount(position, level[i].Count);
                    ++i;
                }
                Link(file, previous, inner);
                uint32_t count = 0;
                // `i` already stands past the children of this page, so they begin at i -
                // EntryCount: with three entries and i at 6 they are level[3] to level[5]. Summing
                // from `level` works whether or not the page keeps counts.
                for (int32_t n = 1; n <= inner->EntryCount; ++n)
                    count += level[i - inner->EntryCount + n - 1].Count;
                upper.push_back({KeyOf(*inner, 1), inner->PageNumber, count});
                previous = inner;
            }
            file.ReleasePage(previous);
            level = upper;
        }
        TPage* root = nullptr;
        EXPECT_TRUE(file.GetPage(nullptr, slot, static_cast<int32_t>(level[0].Page), root));
        // Which page is the root is known only once a level has a single page, so the kind is
        // changed last. A tree of one leaf becomes a root leaf. The entry list must not be empty,
        // or there is no level[0].
        root->SetKind(root->IsLeaf() ? TPageKind::pkRootLeaf : TPageKind::pkRootInner);
        file.ReleasePage(root);
        file.SetRootPageNumber(slot, static_cast<int32_t>(level[0].Page));
        return static_cast<int32_t>(level[0].Page);
    }

    // Joins two neighbours both ways and gives up the hold on the left one; the caller goes on
    // holding `page`. The first page of a level has no left neighbour and is left alone.
    static void Link(TIndexFile& file, TPage* previous, TPage* page)
    {
        if (!previous)
            return;
        previous->SetNextPage(page->PageNumber);
        page->SetPriorPage(previous->PageNumber);
        file.ReleasePage(previous);
    }

    // The record id is always passed, but it ends up in the key only when the descriptor is not
    // unique.
    TKey Key(const TIndexDescriptor& descriptor, std::vector<TKeyFieldValue> values, int32_t recordId)
    {
        TKey key(descriptor.KeyLength);
        BuildIndexKey(descriptor, values, recordId, 0, 0, key.data());
        return key;
    }

    // The key length follows from the fields and from uniqueness: ID alone takes 5 bytes when
    // unique and 9 when not, because the record id is added.
    TIndexDescriptor Described(const std::string& name, std::vector<int16_t> numbers, bool unique, uint8_t compression,
                               bool noCounts = false)
    {
        std::vector<TFieldDescriptor> keyFields;
        for (int16_t n : numbers)
            keyFields.push_back(Fields[n - 1]);
        return MakeDescriptor(name, IndexKeyLength(keyFields, unique), unique, compression, noCounts, numbers);
    }

    // A table of `records` records: ids 1..n at record numbers 1..n, names
    // from a few shared prefixes, amounts with many ties, a text index.
    void BuildTable(int records, bool encrypted = false)
    {
        auto file = std::make_unique<TIndexFile>(&Table);
        file->FileName = Name();
        file->SetEncrypted(encrypted);
        file->CreateNew();
        // The primary index is slot 0 and the added ones take slots 1 to 4 in this order, which
        // the switch below relies on. Between them they use compression modes 0 to 3, and ByAmount
        // is the one without counts.
        file->SetPrimaryIndex(Described("", {1}, true, 0), Fields);
        file->AddIndex(Described("ByName", {2}, false, 3), Fields);
        file->AddIndex(Described("ByAmount", {3}, false, 1, true), Fields);
        file->AddIndex(Described("ByNameAmount", {2, 3}, false, 2), Fields);
        // The field is descending while the index is not, so the key bytes themselves are inverted
        // and a plain byte sort puts the highest id first.
        TIndexDescriptor descending = Described("Backwards", {1}, true, 0);
        descending.FieldDescending[0] = 1;
        file->AddIndex(descending, Fields);
        // The text index already has a descriptor in its slot, so it is fetched, pointed at NAME
        // and put back instead of being added.
        TIndexDescriptor text = file->GetDescriptor(TextIndexSlot);
        text.KeyFieldNumbers[0] = 2;
        text.IndexFieldCount = 1;
        file->SetNameAndFields(TextIndexSlot, text);

        std::map<uint8_t, std::vector<TEntry>> trees;
        std::vector<TEntry> textEntries, deletedEntries;
        for (int32_t id = 1; id <= records; ++id) {
            const uint32_t recordNumber = static_cast<uint32_t>(id);
            const std::string nameText = NameOf(id);
            // Thirty characters and a closing zero; the copy stops at 30, so the last byte stays
            // zero.
            uint8_t name[31] = {};
            std::memcpy(name, nameText.data(), std::min<size_t>(nameText.size(), 30));
            const double amount = AmountOf(id);
            uint8_t idBytes[4], amountBytes[8];
            std::memcpy(idBytes, &id, 4);
            std::memcpy(amountBytes, &amount, 8);
            const TKeyFieldValue idValue{&Fields[0], idBytes};
            // An empty name is passed as a null pointer, which gives a key of zero flag and zeros
            // that sorts before the real names.
            const TKeyFieldValue nameValue{&Fields[1], nameText.empty() ? nullptr : name};
            const TKeyFieldValue amountValue{&Fields[2], amountBytes};
            for (uint8_t slot = 0; slot <= 4; ++slot) {
                const TIndexDescriptor d = file->GetDescriptor(slot);
                std::vector<TKeyFieldValue> values;
                switch (slot) {
                // Both slots take the same value; only the descriptor makes the keys of slot 4 run
                // backwards.
                case 0:
                case 4:
                    values = {idValue};
                    break;
                case 1:
                    values = {nameValue};
                    break;
                case 2:
                    values = {amountValue};
                    break;
                case 3:
                    values = {nameValue, amountValue};
                    break;
                }
                trees[slot].push_back({Key(d, values, id), recordNumber});
            }
            TKey deleted(DeletedKeyLength);
            BuildDeletedKey(0, id, deleted.data());
            deletedEntries.push_back({deleted, recordNumber});
            // Null names have no word to index, so this tree is smaller than the others: 96
            // entries for 120 records.
            if (!nameText.empty()) {
                TKey word(TextKeyLength);
                BuildTextKey(2, nameText, id, 0, 0, word.data());
                textEntries.push_back({word, recordNumber});
            }
        }
        trees[DeletedIndexSlot] = deletedEntries;
        trees[TextIndexSlot] = textEntries;
        for (auto& [slot, entries] : trees) {
            // Plain byte order is right for all these trees, since no index is descending as a
            // whole.
            std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
            // The limit of 1000 is out of reach, so the primary index stays a single root leaf,
            // while nine to a leaf gives the others several levels.
            BuildTree(*file, slot, entries, slot == 0 ? 1000 : 9);
        }
        file->SetRecordCount(records);

        // A parameter page of the text index and a freed page of ByName.
        TPage* parameters = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, TextIndexSlot, parameters));
        parameters->SetKind(TPageKind::pkParameter);
        // The first length stands at offset 4 and its 32 bytes fill offsets 8 to 39, so the next
        // length belongs at offset 40.
        const int32_t noStopWords = 0, setLength = 32;
        uint8_t* data = parameters->ParameterData();
        std::memcpy(data, &noStopWords, 4);
        std::memcpy(data + 4, &setLength, 4);
        std::memset(data + 8, 0xFF, 4);
        std::memcpy(data + 40, &setLength, 4);
        file->SetParameterPageNumber(TextIndexSlot, static_cast<int32_t>(parameters->PageNumber));
        file->ReleasePage(parameters);
        // Allocated only to be freed, so that ByName has a page on its free list for the inspector
        // to find.
        TPage* spare = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, 1, spare));
        spare->SetKind(TPageKind::pkLeaf);
        file->FreePage(spare);
        file->ReleasePage(spare);

        file->FlushPages(false);
        file->WriteHeader(false);
    }

    // Evaluates a Python expression over the inspector's report `r` and returns the result as
    // Python prints it, which is why expected values look like "[True, True]".
    std::string Query(const std::string& expression) { return QueryInspection(Name(), expression); }

    std::vector<TFieldDescriptor> Fields = InspectorFields();
};

// Every page as the inspector decoded it must be the page our codec reads:
// kind, links, counts, and each entry's key and value.
void ExpectPagesAgree(TIndexFile& file, const std::string& listing)
{
    std::istringstream lines(listing);
    std::string line;
    int pages = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int32_t number, slot, kind, count, prior, next, used;
        ASSERT_TRUE(fields >> number >> slot >> kind >> count >> prior >> next >> used) << line;
        TPage* page = nullptr;
        ASSERT_TRUE(file.GetPage(nullptr, static_cast<uint8_t>(slot), number, page, count == 0));
        SCOPED_TRACE("page " + std::to_string(number));
        EXPECT_EQ(static_cast<int>(page->Kind), kind);
        EXPECT_EQ(page->PriorPage, static_cast<uint32_t>(prior));
        EXPECT_EQ(page->NextPage, static_cast<uint32_t>(next));
        EXPECT_EQ(page->UsedBytes, used);
        if (page->Kind != TPageKind::pkParameter) {
            EXPECT_EQ(page->EntryCount, count);
        }
        std::string entry;
        int32_t n = 0;
        while (fields >> entry) {
            ++n;
            ASSERT_LE(n, page->EntryCount);
            // A key is hex and holds no colon, so the first and last colon part the three fields.
            // In "0180000007:7:-1" the value is 7 and the count -1.
            const size_t colon = entry.find(':'), second = entry.rfind(':');
            EXPECT_EQ(entry.substr(0, colon), [&] {
                std::string hex = Hex(KeyOf(*page, n));
                for (char& c : hex)
                    c = static_cast<char>(std::tolower(c));
                return hex;
            }()) << "entry " << n;
            EXPECT_EQ(std::stoll(entry.substr(colon + 1, second - colon - 1)), page->GetValue(n));
            const long long subtree = std::stoll(entry.substr(second + 1));
            // The listing writes -1 where the inspector reports no count, so such entries have
            // nothing to compare.
            if (subtree >= 0) {
                EXPECT_EQ(subtree, page->GetSubtreeCount(n));
            }
        }
        // The loop only bounds the entries from above; this catches a listing that stops short of
        // the page's last entry.
        if (page->Kind != TPageKind::pkParameter) {
            EXPECT_EQ(n, page->EntryCount);
        }
        file.ReleasePage(page);
        ++pages;
    }
    // Free and parameter pages are listed too, so the number of lines must reach the last page
    // number.
    EXPECT_EQ(pages, file.GetLastPageNumber());
}

// One line per page: seven numbers, then key:value:count for each entry. The value is the record
// number in a leaf and the child page in an inner page, and a page without entries ends after the
// numbers.
const char PageListing[] =
    "chr(10).join('%d %d %d %d %d %d %d' % (p['page'],p['slot'],p['Kind'],p['EntryCount'],p['PriorPage'],"
    "p['NextPage'],p['UsedBytes']) + ''.join(' %s:%d:%d' % (e['key'], e.get('record', e.get('child', 0)),"
    " e.get('count', -1)) for e in p.get('entries', [])) for p in r['pages'])";

TEST_F(TarnIndexInspector, ConsistentTreesOfEveryPageKindAgreeEntryByEntry)
{
    BuildTable(120);
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = InspectJson(Name());
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output.substr(0, 4000);
    EXPECT_EQ(Query("r['kind']"), "index");
    EXPECT_EQ(Query("r['inconsistencies']"), "[]");
    // Only the four added indexes count as secondary; the primary, deleted and text indexes do
    // not.
    EXPECT_EQ(Query("(r['header']['RecordCount'], r['header']['SecondaryIndexCount'], r['header']['NewPageNumber'])"),
              "(120, 4, " + std::to_string(OpenFile()->GetNewPageNumber(0)) + ")");
    EXPECT_EQ(Query("sorted(set(p['kind'] for p in r['pages']))"), "['free', 'inner', 'leaf', 'param']");
    // The slot bound leaves out the text index, which has fewer entries because null names are not
    // in it.
    EXPECT_EQ(Query("[i['LeafEntries'] for i in r['indexes'] if i['slot'] < 32]"), "[120, 120, 120, 120, 120, 120]");
    // Slot 0 is left out because its tree is one leaf.
    EXPECT_EQ(Query("[i['Depth'] > 2 for i in r['indexes'] if i['slot'] > 0]"), "[True, True, True, True, True, True]");

    auto file = OpenFile();
    ExpectPagesAgree(*file, Query(PageListing));
}

// Beside its data file the inspector also checks the key fields and key
// lengths against the table's fields.
TEST_F(TarnIndexInspector, TableBesideItsDataFile)
{
    TDataFile data(&Table);
    CreateTable(data, Dir.File("TABLE.DAT"), Fields);
    AppendRecords(data, 40, [&](TRecord& record, int32_t id) {
        SetIntField(record, Fields[0], id);
        // An empty name is left unset, matching the null key BuildTable makes for the same id.
        if (!NameOf(id).empty())
            SetStringField(record, Fields[1], NameOf(id));
        const double amount = AmountOf(id);
        // The amount is stored by hand: a byte of 1 in front, then the eight bytes of the double.
        record.Data()[Fields[2].ValueOffset] = 1;
        std::memcpy(record.Data() + Fields[2].ValueOffset + 1, &amount, 8);
    });
    data.Close();
    BuildTable(40);
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = InspectJson(Name());
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output.substr(0, 4000);
    EXPECT_EQ(Query("r['inconsistencies']"), "[]");
    // Shows that the inspector did find the data file; otherwise the checks against its fields
    // could be missing without notice.
    EXPECT_NE(Query("r['header']['DataFile']"), "None");
    EXPECT_EQ(Query("r['header']['RecordCount']"), "40");
    auto file = OpenFile();
    ExpectPagesAgree(*file, Query(PageListing));
}

TEST_F(TarnIndexInspector, TemporaryIndexLeavesAConsistentFile)
{
    BuildTable(30);
    auto file = OpenFile();
    TIndexDescriptor scratch = MakeDescriptor("Scratch", 5, true, 0, false, {1});
    scratch.Temporary = 1;
    file->AddIndex(scratch, Fields);
    // The index just added is the last one, so the count is also its slot.
    const uint8_t slot = file->GetSecondaryIndexCount();
    TPage* page = nullptr;
    ASSERT_TRUE(file->NewPage(nullptr, slot, page));
    page->SetKind(TPageKind::pkRootLeaf);
    FillPage(*page, {TKey{1, 0x80, 0, 0, 1}});
    file->SetRootPageNumber(slot, static_cast<int32_t>(page->PageNumber));
    file->ReleasePage(page);
    // Added while the temporary index still holds the slot before it, so the written file has to
    // close that gap.
    file->AddIndex(MakeDescriptor("Late", 5, true, 0, false, {1}), Fields);
    file->FlushPages(true);
    file->FlushPages(false);
    file->WriteHeader(false);
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = InspectJson(Name());
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output.substr(0, 4000);
    // Scratch must be missing, and Late must come straight after Backwards.
    EXPECT_EQ(Query("[i['Name'] for i in r['indexes'] if 0 < i['slot'] < 31]"),
              "['ByName', 'ByAmount', 'ByNameAmount', 'Backwards', 'Late']");
}

// The inspector is a real second reader: a wrong subtree count or a key out
// of order written by our code is reported.
TEST_F(TarnIndexInspector, DamageWrittenThroughOurCodeIsSeen)
{
    BuildTable(60);
    TARN_REQUIRE_INSPECTOR();
    {
        auto file = OpenFile();
        TPage* root = nullptr;
        bool retry = false;
        ASSERT_TRUE(file->GetRootPage(nullptr, 1, root, retry));
        // Sixty records give seven leaves, so the root has children; a root leaf would have no
        // subtree counts to spoil.
        ASSERT_TRUE(root->IsInner());
        root->SetSubtreeCount(1, root->GetSubtreeCount(1) + 1);
        file->ReleasePage(root);
        file->FlushPages(false);
    }
    EXPECT_EQ(InspectJson(Name()).ExitCode, 1);
    // Builds the file afresh, so the exit code below can come only from the second damage.
    BuildTable(60);
    {
        auto file = OpenFile();
        TPage* page = nullptr;
        ASSERT_TRUE(file->GetPage(nullptr, DeletedIndexSlot, file->GetRootPageNumber(0), page));
        // Swaps the five key bytes of the first two entries and leaves their values, so id 2 now
        // stands before id 1.
        std::swap_ranges(page->EntryAddress(1), page->EntryAddress(1) + 5, page->EntryAddress(2));
        // The bytes were changed behind the page's back, so it has to be marked or the flush would
        // pass it over.
        page->MarkDirty();
        file->ReleasePage(page);
        file->FlushPages(false);
    }
    EXPECT_EQ(InspectJson(Name()).ExitCode, 1);
}

} // namespace
} // namespace tarn::test
