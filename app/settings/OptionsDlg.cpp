// The preferences dialog's layout and its font choice.
#include "app/settings/OptionsDlg.h"

#include "platform/ui/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavix::app {

// Builds the preferences dialog and moves values between its controls and a TTavixOptions.
// LoadFrom copies the options in and StoreTo copies them out; between the two, font changes live
// in the working array FFonts, so the caller's options stay untouched until StoreTo runs. The
// checked font button selects the entry of FFonts that rgFontClick shows in the sample label and
// btnFontClick replaces. OK and Cancel only end the dialog with a result, which leaves the call of
// StoreTo to the code that ran it.
TfrmOptions::TfrmOptions(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmOptions");
    setWindowTitle("Preferences");

    gbFont = new QGroupBox(" Fonts ", this);
    gbFont->setObjectName("gbFont");
    rgFontGroup = new QButtonGroup(this);
    auto* fontKinds = new QVBoxLayout;
    // The order must match FFonts as LoadFrom fills it: 0 is SQLEditorFont, 1 is GridFont, 2 is
    // GridTitleFont.
    const char* fontCaptions[] = {"SQL-Editor and Memos", "Data cells in Grids", "Title cells in Grids"};
    for (int i = 0; i < 3; ++i) {
        rgFont[static_cast<std::size_t>(i)] = new QRadioButton(fontCaptions[i], gbFont);
        // The explicit id makes checkedId() usable as an array index; ids that Qt assigns by
        // itself are negative.
        rgFontGroup->addButton(rgFont[static_cast<std::size_t>(i)], i);
        fontKinds->addWidget(rgFont[static_cast<std::size_t>(i)]);
    }
    rgFont[0]->setChecked(true);
    rgFont[0]->setObjectName("rgFont");
    connect(rgFontGroup, &QButtonGroup::idClicked, this, [this] { rgFontClick(); });
    lblSQLExample = new QLabel("SELECT *\nFROM ORDERS\nWHERE (CUSTOMER = 1234)", gbFont);
    lblSQLExample->setObjectName("lblSQLExample");
    // A label normally leaves its background to its parent; without this the white Window colour
    // set below would not be painted.
    lblSQLExample->setAutoFillBackground(true);
    QPalette samplePalette = lblSQLExample->palette();
    samplePalette.setColor(QPalette::Window, Qt::white);
    lblSQLExample->setPalette(samplePalette);
    lblSQLExample->setFont(QFont("Courier"));
    lblSQLExample->setFrameShape(QFrame::StyledPanel);
    lblSQLExample->setMinimumSize(220, 70);
    btnFont = new QPushButton("Change font...", gbFont);
    btnFont->setObjectName("btnFont");
    connect(btnFont, &QPushButton::clicked, this, &TfrmOptions::btnFontClick);
    auto* fontLayout = new QGridLayout(gbFont);
    fontLayout->addLayout(fontKinds, 0, 0);
    fontLayout->addWidget(lblSQLExample, 0, 1);
    fontLayout->addWidget(btnFont, 1, 1, Qt::AlignRight);

    gbPrint = new QGroupBox(" Print data ", this);
    gbPrint->setObjectName("gbPrint");
    // The parent parameter hides the constructor's own, so each box becomes a child of the group
    // box passed in and not of the window around the dialog.
    auto check = [](const char* name, const QString& caption, QWidget* parent) {
        auto* box = new QCheckBox(caption, parent);
        box->setObjectName(name);
        return box;
    };
    cbAutoFit = check("cbAutoFit", "autofit (fit to width)", gbPrint);
    cbWordWrapHeader = check("cbWordWrapHeader", "word wrap a long strings in column headers", gbPrint);
    cbWordWrap = check("cbWordWrap", "word wrap a long strings", gbPrint);
    cbBlankIfZero = check("cbBlankIfZero", "blank if zero numbers", gbPrint);
    // The record number buttons need no QButtonGroup: radio buttons with the same parent exclude
    // each other, and this nested box keeps them apart from the font buttons.
    rgRecNo = new QGroupBox(" print record numbers ", gbPrint);
    rgRecNo->setObjectName("rgRecNo");
    auto* recNoLayout = new QHBoxLayout(rgRecNo);
    // The position is the value kept in PrintRecNo: 0 for none, 1 for the first bar, 2 for each
    // bar.
    const char* recNoCaptions[] = {"none", "on first bar", "on each bar"};
    for (int i = 0; i < 3; ++i) {
        rgRecNoItems[static_cast<std::size_t>(i)] = new QRadioButton(recNoCaptions[i], rgRecNo);
        recNoLayout->addWidget(rgRecNoItems[static_cast<std::size_t>(i)]);
    }
    edHeader = new QLineEdit(gbPrint);
    edHeader->setObjectName("edHeader");
    edFooter = new QLineEdit(gbPrint);
    edFooter->setObjectName("edFooter");
    auto* lblHeader = new QLabel("Header:", gbPrint);
    lblHeader->setObjectName("lblHeader");
    lblHeader->setBuddy(edHeader);
    auto* lblFooter = new QLabel("Footer:", gbPrint);
    lblFooter->setObjectName("lblFooter");
    lblFooter->setBuddy(edFooter);
    auto* printLayout = new QGridLayout(gbPrint);
    // The check boxes and the record number box span both columns; only the header and footer rows
    // split into a label and an edit field.
    printLayout->addWidget(cbAutoFit, 0, 0, 1, 2);
    printLayout->addWidget(cbWordWrapHeader, 1, 0, 1, 2);
    printLayout->addWidget(cbWordWrap, 2, 0, 1, 2);
    printLayout->addWidget(cbBlankIfZero, 3, 0, 1, 2);
    printLayout->addWidget(rgRecNo, 4, 0, 1, 2);
    printLayout->addWidget(lblHeader, 5, 0);
    printLayout->addWidget(edHeader, 5, 1);
    printLayout->addWidget(lblFooter, 6, 0);
    printLayout->addWidget(edFooter, 6, 1);

    gbSQL = new QGroupBox(" SQL ", this);
    gbSQL->setObjectName("gbSQL");
    cbLiveQuery = check("cbLiveQuery", "Live queries", gbSQL);
    cbSQLThread = check("cbSQLThread", "Execute in thread", gbSQL);
    // The user cannot change this box, but LoadFrom still sets it and StoreTo still reads it, so a
    // stored ThreadQuery passes through the dialog unchanged.
    cbSQLThread->setEnabled(false);
    auto* sqlLayout = new QHBoxLayout(gbSQL);
    sqlLayout->addWidget(cbLiveQuery);
    sqlLayout->addWidget(cbSQLThread);

    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    // Lets the Enter key confirm the dialog.
    btnOK->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbFont);
    layout->addWidget(gbPrint);
    layout->addWidget(gbSQL);
    layout->addLayout(buttons);
}

