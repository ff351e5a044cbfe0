// Keys in tables with a language whose collation joins, splits or reorders
// letters: a partial search for the first letters of a name finds the first
// record, in the index's order, whose name begins with them, also where the
// collation sorts such names away from the letters themselves.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/LocaleTable.h"
#include "platform/sys/CodePages.h"

#include <algorithm>
#include <cctype>

namespace tarn::test {
namespace {

// Each case creates a table in its own language and appends every word twice. It then checks a
// partial-key search in two indexes. The expected answer is not written into the cases: the test
// walks the index from the start, notes names and ids in the order met, and takes the first name
// that starts with the prefix's bytes. FindKey must then agree with that walk on whether a match
// exists, on the record and on its number. The walk has to come first, because the search moves
// the same cursor.
struct TPrefixCase {
    const char* Name;
    uint16_t Language;
    std::vector<const char*> Words; // UTF-8
    const char* Prefix;             // UTF-8
};

// In Danish "aa" sorts after z, so "laas" follows "lz" and a search for "la" has to pass "lb" and
// "lz". The last case has no match and checks the failing result.
const TPrefixCase PrefixCases[] = {
    {"Czech ch after h", 0x0405, {"cibule", "chata", "chrom", "hora", "dub"}, "ch"},
    {"Czech c", 0x0405, {"chata", "hora", "cibule"}, "c"},
    {"Danish aa after z", 0x0406, {"laas", "lb", "lz", "ma"}, "la"},
    {"Hungarian cs", 0x040E, {"cukor", "csak", "cz", "d"}, "cs"},
    {"Castilian ch", 0x040A, {"chico", "cz", "d", "ca"}, "ch"},
    {"Thai prevowel", 0x041E, {"\xE0\xB8\x81", "\xE0\xB9\x80\xE0\xB8\x81", "\xE0\xB8\x82"}, "\xE0\xB9\x80"},
    {"no name begins so", 0x0405, {"cibule", "chata", "hora"}, "x"},
};

void PrintTo(const TPrefixCase& c, std::ostream* out) { *out << c.Name; }

class TarnRecordsLanguageKeys : public ::testing::TestWithParam<TPrefixCase> {
protected:
    // Folder must stay above Db: members are built in this order, and Db takes its path.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_P(TarnRecordsLanguageKeys, APrefixSearchFindsTheFirstNameWithThePrefix)
{
    const TPrefixCase& c = GetParam();
    // Words and prefix go through the same conversion because they are compared as bytes, and the
    // prefix length given to FindKey counts converted bytes, not UTF-8 ones.
    const auto local = [&](const char* utf8) { return tavix::sys::Utf8ToCodePage(utf8, LanguageCodePage(c.Language)); };
    TTableDefinition definition = PeopleTable();
    definition.LanguageId = c.Language;
    Db.Create("PEOPLE", std::move(definition));
    auto cursor = Db.Open("PEOPLE");
    ASSERT_EQ(cursor->GetLanguageId(), c.Language);
    int32_t id = 0;
    // The second copy gives each name a higher id, so the search must choose the first of two
    // equal names.
    for (int copy = 0; copy < 2; ++copy) {
        for (const char* word : c.Words) {
            std::vector<uint8_t> row = Row(*cursor, ++id, local(word));
            cursor->AppendRecord(row.data());
        }
    }
    const std::string prefix = local(c.Prefix);
    for (const char* index : {"BYNAME", "UNIQUENAME"}) {
        SCOPED_TRACE(index);
        cursor->SetIndexName(index);
        // The index's own order, and the first name in it that begins with
        // the prefix's bytes.
        std::vector<std::pair<std::string, int32_t>> order;
        cursor->SetToBegin();
        while (cursor->GetNextRecord() == 0) {
            const uint8_t* data = cursor->CurrentRecord->Data();
            const char* name = reinterpret_cast<const char*>(data + cursor->Descriptors[1].ValueOffset + 1);
            int32_t recordId;
            std::memcpy(&recordId, data + cursor->Descriptors[0].ValueOffset + 1, 4);
            order.emplace_back(name, recordId);
        }
        ASSERT_EQ(order.size(), 2 * c.Words.size());
        const auto first = std::find_if(order.begin(), order.end(),
                                        [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
        std::vector<uint8_t> out(cursor->GetRecordSize());
        const std::vector<uint8_t> source = Row(*cursor, 0, prefix);
        const bool found =
            cursor->FindKey(false, source.data(), out.data(), 0, false, static_cast<uint8_t>(prefix.size()));
        EXPECT_EQ(found, first != order.end());
        // This holds for the failed search too: a missing prefix must still leave the cursor on a
        // record.
        ASSERT_FALSE(cursor->Bof || cursor->Eof);
        if (first != order.end()) {
            int32_t recordId;
            std::memcpy(&recordId, out.data() + cursor->Descriptors[0].ValueOffset + 1, 4);
            EXPECT_EQ(recordId, first->second);
            // Record numbers start at 1. In Czech order "chata" follows two each of "cibule",
            // "dub" and "hora", so its offset 6 becomes number 7.
            EXPECT_EQ(cursor->GetRecordNumber(), static_cast<int32_t>(first - order.begin()) + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TarnRecordsCollations, TarnRecordsLanguageKeys, ::testing::ValuesIn(PrefixCases),
                         [](const ::testing::TestParamInfo<TPrefixCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "Czech c" becomes "Czech_c".
                             std::string name;
                             for (const char* p = info.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
} // namespace tarn::test
