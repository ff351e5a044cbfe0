// The 768-byte field descriptor: its byte layout checked by Python's struct
// module as an independent reader, the stored-size and key-size rules, short
// strings, and the expression table behind the descriptor's 4-byte slot.
#include "isam/base/ExpToken.h"
#include "isam/engine/FieldDescriptor.h"
#include "isam/engine/FieldExpressions.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tarn;

namespace {

// Builds a descriptor with nearly every member set. The multi-byte numbers have different bytes,
// for example 0x0203, so a wrong byte order would show in the output; the reserved bytes are left
// as the constructor made them.
TFieldDescriptor SampleDescriptor()
{
    TFieldDescriptor field;
    field.FieldNo = 0x0203;
    field.FieldName.Set("CustomerName");
    field.FieldDescription.Set("Name of the customer");
    field.DataType = TEngineDataType::edtString;
    field.SubType = TEngineSubType::estFixedChar;
    field.DeclaredSize = 40;
    field.DeclaredScale = 0;
    // The stored size is worked out from the type and the declared size, so both must be set
    // before this call. A string of 40 characters gives 41, one byte more for the length.
    SetStoredSize(field);
    SetStoredScale(field);
    field.ValueOffset = 0x1234;
    field.Required = 1;
    field.CharCase = TFieldCharCase::fccUpper;
    field.MinValue.Set("A");
    field.MaxValue.Set("ZZ");
    field.DefaultValue.Set("Smith");
    field.Computed = 1;
    field.Expression = 0xA1B2C3D4;
    field.Hidden = 1;
    field.SortDescending = 1;
    field.OriginName.Set("Customers.Name");
    // A negative number shows that this member is signed; read as unsigned, -2 would come out as
    // 65534.
    field.OriginFieldNo = -2;
    field.FieldPosition = 7;
    field.OriginDatabase.Set("/data/sales/");
    return field;
}

std::string RunPython(const std::string& script, const std::string& argument)
{
    // With "-c" the script comes from the command line and the argument reaches it as sys.argv[1].
    // Only the output is returned, so a script that fails is noticed by its output not matching.
    return tavix::test::RunPython({"-c", script, argument}).Output;
}

} // namespace

TEST(TarnFoundationFieldDescriptor, BytesReadByPythonStructAsTheFormatLaysThemOut)
{
    // ToBytes is given a bare pointer without a length, so the buffer has to hold a full
    // descriptor.
    std::array<uint8_t, FieldDescriptorSize> bytes{};
    SampleDescriptor().ToBytes(bytes.data());
    tavix::test::ScratchFolder folder;
    const std::string path = folder.Write("descriptor.bin", std::string(bytes.begin(), bytes.end()));
    // Little-endian, no padding: the layout written out field by field.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],\"rb\").read()\n"
        "f=struct.unpack(\"<H31s51sBBBBBBHBB51s51s51sBIBB101shH101s308s\",d)\n"
        "s=lambda b:b[1:1+b[0]].decode()\n"
        "print(len(d),f[0],s(f[1]),s(f[2]),*f[3:10],f[10],f[11],s(f[12]),s(f[13]),s(f[14]),f[15],hex(f[16]),"
        "f[17],f[18],s(f[19]),f[20],f[21],s(f[22]),f[23]==bytes(308),f[1][1+f[1][0]:]==bytes(30-f[1][0]))\n";
    const std::string output = RunPython(script, path);
    EXPECT_EQ(output, "768 515 CustomerName Name of the customer 1 31 40 0 41 0 4660 1 2 A ZZ Smith 1 0xa1b2c3d4 1 1 "
                      "Customers.Name -2 7 /data/sales/ True True\n");
}

