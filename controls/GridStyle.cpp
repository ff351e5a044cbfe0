// The row colour styles, gradients, title-height rule and grouping rows; every
// change repaints (or re-measures) the grid that owns them.
#include "controls/GridStyle.h"

#include "controls/KVDBGrid.h"

#include <array>

namespace tavix::controls {

using namespace tavix::ui;

// --- TKVGradientDraw ---

void TKVGradientDraw::Changed()
{
    grid_.InvalidateGrid();
}

void TKVGradientDraw::SetDirection(TKVGradientDirection value)
{
    // An equal value returns early, so storing the same setting again costs no repaint; the colour
    // setters below follow the same rule.
    if (value == direction_)
        return;
    direction_ = value;
    Changed();
}

void TKVGradientDraw::SetStartColor(TColor value)
{
    if (value == startColor_)
        return;
    startColor_ = value;
    Changed();
}

void TKVGradientDraw::SetEndColor(TColor value)
{
    if (value == endColor_)
        return;
    endColor_ = value;
    Changed();
}

void TKVGradientDraw::Assign(const TKVGradientDraw& source)
{
    // Going through the setters copies the three values while grid_ stays this object's own. Each
    // value that differs asks for its own repaint, so a copy makes between none and three
    // requests.
    SetDirection(source.direction_);
    SetStartColor(source.startColor_);
    SetEndColor(source.endColor_);
}

// --- TKVDBGridStyle ---

TGridStyleColors GridStyleColors(TKVGridStyle style)
{
    // Rows stand in the order of TKVGridStyle, since the enumerator's number is the index: gsBrick
    // is 4 and so takes the fifth row, odd (223, 223, 207) and even (191, 191, 160). RGB puts red
    // in the lowest byte, so RGB(240, 251, 255) is 0xFFFBF0.
    static constexpr std::array<TGridStyleColors, kGridStyleCount> kTable{{
        {clWindow, clWindow},  // gsNormal: the grid's colour, set by the style
        {clWindow, clWindow},  // gsCustom: whatever was set
        {cl3DLight, clWindow},
        {RGB(240, 251, 255), clWindow},
        {RGB(223, 223, 207), RGB(191, 191, 160)},
        {RGB(216, 204, 184), RGB(160, 140, 104)},
        {RGB(144, 176, 168), RGB(88, 128, 120)},
        {RGB(176, 168, 216), RGB(88, 80, 176)},
        {RGB(235, 216, 168), RGB(200, 168, 72)},
        {RGB(136, 192, 184), RGB(72, 144, 136)},
        {RGB(208, 176, 184), RGB(160, 96, 112)},
        {RGB(160, 200, 168), RGB(88, 152, 104)},
        {RGB(224, 224, 160), RGB(192, 188, 64)},
        {RGB(227, 227, 172), RGB(235, 234, 197)},
        {RGB(234, 215, 220), RGB(237, 224, 227)},
        {RGB(217, 244, 255), RGB(191, 223, 255)},
        {RGB(242, 230, 198), RGB(225, 208, 155)},
        {RGB(208, 203, 231), RGB(215, 213, 236)},
        {RGB(238, 233, 223), RGB(214, 205, 188)},
        {RGB(203, 218, 215), RGB(173, 199, 194)},
        {RGB(238, 238, 223), RGB(228, 228, 205)},
        {RGB(206, 227, 211), RGB(177, 209, 186)},
        {RGB(255, 255, 230), RGB(216, 233, 220)},
        {RGB(228, 228, 228), RGB(245, 245, 245)},
    }};
    // A value outside the enumerators makes at() throw std::out_of_range instead of reading past
    // the table.
    return kTable.at(std::size_t(style));
}

// The colours start black, as an owner's first setting of them finds them.
TKVDBGridStyle::TKVDBGridStyle(TKVDBGrid& grid) : grid_(grid), oddColor_(clBlack), evenColor_(clBlack)
{
    // Creates one gradient for each TGradientIndex before the index, so Gradient() finds an object
    // for all five from the start.
    for (int i = 0; i < kGradientCount; ++i)
        gradients_.push_back(std::make_unique<TKVGradientDraw>(grid));
}

void TKVDBGridStyle::Changed()
{
    grid_.InvalidateGrid();
}

void TKVDBGridStyle::SetStyle(TKVGridStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    if (value == TKVGridStyle::gsNormal) {
        // The grid's colour is copied at the moment of the switch, so both rows look alike; a
        // later change of that colour is not followed by this copy.
        oddColor_ = evenColor_ = FromQColor(grid_.Color());
    } else if (value != TKVGridStyle::gsCustom) {
        // The fields are written directly because SetOddColor and SetEvenColor would turn style_
        // into gsCustom. Switching to gsCustom itself takes neither branch and keeps the colours
        // in force.
        TGridStyleColors colors = GridStyleColors(value);
        oddColor_ = colors.Odd;
        evenColor_ = colors.Even;
    }
    Changed();
}

void TKVDBGridStyle::SetOddColor(TColor value)
{
    if (value == oddColor_)
        return;
    oddColor_ = value;
    // A colour set by hand no longer matches a named style. From gsMSMoney, a new odd colour gives
    // gsCustom with the even colour still clWindow; setting the odd colour it already has leaves
    // gsMSMoney in place.
    style_ = TKVGridStyle::gsCustom;
    Changed();
}

void TKVDBGridStyle::SetEvenColor(TColor value)
{
    if (value == evenColor_)
        return;
    evenColor_ = value;
    style_ = TKVGridStyle::gsCustom;
    Changed();
}

void TKVDBGridStyle::SetBackground(const QImage& value)
{
    // Pictures are not compared first, so each call repaints, even with the same image. QImage
    // shares its pixels implicitly, which keeps this copy cheap.
    background_ = value;
    Changed();
}

void TKVDBGridStyle::SetFilterColor(TColor value)
{
    if (value == filterColor_)
        return;
    filterColor_ = value;
    Changed();
}

// --- TKVDBGTitleHeight ---

void TKVDBGTitleHeight::Changed()
{
    // These settings can alter the row's size, so the grid is asked to update the title height,
    // where a plain repaint would keep the old one.
    grid_.UpdateTitleHeight();
}

void TKVDBGTitleHeight::SetKind(TKVDBGTitleHeightKind value)
{
    if (value == kind_)
        return;
    kind_ = value;
    Changed();
}

void TKVDBGTitleHeight::SetLineCount(int value)
{
    // The count is stored as given, without a range check, and the height is updated whichever
    // kind is chosen.
    if (value == lineCount_)
        return;
    lineCount_ = value;
    Changed();
}

void TKVDBGTitleHeight::SetPixelCount(int value)
{
    if (value == pixelCount_)
        return;
    pixelCount_ = value;
    Changed();
}

void TKVDBGTitleHeight::Assign(const TKVDBGTitleHeight& source)
{
    SetKind(source.kind_);
    SetLineCount(source.lineCount_);
    SetPixelCount(source.pixelCount_);
}

// --- Groupings ---

TKVGrouping::TKVGrouping(TKVGroupings& collection) : collection_(collection)
{
    // Works on a copy, so making it bold and recolouring it leaves the grid's own font alone.
    TFont font = collection.Grid().Font();
    font.setBold(true);
    font.SetColor(ToQColor(clBtnText));
    font_ = font;
}

void TKVGrouping::Assign(const TKVGrouping& source)
{
    // The fields are set between BeginUpdate and EndUpdate so that the three changes end in one
    // repaint, or in none yet if the caller has an update open. The collection that owns this row
    // stays the same, even when the source belongs to another.
    collection_.BeginUpdate();
    expression_ = source.expression_;
    font_ = source.font_;
    color_ = source.color_;
    collection_.EndUpdate();
}

TKVGrouping* TKVGroupings::Add()
{
    // The collection keeps ownership and the caller gets a plain pointer. Adding does not repaint
    // by itself; a surrounding BeginUpdate and EndUpdate does that after the new row has been
    // filled in.
    items_.push_back(std::make_unique<TKVGrouping>(*this));
    return items_.back().get();
}

void TKVGroupings::Delete(int index)
{
    // The index must lie between 0 and Count() - 1, as erase does not check it. The row is
    // destroyed here, so pointers to it end, and later rows move down by one.
    items_.erase(items_.begin() + index);
    grid_.InvalidateGrid();
}

void TKVGroupings::EndUpdate()
{
    // With two updates open the count goes from 2 to 1 without a repaint, then from 1 to 0 with
    // one. Each call needs its own BeginUpdate before it, or the count drops below zero and misses
    // the test.
    if (--updateCount_ == 0)
        grid_.InvalidateGrid();
}

} // namespace tavix::controls
