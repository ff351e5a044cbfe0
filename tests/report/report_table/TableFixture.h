// A sales table in memory shown by a data grid, the table report over it on
// a small page without margins, and the sheets read back: texts through
// tools/emf_check.py, lines through our own record reader.
#pragma once

#include "../report_emf/OracleRun.h"
#include "support/BuildPaths.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/ui/DBGrid.h"
#include "report/KVRAuto.h"
#include "report/emf/MetafileReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavix::report::testing {

using db::TFieldType;
using sys::Variant;

// Builds a small sales report for the table tests and turns its finished pages into plain values
// that can be compared. SetUp links a cached data set to a data source, the source to a grid, and
// both grid and data set to the report; a test then adjusts widths, page size or lines and calls
// Prepare. After that SheetTexts writes the page metafiles to a temporary folder and has a Python
// tool list their texts, while SheetLines walks the records of one page in memory.
struct TSeen {
    QString Text;
    int X = 0, Y = 0;
    int Page = 0, Bar = 0;
};

// The end points stay in drawing order, so X1 can be greater than X2; nothing here sorts them.
struct TLine {
    int X1, Y1, X2, Y2;
};

// Every text of every sheet, in sheet order (page by page of bar 0, then
// bar 1, ...) and drawing order, as emf_check.py reads the files.
inline std::vector<TSeen> SheetTexts(const TKVPrintBaseComponent& report)
{
    QTemporaryDir folder;
    QStringList files;
    // Kept in step with files: places[i] is the page and bar of files[i], which is how an entry of
    // the answer finds its way back to its sheet.
    std::vector<std::pair<int, int>> places;
    for (const TPageInfo& page : report.Pages()) {
        const QString name = folder.filePath(QStringLiteral("p%1_%2.emf").arg(page.PageIndex).arg(page.BarIndex));
        // The file is closed when this object goes out of scope at the end of each pass, so its
        // bytes are written out before Python opens it.
        QFile file(name);
        // A non-fatal check, since the ASSERT macros of gtest work only in functions that return
        // void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const std::vector<std::uint8_t> bytes = page.MetafileBytes();
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        files << name;
        places.emplace_back(page.PageIndex, page.BarIndex);
    }
    // With -c, sys.argv[0] is "-c" itself, so the tools folder is argv[1] and the metafiles begin
    // at argv[2]. The printed list has one element per file in argument order, and the loop below
    // relies on that.
    const QString script = QStringLiteral(
        "import sys, json\nsys.path.insert(0, sys.argv[1])\nimport emf_check\n"
        "print(json.dumps([emf_check.check(open(f, 'rb').read()) for f in sys.argv[2:]], ensure_ascii=False))\n");
    QStringList arguments{QStringLiteral("-c"), script, QString::fromStdString(tavix::test::SourcePath("/tools"))};
    arguments << files;
    const auto run = emf::testing::RunOracle(QStringLiteral("/usr/bin/python3"), arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Output that is not valid JSON gives an empty array here, and the caller then gets no texts
    // at all.
    const QJsonArray sheets = QJsonDocument::fromJson(run.Out).array();
    std::vector<std::pair<std::pair<int, int>, std::vector<TSeen>>> bySheet;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        std::vector<TSeen> texts;
        for (const QJsonValue& value : sheets[i].toObject()[QStringLiteral("texts")].toArray()) {
            const QJsonObject t = value.toObject();
            const QJsonArray reference = t[QStringLiteral("reference")].toArray();
            texts.push_back({t[QStringLiteral("text")].toString(), reference.at(0).toInt(), reference.at(1).toInt(),
                             places[i].first, places[i].second});
        }
        bySheet.emplace_back(places[i], texts);
    }
    // Bar first, then page: sheets given as page/bar 0/0, 0/1, 1/0 come out as 0/0, 1/0, 0/1.
    // Whole sheets are moved, so the drawing order inside each one stays.
    std::stable_sort(bySheet.begin(), bySheet.end(), [](const auto& a, const auto& b) {
        return a.first.second != b.first.second ? a.first.second < b.first.second : a.first.first < b.first.first;
    });
    std::vector<TSeen> all;
    for (auto& sheet : bySheet)
        all.insert(all.end(), sheet.second.begin(), sheet.second.end());
    return all;
}

// A negative bar, the default, takes the texts of every bar. The order of the input is kept.
inline std::vector<QString> TextsOf(const std::vector<TSeen>& seen, int bar = -1)
{
    std::vector<QString> texts;
    for (const TSeen& s : seen)
        if (bar < 0 || s.Bar == bar)
            texts.push_back(s.Text);
    return texts;
}