int TfrmOptions::FontKind() const
{
    // checkedId() is -1 when no button is checked; raising it to 0 keeps the result a valid index
    // into FFonts.
    return std::max(0, rgFontGroup->checkedId());
}

void TfrmOptions::LoadFrom(const TTavixOptions& options)
{
    // The fonts have no control that holds all three at once, so they are copied here and edited
    // in place.
    FFonts = {options.SQLEditorFont, options.GridFont, options.GridTitleFont};
    cbLiveQuery->setChecked(options.LiveQuery);
    cbSQLThread->setChecked(options.ThreadQuery);
    cbAutoFit->setChecked(options.AutoFit);
    cbWordWrapHeader->setChecked(options.WordWrapHeader);
    cbWordWrap->setChecked(options.WordWrap);
    cbBlankIfZero->setChecked(options.BlankIfZero);
    // A value outside 0 to 2 has no button and would index past the array. With 5, for example,
    // the selection stays as it was.
    if (options.PrintRecNo >= 0 && options.PrintRecNo < 3)
        rgRecNoItems[static_cast<std::size_t>(options.PrintRecNo)]->setChecked(true);
    edHeader->setText(options.Header);
    edFooter->setText(options.Footer);
}

void TfrmOptions::StoreTo(TTavixOptions& options) const
{
    options.SQLEditorFont = FFonts[0];
    options.GridFont = FFonts[1];
    options.GridTitleFont = FFonts[2];
    options.LiveQuery = cbLiveQuery->isChecked();
    options.ThreadQuery = cbSQLThread->isChecked();
    options.AutoFit = cbAutoFit->isChecked();
    options.WordWrapHeader = cbWordWrapHeader->isChecked();
    options.WordWrap = cbWordWrap->isChecked();
    options.BlankIfZero = cbBlankIfZero->isChecked();
    // Without a checked button PrintRecNo is left alone. A 5 loaded into a new dialog checks
    // nothing, so unless the user picks a button the 5 is still there after storing.
    for (int i = 0; i < 3; ++i)
        if (rgRecNoItems[static_cast<std::size_t>(i)]->isChecked())
            options.PrintRecNo = i;
    options.Header = edHeader->text();
    options.Footer = edFooter->text();
}

void TfrmOptions::rgFontClick()
{
    const TFontSpec& spec = FFonts[static_cast<std::size_t>(FontKind())];
    lblSQLExample->setFont(ToQFont(spec));
    // Starting from the label's current palette and replacing only the text colour keeps the white
    // background the constructor set.
    QPalette palette = lblSQLExample->palette();
    palette.setColor(QPalette::WindowText, ToQColor(spec.Color));
    lblSQLExample->setPalette(palette);
}

void TfrmOptions::btnFontClick()
{
    // The sample's font is the chooser's starting value, and the variable also receives the
    // choice. If the chooser answers false, neither the sample nor FFonts changes.
    QFont font = lblSQLExample->font();
    if (!ui::Dialogs().ChooseFont(font))
        return;
    lblSQLExample->setFont(font);
    // This has to be a reference: the assignment below must reach FFonts, where rgFontClick and
    // StoreTo pick up the new font.
    TFontSpec& working = FFonts[static_cast<std::size_t>(FontKind())];
    // A QFont carries no colour, so the current spec goes in along with it.
    working = FromQFont(font, working);
}

} // namespace tavix::app
