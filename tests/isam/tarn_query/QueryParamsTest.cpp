// Parameters on their way to the engine: the engine type, size and value of
// every framework type (long strings and blob types as BLOB values referring
// to their bytes), the blank-string rule, the limits of the value buffer,
// and a table of typed values that select the same rows as sqlite3 selects
// for the same values.
#include "isam/tarn_query/QueryTestSupport.h"

#include "isam/dataset/ParamEngineValues.h"
#include "isam/sql/QueryStatement.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"

#include <gmock/gmock.h>

#include <cstring>

namespace tarn::test::query {
namespace {

using tavix::db::TParam;
using tavix::db::TParams;
using ::testing::HasSubstr;

// Fills parameter lists, turns them into the engine's form with BuildParamBuffer and checks the
// outcome byte by byte. The buffer has one descriptor per parameter, a block of values and a list
// of blobs. In the block each value takes one presence byte followed by its stored size, and the
// descriptor's offset says where it starts. A blob value holds just a length and the index of its
// bytes in the blob list. No query or table is opened, so these are plain tests without the
// fixture.
struct TTypeCase {
    TFieldType Type;
    Variant Value;
    int EngineType; // 0: refused with "No value for parameter"
    int Size;
    int SubType;
};

// Walks one row per framework type. The row count is compared with the number of field types, so a
// type added without a row here fails the test.
TEST(TarnQueryParamTypes, EveryFieldTypeHasItsEngineTypeSizeOrIsRefused)
{
    using T = TFieldType;
    const Variant text("abc");
    const Variant bytes = Variant::FromBytes({1, 2});
    const Variant day = Variant::FromDate(tavix::sys::EncodeDate(2024, 2, 29));
    // Some sizes follow the value. Strings count one byte beyond their text: "abc" takes 4 and the
    // GUID of 38 characters takes 39. The two bytes take 2 as ftBytes but 4 as ftVarBytes. Blob
    // types take 8 whatever their length, since only the length and the reference are stored in
    // place.
    const std::vector<TTypeCase> cases = {
        {T::ftUnknown, Variant(5), 0, 0, 0},
        {T::ftString, text, 1, 4, 0},
        {T::ftSmallint, Variant(5), 5, 2, 0},
        {T::ftInteger, Variant(5), 6, 4, 0},
        {T::ftWord, Variant(5), 12, 2, 0},
        {T::ftBoolean, Variant(true), 4, 2, 0},
        {T::ftFloat, Variant(1.5), 7, 8, 0},
        {T::ftCurrency, Variant(1.5), 7, 8, 0},
        {T::ftBCD, Variant(tavix::sys::StrToBcd("1.5")), 8, int(sizeof(tavix::sys::TBcd)), 0},
        {T::ftDate, day, 2, 4, 0},
        {T::ftTime, day, 10, 4, 0},
        {T::ftDateTime, day, 11, 8, 0},
        {T::ftBytes, bytes, 9, 2, 0},
        {T::ftVarBytes, bytes, 15, 4, 0},
        {T::ftAutoInc, Variant(5), 6, 4, 0},
        {T::ftBlob, bytes, 3, 8, 0},
        {T::ftMemo, text, 3, 8, 22},
        {T::ftGraphic, bytes, 3, 8, 26},
        {T::ftFmtMemo, text, 3, 8, 24},
        {T::ftParadoxOle, bytes, 3, 8, 0},
        {T::ftDBaseOle, bytes, 3, 8, 0},
        {T::ftTypedBinary, bytes, 3, 8, 28},
        {T::ftCursor, Variant(5), 0, 0, 0},
        {T::ftFixedChar, text, 1, 4, 0},
        {T::ftWideString, text, 1, 4, 0},
        {T::ftLargeint, Variant(5LL), 18, 8, 0},
        {T::ftADT, Variant(5), 0, 0, 0},
        {T::ftArray, Variant(5), 0, 0, 0},
        {T::ftReference, Variant(5), 0, 0, 0},
        {T::ftDataSet, Variant(5), 0, 0, 0},
        {T::ftOraBlob, bytes, 3, 8, 0},
        {T::ftOraClob, text, 3, 8, 0},
        {T::ftVariant, Variant(5), 0, 0, 0},
        {T::ftInterface, Variant(5), 0, 0, 0},
        {T::ftIDispatch, Variant(5), 0, 0, 0},
        {T::ftGuid, Variant("{00000000-0000-0000-0000-000000000001}"), 1, 39, 0},
    };
    ASSERT_EQ(int(cases.size()), tavix::db::FieldTypeCount);
    for (const TTypeCase& c : cases) {
        const std::string title = tavix::db::FieldTypeEnumName(c.Type);
        TParams params;
        TParam& param = params.CreateParam(c.Type, "p");
        param.SetValue(c.Value);
        // A parameter without a type would take the value's.
        param.SetDataType(c.Type);
        // A refused type produces no buffer, so there is no descriptor to look at and the loop
        // goes on.
        if (c.EngineType == 0) {
            EXPECT_EQ(MessageOf([&] { BuildParamBuffer(params, "qry"); }), "qry: No value for parameter 'p'") << title;
            continue;
        }
        // The two helper functions and the descriptor further down have to agree on type and size.
        EXPECT_EQ(GetParamEngineType(param), c.EngineType) << title;
        EXPECT_EQ(GetParamEngineSize(param), c.Size) << title;
        const TParamBuffer buffer = BuildParamBuffer(params, "qry");
        const TFieldDescriptor descriptor = TFieldDescriptor::FromBytes(buffer.Descriptors.at(0).data());
        EXPECT_EQ(descriptor.FieldNo, 1) << title;
        EXPECT_EQ(descriptor.FieldName.Get(), "p") << title;
        EXPECT_EQ(int(descriptor.DataType), c.EngineType) << title;
        EXPECT_EQ(descriptor.StoredSize, c.Size) << title;
        EXPECT_EQ(int(descriptor.SubType), c.SubType) << title;
        // The BCD scale is fixed at 4 and does not follow the value, which has one decimal place
        // here.
        EXPECT_EQ(descriptor.StoredScale, c.Type == T::ftBCD ? 4 : 0) << title;
        EXPECT_EQ(descriptor.ValueOffset, 0) << title;
        // One byte more than the stored size, for the presence byte: an integer of 4 bytes makes a
        // block of 5.
        ASSERT_EQ(buffer.Values.size(), size_t(c.Size) + 1) << title;
        EXPECT_EQ(buffer.Values[0], 1) << title;
        if (c.EngineType == 3) {
            int32_t length = 0;
            uint32_t reference = 0;
            // The numbers start right after the presence byte and so are not aligned; copying them
            // out avoids reading an int through a misaligned pointer. The length is in the first
            // four bytes, the reference in the next four.
            std::memcpy(&length, buffer.Values.data() + 1, 4);
            std::memcpy(&reference, buffer.Values.data() + 5, 4);
            ASSERT_EQ(reference, 0u) << title;
            ASSERT_EQ(buffer.Blobs.size(), 1u) << title;
            // The table uses two kinds of value for blob types, the text "abc" and the bytes 1 and
            // 2, and the variant's type tells which to expect.
            EXPECT_EQ(buffer.Blobs[0], c.Value.VarType() == tavix::sys::TVarType::varString ? "abc" : "\x01\x02") << title;
            EXPECT_EQ(length, int32_t(buffer.Blobs[0].size())) << title;
        }
    }
}

TEST(TarnQueryParamTypes, LongStringsTravelAsBlobValuesAndBlankStringsAsNull)
{
    struct TCase {
        const char* Title;
        TFieldType Type;
        std::string Value;
        int EngineType;
        int Size;
        bool Present;
        std::string Stored; // the string value's bytes, or the blob's
    };
    // These two lengths sit on either side of the limit. 250 characters are stored in place with
    // size 251; one character more and the string goes as a blob of size 8.
    const std::string e250(250, 'x');
    const std::string e251(251, 'x');
    const std::string umlauts(250, 'x');
    // The limit counts bytes in the code page, not in UTF-8. Blanks affect the value but not its
    // size: "ab  " keeps size 5 although "ab" is stored, and five blanks keep size 6 although the
    // value is marked as absent.
    const std::vector<TCase> cases = {
        {"string of 250", TFieldType::ftString, e250, 1, 251, true, e250},
        {"string of 251", TFieldType::ftString, e251, 3, 8, true, e251},
        {"fixed char of 250", TFieldType::ftFixedChar, e250, 1, 251, true, e250},
        {"fixed char of 251", TFieldType::ftFixedChar, e251, 3, 8, true, e251},
        {"wide string of 251", TFieldType::ftWideString, e251, 3, 8, true, e251},
        // 250 characters in 500 UTF-8 bytes: one byte each in the code page.
        {"250 umlauts", TFieldType::ftString, [] { std::string s; for (int i = 0; i < 250; ++i) s += "ü"; return s; }(),
         1, 251, true, std::string(250, '\xFC')},
        {"blanks only", TFieldType::ftString, "     ", 1, 6, false, ""},
        {"trailing blanks", TFieldType::ftString, "ab  ", 1, 5, true, "ab"},
        {"empty", TFieldType::ftString, "", 1, 1, false, ""},
        {"memo in the code page", TFieldType::ftMemo, "Grüße €", 3, 8, true, "Gr\xFC\xDF" "e \x80"},
    };
    for (const TCase& c : cases) {
        TParams params;
        TParam& param = params.CreateParam(c.Type, "p");
        param.SetValue(Variant(c.Value));
        const TParamBuffer buffer = BuildParamBuffer(params, "qry");
        const TFieldDescriptor descriptor = TFieldDescriptor::FromBytes(buffer.Descriptors.at(0).data());
        EXPECT_EQ(int(descriptor.DataType), c.EngineType) << c.Title;
        EXPECT_EQ(descriptor.StoredSize, c.Size) << c.Title;
        EXPECT_EQ(buffer.Values[0], c.Present ? 1 : 0) << c.Title;
        if (c.EngineType == 3) {
            ASSERT_EQ(buffer.Blobs.size(), 1u) << c.Title;
            EXPECT_EQ(buffer.Blobs[0], c.Stored) << c.Title;
        } else {
            // The string is read up to its first zero byte, so this compares the text and not the
            // rest of its space.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Values.data() + 1)), c.Stored) << c.Title;
        }
    }

    // Greek has no place in the statement's code page.
    TParams params;
    params.CreateParam(TFieldType::ftString, "p").SetValue(Variant("Ωμέγα"));
    // The message is expected to name the character that could not be converted.
    EXPECT_THAT(MessageOf([&] { BuildParamBuffer(params, "qry"); }), HasSubstr("Ω"));
}

TEST(TarnQueryParamTypes, TheValueBufferIsSummedWideAndLimitedToItsOffsets)
{
    // 300 strings of 250 characters need 300 * 252 bytes: past 16-bit
    // offsets, refused rather than wrapped.
    TParams params;
    // Each value needs 250 characters, one ending byte and one presence byte, 252 in all.
    for (int i = 0; i < 300; ++i)
        params.CreateParam(TFieldType::ftString, "p" + std::to_string(i)).SetValue(Variant(std::string(250, 'a')));
    EXPECT_EQ(MessageOf([&] { BuildParamBuffer(params, "qry"); }),
              "qry: The parameter values need 75600 bytes; at most 65536 are allowed.");

    // 260 of them fit: every value sits at its offset.
    TParams fitting;
    // 260 * 252 is 65520, just below the limit of 65536; one more would need 65772. The letter
    // changes from one parameter to the next, so a value written to its neighbour's place shows.
    for (int i = 0; i < 260; ++i)
        fitting.CreateParam(TFieldType::ftString, "p" + std::to_string(i))
            .SetValue(Variant(std::string(250, char('a' + i % 26))));
    const TParamBuffer buffer = BuildParamBuffer(fitting, "qry");
    ASSERT_EQ(buffer.Values.size(), 260u * 252u);
    for (int i = 0; i < 260; ++i) {
        const TFieldDescriptor descriptor = TFieldDescriptor::FromBytes(buffer.Descriptors.at(size_t(i)).data());
        // The last value starts at 259 * 252 = 65268, beyond what a signed 16-bit offset can hold,
        // so this also shows that offsets are read as unsigned.
        ASSERT_EQ(descriptor.ValueOffset, i * 252);
        ASSERT_EQ(buffer.Values[size_t(i) * 252 + 1], uint8_t('a' + i % 26));
    }

    // A bytes value longer than the 8-bit size is refused, not cut.
    TParams wide;
    // 300 does not fit in 8 bits; cut to them it would become 44.
    wide.CreateParam(TFieldType::ftBytes, "b").SetValue(Variant::FromBytes(tavix::sys::Bytes(300, 7)));
    EXPECT_EQ(MessageOf([&] { BuildParamBuffer(wide, "qry"); }),
              "qry: The value of parameter 'b' needs 300 bytes; at most 255 fit its type.");
}

} // namespace
} // namespace tarn::test::query
