// The index file header: the bytes of a new file, header writes, the checks
// of AddIndex and SetPrimaryIndex, removing descriptors, temporary indexes
// kept off the disk, and the consistency rules against damaged headers.
#include "IndexTestSupport.h"

#include <filesystem>

namespace tarn::test {
namespace {

// Slots 0 to 32 lie back to back after the 14 leading bytes. The tests read the record count at
// byte 3974, so a slot can take at most (3974 - 14) / 33 = 120 bytes.
constexpr int64_t SlotOffset(int slot) { return 14 + int64_t{slot} * IndexDescriptorSize; }

// Copies the bytes out instead of casting the pointer, because fields such as the int32 at byte 9
// are not aligned. T must be trivially copyable and the caller must keep offset + sizeof(T) inside
// the vector. The value comes out in the byte order of the host.
template <class T>
T ReadAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Key field numbers count from 1 in this order: ID is 1, NAME 2, the blob NOTES 3, AMOUNT 4. S1 to
// S3 (5 to 7) exist to build a key that is too long, so reordering this list breaks the numbers
// used across the tests.
std::vector<TFieldDescriptor> TableFields()
{
    return MakeFields({{"ID", TEngineDataType::edtInteger},
                       {"NAME", TEngineDataType::edtString, 20},
                       {"NOTES", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo},
                       {"AMOUNT", TEngineDataType::edtFloat},
                       {"S1", TEngineDataType::edtString, 250},
                       {"S2", TEngineDataType::edtString, 250},
                       {"S3", TEngineDataType::edtString, 250}});
}

class TarnIndexHeader : public TIndexFixture {
protected:
    // Builds a descriptor whose key length is computed from the fields it names, so that a test
    // can then spoil one property and leave the rest consistent. The field numbers must lie in 1
    // to 7, since they index Fields without a check.
    TIndexDescriptor Secondary(const std::string& name, std::vector<int16_t> fields = {2}, bool temporary = false)
    {
        std::vector<TFieldDescriptor> keyFields;
        for (int16_t number : fields)
            keyFields.push_back(Fields[number - 1]);
        TIndexDescriptor descriptor = MakeDescriptor(name, IndexKeyLength(keyFields, false), false, 3, false, fields);
        descriptor.Temporary = temporary ? 1 : 0;
        return descriptor;
    }

    // A primary index on ID, a secondary on NAME, the text index on NAME and
    // NOTES, all written.
    void MakeBaseline()
    {
        auto file = NewFile();
        file->SetPrimaryIndex(MakeDescriptor("", 5, true, 0, false, {1}), Fields);
        file->AddIndex(Secondary("ByName"), Fields);
        // Takes slot 2, which the damage cases rely on when they give a second index the name of
        // slot 1.
        file->AddIndex(Secondary("ByAmount", {4}), Fields);
        TIndexDescriptor text = file->GetDescriptor(TextIndexSlot);
        // Starts from the descriptor the new file already has and replaces only its key fields.
        // Clearing the array first leaves zeros behind the two numbers; a stray number after a
        // zero would count as a gap.
        std::memset(text.KeyFieldNumbers, 0, sizeof text.KeyFieldNumbers);
        text.KeyFieldNumbers[0] = 2;
        text.KeyFieldNumbers[1] = 3;
        text.IndexFieldCount = 2;
        file->SetNameAndFields(TextIndexSlot, text);
        file->WriteHeader(false);
    }

    // Returns the engine error code, or 0 when the header is accepted. Opening and validating are
    // wrapped together, so a test need not know which of the two raises the error.
    int OpenAndValidate()
    {
        return EngineErrorOf([&] {
            auto file = OpenFile();
            file->ValidateHeader(Fields);
        });
    }

