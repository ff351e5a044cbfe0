// Recent datasources: TDBPickItem, the list operations behind AddRecent and the
// recent menus, and the recent-datasource manager window TfrmReopenList.
#pragma once

#include "platform/ui/ImageList.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QListWidget;
class QPushButton;

namespace tavix::app {

using ui::TImageList;

// Datasource kinds as the login dialog, the opening routine and the settings file number them.
enum TDBKind : std::uint8_t {
    dkBDE = 0, dkADO = 1, dkODBC = 2, dkOracle = 3, dkISAM = 4, dkAdvantage = 5, dkInterBase = 6, dkDriverPack = 7
};

struct TDBPickItem {
    std::uint8_t DBType = 0;
    QString DBName;
    QString UserName;
    // Held in memory only; kept across runs in the desktop secret store.
    QString Password;
    bool IsAlias = true;
    QString Host;
    std::int32_t Port = 0;
    QString Protocol;
    std::int32_t SQLDialect = -1;

    // The same datasource: every field but the password, which is a secret of
    // the entry rather than part of its identity (a changed password updates
    // the entry instead of leaving a stale twin behind).
    bool SameDatasource(const TDBPickItem& other) const;
};

using TRecentList = std::vector<TDBPickItem>;

// Moves an equal entry to the top, or inserts the item there. The entry at
// index 0 carries the given password; a password key in a connection string
// given as DBName is taken out of the name and becomes that password when
// none is given.
void AddRecent(TRecentList& list, const TDBPickItem& item);

// Menu caption: DBName cut to 27 characters and "..." when longer than 30,
// followed by " (" + UserName + ")" when a user is given.
QString RecentCaption(const TDBPickItem& item);

// The key under which an entry's password lives in the secret store.
QString RecentSecretKey(const TDBPickItem& item);

// Whether opening the entry's datasource takes a password: a folder of
// desktop tables, the engine's or the BDE's, opens with none (a protected
// table asks for its own when it is opened), so reopening one never asks.
bool OpensWithPassword(const TDBPickItem& item);

// The recent-datasource manager: deletions apply to the list at once.
class TfrmReopenList : public QDialog {
    Q_OBJECT
public:
    TfrmReopenList(TRecentList& list, const TImageList& images, QWidget* parent = nullptr);

    QListWidget* lbReopen = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;

    // Called with every entry that "&Delete" removes, so its stored secret goes too.
    std::function<void(const TDBPickItem&)> OnDeleted;

    void btnDeleteClick();

private:
    TRecentList& FList;
    const TImageList& FImages;
};

} // namespace tavix::app
