// The preview's find dialog.
#include "report/KVRFind.h"

#include "report/KVRCnst.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavix::report {

// Builds the find dialog without any texts and fills them in each time it is shown. The
// constructor creates the controls and their layout, SetLanguage stores the language, and the show
// event runs Localize to load the texts. The controls are public, so the caller reads the search
// text and options from them directly. A language set while the dialog is open needs a call to
// Localize to appear.
TfrmKVRFind::TfrmKVRFind(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKVRFind"));
    auto* layout = new QGridLayout(this);
    lblText = new QLabel(this);
    edTextValue = new QLineEdit(this);
    lblText->setBuddy(edTextValue);
    gbOptions = new QGroupBox(this);
    auto* options = new QVBoxLayout(gbOptions);
    chkCaseSensitive = new QCheckBox(gbOptions);
    cbMode = new QComboBox(gbOptions);
    // Three blank rows must exist here, because Localize only renames rows and adds none.
    cbMode->addItems({QString(), QString(), QString()});
    // The entries are written in the report's language only when shown.
    cbMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    options->addWidget(chkCaseSensitive);
    options->addWidget(cbMode);
    rgScope = new QGroupBox(this);
    auto* scope = new QVBoxLayout(rgScope);
    rbGlobal = new QRadioButton(rgScope);
    rbCurrent = new QRadioButton(rgScope);
    // With the global choice disabled, the current sheet stays the selected scope.
    rbGlobal->setEnabled(false);
    rbCurrent->setChecked(true);
    scope->addWidget(rbGlobal);
    scope->addWidget(rbCurrent);
    btnOK = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnOK->setDefault(true);
    layout->addWidget(lblText, 0, 0);
    layout->addWidget(edTextValue, 0, 1, 1, 2);
    layout->addWidget(gbOptions, 1, 0, 1, 2);
    layout->addWidget(rgScope, 1, 2);
    layout->addWidget(btnOK, 2, 1);
    layout->addWidget(btnCancel, 2, 2);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The texts come with the report's language after construction: the
    // window takes the size they need each time they are set.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmKVRFind::Localize()
{
    const auto text = [this](int id) { return LoadReportString(language_, id); };
    setWindowTitle(text(1840));
    lblText->setText(text(1841));
    gbOptions->setTitle(text(1842));
    chkCaseSensitive->setText(text(1843));
    // Modes 0 to 2 take texts 1844 to 1846. Renaming rows in place keeps the current index, which
    // clearing and refilling the box would lose.
    for (int mode = 0; mode < 3; ++mode)
        cbMode->setItemText(mode, text(1844 + mode));
    rgScope->setTitle(text(1847));
    rbGlobal->setText(text(1848));
    rbCurrent->setText(text(1849));
    btnOK->setText(text(1103));
    btnCancel->setText(text(1104));
}

void TfrmKVRFind::showEvent(QShowEvent* event)
{
    // The texts go in before the base handler runs, so the fixed-size layout can take them into
    // account.
    Localize();
    QDialog::showEvent(event);
}

} // namespace tavix::report
