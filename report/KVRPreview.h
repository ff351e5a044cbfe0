// The preview window: a tool bar of print, file, find and zoom commands, the
// scale list, page navigation and the sheet tabs around the preview control.
#pragma once

#include <QDialog>
#include <QImage>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabBar;
class QToolButton;

namespace tavix::report {

class TKVPrintBaseComponent;
class TKVRPreview;

class TfrmKVPreview : public QDialog {
    Q_OBJECT
public:
    // Without a parent a sizeable window of its own; with one, docked into
    // it to fill it, without border or close button.
    explicit TfrmKVPreview(TKVPrintBaseComponent& report, QWidget* parent = nullptr);

    TKVPrintBaseComponent& Report() const { return report_; }
    const QString& LastFileName() const { return lastFileName_; }

    TKVRPreview* KVRPreview;
    QToolButton *btnPrinterSetup, *btnPrint, *btnOpenFromFile, *btnSaveToFile, *btnFindText, *btnOnePage,
        *btnZoomTo100, *btnZoomToWidth, *btnThumbnails, *btnOutlines, *btnZoomIn, *btnZoomOut, *btnLens, *btnRuler, *btnGrid, *btnClose, *btnHelp;
    QComboBox* cbScale;
    QToolButton *btnFirstPage, *btnPrevPage, *btnNextPage, *btnLastPage;
    QLabel *lblPages, *lblNumPages;
    QLineEdit* edNumPage;
    QTabBar* tsSheets;

    // The lens window (made on the first press of btnLens), its track bar,
    // label and picture.
    QDialog* LensWindow() const { return lens_; }
    QSlider* LensTrackBar() const { return lensTrackBar_; }
    QLabel* LensLabel() const { return lensLabel_; }
    const QImage& LensPicture() const { return lensPicture_; }
    // Copies the sheet image around a point of the preview control into the lens.
    void UpdateLens(QPoint previewPoint);

    // Sets up texts, zoom, page 1 and the tabs for the report (done when first shown).
    void TakeReport();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QToolButton* AddButton(QWidget* bar, const char* name, int x, bool checkable = false);
    void ScaleChosen(int index);
    void ZoomChanged();
    void PageChanged();
    void GoToPage(int tag);
    void PageBoxEntered();
    void PrintClicked();
    void SaveClicked();
    void OpenClicked();
    void PrinterSetupClicked();
    void ZoomButtons();

    void LensClicked();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QDialog* lens_ = nullptr;
    QSlider* lensTrackBar_ = nullptr;
    QLabel* lensLabel_ = nullptr;
    QWidget* lensBox_ = nullptr;
    QImage lensPicture_;
    TKVPrintBaseComponent& report_;
    QString lastFileName_;
    int lastZoom_ = 75;
    bool taken_ = false;
};

} // namespace tavix::report
