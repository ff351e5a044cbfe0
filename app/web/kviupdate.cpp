// The transfer itself: one libcurl easy handle driven by a multi handle, so
// the body of the request that the probe sent is read block by block, and
// downloads land in a temporary file that replaces the local one only when
// they are complete.
#include "app/web/kviupdate.h"

#include "app/web/InetForms.h"
#include "platform/sys/TempFiles.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavix::app {

namespace {

constexpr std::size_t BlockSize = 1025;
// Received body the link holds before it pauses the server.
constexpr std::size_t BufferLimit = 64 * 1024;
// Largest body ReadSmallFile accepts; a longer one is refused, not cut.
constexpr std::size_t SmallFileLimit = 4096;

// Decides from the text alone, with no name lookup: "localhost", 127.x.x.x and ::1 qualify, while
// another name that resolves to this machine does not. AskCredentials and Connect use it to decide
// where a logon may go in the clear.
bool IsLoopback(const QString& host)
{
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    // An IPv6 host may come in URL form; "[::1]" becomes "::1", as inet_pton does not accept
    // brackets.
    QString bare = host;
    if (bare.startsWith('[') && bare.endsWith(']'))
        bare = bare.mid(1, bare.size() - 2);
    const QByteArray text = bare.toLatin1();
    unsigned char address[16];
    if (inet_pton(AF_INET, text.constData(), address) == 1)
        return address[0] == 127;
    static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, text.constData(), address) == 1 && std::memcmp(address, loopback6, 16) == 0;
}

// `write` may take only part of the data, so the loop advances until all of it is out; 1000 bytes
// can go as 600 and then 400. An interrupted call is repeated, and any other error leaves the file
// partly written for the caller to discard.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

QString InetActionText(TKVIAction action)
{
    switch (action) {
    case TKVIAction::waConnecting: return "Connecting...";
    case TKVIAction::waConnected: return "Connected.";
    case TKVIAction::waFileSearch: return "File search...";
    case TKVIAction::waFileFound: return "File found.";
    case TKVIAction::waComparing: return "Comparing...";
    case TKVIAction::waCompared: return "Compared.";
    case TKVIAction::waDownloading: return "Downloading...";
    case TKVIAction::waDownloaded: return "Downloaded.";
    case TKVIAction::waDisconnecting: return "Disconnecting...";
    case TKVIAction::waDisconnected: return "Disconnected.";
    case TKVIAction::waIdle: break;
    }
    return {};
}

// The percentage is rounded down and not capped: 1000 of 3000 gives 33%. A total of 0 means the
// length is unknown, so no percentage can be formed.
QString InetProgressText(qint64 current, qint64 total)
{
    if (total <= 0)
        return QString("Downloaded %1 bytes").arg(current);
    return QString("Downloaded %1 of %2 bytes (%3%)").arg(current).arg(total).arg(current * 100 / total);
}

// The Internet handle (multi), the connection handle (easy) and the request
// (the easy handle while it is added to the multi handle), or for a path the
// open source file.
struct TKVCustomWebComponent::Link {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // True while `easy` is attached to `multi`. The probe leaves it true for HTTP so that
    // DownloadFile can go on reading the same response.
    bool request = false;
    // Set once a final response head has been read or body data has arrived; the HTTP probe stops
    // waiting at that point.
    bool headersDone = false;
    // The transfer has ended, well or badly, and `result` is final; unread bytes may still sit in
    // `body`.
    bool done = false;
    // OnBody refused a block because the buffer was full; Read resumes the transfer once the
    // buffer is drained.
    bool paused = false;
    CURLcode result = CURLE_OK;
    int statusCode = 0;
    std::string body;
    // Bytes of `body` before this index were already handed out, so the unread part is body.size()
    // - bodyPos.
    std::size_t bodyPos = 0;
    // When this is 0 or more, Read takes its data from this descriptor and libcurl is not
    // involved. The link owns it and CloseRequest closes it.
    int sourceFd = -1;
    int timeout = 60;

