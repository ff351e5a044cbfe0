// The index files kept beside dBase and FoxPro tables, read for what they
// index: each tag's name and key expression. The layer never writes them;
// it lists them and keeps their tables read-only.
#pragma once

#include <string>
#include <vector>

namespace tavix::access::bde {

struct TIndexTag {
    std::string Name;   // the tag's name; a single-index file's own file name
    std::string Key;    // the key expression as stored, empty when it cannot be read
};

// The tags of a .MDX, .CDX, .NDX or .IDX file. A file too damaged to read
// gives what could be read: every offset is checked against the file's size
// first, so nothing is read past its end.
std::vector<TIndexTag> ReadIndexTags(const std::string& fileName);

} // namespace tavix::access::bde
