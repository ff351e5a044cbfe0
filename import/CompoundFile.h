// A small read-only view of a compound document (structured storage) held in
// memory: the names of the root's elements and the bytes of one stream.
// Damage (broken chains, sectors past the end, streams larger than the file)
// is a clean error; nothing of a claimed size is allocated before it is read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::importer {

class TCompoundFile {
public:
    // Keeps a reference to bytes, which must outlive the object.
    explicit TCompoundFile(const std::string& bytes);
    ~TCompoundFile();
    TCompoundFile(const TCompoundFile&) = delete;
    TCompoundFile& operator=(const TCompoundFile&) = delete;

    static bool IsCompoundFile(std::string_view bytes);

    // Root elements in directory order (streams and storages).
    std::vector<std::string> StreamNames() const;
    struct TElement {
        std::string Name;
        bool Storage = false;
    };
    // The elements of the storage at path ("" for the root), in directory order.
    std::vector<TElement> Elements(const std::string& path) const;
    // The whole content of a stream; path elements separated by '/'.
    std::string ReadStream(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    size_t fileSize_;
};

} // namespace tavix::importer
