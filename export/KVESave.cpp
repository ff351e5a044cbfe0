// The save window's layout and its file button.

#include "export/KVESave.h"

#include "export/KVEUtils.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavix::exporter {

// Builds the small window that collects a specification name and a file name, with a button that
// picks the file through a dialog. The caller sets captions, start values and Filter before
// running the window, and reads the two edit fields after it closes with OK. The window does not
// check the fields itself.
TfrmKVESaveSpec::TfrmKVESaveSpec(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmKVESaveSpec");
    setFixedSize(351, 159);
    lblSpecName = new QLabel(this);
    lblSpecName->setObjectName("lblSpecName");
    lblSpecName->move(8, 16);
    edSpecName = new QLineEdit(this);
    edSpecName->setObjectName("edSpecName");
    edSpecName->setGeometry(16, 32, 329, 21);
    lblFileName = new QLabel(this);
    lblFileName->setObjectName("lblFileName");
    lblFileName->move(8, 64);
    edFileName = new QLineEdit(this);
    edFileName->setObjectName("edFileName");
    edFileName->setGeometry(16, 80, 305, 21);
    btnFileName = new QPushButton("...", this);
    btnFileName->setObjectName("btnFileName");
    btnFileName->setGeometry(323, 80, 21, 21);
    // Needs no member, since nothing refers to it later; the window owns it as its parent.
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setGeometry(0, 118, 351, 2);
    btnOk = new QPushButton(this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(192, 128, 75, 25);
    // Lets the Enter key confirm the window.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(272, 128, 75, 25);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnFileName, &QPushButton::clicked, this, &TfrmKVESaveSpec::btnFileNameClick);
}

// Starts the dialog from the name in the field and writes back a choice; a cancelled dialog leaves
// the typed name alone. Filter is read at the click, so it can be set after construction.
void TfrmKVESaveSpec::btnFileNameClick()
{
    QString name = edFileName->text();
    if (OpenSaveFileDialog(this, "kve", Filter, false, name, QString(), QString()))
        edFileName->setText(name);
}

} // namespace tavix::exporter
