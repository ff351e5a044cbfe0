// The hex dump control: every line's texts against od, the layout from the
// width, the scroll bar, keys and mouse, clamping after a size change, and
// what is painted.
#include "app/dialogs/HexDump/HexDump.h"

#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include "platform/sys/CodePages.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace tavix::app {
namespace {

// Values count up and wrap at 256, so byte 256 is 0 again and byte 999 is 231. A thousand bytes
// thus hold each possible value at least three times.
std::vector<std::uint8_t> Bytes(int count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[std::size_t(i)] = std::uint8_t(i % 256);
    return bytes;
}

// Widens the control from narrow until it lays out the wanted bytes per line.
void SizeFor(THexDump& dump, int bytesPerLine, int height = 200)
{
    // Searching in two-pixel steps ties the tests to the resulting layout instead of to a pixel
    // width, which would change with the font. The search stops at the first width tried that
    // gives the wanted count.
    for (int width = 40; width < 4000; width += 2) {
        dump.resize(width, height);
        if (dump.BytesPerLine() == bytesPerLine)
            return;
    }
    // FAIL returns from this helper alone, so a test body that called it goes on with the last
    // width tried, 3998. From SetUp the failure keeps the test body from running.
    FAIL() << "no width gives " << bytesPerLine << " bytes per line";
}

// One row of od's output, split so that it can be compared with the address, hex and character
// texts of one control line.
struct OdLine {
    long address = 0;
    std::vector<std::string> hex;
    std::string characters;
};

std::vector<OdLine> RunOd(const std::vector<std::uint8_t>& bytes, int width)
{
    test::ScratchFolder folder;
    const std::string file = folder.Write("data.bin", std::string(bytes.begin(), bytes.end()));
    test::ProgramOptions options;
    // In the C locale od shows characters outside printable ASCII as dots, whatever the locale of
    // the machine running the test.
    options.Environment["LC_ALL"] = "C";
    // Offsets are in hex, and x1z prints single bytes followed by their characters between > and
    // <. Without -v od would fold repeated rows into an asterisk, and rows would no longer match
    // control lines one to one.
    const auto run = test::RunProgram("od", {"-A", "x", "-t", "x1z", "-v", "-w" + std::to_string(width), file},
        options);
    // This is not an ASSERT because those cannot be used in a function that returns a value. After
    // a failed run the lines parsed so far are still returned.
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    std::vector<OdLine> lines;
    std::istringstream in(run.Output);
    std::string text;
    while (std::getline(in, text)) {
        // Address and hex digits contain no >, so the first one opens the character column even if
        // the data holds that character too.
        const auto open = text.find('>');
        if (open == std::string::npos)
            continue; // the closing line with the end address alone
        OdLine line;
        line.address = std::strtol(text.substr(0, text.find(' ')).c_str(), nullptr, 16);
        // Reading by whitespace also drops the blanks with which od pads a short last row.
        std::istringstream hex(text.substr(text.find(' '), open - text.find(' ')));
        std::string pair;
        while (hex >> pair)
            line.hex.push_back(pair);
        // The closing mark is the last < on the row. For bytes 30 to 3F the column itself contains
        // both < and >, and taking the first > and the last < still yields its 16 characters.
        line.characters = text.substr(open + 1, text.rfind('<') - open - 1);
        lines.push_back(line);
    }
    return lines;
}

TEST(AppCodegenHexDump, LinesAgreeWithOd)
{
    if (!test::ProgramAvailable("od"))
        GTEST_SKIP() << "od is not installed";
    const int codePage = sys::SystemAnsiCodePage();
    for (int bytesPerLine : {1, 8, 16}) {
        // The sizes cover no data, a single byte, both sides of a full sixteen-byte line, and
        // partial last lines. Size 20 at 8 per line gives three lines, the last with four bytes.
        for (int size : {0, 1, 15, 16, 17, 20, 1000}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(bytesPerLine) + " per line");
            THexDump dump;
            // Relative addresses start at zero as od's offsets do; absolute ones would depend on
            // where the vector lies in memory.
            dump.SetRelativeAddress(true);
            // Qt holds back the resize event of a hidden widget, so the control is shown before
            // SizeFor starts reading its layout.
            dump.show();
            SizeFor(dump, bytesPerLine);
            const auto bytes = Bytes(size);
            dump.SetDataPointer(size > 0 ? bytes.data() : nullptr);
            dump.SetDataSize(size);
            const auto od = RunOd(bytes, bytesPerLine);
            // The counts must agree before the loop, which uses the control's line number as an
            // index into od's rows.
            ASSERT_EQ(dump.LineCount(), int(od.size()));
            for (int line = 0; line < dump.LineCount(); ++line) {
                const auto texts = dump.LineTexts(line);
                const auto& expected = od[std::size_t(line)];
                // The address is padded to eight digits: offset 16 becomes "00000010: ". Qt
                // formats hex in lower case, hence toUpper.
                EXPECT_EQ(texts.address, QString("%1: ").arg(expected.address, 8, 16, QChar('0')).toUpper());
                const QStringList pairs = texts.hex.split('\t');
                ASSERT_EQ(std::size_t(pairs.size()), expected.hex.size()) << "line " << line;
                ASSERT_EQ(std::size_t(texts.characters.size()), expected.characters.size());
                for (std::size_t i = 0; i < expected.hex.size(); ++i) {
                    EXPECT_EQ(pairs[int(i)], QString::fromStdString(expected.hex[i]).toUpper());
                    const std::uint8_t byte = bytes[std::size_t(line * bytesPerLine) + i];
                    const QChar shown = texts.characters[int(i)];
                    // Below 127 both sides show printable characters as themselves and control
                    // bytes as dots. From 127 on od prints dots in the C locale, so the expected
                    // character comes from the system code page instead.
                    if (byte < 127) {
                        EXPECT_EQ(shown, QChar(expected.characters[i])) << "byte " << int(byte);
                    } else {
                        const std::string single(1, char(byte));
                        const QString decoded = QString::fromStdString(
                            sys::CodePageToUtf8(single, codePage, sys::TUnmappable::umSubstitute));
                        // A byte that does not decode to exactly one UTF-16 unit is expected as a
                        // question mark.
                        EXPECT_EQ(QString(shown), decoded.size() == 1 ? decoded : QString("?")) << int(byte);
                    }
                }
            }
        }
    }
}