    // The same field list serves to build the indexes and to validate them; validation looks up
    // the key field numbers of the header here.
    std::vector<TFieldDescriptor> Fields = TableFields();
};

TEST_F(TarnIndexHeader, NewFileHoldsOnlyTheHeader)
{
    NewFile();
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(ReadAt<int32_t>(bytes, 0), 1) << "ChangeCount after the first write";
    EXPECT_EQ(bytes[8], 5);
    EXPECT_EQ(ReadAt<int32_t>(bytes, 9), 1) << "NewPageNumber";
    EXPECT_EQ(bytes[13], 0);
    EXPECT_EQ(ReadAt<int32_t>(bytes, 3974), 0);
    EXPECT_EQ(bytes[3979], 1) << "written after a change";
    // Names are stored with a length byte first and the characters after it, hence the start at
    // offset 1 and the count taken from offset 0.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[SlotOffset(31) + 1]), bytes[SlotOffset(31)]),
              "Sys Deleted");
    EXPECT_EQ(ReadAt<uint16_t>(bytes, SlotOffset(31) + 31), 5);
    EXPECT_EQ(bytes[SlotOffset(31) + 36], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[SlotOffset(32) + 1]), bytes[SlotOffset(32)]),
              "Sys Text");
    EXPECT_EQ(ReadAt<uint16_t>(bytes, SlotOffset(32) + 31), 68);
    EXPECT_EQ(bytes[SlotOffset(32) + 36], 3);
    for (int slot = 0; slot < IndexSlotCount; ++slot)
        EXPECT_EQ(ReadAt<int32_t>(bytes, SlotOffset(slot) + 86), 0) << "RootPage of slot " << slot;
    // Byte 3979 was just seen to be 1, yet the opened file reports no change, so opening alone
    // does not cause a later unforced write.
    EXPECT_FALSE(OpenFile()->GetHeaderChanged()) << "the mark on disk is ignored when read";
}

TEST_F(TarnIndexHeader, HeaderWritesOnlyWhenChangedOrForced)
{
    NewFile();
    auto file = OpenFile();
    const std::vector<uint8_t> before = FileBytes();
    // Nothing has changed since opening, so the call reports false, leaves the bytes alone and
    // keeps ChangeCount at 1.
    EXPECT_FALSE(file->WriteHeader(false));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(file->GetChangeCount(), 1);

    // A forced write raises ChangeCount from 1 to 2 even without a change, but stores 0 in the
    // mark at byte 3979. The mark tells whether there was a change, not whether there was a write.
    EXPECT_TRUE(file->WriteHeader(true));
    std::vector<uint8_t> after = FileBytes();
    EXPECT_EQ(ReadAt<int32_t>(after, 0), 2);
    EXPECT_EQ(after[3979], 0) << "forced without a change";

    file->SetRecordCount(file->GetRecordCount());
    EXPECT_FALSE(file->WriteHeader(false)) << "setting the same value changes nothing";
    file->IncRecordCount();
    EXPECT_TRUE(file->WriteHeader(false));
    after = FileBytes();
    EXPECT_EQ(ReadAt<int32_t>(after, 3974), 1);
    EXPECT_EQ(after[3979], 1);
}

TEST_F(TarnIndexHeader, AnotherOpenerSeesAWrittenHeader)
{
    NewFile();
    auto writer = OpenFile();
    auto reader = OpenFile();
    EXPECT_FALSE(reader->HeaderChangedOnDisk());
    writer->SetRecordCount(42);
    writer->WriteHeader(false);
    // This call does more than compare: when it returns true it has also loaded the new header,
    // which is why the count of 42 is visible next without reopening. Loading does not mark the
    // reader's own header as changed.
    EXPECT_TRUE(reader->HeaderChangedOnDisk());
    EXPECT_EQ(reader->GetRecordCount(), 42);
    EXPECT_FALSE(reader->GetHeaderChanged());

    // A temporary index of the reader cannot survive a new image: its slot
    // may now hold another index.
    TIndexDescriptor scratch = MakeDescriptor("Scratch", 5, true, 0);
    scratch.Temporary = 1;
    // The reader's Scratch takes slot 1 in its memory only. The writer knows nothing of it and
    // later puts Permanent in slot 1 too, which creates the clash this part is about.
    reader->AddIndex(scratch, std::span<const TFieldDescriptor>{});
    TPage* page = nullptr;
    ASSERT_TRUE(reader->NewPage(nullptr, 1, page));
    // The page is released before the reload, so it is merely cached and not in use when the
    // reader drops the pages of slot 1.
    reader->ReleasePage(page);
    writer->AddIndex(MakeDescriptor("Permanent", 5, true, 0), std::span<const TFieldDescriptor>{});
    writer->WriteHeader(false);
    EXPECT_TRUE(reader->HeaderChangedOnDisk());
    EXPECT_EQ(reader->GetDescriptor(1).Name.Get(), "Permanent");
    // With the temporary index gone, its file, its cached page and any pending write for it must
    // be gone as well. Otherwise the page made for Scratch could be taken for a page of Permanent.
    EXPECT_TRUE(reader->GetTempFileName().empty());
    EXPECT_EQ(reader->CachedPageCount(1), 0u);
    EXPECT_FALSE(reader->FlushPages(false));
}

