// Disk files on the operating-system layer. Failures come back as minus the
// engine code of the recorded errno, never as exceptions.
#include "isam/base/PhysicalFile.h"

#include "isam/base/OSErrors.h"

#include <cerrno>

namespace tarn {

namespace {

// Callers return this straight after the disk call that failed, before another call can record a
// different error.
int32_t MappedFailure() { return -static_cast<int32_t>(MapOSErrorCode()); }

// Failures that a read-only open may get past; a sharing refusal is not one.
bool RefusedWriting(int error) { return error == EACCES || error == EROFS || error == EPERM || error == ETXTBSY; }

} // namespace

TPhysicalFile::~TPhysicalFile()
{
    DropHeadView();
    if (Handle != InvalidDiskHandle)
        CloseDiskFile(Handle);
}

// Exchanging the slot stops new looks from using the view, and the old value tells the unmapping
// whether a cut had emptied it. Handle must still be open here, since the unmapping is given it.
void TPhysicalFile::DropHeadView()
{
    // The slot still holds the view unless a cut emptied it.
    const bool intact = headView_.exchange(nullptr, std::memory_order_acq_rel) == headMapping_;
    UnmapDiskFileHead(Handle, headMapping_, intact);
    headMapping_ = nullptr;
    // A later handle gets its own try at mapping.
    headViewTried_ = false;
}

int64_t TPhysicalFile::GetSize()
{
    TSectionGuard guard(Lock);
    if (Handle == InvalidDiskHandle)
        return 0;
    const int64_t size = DiskFileSize(Handle);
    // A failed size query reads as an empty file.
    return size < 0 ? 0 : size;
}

// The remembered size is handed out once. If opener 3 opened a file of 4096 bytes, its first call
// returns 4096 and resets the field to -1; its second goes to GetSize. The inner scope gives up
// the guard before GetSize takes its own.
int64_t TPhysicalFile::SizeAtOpen(int32_t id)
{
    {
        TSectionGuard guard(Lock);
        if (openedSize_ >= 0 && id == openedSizeOpener_ && Handle != InvalidDiskHandle) {
            const int64_t size = openedSize_;
            openedSize_ = -1;
            return size;
        }
    }
    return GetSize();
}

int32_t TPhysicalFile::CreateNew()
{
    TSectionGuard guard(Lock);
    openedSize_ = -1;
    // The new file is made before the old handle is given up, so a failure leaves the current
    // handle and view in place.
    const TDiskHandle handle = CreateDiskFile(Name, Temporary);
    if (handle == InvalidDiskHandle)
        return MappedFailure();
    DropHeadView();
    if (Handle != InvalidDiskHandle)
        CloseDiskFile(Handle);
    Handle = handle;
    // No Open produced this handle, so StampAtOpen refuses every id until one does.
    handleOpener_ = 0;
    ReadOnly = ReadOnlyAttribute = false;
    return TAbstractFile::CreateNew();
}

int32_t TPhysicalFile::Open()
{
    TSectionGuard guard(Lock);
    int64_t size = -1;
    // Later openers share the handle and leave size at -1.
    if (Openers.empty()) {
        ReadOnly = ReadOnlyAttribute = false;
        // The access follows the owner's write permission, learnt from the
        // open's own look at the name rather than a look before it: a file
        // marked read-only that opened for writing anyway (an owner not
        // bound by the mark) is opened again for reading alone. A temporary
        // file goes with its handle, so it keeps the one it has.
        const uint8_t sharing = Exclusive ? fmShareExclusive : fmShareDenyNone;
        bool marked = false;
        TDiskHandle handle = OpenDiskFile(Name, fmOpenReadWrite | sharing, Temporary, &size, &marked);
        if (handle != InvalidDiskHandle && marked) {
            if (!Temporary) {
                CloseDiskFile(handle);
                handle = OpenDiskFile(Name, fmOpenRead | sharing, Temporary, &size, &marked);
            }
            // This holds for a marked temporary file too, although its handle was opened for
            // writing.
            ReadOnly = true;
        } else if (handle == InvalidDiskHandle && RefusedWriting(LastOSError())) {
            handle = OpenDiskFile(Name, fmOpenRead | sharing, Temporary, &size, &marked);
            ReadOnly = true;
        }
        // Returning here, before the base class registers an opener, keeps a failed open out of
        // the list.
        if (handle == InvalidDiskHandle)
            return MappedFailure();
        // ReadOnly is also set when writing was refused on an unmarked file; this flag follows the
        // mark alone.
        ReadOnlyAttribute = marked;
        Handle = handle;
    }
    const int32_t id = TAbstractFile::Open();
    // A later opener stores -1 here, which also drops a size the first opener has not asked for
    // yet.
    openedSize_ = size;
    openedSizeOpener_ = id;
    if (size >= 0)
        handleOpener_ = id;
    return id;
}

bool TPhysicalFile::StampAtOpen(int32_t id, TDiskFileStamp& stamp)
{
    TSectionGuard guard(Lock);
    return id == handleOpener_ && id != 0 && Handle != InvalidDiskHandle && DiskFileStampAtOpen(Handle, stamp);
}

void TPhysicalFile::Close(int32_t id)
{
    TSectionGuard guard(Lock);
    // The base class goes first, so that the test of Openers below no longer counts this opener.
    TAbstractFile::Close(id);
    if (id == openedSizeOpener_)
        openedSize_ = -1;
    if (id == handleOpener_)
        handleOpener_ = 0;
    if (Openers.empty() && Handle != InvalidDiskHandle) {
        DropHeadView();
        CloseDiskFile(Handle);
        Handle = InvalidDiskHandle;
    }
}

int32_t TPhysicalFile::Rename(const std::string& newName)
{
    TSectionGuard guard(Lock);
    if (!RenameDiskFile(Name, newName))
        return MappedFailure();
    // Name changes only once the disk rename succeeded, because later opens and deletes go by it.
    Name = newName;
    return 0;
}

int32_t TPhysicalFile::Delete()
{
    TSectionGuard guard(Lock);
    return DeleteDiskFile(Name) ? 0 : MappedFailure();
}

int32_t TPhysicalFile::Read(int32_t id, void* buffer, int32_t count)
{
    TSectionGuard guard(Lock);
    // An id that is no opener gets 0 bytes, not an error code.
    if (FindOpener(id) < 0 || Handle == InvalidDiskHandle)
        return 0;
    return ReadDiskFile(Handle, buffer, count);
}

int32_t TPhysicalFile::ReadAt(int32_t id, int64_t offset, void* buffer, int32_t count)
{
    TSectionGuard guard(Lock);
    if (FindOpener(id) < 0 || Handle == InvalidDiskHandle)
        return 0;
    return ReadDiskFileAt(Handle, offset, buffer, count);
}

int32_t TPhysicalFile::ReadHead(int32_t id, void* buffer, int32_t count)
{
    if (ReadDiskFileHead(headView_, buffer, count))
        return count;
    TSectionGuard guard(Lock);
    if (FindOpener(id) < 0 || Handle == InvalidDiskHandle)
        return 0;
    if (!headViewTried_) {
        // Set before the attempt, so a file that cannot be mapped is not tried again at each look.
        // A thread that waited for the lock meanwhile finds the flag set and takes the plain read
        // below.
        headViewTried_ = true;
        // Kept apart from the slot, so that the mapping can still be released after the slot was
        // emptied.
        headMapping_ = MapDiskFileHead(Handle);
        headView_.store(headMapping_, std::memory_order_release);
        if (ReadDiskFileHead(headView_, buffer, count))
            return count;
    }
    // No view, or cut below it by another program: reads tell the size.
    return ReadDiskFileAt(Handle, 0, buffer, count);
}

int32_t TPhysicalFile::Write(int32_t id, const void* buffer, int32_t count)
{
    TSectionGuard guard(Lock);
    if (FindOpener(id) < 0 || Handle == InvalidDiskHandle)
        return 0;
    // Forgotten before the transfer, so even a failed write leaves no stale size.
    openedSize_ = -1;
    // Writing no bytes asks for a cut, answered with 0 or a plain -1. WriteAt has no such case and
    // passes a zero count on.
    if (count == 0)
        return TruncateDiskFile(Handle) ? 0 : -1;
    return WriteDiskFile(Handle, buffer, count);
}

int32_t TPhysicalFile::WriteAt(int32_t id, int64_t offset, const void* buffer, int32_t count)
{
    TSectionGuard guard(Lock);
    if (FindOpener(id) < 0 || Handle == InvalidDiskHandle)
        return 0;
    openedSize_ = -1;
    return WriteDiskFileAt(Handle, offset, buffer, count);
}

int32_t TPhysicalFile::WritePiecesAt(int32_t id, int64_t offset, std::span<const std::span<const uint8_t>> pieces)
{
    TSectionGuard guard(Lock);
    if (FindOpener(id) < 0 || Handle == InvalidDiskHandle)
        return 0;
    openedSize_ = -1;
    return WriteDiskFilePiecesAt(Handle, offset, pieces);
}

bool TPhysicalFile::Flush()
{
    TSectionGuard guard(Lock);
    return Handle != InvalidDiskHandle && FlushDiskFile(Handle);
}

// Works through the open handle, where Delete goes by Name.
bool TPhysicalFile::RemoveName()
{
    TSectionGuard guard(Lock);
    return Handle != InvalidDiskHandle && RemoveDiskFileName(Handle);
}

// The id is ignored, because all openers share one position.
int64_t TPhysicalFile::Seek(int32_t, int origin, int64_t offset)
{
    TSectionGuard guard(Lock);
    return Handle == InvalidDiskHandle ? 0 : SeekDiskFile(Handle, origin, offset);
}

// No opener id is taken: regions are locked on the shared handle, so this class does not tell its
// openers apart. False means either a refusal or no open file.
bool TPhysicalFile::LockRegion(int64_t offset, int64_t length)
{
    TSectionGuard guard(Lock);
    return Handle != InvalidDiskHandle && LockDiskRegion(Handle, offset, length);
}

bool TPhysicalFile::UnlockRegion(int64_t offset, int64_t length)
{
    TSectionGuard guard(Lock);
    return Handle != InvalidDiskHandle && UnlockDiskRegion(Handle, offset, length);
}

bool TPhysicalFile::UnlockRegionRun(int64_t offset, int64_t length)
{
    TSectionGuard guard(Lock);
    return Handle != InvalidDiskHandle && UnlockDiskRegionRun(Handle, offset, length);
}

bool TPhysicalFile::UnlockRegionPart(int64_t offset, int64_t length)
{
    TSectionGuard guard(Lock);
    return Handle != InvalidDiskHandle && UnlockDiskRegionPart(Handle, offset, length);
}

} // namespace tarn
