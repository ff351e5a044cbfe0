// TfrmKVIWizard: the nine-step import wizard window. It owns no import
// logic: it moves between the steps (skipping those a source kind or the
// user's access leaves nothing to do in), checks what a step needs before
// leaving it, asks before closing, and carries settings to and from a
// component.
#pragma once

#include "import/KVI2TXT.h"
#include "import/KVIBase.h"
#include "platform/ui/CustomGrid.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabBar;
class QWidget;

namespace tavix::ui {
class TStringGrid;
}

namespace tavix::importer {

class TKVIRadioGroup;
class TKVIWizardDlg;

// The wizard's own small pictures: the header pop-up's arrow, the heading of
// the key marks and the auto-map button.
QPixmap WizardArrowBitmap();
QPixmap WizardKeyBitmap();
QPixmap WizardAutoArrangeBitmap();

class TfrmKVIWizard : public QDialog {
public:
    explicit TfrmKVIWizard(QWidget* parent = nullptr);
    ~TfrmKVIWizard() override;

    // Around the steps.
    QLabel* lblStep;
    QLabel* lblStepInfo;
    QLabel* imgLogo;
    QFrame* pnlDescription;
    QLabel* lblCaption;
    QLabel* lblDescription;
    QLabel* imgBackground;
    QLabel* imgDescription;
    QPushButton* btnSpecs;
    QPushButton* btnFirst;
    QPushButton* btnPrev;
    QPushButton* btnNext;
    QPushButton* btnLast;
    QPushButton* btnCancel;
    // pnlStep1 .. pnlStep9 (pnlStep5Fixed, pnlStep6CSV among them), by step.
    std::vector<QFrame*> Panels;
    // Step 1.
    TKVIRadioGroup* rgTableType;
    // Step 2.
    QLabel* lblFileName;
    QLineEdit* edFileName;
    QPushButton* btnFileName;
    QLabel* lblTableName;
    QComboBox* cbTableNames;
    QLabel* lblFileOrigin;
    QComboBox* cbCharacterSet;
    // The page of 8-bit sources and ANSI text files, and the one a text that
    // is no UTF-8 falls back to.
    QComboBox* cbCodePage;
    int CodePage() const;
    void SetCodePage(int codePage);
    // Step 3.
    QRadioButton* rbText1;
    QRadioButton* rbText2;
    TKVIRadioGroup* rgSeparator;
    QLineEdit* edSymbol;
    QLabel* lblRecSeparator;
    QComboBox* cbRecSeparator;
    QLabel* lblQualifier;
    QComboBox* cbQualifier;
    // What the sample showed of the file's line ends.
    QLabel* lblLineEndsFound;
    // Step 4.
    QLabel* lblFirstRow;
    QLineEdit* edFirstRow;
    QLabel* lblLastRow;
    QLineEdit* edLastRow;
    QLabel* lblFieldNameRow;
    QLineEdit* edFieldNameRow;
    // What the first rows of a sheet showed: a row of titles above the data.
    QLabel* lblTitlesFound;
    QGroupBox* gbFormat;
    QLabel* lblDateOrder;
    QComboBox* cbDateOrder;
    QFrame* pnlStandardDate;
    QCheckBox* cbFourDigitYear;
    QCheckBox* cbLeadingZerosInDate;
    QFrame* pnlCustomDate;
    QComboBox* cbCustomDateFormat;
    QLabel* lblDateDelimiter;
    QLineEdit* edDateDelimiter;
    QLabel* lblTimeDelimiter;
    QLineEdit* edTimeDelimiter;
    QLabel* lblDecimalSymbol;
    QLineEdit* edDecimalSymbol;
    QLabel* lblThousandSymbol;
    QLineEdit* edThousandSymbol;
    QLabel* lblCurrencyString;
    QLineEdit* edCurrencyString;
    QLabel* lblLogical;
    QLineEdit* edTrue;
    QLineEdit* edFalse;
    // Step 5.
    QLabel* lblStep5FixedB;
    QWidget* pbBreaks;
    QScrollBar* sbBreakHorz;
    QScrollBar* sbBreakVert;
    // Step 6.
    ui::TStringGrid* sgPreviewFile;
    QTabBar* tsSheets;
    QLabel* imgAutoArrange;
    // Step 7.
    ui::TStringGrid* sgMappings;
    QFrame* pnlFields;
    QComboBox* cbFields;
    QPushButton* btnExpBuilder;
    QCheckBox* cbKey;
    // Step 8.
    ui::TStringGrid* sgPreview;
    QCheckBox* cbLoadWhen;
    QLineEdit* edLoadWhen;
    QPushButton* btnLoadWhen;
    QCheckBox* cbSkipIf;
    QLineEdit* edSkipIf;
    QPushButton* btnSkipIf;
    // Step 9.
    TKVIRadioGroup* rgModeType;
    QMenu* pmFieldList;

    // Form state.
    int CurrentStep() const { return currentStep_; }
    int LastStep() const { return lastStep_; }
    TKVIWizardDlg* Component() const { return component_; }
    void SetComponent(TKVIWizardDlg* value) { component_ = value; }
    std::vector<std::string> MappingList;
    std::string KeyFields;
    db::TDataSet* Destination = nullptr;
    std::string DestinationTableName;
    int PreviewRowCount = 20;
    std::vector<int> Breaks;
    std::vector<std::string> SampleLines;
    std::string HeaderLine;
    bool SampleStale = true;
    bool ExecutePressed = false;
    bool Cancelled = false;
    int MinimumWidth = 0;
    int MinimumHeight = 0;