TEST_F(TarnIndexHeader, AddIndexRefusesBadDescriptorsAndChangesNothing)
{
    auto file = NewFile();
    file->AddIndex(Secondary("Name"), Fields);
    TIndexDescriptor tooManyFields = Secondary("Wide");
    tooManyFields.IndexFieldCount = 17;
    // NAME alone would be a valid key; the blob in second place shows that the check goes beyond
    // the first field.
    TIndexDescriptor blobKey = Secondary("Notes", {2, 3});
    struct TCase {
        const char* Name;
        TIndexDescriptor Descriptor;
        uint16_t Code;
    };
    // Names are compared without regard to case or trailing blanks, so "NAME" and "name  " both
    // collide with the existing "Name". A leading blank is not trimmed but refused.
    const std::vector<TCase> cases{
        {"17 key fields", tooManyFields, TARN_INDEXLIMIT},
        {"empty name", Secondary(""), TARN_INDEXNAMEREQUIRED},
        {"leading blank", Secondary(" Other"), TARN_INVALIDINDEXNAME},
        {"leading digit", Secondary("1st"), TARN_INVALIDINDEXNAME},
        {"same name in other case", Secondary("NAME"), TARN_INDEXEXISTS},
        {"same name with trailing blanks", Secondary("name  "), TARN_INDEXEXISTS},
        {"blob key field", blobKey, TARN_SEARCHCOLREQD},
    };
    // A copy by value, taken before the loop. Comparing the whole image afterwards catches a
    // partly added descriptor or a raised count, which the error code alone would not show.
    const TIndexHeader before = file->Header();
    for (const TCase& c : cases) {
        EXPECT_EQ(EngineErrorOf([&] { file->AddIndex(c.Descriptor, Fields); }), c.Code) << c.Name;
        EXPECT_EQ(std::memcmp(&before, &file->Header(), sizeof before), 0) << c.Name;
    }
    EXPECT_EQ(EngineErrorOf([&] { file->AddIndex(Secondary("_under"), Fields); }), 0);
    // A byte above 127 is accepted as a first character. The hex escape ends at the r because r is
    // not a hex digit; a letter from a to f there would be swallowed into it.
    EXPECT_EQ(EngineErrorOf([&] { file->AddIndex(Secondary("\xC4rger"), Fields); }), 0);
    EXPECT_TRUE(file->IndexNameExists("_UNDER"));
    EXPECT_FALSE(file->IndexNameExists(" _under"));

    // Three indexes exist by now (Name, _under and the one after it), so the loop adds I3 to I29,
    // 27 more, and fills slots 1 to 30. The next add must fail because slot 31 belongs to a system
    // index.
    for (int i = file->GetSecondaryIndexCount(); i < 30; ++i)
        file->AddIndex(Secondary("I" + std::to_string(i)), Fields);
    EXPECT_EQ(EngineErrorOf([&] { file->AddIndex(Secondary("OneTooMany"), Fields); }), TARN_INDEXLIMIT);
}

