// A window placed by hand for a narrow font grows as a whole until its widest
// text fits; a window whose texts fit, or whose layout sizes it, is left
// alone; the growth stops at what a small screen holds.
#include "platform/ui/FitToTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace tavix::ui {

TEST(WindowsFitToTexts, AHandPlacedWindowGrowsUntilItsWidestTextFits)
{
    QDialog window;
    window.setFixedSize(300, 120);
    auto* label = new QLabel("Thousand separator of the numbers:", &window);
    label->setGeometry(10, 10, 80, 20);
    auto* box = new QCheckBox("Put field titles on the first row", &window);
    box->setGeometry(100, 10, 150, 20);
    auto* untouched = new QLabel("Moved only", &window);
    untouched->move(10, 60);

    const int needed = label->sizeHint().width();
    ASSERT_GT(needed, 80);
    const double scale = TextFitScale(window);
    EXPECT_GE(scale, double(needed) / 80);
    FitToTexts(window);
    EXPECT_GE(label->width(), needed);
    EXPECT_GE(box->width(), box->sizeHint().width());
    // Positions and the window's fixed size grow by the same factor.
    EXPECT_EQ(label->x(), int(std::ceil(10 * scale)));
    EXPECT_EQ(box->x(), int(std::ceil(100 * scale)));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.width(), int(std::ceil(300 * scale)));
    EXPECT_EQ(untouched->pos(), QPoint(int(std::ceil(10 * scale)), int(std::ceil(60 * scale))));

    // Once it fits, running again changes nothing.
    const QSize fitted = window.size();
    FitToTexts(window);
    EXPECT_EQ(window.size(), fitted);
}

TEST(WindowsFitToTexts, FittingAndLaidOutWindowsStayAsTheyAre)
{
    QDialog fitting;
    fitting.resize(400, 100);
    auto* label = new QLabel("OK", &fitting);
    label->setGeometry(10, 10, 200, 20);
    FitToTexts(fitting);
    EXPECT_EQ(fitting.size(), QSize(400, 100));
    EXPECT_EQ(label->geometry(), QRect(10, 10, 200, 20));

    QDialog laidOut;
    auto* layout = new QVBoxLayout(&laidOut);
    layout->addWidget(new QLabel("A text its layout gives room to"));
    laidOut.resize(500, 100);
    EXPECT_EQ(TextFitScale(laidOut), 1.0);
}

TEST(WindowsFitToTexts, GrowthStopsAtASmallScreen)
{
    QDialog window;
    window.resize(1000, 300);
    auto* label = new QLabel(QString(200, QChar('W')), &window);
    label->setGeometry(0, 0, 20, 20);
    FitToTexts(window);
    EXPECT_LE(window.width(), 1366);
    EXPECT_LE(window.height(), 768);
    EXPECT_GT(window.width(), 1000);
}

} // namespace tavix::ui
