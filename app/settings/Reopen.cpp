// The recent-datasource list: AddRecent, the menu captions and the manager
// window that deletes entries.
#include "app/settings/Reopen.h"

#include "app/settings/ConnectionText.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace tavix::app {

// Text fields compare exactly, case included, so "Sales" and "sales" stay two entries. DBName is
// compared as it stands; AddRecent takes the password keys out of the new name before it asks.
bool TDBPickItem::SameDatasource(const TDBPickItem& other) const
{
    return DBType == other.DBType && DBName == other.DBName && UserName == other.UserName
        && IsAlias == other.IsAlias && Host == other.Host && Port == other.Port && Protocol == other.Protocol
        && SQLDialect == other.SQLDialect;
}

// Works on a copy made before the list changes, so the caller may pass a reference to one of the
// list's own entries: the erase below cannot touch it. No length limit is applied here.
void AddRecent(TRecentList& list, const TDBPickItem& given)
{
    // A connection string's password leaves the name for the entry's own
    // password field, which only the secret store keeps.
    TDBPickItem item = given;
    QString password;
    item.DBName = StripPasswordKeys(given.DBName, &password);
    // A password given in its own field wins over one found in the connection string.
    if (item.Password.isEmpty())
        item.Password = password;
    auto found = std::find_if(list.begin(), list.end(),
        [&](const TDBPickItem& entry) { return entry.SameDatasource(item); });
    // The old entry goes whole instead of being merged, so the new item's password replaces the
    // old one even when it is empty.
    if (found != list.end())
        list.erase(found);
    list.insert(list.begin(), item);
}

QString RecentCaption(const TDBPickItem& item)
{
    constexpr int KeptLength = 30;
    constexpr int CutLength = 27;
    const QString name = StripPasswordKeys(item.DBName);
    // A 30-character name stays whole; one of 31 becomes 27 characters plus "...", again 30. The
    // user name is added after the cut and is never shortened.
    QString caption = name.size() > KeptLength ? name.left(CutLength) + "..." : name;
    if (!item.UserName.isEmpty())
        caption += " (" + item.UserName + ")";
    return caption;
}

// Uses the same fields as SameDatasource, so equal entries share one key. Stored secrets are found
// only by this exact text; changing the order or format would strand those already saved.
QString RecentSecretKey(const TDBPickItem& item)
{
    // Field by field with separators that cannot be confused with the values'
    // own text: each value is preceded by its length.
    QString key = QString("recent:%1").arg(item.DBType);
    // The length is filled in first and the value last, so a "%2" inside a value is not taken for
    // a placeholder. Kind 2, name "Sales", user "ann", no host or protocol, port 0, dialect -1,
    // alias: "recent:2:5:Sales:3:ann:0::0::0:-1:1".
    for (const QString& part : {StripPasswordKeys(item.DBName), item.UserName, item.Host, item.Protocol})
        key += QString(":%1:%2").arg(part.size()).arg(part);
    key += QString(":%1:%2:%3").arg(item.Port).arg(item.SQLDialect).arg(item.IsAlias ? 1 : 0);
    return key;
}

bool OpensWithPassword(const TDBPickItem& item)
{
    if (item.DBType == dkISAM)
        return false;
    // IsAlias matters for dkBDE alone: an alias gives true, a folder false. The kinds left give
    // true whatever the flag says.
    return !(item.DBType == dkBDE && !item.IsAlias);
}

namespace {

constexpr int ItemHeight = 21;

// Kind image at (1, 1), the name at image width + 4 and 2 pixels down.
class ReopenItemDelegate : public QStyledItemDelegate {
public:
    ReopenItemDelegate(const TImageList& images, QObject* parent)
        : QStyledItemDelegate(parent), FImages(images) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        const QRect image(option.rect.topLeft() + QPoint(1, 1), FImages.Size());
        // The row's UserRole value is the entry's DBType, used directly as the image index, so the
        // image order must follow the kind numbers.
        FImages.Icon(index.data(Qt::UserRole).toInt()).paint(painter, image);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect text = option.rect.adjusted(FImages.Width() + 4, 2, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The 25 pixels are fixed and do not follow FImages.Width(), unlike the text offset in
        // paint; wider images need a larger value here.
        return {option.fontMetrics.horizontalAdvance(index.data().toString() + "x") + 25, ItemHeight};
    }

private:
    // Borrowed, not copied: the image list must outlive the delegate.
    const TImageList& FImages;
};

} // namespace

TfrmReopenList::TfrmReopenList(TRecentList& list, const TImageList& images, QWidget* parent)
    : QDialog(parent), FList(list), FImages(images)
{
    setObjectName("frmReopenList");
    setWindowTitle("Reopen list");
    setSizeGripEnabled(true);
    resize(420, 260);

    lbReopen = new QListWidget(this);
    lbReopen->setObjectName("lbReopen");
    lbReopen->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view does not take ownership of a delegate; the parent given here is what deletes it.
    lbReopen->setItemDelegate(new ReopenItemDelegate(FImages, lbReopen));
    lbReopen->setUniformItemSizes(true);
    // Rows are added in list order, so row i shows FList[i]. btnDeleteClick relies on this match,
    // so the widget must not be sorted or filtered on its own.
    for (const TDBPickItem& entry : FList) {
        auto* row = new QListWidgetItem(StripPasswordKeys(entry.DBName), lbReopen);
        row->setData(Qt::UserRole, int(entry.DBType));
    }

    btnDelete = new QPushButton("&Delete", this);
    btnDelete->setObjectName("btnDelete");
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    connect(btnDelete, &QPushButton::clicked, this, &TfrmReopenList::btnDeleteClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnClose);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lbReopen, 1);
    layout->addLayout(buttons);
}

void TfrmReopenList::btnDeleteClick()
{
    // From the last row to the first, so the rows still to visit keep their index.
    for (int row = lbReopen->count() - 1; row >= 0; --row) {
        if (!lbReopen->item(row)->isSelected())
            continue;
        // Copied before the erase destroys the entry, because OnDeleted still needs its fields to
        // find the stored secret.
        const TDBPickItem removed = FList[static_cast<std::size_t>(row)];
        FList.erase(FList.begin() + row);
        // takeItem hands the row over to the caller, hence the delete. List and widget are back in
        // step before OnDeleted runs.
        delete lbReopen->takeItem(row);
        if (OnDeleted)
            OnDeleted(removed);
    }
}

} // namespace tavix::app