TEST_F(TarnIndexHeader, PrimaryIndexDefinition)
{
    auto file = NewFile();
    TIndexDescriptor blob = MakeDescriptor("", 5, true, 0, false, {3});
    EXPECT_EQ(EngineErrorOf([&] { file->SetPrimaryIndex(blob, Fields); }), TARN_SEARCHCOLREQD);
    EXPECT_EQ(GetEngineErrorContext(5), "Primary");

    // An empty field list declares that the table has no primary key. That does not count as a
    // definition, so a real key may still be set afterwards; only replacing a real one raises the
    // redefine error.
    file->SetPrimaryIndex(MakeDescriptor("", 0, false, 0, false, {}), Fields);
    EXPECT_TRUE(file->GetNoPrimaryKey());
    const TIndexDescriptor empty = file->GetDescriptor(0);
    // The unary plus hands gtest a copied int. Its macros take references, and a reference cannot
    // bind to a misaligned member of a packed struct.
    EXPECT_EQ(+empty.KeyLength, 0);
    EXPECT_EQ(empty.IndexFieldCount, 0);

    // Name and uniqueness are deliberately wrong here: SetPrimaryIndex is expected to overwrite
    // them with an empty name and Unique 1, the two things validation demands of slot 0.
    TIndexDescriptor primary = MakeDescriptor("ignored", 5, false, 0, false, {1});
    file->SetPrimaryIndex(primary, Fields);
    EXPECT_FALSE(file->GetNoPrimaryKey());
    EXPECT_EQ(file->GetDescriptor(0).Unique, 1) << "the primary index is always unique";
    EXPECT_EQ(file->GetDescriptor(0).Name.Length, 0);
    EXPECT_EQ(EngineErrorOf([&] { file->SetPrimaryIndex(primary, Fields); }), TARN_PRIMARYKEYREDEFINE);

    file->RemoveIndex(0, true);
    EXPECT_TRUE(file->GetNoPrimaryKey());
    EXPECT_EQ(+file->GetDescriptor(0).KeyLength, 0);
}

TEST_F(TarnIndexHeader, RemovingSlotTwoOfThirtyShiftsTheRest)
{
    auto file = NewFile();
    for (int i = 1; i <= 30; ++i) {
        file->AddIndex(Secondary("I" + std::to_string(i)), Fields);
        // Gives slot i the free page 1000 + i, so that the number shows which descriptor it came
        // from after the shift.
        file->SetFreePageNumber(static_cast<uint8_t>(i), 1000 + i);
    }
    file->RemoveIndex(2, true);
    EXPECT_EQ(file->GetSecondaryIndexCount(), 29);
    EXPECT_TRUE(file->GetHeaderChanged());
    for (int slot = 2; slot <= 29; ++slot) {
        EXPECT_EQ(file->GetDescriptor(static_cast<uint8_t>(slot)).Name.Get(), "I" + std::to_string(slot + 1));
        // Slot 2 now holds I3 with free page 1003, and slot 29 holds I30 with 1030: the
        // descriptors move whole, page numbers included.
        EXPECT_EQ(+file->GetDescriptor(static_cast<uint8_t>(slot)).FreePage, 1000 + slot + 1);
    }
    // The removed descriptor is parked in the slot just past the new count of 29 instead of being
    // wiped, which keeps its free page number 1002 for reuse.
    EXPECT_EQ(file->GetDescriptor(30).Name.Get(), "I2");
    EXPECT_EQ(file->GetDescriptor(1).Name.Get(), "I1");

    // The next index takes slot 30 and the free pages the removed one left.
    file->AddIndex(Secondary("Again"), Fields);
    EXPECT_EQ(file->GetDescriptor(30).Name.Get(), "Again");
    EXPECT_EQ(+file->GetDescriptor(30).FreePage, 1002);
    EXPECT_EQ(+file->GetDescriptor(30).RootPage, 0);

    // Without remove the descriptor stays for the caller to replace.
    file->RemoveIndex(5, false);
    EXPECT_EQ(file->GetSecondaryIndexCount(), 30);
    EXPECT_EQ(file->GetDescriptor(5).Name.Get(), "I6");
}