TEST(TarnFoundationFieldDescriptor, FieldsStandAtTheirOffsets)
{
    struct Case { const char* name; size_t offset; size_t expected; };
    // Every offset is the previous one plus the width of that member: the name starts at 2 and
    // takes a length byte and 30 characters, so the description starts at 33. OriginFieldNo is a
    // two-byte number at the odd offset 355, which is possible only without padding. The reserved
    // part, 460 plus 308, ends at 768.
    const Case cases[] = {
        {"FieldNo", offsetof(TFieldDescriptor, FieldNo), 0},
        {"FieldName", offsetof(TFieldDescriptor, FieldName), 2},
        {"FieldDescription", offsetof(TFieldDescriptor, FieldDescription), 33},
        {"DataType", offsetof(TFieldDescriptor, DataType), 84},
        {"SubType", offsetof(TFieldDescriptor, SubType), 85},
        {"DeclaredSize", offsetof(TFieldDescriptor, DeclaredSize), 86},
        {"DeclaredScale", offsetof(TFieldDescriptor, DeclaredScale), 87},
        {"StoredSize", offsetof(TFieldDescriptor, StoredSize), 88},
        {"StoredScale", offsetof(TFieldDescriptor, StoredScale), 89},
        {"ValueOffset", offsetof(TFieldDescriptor, ValueOffset), 90},
        {"Required", offsetof(TFieldDescriptor, Required), 92},
        {"CharCase", offsetof(TFieldDescriptor, CharCase), 93},
        {"MinValue", offsetof(TFieldDescriptor, MinValue), 94},
        {"MaxValue", offsetof(TFieldDescriptor, MaxValue), 145},
        {"DefaultValue", offsetof(TFieldDescriptor, DefaultValue), 196},
        {"Computed", offsetof(TFieldDescriptor, Computed), 247},
        {"Expression", offsetof(TFieldDescriptor, Expression), 248},
        {"Hidden", offsetof(TFieldDescriptor, Hidden), 252},
        {"SortDescending", offsetof(TFieldDescriptor, SortDescending), 253},
        {"OriginName", offsetof(TFieldDescriptor, OriginName), 254},
        {"OriginFieldNo", offsetof(TFieldDescriptor, OriginFieldNo), 355},
        {"FieldPosition", offsetof(TFieldDescriptor, FieldPosition), 357},
        {"OriginDatabase", offsetof(TFieldDescriptor, OriginDatabase), 359},
        {"Reserved", offsetof(TFieldDescriptor, Reserved), 460},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.offset, c.expected) << c.name;
    EXPECT_EQ(sizeof(TFieldDescriptor), 768u);
}

TEST(TarnFoundationFieldDescriptor, BytesRoundTripAndANewDescriptorIsAllZero)
{
    std::array<uint8_t, FieldDescriptorSize> first{}, second{};
    SampleDescriptor().ToBytes(first.data());
    // Comparing bytes instead of members also covers the reserved part and the unused ends of the
    // strings.
    TFieldDescriptor::FromBytes(first.data()).ToBytes(second.data());
    EXPECT_EQ(first, second);

    TFieldDescriptor empty;
    // The buffer still holds the sample's bytes, so a byte that ToBytes failed to write would keep
    // its old value and be found.
    empty.ToBytes(first.data());
    EXPECT_EQ(first, (std::array<uint8_t, FieldDescriptorSize>{}));
}

TEST(TarnFoundationFieldDescriptor, ShortStringsCutAndClearWhatTheyNoLongerUse)
{
    TShortString<30> name;
    name.Set(std::string(40, 'N'));
    EXPECT_EQ(name.Get(), std::string(30, 'N'));
    // The shorter text replaces 30 characters, so positions 2 to 29 must be cleared; otherwise
    // remains of the old name would end up in the descriptor's bytes.
    name.Set("ID");
    EXPECT_EQ(name.Get(), "ID");
    EXPECT_EQ(name.Length, 2);
    for (size_t i = 2; i < 30; ++i)
        EXPECT_EQ(name.Chars[i], 0) << i;
    // A length byte beyond the capacity (a damaged file) reads no further.
    name.Length = 200;
    EXPECT_EQ(name.Get().size(), 30u);
}

