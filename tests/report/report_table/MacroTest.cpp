// Header and footer lines: the macro table, the default lines and where
// they print, the macro character, pictures, highlights and the owner-draw
// event of the cell routine.
#include "TableFixture.h"

#include "platform/sys/FormatDateTime.h"

#include <QImage>

namespace tavix::report::testing {
namespace {

// Checks how header and footer lines are expanded and printed, and how highlights and the draw
// event act on cell texts. Two tests call ExpandMacros directly and compare the text, alignment,
// frame and picture it hands back; the others build the report with Prepare and look at the
// finished sheets or at what the draw handler recorded. Header, Footer, HighLights and OnDrawText
// are set before Prepare, because the build is what uses them. The fixture clears both line lists,
// so a sheet shows such lines only where a test sets them.
class ReportTableMacros : public TableFixture {};

TEST_F(ReportTableMacros, MacroTable)
{
    report_->Prepare();  // three pages of two bars would need more; counts come from the build
    struct TCase {
        const char* Line;
        bool PageStart;
        QString Expanded;
        bool Printed;
        db::TAlignment Alignment;
        TFrameKind Frame;
    };
    using A = db::TAlignment;
    using F = TFrameKind;
    const QString pages = QString::number(report_->PageCount()), bars = QString::number(report_->BarCount());
    // Both indexes count from 0 while the macros print from 1, so page index 2 gives %PN as 3 and
    // bar index 1 gives %BN as 2.
    report_->SetPageIndex(2);
    report_->SetBarIndex(1);
    // A line with %A prints only when PageStart is true, one without it only when it is false. %O
    // takes %A back and the later of the two decides: with false, %A%O prints and %O%A does not.
    // Alignment letters also work in mid-line and the last one wins, so %Ra%Cb leaves ab, centred.
    // An unknown letter after %F or %P is still consumed: %FZ leaves the frame alone, %PX prints
    // the page number. An unknown letter right after % stays as text, and a lone % at the end is
    // dropped.
    const std::vector<TCase> cases = {
        {"Sales%A", true, "Sales", true, A::taLeftJustify, F::fkNone},
        {"Sales%A", false, "Sales", false, A::taLeftJustify, F::fkNone},
        {"Sales", true, "Sales", false, A::taLeftJustify, F::fkNone},
        {"Sales", false, "Sales", true, A::taLeftJustify, F::fkNone},
        {"%OSales", true, "Sales", false, A::taLeftJustify, F::fkNone},
        {"%A%OSales", false, "Sales", true, A::taLeftJustify, F::fkNone},
        {"%O%ASales", false, "Sales", false, A::taLeftJustify, F::fkNone},
        {"100%%", false, "100%", true, A::taLeftJustify, F::fkNone},
        {"end%", false, "end", true, A::taLeftJustify, F::fkNone},
        {"%X", false, "X", true, A::taLeftJustify, F::fkNone},
        {"%Ra%Cb", false, "ab", true, A::taCenter, F::fkNone},
        {"%R%L", false, "", true, A::taLeftJustify, F::fkNone},
        {"p%PN", false, "p3", true, A::taLeftJustify, F::fkNone},
        {"p%PX.", false, "p3.", true, A::taLeftJustify, F::fkNone},
        {"of %PC", false, "of " + pages, true, A::taLeftJustify, F::fkNone},
        {"b%BN/%BC", false, "b2/" + bars, true, A::taLeftJustify, F::fkNone},
        {"%FTa", false, "a", true, A::taLeftJustify, F::fkTop},
        {"%FBa", false, "a", true, A::taLeftJustify, F::fkBottom},
        {"%FLa", false, "a", true, A::taLeftJustify, F::fkLeft},
        {"%FRa", false, "a", true, A::taLeftJustify, F::fkRight},
        {"%FCa", false, "a", true, A::taLeftJustify, F::fkCenterH},
        {"%FSa", false, "a", true, A::taLeftJustify, F::fkCenterV},
        {"%FFa", false, "a", true, A::taLeftJustify, F::fkFrame},
        {"%FZa%FT%FQ", false, "a", true, A::taLeftJustify, F::fkTop},
        {"%D", false, QString::fromStdString(sys::DateToStr(sys::Date())), true, A::taLeftJustify, F::fkNone},
        {"%Dx", false, QString::fromStdString(sys::DateToStr(sys::Date())) + "x", true, A::taLeftJustify,
         F::fkNone},
    };
    for (const TCase& c : cases) {
        QString line = QString::fromUtf8(c.Line), name;
        // Starting from right-justified and fkFrame shows that ExpandMacros resets its outputs:
        // plain Sales must come back left-justified and without a frame, not with the caller's
        // values.
        A alignment = A::taRightJustify;
        F frame = F::fkFrame;
        TPicturePos position = TPicturePos::ipPage;
        const bool printed = report_->ExpandMacros(line, alignment, c.PageStart, position, name, frame);
        EXPECT_EQ(line, c.Expanded) << c.Line;
        EXPECT_EQ(printed, c.Printed) << c.Line;
        EXPECT_EQ(alignment, c.Alignment) << c.Line;
        EXPECT_EQ(frame, c.Frame) << c.Line;
        EXPECT_TRUE(name.isEmpty()) << c.Line;
    }
    // Pictures: the name is the rest of the line, which is also copied.
    struct TPicture {
        const char* Line;
        TPicturePos Position;
        const char* Name;
    };
    for (const TPicture& p : {TPicture{"%IT logo.png ", TPicturePos::ipTop, "logo.png"},
                              TPicture{"%IBfoot.bmp", TPicturePos::ipBottom, "foot.bmp"},
                              TPicture{"%IPpage.png", TPicturePos::ipPage, "page.png"},
                              TPicture{"%IXx.png", TPicturePos::ipBottom, "x.png"}}) {
        QString line = p.Line, name;
        A alignment;
        F frame;
        // The unknown letter in %IX must end with ipBottom, the value set here; the %IT and %IP
        // rows show that a known letter replaces it.
        TPicturePos position = TPicturePos::ipBottom;
        report_->ExpandMacros(line, alignment, false, position, name, frame);
        EXPECT_EQ(position, p.Position) << p.Line;
        EXPECT_EQ(name, p.Name) << p.Line;
        // Only the three macro characters go. The name is trimmed but the line is not: the first
        // row gives logo.png as the name while the line keeps the blank on either side.
        EXPECT_EQ(line, QString(p.Line).mid(3)) << p.Line;
    }
    // %DT and %T give the current date and time.
    QString line = "%DT|%T", name;
    A alignment;
    F frame;
    TPicturePos position;
    report_->ExpandMacros(line, alignment, false, position, name, frame);
    EXPECT_TRUE(line.startsWith(QString::fromStdString(sys::DateToStr(sys::Date())))) << line.toStdString();
    // The clock moves on between the call and the check, so the time itself is not compared; the
    // count shows that the plain separator came through once.
    EXPECT_EQ(line.count(u'|'), 1);
}

TEST_F(ReportTableMacros, DefaultLinesAndTheMacroCharacter)
{
    TKVPrintData fresh;
    EXPECT_EQ(fresh.Header, (QStringList{"%A%L%DT%FB", " "}));
    EXPECT_EQ(fresh.Footer, (QStringList{"%A%Rpage #%PN/Sheet%BN"}));
    EXPECT_EQ(fresh.MacroChar(), u'%');
    // Changing the character also rewrites the lines already stored, so their macros go on
    // working.
    fresh.SetMacroChar(u'#');
    EXPECT_EQ(fresh.Header, (QStringList{"#A#L#DT#FB", " "}));
    EXPECT_EQ(fresh.Footer, (QStringList{"#A#Rpage ##PN/Sheet#BN"}));
    EXPECT_EQ(fresh.MacroChar(), u'#');
    // Traced: #A makes the line print at a page start, #R aligns it right, ## gives one #,
    // PN/Sheet is then plain text, and #BN gives 1 because a fresh object stands on bar index 0.
    QString line = fresh.Footer[0], name;
    db::TAlignment alignment;
    TFrameKind frame;
    TPicturePos position;
    EXPECT_TRUE(fresh.ExpandMacros(line, alignment, true, position, name, frame));
    // The footer's own "#" now doubles the macro character before PN.
    EXPECT_EQ(line, "page #PN/Sheet1");
    EXPECT_EQ(alignment, db::TAlignment::taRightJustify);
}

TEST_F(ReportTableMacros, DefaultHeaderOnEveryPageAndTheBlankOnceABar)
{
    // Six fields at 150 come to 900, more than the page width of 700, so the columns spill into a
    // second bar; a page height of 150 is too small for twelve rows and forces several pages.
    Widths(150);
    grid_->SetFixedCols(grid_->IndicatorOffset() + 1);
    Page(700, 150);
    TKVPrintData defaults;
    report_->Header = defaults.Header;
    report_->Footer = QStringList{"%A%Rp%PN b%BN", "Sales"};
    report_->Prepare();
    ASSERT_EQ(report_->BarCount(), 2);
    ASSERT_GT(report_->PageCount(), 1);
    const QString today = QString::fromStdString(sys::DateToStr(sys::Date()));
    // Read once for the whole report, as each call starts a Python process; the loop picks the
    // texts of its page from this list.
    const std::vector<TSeen> seen = SheetTexts(*report_);
    for (const TPageInfo& page : report_->Pages()) {
        std::vector<TSeen> texts;
        for (const TSeen& s : seen)
            if (s.Page == page.PageIndex && s.Bar == page.BarIndex)
                texts.push_back(s);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_TRUE(texts[0].Text.startsWith(today)) << texts[0].Text.toStdString();
        // The second default header line is a single blank without %A. In a header that means the
        // first page of each bar only, while the date line, which has %A, comes on every page.
        const int blanks = int(std::count_if(texts.begin(), texts.end(), [](const TSeen& s) { return s.Text == " "; }));
        EXPECT_EQ(blanks, page.PageIndex == 0 ? 1 : 0) << page.PageIndex << "/" << page.BarIndex;
        const QString mark = QStringLiteral("p%1 b%2").arg(page.PageIndex + 1).arg(page.BarIndex + 1);
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const TSeen& s) { return s.Text == mark; }))
            << mark.toStdString();
        // The closing line closes each bar once.
        const bool last = page.PageIndex == report_->PageCount() - 1 || !report_->FindPage(page.PageIndex + 1, page.BarIndex);
        const int closing = int(std::count_if(texts.begin(), texts.end(), [](const TSeen& s) { return s.Text == "Sales"; }));
        EXPECT_EQ(closing, last ? 1 : 0) << page.PageIndex << "/" << page.BarIndex;
        // The line under the date runs across the printable width.
        bool underline = false;
        // This line comes from %FB in the default header. It has to be level, reach from margin to
        // margin and lie below the reference point of the date.
        for (const TLine& l : SheetLines(page))
            underline = underline || (l.Y1 == l.Y2 && l.X1 == page.LeftMargin &&
                                      l.X2 == page.Width - page.RightMargin && l.Y1 > texts[0].Y);
        EXPECT_TRUE(underline);
    }
}

