// Helpers of the index tests: descriptors and keys made to order, pages
// filled with sorted keys, an index file on a scratch folder with a table
// double, and the independent inspector run with --json.
#pragma once

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/KeyEncoding.h"
#include "isam/engine/IndexFile.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/IndexPage.h"
#include "isam/tarn_datafile/DataFileTestSupport.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tarn::test {

using TKey = std::vector<uint8_t>;

// Writes the index file out with the given record count and answers its
// bytes, for comparing two files built two ways.
inline std::vector<uint8_t> WrittenIndexBytes(TIndexFile& file, size_t entries)
{
    file.SetRecordCount(static_cast<int32_t>(entries));
    file.FlushPages(false);
    file.WriteHeader(true);
    std::ifstream in(file.FileName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The levels of an index's tree, down its last entries.
inline int32_t IndexTreeDepth(TIndexFile& file, uint8_t slot)
{
    int32_t depth = 0;
    for (uint32_t number = static_cast<uint32_t>(file.GetRootPageNumber(slot)); number != 0; ++depth) {
        TPage* page = nullptr;
        EXPECT_TRUE(file.GetPage(nullptr, slot, static_cast<int32_t>(number), page));
        number = page->IsInner() ? page->GetValue(page->EntryCount) : 0;
        file.ReleasePage(page);
    }
    return depth;
}

inline TIndexDescriptor MakeDescriptor(const std::string& name, uint16_t keyLength, bool unique,
                                       uint8_t compression, bool noCounts = false,
                                       std::vector<int16_t> fieldNumbers = {1})
{
    TIndexDescriptor descriptor;
    descriptor.Name.Set(name);
    descriptor.KeyLength = keyLength;
    descriptor.Unique = unique ? 1 : 0;
    descriptor.Compression = compression;
    descriptor.NoCounts = noCounts ? 1 : 0;
    descriptor.IndexFieldCount = static_cast<uint8_t>(fieldNumbers.size());
    for (size_t i = 0; i < fieldNumbers.size() && i < 16; ++i)
        descriptor.KeyFieldNumbers[i] = fieldNumbers[i];
    return descriptor;
}

// Distinct sorted keys with long shared prefixes and zero runs at their
// ends, the shapes both compressions feed on. A non-unique key ends with an
// encoded record id, often one whose bytes end in zeros.
inline std::vector<TKey> RandomKeys(std::mt19937& random, uint16_t keyLength, bool unique, size_t count)
{
    const int idBytes = unique ? 0 : 4;
    const int body = keyLength - idBytes;
    std::vector<TKey> keys;
    std::uniform_int_distribution<int> byte(0, 255), small(0, 3), coin(0, 1);
    std::uniform_int_distribution<int> bodyLength(0, std::max(0, body));
    while (keys.size() < count) {
        TKey key(keyLength, 0);
        const int used = bodyLength(random);
        for (int i = 0; i < used; ++i)
            key[i] = static_cast<uint8_t>(coin(random) ? small(random) + 'A' : byte(random));
        if (idBytes) {
            const int32_t id = coin(random) ? 0 : static_cast<int32_t>(random());
            IntegerToKey(coin(random) ? id & ~0xFFFF : id, key.data() + body);
        }
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Appends the keys in order, with record number = position * 7 + 1.
inline void FillPage(TPage& page, const std::vector<TKey>& keys)
{
    int32_t position = page.EntryCount;
    for (const TKey& key : keys) {
        page.InsertKeyAt(key.data(), position);
        page.SetValue(position, static_cast<uint32_t>(position * 7 + 1));
        if (page.IsInner())
            page.SetSubtreeCount(position, static_cast<uint32_t>(position + 100));
    }
    page.UpdateCompression();
}

// Leaf keys that fit one page: stops before the page would overflow.
inline std::vector<TKey> KeysThatFit(const TPage& shape, const std::vector<TKey>& keys)
{
    TPage probe;
    probe.Assign(shape);
    std::vector<TKey> fitting;
    for (const TKey& key : keys) {
        FillPage(probe, {key});
        if (probe.IsOverfull())
            break;
        fitting.push_back(key);
    }
    return fitting;
}

inline TKey KeyOf(const TPage& page, int32_t n)
{
    const uint8_t* at = page.EntryAddress(n);
    return TKey(at, at + page.KeyLength);
}

// Text of a text key's word part, for messages.
inline std::string Hex(const TKey& key)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// What a table does at the end of each change: the file's dirty pages and
// its header on disk, where another opener of the name finds them.
inline void WriteOut(TIndexFile& file)
{
    file.FlushPages(false);
    file.WriteHeader(false);
}

// What a table does before it reads or writes once another opener may have
// written: the header image from disk and none of the pages cached under
// the old one. True when another opener had written.
inline bool CatchUp(TIndexFile& file)
{
    if (!file.HeaderChangedOnDisk())
        return false;
    file.DropPages(false);
    return true;
}

// The table double of the index file, with a scratch folder.
//
// Each file object keeps its own header image (roots, free lists, page
// count) and page cache, and nothing here takes the table's locks or looks
// for another opener's writes. Two objects on one name therefore see each
// other's work only as a table lets them: the one that changed the trees
// writes out (WriteOut) and the other catches up (CatchUp) before it goes
// on. Without that, the other keeps the roots it read at its open: a tree
// the first emptied still has its old root there, and pages freed by one
// may be handed out again by the other. Close writes nothing either (the
// table flushes before it closes), so an object made after another was
// dropped without WriteOut finds the file as last written.
class TIndexFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Dir.Path().empty());
        Table.Session.SetPrivateDirectory(Dir.Path());
    }

    std::string Name() const { return Dir.File("TABLE.IDX"); }

    std::unique_ptr<TIndexFile> NewFile()
    {
        auto file = std::make_unique<TIndexFile>(&Table);
        file->FileName = Name();
        file->CreateNew();
        file->WriteHeader(false);
        return file;
    }

    std::unique_ptr<TIndexFile> OpenFile(bool encrypted = false)
    {
        auto file = std::make_unique<TIndexFile>(&Table);
        file->FileName = Name();
        file->SetEncrypted(encrypted);
        file->Open();
        return file;
    }

    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(Name(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    TScratchDir Dir;
    TTestTable Table;
};

// The inspector's verdict and its JSON report on one file.
inline TInspection InspectJson(const std::string& file)
{
    return Inspect({"--json", file});
}

// Runs a python expression over the inspector's JSON object `r` and answers
// what it prints; "" when python fails.
inline std::string QueryInspection(const std::string& file, const std::string& expression)
{
    const std::string script = "import json,subprocess,sys;"
                               "out=subprocess.run(['/usr/bin/python3',sys.argv[1],'--json',sys.argv[2]],"
                               "capture_output=True,text=True).stdout;"
                               "r=json.JSONDecoder().raw_decode(out.strip())[0];"
                               "print(" + expression + ")";
    tavix::test::ProgramOptions options;
    options.MergeErrorOutput = true;
    std::string output = tavix::test::RunPython({"-c", script, InspectorPath(), file}, options).Output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}


} // namespace tarn::test
