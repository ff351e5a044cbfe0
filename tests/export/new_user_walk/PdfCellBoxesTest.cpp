// The data-export PDF read back with poppler's pdftotext -bbox and pdffonts:
// every word keeps to its column (a long memo wraps inside it), each row
// starts below the tallest cell of the row before, the text stays inside the
// margins of the chosen paper, and embedded fonts are subsets.
#include "export/KVE2PDF.h"
#include "platform/db/CachedDataSet.h"
#include "platform/ui/DialogScript.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {
namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// Words as pdftotext places them: page size, then per word its box and text.
const char* const kBoxes = R"(
import json, subprocess, sys
from html.parser import HTMLParser
out = subprocess.run(['pdftotext', '-bbox', sys.argv[1], '-'], capture_output=True, check=True).stdout.decode()
class Boxes(HTMLParser):
    def __init__(self):
        super().__init__(); self.pages = []; self.word = None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'page':
            self.pages.append({'width': float(a['width']), 'height': float(a['height']), 'words': []})
        elif tag == 'word':
            self.word = {k: float(a[k]) for k in ('xmin', 'ymin', 'xmax', 'ymax')}; self.word['text'] = ''
    def handle_data(self, data):
        if self.word is not None: self.word['text'] += data
    def handle_endtag(self, tag):
        if tag == 'word': self.pages[-1]['words'].append(self.word); self.word = None
b = Boxes(); b.feed(out)
fonts = subprocess.run(['pdffonts', sys.argv[1]], capture_output=True, check=True).stdout.decode().splitlines()[2:]
print(json.dumps({'pages': b.pages, 'fonts': fonts}))
)";

