// TfrmOrder: picks one of the indexes the datasource window lists; the window
// applies the chosen one as its record order.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QGroupBox;
class QListWidget;
class QPushButton;

namespace tavix::app {

class TfrmOrder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOrder(QWidget* parent = nullptr);

    QGroupBox* gbIndex = nullptr;
    QListWidget* lbIndex = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Shows the index list (what the window's GetIndexList gave) with the entry
// indexName names (the current order) selected; true when the user
// confirmed with an entry selected, whose text is then in indexName.
// Confirming with nothing selected applies no order.
bool ShowOrderDialog(const QStringList& indexList, QString& indexName, QWidget* parent = nullptr);

} // namespace tavix::app
