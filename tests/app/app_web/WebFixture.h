// Loopback servers for the web component tests: a python3 HTTP server (plain
// or HTTPS with a certificate made by openssl in the test's folder) and a
// pyftpdlib FTP server, each stopped with its fixture. Nothing leaves the
// machine, and every transfer runs with a short timeout.
#pragma once

#include "app/web/kviupdate.h"
#include "support/BuildPaths.h"
#include "platform/sys/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace tavix::app::testing {

inline const char* const Python = "/usr/bin/python3";

// One python3 server process; Port() is 0 when it did not start.
class LoopbackServer {
public:
    LoopbackServer(const QString& script, const QStringList& arguments)
    {
        process_.setProgram(Python);
        process_.setArguments(QStringList{QString::fromStdString(tavix::test::SourcePath("/tests/app/app_web/")) + script} + arguments);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        port_ = process_.readLine().trimmed().toInt();
    }
    ~LoopbackServer()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int Port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

inline void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void SetMTime(const QString& path, qint64 seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

inline qint64 MTime(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

// A fixed remote time: 2021-03-04 05:06:07 UTC.
inline constexpr qint64 RemoteTime = 1614834367;

// A served folder, the test's own program folder and both servers.
class WebTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certFolder_ = new QTemporaryDir;
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                     "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                                     "-keyout", certFolder_->filePath("key.pem"), "-out",
                                     certFolder_->filePath("cert.pem")});
        openssl.waitForFinished(60000);
    }
    static void TearDownTestSuite()
    {
        delete certFolder_;
        certFolder_ = nullptr;
    }

    void SetUp() override
    {
        ::unsetenv("http_proxy");
        ::unsetenv("https_proxy");
        ::unsetenv("HTTP_PROXY");
        ::unsetenv("HTTPS_PROXY");
        ASSERT_TRUE(served.isValid());
        ASSERT_TRUE(local.isValid());
        sys::SetProgramFolder(local.path().toStdString() + "/");
    }
    void TearDown() override { sys::SetProgramFolder(""); }

    QString CertFile() const { return certFolder_->filePath("cert.pem"); }

    int HttpPort()
    {
        if (!http_)
            http_ = std::make_unique<LoopbackServer>("WebServer.py", QStringList{served.path()});
        return http_->Port();
    }
    int HttpsPort()
    {
        if (!https_)
            https_ = std::make_unique<LoopbackServer>(
                "WebServer.py", QStringList{served.path(), CertFile(), certFolder_->filePath("key.pem")});
        return https_->Port();
    }
    int FtpPort()
    {
        if (!ftp_)
            ftp_ = std::make_unique<LoopbackServer>("FtpServer.py", QStringList{served.path()});
        return ftp_->Port();
    }

    // A served file with the fixed remote time.
    void Serve(const QString& name, const QByteArray& data, qint64 time = RemoteTime)
    {
        WriteFile(served.filePath(name), data);
        SetMTime(served.filePath(name), time);
    }

    // The updater set up for the plain server and `remote`, with a short timeout.
    void SetUpHttp(TKVCustomWebUpdater& updater, const QString& remote, bool https = false)
    {
        updater.SetService(https ? TKVIService::isHTTPS : TKVIService::isHTTP);
        updater.SetHost("127.0.0.1");
        updater.SetPort(https ? HttpsPort() : HttpPort());
        updater.SetTransferTimeout(10);
        updater.SetRemoteFileName(remote);
        if (https)
            updater.SetCAFile(CertFile());
    }

    QStringList Requests() const
    {
        return QString::fromUtf8(ReadFile(served.filePath("requests.log"))).split('\n', Qt::SkipEmptyParts);
    }

    // Files in the local folder other than the given ones (leftover temporaries).
    QStringList LocalFiles() const { return QDir(local.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir served;
    QTemporaryDir local;

private:
    static inline QTemporaryDir* certFolder_ = nullptr;
    std::unique_ptr<LoopbackServer> http_;
    std::unique_ptr<LoopbackServer> https_;
    std::unique_ptr<LoopbackServer> ftp_;
};

} // namespace tavix::app::testing
