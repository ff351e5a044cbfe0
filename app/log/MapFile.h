// TKVMapFile: turns a code address into the unit, procedure and source line
// that hold it, from the map file the build writes beside the executable
// (its name with ".map"). Without a map file every look-up finds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::app {

class TKVMapFile {
public:
    TKVMapFile();

    const std::string& FileName() const { return fileName_; }
    // A different name is read again on the next look-up; the same name changes nothing.
    void SetFileName(const std::string& fileName);
    bool Loaded() const { return loaded_; }

    // Subtracted from an address to give its offset in the map; the
    // executable's load base unless set otherwise.
    std::uintptr_t CodeBase() const { return codeBase_; }
    void SetCodeBase(std::uintptr_t codeBase) { codeBase_ = codeBase; }

    // Clears the results, reads the file when needed and, for a non-null
    // address, looks up unit, procedure and line and sets Found. Never raises.
    void Lookup(const void* address);

    bool Found() const { return found_; }
    std::uint32_t Offset() const { return offset_; }
    const std::string& UnitName() const { return unitName_; }
    const std::string& ProcedureName() const { return procedureName_; }
    // 0 when no line was found.
    std::uint32_t LineNumber() const { return lineNumber_; }

private:
    void Load();
    void FindUnit();
    void FindProcedure();
    void FindLineNumber();

    std::string fileName_;
    bool loaded_ = false;
    std::vector<std::string> segments_;
    std::vector<std::string> publics_;
    std::vector<std::string> lineNumbers_;
    std::uintptr_t codeBase_;

    std::uint32_t offset_ = 0;
    std::uint32_t lineNumber_ = 0;
    std::string procedureName_;
    std::string unitName_;
    bool found_ = false;
};

} // namespace tavix::app
