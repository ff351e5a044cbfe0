// File handlers: the registry does the work and returns codes; the handler
// raises them with the file name as the table context.
#include "isam/base/FileHandler.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/EngineErrors.h"

#include <cerrno>
#include <climits>
#include <utility>

namespace tarn {

TFileHandler::~TFileHandler()
{
    if (IsOpen)
        TFileHandler::Close();
}

// The last OS error is looked at here, at the moment of the raise, so callers raise right after
// the call that failed.
void TFileHandler::RaiseFileError(int16_t code) const
{
    // A name that matched two files names both.
    const std::string extra = GetLastOSError() == ENOTUNIQ ? AmbiguousDiskNames() : std::string();
    RaiseEngineError(code, EngineErrorContext{.Table = FileName, .Extra = extra});
}

// The registry answers with a negated error code, so -11010 raises 11010. Zero and positive
// results pass.
void TFileHandler::CheckResult(int32_t result) const
{
    if (result < 0)
        RaiseFileError(static_cast<int16_t>(-result));
}

void TFileHandler::Open()
{
    // An open handler keeps its opener; a second one would lose the first id, which Close needs.
    if (IsOpen)
        return;
    TFileList& files = EngineFileList();
    ReadOnlyAttribute = false;
    TAbstractFile* file = nullptr;
    bool readOnly = false, readOnlyAttribute = false;
    // The open itself finds a missing file; only a failed one looks again,
    // so that any file not there is reported as such whatever the open's
    // own failure was.
    const int32_t result = files.Open(FileName, InMemory, file, readOnlyAttribute, readOnly, Exclusive, Temporary);
    // A failed open of a file that is not there raises the missing-file error in place of its own
    // code; if the file exists, CheckResult raises the open's code.
    if (result < 0 && !files.Exists(FileName, InMemory))
        RaiseFileError(TARN_OSENOENT);
    CheckResult(result);
    // A result that passed the check is this handler's opener id, which the later calls on the
    // shared file present. The fields are filled only now, so a failed open leaves the handler
    // closed.
    SharedFile = file;
    OpenerId = result;
    ReadOnly = readOnly;
    ReadOnlyAttribute = readOnlyAttribute;
    IsOpen = true;
}

// An opener id of 0 means nothing is registered, so a second Close is harmless. Any close also
// drops the claim on kept contents; only CloseKeepingContents sets it again.
void TFileHandler::Close()
{
    if (SharedFile && OpenerId != 0)
        EngineFileList().Close(SharedFile, InMemory, OpenerId);
    SharedFile = nullptr;
    OpenerId = 0;
    IsOpen = false;
    contentsKept_ = false;
}

void TFileHandler::CloseKeepingContents()
{
    // The stamp has to be taken before Close, which clears the file and opener id it is asked
    // with. The flag has to be set after, since Close resets it. Without a stamp nothing counts as
    // kept, and the next open decodes afresh.
    const bool stamped = GetStampAtOpen(keptStamp_);
    // Named with its class so that a subclass's Close, which may drop what it decoded, is not run.
    TFileHandler::Close();
    contentsKept_ = stamped;
}

bool TFileHandler::KeptContentsHold()
{
    const bool kept = contentsKept_;
    // Cleared before the answer is known, so one close can vouch for one open only; asking again
    // gives false.
    contentsKept_ = false;
    TDiskFileStamp now;
    return kept && GetStampAtOpen(now) && now.ProvesUnchangedSince(keptStamp_);
}

void TFileHandler::CreateNew()
{
    TAbstractFile* file = nullptr;
    const int32_t result = EngineFileList().CreateNew(FileName, InMemory, file, Temporary);
    CheckResult(result);
    SharedFile = file;
    OpenerId = result;
    ReadOnly = ReadOnlyAttribute = false;
    IsOpen = true;
}

void TFileHandler::Delete() { CheckResult(EngineFileList().Delete(FileName, InMemory)); }

void TFileHandler::Rename(const std::string& newName)
{
    CheckResult(EngineFileList().Rename(FileName, InMemory, newName));
    // Changed only after the registry succeeded, so a refused rename leaves the handler with the
    // name the file still has.
    FileName = newName;
}

// Does nothing, without an error, when closed. A failure is raised with this handler's file name,
// not the destination's; CopyFrom does the same.
void TFileHandler::CopyTo(const std::string& destinationName, bool compress, void* userData,
                          TCopyProgressEvent progress, uint16_t progressStep)
{
    if (!IsOpen || !SharedFile)
        return;
    CheckResult(EngineFileList().CopyTo(SharedFile, OpenerId, InMemory, destinationName, compress, userData, progress,
                                        progressStep));
}

void TFileHandler::CopyFrom(const std::string& sourceName, bool compress, void* userData,
                            TCopyProgressEvent progress, uint16_t progressStep)
{
    if (!IsOpen || !SharedFile)
        return;
    CheckResult(EngineFileList().CopyFrom(SharedFile, OpenerId, InMemory, sourceName, compress, userData, progress,
                                          progressStep));
}

int32_t TFileHandler::Read(void* buffer, int32_t count, bool allowShort)
{
    if (!SharedFile)
        RaiseFileError(TARN_READERR);
    const int32_t got = SharedFile->Read(OpenerId, buffer, count);
    // With count 512 and 100 bytes read, the call returns 100 if short reads are allowed and
    // raises otherwise. A negative result raises either way.
    if (got < 0 || (got < count && !allowShort))
        RaiseFileError(TARN_READERR);
    return got;
}

int32_t TFileHandler::ReadAt(int64_t offset, void* buffer, int32_t count, bool allowShort)
{
    if (!SharedFile)
        RaiseFileError(TARN_READERR);
    const int32_t got = SharedFile->ReadAt(OpenerId, offset, buffer, count);
    if (got < 0 || (got < count && !allowShort))
        RaiseFileError(TARN_READERR);
    return got;
}

void TFileHandler::ReadHead(void* buffer, int32_t count, bool look)
{
    if (!SharedFile)
        RaiseFileError(TARN_READERR);
    // Counted before the read, so a look that fails is counted too.
    if (look)
        ++HeadLooks;
    const int32_t got = SharedFile->ReadHead(OpenerId, buffer, count);
    // A failed read gives a negative result, which is also below count.
    if (got < count)
        RaiseFileError(TARN_READERR);
}

void TFileHandler::Write(const void* buffer, int32_t count)
{
    if (!SharedFile)
        RaiseFileError(TARN_WRITEERR);
    // The order is fixed: the watcher puts its mark on disk, the journal keeps the old bytes, and
    // only then are they overwritten. With the write first, the journal would read the new bytes
    // as the old ones. The file is checked before all this, so a closed handler leaves no mark.
    if (Watcher)
        Watcher->BeforeWrite(*this);
    if (Journal)
        Journal->Keep(*this, count);
    const int32_t written = SharedFile->Write(OpenerId, buffer, count);
    if (written != count)
        RaiseFileError(TARN_WRITEERR);
}

void TFileHandler::WriteAt(int64_t offset, const void* buffer, int32_t count)
{
    if (!SharedFile)
        RaiseFileError(TARN_WRITEERR);
    if (Watcher)
        Watcher->BeforeWrite(*this);
    if (Journal)
        Journal->KeepAt(*this, offset, count);
    const int32_t written = SharedFile->WriteAt(OpenerId, offset, buffer, count);
    if (written != count)
        RaiseFileError(TARN_WRITEERR);
}

void TFileHandler::WritePiecesAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces)
{
    if (!SharedFile)
        RaiseFileError(TARN_WRITEERR);
    // Summed in 64 bits because the journal takes an int32_t: two pieces of 1073741824 bytes make
    // 2147483648, one more than fits. Such a write is refused before the watcher or journal hears
    // of it.
    int64_t count = 0;
    for (const std::span<const uint8_t> piece : pieces)
        count += static_cast<int64_t>(piece.size());
    if (count > INT32_MAX)
        RaiseFileError(TARN_WRITEERR);
    if (Watcher)
        Watcher->BeforeWrite(*this);
    if (Journal)
        Journal->KeepAt(*this, offset, static_cast<int32_t>(count));
    if (SharedFile->WritePiecesAt(OpenerId, offset, pieces) != count)
        RaiseFileError(TARN_WRITEERR);
}

