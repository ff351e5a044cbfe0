// The test's scratch folder.
#include "support/ScratchFolder.h"

#include <fstream>
#include <sstream>

namespace tavix::test {

// Writes and reads whole files in binary mode, so bytes pass unchanged, inside a temporary folder
// that folder_ owns.
ScratchFolder::ScratchFolder(const std::string& prefix) : folder_(sys::TempDirectory(), prefix) {}

std::string ScratchFolder::Write(const std::string& name, const std::string& content) const
{
    const std::string path = File(name);
    // The unnamed stream closes as this statement ends, so the content is flushed before the path
    // returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

std::string ScratchFolder::Read(const std::string& name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace tavix::test
