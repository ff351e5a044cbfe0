// Paradox tables through the library binding: a table made by a small
// program linked with the library itself is read, and our edits read back
// by that program.

#include "platform/access/bde/ParadoxFile.h"
#include "platform/access/bde/Table.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavix::access::bde;
using tavix::test::RunProgram;
using tavix::test::ScratchFolder;

#ifdef PX_ORACLE
TEST(AccessBdeParadox, OracleTableReadsAndOurEditsReadBack) {
    ScratchFolder folder;
    std::string name = folder.File("PEOPLE.DB");
    ASSERT_TRUE(RunProgram(PX_ORACLE, {"make", name}).Succeeded());
    {
        auto t = TParadoxFile::Open(name, false);
        ASSERT_EQ(t->RecordCount(), 3);
        const char* expected[3][4] = {
            {"1", "Ada", "10.25", "20000229"}, {"2", "Bob", "20.5", "20010228"}, {"3", "Cyd", "30.75", "20020227"}};
        for (int r = 0; r < 3; ++r)
            for (int f = 0; f < 4; ++f)
                EXPECT_EQ(t->Get(r, f), std::optional<std::string>(expected[r][f])) << r << " " << f;
        EXPECT_EQ(t->FieldIndex("name"), 1);
        t->Put(1, 1, std::string("Bea"));
        t->Put(2, 1, std::nullopt);
        EXPECT_THROW(t->Put(2, 2, std::nullopt), EDbfError);
        t->Put(2, 2, std::string("-0.5"));
        t->Append({std::string("4"), std::string("Dan"), std::string("1.5"), std::string("18991231")});
        EXPECT_THROW(t->Put(0, 1, std::string(21, 'x')), EDbfError);
        EXPECT_THROW(t->Get(9, 0), EDbfError);
    }
    auto dump = RunProgram(PX_ORACLE, {"dump", name});
    ASSERT_TRUE(dump.Succeeded());
    EXPECT_EQ(dump.Output, "1|Ada|10.25|20000229\n2|Bea|20.5|20010228\n3|NULL|-0.5|20020227\n4|Dan|1.5|18991231\n");
}

TEST(AccessBdeParadox, ATableOpensByItsExtensionAndASecondaryIndexMakesItReadOnly) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(PX_ORACLE, {"make", folder.File("PEOPLE.DB")}).Succeeded());
    TSession session;
    TDatabase db(session);
    db.DatabaseName = folder.Path();
    db.AliasFileName = folder.File("none.ini");
    {
        TTable t(db);
        t.TableName = "PEOPLE.DB";
        t.IndexFieldNames = "Amount";
        t.Open();
        ASSERT_TRUE(t.IsParadox());
        t.SetValue(0, "Amount", std::string("99"));
        std::vector<std::string> names;
        for (uint32_t r : t.Order()) names.push_back(*t.Value(r, "Name"));
        EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Cyd", "Ada"}));
    }
    folder.Write("PEOPLE.X02", std::string(2048, '\0'));
    TTable t(db);
    t.TableName = "PEOPLE.DB";
    t.Open();
    ASSERT_EQ(t.IndexDefs().size(), 1u);
    EXPECT_THROW(t.SetValue(0, "Name", std::string("x")), EDbfError);
    EXPECT_EQ(*t.Value(0, "Amount"), "99");
}

TEST(AccessBdeParadox, PackRewritesThroughTheLibraryAndAFailureLeavesTheTable) {
    ScratchFolder folder;
    std::string name = folder.File("PEOPLE.DB");
    ASSERT_TRUE(RunProgram(PX_ORACLE, {"make", name}).Succeeded());
    {
        TSession session;
        TDatabase db(session);
        db.DatabaseName = folder.Path();
        db.AliasFileName = folder.File("none.ini");
        TTable t(db);
        t.TableName = "PEOPLE.DB";
        t.Exclusive = true;
        t.Open();
        t.DeleteRecord(1);
    }
    std::string before = folder.Read("PEOPLE.DB");
    EXPECT_THROW(TParadoxFile::Pack(name,
                                    [](std::string_view step) {
                                        if (step == "complete") throw EDbfError("injected failure");
                                    }),
                 EDbfError);
    EXPECT_TRUE(folder.Read("PEOPLE.DB") == before);
    EXPECT_FALSE(std::filesystem::exists(folder.File("PEOPLE~pack.DB")));
    TParadoxFile::Pack(name);
    auto dump = RunProgram(PX_ORACLE, {"dump", name});
    ASSERT_TRUE(dump.Succeeded());
    EXPECT_EQ(dump.Output, "1|Ada|10.25|20000229\n3|Cyd|30.75|20020227\n");
}
#endif

TEST(AccessBdeParadox, ADamagedFileIsRefused) {
    ScratchFolder folder;
    folder.Write("X.DB", std::string(4096, '\0'));
    EXPECT_THROW(TParadoxFile::Open(folder.File("X.DB"), true), EDbfError);
}