TEST_F(TarnIndexHeader, TemporaryIndexesNeverReachTheIndexFile)
{
    auto file = NewFile();
    file->SetPrimaryIndex(MakeDescriptor("", 0, false, 0, false, {}), Fields);
    file->AddIndex(Secondary("Before"), Fields);
    file->AddIndex(Secondary("Scratch", {2}, true), Fields);
    file->AddIndex(Secondary("After", {4}), Fields);
    // Engine file names may separate with backslashes.
    std::string tempName = file->GetTempFileName();
    // On a platform where only the forward slash separates, std::filesystem would see a name with
    // backslashes as one component and parent_path would be empty.
    std::replace(tempName.begin(), tempName.end(), '\\', '/');
    ASSERT_FALSE(tempName.empty());
    EXPECT_EQ(std::filesystem::path(tempName).parent_path(), std::filesystem::path(Dir.Path()))
        << "made in the session's temporary folder";
    EXPECT_FALSE(std::filesystem::exists(tempName)) << "its name goes at once: a killed process leaves nothing";

    // Pages of the temporary index go to its own file and numbering.
    TPage* page = nullptr;
    // Slot 2 is Scratch. Its page gets number 1 although the index file's next page number is also
    // 1, as the two files count separately.
    ASSERT_TRUE(file->NewPage(nullptr, 2, page));
    EXPECT_EQ(page->PageNumber, 1u);
    page->Kind = TPageKind::pkRootLeaf;
    FillPage(*page, {TKey(page->KeyLength, 0x41)});
    file->SetRootPageNumber(2, 1);
    file->ReleasePage(page);
    // The argument says whether pages of temporary indexes are included. With false the only
    // changed page is left out and nothing is written; with true it goes to the temporary file.
    EXPECT_FALSE(file->FlushPages(false));
    EXPECT_TRUE(file->FlushPages(true));
    // Empties the cache, temporary pages included, so that the following GetPage has to read the
    // page from the file and cannot be satisfied from memory.
    file->DropPages(true);
    ASSERT_TRUE(file->GetPage(nullptr, 2, 1, page)) << "read back from the nameless file";
    EXPECT_EQ(KeyOf(*page, 1), TKey(page->KeyLength, 0x41));
    file->ReleasePage(page);
    EXPECT_EQ(file->GetNewPageNumber(1), 1) << "the index file's numbering is untouched";

    file->WriteHeader(false);
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 4096u);
    // Memory holds Before, Scratch and After in slots 1 to 3. The written image closes the gap:
    // the count is 2, After moves to slot 2, and slots 3 to 30 are zero, so no trace of Scratch
    // remains.
    EXPECT_EQ(bytes[13], 2) << "SecondaryIndexCount on disk";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[SlotOffset(1) + 1]), bytes[SlotOffset(1)]), "Before");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[SlotOffset(2) + 1]), bytes[SlotOffset(2)]), "After");
    for (int slot = 3; slot <= 30; ++slot)
        for (int i = 0; i < IndexDescriptorSize; ++i)
            ASSERT_EQ(bytes[SlotOffset(slot) + i], 0) << "slot " << slot;
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), tempName.begin(), tempName.end()), bytes.end());
    EXPECT_EQ(file->GetSecondaryIndexCount(), 3) << "in memory the temporary index stays";

    file->Close();
    EXPECT_FALSE(std::filesystem::exists(tempName)) << "closing removes the temporary file";
    auto reopened = OpenFile();
    EXPECT_EQ(reopened->GetSecondaryIndexCount(), 2);
    EXPECT_EQ(reopened->GetDescriptor(2).Name.Get(), "After");
    EXPECT_EQ(EngineErrorOf([&] { reopened->ValidateHeader(Fields); }), 0);
}