TEST(AppCodegenHexDump, ControlBytesAsDotsAndHighBytesAsCharacters)
{
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[std::size_t(i)] = std::uint8_t(i);
    THexDump dump;
    dump.show();
    SizeFor(dump, 16);
    dump.SetDataPointer(bytes.data());
    dump.SetDataSize(256);
    EXPECT_EQ(dump.LineTexts(0).characters, QString(16, '.'));
    EXPECT_EQ(dump.LineTexts(1).characters, QString(16, '.'));
    EXPECT_EQ(dump.LineTexts(2).characters, QString(" !\"#$%&'()*+,-./"));
    const QString high = dump.LineTexts(14).characters; // 0xE0 .. 0xEF
    EXPECT_EQ(high.size(), 16);
    EXPECT_FALSE(high.contains('.')) << high.toStdString();
    // Three two-digit pairs and the two tabs between them make eight characters.
    EXPECT_EQ(dump.LineTexts(0).hex.left(8), QString("00\t01\t02"));
    EXPECT_EQ(dump.LineTexts(15).hex.right(8), QString("FD\tFE\tFF"));

    // Switching a column off empties its text in LineTexts, so the effect can be checked without
    // painting.
    dump.SetShowCharacters(false);
    EXPECT_TRUE(dump.LineTexts(0).characters.isEmpty());
    dump.SetShowAddress(false);
    EXPECT_TRUE(dump.LineTexts(0).address.isEmpty());
}

TEST(AppCodegenHexDump, LayoutLimitsAndAddresses)
{
    THexDump dump;
    dump.show();
    dump.resize(20, 100);
    EXPECT_EQ(dump.BytesPerLine(), 1) << "a narrow window shows at least one byte";
    dump.resize(3000, 100);
    EXPECT_EQ(dump.BytesPerLine(), 16) << "a wide window shows at most sixteen";
    // The extra line is the one that may be cut off at the bottom: a height of 100 with lines of
    // 16 gives 6 + 1 = 7.
    EXPECT_EQ(dump.VisibleLines(), dump.viewport()->height() / dump.LineHeight() + 1);

    const auto bytes = Bytes(20);
    dump.SetDataPointer(bytes.data());
    dump.SetDataSize(20);
    EXPECT_EQ(dump.LineCount(), 2);
    // Twenty bytes leave four for the second line, and its hex text has no empty pairs for the
    // unused places.
    EXPECT_EQ(dump.LineTexts(1).hex.split('\t').size(), 4);
    dump.SetRelativeAddress(true);
    EXPECT_EQ(dump.LineTexts(0).address, QString("00000000: "));
    EXPECT_EQ(dump.LineTexts(1).address, QString("00000010: "));
    dump.SetRelativeAddress(false);
    const auto absolute = quint32(reinterpret_cast<std::uintptr_t>(bytes.data()) + 16);
    EXPECT_EQ(dump.LineTexts(1).address, QString("%1: ").arg(absolute, 8, 16, QChar('0')).toUpper());
}

class AppCodegenHexDumpKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        dump.show();
        SizeFor(dump, 16, 200);
        dump.SetDataPointer(bytes.data());
        dump.SetDataSize(int(bytes.size()));
    }
    // VisibleLines counts the possibly cut-off bottom line, so the last row sure to be whole is
    // TopRow + VisibleLines - 2. With 13 visible lines and top row 0 that is row 11.
    void ExpectMarkerVisible()
    {
        EXPECT_GE(dump.MarkedRow(), dump.TopRow());
        EXPECT_LE(dump.MarkedRow(), dump.TopRow() + dump.VisibleLines() - 2);
    }
    // Declared before the control, so the bytes are destroyed after the control that points at
    // them.
    std::vector<std::uint8_t> bytes = Bytes(1000);
    THexDump dump;
};

TEST_F(AppCodegenHexDumpKeys, KeysMoveTheMarker)
{
    ASSERT_EQ(dump.LineCount(), 63);
    QTest::keyClick(&dump, Qt::Key_PageUp);
    EXPECT_EQ(dump.MarkedRow(), 0) << "Page Up at the top stays on line 0";
    EXPECT_EQ(dump.TopRow(), 0);
    QTest::keyClick(&dump, Qt::Key_End);
    EXPECT_EQ(dump.MarkedRow(), 62);
    ExpectMarkerVisible();
    // End scrolls just far enough to put the marker on the last whole row: with 13 visible lines
    // the top row is 51.
    EXPECT_EQ(dump.TopRow(), 62 - dump.VisibleLines() + 2);
    QTest::keyClick(&dump, Qt::Key_Down);
    EXPECT_EQ(dump.MarkedRow(), 62) << "Down on the last line stays there";
    QTest::keyClick(&dump, Qt::Key_Up);
    EXPECT_EQ(dump.MarkedRow(), 61);
    QTest::keyClick(&dump, Qt::Key_PageUp);
    // The page keys move the marker by VisibleLines, so with 13 it goes from 61 to 48.
    EXPECT_EQ(dump.MarkedRow(), 61 - dump.VisibleLines());
    ExpectMarkerVisible();
    QTest::keyClick(&dump, Qt::Key_Home);
    EXPECT_EQ(dump.MarkedRow(), 0);
    EXPECT_EQ(dump.TopRow(), 0);
    QTest::keyClick(&dump, Qt::Key_PageDown);
    EXPECT_EQ(dump.MarkedRow(), dump.VisibleLines());
    ExpectMarkerVisible();
}

TEST_F(AppCodegenHexDumpKeys, ScrollBarAndMouse)
{
    QScrollBar* bar = dump.verticalScrollBar();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 62);
    dump.Scroll(TScrollCode::scLineDown);
    EXPECT_EQ(dump.TopRow(), 1);
    EXPECT_EQ(bar->value(), 1);
    dump.Scroll(TScrollCode::scPageDown);
    // Scrolling by a page moves one line less than the page keys do, which keeps the cut-off
    // bottom line in view as the new top line.
    EXPECT_EQ(dump.TopRow(), 1 + dump.VisibleLines() - 1);
    dump.Scroll(TScrollCode::scBottom);
    EXPECT_EQ(dump.TopRow(), 62);
    dump.Scroll(TScrollCode::scLineDown);
    EXPECT_EQ(dump.TopRow(), 62);
    // Tracking takes the target row as its second argument, an absolute position and not a
    // distance.
    dump.Scroll(TScrollCode::scTrack, 30);
    EXPECT_EQ(dump.TopRow(), 30);
    dump.Scroll(TScrollCode::scTop);
    EXPECT_EQ(dump.TopRow(), 0);
    bar->setValue(12);
    EXPECT_EQ(dump.TopRow(), 12) << "the bar's own moves reach the top line";

    // One pixel into the third row on screen; with row 12 at the top this is row 12 + 2 = 14.
    QTest::mouseClick(dump.viewport(), Qt::LeftButton, {}, QPoint(20, 2 * dump.LineHeight() + 1));
    EXPECT_EQ(dump.MarkedRow(), 14);
    EXPECT_EQ(dump.window()->focusWidget(), &dump) << "a press focuses the control";

    // With no data there is no last line to clamp to, and both rows must stay at 0 instead of
    // becoming -1.
    THexDump empty;
    empty.show();
    empty.Scroll(TScrollCode::scLineDown);
    EXPECT_EQ(empty.TopRow(), 0);
    QTest::keyClick(&empty, Qt::Key_End);
    EXPECT_EQ(empty.MarkedRow(), 0);
}

