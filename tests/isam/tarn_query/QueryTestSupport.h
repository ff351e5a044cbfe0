// What the query component tests share: a database component on a scratch
// folder with a customer table and an order table (the same rows also in
// sqlite3 as the oracle), query components on it, and readers of a query's
// rows.
#pragma once

#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/dataset/TarnQuery.h"
#include "platform/db/DataSource.h"

#include <set>
#include <sstream>

namespace tarn::test::query {

// Fills the engine's tables and a sqlite3 script from the same loops, so a test can ask both the
// same question and compare the answers. Rows are appended to the engine as they are made, while
// their INSERTs gather in one script that runs once at the end of SetUp. A test then makes a query
// with MakeQuery, opens it, and sets Column's values against SqliteLines' output. The fixture owns
// the queries and destroys them before the base class tears down.
inline const char* const Cities[] = {"Oslo", "Paris", "Zürich", "Lima", "Osaka"};

inline std::string SqlQuoted(const std::string& text)
{
    // A quote inside the text is doubled, as SQL wants it: it's becomes 'it''s'. Other bytes pass
    // unchanged, so UTF-8 text stays whole.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

class TQueryTest : public TDatasetsTest {
protected:
    static constexpr int CustomerCount = 40;

    void SetUp() override
    {
        TDatasetsTest::SetUp();
        std::ostringstream sql;
        sql << "CREATE TABLE CUST(ID INTEGER, NAME TEXT, CITY TEXT);\n"
               "CREATE TABLE ORD(ID INTEGER, CUSTID INTEGER, AMOUNT REAL);\nBEGIN;\n";
        TTarnTable& customers = MakeTable("CUST");
        customers.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        customers.FieldDefs().Add("NAME", TFieldType::ftString, 30);
        customers.FieldDefs().Add("CITY", TFieldType::ftString, 20);
        customers.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        customers.CreateTable();
        customers.Open();
        for (int i = 1; i <= CustomerCount; ++i) {
            const std::string name = "Customer " + std::to_string(i);
            // The 5 is the length of Cities. Customer 1 gets Paris and customer 5 Oslo, but 9, 18,
            // 27 and 36 get NULL below.
            const std::string city = Cities[i % 5];
            customers.AppendRecord({Variant(i), Variant(name), i % 9 == 0 ? Variant() : Variant(city)});
            sql << "INSERT INTO CUST VALUES(" << i << "," << SqlQuoted(name) << ","
                << (i % 9 == 0 ? std::string("NULL") : SqlQuoted(city)) << ");\n";
        }
        customers.Close();
        TTarnTable& orders = MakeTable("ORD");
        orders.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        orders.FieldDefs().Add("CUSTID", TFieldType::ftInteger);
        orders.FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
        orders.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        orders.CreateTable();
        orders.Open();
        for (int i = 1; i <= 300; ++i) {
            // Customers past 30 have no orders; the others 0 to 12 each.
            const int customer = (i * 7) % 30 + 1;
            // As 7 and 30 share no factor, the 300 steps reach customers 1 to 30 ten times each.
            // Skipping 11 and 22 leaves 280 orders and gaps in the order IDs: 10 * 7 % 30 + 1 is
            // 11, so there is no order 10.
            if (customer % 11 == 0)
                continue;
            orders.AppendRecord({Variant(i), Variant(customer), Variant(i * 0.5)});
            sql << "INSERT INTO ORD VALUES(" << i << "," << customer << "," << i * 0.5 << ");\n";
        }
        orders.Close();
        sql << "COMMIT;\n";
        Sqlite(sql.str());
    }

    void TearDown() override
    {
        Queries.clear();
        TDatasetsTest::TearDown();
    }

    TTarnQuery& MakeQuery(const std::string& sql, const std::string& name = "qrySQL")
    {
        Queries.push_back(std::make_unique<TTarnQuery>(&Owner));
        // The vector holds pointers, so this reference stays good when later queries make it grow,
        // until TearDown clears it.
        TTarnQuery& query = *Queries.back();
        query.SetName(name);
        query.SetDatabaseName("dbTest");
        query.SetSQLText(sql);
        return query;
    }

    // One field of every row of an open dataset, as text ("NULL" for null).
    static std::vector<std::string> Column(tavix::db::TDataSet& data, const std::string& field)
    {
        std::vector<std::string> values;
        for (data.First(); !data.Eof(); data.Next()) {
            const tavix::db::TField* f = data.FieldByName(field);
            values.push_back(f->IsNull() ? "NULL" : f->AsString());
        }
        return values;
    }

    // The lines sqlite3 prints for a query.
    std::vector<std::string> SqliteLines(const std::string& sql)
    {
        std::istringstream lines(Sqlite(sql));
        std::vector<std::string> result;
        for (std::string line; std::getline(lines, line);)
            result.push_back(line);
        return result;
    }

    std::vector<std::unique_ptr<TTarnQuery>> Queries;
};

} // namespace tarn::test::query
