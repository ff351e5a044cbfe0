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
