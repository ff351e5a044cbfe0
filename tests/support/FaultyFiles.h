// The engine's file-layer seam for tests: while a TFaultInjection lives, the
// file registry makes its shared files as TFaultyFile wrappers that count
// writes, flushes, truncations and byte-range locks, and fail or cut short
// the one a plan names, or end the process there (also as a power loss that
// drops every byte written since the file's last flush). Files registered
// before it keep their own kind.
#pragma once

#include "isam/base/FileList.h"
#include "isam/base/MemoryFile.h"
#include "isam/base/PhysicalFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace tarn::test {

struct TLockCall {
    std::string File;
    int64_t Offset;
    int64_t Length;
    bool Taken;
};

// What to do to files whose name ends with Suffix (any case; empty: all).
// The n-th operation counts from 0 over the matching files; -1 never.
struct TFaultPlan {
    std::string Suffix;
    int FailWriteAt = -1;
    int ShortWriteAt = -1;
    int FailFlushAt = -1;
    int FailTruncateAt = -1;
    // Ends the process (with EndExitCode) at the n-th write, flush or
    // truncation of matching files, counted together, instead of doing it;
    // a torn end writes half of that write first. With PowerLoss every
    // byte written since a file's last flush is taken back first.
    int EndAt = -1;
    bool TornEnd = false;
    bool PowerLoss = false;
    static constexpr int EndExitCode = 77;

    int Events = 0;

    int Writes = 0;
    int Flushes = 0;
    int Truncations = 0;
    int FailedWrites = 0;
    std::vector<TLockCall> Locks;
    std::mutex Lock;

    bool Matches(const std::string& name) const
    {
        if (Suffix.size() > name.size())
            return false;
        return std::equal(Suffix.rbegin(), Suffix.rend(), name.rbegin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        });
    }
    // Failed lock attempts on matching files.
    int RefusedLocks()
    {
        std::lock_guard guard(Lock);
        return static_cast<int>(std::count_if(Locks.begin(), Locks.end(), [](const TLockCall& call) {
            return !call.Taken;
        }));
    }
    void ResetCounts()
    {
        std::lock_guard guard(Lock);
        Writes = Flushes = Truncations = FailedWrites = Events = 0;
        Locks.clear();
    }
};

template <class TBase>
class TFaultyFile : public TBase {
public:
    TFaultyFile(const std::string& name, std::shared_ptr<TFaultPlan> plan) : TBase(name), plan_(std::move(plan)) {}

    int32_t Write(int32_t id, const void* buffer, int32_t count) override
    {
        if (!plan_->Matches(this->Name))
            return TBase::Write(id, buffer, count);
        return Faulted(TBase::Seek(id, 1, 0), count, [&](int32_t n) { return TBase::Write(id, buffer, n); });
    }

    int32_t WriteAt(int32_t id, int64_t offset, const void* buffer, int32_t count) override
    {
        if (!plan_->Matches(this->Name))
            return TBase::WriteAt(id, offset, buffer, count);
        return Faulted(offset, count, [&](int32_t n) {
            // The memory file's write at an offset is a seek and this
            // class's Write, which would count the write a second time.
            if constexpr (std::is_base_of_v<TPhysicalFile, TBase>) {
                return TBase::WriteAt(id, offset, buffer, n);
            } else {
                TBase::Seek(id, 0, offset);
                return TBase::Write(id, buffer, n);
            }
        });
    }

