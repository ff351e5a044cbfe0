// A disk file shared by every opener of this process through one handle and
// one position; callers bracket a seek and its transfer with the file's Lock
// (a handler's BeginAccess and EndAccess).
#pragma once

#include "isam/base/AbstractFile.h"
#include "isam/base/DiskFiles.h"

#include <atomic>

namespace tarn {

class TPhysicalFile : public TAbstractFile {
public:
    explicit TPhysicalFile(const std::string& name) : TAbstractFile(name, false) {}
    ~TPhysicalFile() override;

    int64_t GetSize() override;
    int64_t SizeAtOpen(int32_t id) override;
    bool StampAtOpen(int32_t id, TDiskFileStamp& stamp) override;
    int32_t CreateNew() override;
    // The first opener opens the disk file: read-only when it carries the
    // read-only attribute or refuses writing, exclusive when asked.
    int32_t Open() override;
    void Close(int32_t id) override;
    int32_t Rename(const std::string& newName) override;
    int32_t Delete() override;
    int32_t Read(int32_t id, void* buffer, int32_t count) override;
    int32_t ReadAt(int32_t id, int64_t offset, void* buffer, int32_t count) override;
    // From a shared view of the first page, mapped at the first look, where
    // the file can be mapped; else, and once the file was cut below the
    // view, with a read. A look from the view takes neither the lock nor the
    // opener search: the caller is an opener, and the view stays mapped
    // while any opener is.
    int32_t ReadHead(int32_t id, void* buffer, int32_t count) override;
    int32_t Write(int32_t id, const void* buffer, int32_t count) override;
    int32_t WriteAt(int32_t id, int64_t offset, const void* buffer, int32_t count) override;
    int32_t WritePiecesAt(int32_t id, int64_t offset, std::span<const std::span<const uint8_t>> pieces) override;
    bool Flush() override;
    bool RemoveName() override;
    int64_t Seek(int32_t id, int origin, int64_t offset) override;
    bool LockRegion(int64_t offset, int64_t length) override;
    bool UnlockRegion(int64_t offset, int64_t length) override;
    bool UnlockRegionRun(int64_t offset, int64_t length) override;
    bool UnlockRegionPart(int64_t offset, int64_t length) override;

    TDiskHandle Handle = InvalidDiskHandle;

private:
    // Gives up the view before the handle it maps closes or is replaced.
    void DropHeadView();

    // The view while it is of use; emptied (by the fault handler) once the
    // file was cut below it.
    std::atomic<const void*> headView_{nullptr};
    // The mapping itself, unmapped only when the last opener goes, as a
    // look without the lock may still be copying from it.
    const void* headMapping_ = nullptr;
    bool headViewTried_ = false;
    // The size the disk open saw with its share locks held, for the opener
    // whose open it was; forgotten at the first write or cut and once asked.
    int64_t openedSize_ = -1;
    int32_t openedSizeOpener_ = 0;
    // The opener whose open opened the disk file.
    int32_t handleOpener_ = 0;
};

} // namespace tarn
