// The drawing surface a grid hands to its cell painters: a painter with the
// current brush, pen and font kept as state, so cell code reads like the
// library's canvas calls (Brush.Color, FillRect, TextRect) while the pixels
// go through QPainter.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

namespace tavix::ui {

// A font with its colour, as grids, columns and titles keep them.
class TFont : public QFont {
public:
    TFont() = default;
    TFont(const QFont& font, const QColor& color = Qt::black) : QFont(font), color_(color) {}
    const QColor& Color() const { return color_; }
    void SetColor(const QColor& color) { color_ = color; }
    friend bool operator==(const TFont& a, const TFont& b)
    {
        return static_cast<const QFont&>(a) == static_cast<const QFont&>(b) && a.color_ == b.color_;
    }

private:
    QColor color_{Qt::black};
};

class TCanvas {
public:
    // Paints on a painter owned by the caller for the canvas's lifetime.
    explicit TCanvas(QPainter& painter);

    QPainter& Painter() { return painter_; }

    const QColor& BrushColor() const { return brushColor_; }
    void SetBrushColor(const QColor& color) { brushColor_ = color; }
    // A clear brush leaves the background alone when text is written.
    bool BrushClear() const { return brushClear_; }
    void SetBrushClear(bool clear) { brushClear_ = clear; }
    const QColor& PenColor() const { return penColor_; }
    void SetPenColor(const QColor& color) { penColor_ = color; }
    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font) { font_ = font; }
    // Takes the font and its colour.
    void SetFont(const TFont& font)
    {
        font_ = font;
        fontColor_ = font.Color();
    }
    const QColor& FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color) { fontColor_ = color; }

    void FillRect(const QRect& rect);
    // Writes the text at (x, y) (its top-left), clipped to the rectangle,
    // after filling the rectangle with the brush unless the brush is clear.
    void TextRect(const QRect& rect, int x, int y, const QString& text);
    // Writes the text inside the rectangle with Qt alignment flags
    // (Qt::AlignLeft | Qt::AlignVCenter ...), filling first as TextRect.
    void DrawText(const QRect& rect, int flags, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    void Line(QPoint from, QPoint to);
    // A dotted focus frame just inside the rectangle.
    void DrawFocusRect(const QRect& rect);
    // The classic raised (or sunken) one-pixel bevel just inside the rectangle.
    void DrawEdge(const QRect& rect, bool sunken);

private:
    QPainter& painter_;
    QColor brushColor_{Qt::white};
    bool brushClear_ = false;
    QColor penColor_{Qt::black};
    QFont font_;
    QColor fontColor_{Qt::black};
};

} // namespace tavix::ui
