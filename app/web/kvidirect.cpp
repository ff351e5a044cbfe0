// The news window: the news file read as a profile file, compared item by
// item with the copy the previous run left.
#include "app/web/kvidirect.h"

#include "platform/ui/ShellOpen.h"
#include "platform/sys/IniFile.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace tavix::app {

namespace {

// "DIRECT_OLD" and "DIRECT_NEW": a plain page and a starred one.
QIcon NewsImage(bool isNew)
{
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::darkGray);
    painter.setBrush(Qt::white);
    painter.drawRect(3, 1, 10, 13);
    if (isNew) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 30, 30));
        painter.drawEllipse(7, 7, 8, 8);
    }
    return QIcon(image);
}

} // namespace

TKVITreeView::TKVITreeView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName("KVITreeView");
    setHeaderHidden(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

TKVWebDirect::TKVWebDirect(QObject* owner) : TKVCustomWebUpdater(owner)
{
    // The name is relative, so LocalPath() places it in the program folder; a program file
    // "app.bin" gives "app.kvd".
    SetLocalFileName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".kvd");
    OpenLink = [](const QUrl& url) { return ui::ShellOpen(url.toString()); };
}

TKVWebDirect::~TKVWebDirect()
{
    delete FWindow;
}

QString TKVWebDirect::PreviousPath() const
{
    // For "/srv/news.kvd" the suffix "kvd" has 3 characters, so 4 are cut with the dot, giving
    // "/srv/news.~kvd". A name without a suffix simply gets ".~kvd" appended.
    const QString local = LocalPath();
    const QFileInfo info(local);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? local : local.left(local.size() - suffix.size() - 1);
    return stem + ".~kvd";
}

QUrl TKVWebDirect::NewsLinkTarget(const QString& key)
{
    const QUrl url(key.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return {};
    if ((scheme == "http" || scheme == "https") && !url.host().isEmpty())
        return url;
    if (scheme == "mailto" && !url.path().isEmpty())
        return url;
    return {};
}

bool TKVWebDirect::Execute()
{
    const QString local = LocalPath();
    // The copy must be taken before the update, which replaces the local file. QFile::copy does
    // not overwrite, so the older copy is removed first; with no local file that older copy stays.
    if (QFileInfo::exists(local)) {
        QFile::remove(PreviousPath());
        QFile::copy(local, PreviousPath());
    }
    const bool result = TKVCustomWebUpdater::Execute();
    // omAlways shows the news even after a failed run, using whatever local copy exists;
    // omIfChanged needs a completed download, so a skipped run shows nothing.
    if (FShowMode == TKVIShowMode::omAlways
        || (result && FShowMode == TKVIShowMode::omIfChanged && Status() == TKVIStatus::wrCompleted))
        ShowNews(true);
    return result;
}

void TKVWebDirect::ShowNews(bool modal)
{
    const bool hadPrevious = QFileInfo::exists(PreviousPath());
    // At most one news window is kept: an earlier one is destroyed before its replacement is
    // built, and its tree goes with it.
    delete FWindow;
    const bool embedded = FParentControl != nullptr;
    auto* window = new QDialog(embedded ? FParentControl.data() : nullptr);
    window->setObjectName("frmKVWebDirect");
    // Closing destroys the dialog. FWindow and FTree are QPointers and turn null then, which the
    // later deletes and TreeClick depend on.
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (embedded) {
        // Without the plain widget flag the dialog would open as a window of its own instead of
        // filling the parent control.
        window->setWindowFlags(Qt::Widget);
        window->setGeometry(FParentControl->rect());
    } else {
        window->setWindowTitle(FTitle);
        window->resize(460, 320);
    }
    FWindow = window;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    FTree = new TKVITreeView(window);
    layout->addWidget(FTree);
    const QIcon images[] = {NewsImage(false), NewsImage(true)};
    connect(FTree, &QTreeWidget::itemClicked, this, [this] { TreeClick(); });

    try {
        sys::IniFile news(QFile::encodeName(LocalPath()).toStdString());
        std::optional<sys::IniFile> previous;
        if (hadPrevious)
            previous.emplace(QFile::encodeName(PreviousPath()).toStdString());
        if (QFileInfo::exists(LocalPath())) {
            for (const std::string& section : news.ReadSections()) {
                auto* root = new QTreeWidgetItem(FTree, {QString::fromStdString(section)});
                root->setIcon(0, images[0]);
                root->setData(0, ImageRole, 0);
                for (const std::string& key : news.ReadSection(section)) {
                    auto* item = new QTreeWidgetItem(root, {QString::fromStdString(news.ReadString(section, key, ""))});
                    item->setData(0, LinkRole, QString::fromStdString(key));
                    // Items are matched by section and key, which is the link. A changed caption
                    // under the same link is therefore not new, while without a previous copy
                    // every item is.
                    const bool isNew = !previous || !previous->ValueExists(section, key);
                    item->setIcon(0, images[isNew ? 1 : 0]);
                    item->setData(0, ImageRole, isNew ? 1 : 0);
                    if (isNew) {
                        QFont bold = item->font(0);
                        bold.setBold(true);
                        item->setFont(0, bold);
                    }
                }
            }
        }
    } catch (...) {
        // An unreadable news file shows as an empty tree.
        FTree->clear();
    }
    if (FTree->topLevelItemCount() > 0) {
        FTree->expandAll();
        FTree->setCurrentItem(FTree->topLevelItem(0));
        FTree->scrollToItem(FTree->topLevelItem(0));
    }
    if (modal && !embedded) {
        ui::Execute(*window);
        // Harmless if the dialog has already destroyed itself, since FWindow is null by then.
        delete FWindow;
    } else {
        window->show();
    }
}

void TKVWebDirect::TreeClick()
{
    if (!FTree)
        return;
    QTreeWidgetItem* item = FTree->currentItem();
    // Section captions never receive a LinkRole value, so clicking one stops here.
    if (!item || !item->data(0, LinkRole).isValid())
        return;
    const QUrl target = NewsLinkTarget(item->data(0, LinkRole).toString());
    if (target.isValid() && OpenLink)
        OpenLink(target);
}

} // namespace tavix::app