    ~Link()
    {
        // The easy handle has to leave the multi handle before either is cleaned up, so the
        // request is closed first.
        CloseRequest();
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* link = static_cast<Link*>(user);
        const std::string line(data, size * count);
        // Each status line starts a new response head. For "HTTP/1.1 200 OK" the number after the
        // first space gives 200; a line without a space gives 0.
        if (line.rfind("HTTP/", 0) == 0) {
            const auto space = line.find(' ');
            link->statusCode = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
            // A blank line ends a head, but an interim 1xx response such as 100 is followed by the
            // real one, so it does not set headersDone.
            link->headersDone = false;
        } else if ((line == "\r\n" || line == "\n") && link->statusCode >= 200) {
            link->headersDone = true;
        }
        return size * count;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* link = static_cast<Link*>(user);
        // The limit is tested before appending, so the buffer can exceed it by one block. After a
        // pause libcurl delivers the refused block again, so nothing is lost.
        if (link->body.size() - link->bodyPos >= BufferLimit) {
            link->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Everything has been read, so the storage is reused; otherwise `body` would grow with the
        // whole download.
        if (link->bodyPos == link->body.size()) {
            link->body.clear();
            link->bodyPos = 0;
        }
        link->body.append(data, size * count);
        link->headersDone = true;
        return size * count;
    }

    void StartRequest()
    {
        // An easy handle that is still attached cannot be added again. Closing first also drops
        // the unread remainder of the previous response, after which all per-request state starts
        // afresh.
        CloseRequest();
        body.clear();
        bodyPos = 0;
        headersDone = false;
        done = false;
        paused = false;
        result = CURLE_OK;
        statusCode = 0;
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            throw std::runtime_error("request");
        request = true;
    }

    // Detaches the request but keeps the easy handle with its options, credentials included, for
    // the next StartRequest. Calling it again does nothing.
    void CloseRequest()
    {
        if (request)
            curl_multi_remove_handle(multi, easy);
        request = false;
        if (sourceFd >= 0)
            ::close(sourceFd);
        sourceFd = -1;
    }

    // Drives the transfer until `ready` holds or it ends; a transfer that
    // brings nothing within the timeout ends as timed out.
    template <typename Ready>
    void Pump(Ready ready)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        while (request && !done) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            // The result of a finished transfer arrives only as a message, so the queue is emptied
            // after every step; `done` and `result` come from here or from the timeout below.
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    done = true;
                    result = message->data.result;
                }
            }
            if (done || ready())
                return;
            if (std::chrono::steady_clock::now() > deadline) {
                done = true;
                result = CURLE_OPERATION_TIMEDOUT;
                return;
            }
            // Waits for socket activity for at most 100 ms, so the deadline is still noticed when
            // nothing arrives.
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }

    // Up to `size` bytes of the body; 0 at its end; -1 on an error.
    ssize_t Read(char* buffer, std::size_t size)
    {
        if (sourceFd >= 0) {
            for (;;) {
                const ssize_t got = ::read(sourceFd, buffer, size);
                // End of file and real errors both go to the caller; only an interrupted read is
                // repeated.
                if (got >= 0 || errno != EINTR)
                    return got;
            }
        }
        if (!request)
            return -1;
        if (bodyPos == body.size()) {
            if (paused) {
                // Cleared before resuming, because curl_easy_pause may call OnBody at once, and
                // that may set it again.
                paused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            Pump([this] { return bodyPos < body.size(); });
        }
        // An error is reported only after the buffered bytes have been handed out; a clean end
        // gives 0.
        if (bodyPos == body.size())
            return done && result != CURLE_OK ? -1 : 0;
        // Hands out no more than is buffered: with 300 bytes left and room for 1025, the call
        // returns 300 and the next one waits for more.
        const std::size_t n = std::min(size, body.size() - bodyPos);
        std::memcpy(buffer, body.data() + bodyPos, n);
        bodyPos += n;
        return static_cast<ssize_t>(n);
    }
};

