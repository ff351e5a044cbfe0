// The colour codec (plain colours by their bytes, system colours negative and
// resolved through the palette when painting) and the font text codec.
#include "platform/ui/FontSpec.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

using namespace tavix::ui;

TEST(PlatformSharedColors, PlainAndSystemColours)
{
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(0x00336699), QColor(0x99, 0x66, 0x33));  // 0x00BBGGRR
    EXPECT_EQ(FromQColor(QColor(0x99, 0x66, 0x33)), 0x00336699);
    EXPECT_EQ(FromQColor(QColor(0x99, 0x66, 0x33, 10)), 0x00336699);
    EXPECT_FALSE(IsSystemColor(clWhite));

    EXPECT_LT(clWindowText, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(clWindowText), 0x80000008u);
    EXPECT_EQ(static_cast<std::uint32_t>(clBtnFace), 0x8000000Fu);
    EXPECT_TRUE(IsSystemColor(clHighlight));

    // Resolved when painting: a palette change shows at once.
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Highlight, QColor(1, 2, 3));
    palette.setColor(QPalette::Base, QColor(4, 5, 6));
    QApplication::setPalette(palette);
    EXPECT_EQ(ToQColor(clHighlight), QColor(1, 2, 3));
    EXPECT_EQ(ToQColor(clWindow), QColor(4, 5, 6));
    EXPECT_EQ(ToQColor(SystemColor(99)), palette.color(QPalette::WindowText));
    QApplication::setPalette(saved);
}

TEST(PlatformSharedFonts, FontsToTheScreenAndBack)
{
    const TFontSpec spec{"Courier New", 204, clNavy, 11, fsBold | fsUnderline};
    const QFont font = ToQFont(spec);
    EXPECT_EQ(font.family(), "Courier New");
    EXPECT_EQ(font.pointSize(), 11);
    EXPECT_TRUE(font.bold());
    EXPECT_FALSE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.strikeOut());
    // Character set and colour have no place in QFont: they come back from `keep`.
    EXPECT_EQ(FromQFont(font, spec), spec);
    QFont changed = font;
    changed.setItalic(true);
    changed.setBold(false);
    changed.setPointSize(14);
    EXPECT_EQ(FromQFont(changed, spec), (TFontSpec{"Courier New", 204, clNavy, 14, fsItalic | fsUnderline}));
    EXPECT_EQ(ToQFont(TFontSpec{"Arial", 0, clBlack, 0, 0}).pointSize(), 8);
}

TEST(PlatformSharedFonts, FontTextBothWays)
{
    const TFontSpec grid{"MS Sans Serif", 1, clWindowText, 8, fsBold};
    EXPECT_EQ(FontText(grid), "MS Sans Serif,1,-2147483640,8,1");
    EXPECT_EQ(FontText(TFontSpec{"Font, Narrow", 204, 0x00FF8000, 11, 0}), "\"Font, Narrow\",204,16744448,11,0");

    struct Case {
        const char* text;
        TFontSpec expected;
        bool complete;
        const char* rest;
    } cases[] = {
        {"Arial,0,255,12,3,-16777201,2", {"Arial", 0, 255, 12, 3}, true, "-16777201,2"},
        {" Tahoma , 238 , -2147483633 , 9 , 4 ,", {"Tahoma", 238, clBtnFace, 9, 4}, true, ""},
        {"\"Font, Narrow\",204,16744448,11,0,x", {"Font, Narrow", 204, 0x00FF8000, 11, 0}, true, "x"},
        // Empty fields and fields that are no number keep the font's own.
        {",,abc,,5,", {"MS Sans Serif", 1, clWindowText, 8, 5}, true, ""},
        // Reading stops at the first missing comma, keeping what came before.
        {"Courier,204,255", {"Courier", 204, clWindowText, 8, fsBold}, false, ""},
        {"NoComma", grid, false, ""},
        {"", grid, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TFontSpec font = grid;
        bool complete = true;
        EXPECT_EQ(ReadFontText(c.text, font, complete), c.rest);
        EXPECT_EQ(font, c.expected);
        EXPECT_EQ(complete, c.complete);
    }
    // What FontText writes, ReadFontText reads back.
    for (const TFontSpec& font : {grid, TFontSpec{"A, \"B\"", 0, clRed, 72, 15}}) {
        TFontSpec read;
        bool complete = false;
        ReadFontText(FontText(font) + ",", read, complete);
        EXPECT_TRUE(complete);
        EXPECT_EQ(read, font);
    }
}
