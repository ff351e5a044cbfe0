// The file registry: one entry per file name and kind, shared by every
// handler of the process. Each operation holds the registry's Lock for its
// whole run, copies included, so no file opens or closes meanwhile.
#include "isam/base/FileList.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/MemoryFile.h"
#include "isam/base/OSErrors.h"
#include "isam/base/PathUtils.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/PhysicalFile.h"
#include "isam/base/StringUtils.h"
#include "isam/base/SystemInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace tarn {

namespace {

// Also the copy loop's end test: CopyChunks stops at the first read shorter than this, so the
// buffer and the requested length must both use it.
constexpr int32_t CopyChunkSize = 65536;

// A name without the blanks and control characters around it (as
// TrimBlanks), as a view: every open of a table looks its files up among all
// the files the process holds, and copying both names at each entry cost
// more than comparing them.
std::string_view WithoutBlanks(const std::string& name)
{
    // The casts keep bytes above 127 from turning negative and passing as blanks. " ab\t" gives
    // first 1 and last 3, so "ab"; a name of blanks alone gives an empty view. The view points
    // into name and must not outlive it.
    size_t first = 0, last = name.size();
    while (first < last && static_cast<uint8_t>(name[first]) <= ' ')
        ++first;
    while (last > first && static_cast<uint8_t>(name[last - 1]) <= ' ')
        --last;
    return std::string_view(name).substr(first, last - first);
}

bool SameName(const std::string& a, const std::string& b)
{
    // The views have no terminating zero, so the length goes along. Names of unequal length differ
    // at once, and two blank names match without a call to the compare.
    const std::string_view x = WithoutBlanks(a), y = WithoutBlanks(b);
    return x.size() == y.size() &&
           (x.empty() || CompareTextWithLocale(0, 0, x.data(), y.data(), x.size(), true) == TCompareResult::cmpEqual);
}

// Entries match names without case, so a disk name that matches two files
// would hand the second file's opener the first file: such a name is
// refused even when its entry is open already.
bool NameIsUnique(const std::string& name, bool inMemory)
{
    // The resolved path is dropped; just the verdict counts. Callers turn false into
    // -MapOSErrorCode(), so no other system call may come between.
    std::string path;
    return inMemory || ResolveDiskName(name, path);
}

// Guards the pointer below, not the registry's contents, which TFileList::Lock protects.
std::mutex registryLock;
TFileList* registry = nullptr;

} // namespace

// The caller holds Lock. Memory and disk files are separate name spaces, so one name may stand for
// an entry of each kind. The result still belongs to Files and dangles once the entry is erased.
TAbstractFile* TFileList::Find(const std::string& name, bool inMemory)
{
    for (const auto& file : Files)
        if (file->IsMemoryFile() == inMemory && SameName(file->Name, name))
            return file.get();
    return nullptr;
}

std::unique_ptr<TAbstractFile> MakeEngineFile(const std::string& name, bool inMemory)
{
    if (inMemory)
        return std::make_unique<TMemoryFile>(name);
    return std::make_unique<TPhysicalFile>(name);
}

void TFileList::SetFileFactory(TFileFactory factory)
{
    TSectionGuard guard(Lock);
    factory_ = std::move(factory);
}

TAbstractFile* TFileList::Register(const std::string& name, bool inMemory)
{
    // Makes no check for duplicates: callers run Find first, under the same Lock. The returned
    // pointer survives growth of Files, since the vector moves the owning pointers and not the
    // file objects.
    Files.push_back(factory_ ? factory_(name, inMemory) : MakeEngineFile(name, inMemory));
    return Files.back().get();
}

void TFileList::Unregister(TAbstractFile* file)
{
    // Frees the file object too, so the caller's pointer is dead afterwards. An unregistered
    // pointer changes nothing.
    std::erase_if(Files, [&](const std::unique_ptr<TAbstractFile>& entry) { return entry.get() == file; });
}

