// The table password window of engine sessions, built in code.
#include "controls/TarnPasswordDialog.h"

#include "isam/dataset/TarnSession.h"
#include "platform/ui/Dialogs.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tavix::controls {

// Edits the password list of an engine session from one masked line. The buttons pass the typed
// text straight to the session, while edPasswordChange follows the line and decides which buttons
// can be pressed. added_ records that a password was added in this window, which keeps OK
// available once the line is empty again. InstallTarnPasswordDialog hands ShowTarnPasswordDialog
// to the engine, and that function runs one modal dialog per call.
TTarnPasswordDialog::TTarnPasswordDialog(tarn::TTarnSession& session, QWidget* parent)
    : QDialog(parent), session_(session)
{
    setObjectName("TarnPasswordDialog");
    setWindowTitle("Enter password");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    resize(273, 132);

    gbPassword = new QGroupBox("Password", this);
    gbPassword->setObjectName("gbPassword");
    edPassword = new QLineEdit(gbPassword);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    btnAdd = new QPushButton("&Add", gbPassword);
    btnAdd->setObjectName("btnAdd");
    // Matches the empty line: textChanged does not fire until the text differs, so the starting
    // state is set by hand here and for Remove and OK.
    btnAdd->setEnabled(false);
    btnRemove = new QPushButton("&Remove", gbPassword);
    btnRemove->setObjectName("btnRemove");
    btnRemove->setEnabled(false);
    btnRemoveAll = new QPushButton("Re&move all", gbPassword);
    btnRemoveAll->setObjectName("btnRemoveAll");
    btnOk = new QPushButton("&OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    // With auto-default off, moving the focus to Cancel leaves OK as the default button.
    btnCancel->setAutoDefault(false);

    auto* groupButtons = new QHBoxLayout;
    groupButtons->addWidget(btnAdd);
    groupButtons->addWidget(btnRemove);
    groupButtons->addWidget(btnRemoveAll);
    auto* group = new QVBoxLayout(gbPassword);
    group->addWidget(edPassword);
    group->addLayout(groupButtons);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbPassword);
    layout->addLayout(buttons);

    connect(edPassword, &QLineEdit::textChanged, this, [this] { edPasswordChange(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnRemoveAll, &QPushButton::clicked, this, [this] { btnRemoveAllClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    // Cancel closes the window but undoes nothing: passwords already added or removed stay so in
    // the session.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    edPassword->setFocus();
    // Centres on the primary screen, whatever the parent; without a screen the position is left
    // alone.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TTarnPasswordDialog::edPasswordChange()
{
    const bool typed = !edPassword->text().isEmpty();
    btnAdd->setEnabled(typed);
    btnRemove->setEnabled(typed);
    // After "abc" is added the line is empty, so Add and Remove go off while OK stays on through
    // added_.
    btnOk->setEnabled(typed || added_);
}

void TTarnPasswordDialog::btnAddClick()
{
    session_.AddPassword(edPassword->text().toStdString());
    // Set before clear(), because clearing fires textChanged and edPasswordChange reads this flag.
    added_ = true;
    edPassword->clear();
    edPassword->setFocus();
    edPasswordChange();
}

void TTarnPasswordDialog::btnRemoveClick()
{
    session_.RemovePassword(edPassword->text().toStdString());
    // Clearing the line also switches Add and Remove off, by way of textChanged.
    edPassword->clear();
    edPassword->setFocus();
}

void TTarnPasswordDialog::btnRemoveAllClick()
{
    session_.RemoveAllPasswords();
    edPassword->setFocus();
}

void TTarnPasswordDialog::btnOkClick()
{
    // OK does the work of Add for the text in the line, then closes.
    session_.AddPassword(edPassword->text().toStdString());
    accept();
}

bool ShowTarnPasswordDialog(tarn::TTarnSession& session)
{
    TTarnPasswordDialog dialog(session);
    return ui::Execute(dialog) == ui::TModalResult::mrOk;
}

void InstallTarnPasswordDialog() { tarn::SessionPasswordDialog() = &ShowTarnPasswordDialog; }

} // namespace tavix::controls
