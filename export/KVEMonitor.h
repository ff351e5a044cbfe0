// The export setup window: the target, the output file, the field separator,
// the character set and a few options, asked before a monitor runs.
#pragma once

#include "export/ExportDS.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavix::exporter {

class TKVERadioGroup;

class TfrmExportDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportDlg(QWidget* parent = nullptr);

    TKVERadioGroup* rgTableType;
    TKVERadioGroup* rgSeparator;
    QLineEdit* edSymbol;
    QCheckBox* cbAddTitle;
    QCheckBox* cbFixed;
    QCheckBox* cbSelectedRecord;
    QCheckBox* cbBlankIfZero;
    QLabel* lblCharacterSet;
    QComboBox* cbCharacterSet;
    QLabel* lblFileName;
    QLineEdit* edFileName;
    QPushButton* btnOpenDlg;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    QString OverwriteQuestion;
    QString AccessPromptCaption;
    QString FileDialogTitle;
    QString EditedTableName;
    // The target of each rgTableType entry.
    std::vector<TTableTypeExport> Targets;

    TTableTypeExport SelectedTarget() const;
    void rgTableTypeClick();
    void rgSeparatorClick();
    void edFileNameChange();
    void btnOpenDlgClick();
    void btnOkClick();
};

// The run routine: true when the user confirmed; the in-out values change only then.
bool ShowExportSetup(TKVExportBaseComponent& monitor, std::string& fileName, std::string& tableName,
                     TExportFormatTypes formats, int& selection, bool& blankIfZero, bool& fixed, bool& addTitle,
                     char& separator, TCharacterSet& characterSet, TTableTypeExport& tableType);

} // namespace tavix::exporter
