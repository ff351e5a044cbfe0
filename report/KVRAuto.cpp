// The header and footer layer of the table report: row colour styles, macro
// expansion of header and footer lines, blocks of lines with frame lines and
// pictures, and the one routine every text cell is drawn through.
#include "report/KVRAuto.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatDateTime.h"
#include "report/KVRCnst.h"

#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace tavix::report {

// Draws a page's header and footer blocks and the texts of the table report, and holds its row
// colours. NewPage draws the header, measures the footer and draws it at the foot of the page,
// leaving CurrentY and BodyBottom as the limits of the body. DrawLines passes each line through
// ExpandMacros, which yields text, alignment and frame, and hands the text to DrawCell, where
// highlights and the owner-draw event apply. These steps share the current page, its canvas and
// CurrentY, so without a page DrawLines does nothing.
void TKVRStyle::SetRowStyle(TKVRRowStyle value)
{
    // Setting the same style again keeps colours that were changed by hand since.
    if (value == rowStyle_)
        return;
    rowStyle_ = value;
    struct TPair {
        ui::TColor Odd, Even;
    };
    // Red goes in the low byte and blue in the third: rgb(240, 251, 255) gives 0xFFFBF0.
    const auto rgb = [](int r, int g, int b) { return ui::TColor(r | (g << 8) | (b << 16)); };
    // The style's number is the index, so the rows must follow the order of TKVRRowStyle. Row 0
    // holds the present colours, which is how rsNormal keeps them.
    const TPair table[] = {
        {OddColor, EvenColor},
        {ui::cl3DLight, ui::clWhite},
        {rgb(240, 251, 255), ui::clWindow},
        {rgb(223, 223, 207), rgb(191, 191, 160)},
        {rgb(216, 204, 184), rgb(160, 140, 104)},
        {rgb(144, 176, 168), rgb(88, 128, 120)},
        {rgb(176, 168, 216), rgb(88, 80, 176)},
        {rgb(235, 216, 168), rgb(200, 168, 72)},
        {rgb(136, 192, 184), rgb(72, 144, 136)},
        {rgb(208, 176, 184), rgb(160, 96, 112)},
        {rgb(160, 200, 168), rgb(88, 152, 104)},
        {rgb(224, 224, 160), rgb(192, 188, 64)},
    };
    OddColor = table[int(value)].Odd;
    EvenColor = table[int(value)].Even;
}

std::uint16_t AlignmentFlags(db::TAlignment alignment)
{
    switch (alignment) {
    case db::TAlignment::taRightJustify: return kDrawRight;
    case db::TAlignment::taCenter: return kDrawCenter;
    default: return kDrawLeft;
    }
}

emf::TMetafileFont MetafileFont(const QFont& font, ui::TColor color)
{
    emf::TMetafileFont result;
    result.Name = font.family();
    // Qt reports -1 for whichever of the two sizes was not set, so points are converted only
    // without a pixel size: 10 points give 13.33, rounded to 13. The floor of 1 point keeps the
    // height from becoming zero or changing sign.
    const int pixels =
        font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(std::max(font.pointSizeF(), 1.0) * 96.0 / 72.0));
    result.Height = -pixels;
    result.Weight = font.weight();
    result.Italic = font.italic();
    result.Underline = font.underline();
    result.StrikeOut = font.strikeOut();
    result.Color = color;
    return result;
}

TKVAutoPrint::TKVAutoPrint()
{
    // The first line prints at a page start; the second has neither %A nor %O, so it prints only
    // in blocks that are not a page start. The footer's words are loaded here once and do not
    // follow a later change of language.
    Header = {QStringLiteral("%A%L%DT%FB"), QStringLiteral(" ")};
    const int language = GetLanguageIndex();
    Footer = {QStringLiteral("%A%R") + LoadReportString(language, 1828) + QStringLiteral("%PN/") +
              LoadReportString(language, 1831) + QStringLiteral("%BN")};
}

void TKVAutoPrint::SetMacroChar(QChar value)
{
    if (value == macroChar_)
        return;
    for (QStringList* lines : {&Header, &Footer})
        for (QString& line : *lines)
            line.replace(macroChar_, value);
    // Changed last, because the loop above still searches for the old character.
    macroChar_ = value;
}

// The returned function holds this report's address, so it must not be called after the report is
// gone.
TReportVariableProc TKVAutoPrint::VariableSource()
{
    return [this](const QString& name, sys::Variant& value, db::TFieldType& type, bool& accept) {
        GetVariable(name, value, type, accept);
    };
}