void TFileHandler::WriteChangedAt(int64_t offset, const void* buffer, int32_t count,
                                  std::vector<std::pair<int64_t, int32_t>>& changed)
{
    if (!SharedFile)
        RaiseFileError(TARN_WRITEERR);
    // Without a journal there are no before-images to save on, and WriteAt tells the watcher
    // itself.
    if (!Journal)
        return WriteAt(offset, buffer, count);
    // The watcher is told first, as for any write (its mark is journalled
    // as a write of its own); the span's write then goes without either.
    if (Watcher)
        Watcher->BeforeWrite(*this);
    // Only the changed ranges are handed over: for a span of 4096 bytes with 16 changed, that is
    // the range of 16.
    Journal->KeepChanged(*this, changed);
    Journal->ForgetFresh(*this, offset, count);
    // Must come after the journal calls, as it sets Journal to nil for the rest of the scope.
    // WriteAt then neither tells the watcher again nor keeps the whole span. Both pointers come
    // back on leaving, also when WriteAt raises.
    TPlainWrites plain(*this);
    WriteAt(offset, buffer, count);
}

// With no file open there is nothing to flush, and that is no error.
void TFileHandler::Flush()
{
    if (SharedFile && !SharedFile->Flush())
        RaiseFileError(TARN_WRITEERR);
}

