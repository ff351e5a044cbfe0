// TfrmOptions: the preferences dialog over the fonts, the print options and
// the two SQL switches. It edits copies; only OK writes them back.
#pragma once

#include "app/settings/Options.h"

#include <QDialog>
#include <array>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavix::app {

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* parent = nullptr);

    // Fills the controls and the working fonts from the options.
    void LoadFrom(const TTavixOptions& options);
    // Copies every value back (after OK).
    void StoreTo(TTavixOptions& options) const;

    void rgFontClick();
    void btnFontClick();

    QGroupBox* gbFont = nullptr;
    std::array<QRadioButton*, 3> rgFont{};
    QButtonGroup* rgFontGroup = nullptr;
    QLabel* lblSQLExample = nullptr;
    QPushButton* btnFont = nullptr;
    QGroupBox* gbPrint = nullptr;
    QCheckBox* cbAutoFit = nullptr;
    QCheckBox* cbWordWrapHeader = nullptr;
    QCheckBox* cbWordWrap = nullptr;
    QCheckBox* cbBlankIfZero = nullptr;
    QGroupBox* rgRecNo = nullptr;
    std::array<QRadioButton*, 3> rgRecNoItems{};
    QLineEdit* edHeader = nullptr;
    QLineEdit* edFooter = nullptr;
    QGroupBox* gbSQL = nullptr;
    QCheckBox* cbLiveQuery = nullptr;
    QCheckBox* cbSQLThread = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // 0 SQL editor, 1 grid data, 2 grid titles.
    const TFontSpec& WorkingFont(int index) const { return FFonts[static_cast<std::size_t>(index)]; }

private:
    int FontKind() const;
    std::array<TFontSpec, 3> FFonts;
};

} // namespace tavix::app
