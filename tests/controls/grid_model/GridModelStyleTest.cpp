// The row colour styles: named styles set their colour pairs, edited colours
// make the style custom, and an unchanged style changes nothing.
#include "GridModelFixture.h"

#include "controls/GridStyle.h"

namespace tavix::controls::test {
namespace {

using namespace tavix::ui;

using GridModelStyle = GridModelFixture;

TEST_F(GridModelStyle, AFreshGridsStyleIsCustomInTheGridsColour)
{
    Build();
    EXPECT_EQ(grid_->GridStyle().Style(), TKVGridStyle::gsCustom);
    // The expected pair is read from the grid, not written as a constant, so the test holds
    // whatever colour the fixture's grid has.
    EXPECT_EQ(grid_->GridStyle().OddColor(), FromQColor(grid_->Color()));
    EXPECT_EQ(grid_->GridStyle().EvenColor(), FromQColor(grid_->Color()));
    EXPECT_EQ(grid_->GridStyle().FilterColor(), clInfoBk);
}

TEST_F(GridModelStyle, StyleSequences)
{
    Build();
    // One grid and one style object serve all the cases, so each case has to reset the state it
    // relies on.
    TKVDBGridStyle& style = grid_->GridStyle();
    const TColor edited = RGB(1, 2, 3);
    const TColor gridColour = RGB(10, 20, 30);

    enum Action { SetOdd, SetEven, SetStyle, SetGridColour };
    // The first two members are what the step does; style, odd and even are the whole state
    // expected right after it.
    struct Step {
        Action action;
        int value;  // a colour or a style ordinal
        TKVGridStyle style;
        TColor odd;
        TColor even;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // An edited colour replaces its own half and keeps the other: gsMSMoney followed by SetOdd
    // leaves clWindow as the even colour. In the last case gsNormal copies the grid's colour when
    // it is set, so the later (99, 99, 99) does not reach the pair, and setting gsNormal again is
    // no change and copies nothing.
    const Case cases[] = {
        {"an odd colour makes the style custom",
         {{SetStyle, int(TKVGridStyle::gsMSMoney), TKVGridStyle::gsMSMoney, RGB(240, 251, 255), clWindow},
          {SetOdd, edited, TKVGridStyle::gsCustom, edited, clWindow}}},
        {"an even colour too",
         {{SetStyle, int(TKVGridStyle::gsBrick), TKVGridStyle::gsBrick, RGB(223, 223, 207), RGB(191, 191, 160)},
          {SetEven, edited, TKVGridStyle::gsCustom, RGB(223, 223, 207), edited}}},
        {"price list after custom",
         {{SetOdd, edited, TKVGridStyle::gsCustom, edited, FromQColor(QColor(Qt::white))},
          {SetStyle, int(TKVGridStyle::gsPriceList), TKVGridStyle::gsPriceList, cl3DLight, clWindow}}},
        {"the same style twice changes nothing",
         {{SetStyle, int(TKVGridStyle::gsSoftGray), TKVGridStyle::gsSoftGray, RGB(228, 228, 228),
           RGB(245, 245, 245)},
          {SetOdd, edited, TKVGridStyle::gsCustom, edited, RGB(245, 245, 245)},
          {SetStyle, int(TKVGridStyle::gsCustom), TKVGridStyle::gsCustom, edited, RGB(245, 245, 245)}}},
        {"normal takes the grid's colour of that moment",
         {{SetGridColour, gridColour, TKVGridStyle::gsCustom, edited, edited},
          {SetStyle, int(TKVGridStyle::gsNormal), TKVGridStyle::gsNormal, gridColour, gridColour},
          {SetGridColour, RGB(99, 99, 99), TKVGridStyle::gsNormal, gridColour, gridColour},
          {SetStyle, int(TKVGridStyle::gsNormal), TKVGridStyle::gsNormal, gridColour, gridColour}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a known custom state.
        style.SetStyle(TKVGridStyle::gsCustom);
        // The style is already custom here, so setting the two colours cannot switch it to
        // anything else.
        style.SetOddColor(edited);
        // White tells the even colour apart from the edited odd one. The case that begins with the
        // grid's colour expects the edited colour in both halves after its first step, so it
        // starts with both alike.
        style.SetEvenColor(c.steps.front().action == SetGridColour ? edited : FromQColor(QColor(Qt::white)));
        int index = 0;
        for (const Step& step : c.steps) {
            // Adds the step's number, counted from 0, to a failure message beside the case's name.
            SCOPED_TRACE(index++);
            switch (step.action) {
            case SetOdd: style.SetOddColor(step.value); break;
            case SetEven: style.SetEvenColor(step.value); break;
            case SetStyle: style.SetStyle(TKVGridStyle(step.value)); break;
            // A custom or normal style must not follow this change, which is why the three checks
            // below run after it as well.
            case SetGridColour: grid_->SetColor(ToQColor(step.value)); break;
            }
            EXPECT_EQ(style.Style(), step.style);
            EXPECT_EQ(style.OddColor(), step.odd);
            EXPECT_EQ(style.EvenColor(), step.even);
        }
    }
}

TEST_F(GridModelStyle, EveryNamedStyleHasTwoColoursOfItsOwn)
{
    Build();
    TKVDBGridStyle& style = grid_->GridStyle();
    // The range starts at gsPriceList because the styles checked here take their pair from
    // GridStyleColors, whereas gsNormal takes the grid's colour.
    for (int ordinal = int(TKVGridStyle::gsPriceList); ordinal < kGridStyleCount; ++ordinal) {
        // Going through custom makes the later SetStyle a real change, and the black pair would
        // stay visible if the style failed to set its colours.
        style.SetStyle(TKVGridStyle::gsCustom);
        style.SetOddColor(clBlack);
        style.SetEvenColor(clBlack);
        style.SetStyle(TKVGridStyle(ordinal));
        EXPECT_EQ(style.OddColor(), GridStyleColors(TKVGridStyle(ordinal)).Odd) << ordinal;
        EXPECT_EQ(style.EvenColor(), GridStyleColors(TKVGridStyle(ordinal)).Even) << ordinal;
        // The two checks above would also pass if both the table and the grid held black; this one
        // rules that out for the odd colour.
        EXPECT_NE(style.OddColor(), clBlack) << ordinal;
    }
    // The loop compares the setter with the table it reads, so a wrong table entry would go
    // unnoticed there; two entries are pinned to fixed values here.
    EXPECT_EQ(GridStyleColors(TKVGridStyle::gsSoftYellowGreen).Odd, RGB(255, 255, 230));
    EXPECT_EQ(GridStyleColors(TKVGridStyle::gsMarine).Even, RGB(72, 144, 136));
}

TEST_F(GridModelStyle, GradientsAndGroupingsStartFromTheirDefaults)
{
    Build();
    for (int i = 0; i < TKVDBGridStyle::kGradientCount; ++i) {
        auto& gradient = grid_->GridStyle().Gradient(TKVDBGridStyle::TGradientIndex(i));
        EXPECT_EQ(gradient.Direction(), TKVGradientDirection::fdNone);
        // With the direction at fdNone a gradient counts as not in use, although its two colours
        // are already filled in.
        EXPECT_FALSE(gradient.InUse());
        EXPECT_EQ(gradient.StartColor(), clWhite);
        EXPECT_EQ(gradient.EndColor(), RGB(221, 221, 221));
    }
    TKVGrouping* group = grid_->Groupings().Add();
    EXPECT_TRUE(group->Font().bold());
    // The font's colour is a QColor and the group's own colour a TColor, so just the first needs
    // converting.
    EXPECT_EQ(group->Font().Color(), ToQColor(clBtnText));
    EXPECT_EQ(group->Color(), clBtnFace);
    EXPECT_EQ(grid_->TitleHeight().Kind(), TKVDBGTitleHeightKind::hkAuto);
    EXPECT_EQ(grid_->TitleHeight().LineCount(), 1);
}

} // namespace
} // namespace tavix::controls::test
