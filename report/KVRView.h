// The preview controls: one sheet of a report at a zoom with margins, an
// inch grid, highlight rectangles and zoom by click, and the preview that
// adds the text search on the sheet shown.
#pragma once

#include <QColor>
#include <QRect>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace tavix::report {

class TKVPrintBaseComponent;
class TfrmKVRFind;

enum class TZoomByClick { zcNone, zcInc, zcDec };

struct TKVRPrevHighlightRect {
    QRect Rect;  // page units
    QColor Color;
};

// Where the page panel goes in a client area: size from the zoom, centred
// when it fits, else at half the edge margin. Divisions truncate.
QRect PagePanelRect(int clientWidth, int clientHeight, int sheetWidth, int sheetHeight, int zoom, int edgeMargin,
                    int leftOffset);

// The zoom cursors, drawn by the program.
QCursor ZoomCursor(bool zoomIn);

class TKVRPagePreview : public QScrollArea {
    Q_OBJECT
public:
    explicit TKVRPagePreview(QWidget* parent = nullptr);
    ~TKVRPagePreview() override;

    TKVPrintBaseComponent* Report() const { return report_; }
    // A new report shows page 1 and bar 1 again.
    void SetReport(TKVPrintBaseComponent* report);
    int PageNumber() const { return pageNumber_; }
    void SetPageNumber(int value);
    int BarNumber() const { return barNumber_; }
    void SetBarNumber(int value);
    int Zoom() const { return zoom_; }
    void SetZoom(int value);
    bool ShowMargins() const { return showMargins_; }
    void SetShowMargins(bool value);
    bool ShowGrid() const { return showGrid_; }
    void SetShowGrid(bool value);
    TZoomByClick ZoomByClick() const { return zoomByClick_; }
    void SetZoomByClick(TZoomByClick value);
    // The window's own preview also moves the report's current page and bar.
    bool MainPreview = false;

    int ZoomToWidth() const;
    int ZoomToHeight() const;
    void AddHighlightRect(const QRect& rect, const QColor& color);
    void ClearHighlightRects();
    const std::vector<TKVRPrevHighlightRect>& HighlightRects() const { return highlights_; }
    int EdgeMargin() const { return edgeMargin_; }

    std::function<void()> PageNumberChangeEvent, BarNumberChangeEvent, ZoomChangeEvent;

    QWidget* PagePanel() const { return panel_; }
    QWidget* PaintBox() const { return paintBox_; }
    // Lays the page out again (size, zoom or report changed).
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The left offset of the page panel: the edge margin plus side panels.
    virtual int LeftOffset() const { return edgeMargin_; }
    // After the page shown changed.
    virtual void PageShown() {}
    int edgeMargin_ = 3;

private:
    void PaintSheet();
    void ZoomAt(QPoint point, bool increase);
    QSize SheetSize() const;

    TKVPrintBaseComponent* report_ = nullptr;
    int pageNumber_ = 1, barNumber_ = 1, zoom_ = 100;
    bool showMargins_ = false, showGrid_ = false;
    TZoomByClick zoomByClick_ = TZoomByClick::zcNone;
    std::vector<TKVRPrevHighlightRect> highlights_;
    QWidget* container_;
    QWidget* panel_;
    QWidget* paintBox_;
};

class TKVRPreview : public TKVRPagePreview {
    Q_OBJECT
public:
    explicit TKVRPreview(QWidget* parent = nullptr);
    ~TKVRPreview() override;
    // Runs the find dialog on the sheet shown and highlights the matches.
    void Find();
    // The text search itself: 0 beginning, 1 whole text, 2 anywhere.
    void Search(const QString& text, int mode, bool caseSensitive);
    TfrmKVRFind* FindDialog() const { return find_.get(); }

    bool ShowThumbnails() const { return thumbnails_ != nullptr; }
    void SetShowThumbnails(bool value);
    bool EnableOutlines() const { return enableOutlines_; }
    void SetEnableOutlines(bool value);
    bool ShowOutlines() const { return outlines_ != nullptr; }
    void SetShowOutlines(bool value);
    // The thumbnail strip's page labels and the outline list, while shown.
    const std::vector<QLabel*>& ThumbnailLabels() const { return labels_; }
    QListWidget* OutlineList() const { return outlineList_; }
    // The outline item picture (16 x 16).
    static QPixmap OutlinePicture();

protected:
    int LeftOffset() const override;
    void PageShown() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlacePanels();
    void OutlineClicked(QListWidgetItem* item);

    std::unique_ptr<TfrmKVRFind> find_;
    QScrollArea* thumbnails_ = nullptr;
    std::vector<QLabel*> labels_;
    bool enableOutlines_ = false;
    QScrollArea* outlines_ = nullptr;
    QListWidget* outlineList_ = nullptr;
};

} // namespace tavix::report
