// The metafile interpreter and the CSV exporter over recorded sheets driven
// through the export contract: rows and columns by their tolerances, joined
// texts, gap filling, pictures and source-less fills, shared fonts, the grid
// cap, separate files, and CSV with hostile texts read back by Python's csv
// module.
#include "ExportTestSheets.h"
#include "report/CsvExport.h"
#include "support/LocaleScope.h"

#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace tavix::report {
namespace {

using testing::Drive;
using testing::RunExport;
using testing::SheetOf;
using testing::TSheetText;

std::string ReadAll(const std::string& path) {
    // EXPECT because ASSERT cannot be used in a function that returns a value; a missing file is
    // reported and reads as an empty string. The bytes are returned undecoded, so comparisons also
    // see line ends and encoding.
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll().toStdString();
}

// A copy of the grid that stays valid after the exporter has cleared its cells or been destroyed.
struct TArranged {
    std::vector<TKVRMFERecord> Saved;
    int Rows = 0, Columns = 0;
};

// Keeps the arranged cells and grid size that Save produced.
class TCapture : public TKVRExportAttributes {
public:
    TArranged Result;
    void Save(const std::string& fileName) override {
        // The base call has to come first, since it puts the cells in order and settles the
        // numbers of rows and columns read next.
        TKVRExportAttributes::Save(fileName);
        // The records are copied before ClearCells empties the exporter. Copied cells still point
        // to the same font objects, which the font test relies on.
        Result = {std::vector<TKVRMFERecord>(Cells().begin(), Cells().end()), RowCount(), ColumnCount()};
        ClearCells();
    }
};

// Keeps the stored order, row by row, and gives an empty string for a blank cell, so one
// comparison checks both position and content.
std::vector<QString> Texts(const std::vector<TKVRMFERecord>& cells) {
    std::vector<QString> texts;
    for (const auto& cell : cells)
        texts.push_back(cell.Text);
    return texts;
}

// Arrange looks at the grid in memory, while Csv goes through the real exporter and returns the
// bytes of the file.
class ReportExportCsv : public ::testing::Test {
protected:
    // QTemporaryDir replaces the six X characters with random ones, so parallel runs do not share
    // a folder.
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/kvrcsvXXXXXX")};
    std::string Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }

    // Drive works on an exporter owned by the caller, so Result can still be read afterwards.
    // RunExport takes ownership and would leave nothing to look at.
    TArranged Arrange(const std::vector<TSheetText>& texts) {
        TCapture capture;
        Drive(capture, {{SheetOf(texts)}}, Path("unused"), false);
        return capture.Result;
    }
    // Each call writes the same out.csv, so only the result of the latest export can be read back.
    std::string Csv(const std::vector<std::vector<emf::TMetafile>>& pages) {
        RunExport(std::make_unique<TKVRExportToCSV>(), pages, Path("out.csv"), false);
        return ReadAll(Path("out.csv"));
    }
};

