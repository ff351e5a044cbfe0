// Painted extent of the rotated label: where the ink lands at the four right
// angles for each corner of reference, and how the shadow styles offset it.
#include "controls/AngleLabel.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

using tavix::controls::TAngleLabel;
using tavix::controls::TStyleLabel;

namespace {

constexpr int LabelSide = 160;

// Bounding box of the pixels whose colour is close to the given one.
QRect InkBox(const QImage& image, QColor ink)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ink.red()) < 60 && std::abs(c.green() - ink.green()) < 60
                && std::abs(c.blue() - ink.blue()) < 60)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

struct Painted {
    QImage image;
    int textWidth;
    int textHeight;
};

Painted Paint(TAngleLabel& label)
{
    label.resize(LabelSide, LabelSide);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(palette);
    const QFontMetrics metrics(label.font());
    return {label.grab().toImage(), metrics.horizontalAdvance(label.text()), metrics.height()};
}

void Configure(TAngleLabel& label, int angle, Qt::Alignment alignment)
{
    QFont font = label.font();
    font.setPixelSize(20);
    label.setFont(font);
    label.setText("Tavix Label");
    label.SetStyle(TStyleLabel::slNormal);
    label.SetAngle(angle);
    label.setAlignment(alignment);
}

enum class Corner { TopLeft, BottomRight, Centre, BottomLeft };

struct RotationCase {
    int angle;
    Corner corner;
};

class AppMainAngleLabelRotation : public ::testing::TestWithParam<RotationCase> {};

Qt::Alignment AlignmentOf(Corner corner)
{
    switch (corner) {
    case Corner::TopLeft: return Qt::AlignLeft | Qt::AlignTop;
    case Corner::BottomRight: return Qt::AlignRight | Qt::AlignBottom;
    case Corner::Centre: return Qt::AlignHCenter | Qt::AlignVCenter;
    case Corner::BottomLeft: return Qt::AlignLeft | Qt::AlignBottom;
    }
    return {};
}

} // namespace

