// The query as a detail of a master dataset (re-run per master record,
// unbound parameters following the master, bound ones staying), and a live
// result edited through the query reaching the table's files.
#include "isam/tarn_query/QueryTestSupport.h"

#include <gmock/gmock.h>

namespace tarn::test::query {
namespace {

using ::testing::ElementsAre;

class TarnQueryLinks : public TQueryTest {};

TEST_F(TarnQueryLinks, ADetailQueryRerunsPerMasterRecordLikeSqlite)
{
    TTarnTable& master = MakeTable("CUST");
    tavix::db::TDataSource source;
    source.SetDataSet(&master);
    TTarnQuery& detail = MakeQuery("SELECT ID, AMOUNT FROM ORD WHERE CUSTID = :ID ORDER BY ID", "qryDetail");
    detail.SetDataSource(&source);
    EXPECT_EQ(detail.GetDataSource(), &source);
    master.Open();
    detail.Open();
    int masters = 0;
    int withoutOrders = 0;
    for (master.First(); !master.Eof(); master.Next(), ++masters) {
        const std::string id = master.FieldByName("ID")->AsString();
        const std::vector<std::string> rows = Column(detail, "ID");
        ASSERT_EQ(rows, SqliteLines("SELECT ID FROM ORD WHERE CUSTID = " + id + " ORDER BY ID;")) << "customer " << id;
        withoutOrders += rows.empty() ? 1 : 0;
        EXPECT_FALSE(detail.ParamByName("ID").Bound());
    }
    EXPECT_EQ(masters, CustomerCount);
    EXPECT_GT(withoutOrders, 0);

    // The master and detail fields the link joins.
    std::vector<tavix::db::TField*> masterFields, detailFields;
    detail.ListMasterDetailFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master.FieldByName("ID"));
    ASSERT_EQ(detailFields.size(), 1u);
    EXPECT_EQ(detailFields[0], detail.FieldByName("ID"));

    // A parameter the program sets stays put while the master moves.
    detail.Close();
    detail.ParamByName("ID").SetAsInteger(7);
    detail.Open();
    master.First();
    master.Next();
    EXPECT_EQ(Column(detail, "ID"), SqliteLines("SELECT ID FROM ORD WHERE CUSTID = 7 ORDER BY ID;"));
    EXPECT_TRUE(detail.ParamByName("ID").Bound());

    // Closing the master leaves the query as it is; reopening the master
    // re-runs it on the master's first record.
    detail.ParamByName("ID").SetBound(false);
    master.Close();
    EXPECT_TRUE(detail.Active());
    master.Open();
    EXPECT_EQ(Column(detail, "ID"), SqliteLines("SELECT ID FROM ORD WHERE CUSTID = 1 ORDER BY ID;"));
    // A closed master has no field to bind an unbound parameter to.
    master.Close();
    detail.Close();
    EXPECT_EQ(MessageOf([&] { detail.Open(); }), "CUST: Field 'ID' not found");
}

TEST_F(TarnQueryLinks, AMasterParameterWithoutAFieldOfItsNameRaises)
{
    TTarnTable& master = MakeTable("CUST");
    tavix::db::TDataSource source;
    source.SetDataSet(&master);
    master.Open();
    TTarnQuery& detail = MakeQuery("SELECT * FROM ORD WHERE CUSTID = :NOSUCH", "qryDetail");
    detail.SetDataSource(&source);
    EXPECT_EQ(MessageOf([&] { detail.Open(); }), "CUST: Field 'NOSUCH' not found");
    EXPECT_FALSE(detail.Active());
}

TEST_F(TarnQueryLinks, ALiveResultEditedThroughTheQueryReachesTheTable)
{
    TTarnQuery& query = MakeQuery("SELECT * FROM CUST WHERE CITY = :city");
    query.SetRequestLive(true);
    query.ParamByName("city").SetAsString("Zürich");
    query.Open();
    EXPECT_FALSE(query.ReadOnly());
    EXPECT_TRUE(query.CanModify());
    EXPECT_FALSE(query.IsSequenced()) << "a live result has no record numbers of its own";
    const std::vector<std::string> ids = Column(query, "ID");
    ASSERT_EQ(ids, SqliteLines("SELECT ID FROM CUST WHERE CITY = 'Zürich' ORDER BY ID;"));
    for (query.First(); !query.Eof(); query.Next()) {
        query.Edit();
        query.FieldByName("NAME")->SetAsString("Grüezi " + query.FieldByName("ID")->AsString());
        query.Post();
    }
    query.First();
    query.Delete();
    query.Close();
    // A closed query's filter does not follow its result cursor into the next run.
    query.SetFilter("ID > 1000");
    query.SetFiltered(true);
    query.Open();
    EXPECT_EQ(query.RecordCount(), 0);
    query.Close();
    query.SetFiltered(false);
    query.Open();
    EXPECT_EQ(query.RecordCount(), int(ids.size()) - 1);
    query.Close();

    const TCommandResult inspected = RunCommand(
        InspectorCommand() + " --json " + Quoted(Folder.File("CUST.DAT")) +
        " | /usr/bin/python3 -c \"import json,sys\nr=json.loads(sys.stdin.readline())\n"
        "[print(x['values']['ID'], x['values']['NAME'], sep='|') for x in r['records'] "
        "if x['status']==0 and x['values']['CITY']=='Zürich']\"");
    ASSERT_EQ(inspected.ExitCode, 0) << inspected.Output;
    std::string wanted;
    for (size_t i = 1; i < ids.size(); ++i)
        wanted += ids[i] + "|Grüezi " + ids[i] + "\n";
    EXPECT_EQ(inspected.Output, wanted);
    EXPECT_EQ(InspectTable(Folder, "CUST").ExitCode, 0);
}

} // namespace
} // namespace tarn::test::query
