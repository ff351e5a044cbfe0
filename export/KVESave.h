// The window that asks for a specification's name and file before saving.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavix::exporter {

class TfrmKVESaveSpec : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVESaveSpec(QWidget* parent = nullptr);
    QLabel* lblSpecName;
    QLineEdit* edSpecName;
    QLabel* lblFileName;
    QLineEdit* edFileName;
    QPushButton* btnFileName;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QString Filter;

    void btnFileNameClick();
};

} // namespace tavix::exporter
