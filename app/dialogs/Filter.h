// TfrmFilter and ShowFilterDialog: one text, either a dataset filter or a mask
// of item names, edited over the history that filters and masks share. In
// filter mode "..." hands the text to the filter builder.
#pragma once

#include "app/handoffs/Handoffs.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QPushButton;

namespace tavix::db {
class TDataSet;
}

namespace tavix::app {

// A confirmed text goes to the top of the history: a text the history holds
// (exact comparison) moves there, any other, the empty one too, is inserted.
void AddToFilterHistory(QStringList& history, const QString& text);

class TfrmFilter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFilter(QWidget* parent = nullptr);

    QGroupBox* gbFilter = nullptr;
    QComboBox* cbFilter = nullptr;
    QPushButton* btnExtended = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    // The filter builder's settings; the builder itself is reached through
    // the program's hand-offs.
    TFilterBuilderRequest KVDBFilterDialog;

    void btnExtendedClick();
};

// True when the user confirmed; the text and the history are then updated.
// With tableMask the dialog edits a mask of item names and offers no builder.
bool ShowFilterDialog(db::TDataSet* dataSet, bool tableMask, QString& text, QStringList& history,
    QWidget* parent = nullptr);

} // namespace tavix::app