TEST_F(ReportTableMacros, OwnerDrawnRowOfFortyUnits)
{
    Widths(80);
    std::vector<emf::TRect32> drawn;
    // The handler is called to measure, with kDrawCalcRect set, and again to draw. It reports 40
    // in both cases, so that the row is laid out for the height it is drawn with, but records only
    // the drawing call, so each name counts once.
    report_->OnDrawText = [&](emf::TMetafileCanvas&, QString& text, const emf::TRect32& rect, std::uint16_t& flags,
                              int& resultHeight, bool& drawDefault) {
        if (text != "Anvil" && text != "Bolt")
            return;
        drawDefault = false;
        resultHeight = 40;
        if (!(flags & kDrawCalcRect))
            drawn.push_back(rect);
    };
    report_->Prepare();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].Bottom - drawn[0].Top, 40);
    EXPECT_EQ(drawn[1].Bottom - drawn[1].Top, 40);
    // The next row starts after the 40 units, both gaps, and the one unit between rows.
    EXPECT_EQ(drawn[1].Top - drawn[0].Top, 40 + 2 * report_->GapVertical + 1);
    // Neither name reached the sheet: the handler drew nothing.
    const std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("Anvil")), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("Chain")), 1);
}

TEST_F(ReportTableMacros, HighlightsChangeTheFontAndSkipFailingExpressions)
{
    Widths(80);
    // This rule stands first in the list: a field that does not exist must not stop the build,
    // must not apply its own font and must not keep the next rule from being tried.
    TKVRHighLight broken;
    broken.Expression = "[Nope] > 1";
    broken.Font = QFont("Liberation Serif");
    TKVRHighLight big;
    big.Expression = "[Amount] > 20";
    big.Font = QFont("Liberation Mono");
    report_->HighLights = {broken, big};
    std::map<QString, QString> fonts;
    report_->OnDrawText = [&](emf::TMetafileCanvas& canvas, QString& text, const emf::TRect32&, std::uint16_t& flags,
                              int&, bool&) {
        // The font is read inside the drawing call, so a highlight has to be applied to the canvas
        // before the handler runs.
        if (!(flags & kDrawCalcRect))
            fonts[text] = canvas.Font.Name;
    };
    report_->Prepare();
    // Drill has amount 100 and Jack 50, both above 20; Anvil with 10.5 matches no rule and gets
    // neither highlight font.
    EXPECT_EQ(fonts["Drill"], "Liberation Mono");
    EXPECT_EQ(fonts["Jack"], "Liberation Mono");
    EXPECT_NE(fonts["Anvil"], "Liberation Mono");
    EXPECT_NE(fonts["Anvil"], "Liberation Serif");
}

