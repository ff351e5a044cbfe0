// The engine session: settings, table passwords and the reference-counted
// list of open databases. A remote session sends its password and database
// requests to its server (the link itself is in SessionRemote.cpp).
#include "isam/engine/DataSession.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/base/SystemInfo.h"
#include "isam/engine/WorkTable.h"

#include <algorithm>
#include <sys/stat.h>

namespace tarn {

namespace {

// A folder's text with either separator as "/" and without surrounding
// blanks or a trailing separator.
std::string FolderText(const std::string& path)
{
    std::string text = TrimBlanks(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Two database paths name the same folder when both exist and are one
// directory (device and inode), or when neither exists and their texts
// agree. Letter case counts: on Linux /x/Db and /x/DB are two folders.
bool SameFolder(const std::string& a, const std::string& b)
{
    const std::string x = FolderText(a), y = FolderText(b);
    // One text names one folder, whether it exists or not: every statement
    // finds its session's folders this way, without looking at the disk.
    if (x == y)
        return true;
    // No folder is named by the empty text (the memory database's): it
    // differs from every other without a look either.
    if (x.empty() || y.empty())
        return false;
    struct stat first {}, second {};
    const bool firstExists = stat(x.c_str(), &first) == 0 && S_ISDIR(first.st_mode);
    const bool secondExists = stat(y.c_str(), &second) == 0 && S_ISDIR(second.st_mode);
    if (firstExists && secondExists)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return !firstExists && !secondExists && x == y;
}

bool SameName(const std::string& a, const std::string& b)
{
    const std::string x = TrimBlanks(a), y = TrimBlanks(b);
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) { return UpperCaseChar1252(p) == UpperCaseChar1252(q); });
}

} // namespace

TDataSession::TDataSession(bool serverMode)
    : serverMode_(serverMode),
      startupDirectory_(EnsureTrailingBackslash(TrimBlanks(CurrentDirectoryName()))),
      privateDirectory_(TempDirectoryName())
{
}

TDataSession::~TDataSession()
{
    CloseConnection();
    WipeRequest();
    SetRemotePassword({});
    // Each block wipes itself as it goes, last first.
    while (!passwords_.empty())
        passwords_.pop_back();
    FreeDirectories();
}

namespace {

// Stores a changed setting and has a logged-in remote session tell its
// server.
template <typename T> bool ChangeSetting(T& setting, T value)
{
    if (setting == value)
        return false;
    setting = value;
    return true;
}

} // namespace

void TDataSession::SetProgressSteps(uint16_t steps)
{
    if (ChangeSetting(progressSteps_, steps) && remote_ && loggedIn_)
        SendSessionParams();
}

uint16_t TDataSession::GetProgressStepPercent() const
{
    return progressSteps_ == 0 ? 100 : static_cast<uint16_t>(100 / progressSteps_);
}

void TDataSession::SetForceBufferFlush(bool value)
{
    if (ChangeSetting(forceBufferFlush_, value) && remote_ && loggedIn_)
        SendSessionParams();
}

void TDataSession::SetStrictChangeDetection(bool value)
{
    if (ChangeSetting(strictChangeDetection_, value) && remote_ && loggedIn_)
        SendSessionParams();
}

void TDataSession::SetLockRetryCount(uint8_t value)
{
    if (ChangeSetting(lockRetryCount_, value) && remote_ && loggedIn_)
        SendSessionParams();
}

void TDataSession::SetLockWaitTime(uint16_t value)
{
    if (ChangeSetting(lockWaitTime_, value) && remote_ && loggedIn_)
        SendSessionParams();
}

void TDataSession::SetLockProtocol(TLockProtocol value)
{
    // Servers before 30400 know no lock protocol.
    if (ChangeSetting(lockProtocol_, value) && remote_ && loggedIn_ && serverVersion_ >= 30400)
        SendSessionParams();
}

void TDataSession::SetPrivateDirectory(const std::string& directory)
{
    privateDirectory_ = directory.empty() ? std::string() : EnsureTrailingBackslash(directory);
}

std::string TDataSession::GetTempDirectory() const
{
    if (!privateDirectory_.empty())
        return privateDirectory_;
    // Without a folder of its own the session's temporary tables go to the
    // process's private folder, which goes at exit (or, after a kill, when
    // the next process starts), never to the folder it was started in.
    const std::string folder = TempDirectoryName();
    if (folder.empty())
        RaiseEngineError(TARN_OSEACCES, EngineErrorContext{.Table = "temporary table"});
    return EnsureTrailingBackslash(folder);
}

void TDataSession::SetRemote(bool value)
{
    if (connected_)
        return;
    remote_ = value;
    // A remote session has no in-memory database of its own to keep idle.
    if (remote_)
        idleMemory_.reset();
}

void TDataSession::SetNoCompression(bool value)
{
    if (!connected_)
        noCompression_ = value;
}

std::string TDataSession::GetServerText() const { return !RemoteHost.empty() ? RemoteHost : RemoteAddress; }

void TDataSession::SendPasswordRequest(int16_t code, const std::string* password)
{
    EnsureConnected();
    SetRequestCode(code);
    BeginRequest();
    if (password)
        AddRequestText(*password);
    FinishRequest();
    try {
        SendRequest();
    } catch (...) {
        WipeRequest();
        throw;
    }
    WipeRequest();
    CheckReplyError();
}

void TDataSession::AddPassword(const std::string& password)
{
    if (remote_)
        return SendPasswordRequest(RequestAddPassword, &password);
    if (password.empty() || HasPassword(password))
        return;
    passwords_.push_back(std::make_unique<TTablePassword>(password));
}

void TDataSession::RemovePassword(const std::string& password)
{
    if (remote_)
        return SendPasswordRequest(RequestDelPassword, &password);
    const auto found = std::find_if(passwords_.begin(), passwords_.end(),
                                    [&](const auto& entry) { return entry->Equals(password); });
    if (found != passwords_.end())
        passwords_.erase(found);
}

void TDataSession::RemoveAllPasswords()
{
    if (remote_)
        return SendPasswordRequest(RequestDelAllPasswords, nullptr);
    while (!passwords_.empty())
        passwords_.pop_back();
}

bool TDataSession::HasPassword(const std::string& password) const
{
    return std::any_of(passwords_.begin(), passwords_.end(),
                       [&](const auto& entry) { return entry->Equals(password); });
}

TDataDirectory& TDataSession::OpenDirectory(const std::string& name, const std::string& path, bool noServerRequest)
{
    if (remote_) {
        if (!noServerRequest)
            EnsureConnected();
        // Remote databases (and the placeholder database of remote query
        // results) are found by name.
        for (const auto& directory : directories_)
            if (SameName(directory->Name(), name)) {
                directory->AddReference();
                return *directory;
            }
        int32_t handle = 0;
        if (!noServerRequest) {
            SetRequestCode(RequestOpenDataDir);
            BeginRequest();
            AddRequestText(name);
            FinishRequest();
            SendRequest();
            CheckReplyError();
            handle = ReadReplyValue<int32_t>();
        }
        directories_.push_back(std::make_unique<TDataDirectory>(*this, name, std::string()));
        directories_.back()->RemoteHandle = handle;
        directories_.back()->AddReference();
        return *directories_.back();
    }
    const bool memory = SameName(name, MemoryDatabaseName);
    std::string directoryPath = EnsureTrailingBackslash(path);
    if (directoryPath.empty() && !memory)
        directoryPath = startupDirectory_;
    for (const auto& directory : directories_)
        if (SameFolder(directory->Path(), directoryPath)) {
            directory->AddReference();
            return *directory;
        }
    if (memory && idleMemory_ && SameFolder(idleMemory_->Path(), directoryPath) &&
        idleMemory_->Name() == ToShortString(name)) {
        directories_.push_back(std::move(idleMemory_));
        directories_.back()->AddReference();
        return *directories_.back();
    }
    // Work tables a killed process left in the folder go before anyone
    // lists or opens it.
    if (!memory)
        SweepStaleWorkTables(NativeFileName(directoryPath.substr(0, directoryPath.size() - 1)) + "/");
    directories_.push_back(std::make_unique<TDataDirectory>(*this, name, directoryPath));
    directories_.back()->AddReference();
    return *directories_.back();
}

void TDataSession::CloseDirectory(TDataDirectory* directory, bool noServerRequest)
{
    const auto found = std::find_if(directories_.begin(), directories_.end(),
                                    [&](const auto& entry) { return entry.get() == directory; });
    if (found == directories_.end() || directory->ReferenceCount() == 0)
        return;
    directory->ReleaseReference();
    if (directory->ReferenceCount() > 0)
        return;
    if (remote_ && !noServerRequest) {
        // The directory goes whatever the server answers.
        try {
            SendHandleRequest(RequestCloseDataDir, directory->RemoteHandle);
        } catch (const ETarnEngineError&) {
        }
    }
    if (!remote_ && directory->IsMemory() && directory->HasSpareResult() && directory->TableCount() == 0 &&
        !directory->InTransaction()) {
        idleMemory_ = std::move(*found);
        directories_.erase(found);
        return;
    }
    directories_.erase(found);
}

void TDataSession::FreeDirectories()
{
    idleMemory_.reset();
    directories_.clear();
}

bool TDataSession::HasDirectoryNamed(const std::string& name) const
{
    return std::any_of(directories_.begin(), directories_.end(),
                       [&](const auto& directory) { return SameName(directory->Name(), name); });
}

} // namespace tarn