    // One write of the pieces' bytes, as the plan counts writes: gathered
    // into one buffer for the write above.
    int32_t WritePiecesAt(int32_t id, int64_t offset, std::span<const std::span<const uint8_t>> pieces) override
    {
        if (!plan_->Matches(this->Name))
            return TBase::WritePiecesAt(id, offset, pieces);
        std::vector<uint8_t> bytes;
        for (const std::span<const uint8_t> piece : pieces)
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        return WriteAt(id, offset, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    bool Flush() override
    {
        if (plan_->Matches(this->Name)) {
            std::lock_guard guard(plan_->Lock);
            if (plan_->Events++ == plan_->EndAt)
                End();
            if (plan_->Flushes++ == plan_->FailFlushAt)
                return false;
            Unflushed().clear();
        }
        return TBase::Flush();
    }

    bool LockRegion(int64_t offset, int64_t length) override
    {
        const bool taken = TBase::LockRegion(offset, length);
        if (plan_->Matches(this->Name)) {
            std::lock_guard guard(plan_->Lock);
            plan_->Locks.push_back({this->Name, offset, length, taken});
        }
        return taken;
    }

private:
    // One write (or cut, for a count of 0) of count bytes at position, as
    // the plan says: done by write(n) for the n bytes that reach the file.
    template <class TWrite> int32_t Faulted(int64_t position, int32_t count, TWrite write)
    {
        int step = -1;
        {
            std::lock_guard guard(plan_->Lock);
            if (plan_->Events++ == plan_->EndAt) {
                if (plan_->TornEnd && count > 1) {
                    KeepUnflushed(position, count / 2);
                    write(count / 2);
                }
                End();
            }
            if (count == 0) {
                if (plan_->Truncations++ == plan_->FailTruncateAt) {
                    ++plan_->FailedWrites;
                    return -1;
                }
            } else {
                step = plan_->Writes++;
                if (step == plan_->FailWriteAt) {
                    ++plan_->FailedWrites;
                    return -1;
                }
            }
        }
        if (step >= 0 && step == plan_->ShortWriteAt && count > 1) {
            std::lock_guard guard(plan_->Lock);
            ++plan_->FailedWrites;
            // Half the bytes reach the file; the caller sees a short count.
            KeepUnflushed(position, count / 2);
            return write(count / 2);
        }
        KeepUnflushed(position, count);
        return write(count);
    }

    // What one write or cut overwrote, to be put back by a power loss.
    struct TUnflushed {
        std::string File;
        int64_t Position;
        int64_t SizeBefore;
        std::vector<char> Bytes;
    };
    static std::vector<TUnflushed>& AllUnflushed()
    {
        static std::vector<TUnflushed> all;
        return all;
    }
    // This file's share of the kept images, found again by name.
    struct TFileImages {
        std::vector<TUnflushed>& All;
        std::string Name;
        void clear()
        {
            All.erase(std::remove_if(All.begin(), All.end(), [this](const TUnflushed& u) { return u.File == Name; }),
                      All.end());
        }
    };
    TFileImages Unflushed() { return {AllUnflushed(), this->Name}; }

    void KeepUnflushed(int64_t position, int32_t count)
    {
        if (!plan_->PowerLoss || this->Name.empty())
            return;
        const int handle = ::open(this->Name.c_str(), O_RDONLY);
        if (handle < 0)
            return;
        const int64_t size = ::lseek(handle, 0, SEEK_END);
        // A cut loses everything after the position.
        const int64_t length = count == 0 ? std::max<int64_t>(0, size - position) : count;
        TUnflushed image{this->Name, position, size, std::vector<char>(static_cast<size_t>(length))};
        const ssize_t got = ::pread(handle, image.Bytes.data(), image.Bytes.size(), position);
        image.Bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        ::close(handle);
        AllUnflushed().push_back(std::move(image));
    }

    [[noreturn]] void End()
    {
        if (plan_->PowerLoss) {
            auto& all = AllUnflushed();
            for (auto it = all.rbegin(); it != all.rend(); ++it) {
                const int handle = ::open(it->File.c_str(), O_WRONLY);
                if (handle < 0)
                    continue;
                if (!it->Bytes.empty() &&
                    ::pwrite(handle, it->Bytes.data(), it->Bytes.size(), it->Position) < 0) {
                    // Nothing to report to: the process ends either way.
                }
                if (::ftruncate(handle, it->SizeBefore) != 0) {
                    // As above.
                }
                ::close(handle);
            }
        }
        ::_exit(TFaultPlan::EndExitCode);
    }

    std::shared_ptr<TFaultPlan> plan_;
};

// Installs the faulty maker for its lifetime.
class TFaultInjection {
public:
    explicit TFaultInjection(std::shared_ptr<TFaultPlan> plan) : plan_(std::move(plan))
    {
        EngineFileList().SetFileFactory([plan = plan_](const std::string& name, bool inMemory) {
            std::unique_ptr<TAbstractFile> file;
            if (inMemory)
                file = std::make_unique<TFaultyFile<TMemoryFile>>(name, plan);
            else
                file = std::make_unique<TFaultyFile<TPhysicalFile>>(name, plan);
            return file;
        });
    }
    ~TFaultInjection() { EngineFileList().SetFileFactory({}); }
    TFaultInjection(const TFaultInjection&) = delete;
    TFaultInjection& operator=(const TFaultInjection&) = delete;

    TFaultPlan& Plan() { return *plan_; }

private:
    std::shared_ptr<TFaultPlan> plan_;
};

} // namespace tarn::test
