// The export wizard's window: nine steps on a stacked page area, of which each
// target skips the ones that do not apply, with Back, Next, first/last and
// Alt+digit moves, per-target options, the column editor, the layout preview
// and the list of saved specifications. The wizard component fills it and
// reads it back; this class holds the window's own behaviour.
#pragma once

#include "export/ExportDS.h"

#include <QComboBox>
#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace tavix::exporter {

class TKVERadioGroup;
class TKVESpecificationFile;

// A colour box of the 44 fixed colours, drawn as swatches; a colour off the
// list selects entry 0.
class TKVEColorsComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TKVEColorsComboBox(QWidget* parent = nullptr);
    TColor Color() const;
    void SetColor(TColor value);

protected:
    // The closed box shows the chosen swatch too.
    void paintEvent(QPaintEvent* event) override;
};

// The table-name box: a list that asks to be filled when it drops down empty.
class TKVETableNamesBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

// The layout preview: a small picture of the chosen layout in the style's colours.
class TKVELayoutPreview : public QWidget {
    Q_OBJECT
public:
    explicit TKVELayoutPreview(QWidget* parent = nullptr);
    TKVELayout Layout = TKVELayout::elColumnar;
    TColor OddColor = tavix::ui::clWindow;
    TColor EvenColor = tavix::ui::clWindow;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TfrmKVEWizard : public QDialog {
    Q_OBJECT
public:
    using TKVEStepChangeEvent = std::function<void(QObject& sender, bool& allow)>;
    using TKVEGetSpecificationsEvent = std::function<void(QObject& sender, std::vector<TKVESpecificationFile*>& files)>;
    // The load hook gets the file name; the save hook the text and the file name.
    using TLoadHook = std::function<void(const std::string& fileName)>;
    using TSaveHook = std::function<void(const std::string& specName, const std::string& fileName)>;

    explicit TfrmKVEWizard(QWidget* parent = nullptr);
    ~TfrmKVEWizard() override;

    static constexpr int StepCount = 9;

    // Frame and header.
    QFrame* bvlLogo;
    QLabel* imgLogo;
    QLabel* lblStep;
    QLabel* lblStepInfo;
    QFrame* pnlDescription;
    QLabel* lblCaption;
    QLabel* lblDescription;
    QLabel* imgBackground;
    QLabel* imgDescription;
    QStackedWidget* nbWizard;
    QPushButton* btnSpecs;
    QPushButton* btnFirst;
    QPushButton* btnPrev;
    QPushButton* btnNext;
    QPushButton* btnLast;
    QPushButton* btnCancel;

    // 1 TableType
    TKVERadioGroup* rgTableType;
    // 2 FileOrigin
    QLabel* lblFileOrigin;
    QComboBox* cbCharacterSet;
    QComboBox* cbCodePage;
    // The code page box's page; setting one it does not list keeps the box.
    int CodePage() const;
    void SetCodePage(int codePage);
    QCheckBox* cbSelectedRecord;
    QCheckBox* cbAddTitle;
    QCheckBox* cbAddBlankRow;
    QCheckBox* cbBlankIfZero;
    QCheckBox* cbWithoutFieldMask;
    // 3 TextSpec
    QRadioButton* rbText1;
    QRadioButton* rbText2;
    TKVERadioGroup* rgSeparator;
    QLineEdit* edSymbol;
    QLabel* lblRecSeparator;
    QComboBox* cbRecSeparator;
    QLabel* lblQualifier;
    QComboBox* cbQualifier;
    // 4 DataFormats
    QGroupBox* gbFormat;
    QLabel* lblDateOrder;
    QComboBox* cbDateOrder;
    QLabel* lblDateDelimiter;
    QLineEdit* edDateDelimiter;
    QLabel* lblTimeDelimiter;
    QLineEdit* edTimeDelimiter;
    QCheckBox* cbFourDigitYear;
    QCheckBox* cbLeadingZeros;
    QLabel* lblDecimalSymbol;
    QLineEdit* edDecimalSymbol;
    QLabel* lblThousandSeparator;
    QLineEdit* edThousandSeparator;
    QLabel* lblCurrencySymbol;
    QLineEdit* edCurrencySymbol;
    QLabel* lblLogical;
    QLineEdit* edTrue;
    QLineEdit* edFalse;
    // 5 Columns
    QListWidget* clbFields;
    QMenu* pmColumns;
    QGroupBox* gbTitle;
    QLabel* lblTitleCaption;
    QLineEdit* edTitleCaption;
    QLabel* lblTitleAlignment;
    QComboBox* cbTitleAlignment;
    QLabel* lblTitleColor;
    TKVEColorsComboBox* KVColorsCBTitle;
    QLabel* lblTitleFont;
    QLineEdit* edTitleFont;
    QPushButton* btnTitleFont;
    QGroupBox* gbData;
    QLabel* lblDataAlignment;
    QComboBox* cbDataAlignment;
    QLabel* lblDataColor;
    TKVEColorsComboBox* KVColorsCBData;
    QLabel* lblDataFont;
    QLineEdit* edDataFont;
    QPushButton* btnDataFont;
    QLabel* lblWidth;
    QLineEdit* edWidth;
    QLabel* lblWidthFix;
    // 6 HeaderFooter
    QLabel* lblHeader;
    QPlainTextEdit* memoHeader;
    QLabel* lblFooter;
    QPlainTextEdit* memoFooter;
    // 7 PageSetup
    TKVERadioGroup* gbOrientation;
    QLabel* imgOrientation;
    QGroupBox* gbMargin;
    QLineEdit* edMarginLeft;
    QLineEdit* edMarginTop;
    QLineEdit* edMarginRight;
    QLineEdit* edMarginBottom;
    QCheckBox* chkAutofit;
    // 8 Layout
    QRadioButton* rbColorsFonts;
    QRadioButton* rbDataOnly;
    TKVERadioGroup* rgLayout;
    QLabel* lblStyle;
    QComboBox* cbColorStyle;
    QGroupBox* gbPreview;
    TKVELayoutPreview* pbLayout;
    // 9 FileName
    QLabel* lblFileName;
    QLineEdit* edFileName;
    QPushButton* btnFileName;
    QLabel* lblTableName;
    TKVETableNamesBox* cbTableNames;
    QComboBox* cbAccessVersion;
    QLabel* lblKeyGenerator;
    QLineEdit* edKeyGenerator;
    QCheckBox* cbMerged;
    QCheckBox* cbRowsPerFile;
    QCheckBox* cbKeepCanceled;
    QLineEdit* edRowsPerFile;
    TKVERadioGroup* rbActionAfterExport;

    // State.
    int Step = 1;
    bool Forward = true;
    bool ExecuteFlag = false;
    bool LeftFlag = false;
    std::vector<TTableTypeExport> Targets;  // of each rgTableType entry
    QString Ext;
    QString FileFilter;
    QString InitialDir;
    QString SpecificationDir;
    QString CancelQuestion;  // text 19
    QString StepText;        // text 18
    QString ExecuteText;     // text 15
    QString CancelText;      // text 12
    QString PageTitles[9];
    QString PageTexts[9];
    TKVEFieldDisplayFormat FieldDisplayFormat = TKVEFieldDisplayFormat::dfFull;
    bool ConfirmCancelExit = true;
    bool ConfirmExecuteStart = false;
    bool ConfirmFileOverwrite = false;
    bool SetupSpecificationOnly = false;
    // Whether the user access lets the sheet/generator name box be shown at all.
    bool KeyGeneratorAllowed = false;
    TLoadHook OnLoadSpecification;
    TSaveHook OnSaveSpecification;
    TKVEGetSpecificationsEvent OnGetSpecifications;
    TKVEStepChangeEvent OnStepChange;

    // Column copies in list order (owned by the window); the ticks are the items'.
    void SetColumns(const TKVEColumns& columns);
    int ColumnCount() const;
    TKVEColumn& ColumnAt(int row) const;
    bool ColumnTicked(int row) const;
    void SelectColumn(int row);

    TTableTypeExport SelectedTarget() const;
    // Navigation.
    void btnNextClick();
    void btnPrevClick();
    void btnFirstClick();
    void btnLastClick();
    void GoToStep(int step);
    void PageUpdate();
    bool PageHasEnabledControl(int step) const;
    // Rules.
    void TableTypeChange();
    void FileNameChange();
    void MergeRule();
    void SeparatorChange();
    void LayoutDataChoice();
    void btnFileNameClick();
    void btnSpecsClick();
    void cbTableNamesDropDown();
    // The column editor.
    void clbFieldsClick();
    void StoreColumn();
    void ChooseFont(bool title);
    void InsertSystemVariable(int entry);
    void SetAllTicks(int mode);  // 0 all, 1 none, 2 invert
    void RepaintPreview();
    void ShowOrientation(int index);
    // The texts of the window from the component's text table.
    void SetTexts(const std::function<QString(int id)>& text);
    // Marks a control as locked by the user access: the page rules then never enable it.
    static void SetAccessEnabled(QWidget* control, bool enabled);

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPages();
    void RuleEnable(QWidget* control, bool enabled);
    std::vector<std::unique_ptr<TKVEColumn>> columns_;
    int shownColumn_ = -1;
};

} // namespace tavix::exporter