// The straight lines (MoveTo then LineTo) of one sheet.
inline std::vector<TLine> SheetLines(const TPageInfo& page)
{
    std::vector<TLine> lines;
    const std::vector<std::uint8_t> bytes = page.MetafileBytes();
    emf::TMetafileReader reader(bytes);
    // The current point, as a metafile player keeps it. LineTo starts here and moves it along:
    // MoveTo 0,20 with LineTo 700,20 and LineTo 700,50 gives two lines, the second starting at
    // 700,20.
    int x = 0, y = 0;
    for (const emf::TMetafileRecord& record : reader.Records()) {
        if (record.Type == 27) {  // EMR_MOVETOEX
            // An EMF record begins with four bytes of type and four of size, so x lies at byte 8
            // and y at byte 12.
            x = record.I32(8);
            y = record.I32(12);
        } else if (record.Type == 54) {  // EMR_LINETO
            const int x2 = record.I32(8), y2 = record.I32(12);
            lines.push_back({x, y, x2, y2});
            x = x2;
            y = y2;
        }
    }
    return lines;
}

struct TSale {
    int Id;
    const char* Region;
    const char* Name;
    double Amount;
    int Day;  // of March 2020; 0 for the zero date
    bool Paid;
};

// Twelve sales sorted by region: North 4, South 5, West 3.
inline const std::vector<TSale>& Sales()
{
    // Names run in alphabetical order along with the Ids. Bolt has amount 0 and File has day 0, so
    // zero values are among the rows; tests rely on single amounts, such as Drill with 100.
    static const std::vector<TSale> sales = {
        {1, "North", "Anvil", 10.5, 1, true},  {2, "North", "Bolt", 0, 2, false},
        {3, "North", "Chain", 7.25, 3, true},  {4, "North", "Drill", 100, 4, false},
        {5, "South", "Easel", 3, 5, true},     {6, "South", "File", 4.5, 0, false},
        {7, "South", "Gauge", 12, 7, true},    {8, "South", "Hammer", 8.75, 8, true},
        {9, "South", "Iron", 1, 9, false},     {10, "West", "Jack", 50, 10, true},
        {11, "West", "Knife", 2.5, 11, false}, {12, "West", "Ladder", 30, 12, true},
    };
    return sales;
}

class TableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.SetName("Sales");
        // AppendRecord below gives its values in the order of these definitions, so a new field
        // needs its value at the same position there.
        data_.FieldDefs().Add("ID", TFieldType::ftInteger);
        data_.FieldDefs().Add("Region", TFieldType::ftString, 10);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.FieldDefs().Add("Sold", TFieldType::ftDate);
        data_.FieldDefs().Add("Paid", TFieldType::ftBoolean);
        data_.Open();
        // Day 0 is turned into the date value 0.0 and never reaches EncodeDate, for which March 0
        // would be no date.
        for (const TSale& s : Sales())
            data_.AppendRecord({Variant(s.Id), Variant(s.Region), Variant(s.Name), Variant(s.Amount),
                                Variant::FromDate(s.Day ? sys::EncodeDate(2020, 3, s.Day) : 0.0), Variant(s.Paid)});
        data_.First();
        source_.SetDataSet(&data_);
        grid_ = std::make_unique<ui::TDBGrid>();
        grid_->resize(600, 300);
        grid_->SetDataSource(&source_);
        report_ = std::make_unique<TKVPrintData>();
        // Page writes through report_, so it can only be called once the report exists.
        Page(700, 2000);
        report_->AnimatedStatus = false;
        // A new TKVPrintData comes with a date header and a page footer; without clearing them
        // their texts would mix with the cells on every sheet.
        report_->Header.clear();
        report_->Footer.clear();
        report_->SetDBGrid(grid_.get());
        report_->SetDataSet(&data_);
    }

    void TearDown() override
    {
        // Taken down against the order of SetUp: the report was given the grid and the grid was
        // given the source, so each user goes before the thing it uses.
        report_.reset();
        grid_.reset();
        source_.SetDataSet(nullptr);
    }

    // Sets the margins anew as well, so a test that wants its own margins must set them after this
    // call, and both before Prepare.
    void Page(int width, int height)
    {
        TKVRPageMargins margins;
        margins.ByDefault = false;
        report_->PrinterSetting.SetMargins(margins);
        report_->PrinterSetting.SetPaperSizeWidth(width);
        report_->PrinterSetting.SetPaperSizeHeight(height);
    }

    // Every grid column this many pixels wide.
    void Widths(int width)
    {
        for (int i = 0; i < grid_->Columns().Count(); ++i)
            grid_->Columns()[i]->SetWidth(width);
    }

    db::TCachedDataSet data_;
    db::TDataSource source_;
    std::unique_ptr<ui::TDBGrid> grid_;
    std::unique_ptr<TKVPrintData> report_;
};

} // namespace tavix::report::testing