void TFileHandler::RemoveName()
{
    if (SharedFile && !SharedFile->RemoveName())
        RaiseFileError(TARN_WRITEERR);
}

int64_t TFileHandler::Seek(int64_t offset, int origin)
{
    // The shared file takes the origin before the offset, the other way round from this method.
    return SharedFile ? SharedFile->Seek(OpenerId, origin, offset) : 0;
}

int64_t TFileHandler::GetSize() { return SharedFile ? SharedFile->GetSize() : 0; }

int64_t TFileHandler::GetSizeAtOpen() { return SharedFile ? SharedFile->SizeAtOpen(OpenerId) : 0; }

bool TFileHandler::GetStampAtOpen(TDiskFileStamp& stamp)
{
    return SharedFile && SharedFile->StampAtOpen(OpenerId, stamp);
}

// A range that is held or does not match is an ordinary answer here, so it is returned and not
// raised.
bool TFileHandler::SetRegionLock(bool lock, int64_t offset, int64_t length)
{
    if (!SharedFile)
        return false;
    return lock ? SharedFile->LockRegion(offset, length) : SharedFile->UnlockRegion(offset, length);
}

bool TFileHandler::ReleaseRegionRun(int64_t offset, int64_t length)
{
    return SharedFile && SharedFile->UnlockRegionRun(offset, length);
}

bool TFileHandler::ReleaseRegionPart(int64_t offset, int64_t length)
{
    return SharedFile && SharedFile->UnlockRegionPart(offset, length);
}

bool TFileHandler::Exists() { return EngineFileList().Exists(FileName, InMemory); }

// The lock belongs to the shared file, so handlers that share it wait for one another. Every call
// needs its EndAccess, and the handler must not be closed in between: EndAccess would find no file
// and leave the lock held.
void TFileHandler::BeginAccess()
{
    if (SharedFile)
        EnterSection(SharedFile->Lock);
}

void TFileHandler::EndAccess()
{
    if (SharedFile)
        LeaveSection(SharedFile->Lock);
}

} // namespace tarn