TEST(TarnFoundationFieldDescriptor, StoredAndKeySizesByType)
{
    struct Case { TEngineDataType type; uint8_t declared; uint8_t stored; uint8_t key; };
    // Strings need one byte beyond their declared size, while the two byte-array types store
    // exactly what is declared. For types of fixed size the declared 0 plays no part. BCD is the
    // one row where the sizes differ: 34 bytes stored, 8 in a key.
    const Case cases[] = {
        {TEngineDataType::edtString, 20, 21, 21},
        {TEngineDataType::edtString, 250, 251, 251},
        {TEngineDataType::edtDate, 0, 4, 4},
        {TEngineDataType::edtBlob, 0, 8, 8},
        {TEngineDataType::edtBoolean, 0, 2, 2},
        {TEngineDataType::edtSmallInt, 0, 2, 2},
        {TEngineDataType::edtInteger, 0, 4, 4},
        {TEngineDataType::edtFloat, 0, 8, 8},
        {TEngineDataType::edtBCD, 0, 34, 8},
        {TEngineDataType::edtBytes, 16, 16, 16},
        {TEngineDataType::edtTime, 0, 4, 4},
        {TEngineDataType::edtTimeStamp, 0, 8, 8},
        {TEngineDataType::edtWord, 0, 2, 2},
        {TEngineDataType::edtCardinal, 0, 4, 4},
        {TEngineDataType::edtExtended, 0, 10, 10},
        {TEngineDataType::edtVarBytes, 100, 100, 100},
        {TEngineDataType::edtLargeInt, 0, 8, 8},
        // Codes of the dataset components' type tables keep their size.
        {static_cast<TEngineDataType>(16), 12, 12, 12},
        {static_cast<TEngineDataType>(23), 5, 5, 5},
    };
    for (const Case& c : cases) {
        TFieldDescriptor field;
        field.DataType = c.type;
        field.DeclaredSize = c.declared;
        // The same scale is used for all types, to show that it is copied unchanged whatever the
        // type.
        field.DeclaredScale = 3;
        SetStoredSize(field);
        SetStoredScale(field);
        EXPECT_EQ(field.StoredSize, c.stored) << static_cast<int>(c.type);
        EXPECT_EQ(field.StoredScale, 3);
        EXPECT_EQ(GetKeySize(field), c.key) << static_cast<int>(c.type);
    }
}

TEST(TarnFoundationFieldDescriptor, ExpressionHandlesReachTheirTreesUntilReleased)
{
    // Handle 0 stands for no expression: a null tree is registered as 0, and looking up 0 gives
    // null. This fits a new descriptor, whose bytes are all zero.
    EXPECT_EQ(RegisterFieldExpression(nullptr), 0u);
    EXPECT_EQ(FieldExpression(0), nullptr);

    // The table is shared by the whole process, so the checks compare with the count at the start
    // instead of assuming it is empty.
    const size_t before = FieldExpressionCount();
    TExpToken* first = AllocExpToken();
    TExpToken* second = AllocExpToken();
    TFieldDescriptor field;
    field.Computed = 1;
    // The descriptor stores a handle because its slot has 4 bytes, too few for a 64-bit pointer.
    field.Expression = RegisterFieldExpression(first);
    TExpressionHandle other = RegisterFieldExpression(second);
    EXPECT_NE(field.Expression, 0u);
    EXPECT_NE(field.Expression, other);
    EXPECT_EQ(FieldExpression(field.Expression), first);
    EXPECT_EQ(FieldExpressionCount(), before + 2);

    // A copy made through the descriptor's bytes still finds the tree.
    std::array<uint8_t, FieldDescriptorSize> bytes{};
    field.ToBytes(bytes.data());
    EXPECT_EQ(FieldExpression(TFieldDescriptor::FromBytes(bytes.data()).Expression), first);

    // Releasing removes the entry and sets the caller's handle to 0. The copy in bytes still
    // carries the old number.
    ReleaseFieldExpression(field.Expression);
    EXPECT_EQ(field.Expression, 0u);
    // The old handle must find nothing, rather than a released tree or the one still registered
    // under the other handle.
    EXPECT_EQ(FieldExpression(TFieldDescriptor::FromBytes(bytes.data()).Expression), nullptr);
    EXPECT_EQ(FieldExpression(other), second);
    ReleaseFieldExpression(other);
    ReleaseFieldExpression(other); // already released: ignored
    // The count is back at its starting value, so the repeated release took no entry belonging to
    // someone else.
    EXPECT_EQ(FieldExpressionCount(), before);
}
