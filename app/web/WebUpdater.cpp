// The updater's run: probe, compare with the local copy, download when it
// changed (checked against its published SHA-256 when one is named) and give
// the copy the remote time.
#include "app/web/kviupdate.h"

#include "platform/sys/ProgramFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace tavix::app {

namespace {

// The first word of a checksum file ("<hex>  <name>" or the bare hex).
QByteArray ChecksumWord(const std::string& content)
{
    // `value(0)` gives an empty word for empty content, and the lower case matches the output of
    // `toHex()`, so a published "AB12..." equals a computed "ab12...".
    const QByteArray word = QByteArray::fromStdString(content).simplified().split(' ').value(0).toLower();
    // SHA-256 is 32 bytes, hence exactly 64 hex digits; anything else becomes the empty result
    // that AcceptDownload refuses.
    if (word.size() != 64)
        return {};
    for (char c : word)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return word;
}

} // namespace

TKVCustomWebUpdater::TKVCustomWebUpdater(QObject* owner) : TKVCustomWebComponent(owner) {}

QString TKVCustomWebUpdater::LocalPath() const
{
    // A relative name is joined to the program folder without adding a separator, so the folder
    // string has to end in one.
    if (FLocalFileName.isEmpty() || QFileInfo(FLocalFileName).isAbsolute())
        return FLocalFileName;
    return QString::fromStdString(sys::ProgramFolder()) + FLocalFileName;
}

QString TKVCustomWebUpdater::ProgressRemoteName() const
{
    return Host() + "/" + FRemoteFileName;
}

QString TKVCustomWebUpdater::ProgressLocalName() const
{
    return LocalPath();
}

bool TKVCustomWebUpdater::LocalFileChanged() const
{
    // FindRemoteFile reports an unknown length as 0; that counts as unchanged, so nothing is
    // downloaded unless OnFileCompare overrules it.
    if (FRemoteSize == 0)
        return false;
    struct stat info {};
    if (::stat(QFile::encodeName(LocalPath()).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    if (info.st_size != FRemoteSize)
        return true;
    // Process stamps the copy with the remote time, so after a download both are equal, say 1000
    // and 1000, and the next run skips. Without a remote time the size alone decides.
    return FRemoteFileTime.isValid() && info.st_mtim.tv_sec < FRemoteFileTime.toSecsSinceEpoch();
}

// Called on the closed temporary file before it is renamed; returning false discards it and keeps
// the old local copy.
bool TKVCustomWebUpdater::AcceptDownload(const std::string& path)
{
    if (FChecksumFileName.isEmpty())
        return true;
    // A sum fetched over plain HTTP proves nothing.
    if (Service() != TKVIService::isHTTPS)
        return false;
    std::string content;
    if (!ReadSmallFile(FChecksumFileName, content))
        return false;
    const QByteArray expected = ChecksumWord(content);
    QFile file(QFile::decodeName(path.c_str()));
    if (expected.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return hash.result().toHex() == expected;
}

void TKVCustomWebUpdater::Process()
{
    Connect();
    // A network path has no link, so Connected() is false there without meaning failure.
    if (!Connected() && Service() != TKVIService::isNetwork) {
        SetStatus(TKVIStatus::wrFailed);
    } else if (!FindRemoteFile(FRemoteFileName, FRemoteSize, FRemoteFileTime)) {
        SetStatus(RemoteFileMissing() ? TKVIStatus::wrNotFound : TKVIStatus::wrFailed);
    } else {
        SetAction(TKVIAction::waComparing);
        bool changed = LocalFileChanged();
        // The handler can overrule the comparison in either direction by changing `equal`.
        if (OnFileCompare) {
            bool equal = !changed;
            OnFileCompare(this, equal);
            changed = !equal;
        }
        SetAction(TKVIAction::waCompared);
        if (!changed) {
            SetStatus(TKVIStatus::wrSkipped);
        } else if (DownloadFile(FRemoteFileName, LocalPath(), FRemoteSize)) {
            if (FRemoteFileTime.isValid()) {
                // UTIME_OMIT leaves the access time alone; only the modification time is set, in
                // whole seconds.
                struct timespec times[2] = {{0, UTIME_OMIT}, {FRemoteFileTime.toSecsSinceEpoch(), 0}};
                ::utimensat(AT_FDCWD, QFile::encodeName(LocalPath()).constData(), times, 0);
            }
        } else {
            SetStatus(TKVIStatus::wrFailed);
        }
    }
    // When the copy was current, this also ends the probe's HTTP request, whose body was never
    // read.
    Disconnect();
}

} // namespace tavix::app
