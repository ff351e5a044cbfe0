// The metafile interpreter of the document exporters: a sheet's records
// become cells (texts with font, colour and position, lines, rectangles,
// ellipses, pictures) on the output surface, which Save arranges into rows
// and columns with blank cells filling the gaps.
#pragma once

#include "platform/ui/Colors.h"
#include "report/KVRExport.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace tavix::report {

enum class TFontPitch : std::uint8_t { Default, Fixed, Variable };

struct TKVRFont {
    QString Name;
    int Height = 0;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    std::uint8_t CharSet = 1;
    TFontPitch Pitch = TFontPitch::Default;
    ui::TColor Color = ui::clBlack;
    bool operator==(const TKVRFont&) const = default;
};

// The size in points of a font kept as a LOGFONT height (pixels at 96 per
// inch; negative for the character height).
inline int FontPoints(const TKVRFont& font) { return (std::abs(font.Height) * 72 + 48) / 96; }

inline int RedOf(ui::TColor c) { return c & 0xFF; }
inline int GreenOf(ui::TColor c) { return (c >> 8) & 0xFF; }
inline int BlueOf(ui::TColor c) { return (c >> 16) & 0xFF; }

enum class TCellKind : std::uint8_t { Text = 0, Line = 1, Rectangle = 2, Ellipse = 3, Picture = 4 };

// One cell; cells with the same font share it, since one output holds every
// sheet's cells until Save.
struct TKVRMFERecord {
    TCellKind Kind = TCellKind::Text;
    std::uint8_t TextAlign = 0;
    ui::TColor Color = ui::clBlack;
    std::shared_ptr<const TKVRFont> Font;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    QString Text;
    QImage Picture;  // 24 bits per pixel; pictures only
    // The pen a line is drawn with; lines only.
    ui::TColor PenColor = ui::clBlack;
    int PenWidth = 1;
};

// The collected cells. A deque grows without moving what it holds, so a
// large output needs no second copy while it is collected.
using TKVRCells = std::deque<TKVRMFERecord>;

// The kinds to collect.
inline constexpr unsigned kCollectTexts = 1, kCollectLines = 2, kCollectRectangles = 4, kCollectEllipses = 8,
                          kCollectPictures = 16;

class TKVRExportAttributes : public TKVRExport {
public:
    static constexpr int kRowTolerance = 5, kColumnTolerance = 15;
    // Beyond this many cells in the arranged grid Save refuses with a clear
    // message instead of exhausting memory on blank cells.
    static constexpr std::uint64_t kMaxGridCells = 1ull << 24;
    // A picture cell larger than this many pixels is not made.
    static constexpr std::int64_t kMaxPicturePixels = 1ll << 26;

    unsigned Collect = kCollectTexts | kCollectPictures;

    void StartExport() override;
    void EndExport() override;
    bool ProcessRecord(const emf::TMetafileRecord& record) override;
    void Save(const std::string& fileName) override;

    const TKVRCells& Cells() const { return cells_; }
    const std::vector<int>& Columns() const { return columns_; }
    int RowCount() const { return rowCount_; }
    int ColumnCount() const { return columnCount_; }
    // The last background colour the sheets set (white before any).
    ui::TColor BackgroundColor() const { return background_; }

protected:
    // Sorts the cells into rows and columns and fills the gaps (called by
    // Save before a subclass writes its file).
    void Arrange();
    // Puts the cells in reading order: rows from the top, each row's cells
    // left to right. The first step of Arrange, for outputs that place each
    // cell where it stands and need no grid.
    void SortCells();
    // Frees the cells once the file is written.
    void ClearCells();

private:
    void AddBox(TCellKind kind, const emf::TRect32& box);
    void AddPicture(const emf::TMetafileRecord& record);
    void AddText(const emf::TMetafileRecord& record);
    void SelectFont(const emf::TMetafileRecord& record);

    std::shared_ptr<const TKVRFont> font_;
    // The pens the sheets created, by object index, and the one selected.
    struct TPen {
        ui::TColor Color = ui::clBlack;
        int Width = 1;
    };
    std::map<std::uint32_t, TPen> pens_;
    TPen pen_;
    ui::TColor background_ = ui::clWhite;
    std::uint8_t textAlign_ = 0;
    std::uint8_t backgroundMode_ = 0;
    int currentX_ = 0, currentY_ = 0;
    TKVRCells cells_;
    std::vector<int> columns_;
    int rowCount_ = 0, columnCount_ = 0;
};

} // namespace tavix::report
