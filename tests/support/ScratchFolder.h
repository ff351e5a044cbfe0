// A folder of its own for one test: made exclusively under the temporary
// folder and removed with everything in it when the test is done.
#pragma once

#include "platform/sys/TempFiles.h"

#include <string>
#include <vector>

namespace tavix::test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "tavix-test-");

    // Without a trailing '/'.
    const std::string& Path() const { return folder_.Path(); }
    // The path of a name inside the folder.
    std::string File(const std::string& name) const { return Path() + "/" + name; }
    // Writes a whole file (bytes as they stand) and returns its path; names
    // are relative to the folder, which must hold any subfolder named.
    std::string Write(const std::string& name, const std::string& content) const;
    // A whole file's bytes; empty when it cannot be read.
    std::string Read(const std::string& name) const;

private:
    sys::TempFolder folder_;
};

} // namespace tavix::test
