// TfrmGenDataLayer ("Generate source code"): gathers the generator's settings;
// GenerateDataLayerUnit writes the unit it describes and GenerateCodeUnit is
// the grid frame's command that opens the dialog for a dataset.
#pragma once

#include "app/dialogs/GenCode/CodeGenerator.h"
#include "platform/ui/Dialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavix::app {

class TfrmGenDataLayer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGenDataLayer(QWidget* parent = nullptr);

    QComboBox* cbLanguage = nullptr;
    QLineEdit* edUnitName = nullptr;
    QPushButton* btnUnitName = nullptr;
    QPlainTextEdit* memoComment = nullptr;
    QComboBox* cbConnectionKind = nullptr;
    QLineEdit* edClassName = nullptr;
    QCheckBox* chkGenPropertiesOnly = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    ui::TSaveDialog SaveDialog;

    // The settings as the dialog holds them now.
    TGenCodeSettings Settings() const;

    void btnUnitNameClick();

private:
    void UpdateOK();
};

// Writes the unit the dialog describes. An existing file is replaced only
// after the user agrees; false when the user declined and nothing was written.
bool GenerateDataLayerUnit(const TfrmGenDataLayer& dialog, db::TDataSet& dataSet);

// The grid frame's command: raises "Dataset is not available" without a
// dataset; otherwise proposes class and file names from the table name, runs
// the dialog and, on OK, writes the unit.
void GenerateCodeUnit(db::TDataSet* dataSet, QWidget* parent = nullptr);

} // namespace tavix::app
