// A join's look-up builds the key of its outer value without a record: the
// key must be, byte for byte, the one built from a record that holds the
// value and nothing else, for every whole-number width at its limits and
// NULL, an auto-increment field, unique and duplicate indexes, a
// descending index, descending and case-insensitive fields beside it, the
// value as a later field of the index, and tables with and without a
// language.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/engine/AutoIncField.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

namespace tarn::test {
namespace {

struct TWidthValues {
    TEngineDataType Type;
    std::vector<int64_t> Values;
};

// Narrows the value to the width of the field's type and copies it to the front of an eight-byte
// buffer, so one pointer type serves every width. For edtSmallInt, -1 fills the first two bytes
// with FF and leaves the other six zero.
std::vector<uint8_t> StoredOf(TEngineDataType type, int64_t value)
{
    std::vector<uint8_t> bytes(8, 0);
    const auto put = [&](auto number) { std::memcpy(bytes.data(), &number, sizeof number); };
    // The cast decides how many bytes put copies, since it takes sizeof of what it is handed. A
    // type without a case of its own is copied as all eight bytes.
    switch (type) {
    case TEngineDataType::edtSmallInt: put(static_cast<int16_t>(value)); break;
    case TEngineDataType::edtWord: put(static_cast<uint16_t>(value)); break;
    case TEngineDataType::edtInteger: put(static_cast<int32_t>(value)); break;
    case TEngineDataType::edtCardinal: put(static_cast<uint32_t>(value)); break;
    default: put(value); break;
    }
    return bytes;
}

// Values are kept as int64_t so that UINT32_MAX stays positive beside INT64_MIN; StoredOf narrows
// them later. The signed lists cross zero, where the sign changes.
std::vector<int64_t> LimitsOf(TEngineDataType type)
{
    switch (type) {
    case TEngineDataType::edtSmallInt: return {INT16_MIN, -1, 0, 1, INT16_MAX};
    // 255 and 256 lie either side of the carry into the second byte, so a key with its bytes in
    // the wrong order would show.
    case TEngineDataType::edtWord: return {0, 1, 255, 256, UINT16_MAX};
    case TEngineDataType::edtCardinal: return {0, 1, INT32_MAX, UINT32_MAX};
    case TEngineDataType::edtLargeInt: return {INT64_MIN, -1, 0, 1, INT64_MAX};
    default: return {INT32_MIN, -1, 0, 1, INT32_MAX};
    }
}

// Field numbers count from 1 in the order listed here: {2} is S, {5} is L and {2, 8} is S followed
// by I.
TTableDefinition KeyedTable(uint16_t language)
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"S", TEngineDataType::edtSmallInt},
                                                  {"W", TEngineDataType::edtWord},
                                                  {"C", TEngineDataType::edtCardinal},
                                                  {"L", TEngineDataType::edtLargeInt},
                                                  {"A", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc},
                                                  {"NAME", TEngineDataType::edtString, 10},
                                                  {"I", TEngineDataType::edtInteger}},
                                                 {1});
    definition.LanguageId = language;
    AddIndex(definition, "BYS", {2});
    AddIndex(definition, "BYW", {3}, true);
    AddIndex(definition, "BYC", {4});
    AddIndex(definition, "BYL", {5});
    // IndexCount is read after AddIndex has raised it, so the flag lands on the index just added.
    // Each such line must stay directly below its own AddIndex.
    definition.Indexes[definition.IndexCount].Descending = 1;
    AddIndex(definition, "BYA", {6}, true);
    AddIndex(definition, "BYSI", {2, 8});
    // FieldDescending goes by position in the key, not by field number: 1 is I, the second field
    // of BYSI.
    definition.Indexes[definition.IndexCount].FieldDescending[1] = 1;
    AddIndex(definition, "BYIA", {8, 6});
    AddIndex(definition, "BYIN", {8, 7});
    definition.Indexes[definition.IndexCount].CaseInsensitive = 1;
    AddIndex(definition, "BYLI", {5, 8}, true);
    definition.Indexes[definition.IndexCount].FieldDescending[0] = 1;
    return definition;
}

// Db is built from Folder's path, so Folder has to be declared first; it is then also destroyed
// last.
class TarnSqlPlannerLookupKeyOfValue : public ::testing::TestWithParam<uint16_t> {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_P(TarnSqlPlannerLookupKeyOfValue, KeysAreThoseOfARecordHoldingTheValueAlone)
{
    Db.Create("KEYED", KeyedTable(GetParam()));
    auto cursor = Db.Open("KEYED");
    const TIndexHeader& header = cursor->Table->IndexFile().Header();
    // Slot 0 is the primary key and the secondary indexes follow it, hence the bound is inclusive.
    for (uint8_t slot = 0; slot <= header.SecondaryIndexCount; ++slot) {
        const TIndexDescriptor& descriptor = header.Descriptors[slot];
        for (int i = 0; i < descriptor.IndexFieldCount; ++i) {
            const uint16_t fieldNo = static_cast<uint16_t>(descriptor.KeyFieldNumbers[i]);
            const TFieldDescriptor& field = cursor->TableFields()[fieldNo - 1u];
            // Texts go into the record through the field's own rules.
            if (field.DataType == TEngineDataType::edtString)
                continue;
            const std::vector<int64_t> limits = LimitsOf(field.DataType);
            std::vector<std::optional<int64_t>> values(limits.begin(), limits.end());
            // An auto-increment field holds no NULL.
            if (!IsAutoIncField(field))
                values.push_back(std::nullopt);
            for (const std::optional<int64_t>& value : values) {
                SCOPED_TRACE(std::string(descriptor.Name.Chars, descriptor.Name.Length) + " field " +
                             std::to_string(fieldNo) + " value " + (value ? std::to_string(*value) : "NULL"));
                // For NULL the zero bytes made here go unused, as both builders below are given a
                // null pointer instead.
                const std::vector<uint8_t> stored = StoredOf(field.DataType, value.value_or(0));
                std::vector<uint8_t> record(cursor->RecordBufferSize, 0);
                cursor->SetTableFieldValue(fieldNo, record.data(), !value, value ? stored.data() : nullptr);
                // The two buffers start with different fill, so a key byte that either builder
                // leaves unwritten makes the comparison fail instead of matching by chance.
                std::vector<uint8_t> fromRecord(KeyBufferSize + 8, 0xAA);
                std::vector<uint8_t> fromValue(KeyBufferSize + 8, 0x55);
                cursor->BuildKey(record.data(), slot, fromRecord.data());
                // A refusal ends the test here, because fromValue would then hold no key worth
                // comparing.
                ASSERT_TRUE(
                    cursor->BuildKeyOfValue(slot, fieldNo, value ? stored.data() : nullptr, fromValue.data()));
                // Only the first KeyLength bytes belong to the key; beyond them the differing fill
                // may remain.
                EXPECT_EQ(std::vector<uint8_t>(fromRecord.begin(), fromRecord.begin() + descriptor.KeyLength),
                          std::vector<uint8_t>(fromValue.begin(), fromValue.begin() + descriptor.KeyLength));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TarnSqlPlannerLookupKeyOfValue, ::testing::Values(uint16_t{0}, uint16_t{0x0407}),
                         [](const auto& info) { return info.param == 0 ? "NoLanguage" : "German"; });

} // namespace
} // namespace tarn::test
