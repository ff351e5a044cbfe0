// The recorder: a canvas whose drawing calls become enhanced-metafile
// records of a sheet. Pens, brushes and fonts are realised when a call
// needs them, so only objects that are drawn with reach the file.
#pragma once

#include "platform/ui/Colors.h"
#include "report/emf/Metafile.h"
#include "report/emf/MetafileReader.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::report::emf {

enum class TPenStyle : std::uint32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Clear = 5 };
enum class TBrushStyle : std::uint32_t { Solid = 0, Clear = 1 };

struct TMetafilePen {
    ui::TColor Color = ui::clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::Solid;
    bool operator==(const TMetafilePen&) const = default;
};

struct TMetafileBrush {
    ui::TColor Color = ui::clWhite;
    TBrushStyle Style = TBrushStyle::Solid;
    bool operator==(const TMetafileBrush&) const = default;
};

struct TMetafileFont {
    QString Name = QStringLiteral("Liberation Sans");
    int Height = -13;  // negative: character height in pixels, as LOGFONT keeps it
    int Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    std::uint8_t CharSet = 1;
    ui::TColor Color = ui::clBlack;
    bool operator==(const TMetafileFont&) const = default;
};

class TMetafileCanvas {
public:
    // Records for `target`, whose width and height give the sheet's frame.
    TMetafileCanvas(TMetafile& target, std::u16string creator, std::u16string title);
    ~TMetafileCanvas();
    TMetafileCanvas(const TMetafileCanvas&) = delete;
    TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

    TMetafilePen Pen;
    TMetafileBrush Brush;
    TMetafileFont Font;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Outline in the pen, inside in the brush; right and bottom excluded.
    void Rectangle(int left, int top, int right, int bottom);
    void Ellipse(int left, int top, int right, int bottom);
    // The brush's colour over the rectangle, without a border.
    void FillRect(const TRect32& rect);
    // One line of text with its top-left corner at (x, y).
    void TextOut(int x, int y, const QString& text);
    // Drawing is clipped to the rectangle from now on; nullptr ends clipping.
    void SetClipRect(const TRect32* rect);
    // The image stretched over the rectangle, stored as a 24-bit bitmap.
    void StretchDraw(const TRect32& rect, const QImage& image);
    // The image unscaled with its top-left corner at (x, y), as a tile is
    // drawn: an EMR_BITBLT carrying a 24-bit bitmap.
    void Draw(int x, int y, const QImage& image);
    // Open lines through the points in the pen; a closed shape outlined in
    // the pen and filled with the brush.
    void Polyline(const std::vector<QPoint>& points);
    void Polygon(const std::vector<QPoint>& points);
    // One text record as given: reference point, alignment (TA_*) and the
    // advance of every UTF-16 unit; clipped to `clip` when set. Playing a
    // sheet into the recorder keeps its spacing this way.
    void ExtTextOut(int x, int y, std::uint32_t align, const QString& text, const std::vector<std::int32_t>& dx,
                    const TRect32* clip);
    // Text in a box by the drawing rules the report uses (DT_* flags):
    // alignment, word break, tabs, line ends, clipping to the box unless
    // DT_NOCLIP, and with DT_CALCRECT only measuring (the box's bottom, and
    // its right edge where the lines need it, are set). One text record per
    // line. Returns the height of the text.
    int DrawText(const QString& text, TRect32& rect, std::uint32_t flags);
    // Width in pixels of a text in the current font, as TextOut spaces it.
    int TextWidth(const QString& text) const;
    int TextHeight() const;

    // Writes the end record and the header and hands the bytes to the
    // target; the destructor does it when not done before.
    void Close();

private:
    std::size_t Begin(std::uint32_t type, std::size_t size);
    void Simple(std::uint32_t type, std::uint32_t value);
    std::uint32_t NewHandle();
    void Replace(std::uint32_t& current, std::uint32_t created);
    void RealisePen();
    void RealiseBrush();
    void RealiseFont();
    void AddBounds(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
    QFont QtFont() const;
    std::vector<std::int32_t> Advances(const QString& text, bool expandTabs) const;
    int LineWidth(const QString& text, bool expandTabs) const;
    std::vector<QString> BreakLines(const QString& text, int width, std::uint32_t flags) const;
    void EmitText(int x, int y, const QString& text, std::uint32_t align, bool expandTabs, const TRect32* clip);
    void WriteText(int x, int y, const QString& text, std::uint32_t align, const std::vector<std::int32_t>& dx,
                   const TRect32* clip);
    void WriteBitmap(std::size_t bmi, const QImage& rgb);
    void WritePoints(std::uint32_t type16, std::uint32_t type32, const std::vector<QPoint>& points);

    TMetafile& target_;
    std::u16string creator_, title_;
    std::vector<std::uint8_t> out_;
    std::uint32_t records_ = 0;
    std::vector<bool> used_;  // handle slots; slot 0 stands for the metafile itself
    std::uint32_t penHandle_ = 0, brushHandle_ = 0, fontHandle_ = 0;
    TMetafilePen realisedPen_;
    TMetafileBrush realisedBrush_, textBrush_;
    TMetafileFont realisedFont_;
    bool hasPen_ = false, hasBrush_ = false, hasFont_ = false, hasTextBrush_ = false;
    std::int64_t textColor_ = -1, textAlign_ = -1;
    bool anyBounds_ = false;
    TRect32 bounds_;
    bool closed_ = false;
    int lastX_ = 0, lastY_ = 0;
};

} // namespace tavix::report::emf
