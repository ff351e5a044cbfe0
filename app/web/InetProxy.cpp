// Reading the proxy setting of the desktop session from its environment.
#include "app/web/InetProxy.h"

#include <cstdlib>

namespace tavix::app {

namespace {

QString Environment(const char* lower, const char* upper)
{
    const char* value = std::getenv(lower);
    if (!value || !*value)
        value = std::getenv(upper);
    return value ? QString::fromLocal8Bit(value).trimmed() : QString();
}

} // namespace

void TKVInetProxy::ReadSystemProxy()
{
    QString text = Environment("http_proxy", "HTTP_PROXY");
    if (text.isEmpty())
        text = Environment("https_proxy", "HTTPS_PROXY");
    // The environment names a URL; its scheme and path are no part of the
    // "host:port" the proxy setting holds.
    const int scheme = text.indexOf("://");
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const int slash = text.indexOf('/');
    if (slash >= 0)
        text = text.left(slash);
    ApplyProxyText(text, !text.isEmpty());
}

void TKVInetProxy::ApplyProxyText(const QString& server, bool enable)
{
    FServer = server;
    FUseProxy = enable;
    if (!FUseProxy || FServer.isEmpty())
        return;
    const int http = FServer.indexOf("http=");
    if (http >= 0) {
        FServer = FServer.mid(http + 5);
        const int end = FServer.indexOf(';');
        if (end >= 0)
            FServer = FServer.left(end);
    }
    const int colon = FServer.indexOf(':');
    if (colon >= 0) {
        bool ok = false;
        const int port = FServer.mid(colon + 1).toInt(&ok);
        FPort = ok ? port : 0;
        FServer = FServer.left(colon);
    }
}

QString TKVInetProxy::ProxyAddress() const
{
    if (!FUseProxy || FServer.isEmpty())
        return {};
    return FPort == 0 ? FServer : FServer + ':' + QString::number(FPort);
}

} // namespace tavix::app