// Scans the line once from left to right; inserted text is not scanned again. Alignment and frame
// are reset for each line, but picturePos and pictureName change only at a picture macro, so the
// caller must initialise them and sees them carry over from line to line.
bool TKVAutoPrint::ExpandMacros(QString& line, db::TAlignment& alignment, bool pageStart, TPicturePos& picturePos,
                                QString& pictureName, TFrameKind& frameKind)
{
    alignment = db::TAlignment::taLeftJustify;
    frameKind = TFrameKind::fkNone;
    // A line without %A or %O belongs to the blocks that are not a page start. If several of these
    // macros occur, the last one decides.
    bool result = !pageStart;
    QString out;
    const qsizetype n = line.size();
    // Past the end this gives a null character, so a macro cut short at the end of the line
    // matches no letter and needs no bounds check of its own.
    const auto upper = [&](qsizetype i) { return i < n ? line[i].toUpper() : QChar(); };
    qsizetype i = 0;
    while (i < n) {
        if (line[i] != macroChar_) {
            out += line[i++];
            continue;
        }
        const QChar m = upper(i + 1);
        // A doubled macro character stands for itself: "50%%" prints "50%".
        if (i + 1 < n && line[i + 1] == macroChar_) {
            out += macroChar_;
            i += 2;
        } else if (m == u'A' || m == u'O') {
            result = (m == u'A') ? pageStart : !pageStart;
            i += 2;
        } else if (m == u'L' || m == u'R' || m == u'C') {
            alignment = m == u'L' ? db::TAlignment::taLeftJustify
                        : m == u'R' ? db::TAlignment::taRightJustify
                                    : db::TAlignment::taCenter;
            i += 2;
        } else if (m == u'D') {
            if (upper(i + 2) == u'T') {
                out += QString::fromStdString(sys::DateTimeToStr(sys::Now()));
                i += 3;
            } else {
                out += QString::fromStdString(sys::DateToStr(sys::Date()));
                i += 2;
            }
        } else if (m == u'T') {
            out += QString::fromStdString(sys::TimeToStr(sys::Now()));
            i += 2;
        } else if (m == u'P' || m == u'B') {
            // C asks for the count, and any other third character gives the number, counted from
            // 1: with PageIndex() 2 and PageCount() 10, "%PN/%PC" gives "3/10". Three characters
            // are consumed either way.
            const bool count = upper(i + 2) == u'C';
            const int value = m == u'P' ? (count ? PageCount() : PageIndex() + 1) : (count ? BarCount() : BarIndex() + 1);
            out += QString::number(value);
            i += 3;
        } else if (m == u'F') {
            switch (upper(i + 2).unicode()) {
            case u'T': frameKind = TFrameKind::fkTop; break;
            case u'B': frameKind = TFrameKind::fkBottom; break;
            case u'L': frameKind = TFrameKind::fkLeft; break;
            case u'R': frameKind = TFrameKind::fkRight; break;
            case u'C': frameKind = TFrameKind::fkCenterH; break;
            case u'S': frameKind = TFrameKind::fkCenterV; break;
            case u'F': frameKind = TFrameKind::fkFrame; break;
            default: break;
            }
            i += 3;
        } else if (m == u'I') {
            switch (upper(i + 2).unicode()) {
            case u'T': picturePos = TPicturePos::ipTop; break;
            case u'B': picturePos = TPicturePos::ipBottom; break;
            case u'P': picturePos = TPicturePos::ipPage; break;
            default: break;
            }
            // The whole rest of the line is the file name, so alignment or %A must come before the
            // picture macro.
            pictureName = line.mid(i + 3).trimmed();
            i += 3;
        } else {
            // An unknown macro: the macro character goes, the next one stays.
            ++i;
        }
    }
    line = out;
    return result;
}

