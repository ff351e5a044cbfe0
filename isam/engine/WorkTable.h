// Work tables of optimise and restructure. They are built beside the table
// they replace, so the final rename never crosses file systems, under a
// hidden name that no table list shows; a lock file held by the building
// process reserves the name. What a killed process leaves behind is swept
// away the next time a session opens the folder.
#pragma once

#include <string>

namespace tarn {

class TDataDirectory;

// Prefix of every work table name (and of its lock file).
inline constexpr const char* WorkTablePrefix = ".tarnwork-";

bool IsWorkTableName(const std::string& name);

// The name of one work table, held for as long as this object lives.
class TWorkTableName {
public:
    TWorkTableName(TDataDirectory& directory, bool inMemory);
    // Lets go of the name: its lock file goes (the work table itself has
    // been renamed into place or deleted by then).
    ~TWorkTableName();
    TWorkTableName(const TWorkTableName&) = delete;
    TWorkTableName& operator=(const TWorkTableName&) = delete;

    const std::string& Name() const { return name_; }

private:
    std::string lockFile_;
    std::string name_;
    int fd_ = -1;
};

// Removes the files of work tables in the folder (native path ending with
// "/") whose building process has gone, except those a replacement mark
// still names: the next opener of that table moves them into place.
void SweepStaleWorkTables(const std::string& folder);

} // namespace tarn