TEST_F(ReportTableMacros, PicturesInHeaderLines)
{
    QTemporaryDir folder;
    const QString good = folder.filePath("logo.png");
    QImage logo(50, 60, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(good));
    Widths(80);
    // A picture line ends the block. Hidden carries %A and would otherwise print on the page, yet
    // it must not appear, while Title, which stands before the picture, does.
    report_->Header = QStringList{"%ATitle", "%A%IT" + good, "%AHidden"};
    report_->Prepare();
    ASSERT_TRUE(report_->Ready());
    std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    EXPECT_EQ(texts[0], "Title");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("Hidden")), 0);
    // The block is as high as the picture: the title row starts below it.
    const std::vector<TSeen> seen = SheetTexts(*report_);
    const auto caption = std::find_if(seen.begin(), seen.end(), [](const TSeen& s) { return s.Text == "Region"; });
    ASSERT_NE(caption, seen.end());
    EXPECT_GE(caption->Y, 60);

    // A missing file is passed over; a file that is no picture fails the build.
    report_->Header = QStringList{"%A%IT" + folder.filePath("missing.png")};
    report_->Prepare();
    EXPECT_TRUE(report_->Ready());
    const QString corrupt = folder.filePath("corrupt.png");
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The PNG signature followed by plain text: the file exists and starts like a picture but
    // cannot be decoded, which sets this case apart from the missing file.
    file.write("\x89PNG\r\n\x1a\n this is not a picture");
    file.close();
    report_->Header = QStringList{"%A%IT" + corrupt};
    try {
        report_->Prepare();
        ADD_FAILURE() << "a corrupt picture was accepted";
    } catch (const sys::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("corrupt.png\" of a header or footer line cannot be read"),
                  std::string::npos)
            << error.what();
    }
    // The build before this one succeeded, so the failed Prepare must have taken Ready back.
    EXPECT_FALSE(report_->Ready());
}

} // namespace
} // namespace tavix::report::testing
