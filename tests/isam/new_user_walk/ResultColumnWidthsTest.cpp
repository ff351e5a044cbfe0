// The query component's default fields of computed and aggregate columns
// are as wide as their type's widest value, so no sum or product is cut on
// its left in a grid; columns read from a table keep their own widths.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/dataset/TarnQuery.h"

#include <gtest/gtest.h>

namespace tarn::test {
namespace {

class NewUserWalkResultColumnWidths : public TDatasetsTest {
protected:
    void Run(const std::string& sql)
    {
        TTarnQuery query(&Owner);
        query.SetDatabaseName("dbTest");
        query.SetSQLText(sql);
        query.ExecuteStatement();
    }
};

TEST_F(NewUserWalkResultColumnWidths, ComputedAndAggregateColumnsFitTheirTypesWidestValue)
{
    Run("CREATE TABLE ORDERS (ID INTEGER, CUSTOMER_ID INTEGER, AMOUNT FLOAT, QTY SMALLINT)");
    for (const char* values : {"(1, 1, 450430000.5, 3)", "(2, 1, 892.369997, 30000)", "(3, 2, -0.000001234, -7)",
                               "(4, 2, -98765432.125, 12)"})
        Run(std::string("INSERT INTO ORDERS VALUES ") + values);

    struct TWidthCase {
        const char* Column;
        int Widest; // the type's widest text
    };
    TTarnQuery query(&Owner);
    query.SetDatabaseName("dbTest");
    query.SetSQLText("SELECT CUSTOMER_ID, COUNT(*) AS N, SUM(AMOUNT) AS TOTAL, MIN(AMOUNT) AS LEAST, "
                     "SUM(QTY) AS PIECES, AVG(AMOUNT) AS MEAN, MAX(AMOUNT * 1000) AS SCALED, "
                     "SUM(ID * 1000000) AS BIG FROM ORDERS GROUP BY CUSTOMER_ID");
    query.Open();
    for (const TWidthCase& c : {TWidthCase{"N", 11}, TWidthCase{"TOTAL", 22}, TWidthCase{"LEAST", 22},
                                TWidthCase{"PIECES", 11}, TWidthCase{"MEAN", 22}, TWidthCase{"SCALED", 22},
                                TWidthCase{"BIG", 11}}) {
        SCOPED_TRACE(c.Column);
        EXPECT_GE(query.FieldByName(c.Column)->DisplayWidth(), c.Widest);
    }
    // A column of the table keeps the width its type gives any column.
    EXPECT_EQ(query.FieldByName("CUSTOMER_ID")->DisplayWidth(), 10);
    // Every value shown fits its column.
    query.First();
    while (!query.Eof()) {
        for (int i = 0; i < query.FieldCount(); ++i) {
            const tavix::db::TField& field = *query.Fields()[i];
            EXPECT_LE(static_cast<int>(field.DisplayText().size()), field.DisplayWidth())
                << field.FieldName() << " " << field.DisplayText();
        }
        query.Next();
    }
}

} // namespace
} // namespace tarn::test
