// The web transfer components: TKVCustomWebComponent probes one remote file
// over HTTP, HTTPS or FTP (libcurl, certificates always verified) or on a
// path, and downloads it; TKVCustomWebUpdater fetches it when it differs from
// the local copy and gives the copy the remote time.
#pragma once

#include "app/web/InetProxy.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavix::app {

class TfrmKVInetUpdate;

enum class TKVIService : uint8_t { isHTTP, isHTTPS, isFTP, isNetwork };

enum class TKVIAction : uint8_t {
    waIdle, waConnecting, waConnected, waDisconnecting, waDisconnected, waFileSearch, waFileFound,
    waComparing, waCompared, waDownloading, waDownloaded
};

enum class TKVIStatus : uint8_t { wrInProgress, wrCompleted, wrFailed, wrSkipped, wrNotFound };

// The progress window's text for an action.
QString InetActionText(TKVIAction action);
// "Downloaded %d of %d bytes (%d%%)"; without a total the byte count alone.
QString InetProgressText(qint64 current, qint64 total);

class TKVCustomWebComponent : public QObject {
    Q_OBJECT
public:
    using TKVIProgress = std::function<void(QObject* sender, qint64 curValue, qint64 maxValue, bool& abort)>;
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TKVCustomWebComponent(QObject* owner = nullptr);
    ~TKVCustomWebComponent() override;

    const QString& Agent() const { return FAgent; }
    void SetAgent(const QString& value) { FAgent = value; }
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }
    TKVIService Service() const { return FService; }
    void SetService(TKVIService value);
    const QString& Host() const { return FHost; }
    void SetHost(const QString& value) { FHost = value; }
    const QString& User() const { return FUser; }
    void SetUser(const QString& value) { FUser = value; }
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }
    TKVInetProxy& Proxy() { return FProxy; }
    void SetProxy(const TKVInetProxy& value) { FProxy.Assign(value); }
    TKVInetStatusDialog& StatusDialog() { return FStatusDialog; }
    void SetStatusDialog(const TKVInetStatusDialog& value) { FStatusDialog.Assign(value); }
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }

    // A transfer that receives nothing for this many seconds fails.
    int TransferTimeout() const { return FTransferTimeout; }
    void SetTransferTimeout(int seconds) { FTransferTimeout = seconds; }
    // Certificates to trust instead of the system's (empty: the system's).
    const QString& CAFile() const { return FCAFile; }
    void SetCAFile(const QString& value) { FCAFile = value; }

    TKVIProgress OnProgress;
    TNotifyEvent OnBeforeExecute;
    TNotifyEvent OnAfterExecute;
    TNotifyEvent OnActionChange;
    TNotifyEvent OnStatusChange;

    TKVIAction Action() const { return FAction; }
    TKVIStatus Status() const { return FStatus; }
    // The window shown while Execute runs with StatusDialog enabled.
    TfrmKVInetUpdate* ProgressWindow() const { return FProgressWindow.get(); }

    // True unless the run ended as wrFailed.
    virtual bool Execute();

    void Connect();
    void Disconnect();
    // True when the file is there: an HTTP status 2xx, an FTP file or a
    // file on the path. Size is 0 when unknown, FileTime invalid when unknown.
    bool FindRemoteFile(const QString& remoteName, qint64& size, QDateTime& fileTime);
    // True only when the whole file arrived and replaced LocalName.
    bool DownloadFile(const QString& remoteName, const QString& localName, qint64 totalSize);
    // Whether the last probe heard that the file is not there (HTTP 404 or
    // 410, FTP "no such file", a missing path).
    bool RemoteFileMissing() const { return FRemoteMissing; }
    // Fetches a small text file (up to 4 KiB, status 2xx) on the open link.
    bool ReadSmallFile(const QString& remoteName, std::string& content);

    void SetAction(TKVIAction value);
    void SetStatus(TKVIStatus value);
    bool LogonPrompt(const QString& caption, QString& user, QString& password);

    // Whether the Internet and connection handles are open.
    bool Connected() const;

protected:
    virtual void Process() = 0;
    // The names the progress window shows; empty hides both.
    virtual QString ProgressRemoteName() const { return {}; }
    virtual QString ProgressLocalName() const { return {}; }
    // Last word on a complete download held in the temporary file at path,
    // before it replaces the local file.
    virtual bool AcceptDownload(const std::string& path);

private:
    struct Link;

    void Progress(qint64 current, qint64 total, bool& abort);
    bool AskCredentials(bool proxy, int& prompts, bool& retried);
    QString UrlOf(const QString& remoteName) const;

    QString FAgent = "Vorlane WebUpdater";
    int FPort = 80;
    TKVIService FService = TKVIService::isHTTP;
    QString FHost;
    QString FUser;
    QString FPassword;
    TKVInetProxy FProxy;
    TKVInetStatusDialog FStatusDialog;
    bool FLoginPrompt = true;
    int FTransferTimeout = 60;
    QString FCAFile;
    TKVIAction FAction = TKVIAction::waIdle;
    TKVIStatus FStatus = TKVIStatus::wrInProgress;
    bool FRemoteMissing = false;
    std::unique_ptr<Link> FLink;
    std::unique_ptr<TfrmKVInetUpdate> FProgressWindow;
};

class TKVCustomWebUpdater : public TKVCustomWebComponent {
    Q_OBJECT
public:
    using TKVIFileCompare = std::function<void(QObject* sender, bool& equal)>;

    explicit TKVCustomWebUpdater(QObject* owner = nullptr);

    const QString& RemoteFileName() const { return FRemoteFileName; }
    virtual void SetRemoteFileName(const QString& value) { FRemoteFileName = value; }
    // A relative name lies in the program folder.
    const QString& LocalFileName() const { return FLocalFileName; }
    void SetLocalFileName(const QString& value) { FLocalFileName = value; }
    QString LocalPath() const;
    // The remote text file holding the SHA-256 of the download (empty: none
    // is checked). A download is kept only over HTTPS with a matching sum.
    const QString& ChecksumFileName() const { return FChecksumFileName; }
    void SetChecksumFileName(const QString& value) { FChecksumFileName = value; }

    qint64 RemoteSize() const { return FRemoteSize; }
    // UTC; invalid when the server gave none.
    const QDateTime& RemoteFileTime() const { return FRemoteFileTime; }

    TKVIFileCompare OnFileCompare;

protected:
    void Process() override;
    QString ProgressRemoteName() const override;
    QString ProgressLocalName() const override;
    bool AcceptDownload(const std::string& path) override;

private:
    bool LocalFileChanged() const;

    QString FRemoteFileName;
    QString FLocalFileName;
    QString FChecksumFileName;
    qint64 FRemoteSize = 0;
    QDateTime FRemoteFileTime;
};

class TKVWebUpdater : public TKVCustomWebUpdater {
    Q_OBJECT
public:
    using TKVCustomWebUpdater::TKVCustomWebUpdater;
};

} // namespace tavix::app
