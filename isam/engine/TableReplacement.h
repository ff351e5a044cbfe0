// Putting a complete copy of a table in the place of the table's files so
// that a process ending at any point leaves the table or its copy whole: a
// mark naming the copy reaches the disk before the first file moves, and the
// next opener of the table finishes the moves the mark describes.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// Extension of the mark beside the table's files while a copy replaces them.
inline constexpr const char* ReplacementMarkExtension = ".RPL";

// Held while the copy's files move into place. The copy's files are complete
// and on disk before it is made; the mark is removed by Finish, and left for
// the next opener when the moves fail or the process ends first.
class TReplacementMark {
public:
    // `folder` ends with its separator (or is empty for the current folder).
    TReplacementMark(const std::string& folder, const std::string& tableName, const std::string& copyName,
                     bool noBackup);
    ~TReplacementMark();
    TReplacementMark(const TReplacementMark&) = delete;
    TReplacementMark& operator=(const TReplacementMark&) = delete;

    // The moves are done: the folder's entries reach the disk, then the mark goes.
    void Finish();

private:
    std::string folder_;
    std::string markName_;
    int fd_ = -1;
};

// Finishes a replacement that its process left unfinished; nothing when the
// table has no mark. Waits for a replacement still running in another process.
void FinishInterruptedReplacement(const std::string& folder, const std::string& tableName);

// Gives each of the copy's files the permission bits of the table file it
// is about to replace (a file kind the table lacks takes those of the data
// file), so a shared folder's other users keep the access they had.
void KeepTableFileModes(const std::string& folder, const std::string& tableName, const std::string& copyName);

// Pushes a closed table's files and the folder entries naming them to the
// disk, so that the source is given up only for a copy that would survive a
// power loss.
void SyncTableFiles(const std::string& folder, const std::string& tableName);

// Pushes the folder's entries to the disk; a file system that cannot sync a
// folder keeps them by other means.
void SyncFolder(const std::string& folder, const std::string& tableName);

} // namespace tarn
