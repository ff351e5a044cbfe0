// The export wizard window's moves and rules: which steps each target skips,
// Next and Back with their veto and their repeat over pages without an
// enabled control, the page update, the target, file-name and merge rules,
// the specification list and the questions asked on leaving.
#include "export/KVEWizardForm.h"

#include "export/ExCnst.h"
#include "export/KVERadioGroup.h"
#include "export/KVE2ADO.h"
#include "export/KVE2OLE.h"
#include "export/KVESpecs.h"
#include "export/KVEUtils.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/Format.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FitToTexts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace tavix::exporter {

namespace {

using T = TTableTypeExport;

// Moves the wizard between its nine pages and keeps the controls in line with the chosen target.
// Next and Back first ask OnStepChange, then move Step past the pages the target does not use, and
// PageUpdate brings the controls and the visible page in line with Step. The target is not stored:
// the rules ask SelectedTarget anew, which reads the radio group. A change of target or an
// accepted file name ends in MergeRule, and done decides whether the window may close.
bool In(T target, std::initializer_list<T> targets)
{
    for (T t : targets)
        if (t == target)
            return true;
    return false;
}

bool TextLike(T t) { return In(t, {T::teText, T::teClipboard}); }
bool TableLike(T t) { return In(t, {T::teParadox, T::teDBase, T::teAccess, T::teADO}); }
bool WithPageSetup(T t) { return In(t, {T::teExcel, T::teWord, T::tePDF}); }
bool WithoutLayout(T t)
{
    return In(t, {T::teParadox, T::teDBase, T::teSYLK, T::teDIF, T::teSQL, T::teXML, T::teAccess, T::teSPSS,
                  T::teLDIF, T::teADO});
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Targets runs parallel to the entries of rgTableType, so both must be filled in the same order.
// With no entry chosen, or an index past the list, the target counts as text.
TTableTypeExport TfrmKVEWizard::SelectedTarget() const
{
    const int index = rgTableType->ItemIndex();
    return index >= 0 && index < int(Targets.size()) ? Targets[std::size_t(index)] : T::teText;
}

// Forward is set before the hook runs, so a handler can tell the direction. A veto returns with
// Step and the page unchanged.
void TfrmKVEWizard::btnNextClick()
{
    Forward = true;
    bool allow = true;
    if (OnStepChange)
        OnStepChange(*this, allow);
    if (!allow)
        return;
    if (Step < StepCount) {
        const T target = SelectedTarget();
        ++Step;
        // The tests run in ascending order because one skip can lead into the next. For SQL,
        // leaving page 6 gives 7, which has no page setup and becomes 8, which has no layout and
        // becomes 9.
        if (Step == 3 && !TextLike(target))
            Step = 4;
        if (Step == 6 && TableLike(target))
            Step = 7;
        if (Step == 7 && !WithPageSetup(target))
            Step = 8;
        if (Step == 8 && WithoutLayout(target))
            Step = 9;
        PageUpdate();
    }
    // A page whose controls are all disabled is passed by a further full move, so OnStepChange is
    // asked again for it; a veto there leaves the window on that page. The last page is exempt,
    // which ends the recursion.
    if (Step < StepCount && !PageHasEnabledControl(Step))
        btnNextClick();
}

// The mirror of btnNextClick, with page 1 as the end of the recursion.
void TfrmKVEWizard::btnPrevClick()
{
    Forward = false;
    bool allow = true;
    if (OnStepChange)
        OnStepChange(*this, allow);
    if (!allow)
        return;
    if (Step > 1) {
        const T target = SelectedTarget();
        --Step;
        // Here the skips must be tested in descending order. For Access, Back from 9 runs through
        // 8, 7 and 6 and lands on 5.
        if (Step == 8 && WithoutLayout(target))
            Step = 7;
        if (Step == 7 && !WithPageSetup(target))
            Step = 6;
        if (Step == 6 && TableLike(target))
            Step = 5;
        if (Step == 3 && !TextLike(target))
            Step = 2;
        PageUpdate();
    }
    if (Step > 1 && !PageHasEnabledControl(Step))
        btnPrevClick();
}

// Neither page 1 nor the last page is skipped by a target rule, so First and Last arrive unless
// the hook vetoes a move.
void TfrmKVEWizard::btnFirstClick() { GoToStep(1); }

void TfrmKVEWizard::btnLastClick() { GoToStep(StepCount); }

// Goes by single moves, so the skip rules and the veto apply on the way. One move may change Step
// by more than one.
void TfrmKVEWizard::GoToStep(int step)
{
    while (Step != step) {
        const int before = Step;
        if (step < Step)
            btnPrevClick();
        else
            btnNextClick();
        // An unchanged Step means the move was refused; without this test a veto would keep the
        // loop running.
        if (Step == before)
            break;
    }
}

// Tells the moves whether a page is worth stopping at. Pages 2 and 9 have no case and count as
// usable. A new page that can be locked completely needs a case here.
bool TfrmKVEWizard::PageHasEnabledControl(int step) const
{
    switch (step) {
    case 1: return rgTableType->isEnabled();
    case 3:
        return rbText1->isEnabled() || rgSeparator->isEnabled() || cbQualifier->isEnabled()
               || cbRecSeparator->isEnabled();
    case 4: return gbFormat->isEnabled();
    case 5: return clbFields->isEnabled();
    case 6: return memoHeader->isEnabled() || memoFooter->isEnabled();
    case 7: return gbOrientation->isEnabled() || gbMargin->isEnabled() || chkAutofit->isEnabled();
    case 8: return rgLayout->isEnabled() || cbColorStyle->isEnabled();
    default: return true;
    }
}

// Must run after each change of Step, since the buttons, texts and page shown are all derived from
// it. RuleEnable is used for controls the user access may lock, so a rule cannot unlock them.
void TfrmKVEWizard::PageUpdate()
{
    const T target = SelectedTarget();
    RuleEnable(rbText1, TextLike(target));
    // Follows the enabled state of rbText1 rather than the target, so a lock on the first choice
    // holds for the second as well.
    RuleEnable(rbText2, rbText1->isEnabled());

    const bool alignment = !In(target, {T::teParadox, T::teDBase, T::teSYLK, T::teDIF, T::teSQL, T::teXML,
                                        T::teAccess, T::teADO});
    cbTitleAlignment->setEnabled(alignment);
    cbDataAlignment->setEnabled(alignment);
    const bool looks = alignment && !TextLike(target);
    for (QWidget* control : std::initializer_list<QWidget*>{KVColorsCBTitle, edTitleFont, btnTitleFont,
                                                            KVColorsCBData, edDataFont, btnDataFont})
        control->setEnabled(looks);

    btnPrev->setEnabled(Step > 1);
    btnFirst->setEnabled(Step > 1);
    btnNext->setEnabled(Step < StepCount);
    btnLast->setEnabled(Step < StepCount);
    // Enter goes to Next until the last page, where Next is disabled and btnCancel takes over as
    // the default.
    btnNext->setDefault(btnNext->isEnabled());
    btnCancel->setDefault(!btnNext->isEnabled());

    if (Step < StepCount) {
        btnCancel->setText(CancelText);
    } else {
        // On the last page the same button carries the execute text, or text 11 when only a
        // specification is being set up. ExecuteFlag, not the button, tells done which of the two
        // was meant.
        btnCancel->setText(SetupSpecificationOnly ? Q(TextOf(11)) : ExecuteText);
        RuleEnable(edFileName, target != T::teClipboard);
        RuleEnable(btnFileName, edFileName->isEnabled());
        // The row limit and keep options make sense only with a file, so they vanish for the
        // clipboard and also when the file name box is locked.
        cbRowsPerFile->setVisible(edFileName->isEnabled());
        edRowsPerFile->setVisible(edFileName->isEnabled());
        cbKeepCanceled->setVisible(edFileName->isEnabled());
    }
    lblStep->setText(Q(tavix::sys::Format(StepText.toStdString(), {Step, StepCount})) + "  ");

    // Compares positions in TTableTypeExport: teDBase and the targets before it get no title row.
    // Reordering the enum would change this rule.
    cbAddTitle->setEnabled(int(target) > int(T::teDBase));
    // A blank row needs the title row, so both the target and the tick of cbAddTitle have to allow
    // it.
    cbAddBlankRow->setEnabled(cbAddTitle->isEnabled() && cbAddTitle->isChecked());
    cbWithoutFieldMask->setEnabled(
        !In(target, {T::teText, T::teHTML, T::teWord, T::teClipboard, T::teRTF, T::tePDF}));
    RuleEnable(chkAutofit, In(target, {T::teExcel, T::teWord}));

    if (cbColorStyle->isEnabled()) {
        const bool styled = In(target, {T::teHTML, T::teXLS, T::teExcel, T::teWord, T::teWKS, T::teQuattro,
                                        T::teRTF, T::tePDF, T::teLDIF});
        cbColorStyle->setVisible(styled);
        lblStyle->setVisible(styled);
        rbColorsFonts->setVisible(styled);
        rbDataOnly->setVisible(styled);
        if (!styled)
            rbDataOnly->setChecked(true);
    }
    if (rgLayout->Count() > 1)
        rgLayout->Button(1)->setEnabled(!In(target, {T::teText, T::teHTML, T::teSQL, T::teClipboard}));

    bool widthShown = true;
    // For text and clipboard a column width matters only with the second text choice; SQL has no
    // width at all, and the other targets show it.
    if (TextLike(target))
        widthShown = rbText2->isChecked();
    else if (target == T::teSQL)
        widthShown = false;
    lblWidth->setVisible(widthShown);
    edWidth->setVisible(widthShown);
    lblWidthFix->setVisible(widthShown);

    nbWizard->setCurrentIndex(Step - 1);
    if (Step == 8)
        RepaintPreview();
    // Steps count from 1, while the text arrays and the stacked pages count from 0.
    lblStepInfo->setText(PageTexts[Step - 1]);
    lblDescription->setText(PageTexts[Step - 1]);
    lblCaption->setText(PageTitles[Step - 1]);
    // The page's texts are set: the window grows where the font is wider
    // than the one its places were drawn for.
    ui::FitToTexts(*this);
}

// Brings the extension, dialog filter, file name and target-specific boxes in line with a newly
// chosen target.
void TfrmKVEWizard::TableTypeChange()
{
    const T target = SelectedTarget();
    Ext = Q(DefaultExtOf(target));
    const int index = rgTableType->ItemIndex();
    const QString caption = index >= 0 ? rgTableType->Button(index)->text() : QString();
    // The star is put directly before Ext, so Ext has to bring its own dot.
    FileFilter = caption + "|*" + Ext + "|" + Q(TextOf(70));

    QString name = edFileName->text();
    if (!name.isEmpty()) {
        if (target != T::teADO) {
            const int source = name.indexOf("Data Source=", 0, Qt::CaseInsensitive);
            // A connection string left from ADO is reduced to its data source before the extension
            // is applied: Provider=P;Data Source=C:\a.mdb;Mode=Read becomes C:\a.mdb. With no
            // semicolon after it, the rest of the string is taken.
            if (name.contains("Provider=", Qt::CaseInsensitive) && source >= 0) {
                name = name.mid(source + int(std::char_traits<char>::length("Data Source=")));
                name = name.left(name.indexOf(';') >= 0 ? name.indexOf(';') : name.size());
            }
            name = WithDefaultExt(name, Ext.toStdString());
        } else if (!name.contains("Provider=", Qt::CaseInsensitive)) {
            name = "Data Source=\"" + name + "\"";
        }
        edFileName->setText(name);
    }

    const bool tableName = In(target, {T::teSQL, T::teAccess, T::teADO});
    cbTableNames->setVisible(tableName);
    lblTableName->setVisible(tableName);
    cbAccessVersion->setVisible(target == T::teAccess);
    const bool keyGenerator = KeyGeneratorAllowed && In(target, {T::teExcel, T::teSYLK, T::teDIF, T::tePDF});
    edKeyGenerator->setVisible(keyGenerator);
    lblKeyGenerator->setVisible(keyGenerator);
    // Comes last, because it needs the new target as well as the adjusted file name.
    MergeRule();
}

// An ADO connection string is not a file name and skips the character test. A bad character ends
// the method early, so the table names and the merge rule stay as they were.
void TfrmKVEWizard::FileNameChange()
{
    const QString name = edFileName->text();
    if (SelectedTarget() != T::teADO) {
        for (QChar c : name)
            if (c.unicode() < 32 || QString("\"'*;<>?|").contains(c)) {
                tavix::ui::MessageDlg(Q(tavix::sys::Format("File name %s is not valid.", {name.toStdString()})),
                                      tavix::ui::TMsgDlgType::mtError, {tavix::ui::TMsgDlgBtn::mbOK});
                return;
            }
    }
    // The names listed belong to the previous database. Emptying the box makes its next drop-down
    // ask for them again.
    if (!cbTableNames->isHidden())
        cbTableNames->clear();
    MergeRule();
}

// Merging needs something to merge into: the clipboard qualifies at once, the five listed file
// targets only when the named file exists. Other targets never allow it.
void TfrmKVEWizard::MergeRule()
{
    const T target = SelectedTarget();
    const bool exists = !edFileName->text().isEmpty() && QFileInfo::exists(edFileName->text());
    cbMerged->setEnabled(target == T::teClipboard
                         || (In(target, {T::teParadox, T::teText, T::teExcel, T::teWord, T::teAccess}) && exists));
}

// Entry 5 of the separator group is the one that uses the symbol typed in edSymbol.
void TfrmKVEWizard::SeparatorChange()
{
    RuleEnable(edSymbol, rgSeparator->isEnabled() && rgSeparator->ItemIndex() == 5);
}

// The style box follows the colours choice, and the preview falls back to the normal style's
// colours for data only.
void TfrmKVEWizard::LayoutDataChoice()
{
    RuleEnable(cbColorStyle, rbColorsFonts->isChecked() && !cbColorStyle->isHidden());
    RepaintPreview();
}

// ADO asks for a connection string instead of a file. In the file dialog's case the box is written
// only on a true result, so a cancelled dialog keeps the old name.
void TfrmKVEWizard::btnFileNameClick()
{
    if (SelectedTarget() == T::teADO) {
        edFileName->setText(Q(PromptConnectionString(this, edFileName->text().toStdString())));
        return;
    }
    QString name = edFileName->text();
    if (OpenSaveFileDialog(this, Ext, FileFilter, false, name, Q(TextOf(69)), InitialDir))
        edFileName->setText(name);
}

// The hook must run before the base call, so that the popup opens with the names already in it. A
// list that has entries is not asked for again.
void TKVETableNamesBox::showPopup()
{
    if (count() == 0 && OnDropDown)
        OnDropDown();
    QComboBox::showPopup();
}

void TfrmKVEWizard::cbTableNamesDropDown()
{
    std::vector<std::string> names;
    const std::string source = edFileName->text().toStdString();
    try {
        if (SelectedTarget() == T::teAccess)
            GetAccessTableNames(names, source);
        else if (SelectedTarget() == T::teADO)
            GetADOTableNames(names, source, false);
    } catch (const std::exception& error) {
        // An empty database name: nothing to list, said as the writers say it.
        tavix::ui::MessageDlg(Q(error.what()), tavix::ui::TMsgDlgType::mtError, {tavix::ui::TMsgDlgBtn::mbOK});
        return;
    }
    // Adding the first item to an empty combo box can make it current and replace the typed text,
    // so that text is kept and put back afterwards.
    const QString typed = cbTableNames->currentText();
    for (const std::string& name : names)
        cbTableNames->addItem(Q(name));
    cbTableNames->setEditText(typed);
}

// Shows the saved specifications and passes the choice on to the load or save hook. The list comes
// from OnGetSpecifications when it is set, otherwise from the .kve files in SpecificationDir, or
// in the program folder if that is empty.
void TfrmKVEWizard::btnSpecsClick()
{
    TfrmKVESpecs specs(this);
    std::vector<TKVESpecificationFile*> files;
    if (OnGetSpecifications) {
        OnGetSpecifications(*this, files);
    } else {
        QString folder = SpecificationDir.isEmpty() ? Q(tavix::sys::ProgramFolder()) : SpecificationDir;
        const QDir dir(folder);
        for (const QFileInfo& info : dir.entryInfoList({"*.kve"}, QDir::Files, QDir::Name)) {
            auto* entry = new TKVESpecificationFile;
            entry->FileName = info.filePath().toStdString();
            tavix::sys::IniFile ini(entry->FileName);
            // A file without this entry is listed under its own path.
            entry->SpecName = ini.ReadString("Common", "Specification", entry->FileName);
            files.push_back(entry);
        }
    }
    int widest = 0;
    for (TKVESpecificationFile* entry : files) {
        specs.AddSpecification(entry);
        widest = std::max(widest, QFontMetrics(specs.lbSpecs->font()).horizontalAdvance(Q(entry->SpecName) + "x"));
    }
    if (widest > 200)
        specs.lbSpecs->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    specs.setWindowTitle(Q(TextOf(83)));
    specs.btnLoad->setEnabled(!files.empty());
    specs.btnDelete->setEnabled(!files.empty());
    if (!files.empty()) {
        specs.lbSpecs->setCurrentRow(0);
        // Called by hand so that the dialog's click handling also runs for the preselected row.
        specs.lbSpecsClick();
    }
    const tavix::ui::TModalResult result = tavix::ui::Execute(specs);
    // The dialog reports its buttons as modal results: mrNo stands for load, mrYes for save. Any
    // other result changes nothing.
    if (result == tavix::ui::TModalResult::mrNo) {
        if (TKVESpecificationFile* entry = specs.Entry(specs.lbSpecs->currentRow()); entry && OnLoadSpecification)
            OnLoadSpecification(entry->FileName);
    } else if (result == tavix::ui::TModalResult::mrYes && OnSaveSpecification) {
        // Saving works with an empty list too; the hook then gets two empty strings.
        if (TKVESpecificationFile* entry = specs.Entry(specs.lbSpecs->currentRow()))
            OnSaveSpecification(entry->SpecName, entry->FileName);
        else
            OnSaveSpecification(std::string(), std::string());
    }
}

// QDialog routes accept, reject, Escape and the close button through done, so the questions are
// asked here for each of them. Returning without the base call keeps the window open.
void TfrmKVEWizard::done(int result)
{
    using tavix::ui::MessageDlg;
    using tavix::ui::TModalResult;
    using tavix::ui::TMsgDlgType;
    if (result == Accepted && ExecuteFlag) {
        if (ConfirmExecuteStart
            && MessageDlg(SStartExportQuestion, TMsgDlgType::mtConfirmation, tavix::ui::mbYesNo) != TModalResult::mrYes)
            return;
        const QString name = edFileName->text();
        if (ConfirmFileOverwrite && !name.isEmpty() && QFileInfo::exists(name) && cbMerged->isEnabled()
            && !cbMerged->isChecked()
            && MessageDlg(Q(tavix::sys::Format(SOverwriteQuestion, {name.toStdString()})),
                          TMsgDlgType::mtConfirmation, tavix::ui::mbYesNo) != TModalResult::mrYes)
            return;
        QDialog::done(result);
        return;
    }
    // Accepting without ExecuteFlag counts as leaving as well, so the result is forced to
    // Rejected. LeftFlag is set only once the user has agreed or no question is wanted.
    if (ConfirmCancelExit
        && MessageDlg(CancelQuestion, TMsgDlgType::mtConfirmation, tavix::ui::mbYesNo) != TModalResult::mrYes)
        return;
    LeftFlag = true;
    QDialog::done(Rejected);
}

} // namespace tavix::exporter