TEST_F(TarnIndexHeader, RemovingTemporaryIndexesKeepsTheOthersInOrder)
{
    auto file = NewFile();
    file->AddIndex(Secondary("A"), Fields);
    file->AddIndex(Secondary("T1", {2}, true), Fields);
    file->AddIndex(Secondary("B"), Fields);
    file->AddIndex(Secondary("T2", {4}, true), Fields);
    // B moves from slot 3 to slot 2 once T1 is gone. Removing slots while walking upwards without
    // care would skip an index after a shift.
    file->RemoveTemporaryIndexes();
    EXPECT_EQ(file->GetSecondaryIndexCount(), 2);
    EXPECT_EQ(file->GetDescriptor(1).Name.Get(), "A");
    EXPECT_EQ(file->GetDescriptor(2).Name.Get(), "B");
    EXPECT_TRUE(file->GetTempFileName().empty());
}

TEST_F(TarnIndexHeader, EncryptedHeaderIsScrambledWhole)
{
    {
        // Built by hand because encryption has to be switched on before CreateNew; the block then
        // destroys the object before the bytes are examined.
        auto file = std::make_unique<TIndexFile>(&Table);
        file->FileName = Name();
        file->SetEncrypted(true);
        file->CreateNew();
        file->SetRecordCount(77);
        file->WriteHeader(false);
    }
    const std::vector<uint8_t> bytes = FileBytes();
    const std::string name = "Sys Deleted";
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()), bytes.end());
    // Byte 8 holds 5 in a plain header, so the leading fields are scrambled too and not just the
    // names.
    EXPECT_NE(bytes[8], 5);
    auto file = OpenFile(true);
    EXPECT_EQ(file->GetRecordCount(), 77);
    EXPECT_EQ(file->GetDescriptor(DeletedIndexSlot).Name.Get(), "Sys Deleted");
}

TEST_F(TarnIndexHeader, EmptyIndexesCutsTheFileBackToItsHeader)
{
    MakeBaseline();
    auto file = OpenFile();
    TPage* page = nullptr;
    ASSERT_TRUE(file->NewPage(nullptr, 1, page));
    page->SetKind(TPageKind::pkRootLeaf);
    file->SetRootPageNumber(1, static_cast<int32_t>(page->PageNumber));
    file->ReleasePage(page);
    file->FlushPages(false);
    file->SetRecordCount(5);
    file->WriteHeader(false);
    // The 4096 byte header plus one page of the same size: page 1 starts right behind the header.
    EXPECT_EQ(FileBytes().size(), 8192u);

    // Next page number, root and record count return to their values in a new file. The cached
    // page must go too, or a later flush could write it back behind the header.
    file->EmptyIndexes(true);
    file->WriteHeader(false);
    EXPECT_EQ(FileBytes().size(), 4096u);
    EXPECT_EQ(file->GetRootPageNumber(1), 0);
    EXPECT_EQ(file->GetNewPageNumber(1), 1);
    EXPECT_EQ(file->GetRecordCount(), 0);
    EXPECT_EQ(file->GetDescriptor(1).Name.Get(), "ByName") << "the descriptors stay";
    EXPECT_EQ(file->CachedPageCount(1), 0u);
}

