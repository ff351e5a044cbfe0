// The table report's text export with a wrapped memo: the memo takes as many
// lines as it drew, the columns after it stay under their titles, and pages
// end after their last line instead of carrying the sheet's empty space.
#include "../report_table/TableFixture.h"
#include "support/LocaleScope.h"

#include <QFile>
#include <QRegularExpression>

#include <set>

namespace tavix::report::testing {
namespace {

// Builds a small dataset whose memo column is too narrow for its text, exports the report as text
// and checks positions by character offset. SetUp chains dataset, source, grid and report, with
// header and footer cleared so that the column titles open the file. The test takes the offsets of
// "Note" and "Amount" from that first line and holds the memo words and amounts of the lines after
// it against them.
class NewUserWalkReportTextColumns : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.FieldDefs().Add("ID", TFieldType::ftInteger);
        data_.FieldDefs().Add("Note", TFieldType::ftMemo);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.Open();
        for (int i = 1; i <= kRecords; ++i) {
            std::string memo;
            // Each word names its record and place, such as "m3w7", so a pattern can find the
            // wrapped pieces in any line.
            for (int w = 1; w <= 12; ++w)
                memo += "m" + std::to_string(i) + "w" + std::to_string(w) + " ";
            data_.AppendRecord({Variant(i), Variant(memo), Variant(1000.0 + i)});
        }
        data_.First();
        source_.SetDataSet(&data_);
        grid_ = std::make_unique<ui::TDBGrid>();
        grid_->resize(600, 300);
        grid_->SetDataSource(&source_);
        grid_->Columns()[0]->SetWidth(40);
        grid_->Columns()[1]->SetWidth(120);
        grid_->Columns()[2]->SetWidth(80);
        report_ = std::make_unique<TKVPrintData>();
        TKVRPageMargins margins;
        margins.ByDefault = false;
        report_->PrinterSetting.SetMargins(margins);
        report_->PrinterSetting.SetPaperSizeWidth(700);
        report_->PrinterSetting.SetPaperSizeHeight(900);
        report_->AnimatedStatus = false;
        report_->Header.clear();
        report_->Footer.clear();
        report_->WordWrap = true;
        report_->SetDBGrid(grid_.get());
        report_->SetDataSet(&data_);
    }

    void TearDown() override
    {
        // Taken down against the order of SetUp: the report was given pointers to the grid and the
        // dataset, and the grid one to the source.
        report_.reset();
        grid_.reset();
        source_.SetDataSet(nullptr);
    }

    // Keep this below 100: amounts are 1000 plus the record number, and from 1100 on they would no
    // longer match the pattern 10\d\d.
    static constexpr int kRecords = 40;
    db::TCachedDataSet data_;
    db::TDataSource source_;
    std::unique_ptr<ui::TDBGrid> grid_;
    std::unique_ptr<TKVPrintData> report_;
    QTemporaryDir folder_;
};

TEST_F(NewUserWalkReportTextColumns, WrappedMemoKeepsTheColumnsAndPagesEndAtTheirLastLine)
{
    tavix::test::LocaleScope locale("C.UTF-8");
    report_->Prepare();
    ASSERT_TRUE(report_->Ready());
    ASSERT_GE(report_->Pages().size(), 2u) << "the case needs several pages";
    const QString path = folder_.filePath("table.txt");
    report_->Export(path, false, QStringLiteral("TKVRExportToText"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));

    const QString& titles = lines[0];
    const qsizetype noteAt = titles.indexOf("Note"), amountAt = titles.indexOf("Amount");
    // A missing title gives -1, which this check and the next one both catch before the offsets
    // are used.
    ASSERT_GT(noteAt, 0) << titles.toStdString();
    ASSERT_GT(amountAt, noteAt) << titles.toStdString();

    int memoLines = 0, blank = 0;
    std::set<int> amounts;
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            // A line holding only a form feed trims to nothing and counts here, as does the empty
            // piece after a final line break; hence the allowance of two per page below.
            ++blank;
            continue;
        }
        for (qsizetype at = line.indexOf(QRegularExpression("m\\d+w\\d+")); at >= 0;
             at = line.indexOf(QRegularExpression("m\\d+w\\d+"), at + 1)) {
            EXPECT_GE(at, noteAt) << line.toStdString();
            EXPECT_LT(at, amountAt) << "memo text in the Amount column: " << line.toStdString();
        }
        // Adds one per line however many memo words it holds, so the total counts lines, not
        // words.
        memoLines += line.contains(QRegularExpression("m\\d+w\\d+"));
        const QRegularExpressionMatch amount = QRegularExpression("10\\d\\d").match(line);
        if (amount.hasMatch()) {
            EXPECT_GE(amount.capturedStart(), amountAt) << line.toStdString();
            // The set drops repeats, so reaching kRecords takes 40 different amounts.
            amounts.insert(amount.captured().toInt());
        }
    }
    EXPECT_EQ(int(amounts.size()), kRecords);
    EXPECT_GE(memoLines, 2 * kRecords) << "each memo wraps onto lines of its own";
    // Between pages there is the form feed, not the sheet's empty space.
    EXPECT_LE(blank, int(report_->Pages().size()) * 2);
}

} // namespace
} // namespace tavix::report::testing