TEST_F(AppCodegenHexDumpKeys, MarkerAndTopClampedAfterSizeChange)
{
    QTest::keyClick(&dump, Qt::Key_End);
    ASSERT_EQ(dump.MarkedRow(), 62);
    // 100 bytes make 7 lines, so marker row 62 no longer exists and falls back to the new last
    // row, 6.
    dump.SetDataSize(100);
    EXPECT_EQ(dump.LineCount(), 7);
    EXPECT_EQ(dump.MarkedRow(), 6);
    EXPECT_LE(dump.TopRow(), 6);
    EXPECT_EQ(dump.verticalScrollBar()->maximum(), 6);

    // Narrow: a thousand one-byte lines; then wide again: 63 lines.
    dump.SetDataSize(1000);
    SizeFor(dump, 1, 200);
    QTest::keyClick(&dump, Qt::Key_End);
    ASSERT_EQ(dump.MarkedRow(), 999);
    SizeFor(dump, 16, 200);
    // Row 999 is past the end of the 63 lines. Row 62 is the last line and also the one holding
    // byte 999, since it starts at byte 992.
    EXPECT_EQ(dump.MarkedRow(), 62);
    EXPECT_LE(dump.TopRow(), 62);
}

// Records the areas the viewport is asked to paint.
class PaintRecorder : public QObject {
public:
    // Grows with each paint event until a test resets it, so several small paints count together.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, and the viewport still paints normally.
        return false;
    }
};

TEST_F(AppCodegenHexDumpKeys, OneLineMoveRepaintsOneLine)
{
    // Paints still pending from SetUp are delivered before the recorder is installed; otherwise a
    // full repaint would be counted against the one-line move.
    QApplication::processEvents();
    PaintRecorder recorder;
    dump.viewport()->installEventFilter(&recorder);
    dump.Scroll(TScrollCode::scLineDown);
    QApplication::processEvents();
    ASSERT_FALSE(recorder.painted.isEmpty());
    EXPECT_LE(recorder.painted.boundingRect().height(), 2 * dump.LineHeight())
        << "a one-line move paints only the new line";

    // Without this reset the area of the first move would count towards the page move as well.
    recorder.painted = QRegion();
    dump.Scroll(TScrollCode::scPageDown);
    QApplication::processEvents();
    EXPECT_GE(recorder.painted.boundingRect().height(), dump.viewport()->height() - 1);
    dump.viewport()->removeEventFilter(&recorder);
}

TEST_F(AppCodegenHexDumpKeys, PaintsMarkerAndText)
{
    dump.setFocus();
    QApplication::processEvents();
    const QImage image = dump.viewport()->grab().toImage();
    // Setting this variable to a folder saves a picture of the control there; the checks do not
    // depend on it.
    if (const char* folder = std::getenv("TAVIX_GRAB_DIR")) {
        dump.grab().save(QString(folder) + "/hexdump.png");
    }
    const QColor highlight = ui::ToQColor(ui::clHighlight);
    const QColor window = ui::ToQColor(ui::clWindow);
    // The marker sits on line 0 of the hex area, right of the address; the
    // third character column is the gap between the first two bytes.
    const int y = dump.LineHeight() / 2;
    // The address text takes ten characters, and the third hex column lies two further on, hence
    // 12. One pixel of margin and half a character lead to its middle: with a character width of
    // 8, x is 101.
    const int markerX = 1 + 12 * dump.CharWidth() + dump.CharWidth() / 2;
    EXPECT_EQ(image.pixelColor(markerX, y).rgb(), highlight.rgb());
    // Line 1 is unmarked: window colour with text in it.
    int window_pixels = 0, text_pixels = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, dump.LineHeight() + dump.LineHeight() / 2);
        (pixel.rgb() == window.rgb() ? window_pixels : text_pixels)++;
    }
    EXPECT_GT(window_pixels, 0);
    EXPECT_GT(text_pixels, 0);
    // Beyond the last line the area is cleared.
    THexDump small;
    // Three bytes fill at most three lines, even at one byte per line, so the row sampled at three
    // line heights is below the data at any layout.
    const auto few = Bytes(3);
    small.show();
    small.resize(400, 200);
    small.SetDataPointer(few.data());
    small.SetDataSize(3);
    QApplication::processEvents();
    const QImage smallImage = small.viewport()->grab().toImage();
    for (int x = 0; x < smallImage.width(); x += 7)
        EXPECT_EQ(smallImage.pixelColor(x, 3 * small.LineHeight()).rgb(), window.rgb());
}

} // namespace
} // namespace tavix::app
