// Text in a box: one text record per output line, placed, aligned, broken
// and clipped by the drawing rules the report relies on.
#include "SheetFixture.h"

#include "report/emf/MetafileReader.h"

#include <gtest/gtest.h>

namespace tavix::report::emf {
namespace {

// One EMR_EXTTEXTOUTW record as read back from the finished metafile. Align does not come from
// that record: it is the text alignment in force when the record was reached. Dx holds one advance
// for each UTF-16 unit of Text.
struct TLine {
    std::u16string Text;
    std::int32_t X, Y;
    std::uint32_t Align;
    TRect32 Bounds;
    std::uint32_t Options;
    TRect32 Clip;
    std::vector<std::int32_t> Dx;
};

// Lines and Height come from the drawing call. Measured and MeasuredHeight come from the
// DT_CALCRECT call on a copy of the same box, so a test can hold the two against each other.
struct TDrawn {
    std::vector<TLine> Lines;
    int Height = 0, LineHeight = 0, AverageTab = 0;
    TRect32 Measured;
    int MeasuredHeight = 0;
};

// Draws the text into the box, and measures it with DT_CALCRECT as well.
TDrawn Draw(const QString& text, TRect32 box, std::uint32_t flags) {
    TMetafile sheet;
    sheet.SetWidth(800);
    sheet.SetHeight(600);
    TDrawn drawn;
    {
        // The inner block ends the canvas before sheet.Bytes() is read below.
        TMetafileCanvas canvas(sheet, u"c", u"t");
        // DT_CALCRECT writes its result into the rectangle it is given, so measuring gets a copy
        // and the drawing call still sees the caller's box. Measuring must add no text record, or
        // the line counts in the tests would double.
        drawn.Measured = box;
        drawn.MeasuredHeight = canvas.DrawText(text, drawn.Measured, flags | DT_CALCRECT);
        drawn.Height = canvas.DrawText(text, box, flags);
        drawn.LineHeight = canvas.TextHeight();
    }
    const TMetafileReader reader(sheet.Bytes());
    // Alignment is state that holds for every text record after it until it is set again. Zero is
    // TA_LEFT, the mode in force before any EMR_SETTEXTALIGN.
    std::uint32_t align = 0;
    for (const TMetafileRecord& r : reader.Records()) {
        if (r.Type == EMR_SETTEXTALIGN)
            align = r.U32(8);
        if (r.Type != EMR_EXTTEXTOUTW)
            continue;
        TLine line{TMetafileReader::Text(r), r.I32(text::Reference), r.I32(text::Reference + 4), align,
                   r.Rect(text::Bounds), r.U32(text::Options), r.Rect(text::Rect), {}};
        // The record stores the offset of its own advance array, and each entry takes four bytes.
        for (std::uint32_t i = 0; i < r.U32(text::Chars); ++i)
            line.Dx.push_back(r.I32(r.U32(text::DxOffset) + 4 * i));
        drawn.Lines.push_back(line);
    }
    return drawn;
}

// DT_LEFT is zero, so adding DT_CENTER or DT_RIGHT to this gives that alignment alone.
constexpr std::uint32_t kLeft = DT_NOPREFIX | DT_EXPANDTABS | DT_LEFT;

TEST(ReportEmfDrawText, AlignmentsSetTheirModeAndReferencePoint) {
    const TRect32 box{100, 50, 300, 90};
    // The reference point follows the mode: left edge 100, middle (100 + 300) / 2 = 200, right
    // edge 300.
    struct TCase {
        std::uint32_t flags, align;
        std::int32_t x;
    } cases[] = {{kLeft, TA_LEFT, 100}, {kLeft | DT_CENTER, TA_CENTER, 200}, {kLeft | DT_RIGHT, TA_RIGHT, 300}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.flags);
        const TDrawn d = Draw(QStringLiteral("Total"), box, c.flags);
        ASSERT_EQ(d.Lines.size(), 1u);
        EXPECT_EQ(d.Lines[0].Align, c.align);
        EXPECT_EQ(d.Lines[0].X, c.x);
        EXPECT_EQ(d.Lines[0].Y, 50);
        EXPECT_GE(d.Lines[0].Bounds.Left, box.Left);
        // Bounds are inclusive while the box's right edge is exclusive, hence strictly less.
        EXPECT_LT(d.Lines[0].Bounds.Right, box.Right);
        EXPECT_EQ(d.Lines[0].Options, ETO_CLIPPED);
        EXPECT_EQ(d.Lines[0].Clip, box);
    }
}

TEST(ReportEmfDrawText, LinesBreakAtLineEndsAndWordsStayWhole) {
    struct TCase {
        const char* name;
        QString text;
        std::uint32_t flags;
        int width;
        std::vector<std::u16string> lines;
    };
    // In the single line case CR and LF each turn into a space, which gives two spaces between the
    // words. With word break, the space at the break belongs to neither line.
    const std::vector<TCase> cases{
        {"CR LF, LF and CR each end one line", QStringLiteral("one\r\ntwo\nthree\rfour"), kLeft, 400,
         {u"one", u"two", u"three", u"four"}},
        {"single line joins them", QStringLiteral("one\r\ntwo"), kLeft | DT_SINGLELINE, 400, {u"one  two"}},
        {"word break at the right edge", QStringLiteral("alpha beta gamma delta"), kLeft | DT_WORDBREAK, 90,
         {u"alpha beta", u"gamma delta"}},
        {"a long word stays whole", QStringLiteral("a Pneumonoultramicroscopic b"), kLeft | DT_WORDBREAK, 40,
         {u"a", u"Pneumonoultramicroscopic", u"b"}},
        {"without word break one long line", QStringLiteral("alpha beta gamma delta"), kLeft, 40,
         {u"alpha beta gamma delta"}},
        {"non-ASCII text", QStringLiteral("Ärger über Öl Ünd ßtraße"), kLeft | DT_WORDBREAK, 90,
         {u"Ärger über Öl", u"Ünd ßtraße"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TDrawn d = Draw(c.text, {10, 20, 10 + c.width, 400}, c.flags);
        std::vector<std::u16string> lines;
        for (const TLine& l : d.Lines)
            lines.push_back(l.Text);
        EXPECT_EQ(lines, c.lines);
        // Lines are stacked from the box top, 20, without extra leading: the third one starts at
        // 20 + 2 * LineHeight.
        for (std::size_t i = 0; i < d.Lines.size(); ++i)
            EXPECT_EQ(d.Lines[i].Y, 20 + int(i) * d.LineHeight);
        // Measuring gives the height of the lines drawn.
        EXPECT_EQ(d.MeasuredHeight, int(c.lines.size()) * d.LineHeight);
        EXPECT_EQ(d.Height, d.MeasuredHeight);
        // The measured bottom moves up from 400 to the end of the last line.
        EXPECT_EQ(d.Measured.Bottom, 20 + d.MeasuredHeight);
    }
}

TEST(ReportEmfDrawText, TabsReachTheNextStopOfEightAverageCharacters) {
    const TDrawn expanded = Draw(QStringLiteral("ab\tc\td"), {0, 0, 700, 100}, kLeft);
    ASSERT_EQ(expanded.Lines.size(), 1u);
    const std::vector<std::int32_t>& dx = expanded.Lines[0].Dx;
    // Dx[2] is the advance of the first tab, so the sum of the first three is where "c" begins.
    const int firstStop = dx[0] + dx[1] + dx[2];
    const int secondStop = firstStop + dx[3] + dx[4];
    EXPECT_GT(firstStop, dx[0] + dx[1]);
    // Stops are evenly spaced from the left edge of the text, here 0, so the second lies twice as
    // far out as the first.
    EXPECT_EQ(secondStop, 2 * firstStop);
    const TDrawn plain = Draw(QStringLiteral("ab\tc\td"), {0, 0, 700, 100}, DT_NOPREFIX);
    EXPECT_LT(plain.Lines[0].Dx[2], dx[2]);
}

TEST(ReportEmfDrawText, ClippingAndMeasuring) {
    // A text wider than its box: clipped to it, its bounds inside the box.
    const TDrawn clipped = Draw(QStringLiteral("A rather long line of text"), {10, 10, 60, 20}, kLeft);
    ASSERT_EQ(clipped.Lines.size(), 1u);
    // The box ends at 60 and 20 exclusive, so the last pixels inside are 59 and 19. At 10 pixels
    // high the box cuts the line at the bottom too.
    EXPECT_EQ(clipped.Lines[0].Bounds.Right, 59);
    EXPECT_EQ(clipped.Lines[0].Bounds.Bottom, 19);
    // Measuring without word break widens the box to the text.
    EXPECT_GT(clipped.Measured.Right, 60);
    // DT_NOCLIP draws unclipped.
    const TDrawn free = Draw(QStringLiteral("A rather long line of text"), {10, 10, 60, 30}, kLeft | DT_NOCLIP);
    EXPECT_EQ(free.Lines[0].Options, 0u);
    EXPECT_GT(free.Lines[0].Bounds.Right, 60);
    // Empty text: no record, height of one line.
    const TDrawn empty = Draw(QString(), {0, 0, 100, 100}, kLeft);
    EXPECT_TRUE(empty.Lines.empty());
    EXPECT_EQ(empty.Height, empty.LineHeight);
}

TEST(ReportEmfDrawText, SingleLineCentresAndBottomsVertically) {
    // DrawText honours DT_VCENTER and DT_BOTTOM only together with DT_SINGLELINE.
    const TDrawn centred = Draw(QStringLiteral("x"), {0, 0, 100, 100}, kLeft | DT_SINGLELINE | DT_VCENTER);
    EXPECT_EQ(centred.Lines[0].Y, (100 - centred.LineHeight) / 2);
    const TDrawn bottom = Draw(QStringLiteral("x"), {0, 0, 100, 100}, kLeft | DT_SINGLELINE | DT_BOTTOM);
    EXPECT_EQ(bottom.Lines[0].Y, 100 - bottom.LineHeight);
}

} // namespace
} // namespace tavix::report::emf