bool TFileList::Withdraw(std::initializer_list<TAbstractFile*> files,
                         std::vector<std::unique_ptr<TAbstractFile>>& withdrawn)
{
    TSectionGuard guard(Lock);
    // Searches afresh at each use, because every erase below invalidates iterators into Files.
    const auto entry = [this](TAbstractFile* file) {
        return std::find_if(Files.begin(), Files.end(), [file](const std::unique_ptr<TAbstractFile>& registered) {
            return registered.get() == file;
        });
    };
    // All files are checked before the first is moved, so false leaves both the registry and
    // withdrawn as they were. A file listed twice is refused here: its second look-up below would
    // find no entry to move.
    for (TAbstractFile* file : files)
        if (!file || !file->IsMemoryFile() || entry(file) == Files.end() ||
            std::count(files.begin(), files.end(), file) != 1)
            return false;
    for (TAbstractFile* file : files) {
        const auto it = entry(file);
        withdrawn.push_back(std::move(*it));
        Files.erase(it);
    }
    return true;
}

bool TFileList::Restore(std::vector<std::unique_ptr<TAbstractFile>>& files)
{
    TSectionGuard guard(Lock);
    // Each name is checked against the registry and against the files before it, so "T1" and "t1 "
    // in one call are refused. Nothing moves until all have passed.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i] || Find(files[i]->Name, true))
            return false;
        for (size_t j = 0; j < i; ++j)
            if (SameName(files[j]->Name, files[i]->Name))
                return false;
    }
    for (auto& file : files)
        Files.push_back(std::move(file));
    // The moves left null pointers behind; clearing shows the caller that it owns nothing any
    // more.
    files.clear();
    return true;
}

int32_t TFileList::CreateNew(const std::string& name, bool inMemory, TAbstractFile*& file, bool temporary)
{
    // CopyTo calls this while it already holds Lock, so the section has to let its own thread
    // enter again.
    TSectionGuard guard(Lock);
    file = Find(name, inMemory);
    if (file && !NameIsUnique(name, inMemory)) {
        file = nullptr;
        return -MapOSErrorCode();
    }
    // An idle entry, such as a plain memory file kept after its last close, is reused and emptied;
    // one with openers is refused, whatever mode they chose.
    if (file && file->OpenerCount() > 0) {
        file = nullptr;
        return -TARN_OSEACCES;
    }
    if (!file)
        file = Register(name, inMemory);
    file->Exclusive = true;
    file->Temporary = temporary;
    const int32_t result = file->CreateNew();
    // A disk entry that did not come into being is not kept: it would make
    // a missing file look present.
    if (result < 0 && !inMemory) {
        Unregister(file);
        file = nullptr;
    }
    return result;
}

int32_t TFileList::Open(const std::string& name, bool inMemory, TAbstractFile*& file, bool& readOnlyAttribute,
                        bool& readOnly, bool exclusive, bool temporary)
{
    TSectionGuard guard(Lock);
    file = Find(name, inMemory);
    if (file && !NameIsUnique(name, inMemory)) {
        file = nullptr;
        return -MapOSErrorCode();
    }
    // A memory file exists only as an entry, so a missing entry means no such file. A disk file is
    // registered first and its own Open decides whether it exists.
    if (!file) {
        if (inMemory)
            return -TARN_OSENOENT;
        file = Register(name, false);
        file->Exclusive = exclusive;
        file->Temporary = temporary;
    } else if (file->OpenerCount() > 0) {
        // Sharing needs both sides to be non-exclusive. Whoever joins leaves Exclusive and
        // Temporary as the first opener set them; its own temporary argument is ignored.
        if (file->Exclusive || exclusive) {
            file = nullptr;
            return -TARN_OSEACCES;
        }
    } else {
        // No opener is left, so this one sets the modes anew. A plain memory file opened with
        // temporary set is therefore freed at its last close.
        file->Exclusive = exclusive;
        file->Temporary = temporary;
    }
    const int32_t result = file->Open();
    if (result < 0) {
        // A failed open must not free an object that earlier openers still use, nor a memory file,
        // whose contents would go with it.
        if (!inMemory && file->OpenerCount() == 0)
            Unregister(file);
        file = nullptr;
        return result;
    }
    readOnly = file->ReadOnly;
    readOnlyAttribute = file->ReadOnlyAttribute;
    return result;
}

