// Values that the importers used to lose on the way in: 30 December 1899
// (day 0 of the date-time values) and ISO 8601 dates under any date order,
// read by the text importer into a dated table; refused rows named with
// their field and value, and a run that refused every row reported as failed.
#include "import/KVI2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavix::importer::test {
namespace {

// DAY (date) and MOMENT (date-time) from a CSV text of two columns.
struct DatedImport {
    db::TCachedDataSet table;
    TKVImportFromText importer;

    explicit DatedImport(TKVIDateOrder order, char separator)
    {
        table.FieldDefs().Add("ID", db::TFieldType::ftInteger);
        table.FieldDefs().Add("DAY", db::TFieldType::ftDate);
        table.FieldDefs().Add("MOMENT", db::TFieldType::ftDateTime);
        table.SetPublishedTableName("DATED");
        table.CreateDataSet();
        importer.AnimatedStatus = false;
        importer.Options.Exclude(TKVIOption::soShowMessage);
        importer.SetDataSet(&table);
        importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
        importer.SetMappings({"ID=Field1", "DAY=Field2", "MOMENT=Field3"});
        TKVIDataFormats& formats = importer.DataFormats();
        formats.DateOrder = order;
        formats.DateSeparator = separator;
        formats.FourDigitYear = true;
        formats.CustomDateTimeFormat.clear();
    }
    void Run(const std::string& csv)
    {
        std::istringstream source(csv);
        importer.ExecuteFromStream(&source);
    }
    // Each row as "ID DAY MOMENT", dates in ISO form, Null as "-".
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string row = table.FieldByName("ID")->AsString();
            for (const char* name : {"DAY", "MOMENT"}) {
                const db::TField* field = table.FieldByName(name);
                row += " " + (field->IsNull() ? std::string("-")
                                              : sys::FormatDateTime("yyyy-mm-dd hh:nn:ss", field->AsDateTime()));
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST(ExportImportFidelityImport, DayZeroAndIsoDatesAreDatesUnderEveryOrder)
{
    struct Case {
        TKVIDateOrder order;
        char separator;
        std::string day, moment;
        std::string expected;
    };
    const Case cases[] = {
        // Day 0 written in the import's own order.
        {TKVIDateOrder::doMDY, '/', "12/30/1899", "12/30/1899 00:00:00", "1 1899-12-30 00:00:00 1899-12-30 00:00:00"},
        {TKVIDateOrder::doDMY, '.', "30.12.1899", "30.12.1899 06:00:00", "1 1899-12-30 00:00:00 1899-12-30 06:00:00"},
        // ISO dates whatever the order, day 0 and leap days among them.
        {TKVIDateOrder::doMDY, '/', "2024-01-05", "2024-02-29T13:45:10", "1 2024-01-05 00:00:00 2024-02-29 13:45:10"},
        {TKVIDateOrder::doDMY, '.', "1899-12-30", "1899-12-30 00:00", "1 1899-12-30 00:00:00 1899-12-30 00:00:00"},
        {TKVIDateOrder::doYDM, '/', "1900-02-28", "2024-02-29 23:59:59", "1 1900-02-28 00:00:00 2024-02-29 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        DatedImport run(c.order, c.separator);
        run.importer.AbortOnProblem = true;
        run.Run("1," + c.day + "," + c.moment + "\r\n2,,\r\n");
        EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irExecuted);
        EXPECT_EQ(run.importer.Statistic().TotalErrors, 0);
        EXPECT_EQ(run.Rows(), (std::vector<std::string>{c.expected, "2 - -"}));
    }
}

TEST(ExportImportFidelityImport, RefusedRowsAreNamedAndAllRefusedIsNoSuccess)
{
    // Texts that are no date in any reading.
    DatedImport refused(TKVIDateOrder::doMDY, '/');
    refused.Run("1,soon,\r\n2,2024-13-45,\r\n");
    const TKVIStatistic& all = refused.importer.Statistic();
    EXPECT_EQ(all.Result, TKVIResult::irFailed);
    EXPECT_EQ(all.TotalAdded, 0);
    EXPECT_EQ(all.TotalErrors, 2);
    ASSERT_EQ(all.Refused.size(), 2u);
    EXPECT_EQ(all.Refused[0].Record, 1);
    EXPECT_EQ(all.Refused[0].Field, "DAY");
    EXPECT_EQ(all.Refused[0].Value, "soon");
    EXPECT_FALSE(all.Refused[0].Message.empty());
    EXPECT_EQ(all.Refused[1].Record, 2);
    EXPECT_EQ(all.Refused[1].Value, "2024-13-45");
    EXPECT_EQ(all.Refused[1].Text().rfind("Row 2: field DAY, value '2024-13-45': ", 0), 0u) << all.Refused[1].Text();

    // One good row among refused ones: a run that did something, with the
    // refused row named.
    DatedImport mixed(TKVIDateOrder::doMDY, '/');
    mixed.Run("1,2024-01-05,\r\n2,later,\r\n");
    const TKVIStatistic& some = mixed.importer.Statistic();
    EXPECT_EQ(some.Result, TKVIResult::irExecuted);
    EXPECT_EQ(some.TotalAdded, 1);
    ASSERT_EQ(some.Refused.size(), 1u);
    EXPECT_EQ(some.Refused[0].Record, 2);
    EXPECT_EQ(some.Refused[0].Field, "DAY");
}

} // namespace
} // namespace tavix::importer::test