// Runs the script on the PDF and returns its JSON object, with the keys pages and fonts. If the
// output cannot be parsed the object is empty, so a caller sees empty arrays and has to check for
// them.
QJsonObject Read(const QString& path)
{
    QProcess python;
    python.start("/usr/bin/python3", {"-c", kBoxes, path});
    // EXPECT is used because the ASSERT macros need a function returning void. After a failure the
    // function therefore goes on and still returns an object.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The numbered words make each one findable by exact text. word1 to word9 take 6 characters each
// with their blank, 54 in all, and the next 21 take 7 each, so the loop stops after word30 at 201
// characters. The final line break forces "last" onto a line of its own.
std::string Memo()
{
    std::string text;
    for (int i = 1; text.size() < 200; ++i)
        text += "word" + std::to_string(i) + " ";
    return text + "\nlast";
}

class NewUserWalkPdfCellBoxes : public ::testing::Test {
protected:
    // The long memo sits in the first record so that a further row follows the tallest cell. The
    // third record tests a forced break in a value short enough to fit on one line.
    void SetUp() override
    {
        data_.FieldDefs().Add("ID", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
        data_.FieldDefs().Add("Note", TFieldType::ftMemo);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.Open();
        data_.AppendRecord({Variant(1), Variant("Zażółć gęślą jaźń"), Variant(Memo()), Variant(1.5)});
        data_.AppendRecord({Variant(2), Variant("Łódź"), Variant("short"), Variant(2.5)});
        data_.AppendRecord({Variant(3), Variant("Kraków"), Variant("one\ntwo"), Variant(3.5)});
        data_.First();
    }

    // Exports with the writer's defaults (titles on, Polish code page).
    QString Export(TKVEOrientation orientation)
    {
        TKVExportToPDF writer;
        writer.AnimatedStatus = false;
        writer.Options.Exclude(TKVOption::soShowMessage);
        writer.ColumnSource = TColumnSource::csDataSet;
        writer.SetDataSet(&data_);
        writer.AddTitle = true;
        writer.CharacterSet = TCharacterSet::csANSI_WINDOWS;
        writer.CodePage = 1250;
        writer.PageSetup.Orientation = orientation;
        // Each call writes the same file, so a result has to be read before the next export
        // replaces it.
        writer.FileName = dir_.filePath("rows.pdf").toStdString();
        writer.Execute();
        EXPECT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
        return dir_.filePath("rows.pdf");
    }

    // The writer is given a pointer to this data set, which outlives it because the writer is
    // local to Export.
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

TEST_F(NewUserWalkPdfCellBoxes, WordsKeepToTheirColumnsAndRowsToTheirHeights)
{
    struct Paper {
        TKVEOrientation orientation;
        double width, height;
    };
    // Sizes are in PDF points of 1/72 inch: 612 by 792 is 8.5 by 11 inches, and landscape swaps
    // the two.
    for (const Paper paper : {Paper{TKVEOrientation::emPortrait, 612, 792}, Paper{TKVEOrientation::emLandscape, 792, 612}}) {
        SCOPED_TRACE(paper.width);
        const QString path = Export(paper.orientation);
        const QJsonObject read = Read(path);
        const QJsonArray pages = read["pages"].toArray();
        ASSERT_FALSE(pages.isEmpty());
        std::vector<QJsonObject> words;
        for (const QJsonValue& page : pages) {
            EXPECT_EQ(page["width"].toDouble(), paper.width);
            EXPECT_EQ(page["height"].toDouble(), paper.height);
            for (const QJsonValue& word : page["words"].toArray())
                words.push_back(word.toObject());
        }
        // The checks below compare positions of words from one flat list. That only works on a
        // single page, since vertical positions start again at the top of the next one.
        ASSERT_EQ(pages.size(), 1);

        // The titles give each column's left edge.
        const auto find = [&](const QString& text) {
            // Returns the first word whose text matches exactly. A missing word is recorded as a
            // failure and yields an empty object, whose coordinates then read as 0.
            for (const QJsonObject& word : words)
                if (word["text"].toString() == text)
                    return word;
            ADD_FAILURE() << "no word " << text.toStdString();
            return QJsonObject();
        };
        std::vector<double> lefts;
        for (const char* title : {"ID", "Name", "Note", "Amount"})
            lefts.push_back(find(title)["xmin"].toDouble());
        // The column check below relies on the edges rising from left to right, so the test stops
        // here if they do not.
        ASSERT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
        for (const QJsonObject& word : words) {
            const double left = word["xmin"].toDouble(), right = word["xmax"].toDouble();
            EXPECT_GE(word["ymin"].toDouble(), 30.0) << "no top margin: " << word["text"].toString().toStdString();
            EXPECT_GE(left, 30.0) << word["text"].toString().toStdString();
            EXPECT_LE(right, paper.width - 30.0) << word["text"].toString().toStdString();
            // Starts at 1 because nothing lies to the left of the first column. A word that begins
            // clearly before a column's edge must also end before it. With an edge at 200, a word
            // starting at 150 has to end by 198, while one starting at 198 counts as inside the
            // column, since 198 is not below 197.5.
            for (std::size_t c = 1; c < lefts.size(); ++c) {
                if (left < lefts[c] - 2.5) {
                    EXPECT_LE(right, lefts[c] - 2.0) << word["text"].toString().toStdString() << " crosses column " << c;
                }
            }
        }

        // The memo wraps within its column; the next row starts below its last line.
        double memoBottom = 0;
        // Takes the lowest edge over all the memo's words. Vertical positions grow downwards, so
        // the largest ymax is the bottom of the cell.
        for (const QJsonObject& word : words)
            if (word["text"].toString().startsWith("word") || word["text"].toString() == "last")
                memoBottom = std::max(memoBottom, word["ymax"].toDouble());
        EXPECT_GT(find("last")["ymin"].toDouble(), find("word1")["ymax"].toDouble());
        // This word occurs only in the second record, so its top edge shows where that row begins.
        EXPECT_GT(find("Łódź")["ymin"].toDouble(), memoBottom);
        EXPECT_GT(find("two")["ymin"].toDouble(), find("one")["ymax"].toDouble());
    }
}

TEST_F(NewUserWalkPdfCellBoxes, EmbeddedFontsAreSubsets)
{
    const QString path = Export(TKVEOrientation::emPortrait);
    const QJsonArray fonts = Read(path)["fonts"].toArray();
    int embedded = 0;
    for (const QJsonValue& line : fonts) {
        // name type encoding emb sub uni object ID
        const QStringList columns = line.toString().split(' ', Qt::SkipEmptyParts);
        // Fields are counted from the right because a font type such as "CID TrueType" contains a
        // blank and shifts the ones on the left. The object ID takes the last two fields and uni
        // the third from last, which puts sub fourth and emb fifth from the end.
        ASSERT_GE(columns.size(), 7) << line.toString().toStdString();
        const QString emb = columns[columns.size() - 5], sub = columns[columns.size() - 4];
        if (emb == "yes") {
            ++embedded;
            EXPECT_EQ(sub, "yes") << line.toString().toStdString();
        }
    }
    // Without this count a PDF with no embedded font would pass, because the loop checks only
    // embedded ones.
    EXPECT_GT(embedded, 0);
    // The limit of 153600 bytes also catches a font that is labelled a subset but carries far more
    // data than the few words need.
    EXPECT_LT(QFileInfo(path).size(), 150 * 1024);
}

} // namespace
} // namespace tavix::exporter::test
