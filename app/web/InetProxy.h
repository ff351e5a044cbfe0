// The proxy and progress-window settings of the web components: the proxy
// comes from the http_proxy / https_proxy environment, the window settings
// are kept for the transfer window to show.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavix::app {

class TKVInetProxy {
public:
    const QString& Server() const { return FServer; }
    void SetServer(const QString& value) { FServer = value; }
    const QString& User() const { return FUser; }
    void SetUser(const QString& value) { FUser = value; }
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }
    bool UseProxy() const { return FUseProxy; }
    void SetUseProxy(bool value) { FUseProxy = value; }
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }

    void Assign(const TKVInetProxy& source) { *this = source; }

    // Replaces Server, Port and UseProxy from the environment: http_proxy, or
    // https_proxy when that is not set (either in upper case too).
    void ReadSystemProxy();
    // The rule ReadSystemProxy applies to the proxy text: with UseProxy and a
    // server, an "http=" entry is cut to its own text up to the next ";", then
    // "host:port" splits into Server and Port (0 when the port is no number).
    void ApplyProxyText(const QString& server, bool enable);
    // "server:port", the server alone when Port is 0, empty without a proxy.
    QString ProxyAddress() const;

private:
    QString FServer;
    QString FUser;
    QString FPassword;
    bool FUseProxy = false;
    int FPort = 0;
};

class TKVInetStatusDialog {
public:
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int value) { FHelpContext = value; }
    const QPixmap& Picture() const { return FPicture; }
    void SetPicture(const QPixmap& value) { FPicture = value; }
    const QIcon& Icon() const { return FIcon; }
    void SetIcon(const QIcon& value) { FIcon = value; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& value) { FTitle = value; }
    const QString& Description() const { return FDescription; }
    void SetDescription(const QString& value) { FDescription = value; }

    void Assign(const TKVInetStatusDialog& source) { *this = source; }

private:
    bool FEnabled = false;
    int FHelpContext = 0;
    QPixmap FPicture;
    QIcon FIcon;
    QString FTitle;
    QString FDescription;
};

} // namespace tavix::app
