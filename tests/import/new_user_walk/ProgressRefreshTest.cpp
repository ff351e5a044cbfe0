// The import's progress window is written when it is drawn or when the bar's
// percentage moves, not for every record, and its last values are exact.
#include "../import_pipeline/PipelineSupport.h"

#include "import/KVIStat.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

TEST(NewUserWalkImportProgress, CountersFollowThePercentageAndEndExact)
{
    constexpr int kRows = 5000;
    std::vector<Row> rows;
    for (int i = 1; i <= kRows; ++i)
        rows.push_back({{"ID", Variant(i)}, {"NAME", Variant("n" + std::to_string(i))}, {"QTY", Variant(i)}});
    std::unique_ptr<db::TCachedDataSet> orders = MakeOrders();
    TTestImporter importer;
    importer.SetDataSet(orders.get());
    importer.SetMappings({"ID=ID", "NAME=NAME", "QTY=QTY"});
    importer.Rows = rows;
    importer.AnimatedStatus = true;
    importer.Options.Exclude(TKVIOption::soAutoCloseStatistic);

    int writes = 0;
    int lastShown = -1;
    importer.OnAfterRecordEvent = [&](TKVImportBaseComponent& s, bool&) {
        const int shown = s.ProgressWindow()->lblTotalImported->text().toInt();
        if (shown != lastShown)
            ++writes;
        lastShown = shown;
        EXPECT_EQ(s.ProgressWindow()->ProgressBar->value(), shown) << "bar and counter written together";
        EXPECT_LE(shown, s.Statistic().TotalImported);
    };
    // The outcome waits for OK: the final values are read there.
    QString finalImported, finalAdded;
    int finalValue = -1, finalMaximum = -1;
    QTimer okPoll;
    QObject::connect(&okPoll, &QTimer::timeout, [&] {
        TfrmKVIProcess* window = importer.ProgressWindow();
        if (window && window->btnCancel->text() == "&OK") {
            finalImported = window->lblTotalImported->text();
            finalAdded = window->lblTotalAdded->text();
            finalValue = window->ProgressBar->value();
            finalMaximum = window->ProgressBar->maximum();
            window->btnCancel->click();
        }
    });
    okPoll.start(10);
    importer.Execute();

    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    EXPECT_EQ(orders->RecordCount(), kRows);
    // A hundred percentage steps and a few timed refreshes, not one per record.
    EXPECT_GE(writes, 100);
    EXPECT_LT(writes, kRows / 5);
    EXPECT_EQ(finalImported, QString::number(kRows));
    EXPECT_EQ(finalAdded, QString::number(kRows));
    EXPECT_EQ(finalValue, kRows);
    EXPECT_EQ(finalMaximum, kRows);
}

} // namespace
} // namespace tavix::importer::test
