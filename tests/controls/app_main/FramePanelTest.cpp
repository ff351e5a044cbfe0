// The side panel's mouse zones (close box and caption strip) for each strip
// place, and the room it leaves its children.
#include "controls/FramePanel.h"

#include <QTest>
#include <gtest/gtest.h>

using tavix::controls::TKVFramePanel;
using tavix::controls::TKVGrabberPlace;

namespace {

// One press and release on a panel 200 wide and 300 high, in the panel's own coordinates, with the
// outcome expected. No case expects both a close and a caption click.
struct HitCase {
    const char* name;
    TKVGrabberPlace place;
    QPoint press;
    QPoint release;
    bool closes;
    bool captionClick;
};

class AppMainFramePanelHits : public ::testing::TestWithParam<HitCase> {};

} // namespace

TEST_P(AppMainFramePanelHits, PressDecidesBetweenCloseAndCaption)
{
    const HitCase c = GetParam();
    QWidget host;
    host.resize(400, 400);
    TKVFramePanel panel(&host);
    // The coordinates in the cases rely on this size: with a top strip the close box lies at the
    // right end, so its zone depends on the width of 200.
    panel.setGeometry(0, 0, 200, 300);
    panel.SetGrabberPlace(c.place);
    host.show();
    int closes = 0, captionClicks = 0;
    QObject* closeSender = nullptr;
    // The visibility check runs inside the handler, since by the end of the test a closed panel is
    // hidden and the order could no longer be seen.
    panel.OnClose = [&](QObject* sender) {
        ++closes;
        closeSender = sender;
        EXPECT_TRUE(panel.isVisible()) << "OnClose comes before hiding";
    };
    panel.OnCaptionClick = [&](QObject*) { ++captionClicks; };

    // The two positions may differ: the first case presses in the close box and releases at (40,
    // 200), and still has to close.
    QTest::mousePress(&panel, Qt::LeftButton, {}, c.press);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, c.release);

    EXPECT_EQ(closes, c.closes ? 1 : 0);
    EXPECT_EQ(captionClicks, c.captionClick ? 1 : 0);
    EXPECT_EQ(panel.isVisible(), !c.closes);
    if (c.closes) {
        EXPECT_EQ(closeSender, &panel);
    }
}

