// The table report under the preferences a new user starts with: "blank if
// zero numbers" empties zero amounts but never the date 1899-12-30 (day 0),
// which the grid shows as a real date.
#include "../report_table/TableFixture.h"

#include <algorithm>

namespace tavix::report::testing {
namespace {

using NewUserWalkReportBlankZero = TableFixture;

TEST_F(NewUserWalkReportBlankZero, DayZeroPrintsAsADateWhileZeroAmountsBlank)
{
    report_->BlankIfZero = true;  // the preference's default
    report_->Prepare();
    const std::vector<QString> texts = TextsOf(SheetTexts(*report_));

    data_.Locate("ID", Variant(6), {});
    const QString dayZero = QString::fromStdString(data_.FieldByName("Sold")->DisplayText());
    ASSERT_EQ(data_.FieldByName("Sold")->AsFloat(), 0.0);
    ASSERT_FALSE(dayZero.isEmpty());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), dayZero), 1) << dayZero.toStdString();

    data_.Locate("ID", Variant(2), {});
    const QString zeroAmount = QString::fromStdString(data_.FieldByName("Amount")->DisplayText());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), zeroAmount), 0) << zeroAmount.toStdString();
}

} // namespace
} // namespace tavix::report::testing
