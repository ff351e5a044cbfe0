// The engine session: settings, table passwords and the reference-counted
// list of open databases. Work that needs a server connection belongs to the
// remote-session client; until a connection is open it fails with the
// connection error, and nothing is done locally in its place.
#include "isam/engine/DataSession.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/base/SystemInfo.h"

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
    // Each block wipes itself as it goes, last first.
    while (!passwords_.empty())
        passwords_.pop_back();
    FreeDirectories();
}

void TDataSession::SetProgressSteps(uint16_t steps) { progressSteps_ = steps; }

uint16_t TDataSession::GetProgressStepPercent() const
{
    return progressSteps_ == 0 ? 100 : static_cast<uint16_t>(100 / progressSteps_);
}

void TDataSession::SetForceBufferFlush(bool value) { forceBufferFlush_ = value; }
void TDataSession::SetStrictChangeDetection(bool value) { strictChangeDetection_ = value; }
void TDataSession::SetLockRetryCount(uint8_t value) { lockRetryCount_ = value; }
void TDataSession::SetLockWaitTime(uint16_t value) { lockWaitTime_ = value; }
void TDataSession::SetLockProtocol(TLockProtocol value) { lockProtocol_ = value; }

void TDataSession::SetPrivateDirectory(const std::string& directory)
{
    privateDirectory_ = directory.empty() ? std::string() : EnsureTrailingBackslash(directory);
}

std::string TDataSession::GetTempDirectory() const
{
    return privateDirectory_.empty() ? startupDirectory_ : privateDirectory_;
}

void TDataSession::SetRemote(bool value)
{
    if (!connected_)
        remote_ = value;
}

void TDataSession::SetNoCompression(bool value)
{
    if (!connected_)
        noCompression_ = value;
}

std::string TDataSession::GetServerText() const { return !RemoteHost.empty() ? RemoteHost : RemoteAddress; }

void TDataSession::RaiseNotConnected() const
{
    RaiseEngineError(TARN_REMOTECONNECT, EngineErrorContext{.Server = GetServerText()});
}

void TDataSession::AddPassword(const std::string& password)
{
    if (remote_)
        RaiseNotConnected();
    if (password.empty() || HasPassword(password))
        return;
    passwords_.push_back(std::make_unique<TTablePassword>(password));
}

void TDataSession::RemovePassword(const std::string& password)
{
    if (remote_)
        RaiseNotConnected();
    const auto found = std::find_if(passwords_.begin(), passwords_.end(),
                                    [&](const auto& entry) { return entry->Equals(password); });
    if (found != passwords_.end())
        passwords_.erase(found);
}

void TDataSession::RemoveAllPasswords()
{
    if (remote_)
        RaiseNotConnected();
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
            RaiseNotConnected();
        // The placeholder database of remote query results: found by name.
        for (const auto& directory : directories_)
            if (SameName(directory->Name(), name)) {
                directory->AddReference();
                return *directory;
            }
        directories_.push_back(std::make_unique<TDataDirectory>(*this, name, std::string()));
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
    directories_.push_back(std::make_unique<TDataDirectory>(*this, name, directoryPath));
    directories_.back()->AddReference();
    return *directories_.back();
}

void TDataSession::CloseDirectory(TDataDirectory* directory, bool /*noServerRequest*/)
{
    const auto found = std::find_if(directories_.begin(), directories_.end(),
                                    [&](const auto& entry) { return entry.get() == directory; });
    if (found == directories_.end() || directory->ReferenceCount() == 0)
        return;
    directory->ReleaseReference();
    if (directory->ReferenceCount() > 0)
        return;
    // A remote session would tell the server here; with no connection open
    // there is nobody to tell, and errors of that exchange are ignored anyway.
    directories_.erase(found);
}

void TDataSession::FreeDirectories() { directories_.clear(); }

} // namespace tarn