TKVCustomWebComponent::TKVCustomWebComponent(QObject* owner) : QObject(owner)
{
    // The function-local static makes libcurl's global setup run once per process, however many
    // components are created.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

// Defined here because Link is complete only in this file, and destroying FLink needs its full
// type.
TKVCustomWebComponent::~TKVCustomWebComponent() = default;

// Choosing a service resets the port to that service's default, so a custom port has to be set
// afterwards. A network path has no port and leaves it as it is.
void TKVCustomWebComponent::SetService(TKVIService value)
{
    FService = value;
    switch (value) {
    case TKVIService::isHTTP: FPort = 80; break;
    case TKVIService::isHTTPS: FPort = 443; break;
    case TKVIService::isFTP: FPort = 21; break;
    case TKVIService::isNetwork: break;
    }
}

bool TKVCustomWebComponent::Connected() const
{
    return FLink && FLink->multi && FLink->easy;
}

QString TKVCustomWebComponent::UrlOf(const QString& remoteName) const
{
    const char* scheme = FService == TKVIService::isHTTPS ? "https" : FService == TKVIService::isFTP ? "ftp" : "http";
    QString host = FHost;
    if (host.contains(':') && !host.startsWith('['))
        host = '[' + host + ']';
    QString path = remoteName;
    while (path.startsWith('/'))
        path.remove(0, 1);
    return QString("%1://%2:%3/%4").arg(scheme, host).arg(FPort).arg(path);
}

// Prepares the handles without contacting the server; the first request opens the connection. For
// a network path no link is made. A failure drops the link and sets wrFailed, so callers test
// Connected() afterwards.
void TKVCustomWebComponent::Connect()
{
    SetAction(TKVIAction::waConnecting);
    try {
        if (FService != TKVIService::isNetwork) {
            FProxy.ReadSystemProxy();
            FLink = std::make_unique<Link>();
            FLink->timeout = FTransferTimeout;
            if (FHost.isEmpty())
                throw std::runtime_error("no host");
            // FTP sends its logon in the clear, so only to this machine.
            if (FService == TKVIService::isFTP && !FUser.isEmpty() && !IsLoopback(FHost))
                throw std::runtime_error("clear logon");
            FLink->multi = curl_multi_init();
            if (!FLink->multi)
                throw std::runtime_error("multi");
            CURL* easy = curl_easy_init();
            if (!easy)
                throw std::runtime_error("easy");
            FLink->easy = easy;
            // libcurl copies string options, so the temporary byte arrays may die at the end of
            // each statement.
            curl_easy_setopt(easy, CURLOPT_USERAGENT, FAgent.toUtf8().constData());
            // An empty proxy also keeps libcurl from taking one of its own.
            curl_easy_setopt(easy, CURLOPT_PROXY, FProxy.ProxyAddress().toUtf8().constData());
            // Both the certificate chain and the host name in it are checked. AcceptDownload in
            // the updater relies on this when it takes a checksum only over HTTPS.
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!FCAFile.isEmpty())
                curl_easy_setopt(easy, CURLOPT_CAINFO, FCAFile.toLocal8Bit().constData());
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
            // Redirects are not followed, so a 3xx answer to the probe counts as not found.
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
            // Keeps libcurl from using signals for its timeouts, since those would affect the
            // whole process.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(FTransferTimeout));
            // With the next option this ends a transfer that stays below 1 byte per second for
            // FTransferTimeout seconds.
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FTransferTimeout));
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
            // Without this option CURLINFO_FILETIME_T would give no remote time to FindRemoteFile.
            curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Link::OnHeader);
            // The callbacks keep a raw pointer to the link, which stays valid because the link
            // owns the easy handle and cleans it up in its own destructor.
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, FLink.get());
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Link::OnBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, FLink.get());
            // Only FTP gets its logon in advance; an HTTP server gets one after it has answered
            // 401, through AskCredentials.
            if (FService == TKVIService::isFTP && !FUser.isEmpty()) {
                curl_easy_setopt(easy, CURLOPT_USERNAME, FUser.toUtf8().constData());
                curl_easy_setopt(easy, CURLOPT_PASSWORD, FPassword.toUtf8().constData());
            }
        }
        SetAction(TKVIAction::waConnected);
    } catch (...) {
        // Destroying a half-built link is fine, as its destructor skips handles that are still
        // null.
        FLink.reset();
        SetStatus(TKVIStatus::wrFailed);
    }
}

