// The enhanced grid's persistent look: the 24 named odd/even row colour
// styles with the five gradients and the background picture, the rule for the
// title row's height, and the grouping rows.
#pragma once

#include "platform/ui/Colors.h"
#include "platform/ui/GridCanvas.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace tavix::controls {

class TKVDBGrid;

// fdNone is what switches a gradient off: InUse() looks at the direction alone, so the colours
// survive while it is off.
enum class TKVGradientDirection { fdNone, fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft };
enum class TKVDBGTitleHeightKind { hkAuto, hkLineCount, hkPixelCount };

// The order matters: GridStyleColors uses the enumerator's number as a table row, so a new style
// needs its row at the same place. gsNormal and gsCustom come first and are treated apart by
// SetStyle.
enum class TKVGridStyle {
    gsNormal, gsCustom, gsPriceList, gsMSMoney, gsBrick, gsDesert, gsEggplant, gsLilac, gsMaple, gsMarine,
    gsRose, gsSpruce, gsWheat, gsSoftWheat, gsSoftRose, gsAquaBlue, gsSoftMaple, gsSoftLilac, gsSoftDesert,
    gsSoftEggPlant, gsSoftBrick, gsSoftSpruce, gsSoftYellowGreen, gsSoftGray
};
// Sizes the colour table, so it has to grow together with the enumerators; gsSoftGray, the last,
// is number 23.
inline constexpr int kGridStyleCount = 24;

// A colour from its red, green and blue parts.
constexpr tavix::ui::TColor RGB(int r, int g, int b) { return tavix::ui::TColor(r | (g << 8) | (b << 16)); }

// One gradient, tied for life to the grid it repaints, which must therefore outlive it. Copying is
// deleted because the reference cannot be pointed at another grid; Assign carries over the values
// instead.
class TKVGradientDraw {
public:
    explicit TKVGradientDraw(TKVDBGrid& grid) : grid_(grid) {}
    TKVGradientDraw(const TKVGradientDraw&) = delete;
    TKVGradientDraw& operator=(const TKVGradientDraw&) = delete;

    TKVGradientDirection Direction() const { return direction_; }
    void SetDirection(TKVGradientDirection value);
    tavix::ui::TColor StartColor() const { return startColor_; }
    void SetStartColor(tavix::ui::TColor value);
    tavix::ui::TColor EndColor() const { return endColor_; }
    void SetEndColor(tavix::ui::TColor value);
    bool InUse() const { return direction_ != TKVGradientDirection::fdNone; }
    void Assign(const TKVGradientDraw& source);

private:
    void Changed();
    TKVDBGrid& grid_;
    TKVGradientDirection direction_ = TKVGradientDirection::fdNone;
    tavix::ui::TColor startColor_ = tavix::ui::clWhite;
    tavix::ui::TColor endColor_ = RGB(221, 221, 221);
};

// Holds the row colours beside the name of the style they came from. SetStyle fills both colours
// from the name, while setting a colour by hand changes the name to gsCustom, so the two stay in
// step. Each change made through a setter that alters something asks the grid to repaint.
class TKVDBGridStyle {
public:
    // Which of the five gradients a property reads and writes.
    enum TGradientIndex { giBands, giTitle, giFooter, giWallpaper, giGrouping, kGradientCount };

    explicit TKVDBGridStyle(TKVDBGrid& grid);
    TKVDBGridStyle(const TKVDBGridStyle&) = delete;
    TKVDBGridStyle& operator=(const TKVDBGridStyle&) = delete;

    TKVGridStyle Style() const { return style_; }
    void SetStyle(TKVGridStyle value);
    tavix::ui::TColor OddColor() const { return oddColor_; }
    void SetOddColor(tavix::ui::TColor value);
    tavix::ui::TColor EvenColor() const { return evenColor_; }
    void SetEvenColor(tavix::ui::TColor value);
    const QImage& Background() const { return background_; }
    void SetBackground(const QImage& value);
    tavix::ui::TColor FilterColor() const { return filterColor_; }
    void SetFilterColor(tavix::ui::TColor value);

