// The process-wide registry of the engine's shared files (memory and disk),
// and the file-name services built on it. Registry operations never raise:
// they return an opener id, 0, or a negative engine error code (-11010 no
// such file, -11013 in use, minus the mapped code of a failed system call).
// Lock order: the registry's Lock before any file's Lock.
#pragma once

#include "isam/base/AbstractFile.h"
#include "isam/base/CriticalSection.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// Makes the shared file object for a name: a TMemoryFile or a TPhysicalFile.
// Tests install their own maker to wrap the files' writes with faults.
using TFileFactory = std::function<std::unique_ptr<TAbstractFile>(const std::string& name, bool inMemory)>;

// Copy progress: the caller's data and the percent done (0 to 100).
using TCopyProgressEvent = void (*)(void* userData, uint16_t percent);

class TFileList {
public:
    TFileList() = default;
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    // Creates or empties a file and opens it exclusively.
    int32_t CreateNew(const std::string& name, bool inMemory, TAbstractFile*& file, bool temporary);
    int32_t Open(const std::string& name, bool inMemory, TAbstractFile*& file, bool& readOnlyAttribute,
                 bool& readOnly, bool exclusive, bool temporary);
    // After the last opener a disk file or a temporary memory file is
    // unregistered and freed; a plain memory file keeps its contents.
    void Close(TAbstractFile* file, bool inMemory, int32_t openerId);
    // The target name must be free; an open file is refused.
    int32_t Rename(const std::string& name, bool inMemory, const std::string& newName);
    int32_t Delete(const std::string& name, bool inMemory);
    bool Exists(const std::string& name, bool inMemory);
    void GetNames(bool inMemory, const std::string& pattern, bool withExtension, std::vector<std::string>& list);
    // Copies the source opener's whole file into a new file of that name,
    // 64 KB at a time. A compressed copy is refused (-15001).
    int32_t CopyTo(TAbstractFile* source, int32_t sourceOpenerId, bool inMemory, const std::string& destinationName,
                   bool compress, void* userData, TCopyProgressEvent progress, uint16_t progressStep);
    // Copies a file, opened exclusively for the copy, over the destination
    // opener's file, which is then cut to the copied length.
    int32_t CopyFrom(TAbstractFile* destination, int32_t destinationOpenerId, bool inMemory,
                     const std::string& sourceName, bool compress, void* userData, TCopyProgressEvent progress,
                     uint16_t progressStep);

    // Takes memory files out of the registry, all or none, with their
    // openers and contents, onto the end of withdrawn: no name look-up,
    // listing, open, create or delete of any session finds them until they
    // are put back. False when any is not registered or is no memory file.
    bool Withdraw(std::initializer_list<TAbstractFile*> files,
                  std::vector<std::unique_ptr<TAbstractFile>>& withdrawn);
    // Puts withdrawn memory files back under their names, all or none:
    // false, leaving them with the caller, when any name is registered
    // meanwhile. A withdrawn file is freed by its owner; its openers'
    // closes then find nothing to close here.
    bool Restore(std::vector<std::unique_ptr<TAbstractFile>>& files);

    // Files registered afterwards are made by the factory; an empty one
    // restores the default.
    void SetFileFactory(TFileFactory factory);

    TCriticalSection Lock;
    std::vector<std::unique_ptr<TAbstractFile>> Files;

private:
    TAbstractFile* Find(const std::string& name, bool inMemory);
    TAbstractFile* Register(const std::string& name, bool inMemory);
    void Unregister(TAbstractFile* file);
    int32_t CopyChunks(TAbstractFile* source, int32_t sourceId, TAbstractFile* destination, int32_t destinationId,
                       void* userData, TCopyProgressEvent progress, uint16_t progressStep);

    TFileFactory factory_;
};

// The default maker of shared files.
std::unique_ptr<TAbstractFile> MakeEngineFile(const std::string& name, bool inMemory);

// The registry, made on first use; FreeEngineFileList frees it with every
// file it holds (engine shut-down).
TFileList& EngineFileList();
void FreeEngineFileList();

void ListFileNames(std::vector<std::string>& list, const std::string& pattern, bool inMemory, bool withExtension);
bool EngineFileExists(const std::string& name, bool inMemory);
// directory + the first five digits of the thread id + a counter + the
// extension, with the lowest counter no file has. A disk name is created
// right here, empty, exclusively and with mode 0600, so no other process can
// take it or plant a link under it; an empty directory means the private
// temporary folder.
std::string UniqueTempFileName(const std::string& directory, const std::string& extension, bool inMemory);

} // namespace tarn