void TFileList::Close(TAbstractFile* file, bool inMemory, int32_t openerId)
{
    TSectionGuard guard(Lock);
    // Looks the address up before touching the object: a withdrawn file may already have been
    // freed by its owner, and its openers' closes end here.
    auto it = std::find_if(Files.begin(), Files.end(),
                           [&](const std::unique_ptr<TAbstractFile>& entry) { return entry.get() == file; });
    if (it == Files.end())
        return;
    if (file->OpenerCount() > 0)
        file->Close(openerId);
    if (file->OpenerCount() > 0)
        return;
    if (inMemory && !file->Temporary)
        return;
    Files.erase(it);
}

int32_t TFileList::Rename(const std::string& name, bool inMemory, const std::string& newName)
{
    TSectionGuard guard(Lock);
    TAbstractFile* file = Find(name, inMemory);
    if (file && file->OpenerCount() > 0)
        return -TARN_OSEACCES;
    // The target may be the file itself, as when "Orders" becomes "ORDERS": both names find the
    // same entry, and the rename goes ahead.
    TAbstractFile* target = Find(newName, inMemory);
    if (target && target != file)
        return -TARN_OSEACCES;
    if (file)
        return file->Rename(newName);
    if (inMemory)
        return -TARN_OSENOENT;
    // A disk file nobody has registered is renamed through a short-lived object that does not
    // enter Files.
    TPhysicalFile passing(name);
    return passing.Rename(newName);
}

int32_t TFileList::Delete(const std::string& name, bool inMemory)
{
    TSectionGuard guard(Lock);
    TAbstractFile* file = Find(name, inMemory);
    if (file && file->OpenerCount() > 0)
        return -TARN_OSEACCES;
    if (file) {
        // The entry goes after the delete has succeeded; on failure the file stays registered and
        // can still be found.
        const int32_t result = file->Delete();
        if (result < 0)
            return result;
        Unregister(file);
        return 0;
    }
    if (inMemory)
        return -TARN_OSENOENT;
    TPhysicalFile passing(name);
    return passing.Delete();
}

bool TFileList::Exists(const std::string& name, bool inMemory)
{
    TSectionGuard guard(Lock);
    // An entry alone counts as existence, with no look at the disk; this is why failed disk opens
    // and creates drop theirs.
    if (Find(name, inMemory))
        return true;
    return !inMemory && DiskFileExists(name);
}

void TFileList::GetNames(bool inMemory, const std::string& pattern, bool withExtension, std::vector<std::string>& list)
{
    TSectionGuard guard(Lock);
    list.clear();
    if (!inMemory) {
        ListDiskFiles(list, pattern, withExtension);
        return;
    }
    for (const auto& file : Files) {
        // The pattern is matched against the whole name, folder included, though the list receives
        // just the last part: "x:\t\a.dat" is listed as "a.dat". Equal file names in different
        // folders appear once for each.
        const std::string name = TrimBlanks(file->Name);
        if (!file->IsMemoryFile() || !NameMatchesPattern(name, TrimBlanks(pattern), false, ""))
            continue;
        // npos + 1 is 0: a name without a folder is its own file-name part.
        const std::string fileName = name.substr(name.find_last_of("\\/:") + 1);
        list.push_back(withExtension ? fileName : StripFileExtension(fileName, ""));
    }
}

int32_t TFileList::CopyChunks(TAbstractFile* source, int32_t sourceId, TAbstractFile* destination,
                              int32_t destinationId, void* userData, TCopyProgressEvent progress,
                              uint16_t progressStep)
{
    std::vector<uint8_t> chunk(CopyChunkSize);
    // The size serves the progress figures alone; the loop ends on a short read. Both openers'
    // positions are moved to the start and end up behind the copied bytes.
    const int64_t size = source->Seek(sourceId, 2, 0);
    source->Seek(sourceId, 0, 0);
    destination->Seek(destinationId, 0, 0);
    int64_t done = 0;
    int lastReported = 0;
    int32_t got = 0;
    do {
        got = source->Read(sourceId, chunk.data(), CopyChunkSize);
        if (got < 0)
            return -TARN_READERR;
        if (got > 0) {
            if (destination->Write(destinationId, chunk.data(), got) != got)
                return -TARN_WRITEERR;
            done += got;
            if (progress && size > 0) {
                // For 150000 bytes the reads are 65536, 65536 and 18928, giving 43, 87 and 100
                // percent. With a step of 50 just 87 is reported, as 100 is below 87 + 50, so
                // callers cannot count on a final 100. A step of 0 reports every chunk.
                const int percent = static_cast<int>(done * 100 / size);
                if (percent >= lastReported + progressStep) {
                    progress(userData, static_cast<uint16_t>(percent > 100 ? 100 : percent));
                    lastReported = percent;
                }
            }
        }
    } while (got == CopyChunkSize);
    return 0;
}