// The top cases pin the edges of the zones. (186, 14) closes, (185, 5) is already caption, and
// (195, 15) is below the strip and does nothing. With a left strip, (5, 5) closes, (5, 100) is
// caption and (100, 5) is outside. Bottom behaves as top and right as left, so (100, 290) does
// nothing for gpBottom.
INSTANTIATE_TEST_SUITE_P(AppMainZones, AppMainFramePanelHits,
    ::testing::Values(
        HitCase{"TopCloseBoxReleasedElsewhere", TKVGrabberPlace::gpTop, {195, 5}, {40, 200}, true, false},
        HitCase{"TopCloseBoxEdge", TKVGrabberPlace::gpTop, {186, 14}, {186, 14}, true, false},
        HitCase{"TopJustLeftOfCloseBox", TKVGrabberPlace::gpTop, {185, 5}, {185, 5}, false, true},
        HitCase{"TopStrip", TKVGrabberPlace::gpTop, {100, 5}, {100, 5}, false, true},
        HitCase{"TopBelowStripUnderCloseBox", TKVGrabberPlace::gpTop, {195, 15}, {195, 15}, false, false},
        HitCase{"TopBody", TKVGrabberPlace::gpTop, {100, 150}, {100, 150}, false, false},
        HitCase{"BottomPlaceActsAsTop", TKVGrabberPlace::gpBottom, {195, 5}, {195, 5}, true, false},
        HitCase{"BottomPlaceStripAtTop", TKVGrabberPlace::gpBottom, {100, 290}, {100, 290}, false, false},
        HitCase{"LeftCloseBox", TKVGrabberPlace::gpLeft, {5, 5}, {150, 250}, true, false},
        HitCase{"LeftStrip", TKVGrabberPlace::gpLeft, {5, 100}, {5, 100}, false, true},
        HitCase{"LeftTopRowOutsideStrip", TKVGrabberPlace::gpLeft, {100, 5}, {100, 5}, false, false},
        HitCase{"RightPlaceActsAsLeft", TKVGrabberPlace::gpRight, {5, 5}, {5, 5}, true, false}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST(AppMainFramePanel, HitZoneDoesNotFollowGrabberSize)
{
    TKVFramePanel panel;
    panel.resize(200, 300);
    // A grabber of 40 would cover y = 20 if the zone followed it. The click at 20 must do nothing,
    // while the one at 14 must count, which also proves that the handler is connected.
    panel.SetGrabberSize(40);
    panel.show();
    int captionClicks = 0;
    panel.OnCaptionClick = [&](QObject*) { ++captionClicks; };
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(captionClicks, 0);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(100, 14));
    EXPECT_EQ(captionClicks, 1);
}

TEST(AppMainFramePanel, ChildrenKeepClearOfTheStrip)
{
    TKVFramePanel panel;
    panel.resize(200, 300);
    // The frame takes 2 pixels a side and the strip 10, so the top is 2 + 10 = 12, the width 200 -
    // 4 = 196 and the height 300 - 12 - 2 = 286. Without Ctl3D the frame is 1 pixel, giving 11,
    // 198 and 288. A left strip moves the 10 pixels from the top to the left.
    EXPECT_EQ(panel.contentsRect(), QRect(2, 12, 196, 286));
    panel.SetCtl3D(false);
    EXPECT_EQ(panel.contentsRect(), QRect(1, 11, 198, 288));
    panel.SetGrabberPlace(TKVGrabberPlace::gpLeft);
    EXPECT_EQ(panel.contentsRect(), QRect(11, 1, 188, 298));
    panel.SetGrabberSize(30); // the strip's room stays 10 pixels
    EXPECT_EQ(panel.contentsRect(), QRect(11, 1, 188, 298));
}

TEST(AppMainFramePanel, MoveablePanelFollowsTheStrip)
{
    QWidget host;
    host.resize(600, 600);
    TKVFramePanel panel(&host);
    panel.setGeometry(10, 10, 200, 300);
    panel.SetMoveable(true);
    host.show();
    // The press is in the strip but clear of the close box, so it starts a drag instead of closing
    // the panel.
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(50, 5));
    // The event is built by hand so that it states that the left button is held during the move.
    // From (50, 5) to (80, 45) is 30 right and 40 down, which takes the panel from (10, 10) to
    // (40, 50).
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 45), panel.mapToGlobal(QPointF(80, 45)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &move);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(80, 45));
    EXPECT_EQ(panel.pos(), QPoint(40, 50));
    EXPECT_TRUE(panel.isVisible());
}

TEST(AppMainFramePanel, CloseBoxAndBarsFollowGrabberSizeAndIcon)
{
    TKVFramePanel panel;
    panel.resize(200, 300);
    EXPECT_EQ(panel.CloseBoxRect(), QRect(189, 1, 10, 10));
    // The two-point QRect constructor includes both corners, so each bar is three pixels thick, at
    // y 3 to 5 and 6 to 8. The bars end at 186, short of the close box that begins at 189.
    EXPECT_EQ(panel.BarRect(0), QRect(QPoint(2, 3), QPoint(186, 5)));
    EXPECT_EQ(panel.BarRect(1), QRect(QPoint(2, 6), QPoint(186, 8)));
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::blue);
    panel.SetIcon(QIcon(pixmap));
    // The icon takes the start of the strip, moving the bar's left edge from 2 to 15.
    EXPECT_EQ(panel.BarRect(0).left(), 15);
    panel.SetGrabberPlace(TKVGrabberPlace::gpLeft);
    EXPECT_EQ(panel.CloseBoxRect(), QRect(1, 1, 10, 10));
    // In a left strip the bars run downwards: they start at 13, under the close box, and end at
    // 284 while the icon is still set.
    EXPECT_EQ(panel.BarRect(0), QRect(QPoint(3, 13), QPoint(5, 300 - 14 - 2)));
}
