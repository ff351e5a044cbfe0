// Disk files as the engine reaches them: open and create with share modes,
// byte-range locks, positioned I/O, views of a file's first page,
// truncation, attributes and listing. No routine raises; each returns its
// failure value and records errno first.
//
// Share modes and exclusive open are kept with open-file-description locks on
// two bytes above every engine range: every opener holds a read lock on the
// share byte, an exclusive opener also on the exclusive byte, and each side
// checks the other's byte after taking its own, so two conflicting opens can
// both fail but never both succeed. Opens then check that the name still
// names the file they hold (a rename or delete may have come between), and
// try again when it does not. Truncate, delete and rename take the
// exclusive byte the same way and are refused while another handle holds the
// file. Byte-range locks exclude across processes whatever the handle's
// access, and are also recorded in a table of this process, so an
// overlapping lock is refused even on the same handle. Creating, renaming
// and deleting a file syncs its folder.
#pragma once

#include "isam/base/DiskFileStamp.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarn {

using TDiskHandle = int;
constexpr TDiskHandle InvalidDiskHandle = -1;

// The open-mode byte: access in bits 0-1, sharing in bits 4-7.
constexpr uint8_t fmOpenRead = 0x00;
constexpr uint8_t fmOpenWrite = 0x01;
constexpr uint8_t fmOpenReadWrite = 0x02;
constexpr uint8_t fmShareCompat = 0x00;
constexpr uint8_t fmShareExclusive = 0x10;
constexpr uint8_t fmShareDenyWrite = 0x20;
constexpr uint8_t fmShareDenyRead = 0x30;
constexpr uint8_t fmShareDenyNone = 0x40;

// File attributes as DiskFileAttributes reports them.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faNormal = 0x80;

// Offsets of the share byte and the exclusive-open byte; region locks must
// end below the first of them.
constexpr int64_t ShareLockOffset = INT64_MAX - 2;
constexpr int64_t ExclusiveLockOffset = INT64_MAX - 1;

// The disk name for an engine file name: backslashes become "/", and when
// no file has the exact name, a file of the folder whose name differs only
// in ASCII case is taken.
std::string NativeFileName(const std::string& name);
// The same for a file about to be opened, created, renamed or deleted, but
// a name that matches two files of its folder (differing only in case) is
// refused: false, errno ENOTUNIQ, and AmbiguousDiskNames names both.
bool ResolveDiskName(const std::string& name, std::string& path);
// The two files of this thread's last refused name, as text.
std::string AmbiguousDiskNames();

// While one lives on this thread (a statement being prepared), the names
// looked up in a folder are matched against one reading of it per table
// name, not a reading per file: a table's files and its marks are found
// together. The names this thread creates are added to what was read; a
// delete or rename it makes forgets everything read.
class TFolderMatchScope {
public:
    TFolderMatchScope();
    ~TFolderMatchScope();
    TFolderMatchScope(const TFolderMatchScope&) = delete;
    TFolderMatchScope& operator=(const TFolderMatchScope&) = delete;
};
// For moves made by other means than this file's (a replacement finishing,
// stale work tables swept).
void ForgetFolderMatches();
// False only when, under a TFolderMatchScope, the folder's reading of the
// name's family holds no name equal to it without regard to case: a name
// that is usually absent (a replacement mark) is then neither looked at
// nor opened. True outside a scope, where nothing was read.
bool DiskNameMayExist(const std::string& name);

// Called with the folder after each sync of its entries (tests watch it).
using TFolderSyncedEvent = void (*)(const std::string& folder);
extern TFolderSyncedEvent OnFolderSynced;

// Opens an existing file with the mode byte's access and sharing; a
// temporary file is deleted when this handle closes. Only exclusive and
// deny-none sharing are told apart: the other sharing values keep others out
// entirely. `size`, when given, receives the file's size as the open's last
// look at its name saw it, with the share locks held: an opener about to
// check the size needs no look of its own. `readOnly`, when given, receives
// from that same look whether the owner may not write the file (as
// DiskFileAttributes's faReadOnly), and a file DiskFileExists would deny is
// refused as missing: an opener needs no look at the name before the open.
TDiskHandle OpenDiskFile(const std::string& name, uint8_t mode, bool temporary, int64_t* size = nullptr,
                         bool* readOnly = nullptr);
// Creates or empties a file for reading and writing with no sharing; refused
// while another handle holds an existing file. Temporary files are created
// with mode 0600 and never through a symbolic link.
TDiskHandle CreateDiskFile(const std::string& name, bool temporary);
// Releases every lock of the handle. The descriptor of a file the handle
// shared (not held alone, not losing its name) is kept, holding nothing, for
// the next open of the same name with the same access, which takes it back
// once its share locks are taken and the name proves to still name it.
bool CloseDiskFile(TDiskHandle handle);
// Unlinks the name of an open file when it still names that file, which
// then lives only as long as its handle: for temporary files nothing
// reopens by name, so that not even a killed process leaves them behind.
bool RemoveDiskFileName(TDiskHandle handle);
// Makes a handle this process created delete its file when it closes, as a
// temporary file opened by name does.
bool DeleteDiskFileAtClose(TDiskHandle handle);
bool DeleteDiskFile(const std::string& name);
// Moves a file; an existing target is never replaced.
bool RenameDiskFile(const std::string& oldName, const std::string& newName);

