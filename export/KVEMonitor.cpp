// The setup window's rules (target, separator, file name, OK) and its run
// routine. File names keep the case the user typed: Linux names are
// case-sensitive, so upper-casing them would name another file.
#include "export/KVEMonitor.h"

#include "export/ExCnst.h"
#include "export/KVERadioGroup.h"
#include "export/KVEUtils.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/Format.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tavix::exporter {

namespace {

// Shows the export settings in a modal window and hands them back when the user confirms.
// ShowExportSetup fills the window from its in-out arguments and the monitor's language texts,
// calls the click rules once by hand, runs the window and copies the controls back. The rules
// enable or disable controls by the chosen target, which SelectedTarget finds through Targets, a
// list that must stay parallel to the target radio entries. This constant is the separator entry
// with a free symbol, the fifth one added.
constexpr int kOtherSymbolEntry = 4;

// Names and places a new widget and returns it, so creation and assignment fit one line. The
// parent given to the widget's constructor owns it.
template <typename T>
T* Placed(T* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Builds the controls without captions or target entries, which ShowExportSetup adds later. The
// handlers are connected last, when every control they touch exists.
TfrmExportDlg::TfrmExportDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmExportDlg");
    setFixedSize(437, 300);
    rgTableType = Placed(new TKVERadioGroup(this), "rgTableType", 8, 8, 200, 284);
    rgSeparator = Placed(new TKVERadioGroup(this), "rgSeparator", 216, 8, 213, 118);
    rgSeparator->setEnabled(false);
    edSymbol = Placed(new QLineEdit(this), "edSymbol", 340, 100, 30, 20);
    edSymbol->setMaxLength(1);
    cbAddTitle = Placed(new QCheckBox(this), "cbAddTitle", 216, 132, 213, 18);
    cbFixed = Placed(new QCheckBox(this), "cbFixed", 216, 150, 213, 18);
    cbSelectedRecord = Placed(new QCheckBox(this), "cbSelectedRecord", 216, 168, 213, 18);
    cbBlankIfZero = Placed(new QCheckBox(this), "cbBlankIfZero", 216, 186, 213, 18);
    lblCharacterSet = Placed(new QLabel(this), "lblCharacterSet", 216, 208, 80, 20);
    cbCharacterSet = Placed(new QComboBox(this), "cbCharacterSet", 300, 208, 129, 20);
    // The order must match the numbering used by CharacterSetIndex and CharacterSetOfIndex.
    cbCharacterSet->addItems({"ANSI (Windows)", "ASCII (MS_DOS)", "UTF-8"});
    lblFileName = Placed(new QLabel(this), "lblFileName", 216, 232, 213, 16);
    edFileName = Placed(new QLineEdit(this), "edFileName", 216, 248, 189, 20);
    btnOpenDlg = Placed(new QPushButton("...", this), "btnOpenDlg", 407, 248, 22, 20);
    btnOk = Placed(new QPushButton(this), "btnOk", 270, 272, 75, 24);
    btnOk->setDefault(true);
    // Stays disabled until edFileNameChange sees a file name.
    btnOk->setEnabled(false);
    btnCancel = Placed(new QPushButton(this), "btnCancel", 354, 272, 75, 24);

    // The clicked number is dropped, since the rules read the selection from the group and so also
    // work when called directly.
    rgTableType->OnClick = [this](int) { rgTableTypeClick(); };
    rgSeparator->OnClick = [this](int) { rgSeparatorClick(); };
    connect(edFileName, &QLineEdit::textChanged, this, [this] { edFileNameChange(); });
    connect(btnOpenDlg, &QPushButton::clicked, this, [this] { btnOpenDlgClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Maps the selected entry to its target through Targets. With no selection (-1) or an entry
// outside the list it falls back to teText.
TTableTypeExport TfrmExportDlg::SelectedTarget() const
{
    const int index = rgTableType->ItemIndex();
    return index >= 0 && index < int(Targets.size()) ? Targets[std::size_t(index)] : TTableTypeExport::teText;
}

// Adapts the window to the chosen target: the file controls, the separators, the title and
// character set boxes, and the extension of the file name.
void TfrmExportDlg::rgTableTypeClick()
{
    const TTableTypeExport target = SelectedTarget();
    const bool toFile = target != TTableTypeExport::teClipboard;
    edFileName->setEnabled(toFile);
    btnOpenDlg->setEnabled(toFile);
    rgSeparator->setEnabled(target == TTableTypeExport::teText || target == TTableTypeExport::teClipboard);
    // Compares ordinals, so it depends on the declaration order of TTableTypeExport: targets up to
    // and including teDBase get no title and no character set choice.
    const bool afterDBase = int(target) > int(TTableTypeExport::teDBase);
    cbAddTitle->setEnabled(afterDBase);
    cbCharacterSet->setEnabled(afterDBase);
    // Must follow the setEnabled call on rgSeparator, because it reads that state.
    rgSeparatorClick();
    // An empty field is left alone, so that no bare extension appears in it and enables OK.
    if (!edFileName->text().isEmpty())
        edFileName->setText(WithDefaultExt(edFileName->text(), DefaultExtOf(target)));
}

// Sets the two controls that depend on both groups: the fixed-length box needs the text target,
// and the symbol field needs the last separator entry. Both are off while the separator group is
// disabled.
void TfrmExportDlg::rgSeparatorClick()
{
    const bool separators = rgSeparator->isEnabled();
    cbFixed->setEnabled(separators && SelectedTarget() == TTableTypeExport::teText);
    edSymbol->setEnabled(separators && rgSeparator->ItemIndex() == kOtherSymbolEntry);
}

void TfrmExportDlg::edFileNameChange() { btnOk->setEnabled(!edFileName->text().isEmpty()); }

// Offers a file dialog for the current target. The field changes when the dialog reports a choice;
// the setText call then runs edFileNameChange.
void TfrmExportDlg::btnOpenDlgClick()
{
    const TTableTypeExport target = SelectedTarget();
    const QString ext = Q(DefaultExtOf(target));
    const int index = rgTableType->ItemIndex();
    // Button() throws for an index outside the list, so -1 gets an empty caption instead.
    const QString caption = index >= 0 ? rgTableType->Button(index)->text() : QString();
    QString name = edFileName->text();
    if (OpenSaveFileDialog(this, ext, caption + "|*" + ext, false, name, FileDialogTitle, QString()))
        edFileName->setText(name);
}

// Decides whether the window may close. The Access target asks for a table name and skips the
// overwrite question; other targets ask before an existing file is used.
void TfrmExportDlg::btnOkClick()
{
    if (SelectedTarget() == TTableTypeExport::teAccess) {
        QString value = EditedTableName;
        // Cancelling this prompt leaves the setup window open and EditedTableName as it was.
        if (tavix::ui::InputQuery(AccessPromptCaption, Q(TextOf(71)), value)) {
            EditedTableName = value;
            accept();
        }
        return;
    }
    const QString name = edFileName->text();
    if (QFileInfo::exists(name)) {
        const QString question = Q(tavix::sys::Format(OverwriteQuestion.toStdString(), {name.toStdString()}));
        // An answer other than Yes returns to the window, so the user can type another name.
        if (tavix::ui::MessageDlg(question, tavix::ui::TMsgDlgType::mtWarning, tavix::ui::mbYesNo)
            != tavix::ui::TModalResult::mrYes)
            return;
    }
    accept();
}

// Works in three steps: fill the window, run it, copy the values back. The copying starts after
// the OK check, which keeps the arguments unchanged on a cancel.
bool ShowExportSetup(TKVExportBaseComponent& monitor, std::string& fileName, std::string& tableName,
                     TExportFormatTypes formats, int& selection, bool& blankIfZero, bool& fixed, bool& addTitle,
                     char& separator, TCharacterSet& characterSet, TTableTypeExport& tableType)
{
    TfrmExportDlg dialog;
    dialog.OverwriteQuestion = Q(monitor.LanguageString(7));
    // The prompt's own label names what is asked; text 65 is the fixed-length box's.
    dialog.AccessPromptCaption = Q(monitor.LanguageString(71));
    dialog.FileDialogTitle = Q(monitor.LanguageString(69));
    dialog.setWindowTitle(Q(monitor.LanguageString(10)));
    dialog.rgTableType->setTitle(Q(monitor.LanguageString(28)));
    // Entry and target are added together, so entry i stands for Targets[i]. If formats holds just
    // ordinals 2 and 5, entries 0 and 1 get texts 31 and 34.
    for (int ordinal = 0; ordinal <= int(TTableTypeExport::teADO); ++ordinal) {
        if (!formats.Contains(TTableTypeExport(ordinal)))
            continue;
        dialog.rgTableType->Add(Q(monitor.LanguageString(29 + ordinal)));
        dialog.Targets.push_back(TTableTypeExport(ordinal));
    }
    // With no target to offer the window is not shown, and the result is the same as for a cancel.
    if (dialog.Targets.empty())
        return false;
    // The first entry is the fallback when tableType is not among the offered targets.
    dialog.rgTableType->SetItemIndex(0);
    for (std::size_t i = 0; i < dialog.Targets.size(); ++i)
        if (dialog.Targets[i] == tableType) {
            dialog.rgTableType->SetItemIndex(int(i));
            break;
        }

    dialog.lblCharacterSet->setText(Q(monitor.LanguageString(50)));
    dialog.cbSelectedRecord->setText(Q(monitor.LanguageString(51)));
    dialog.cbAddTitle->setText(Q(monitor.LanguageString(52)));
    dialog.cbFixed->setText(Q(monitor.LanguageString(65)));
    dialog.lblFileName->setText(Q(monitor.LanguageString(68)));
    dialog.cbBlankIfZero->setText(Q(monitor.LanguageString(54)));
    dialog.rgSeparator->setTitle(Q(monitor.LanguageString(59)));
    // Makes entries 0 to 4. They must exist before the switch below, as SetItemIndex clears the
    // selection for an entry that is not there.
    for (int id = 60; id <= 64; ++id)
        dialog.rgSeparator->Add(Q(monitor.LanguageString(id)));
    dialog.btnOk->setText(Q(monitor.LanguageString(11)));
    dialog.btnCancel->setText(Q(monitor.LanguageString(12)));

    // Setting the text fires textChanged, which enables OK for a name handed in by the caller.
    if (!fileName.empty())
        dialog.edFileName->setText(Q(fileName));
    dialog.EditedTableName = Q(tableName);
    // EBCDIC has no entry: none is shown, and the value stays unless the user picks one.
    dialog.cbCharacterSet->setCurrentIndex(CharacterSetIndex(characterSet));

    switch (separator) {
    case '\t': dialog.rgSeparator->SetItemIndex(0); break;
    case ';': dialog.rgSeparator->SetItemIndex(1); break;
    case ',': dialog.rgSeparator->SetItemIndex(2); break;
    case ' ': dialog.rgSeparator->SetItemIndex(3); break;
    default:
        // A separator without an entry of its own goes to the symbol field: "|" selects entry 4
        // and shows "|". A zero character selects it with an empty field.
        dialog.rgSeparator->SetItemIndex(kOtherSymbolEntry);
        if (separator != '\0')
            dialog.edSymbol->setText(QString(QChar::fromLatin1(separator)));
    }
    dialog.cbAddTitle->setChecked(addTitle);
    dialog.cbFixed->setChecked(fixed);
    // Selecting entries from code raises no click, so the rules are run here, after both groups
    // have their selection.
    dialog.rgTableTypeClick();
    dialog.rgSeparatorClick();
    dialog.cbSelectedRecord->setChecked(selection == 1);
    dialog.cbBlankIfZero->setChecked(blankIfZero);

    if (tavix::ui::Execute(dialog) != tavix::ui::TModalResult::mrOk)
        return false;
    fileName = dialog.edFileName->text().toStdString();
    tableName = dialog.EditedTableName.toStdString();
    tableType = dialog.SelectedTarget();
    // With nothing selected the index is -1 and characterSet keeps its value.
    if (dialog.cbCharacterSet->currentIndex() >= 0)
        characterSet = CharacterSetOfIndex(dialog.cbCharacterSet->currentIndex());
    switch (dialog.rgSeparator->ItemIndex()) {
    case 0: separator = '\t'; break;
    case 1: separator = ';'; break;
    case 2: separator = ','; break;
    case 3: separator = ' '; break;
    // An empty symbol field gives the zero character, the counterpart of the empty field shown for
    // it above.
    default: {
        const std::string symbol = dialog.edSymbol->text().toStdString();
        separator = symbol.empty() ? '\0' : symbol[0];
    }
    }
    addTitle = dialog.cbAddTitle->isChecked();
    fixed = dialog.cbFixed->isChecked();
    blankIfZero = dialog.cbBlankIfZero->isChecked();
    selection = dialog.cbSelectedRecord->isChecked() ? 1 : 0;
    return true;
}

} // namespace tavix::exporter
