// Test-data generation over any dataset, without a window: per field a method
// (leave empty, copy another field of the new record, random integer) and the
// loop that appends, fills and posts the records, skipping those refused.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavix::db {
class TDataSet;
}

namespace tavix::app {

// The methods as the dialog's method column stores them (the entry's index).
enum TFillOutMethod { fmEmpty = 0, fmForeignKey = 1, fmRandom = 2 };

// The method of a method cell: an empty, non-numeric or unknown entry is fmEmpty.
TFillOutMethod FillOutMethodOf(const QString& cell);

// The random rule "first[,-]second": a draw from 0 to first - 1 plus second.
// No leading digits make first 9999999; no digits after the separators make
// second equal to first. A number beyond the integer range raises EConvertError.
struct TRandomRule {
    std::int64_t Range = 0;
    std::int64_t Offset = 0;
};
TRandomRule ParseRandomRule(const QString& text);
// One value of the rule, drawn from the program's random generator.
std::int64_t RandomRuleValue(const QString& text);

struct TFillOutRule {
    TFillOutMethod Method = fmEmpty;
    QString Value;
};

struct TFillOutPlan {
    int RecordCount = 100;
    bool EmptyBefore = false;
    std::vector<TFillOutRule> Rules;  // in field order; missing rules leave fields empty
};

// Runs the plan: emptyTable first when asked, then RecordCount times append,
// set the fields in field order, post. A record whose fields or post fail is
// cancelled and the next one is tried. Answers the number of records posted.
int GenerateData(db::TDataSet& table, const TFillOutPlan& plan, const std::function<void()>& emptyTable);

} // namespace tavix::app
