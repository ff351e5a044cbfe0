// What a concrete dataset needs from the framework: rebuilding the buffer
// ring when its record layout grows while open (a new index with a longer
// key), setting the found flag from a search of its own, and OnCalcFields
// only where a calculated field exists.
#include "db/DataSetFixture.h"

#include "platform/db/FieldClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Keeps a key block per record buffer, sized when the buffer is allocated,
// and writes the current key length into it on every fetch, as a dataset
// that stores the index key beside the record does.
class KeyedDataSet : public TCachedDataSet {
public:
    int shortBuffers = 0;

    int KeySize() const { return keySize_; }

    // A new index with a key of `size` bytes: the ring is dropped and
    // rebuilt at the new size, then the cursor goes back to its record.
    void SwitchKey(int size)
    {
        CheckBrowseMode();
        const TBookmark current = GetBookmark();
        SetBufListSize(0);
        keySize_ = size;
        SetBufListSize(BufferCount() + 1);
        ClearBuffers();
        if (!current.empty())
            GotoBookmark(current);
        else
            First();
    }

    // A search of the dataset's own (a key lookup), reporting through Found.
    bool FindId(int id)
    {
        CheckBrowseMode();
        const TBookmark start = GetBookmark();
        DisableControls();
        bool found = false;
        for (First(); !Eof(); Next())
            if (FieldByName("ID")->AsInteger() == id) {
                found = true;
                break;
            }
        if (!found)
            GotoBookmark(start);
        EnableControls();
        SetFound(found);
        return found;
    }

    // The key bytes of the active record: its ID repeated over the key.
    std::string ActiveKey()
    {
        const KeyBlock& block = keys_.at(ActiveBuffer());
        return std::string(reinterpret_cast<const char*>(block.bytes.get()), static_cast<size_t>(keySize_));
    }

    std::string ExpectedKey(int id) const { return std::string(static_cast<size_t>(keySize_), static_cast<char>(id)); }

protected:
    TRecordBuffer AllocRecordBuffer() override
    {
        TRecordBuffer buffer = TCachedDataSet::AllocRecordBuffer();
        keys_[buffer] = KeyBlock{std::make_unique<uint8_t[]>(static_cast<size_t>(keySize_)), keySize_};
        return buffer;
    }

    void FreeRecordBuffer(TRecordBuffer& buffer) override
    {
        keys_.erase(buffer);
        TCachedDataSet::FreeRecordBuffer(buffer);
    }

    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override
    {
        const TGetResult result = TCachedDataSet::GetRecord(buffer, mode, doCheck);
        if (result == TGetResult::grOK)
            StoreKey(buffer);
        return result;
    }

private:
    struct KeyBlock {
        std::unique_ptr<uint8_t[]> bytes;
        int size = 0;
    };

    void StoreKey(TRecordBuffer buffer)
    {
        KeyBlock& block = keys_.at(buffer);
        if (block.size < keySize_) {
            ++shortBuffers; // a buffer of the old layout: the key would not fit
            return;
        }
        // The record just fetched is read through the filter state's buffer.
        SetFilterBuffer(buffer);
        const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
        const int id = FieldByName("ID")->AsInteger();
        RestoreState(saved);
        std::memset(block.bytes.get(), id, static_cast<size_t>(keySize_));
    }

    int keySize_ = 4;
    std::map<TRecordBuffer, KeyBlock> keys_;
};

class HardeningRuntimeRecordLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.SetDataSet(&dataSet);
        link.SetDataSource(&source);
        link.SetBufferCount(4);
        FillNumbered(dataSet, 12);
    }

    EnglishFormats formats;
    KeyedDataSet dataSet;
    TDataSource source;
    RecordingLink link;
};

} // namespace

TEST_F(HardeningRuntimeRecordLayout, ALargerKeyWhileOpenGoesThroughTheRebuiltRing)
{
    dataSet.MoveBy(6);
    ASSERT_EQ(dataSet.FieldByName("ID")->AsInteger(), 7);
    dataSet.SwitchKey(64);
    EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 7) << "the cursor left its record";
    EXPECT_EQ(dataSet.ActiveKey(), dataSet.ExpectedKey(7));

    // Reading every record, both ways, through the ring of the new size.
    int id = 1;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next(), ++id) {
        EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), id);
        EXPECT_EQ(dataSet.ActiveKey(), dataSet.ExpectedKey(id));
    }
    EXPECT_EQ(id, 13);
    for (dataSet.Last(); !dataSet.Bof(); dataSet.Prior())
        EXPECT_EQ(dataSet.ActiveKey(), dataSet.ExpectedKey(dataSet.FieldByName("ID")->AsInteger()));

    // Writing: an edit and an insert go through the same buffers.
    dataSet.First();
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString("edited");
    dataSet.Post();
    dataSet.AppendRecord({Variant(13), Variant("R13")});
    EXPECT_EQ(dataSet.ActiveKey(), dataSet.ExpectedKey(13));
    dataSet.First();
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "edited");
    EXPECT_EQ(link.WindowIds(), (std::vector<int>{1, 2, 3, 4}));

    // And back to a shorter key.
    dataSet.SwitchKey(2);
    dataSet.Last();
    EXPECT_EQ(dataSet.ActiveKey(), dataSet.ExpectedKey(13));
    EXPECT_EQ(dataSet.shortBuffers, 0) << "a record was fetched into a buffer of the old layout";
}

TEST_F(HardeningRuntimeRecordLayout, ASearchOfItsOwnSetsFound)
{
    EXPECT_TRUE(dataSet.FindId(9));
    EXPECT_TRUE(dataSet.Found());
    EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 9);
    EXPECT_FALSE(dataSet.FindId(99));
    EXPECT_FALSE(dataSet.Found());
    EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 9) << "a failed search moved the cursor";
}

TEST(HardeningRuntimeCalcFields, OnCalcFieldsOnlyWithACalculatedField)
{
    EnglishFormats formats;
    int calls = 0;
    TCachedDataSet plain;
    plain.OnCalcFields = [&](TDataSet&) { ++calls; };
    FillNumbered(plain, 5);
    for (plain.First(); !plain.Eof(); plain.Next()) {
    }
    EXPECT_EQ(calls, 0) << "OnCalcFields ran for a dataset without calculated fields";

    TCachedDataSet calculated;
    auto twice = CreateFieldOfType(TFieldType::ftInteger, "Twice", 0);
    twice->SetFieldKind(TFieldKind::fkCalculated);
    calculated.FieldDefs().Add("ID", TFieldType::ftInteger);
    calculated.FieldDefs().Add("Name", TFieldType::ftString, 20);
    for (const char* name : {"ID", "Name"}) {
        auto field = CreateFieldOfType(name[0] == 'I' ? TFieldType::ftInteger : TFieldType::ftString, name,
                                       name[0] == 'I' ? 0 : 20);
        calculated.AddField(std::move(field));
    }
    calculated.AddField(std::move(twice));
    calculated.OnCalcFields = [&](TDataSet& ds) {
        ++calls;
        ds.FieldByName("Twice")->SetAsInteger(ds.FieldByName("ID")->AsInteger() * 2);
    };
    FillNumbered(calculated, 5);
    EXPECT_GT(calls, 0);
    calculated.Last();
    EXPECT_EQ(calculated.FieldByName("Twice")->AsInteger(), 10);
}