TEST_F(TarnIndexHeader, DamagedHeadersAreRefused)
{
    // One patch to a valid header: the bytes to write at an absolute file offset and the code
    // expected afterwards, where 0 means the header is still accepted.
    struct TDamage {
        const char* Name;
        int64_t Offset;
        std::vector<uint8_t> Bytes;
        uint16_t Code;
    };
    // Spells numbers low byte first, as the file stores them: 99 becomes 0x63, 0x00, and in the
    // wider helper -1 becomes four 0xFF bytes.
    auto i16 = [](int16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
    auto i32 = [](int32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    // Offsets inside a slot: 35 unique flag, 37 field count, 54 key field numbers of two bytes, 86
    // root page, 90 free page. Slot 1 has the key fields 2, 0, 0, so a 1 at 54 + 4 gives 2, 0, 1,
    // a gap. Fields 5, 6 and 7 add up to at least 750 bytes, over 522. The baseline has no pages
    // and NewPageNumber 1, so even root page 1 is out of range. Slot 5 lies past the count of 2,
    // so its bad name does not matter.
    const std::vector<TDamage> cases{
        {"version 4", 8, {4}, TARN_OLDVERSION},
        {"primary with a name", SlotOffset(0), {1, 'P'}, TARN_HEADERCORRUPT},
        {"primary not unique", SlotOffset(0) + 35, {0}, TARN_HEADERCORRUPT},
        {"blank secondary name", SlotOffset(1), {1, ' '}, TARN_HEADERCORRUPT},
        {"secondary name with a digit first", SlotOffset(1) + 1, {'7'}, TARN_HEADERCORRUPT},
        {"two secondaries of one name", SlotOffset(2), {6, 'b', 'y', 'N', 'A', 'M', 'E'}, TARN_HEADERCORRUPT},
        {"17 key fields", SlotOffset(1) + 37, {17}, TARN_HEADERCORRUPT},
        {"gap in the key fields", SlotOffset(1) + 54 + 4, i16(1), TARN_HEADERCORRUPT},
        {"key field that does not exist", SlotOffset(1) + 54, i16(99), TARN_HEADERCORRUPT},
        {"blob key field", SlotOffset(1) + 54, i16(3), TARN_HEADERCORRUPT},
        {"key of more than 522 bytes", SlotOffset(1) + 54, {5, 0, 6, 0, 7, 0}, TARN_HEADERCORRUPT},
        {"text index on an integer", SlotOffset(32) + 54, i16(1), TARN_HEADERCORRUPT},
        {"root beyond the last page", SlotOffset(1) + 86, i32(1), TARN_HEADERCORRUPT},
        {"free page beyond the last page", SlotOffset(0) + 90, i32(3), TARN_HEADERCORRUPT},
        {"negative parameter page", SlotOffset(32) + 96, i32(-1), TARN_HEADERCORRUPT},
        {"NewPageNumber 0", 9, i32(0), TARN_HEADERCORRUPT},
        {"31 secondary indexes", 13, {31}, TARN_HEADERCORRUPT},
        {"33 secondary indexes", 13, {33}, TARN_HEADERCORRUPT},
        {"255 secondary indexes", 13, {255}, TARN_HEADERCORRUPT},
        {"reserved bytes are not checked", 3990, {0xAB, 0xCD}, 0},
        {"HeaderChanged 0", 3979, {0}, 0},
        {"descriptor past the count", SlotOffset(5), {3, '1', '2', '3'}, 0},
    };
    for (const TDamage& damage : cases) {
        // The file is rebuilt for each case, so damages do not add up, and the baseline check
        // proves that a refusal comes from the patch alone.
        std::filesystem::remove(Name());
        MakeBaseline();
        ASSERT_EQ(OpenAndValidate(), 0) << "baseline";
        PatchBytes(Name(), damage.Offset, damage.Bytes.data(), damage.Bytes.size());
        EXPECT_EQ(OpenAndValidate(), damage.Code) << damage.Name;
    }
}

TEST_F(TarnIndexHeader, TruncatedOrMissingHeaderIsCorrupt)
{
    MakeBaseline();
    // The cut at 4000 leaves the slots, the record count and the change mark intact, so the header
    // must be refused for its length and not for a bad value.
    CutFile(Name(), 4000);
    EXPECT_EQ(OpenAndValidate(), TARN_HEADERCORRUPT);
    CutFile(Name(), 0);
    EXPECT_EQ(OpenAndValidate(), TARN_HEADERCORRUPT);
}

TEST_F(TarnIndexHeader, PrimaryOfATableWithoutOneMayNameNoField)
{
    MakeBaseline();
    auto file = OpenFile();
    file->RemoveIndex(0, true);
    file->WriteHeader(false);
    // Closes the file before it is opened again and patched, so that no open object holds the old
    // header.
    file.reset();
    EXPECT_EQ(OpenAndValidate(), 0);
    const int16_t missing = 99;
    // The same number 99 in slot 1 makes a header corrupt; in slot 0 it is tolerated, here on a
    // table whose primary key was removed.
    PatchValue(Name(), SlotOffset(0) + 54, missing);
    EXPECT_EQ(OpenAndValidate(), 0) << "the checks of slot 0 stop at a number that names no field";
}

} // namespace
} // namespace tarn::test