// The rotated text cell (advance by line height) must sit in the chosen corner
// of the label, lie the right way round, and hold all the ink.
TEST_P(AppMainAngleLabelRotation, InkFillsTheRotatedCellInItsCorner)
{
    const RotationCase c = GetParam();
    TAngleLabel label;
    Configure(label, c.angle, AlignmentOf(c.corner));
    const Painted painted = Paint(label);
    const bool upright = c.angle == 0 || c.angle == 180;
    const int cellWidth = upright ? painted.textWidth : painted.textHeight;
    const int cellHeight = upright ? painted.textHeight : painted.textWidth;

    QRect cell;
    switch (c.corner) {
    case Corner::TopLeft: cell = QRect(0, 0, cellWidth, cellHeight); break;
    case Corner::BottomRight:
        cell = QRect(LabelSide - cellWidth, LabelSide - cellHeight, cellWidth, cellHeight);
        break;
    case Corner::Centre:
        cell = QRect((LabelSide - cellWidth) / 2, (LabelSide - cellHeight) / 2, cellWidth, cellHeight);
        break;
    case Corner::BottomLeft: cell = QRect(0, LabelSide - cellHeight, cellWidth, cellHeight); break;
    }

    const QRect ink = InkBox(painted.image, Qt::black);
    ASSERT_FALSE(ink.isNull());
    const int slack = 2;
    EXPECT_TRUE(cell.adjusted(-slack, -slack, slack, slack).contains(ink))
        << "angle " << c.angle << " cell " << cell.x() << "," << cell.y() << " " << cell.width() << "x"
        << cell.height() << " ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    // The run of the text: most of the advance along the text direction.
    if (upright) {
        EXPECT_GT(ink.width(), painted.textWidth * 8 / 10);
        EXPECT_LT(ink.height(), painted.textHeight + 1);
    } else {
        EXPECT_GT(ink.height(), painted.textWidth * 8 / 10);
        EXPECT_LT(ink.width(), painted.textHeight + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(AppMainRightAngles, AppMainAngleLabelRotation,
    ::testing::Values(RotationCase{0, Corner::TopLeft}, RotationCase{90, Corner::TopLeft},
        RotationCase{180, Corner::TopLeft}, RotationCase{270, Corner::TopLeft},
        RotationCase{0, Corner::BottomRight}, RotationCase{90, Corner::BottomRight},
        RotationCase{180, Corner::BottomRight}, RotationCase{270, Corner::BottomRight},
        RotationCase{0, Corner::Centre}, RotationCase{90, Corner::Centre},
        RotationCase{180, Corner::Centre}, RotationCase{270, Corner::Centre},
        RotationCase{90, Corner::BottomLeft}));

// Text at 90 degrees reads upwards: the capital first letter sits at the bottom.
TEST(AppMainAngleLabel, NinetyDegreesRunsUpwardsFromTheBottom)
{
    TAngleLabel label;
    Configure(label, 90, Qt::AlignLeft | Qt::AlignBottom);
    label.setText("W...........");
    const Painted painted = Paint(label);
    const QRect ink = InkBox(painted.image, Qt::black);
    // The wide "W" makes the bottom end of the run the heavy one.
    auto inkRows = [&](int fromY, int toY) {
        int count = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = ink.left(); x <= ink.right(); ++x)
                count += painted.image.pixelColor(x, y).lightness() < 128;
        return count;
    };
    const int quarter = ink.height() / 4;
    EXPECT_GT(inkRows(ink.bottom() - quarter, ink.bottom() + 1), 2 * inkRows(ink.top(), ink.top() + quarter));
}

TEST(AppMainAngleLabel, AngleOutsideAFullTurnIsStoredAsZero)
{
    TAngleLabel label;
    for (int angle : {360, -5, 1000}) {
        label.SetAngle(45);
        label.SetAngle(angle);
        EXPECT_EQ(label.Angle(), 0) << angle;
    }
    label.SetAngle(359);
    EXPECT_EQ(label.Angle(), 359);
}

TEST(AppMainAngleLabel, CreatedWithArialAndRaisedStyle)
{
    TAngleLabel label;
    EXPECT_EQ(label.font().family(), "Arial");
    EXPECT_EQ(label.Style(), TStyleLabel::slRaised);
    EXPECT_EQ(label.ShadowColor(), label.palette().color(QPalette::HighlightedText));
}

// The shadow copy is drawn one pixel off the text: down-right when lowered,
// up-left when raised; a disabled label is embossed with the highlight colour
// down-right.
TEST(AppMainAngleLabel, ShadowStylesOffsetTheShadowByOnePixel)
{
    struct Case {
        TStyleLabel style;
        bool enabled;
        int dx;
    };
    for (const Case c : {Case{TStyleLabel::slLowered, true, 1}, Case{TStyleLabel::slRaised, true, -1},
             Case{TStyleLabel::slLowered, false, 1}}) {
        TAngleLabel label;
        Configure(label, 0, Qt::AlignHCenter | Qt::AlignVCenter);
        label.SetStyle(c.style);
        label.SetShadowColor(Qt::red);
        label.setEnabled(c.enabled);
        QPalette palette = label.palette();
        palette.setColor(QPalette::Light, Qt::red);
        palette.setColor(QPalette::Dark, Qt::black);
        label.setPalette(palette);
        const Painted painted = Paint(label);
        const QRect text = InkBox(painted.image, Qt::black);
        const QRect shadow = InkBox(painted.image, Qt::red);
        ASSERT_FALSE(shadow.isNull());
        if (c.dx > 0) {
            EXPECT_EQ(shadow.right(), text.right() + 1);
            EXPECT_EQ(shadow.bottom(), text.bottom() + 1);
        } else {
            EXPECT_EQ(shadow.left(), text.left() - 1);
            EXPECT_EQ(shadow.top(), text.top() - 1);
        }
    }
}
