// The find dialog of the preview: the text, case sensitivity, the match
// mode and the scope (the sheet shown only).
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavix::report {

class TfrmKVRFind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVRFind(QWidget* parent = nullptr);
    void SetLanguage(int language) { language_ = language; }
    // Texts in the report language, the chosen mode kept.
    void Localize();

    QLabel* lblText;
    QLineEdit* edTextValue;
    QGroupBox* gbOptions;
    QCheckBox* chkCaseSensitive;
    QComboBox* cbMode;
    QGroupBox* rgScope;
    QRadioButton *rbGlobal, *rbCurrent;
    QPushButton *btnOK, *btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int language_ = 0;
};

} // namespace tavix::report