void TKVCustomWebComponent::Disconnect()
{
    SetAction(TKVIAction::waDisconnecting);
    FLink.reset();
    SetAction(TKVIAction::waDisconnected);
}

// Handles a 401 or 407: true when the request is to be sent again.
bool TKVCustomWebComponent::AskCredentials(bool proxy, int& prompts, bool& retried)
{
    // Credentials travel in the clear over HTTP: only HTTPS servers and
    // servers or proxies on this machine get them.
    const bool allowed = proxy ? IsLoopback(FProxy.Server()) : FService == TKVIService::isHTTPS || IsLoopback(FHost);
    // Refusing here lets the 401 or 407 stand as the final answer, which the probe reports as not
    // found.
    if (!allowed)
        return false;
    QString user = proxy ? FProxy.User() : FUser;
    QString password = proxy ? FProxy.Password() : FPassword;
    if (FLoginPrompt) {
        // Proxy and server share this count. After three dialogs the next refusal is final, so at
        // most four requests are sent.
        if (prompts >= 3)
            return false;
        ++prompts;
        if (!LogonPrompt(proxy ? "Proxy Server authorization" : "HTTP Server authorization", user, password))
            return false;
        if (proxy) {
            // The entered values are kept, so the next dialog starts from them and later runs can
            // reuse them.
            FProxy.SetUser(user);
            FProxy.SetPassword(password);
        } else {
            FUser = user;
            FPassword = password;
        }
    } else {
        // Without a prompt the stored logon is tried once; repeating the same values would loop
        // forever.
        if (retried)
            return false;
        retried = true;
    }
    // The options stay on the easy handle, so the repeated probe and a later ReadSmallFile on this
    // link send the same logon.
    CURL* easy = FLink->easy;
    if (proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.toUtf8().constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.toUtf8().constData());
    }
    return true;
}

