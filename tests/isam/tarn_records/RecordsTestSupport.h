// What the record tests share: a small keyed table, record buffers of
// it, and the leaf entries of an index read straight from its pages.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/engine/DataFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tarn::test {

inline TTableDefinition PeopleTable()
{
    TTableDefinition definition =
        MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 20}}, {1});
    AddIndex(definition, "BYNAME", {2});
    AddIndex(definition, "UNIQUENAME", {2, 1}, true);
    return definition;
}

// A record buffer of the cursor's table with ID and NAME set (NAME null
// when empty).
inline std::vector<uint8_t> Row(TDataCursor& cursor, int32_t id, const std::string& name)
{
    std::vector<uint8_t> buffer(cursor.GetRecordSize(), 0);
    const TFieldDescriptor& idField = cursor.Descriptors[0];
    buffer[idField.ValueOffset] = 1;
    std::memcpy(buffer.data() + idField.ValueOffset + 1, &id, 4);
    if (!name.empty()) {
        const TFieldDescriptor& nameField = cursor.Descriptors[1];
        buffer[nameField.ValueOffset] = 1;
        std::memcpy(buffer.data() + nameField.ValueOffset + 1, name.data(), name.size());
    }
    return buffer;
}

// Leaf entries of a slot in key order, walked along the leaf level.
inline std::vector<std::pair<std::vector<uint8_t>, uint32_t>> LeafEntries(TDataCursor& cursor, uint8_t slot)
{
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> entries;
    TIndexFile& file = cursor.Table->IndexFile();
    uint32_t number = static_cast<uint32_t>(file.GetRootPageNumber(slot));
    while (number != 0) {
        TPage* page = nullptr;
        EXPECT_TRUE(file.GetPage(nullptr, slot, static_cast<int32_t>(number), page));
        const bool leaf = page->IsLeaf();
        for (int32_t n = 1; leaf && n <= page->EntryCount; ++n) {
            const uint8_t* key = page->EntryAddress(n);
            entries.emplace_back(std::vector<uint8_t>(key, key + page->KeyLength), page->GetValue(n));
        }
        number = leaf ? page->NextPage : page->GetValue(1);
        file.ReleasePage(page);
    }
    return entries;
}

// A file's bytes as they are on disk.
inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace tarn::test