bool LockDiskRegion(TDiskHandle handle, int64_t offset, int64_t length);
bool UnlockDiskRegion(TDiskHandle handle, int64_t offset, int64_t length);
// Releases, in one call, the ranges this handle holds that lie one after
// another and together cover exactly the bytes offset .. offset + length - 1;
// false, releasing nothing, when they do not.
bool UnlockDiskRegionRun(TDiskHandle handle, int64_t offset, int64_t length);
// Releases the bytes offset .. offset + length - 1 of one range this handle
// holds, in one call; what lies before and after them stays held as
// ranges of their own. False, releasing nothing, when no held range of the
// handle covers them all.
bool UnlockDiskRegionPart(TDiskHandle handle, int64_t offset, int64_t length);

// The size of the open file, -1 when it cannot be learnt.
int64_t DiskFileSize(TDiskHandle handle);

// False for a handle this layer does not know.
bool DiskFileStampAtOpen(TDiskHandle handle, TDiskFileStamp& stamp);

// Origin 0 begin, 1 current, 2 end; the new position or -1.
int64_t SeekDiskFile(TDiskHandle handle, int origin, int64_t distance);
// Bytes transferred (fewer only at the end of the file), or -1.
int32_t ReadDiskFile(TDiskHandle handle, void* buffer, int32_t count);
// The same from an offset, one system call, the file position untouched.
int32_t ReadDiskFileAt(TDiskHandle handle, int64_t offset, void* buffer, int32_t count);
int32_t WriteDiskFile(TDiskHandle handle, const void* buffer, int32_t count);
// The same at an offset, one system call, the file position untouched.
int32_t WriteDiskFileAt(TDiskHandle handle, int64_t offset, const void* buffer, int32_t count);
// The pieces one after another from the offset, in one system call while
// the kernel takes them whole, the file position untouched.
int32_t WriteDiskFilePiecesAt(TDiskHandle handle, int64_t offset, std::span<const std::span<const uint8_t>> pieces);
// A shared read-only view of the file's first page, through which what any
// process writes there is seen as soon as it is written, without a system
// call per look; nullptr when the file cannot be mapped (the caller then
// reads with ReadDiskFileAt). The view must go before its handle closes.
// A view given back intact (no cut met) is kept for the file's next open,
// unless the file is losing its name; deleting the file by name lets it go.
const void* MapDiskFileHead(TDiskHandle handle);
void UnmapDiskFileHead(TDiskHandle handle, const void* view, bool intact);
// Copies the first `count` bytes (at most a page) of the view in `slot` as
// the file holds them now, without a lock: threads may copy from one view at
// once. False when the slot holds no view, or when another program has cut
// the file below the bytes: the slot is then emptied (the view holds zeros
// and is of no further use, but stays mapped until its owner unmaps it, as
// other threads may still be copying from it).
bool ReadDiskFileHead(std::atomic<const void*>& slot, void* buffer, int32_t count);
// The bytes a view covers.
int32_t DiskFileHeadSize();
// Sets the end of the file at the current position.
bool TruncateDiskFile(TDiskHandle handle);
bool FlushDiskFile(TDiskHandle handle);

// The system calls this layer made on open handles since the process
// started, by kind: what one engine operation costs in calls is a property
// tests hold to a bound.
struct TDiskCallCounts {
    uint64_t Seeks = 0;
    uint64_t Reads = 0;
    uint64_t Writes = 0;
    // Byte-range lock calls: taking, releasing and testing a range.
    uint64_t Locks = 0;
    uint64_t Flushes = 0;
    // Size queries, cuts and views of a file's first page.
    uint64_t Others = 0;
    // Sequential read-ahead hints, given to a handle at its first long
    // read; kept out of Total, whose bounds are on the calls that move an
    // operation's bytes and locks.
    uint64_t Hints = 0;

    uint64_t Total() const { return Seeks + Reads + Writes + Locks + Flushes + Others; }
    TDiskCallCounts operator-(const TDiskCallCounts& earlier) const
    {
        return {Seeks - earlier.Seeks,     Reads - earlier.Reads,   Writes - earlier.Writes, Locks - earlier.Locks,
                Flushes - earlier.Flushes, Others - earlier.Others, Hints - earlier.Hints};
    }
};
TDiskCallCounts DiskCallCounts();

// The work of finding files by name, counted apart from the calls on open
// files: files opened or created, folders read to match a name without
// regard to case, and names looked at (stat, lstat).
struct TDiskNameCounts {
    uint64_t Opens = 0;
    uint64_t FolderScans = 0;
    uint64_t Looks = 0;
    TDiskNameCounts operator-(const TDiskNameCounts& earlier) const
    {
        return {Opens - earlier.Opens, FolderScans - earlier.FolderScans, Looks - earlier.Looks};
    }
};
TDiskNameCounts DiskNameCounts();

// faReadOnly when the owner may not write, faDirectory, else faNormal; -1
// when the file does not exist.
int32_t DiskFileAttributes(const std::string& name);
// Last-write time in local time as a DOS date-time; -1 when the file does
// not exist, is a directory or lies outside 1980-2107.
int32_t DiskFileAge(const std::string& name);
// Whether DiskFileAge would give a time.
bool DiskFileExists(const std::string& name);
// Regular files of the pattern's folder whose names match its last part
// ("*" any run, "?" one character, case-insensitive; "*.*" is every name).
void ListDiskFiles(std::vector<std::string>& list, const std::string& pattern, bool withExtension);

} // namespace tarn
