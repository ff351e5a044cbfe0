// The desktop's "open" for links and files, limited to harmless kinds.
#include "platform/ui/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace tavix::ui {

// Turns text into a URL for the desktop to open: web links with a host, mailto links with a
// non-empty path, and absolute paths of existing files.
QUrl ShellOpenTarget(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty())
        return url;
    if (url.isValid() && scheme == "mailto" && !url.path().isEmpty())
        return url;
    if (trimmed.startsWith('/') && QFileInfo(trimmed).isFile())
        return QUrl::fromLocalFile(trimmed);
    // An empty QUrl is invalid, so ShellOpen returns false without calling the desktop.
    return {};
}

bool ShellOpen(const QString& text)
{
    const QUrl target = ShellOpenTarget(text);
    return target.isValid() && QDesktopServices::openUrl(target);
}

} // namespace tavix::ui
