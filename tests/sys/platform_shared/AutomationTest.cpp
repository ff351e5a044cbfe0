// The automation interface through the recording double: a transcript of
// creates, gets, puts and calls with positional and named arguments and a
// variant array; program ids without a host are "not available".
#include "platform/sys/Automation.h"

#include "support/RecordingAutomation.h"

#include <gtest/gtest.h>

using namespace tavix::sys;
using tavix::test::RecordingAutomationHost;

TEST(PlatformSharedAutomation, CallsAreRecordedWithTheirArguments)
{
    // The double serves the listed program ids for as long as this holder lives, so it stays in
    // scope for the whole test.
    auto host = RecordingAutomationHost::Install({"Excel.Application"});
    // The answer is filed under "Excel.Application" but the object is created as
    // "excel.application": ids must match without regard to case, while the transcript keeps the
    // spelling used at creation.
    host->Answer("Excel.Application.Workbooks.Count", 2);

    Variant app = CreateOleObject("excel.application");
    OlePut(app, "DisplayAlerts", false);
    Variant books = OleGet(app, "Workbooks");
    EXPECT_EQ(OleGet(books, "Count").AsInteger(), 2);
    // Positional arguments come first, then the named ones, which the transcript writes as "Name
    // := value". The result is an object too, so later calls on it carry the path
    // "Workbooks.Open".
    Variant book = OleCall(books, "Open", {"/tmp/a.xls"}, {{"ReadOnly", true}, {"Format", 6}});
    Variant sheet = OleGet(book, "Worksheets", {1});
    // Bounds go in pairs of low and high for each dimension, here 1..2 by 1..2.
    Variant rows = VarArrayCreate({1, 2, 1, 2});
    VarArrayPut(rows, "Name", {1, 1});
    VarArrayPut(rows, 1.5, {1, 2});
    VarArrayPut(rows, Null(), {2, 1});
    VarArrayPut(rows, VarArrayOf({1, "x"}), {2, 2});
    // This leaves two entries: the get of Range with its arguments, then the put of Value.
    OlePut(OleGet(sheet, "Range", {"A1", "B2"}), "Value", rows);
    OleCall(book, "SaveAs", {"/tmp/b.xls", 39});

    // The array is written row by row: (1,1), (1,2), (2,1), (2,2), with the nested array in its
    // own brackets. Filling it with VarArrayPut leaves no entry.
    EXPECT_EQ(host->Transcript(), (std::vector<std::string>{
                                      "CreateObject excel.application",
                                      "excel.application.DisplayAlerts := False",
                                      "excel.application.Workbooks",
                                      "excel.application.Workbooks.Count",
                                      "excel.application.Workbooks.Open(\"/tmp/a.xls\", ReadOnly := True, Format := 6)",
                                      "excel.application.Workbooks.Open.Worksheets(1)",
                                      "excel.application.Workbooks.Open.Worksheets.Range(\"A1\", \"B2\")",
                                      "excel.application.Workbooks.Open.Worksheets.Range.Value := "
                                      "[\"Name\", 1.5, Null, [1, \"x\"]]",
                                      "excel.application.Workbooks.Open.SaveAs(\"/tmp/b.xls\", 39)",
                                  }));
    // The array arrives as it was put, bounds and all.
    const Variant& stored = host->Calls()[7].Value;
    // Entry 7, counted from 0, is the put of Value. The test stops here if it holds no array,
    // since the checks below ask for its bounds.
    ASSERT_EQ(stored.VarType(), TVarType::varVariantArray);
    EXPECT_EQ(VarArrayDimCount(stored), 2);
    EXPECT_EQ(VarArrayHighBound(stored, 1), 2);
    EXPECT_TRUE(VarArraySame(stored, rows));
    EXPECT_EQ(host->Calls()[4].Named[0].Name, "ReadOnly");
}

TEST(PlatformSharedAutomation, UnservedProgramIdsAreNotAvailable)
{
    // No host is installed yet at this point, so no program id is served.
    EXPECT_FALSE(ProgIdRegistered("Word.Application"));
    try {
        CreateOleObject("Word.Application");
        // Reached when the call returns normally, so a missing exception fails the test instead of
        // passing unnoticed.
        ADD_FAILURE() << "nothing raised";
    } catch (const EOleNotAvailable& e) {
        EXPECT_NE(e.Message().find("\"Word.Application\" is not available"), std::string::npos) << e.Message();
    }
    EXPECT_THROW(GetActiveOleObject("Word.Application"), EOleNotAvailable);

    {
        // The inner block ends the holder's life before the last check of the test.
        auto host = RecordingAutomationHost::Install({"DAO.DBEngine.36"});
        EXPECT_TRUE(ProgIdRegistered("DAO.DBEngine.36"));
        // The version is part of the id: serving 36 does not serve 35.
        EXPECT_FALSE(ProgIdRegistered("DAO.DBEngine.35"));
        // Served but not running: attaching fails, so the caller creates one.
        EXPECT_THROW(GetActiveOleObject("DAO.DBEngine.36"), EOleError);
        // Once marked as running, the same id can be attached to.
        host->SetRunning("DAO.DBEngine.36");
        EXPECT_EQ(GetActiveOleObject("DAO.DBEngine.36").VarType(), TVarType::varDispatch);
    }
    // The host is gone with its holder.
    EXPECT_FALSE(ProgIdRegistered("DAO.DBEngine.36"));
}

TEST(PlatformSharedAutomation, ScriptedFailuresAndWrongValues)
{
    auto host = RecordingAutomationHost::Install({"ADODB.Connection"});
    // The scripted text must reach the caller unchanged as the message of an EOleError.
    host->Fail("ADODB.Connection.Open", "Provider cannot be found.");
    Variant connection = CreateOleObject("ADODB.Connection");
    try {
        OleCall(connection, "Open", {"Provider=X"});
        ADD_FAILURE() << "nothing raised";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.Message(), "Provider cannot be found.");
    }
    // A plain number has no members to get. In the next two lines an object will not turn into
    // text, nor take part in arithmetic.
    EXPECT_THROW(OleGet(Variant(5), "Name"), EVariantTypeCastError);
    EXPECT_THROW(connection.AsString(), EVariantTypeCastError);
    EXPECT_THROW(connection + Variant(1), EVariantError);
    EXPECT_EQ(VarTypeAsText(connection.VarType()), "Dispatch");
}