int TKVAutoPrint::DrawLines(const QStringList& lines, const QFont& font, bool pageStart, bool measureOnly)
{
    emf::TMetafileCanvas* canvas = PageCanvas();
    const TPageInfo* page = CurrentPage();
    if (!canvas || !page)
        return 0;
    canvas->Font = MetafileFont(font);
    const int left = page->LeftMargin, right = page->Width - page->RightMargin;
    int y = CurrentY, height = 0;
    TPicturePos picturePos = TPicturePos::ipPage;
    QString pictureName;
    bool pictureGiven = false;
    for (const QString& source : lines) {
        QString line = source;
        db::TAlignment alignment;
        TFrameKind frame;
        const bool printed = ExpandMacros(line, alignment, pageStart, picturePos, pictureName, frame);
        if (!pictureName.isEmpty())
            pictureGiven = true;
        // From the line that names a picture onwards no text is drawn; lines before it still are.
        // Lines not printed in this block add no height.
        if (pictureGiven || !printed)
            continue;
        if (line.isEmpty())
            line = QStringLiteral(" ");
        // A fresh rectangle for each line, since DrawCell takes it by reference and may change it.
        emf::TRect32 rect{left, y, right, BodyBottom};
        std::uint16_t flags = AlignmentFlags(alignment);
        if (WordWrap)
            flags |= kDrawWordBreak;
        if (measureOnly)
            flags |= kDrawCalcRect;
        const int h = DrawCell(*canvas, line, flags, rect);
        if (!measureOnly && frame != TFrameKind::fkNone) {
            const int top = y, bottom = y + h, middleY = (top + bottom) / 2, middleX = (left + right) / 2;
            const auto lineTo = [&](int x1, int y1, int x2, int y2) {
                canvas->MoveTo(x1, y1);
                canvas->LineTo(x2, y2);
            };
            switch (frame) {
            case TFrameKind::fkTop: lineTo(left, top, right, top); break;
            case TFrameKind::fkBottom: lineTo(left, bottom, right, bottom); break;
            case TFrameKind::fkLeft: lineTo(left, top, left, bottom); break;
            case TFrameKind::fkRight: lineTo(right, top, right, bottom); break;
            case TFrameKind::fkCenterH: lineTo(left, middleY, right, middleY); break;
            case TFrameKind::fkCenterV: lineTo(middleX, top, middleX, bottom); break;
            case TFrameKind::fkFrame: {
                const emf::TMetafileBrush brush = canvas->Brush;
                // The text is already drawn, so the rectangle must be an outline; a filling brush
                // would paint over it. The old brush is put back afterwards.
                canvas->Brush.Style = emf::TBrushStyle::Clear;
                canvas->Rectangle(left, top, right, bottom);
                canvas->Brush = brush;
                break;
            }
            case TFrameKind::fkNone: break;
            }
        }
        height += h;
        y += h;
    }
    // A file that does not exist is passed over silently, while one that exists but cannot be
    // decoded raises an exception, even when only measuring.
    if (pictureGiven && QFileInfo::exists(pictureName)) {
        QImage picture(pictureName);
        if (picture.isNull())
            throw sys::Exception("The picture file \"" + pictureName.toStdString() +
                                 "\" of a header or footer line cannot be read as a picture");
        // A top or bottom picture makes the block at least as high as itself: text 30 high and a
        // picture of 50 give 50. A page picture adds nothing, as it lies behind or over the whole
        // body area.
        if (picturePos == TPicturePos::ipTop || picturePos == TPicturePos::ipBottom)
            height = std::max(height, picture.height());
        if (!measureOnly) {
            int top = page->TopMargin, bottom = BodyBottom;
            if (picturePos == TPicturePos::ipTop)
                bottom = page->TopMargin + height;
            else if (picturePos == TPicturePos::ipBottom)
                top = BodyBottom - height;
            // The picture is stretched to the full width between the margins, without keeping its
            // proportions.
            canvas->StretchDraw({left, top, right, bottom}, picture);
        }
    }
    // Measuring leaves CurrentY alone, so the same block can be measured first and drawn from the
    // same position.
    if (!measureOnly)
        CurrentY += height;
    return height;
}

int TKVAutoPrint::DrawCell(emf::TMetafileCanvas& canvas, const QString& text, std::uint16_t flags,
                           emf::TRect32& rect)
{
    // Filled at the first text drawn. Once the list has entries, later additions to
    // ExpressionDataSets are not picked up here.
    if (dataManager_.Datasets.empty())
        dataManager_.CollectDatasets(ExpressionDataSets, nullptr);
    const bool measuring = (flags & kDrawCalcRect) != 0;
    // The first highlight whose expression is true wins. An empty answer or an exception counts as
    // false, so a faulty expression does not stop the report.
    for (const TKVRHighLight& highlight : HighLights) {
        bool on = false;
        try {
            const sys::Variant value =
                CalculateExpression(&dataManager_, highlight.Expression, QString(), sys::Variant::Null(),
                                    sys::Variant::Null(), VariableSource(), TCalcType::ctNothing);
            const std::string answer = sys::VarToStr(value);
            on = !answer.empty() && sys::Variant(answer).AsBoolean();
        } catch (const std::exception&) {
            on = false;
        }
        if (!on)
            continue;
        // Set while measuring too, so that the height fits the highlight's font; the fill is left
        // out then. The caller's text colour is kept, and white means no fill.
        canvas.Font = MetafileFont(highlight.Font, canvas.Font.Color);
        if (highlight.Color != ui::clWhite && !measuring) {
            canvas.Brush.Color = highlight.Color;
            canvas.Brush.Style = emf::TBrushStyle::Solid;
            canvas.FillRect(rect);
            canvas.Brush.Style = emf::TBrushStyle::Clear;
        }
        break;
    }
    QString shown = text;
    int resultHeight = 0;
    bool drawDefault = true;
    // The handler runs for measuring and drawing alike and may change the text and flags. If it
    // clears drawDefault, its resultHeight is the answer, so it must give the same height in both
    // passes.
    if (OnDrawText)
        OnDrawText(canvas, shown, rect, flags, resultHeight, drawDefault);
    if (!drawDefault)
        return resultHeight;
    return canvas.DrawText(shown, rect, flags);
}

void TKVAutoPrint::NewPage(bool newBar)
{
    TKVPrintComponent::NewPage(newBar);
    NeedTitle = true;
    DrawLines(Header, HeaderFont, true, false);
    // The body starts here; drawing the footer moves CurrentY, which is therefore put back at the
    // end.
    const int below = CurrentY;
    FooterHeight = DrawLines(Footer, FooterFont, true, true);
    // With BodyBottom 1000 and a footer 40 high, drawing starts at 960. BodyBottom drops to 960
    // only afterwards, because DrawLines uses it as the lower limit of the footer itself.
    CurrentY = BodyBottom - FooterHeight;
    const int drawn = DrawLines(Footer, FooterFont, true, false);
    BodyBottom -= drawn;
    CurrentY = below;
}

} // namespace tavix::report