TEST_F(ReportExportCsv, RowsAndColumnsFollowTheirTolerances) {
    // Each text is given as left, top and content. The pairs bracket the limits: tops 3 apart
    // share a row and 6 apart do not; lefts 14 apart share a column and 16 apart do not.
    struct TCase {
        const char* Name;
        std::vector<TSheetText> Texts;
        int Rows, Columns;
    } cases[] = {
        {"tops 100/103: one row", {{200, 100, "a"}, {400, 103, "b"}}, 1, 2},
        {"tops 100/106: two rows", {{200, 100, "a"}, {400, 106, "b"}}, 2, 2},
        {"lefts 200/214: one column", {{200, 100, "a"}, {214, 150, "b"}}, 2, 1},
        {"lefts 200/216: two columns", {{200, 100, "a"}, {216, 150, "b"}}, 2, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TArranged capture = Arrange(c.Texts);
        EXPECT_EQ(capture.Rows, c.Rows);
        EXPECT_EQ(capture.Columns, c.Columns);
        // The grid is complete: one cell per row and column.
        EXPECT_EQ(int(capture.Saved.size()), c.Rows * c.Columns);
    }
}

TEST_F(ReportExportCsv, TouchingTextsJoinAndGapsAreFilled) {
    // The text width depends on the font in use, so it is measured on a small throwaway sheet and
    // not written as a number.
    emf::TMetafile probe;
    probe.SetWidth(10);
    probe.SetHeight(10);
    // Declared outside the block because it is needed after the canvas is gone.
    int width;
    {
        emf::TMetafileCanvas canvas(probe, u"", u"");
        width = canvas.TextWidth(QStringLiteral("Quarterly"));
    }
    // The second text starts exactly where the first one ends, so the two become one cell. The
    // space between the words is part of the second text, not added by the join.
    const TArranged joined = Arrange({{10, 10, "Quarterly"}, {10 + width, 10, " totals"}});
    ASSERT_EQ(joined.Saved.size(), 1u);
    EXPECT_EQ(joined.Saved[0].Text, "Quarterly totals");
    // The cell starts one pixel outside the text's position: 10 - 1 = 9, both across and down.
    EXPECT_EQ(joined.Saved[0].Left, 9);
    EXPECT_EQ(joined.Saved[0].Top, 9);

    // The same two words with 20 pixels between them stay two cells.
    const TArranged apart = Arrange({{10, 10, "Quarterly"}, {10 + width + 20, 10, "totals"}});
    EXPECT_EQ(Texts(apart.Saved), (std::vector<QString>{"Quarterly", "totals"}));

    // Row 2 lacks the middle column, row 3 the first: blank cells take their places.
    const TArranged gaps = Arrange({{10, 10, "a"}, {200, 10, "b"}, {400, 10, "c"}, {10, 40, "d"}, {400, 40, "f"},
                                   {200, 70, "h"}, {400, 70, "i"}});
    // Seven texts on three rows and three columns give nine cells. Index 4 is the blank in the
    // middle of row 2, index 6 the one that opens row 3.
    EXPECT_EQ(Texts(gaps.Saved), (std::vector<QString>{"a", "b", "c", "d", "", "f", "", "h", "i"}));
    // A blank takes its left from its column, here cell 1 ("b"), and its top from its row, here
    // cell 3 ("d").
    EXPECT_EQ(gaps.Saved[4].Left, gaps.Saved[1].Left);
    EXPECT_EQ(gaps.Saved[4].Top, gaps.Saved[3].Top);
    // Written in any order, the cells come out by rows, left to right.
    const TArranged shuffled = Arrange({{400, 40, "f"}, {200, 10, "b"}, {10, 40, "d"}, {10, 10, "a"}});
    // Four texts on two rows and three columns: the blanks are the end of row 1 and the middle of
    // row 2.
    EXPECT_EQ(Texts(shuffled.Saved), (std::vector<QString>{"a", "b", "", "d", "", "f"}));
}

TEST_F(ReportExportCsv, PicturesFontsAndFills) {
    emf::TMetafile sheet;
    sheet.SetWidth(testing::kSheetWidth);
    sheet.SetHeight(testing::kSheetHeight);
    {
        emf::TMetafileCanvas canvas(sheet, u"", u"");
        canvas.Brush.Color = ui::clYellow;
        canvas.FillRect({0, 0, 600, 20});  // a row fill: no picture
        QImage image(4, 3, QImage::Format_RGB888);
        image.fill(Qt::red);
        // The 4 x 3 image is drawn into a box 8 wide and 6 high, so the cell must hold the picture
        // at its drawn size and not its own.
        canvas.StretchDraw({100, 100, 108, 106}, image);
        canvas.Font.Name = QStringLiteral("Liberation Serif");
        canvas.Font.Weight = 700;
        canvas.Font.Color = ui::clBlue;
        canvas.TextOut(10, 200, QStringLiteral("one"));
        canvas.TextOut(300, 200, QStringLiteral("two"));
    }
    TCapture exporter;
    Drive(exporter, {{sheet}}, Path("unused"), false);
    const TArranged& capture = exporter.Result;
    int pictures = 0;
    // Points into Saved, which is not changed after this, so it stays valid to the end of the
    // test.
    const TKVRMFERecord* text = nullptr;
    for (const auto& cell : capture.Saved) {
        if (cell.Kind == TCellKind::Picture) {
            ++pictures;
            EXPECT_EQ(cell.Picture.size(), QSize(8, 6));
            EXPECT_EQ(cell.Picture.pixelColor(3, 3), QColor(Qt::red));
            // Pictures get the same one-pixel margin as texts: 100 - 1 = 99.
            EXPECT_EQ(cell.Left, 99);
            EXPECT_EQ(cell.Top, 99);
        } else if (cell.Text == "one") {
            text = &cell;
        }
    }
    // Exactly one: the yellow fill is drawn without a source image and must not count as a
    // picture.
    EXPECT_EQ(pictures, 1);
    // Has to stop the test, as the lines below read through the pointer.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Font->Name, "Liberation Serif");
    // The canvas was given weight 700, which the cell's font reports as bold.
    EXPECT_TRUE(text->Font->Bold);
    EXPECT_EQ(text->Font->Color, ui::clBlue);
    // Cells drawn in the same font share it.
    for (const auto& cell : capture.Saved) {
        if (cell.Text == "two") {
            EXPECT_EQ(cell.Font.get(), text->Font.get());
        }
    }
}

TEST_F(ReportExportCsv, ShapesAreCollectedByTheirBitsAtTheSheetsOffset) {
    emf::TMetafile shapes;
    shapes.SetWidth(testing::kSheetWidth);
    shapes.SetHeight(testing::kSheetHeight);
    {
        emf::TMetafileCanvas canvas(shapes, u"", u"");
        canvas.MoveTo(10, 10);
        canvas.LineTo(50, 30);
        canvas.Rectangle(100, 100, 150, 140);
        canvas.Ellipse(200, 100, 260, 150);
    }
    // Collect is a set of bits, and Kinds lists the cells expected, in drawing order. 31 sets the
    // five lowest bits and brings in all three shapes; texts and pictures alone bring in none.
    struct TCase {
        unsigned Collect;
        std::vector<TCellKind> Kinds;
    } cases[] = {
        {kCollectTexts | kCollectPictures, {}},
        {kCollectLines, {TCellKind::Line}},
        {kCollectRectangles | kCollectEllipses, {TCellKind::Rectangle, TCellKind::Ellipse}},
        {31, {TCellKind::Line, TCellKind::Rectangle, TCellKind::Ellipse}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Collect);
        TCapture exporter;
        // Set before Drive, because the choice is made while the sheets are read.
        exporter.Collect = c.Collect;
        // The shapes are on the second page of one output: 400 lower.
        Drive(exporter, {{SheetOf({})}, {shapes}}, Path("unused"), false);
        std::vector<TCellKind> kinds;
        for (const auto& cell : exporter.Result.Saved) {
            kinds.push_back(cell.Kind);
            if (cell.Kind == TCellKind::Line) {
                // A line keeps its exact box: from (10, 10) to (50, 30) is 40 x 20, and the empty
                // first page of height 400 moves the top to 410.
                EXPECT_EQ(QRect(cell.Left, cell.Top, cell.Width, cell.Height), QRect(10, 410, 40, 20));
            } else if (cell.Kind == TCellKind::Rectangle) {
                // A closed shape grows by one pixel on each side: left 100 - 1 = 99, top 400 + 100
                // - 1 = 499, width 50 + 2 = 52, height 40 + 2 = 42. The ellipse follows the same
                // rule: 60 x 50 becomes 62 x 52.
                EXPECT_EQ(QRect(cell.Left, cell.Top, cell.Width, cell.Height), QRect(99, 499, 52, 42));
                EXPECT_EQ(cell.Color, ui::clWhite);
            } else if (cell.Kind == TCellKind::Ellipse) {
                EXPECT_EQ(QRect(cell.Left, cell.Top, cell.Width, cell.Height), QRect(199, 499, 62, 52));
            }
        }
        // Comparing the whole list also catches extra cells, such as a blank or a shape that was
        // not asked for.
        EXPECT_EQ(kinds, c.Kinds);
    }
}

TEST_F(ReportExportCsv, RowsOfCellsWithoutATrailingBreak) {
    EXPECT_EQ(Csv({{SheetOf({{10, 10, "a"}, {200, 10, "b"}, {400, 10, "c"}, {10, 40, "d"}, {200, 40, "e"},
                             {400, 40, "f"}})}}),
              "a;b;c\r\nd;e;f");
    // The file still holds the six cells of the export before, so an empty result shows that it
    // was written anew even with nothing to put in it.
    EXPECT_EQ(Csv({{SheetOf({})}}), "");
    RunExport(std::make_unique<TKVRExportToCSV>(), {{SheetOf({{0, 0, "first"}})}, {SheetOf({{0, 0, "second"}})}},
              Path("page.csv"), true);
    // Each file has a grid of its own, so the second starts with its text and not with blank rows
    // for the first page.
    EXPECT_EQ(ReadAll(Path("page0_0.csv")), "first");
    EXPECT_EQ(ReadAll(Path("page1_0.csv")), "second");
}

TEST_F(ReportExportCsv, HostileTextsReadBackByPythonsCsvModule) {
    // Each text tests one thing that simple joining would spoil: the separator, quotes, a line
    // break inside a cell, a leading equals sign that must come back unchanged, and letters
    // outside ASCII.
    const std::vector<QString> texts = {QStringLiteral("a;b"), QStringLiteral("say \"hi\""),
                                        QStringLiteral("two\r\nlines"), QStringLiteral("=1+1"),
                                        QString::fromUtf8("Grüße"), QString::fromUtf8("Ωmega")};
    std::vector<TSheetText> cells;
    // Lefts run 10, 100, 190 and so on up to 460, well beyond the column tolerance, so the six
    // texts become six columns.
    for (std::size_t i = 0; i < texts.size(); ++i)
        cells.push_back({int(10 + 90 * i), 10, texts[i]});
    cells.push_back({10, 60, QStringLiteral("next")});
    // A text file: UTF-8 under a UTF-8 locale, every character kept.
    tavix::test::LocaleScope locale("C.UTF-8");
    // The returned bytes are not used; the call is there to write out.csv, with the locale set
    // above in force, for Python to read.
    Csv({{SheetOf(cells)}});
    QProcess python;
    // The program and its arguments go as a list without a shell, so the script needs no shell
    // quoting. newline='' keeps Python from translating the line break inside the quoted cell
    // before the csv module sees it.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,json,sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                  QString::fromStdString(Path("out.csv"))});
    ASSERT_TRUE(python.waitForFinished(30000));
    // Checked before the output is parsed, so a Python error is shown with its own message and not
    // as an empty array.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // Two rows although one cell contains a line break: had it not been quoted, the reader would
    // have seen a third.
    ASSERT_EQ(rows.size(), 2);
    const QJsonArray first = rows[0].toArray();
    ASSERT_EQ(first.size(), 6);
    const std::vector<QString> expected = {QStringLiteral("a;b"), QStringLiteral("say \"hi\""),
                                           QStringLiteral("two\r\nlines"), QStringLiteral("=1+1"),
                                           QString::fromUtf8("Grüße"), QString::fromUtf8("Ωmega")};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(first[i].toString(), expected[std::size_t(i)]) << i;
    EXPECT_EQ(rows[1].toArray()[0].toString(), "next");
}

TEST_F(ReportExportCsv, AGridBeyondTheCapIsRefused) {
    // A diagonal of texts: every one its own row and column.
    std::vector<TSheetText> cells;
    // Steps of 20 across and 10 down exceed both tolerances, so 4200 texts ask for 4200 x 4200 =
    // 17,640,000 cells, nearly all of them blanks.
    for (int i = 0; i < 4200; ++i)
        cells.push_back({i * 20, i * 10, QStringLiteral("x")});
    emf::TMetafile sheet = SheetOf(cells);
    bool freed = false;
    // Takes the flag in its constructor, so the destructor always has somewhere to write, even if
    // the export fails early.
    struct TWatched : TKVRExportToCSV {
        bool* Freed;
        explicit TWatched(bool* freed) : Freed(freed) {}
        ~TWatched() override { *Freed = true; }
    };
    try {
        RunExport(std::make_unique<TWatched>(&freed), {{sheet}}, Path("big.csv"), false);
        ADD_FAILURE() << "no error";
    } catch (const sys::Exception& e) {
        // The message must name the grid it refused, which shows that rows and columns were
        // counted before the refusal.
        EXPECT_NE(std::string(e.what()).find("4200 rows and 4200 columns"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("separate files"), std::string::npos);
    }
    // RunExport owned the exporter, so it has to be destroyed while the exception leaves the call.
    EXPECT_TRUE(freed);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("big.csv"))));
    // A failing write raises to the caller as well.
    EXPECT_THROW(RunExport(std::make_unique<TKVRExportToCSV>(), {{SheetOf({{0, 0, "x"}})}}, Path("missing/out.csv"),
                           false),
                 sys::Exception);
    // A read-only folder (/proc takes no new files, even from root).
    EXPECT_THROW(RunExport(std::make_unique<TKVRExportToCSV>(), {{SheetOf({{0, 0, "x"}})}}, "/proc/tavix-out.csv",
                           false),
                 sys::Exception);
}

} // namespace
} // namespace tavix::report
