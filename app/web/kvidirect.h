// The news component: fetches the news file when it changed and shows its
// sections and items as a tree, items new since the previous copy in bold;
// clicking an item opens its link (web and mail addresses only).
#pragma once

#include "app/web/kviupdate.h"

#include <QDialog>
#include <QPointer>
#include <QTreeWidget>
#include <QUrl>

namespace tavix::app {

enum class TKVIShowMode : uint8_t { omAlways, omNever, omIfChanged };

// A tree that highlights the item under the mouse.
class TKVITreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TKVITreeView(QWidget* parent = nullptr);
};

class TKVWebDirect : public TKVCustomWebUpdater {
    Q_OBJECT
public:
    // Item data roles of the news tree: an item's link (section captions
    // carry none) and its image index.
    static constexpr int LinkRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;

    explicit TKVWebDirect(QObject* owner = nullptr);
    ~TKVWebDirect() override;

    TKVIShowMode ShowMode() const { return FShowMode; }
    void SetShowMode(TKVIShowMode value) { FShowMode = value; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& value) { FTitle = value; }
    QWidget* ParentControl() const { return FParentControl; }
    void SetParentControl(QWidget* value) { FParentControl = value; }

    // The previous copy: the local name with the extension ".~kvd".
    QString PreviousPath() const;

    bool Execute() override;
    void ShowNews(bool modal);

    QDialog* NewsWindow() const { return FWindow; }
    TKVITreeView* NewsTree() const { return FTree; }
    // Opens the link of the tree's selected item, when it carries one.
    void TreeClick();

    // The address a news link may open: http, https and mailto only; an
    // invalid QUrl for anything else.
    static QUrl NewsLinkTarget(const QString& key);
    // Hands an accepted link to the desktop (tests record it instead).
    std::function<bool(const QUrl&)> OpenLink;

private:
    TKVIShowMode FShowMode = TKVIShowMode::omAlways;
    QString FTitle = "Vorlane WebDirect";
    QPointer<QWidget> FParentControl;
    QPointer<QDialog> FWindow;
    QPointer<TKVITreeView> FTree;
};

} // namespace tavix::app