    // The method is const yet hands out a gradient that can be changed, as the vector holds
    // pointers. Such a change repaints through the gradient's own grid reference, without passing
    // through this class. An index of kGradientCount makes at() throw.
    TKVGradientDraw& Gradient(TGradientIndex index) const { return *gradients_.at(std::size_t(index)); }
    // Copies the values into the existing gradient, so references obtained earlier stay valid.
    void SetGradient(TGradientIndex index, const TKVGradientDraw& value) { Gradient(index).Assign(value); }
    TKVGradientDraw& Bands() const { return Gradient(giBands); }
    TKVGradientDraw& Title() const { return Gradient(giTitle); }
    TKVGradientDraw& Footer() const { return Gradient(giFooter); }
    TKVGradientDraw& Wallpaper() const { return Gradient(giWallpaper); }
    TKVGradientDraw& Grouping() const { return Gradient(giGrouping); }

private:
    void Changed();
    TKVDBGrid& grid_;
    TKVGridStyle style_ = TKVGridStyle::gsNormal;
    // Neither colour has a default here; the constructor has to set both.
    tavix::ui::TColor oddColor_;
    tavix::ui::TColor evenColor_;
    QImage background_;
    tavix::ui::TColor filterColor_ = tavix::ui::clInfoBk;
    // Filled once by the constructor and indexed by TGradientIndex. Pointers are used because a
    // gradient can be neither copied nor moved within a vector.
    std::vector<std::unique_ptr<TKVGradientDraw>> gradients_;
};

// The odd and even colours a named style sets; gsNormal and gsCustom have
// none of their own (they take the grid's colour or keep what was set).
struct TGridStyleColors {
    tavix::ui::TColor Odd;
    tavix::ui::TColor Even;
};
TGridStyleColors GridStyleColors(TKVGridStyle style);

// Keeps the kind and both counts side by side. Changing the kind leaves the counts alone, so going
// from hkLineCount to hkPixelCount and back finds the old line count again.
class TKVDBGTitleHeight {
public:
    explicit TKVDBGTitleHeight(TKVDBGrid& grid) : grid_(grid) {}
    TKVDBGTitleHeight(const TKVDBGTitleHeight&) = delete;
    TKVDBGTitleHeight& operator=(const TKVDBGTitleHeight&) = delete;

    TKVDBGTitleHeightKind Kind() const { return kind_; }
    void SetKind(TKVDBGTitleHeightKind value);
    int LineCount() const { return lineCount_; }
    void SetLineCount(int value);
    int PixelCount() const { return pixelCount_; }
    void SetPixelCount(int value);
    void Assign(const TKVDBGTitleHeight& source);

private:
    void Changed();
    TKVDBGrid& grid_;
    TKVDBGTitleHeightKind kind_ = TKVDBGTitleHeightKind::hkAuto;
    int lineCount_ = 1;
    int pixelCount_ = 0;
};

class TKVGroupings;

// One grouping row's expression, font and colour. It reaches the grid through its collection,
// which must outlive it.
class TKVGrouping {
public:
    explicit TKVGrouping(TKVGroupings& collection);
    TKVGrouping(const TKVGrouping&) = delete;
    TKVGrouping& operator=(const TKVGrouping&) = delete;

    const QString& Expression() const { return expression_; }
    // This setter and the two below only store the value. To have the grid redrawn, enclose them
    // in the collection's BeginUpdate and EndUpdate.
    void SetExpression(const QString& value) { expression_ = value; }
    const tavix::ui::TFont& Font() const { return font_; }
    void SetFont(const tavix::ui::TFont& value) { font_ = value; }
    tavix::ui::TColor Color() const { return color_; }
    void SetColor(tavix::ui::TColor value) { color_ = value; }
    void Assign(const TKVGrouping& source);

private:
    TKVGroupings& collection_;
    QString expression_;
    tavix::ui::TFont font_;
    tavix::ui::TColor color_ = tavix::ui::clBtnFace;
};

// Owns the grouping rows and counts nested updates. Each row refers back to this object, so it
// must stay at one address, which the deleted copying ensures.
class TKVGroupings {
public:
    explicit TKVGroupings(TKVDBGrid& grid) : grid_(grid) {}
    TKVGroupings(const TKVGroupings&) = delete;
    TKVGroupings& operator=(const TKVGroupings&) = delete;

    TKVDBGrid& Grid() const { return grid_; }
    int Count() const { return int(items_.size()); }
    // The pointer remains owned by the collection. A bad index throws std::out_of_range, and so
    // does a negative one, since it becomes a huge unsigned number.
    TKVGrouping* Items(int index) const { return items_.at(std::size_t(index)).get(); }
    TKVGrouping* Add();
    void Delete(int index);
    // Destroys all rows, which ends every pointer given out by Add and Items, and requests no
    // repaint itself.
    void Clear() { items_.clear(); }
    void BeginUpdate() { ++updateCount_; }
    // Repaints the grid once the outermost update ends.
    void EndUpdate();

private:
    TKVDBGrid& grid_;
    // Holding pointers keeps a row's address the same when the vector grows or another row is
    // deleted.
    std::vector<std::unique_ptr<TKVGrouping>> items_;
    int updateCount_ = 0;
};

} // namespace tavix::controls