bool TKVCustomWebComponent::FindRemoteFile(const QString& remoteName, qint64& size, QDateTime& fileTime)
{
    // The outputs are reset first, so after a failure they hold 0 and an invalid time, and not
    // values from an earlier run.
    size = 0;
    fileTime = QDateTime();
    FRemoteMissing = false;
    if (FService != TKVIService::isNetwork && !Connected())
        return false;
    SetAction(TKVIAction::waFileSearch);
    bool found = false;
    try {
        if (FService == TKVIService::isNetwork) {
            struct stat info {};
            if (::stat(QFile::encodeName(remoteName).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
                size = info.st_size;
                fileTime = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC);
                found = true;
            } else {
                FRemoteMissing = errno == ENOENT || errno == ENOTDIR;
            }
        } else {
            Link& link = *FLink;
            curl_easy_setopt(link.easy, CURLOPT_URL, UrlOf(remoteName).toUtf8().constData());
            const bool ftp = FService == TKVIService::isFTP;
            // FTP asks for size and time only and downloads in a second request. HTTP sends a full
            // GET, whose body DownloadFile then reads, saving a round trip.
            curl_easy_setopt(link.easy, CURLOPT_NOBODY, ftp ? 1L : 0L);
            if (ftp) {
                link.StartRequest();
                // The condition never holds, so the FTP probe runs to its end or to the timeout.
                link.Pump([] { return false; });
                found = link.result == CURLE_OK;
                FRemoteMissing = link.result == CURLE_REMOTE_FILE_NOT_FOUND;
            } else {
                int prompts = 0;
                bool retried = false;
                for (;;) {
                    link.StartRequest();
                    // Stops at the end of the response head; the body stays pending in the open
                    // request.
                    link.Pump([&link] { return link.headersDone; });
                    if (!link.headersDone) {
                        // No status could be read: the request is not sent again.
                        link.CloseRequest();
                        break;
                    }
                    const int code = link.statusCode;
                    if ((code == 401 || code == 407) && AskCredentials(code == 407, prompts, retried))
                        continue;
                    break;
                }
                // A request closed for lack of a status yields 0, which is neither found nor
                // missing, so the updater reports a failure.
                const int code = link.request ? link.statusCode : 0;
                found = code >= 200 && code < 300;
                FRemoteMissing = code == 404 || code == 410;
            }
            if (found) {
                // libcurl gives -1 for an unknown length, so `size` stays 0, the same as for an
                // empty file.
                curl_off_t length = -1;
                if (curl_easy_getinfo(link.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
                    size = length;
                curl_off_t time = -1;
                if (curl_easy_getinfo(link.easy, CURLINFO_FILETIME_T, &time) == CURLE_OK && time >= 0)
                    fileTime = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
            }
            // The HTTP request has to stay open here, because DownloadFile continues with it.
            if (ftp)
                link.CloseRequest();
        }
    } catch (...) {
        found = false;
    }
    if (found)
        SetAction(TKVIAction::waFileFound);
    return found;
}

// For HTTP this must follow a successful FindRemoteFile on the same link, since it reads the
// response already open there and does not use `remoteName`. FTP and network paths open their
// source here.
bool TKVCustomWebComponent::DownloadFile(const QString& remoteName, const QString& localName, qint64 totalSize)
{
    if (FService != TKVIService::isNetwork && !Connected())
        return false;
    SetAction(TKVIAction::waDownloading);
    bool complete = false;
    bool abort = false;
    std::string tempPath;
    int fd = -1;
    std::unique_ptr<Link> fileLink;
    try {
        Link* link = FLink.get();
        bool readable = false;
        if (FService == TKVIService::isNetwork) {
            // A link without curl handles: Read uses its descriptor, and the destructor closes it
            // on every way out.
            fileLink = std::make_unique<Link>();
            link = fileLink.get();
            link->sourceFd = ::open(QFile::encodeName(remoteName).constData(), O_RDONLY | O_CLOEXEC);
            readable = link->sourceFd >= 0;
        } else if (FService == TKVIService::isFTP) {
            curl_easy_setopt(link->easy, CURLOPT_URL, UrlOf(remoteName).toUtf8().constData());
            curl_easy_setopt(link->easy, CURLOPT_NOBODY, 0L);
            link->StartRequest();
            readable = true;
        } else {
            readable = link->request && link->headersDone && link->statusCode >= 200 && link->statusCode < 300;
        }
        if (readable) {
            // The temporary file is created in the target's own folder, so the final rename stays
            // on one file system and replaces the old copy in a single step.
            const QFileInfo target(localName);
            fd = sys::CreateExclusiveFile(QFile::encodeName(target.absolutePath()).toStdString(),
                "." + QFile::encodeName(target.fileName()).toStdString() + ".", ".part", tempPath);
            char buffer[BlockSize];
            qint64 total = 0;
            bool failed = false;
            for (;;) {
                const ssize_t got = link->Read(buffer, sizeof buffer);
                if (got < 0) {
                    failed = true;
                    break;
                }
                if (got == 0)
                    break;
                if (!WriteAll(fd, buffer, static_cast<std::size_t>(got))) {
                    failed = true;
                    break;
                }
                total += got;
                Progress(total, totalSize, abort);
                if (abort)
                    break;
            }
            if (FService != TKVIService::isNetwork && link->result != CURLE_OK)
                failed = true;
            // A given length must arrive whole.
            if (totalSize > 0 && total != totalSize)
                failed = true;
            if (!failed && !abort) {
                // The mask can only be read by setting it, so it is put back at once. A mask of
                // 022 gives 0666 & ~022 = 0644, the mode an ordinarily created file would have.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                ::fchmod(fd, 0666 & ~mask);
                // The data is flushed before the rename, so a crash should not leave the final
                // name on a file whose content never reached the disk.
                failed = ::fsync(fd) != 0;
                // `close` stands first in the expression so that it runs even when the flush
                // failed; its own error counts too.
                failed = ::close(fd) != 0 || failed;
                fd = -1;
                // The descriptor is closed and the body fully read by now, so AcceptDownload may
                // reopen the file and reuse the link for another request.
                if (!failed && AcceptDownload(tempPath))
                    complete = ::rename(tempPath.c_str(), QFile::encodeName(localName).constData()) == 0;
            }
        }
    } catch (...) {
        complete = false;
    }
    if (fd >= 0)
        ::close(fd);
    // Every outcome except a finished rename removes the temporary file; the existing local copy
    // is untouched until then.
    if (!complete && !tempPath.empty())
        ::unlink(tempPath.c_str());
    if (FLink)
        FLink->CloseRequest();
    // Only a cancelled download sets the status here; for other failures the caller acts on the
    // return value.
    if (abort)
        SetStatus(TKVIStatus::wrFailed);
    // Marks the end of the step, whatever its outcome.
    SetAction(TKVIAction::waDownloaded);
    return complete;
}

bool TKVCustomWebComponent::AcceptDownload(const std::string&)
{
    return true;
}

// Fetches a short text into memory over the existing link, ending any request still open on it.
// `content` stays empty unless the whole body arrived with a 2xx status within the limit.
bool TKVCustomWebComponent::ReadSmallFile(const QString& remoteName, std::string& content)
{
    content.clear();
    if (!Connected() || (FService != TKVIService::isHTTP && FService != TKVIService::isHTTPS))
        return false;
    Link& link = *FLink;
    curl_easy_setopt(link.easy, CURLOPT_URL, UrlOf(remoteName).toUtf8().constData());
    curl_easy_setopt(link.easy, CURLOPT_NOBODY, 0L);
    link.StartRequest();
    // Stops early once the limit is passed. The transfer is then usually not done, and the size
    // test below refuses it in either case, while exactly 4096 bytes are accepted.
    link.Pump([&link] { return link.body.size() > SmallFileLimit; });
    const bool ok = link.done && link.result == CURLE_OK && link.statusCode >= 200 && link.statusCode < 300
        && link.body.size() <= SmallFileLimit;
    if (ok)
        content = link.body;
    link.CloseRequest();
    return ok;
}

void TKVCustomWebComponent::Progress(qint64 current, qint64 total, bool& abort)
{
    if (FProgressWindow) {
        // The window's answer is taken first, so an OnProgress handler has the last word on
        // `abort`.
        abort = FProgressWindow->Cancelled();
        // Capped at 100 in case more arrives than announced, and held at 0 while the total is
        // unknown.
        FProgressWindow->pbStatus->setValue(total > 0 ? static_cast<int>(std::min<qint64>(current * 100 / total, 100)) : 0);
        FProgressWindow->lblStatus->setText(InetProgressText(current, total));
        // Lets the window repaint and receive clicks; a cancel made here is seen by the next call.
        QApplication::processEvents();
    }
    if (OnProgress)
        OnProgress(this, current, total, abort);
}

void TKVCustomWebComponent::SetAction(TKVIAction value)
{
    // Repeating the current action does nothing, so handlers hear about changes only.
    if (value == FAction)
        return;
    FAction = value;
    if (FProgressWindow) {
        // Each of the four steps shows image 0 while it runs and image step + 1 at its end:
        // downloading is {3, 0}, downloaded {3, 4}. Step 0 leaves the window as it is.
        struct Step { int step; int image; };
        Step step{0, 0};
        switch (value) {
        case TKVIAction::waConnecting: step = {1, 0}; break;
        case TKVIAction::waConnected: step = {1, 2}; break;
        case TKVIAction::waFileSearch:
        case TKVIAction::waFileFound:
        case TKVIAction::waComparing: step = {2, 0}; break;
        case TKVIAction::waCompared: step = {2, 3}; break;
        case TKVIAction::waDownloading: step = {3, 0}; break;
        case TKVIAction::waDownloaded: step = {3, 4}; break;
        case TKVIAction::waDisconnecting: step = {4, 0}; break;
        case TKVIAction::waDisconnected: step = {4, 5}; break;
        case TKVIAction::waIdle: break;
        }
        if (step.step > 0) {
            FProgressWindow->SetStepImage(step.step, step.image);
            FProgressWindow->lblStatus->setText(InetActionText(value));
        }
        QApplication::processEvents();
    }
    if (OnActionChange)
        OnActionChange(this);
}

void TKVCustomWebComponent::SetStatus(TKVIStatus value)
{
    if (value == FStatus)
        return;
    FStatus = value;
    if (OnStatusChange)
        OnStatusChange(this);
}

// `user` and `password` fill the dialog and are changed only when it is confirmed.
bool TKVCustomWebComponent::LogonPrompt(const QString& caption, QString& user, QString& password)
{
    TfrmKVILogon logon;
    if (!caption.isEmpty())
        logon.setWindowTitle(caption);
    logon.edLogin->setText(user);
    logon.edPassword->setText(password);
    if (ui::Execute(logon) != ui::TModalResult::mrOk)
        return false;
    user = logon.edLogin->text();
    password = logon.edPassword->text();
    return true;
}

// Runs Process between the two events. Process sets a status only for outcomes other than success,
// so one still in progress at the end becomes wrCompleted. Skipped and not found also return true;
// only wrFailed gives false.
bool TKVCustomWebComponent::Execute()
{
    if (OnBeforeExecute)
        OnBeforeExecute(this);
    if (FStatusDialog.Enabled()) {
        FProgressWindow = std::make_unique<TfrmKVInetUpdate>();
        TfrmKVInetUpdate& window = *FProgressWindow;
        const QString remote = ProgressRemoteName();
        window.lblRemoteFileName->setText(remote);
        window.lblLocalFileName->setText(ProgressLocalName());
        // Without a remote name the file rows would be empty, so all four labels are hidden.
        for (QLabel* label : {window.lblRemote, window.lblRemoteFileName, window.lblLocal, window.lblLocalFileName})
            label->setVisible(!remote.isEmpty());
        window.lblCaption->setText(
            FStatusDialog.Title().isEmpty() ? QApplication::applicationDisplayName() : FStatusDialog.Title());
        if (!FStatusDialog.Description().isEmpty())
            window.lblDescription->setText(FStatusDialog.Description());
        if (!FStatusDialog.Icon().isNull())
            window.setWindowIcon(FStatusDialog.Icon());
        if (!FStatusDialog.Picture().isNull())
            window.imgLogo->setPixmap(FStatusDialog.Picture());
        window.SetCancelled(false);
        window.show();
    }
    // Set before Process so that a result left by an earlier run cannot pass for this one's.
    SetStatus(TKVIStatus::wrInProgress);
    try {
        Process();
    } catch (...) {
        // An exception from Process or a handler releases the connection and the window before it
        // travels on; OnAfterExecute is not called then.
        FLink.reset();
        FProgressWindow.reset();
        throw;
    }
    if (FStatus == TKVIStatus::wrInProgress)
        SetStatus(TKVIStatus::wrCompleted);
    // The window is gone before OnAfterExecute, so a handler can open its own without the progress
    // window in the way.
    FProgressWindow.reset();
    if (OnAfterExecute)
        OnAfterExecute(this);
    return FStatus != TKVIStatus::wrFailed;
}

} // namespace tavix::app