int32_t TFileList::CopyTo(TAbstractFile* source, int32_t sourceOpenerId, bool inMemory,
                          const std::string& destinationName, bool compress, void* userData,
                          TCopyProgressEvent progress, uint16_t progressStep)
{
    if (compress)
        return -TARN_COMPRESS;
    TSectionGuard guard(Lock);
    TAbstractFile* destination = nullptr;
    // Copying a registered file onto its own name and kind fails here, because the source opener
    // makes the entry count as in use. Nothing has been emptied by then.
    const int32_t destinationId = CreateNew(destinationName, inMemory, destination, false);
    if (destinationId < 0)
        return destinationId;
    const int32_t result = CopyChunks(source, sourceOpenerId, destination, destinationId, userData, progress,
                                      progressStep);
    Close(destination, inMemory, destinationId);
    return result;
}

int32_t TFileList::CopyFrom(TAbstractFile* destination, int32_t destinationOpenerId, bool inMemory,
                            const std::string& sourceName, bool compress, void* userData,
                            TCopyProgressEvent progress, uint16_t progressStep)
{
    if (compress)
        return -TARN_COMPRESS;
    TSectionGuard guard(Lock);
    TAbstractFile* source = nullptr;
    bool readOnlyAttribute = false, readOnly = false;
    // Exclusive, so a source with any opener is refused, including the destination's own file.
    const int32_t sourceId = Open(sourceName, inMemory, source, readOnlyAttribute, readOnly, true, false);
    if (sourceId < 0)
        return sourceId;
    int32_t result = CopyChunks(source, sourceId, destination, destinationOpenerId, userData, progress, progressStep);
    // The destination may have been longer than the source: cut its old tail.
    if (result == 0 && destination->Write(destinationOpenerId, nullptr, 0) != 0)
        result = -MapOSErrorCode();
    Close(source, inMemory, sourceId);
    return result;
}

TFileList& EngineFileList()
{
    // The lock is released on return, so the reference is good only until FreeEngineFileList runs.
    std::lock_guard guard(registryLock);
    if (!registry)
        registry = new TFileList();
    return *registry;
}

void FreeEngineFileList()
{
    // No thread may still be using the registry. Memory files lose their contents here; a later
    // EngineFileList call starts with an empty registry.
    std::lock_guard guard(registryLock);
    delete registry;
    registry = nullptr;
}

void ListFileNames(std::vector<std::string>& list, const std::string& pattern, bool inMemory, bool withExtension)
{
    EngineFileList().GetNames(inMemory, pattern, withExtension, list);
}

bool EngineFileExists(const std::string& name, bool inMemory) { return EngineFileList().Exists(name, inMemory); }

std::string UniqueTempFileName(const std::string& directory, const std::string& extension, bool inMemory)
{
    const std::string folder = EnsureTrailingBackslash(directory.empty() && !inMemory ? TempDirectoryName() : directory);
    // Thread 1234567 gives "12345", so threads can share a prefix; the counter then tells their
    // names apart.
    const std::string threadDigits = std::to_string(std::llabs(static_cast<long long>(gettid()))).substr(0, 5);
    for (uint64_t counter = 0;; ++counter) {
        const std::string name = folder + threadDigits + std::to_string(counter) + extension;
        if (EngineFileExists(name, inMemory))
            continue;
        // A memory name is not reserved: it stays free until the caller creates the file.
        if (inMemory)
            return name;
        // Another process may create the name after the check above; O_EXCL then fails with EEXIST
        // and the next counter is tried.
        const int fd = open(NativeFileName(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        // Any other error, such as a missing folder, would repeat for every counter and keep the
        // loop running forever.
        if (errno != EEXIST) {
            // The caller's create reports why the folder takes no file.
            SetLastOSError(errno);
            return name;
        }
    }
}

} // namespace tarn