    // The table type of the selected source-kind button (teParadox for none).
    TTableTypeImport SelectedTableType() const;
    void GoToStep(int step);
    void StoreSettings(TKVImportBaseComponent& component);
    // Fills the mappings grid from the mapping list and the key fields.
    void FillMappingsGrid();

    // Handlers.
    void btnNextClick();
    void btnPrevClick();
    void btnFirstClick();
    void btnLastClick();
    void btnCancelClick();
    void btnFileNameClick();
    void edFileNameChange();
    void rgTableTypeClick();
    void cbTableNamesDropDown();
    void rbText1Click();
    void rgSeparatorClick();
    void edSymbolChange();
    void cbDateOrderChange();
    void cbLoadWhenClick();
    void cbSkipIfClick();
    // False keeps the form open.
    bool FormCloseQuery();

    // Previews and mappings of steps 5 to 8 (KVIWizPreview.cpp).
    std::string FieldCaption(const std::string& fieldName) const;
    // Towards an expression a name with a blank, "/" or "-" is put in
    // brackets; the other way brackets or quotes around it go.
    static std::string NormalizeColumnRef(const std::string& text, bool toExpression);
    // The index of the mapping whose caption (or value) is the text; -1 for none.
    int FindMapping(const std::string& text, bool byCaption) const;
    char DelimiterChar() const;
    char QualifierChar() const;
    void LoadTextSample();
    void ShowFilePreview();
    // Another sheet of a cell source previewed; the mappings stay.
    void tsSheetsChange(int sheet);
    // One previewed record into a grid: its number, then its values.
    static void FillPreviewRow(ui::TStringGrid& grid, int valueColumns, int record, const std::vector<Variant>& values);
    void PrepareMappings();
    // Automatic mapping's lines for the chosen sheet source, none for others.
    std::vector<std::string> SheetMappings();
    void ShowDataPreview();
    void sgMappingsSelectCell(int col, int row);
    void sgMappingsTopLeftChanged();
    // Draws a cell of any of the three grids.
    void sgMappingsDrawCell(ui::TStringGrid& grid, ui::TCanvas& canvas, int col, int row, const QRect& rect,
                            ui::TGridDrawState state);
    void pnlFieldsResize();
    void imgAutoArrangeClick();
    void sbBreakHorzScroll(int position);
    void sbBreakVertScroll(int position);
    void cbFieldsChange();
    void cbKeyExit();
    void btnExpBuilderClick(QObject* sender);
    // The break editor of step 5 (drawn and driven through its events).
    int BreakCharWidth() const;
    int BreakTextTop() const;
    int VisibleBreakColumns() const;
    void pbBreaksMouseDown(int x, bool doubleClick);
    void pbBreaksMouseMove(int x);
    void pbBreaksMouseUp();
    void pbBreaksPaint();
    int DraggedBreak = -1;
    bool Dragging = false;
    // The header pop-up of the file preview: a press on row 0.
    void sgPreviewFileMouseDown(int col, int row, QPoint globalPos);
    void ColumnMapped(int item);
    int PopupColumn = 0;
    // The source's column names, as cbFields offers them after its empty item.
    std::vector<std::string> SourceColumns() const;
    // Field positions of the header line, as the text importer splits it.
    TTextFieldPositions HeaderPositions;
    int HorizontalOffset = 0;
    int VerticalOffset = 0;
    // What the last file preview's reader reported, empty when it read all.
    std::string PreviewError;
    // Drawn in the file preview's header cells: the pop-up's mark.
    QPixmap ArrowBitmap;
    // Heads the key column of the mappings grid.
    QPixmap KeyBitmap;

    // The default extension and filter of the selected source kind.
    std::string DefaultExt;
    std::string FileFilter;

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowStep();
    void MoveTo(int step);
    bool StepHasEnabledControl(int step) const;
    bool AnyMapping() const;
    bool AnyKeyMarked() const;
    void FormResize();
    int SourceCodePage() const;
    // The page of text sources (65001 for UTF-8) and the one they fall back
    // to when their bytes are no UTF-8, as the character set box says.
    int TextCodePage() const;
    int TextFallbackCodePage() const;
    // The file preview by source kind: its rows into the grid, its column
    // names into columns (also when the reader fails part way).
    void ReadPreview(std::vector<std::string>& columns);
    void PreviewTextSample(std::vector<std::string>& columns);
    void PreviewCellSheet(int sheet, std::vector<std::string>& columns, std::vector<std::string>& sheets);
    void ShowPreviewColumns(const std::vector<std::string>& columns);
    // Looked at once per file: the line ends a text file uses, chosen in the
    // record separator box; and, on a sheet, a first row of titles above
    // typed data, passed over by the first row. Each says what it found.
    void DetectLineEnds();
    void DetectTitleRow();
    QString lineEndsOf_;
    QString titlesOf_;
    void SizePreviewColumns();
    // The temporary importer that lets OnCreateStructure make the mappings.
    void CreateStructure();

    int currentStep_ = 0;
    int lastStep_ = 9;
    TKVIWizardDlg* component_ = nullptr;
};

} // namespace tavix::importer
