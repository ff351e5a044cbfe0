// Editing failures: an exception in BeforePost keeps the edit and the user's
// values; OnPostError may retry or abort; required fields and read-only
// datasets and fields are refused with their messages.
#include "DataSetFixture.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

// Provokes failures while records are edited, posted or deleted, and checks what is left
// afterwards: the message, the dataset state, the values typed and the number of rows. Errors come
// from handlers, from the dataset's own checks and from LockingDataSet, whose overrides throw. The
// OnPostError, OnEditError and OnDeleteError handlers steer the outcome through their action
// argument, with a retry, a silent abort or the original error as the result.
TEST(Editing, ExceptionInBeforePostKeepsTheEdit)
{
    // The same steps run for an insert and for an edit, since both must survive a failed post;
    // only the state and the final row count differ.
    for (bool inserting : {false, true}) {
        SCOPED_TRACE(inserting ? "insert" : "edit");
        TCachedDataSet dataSet;
        FillNumbered(dataSet, 3);
        dataSet.Next();
        dataSet.BeforePost = [](TDataSet&) { throw EDatabaseError("Not now"); };
        if (inserting)
            dataSet.Insert();
        else
            dataSet.Edit();
        dataSet.FieldByName("ID")->SetAsInteger(77);
        dataSet.FieldByName("Name")->SetAsString("typed");
        try {
            dataSet.Post();
            FAIL() << "the post went through";
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(error.Message(), "Not now");
        }
        EXPECT_EQ(dataSet.State(), inserting ? TDataSetState::dsInsert : TDataSetState::dsEdit);
        EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 77);
        EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "typed");
        EXPECT_TRUE(dataSet.Modified());
        // Moving away posts again, and fails again without losing anything.
        EXPECT_THROW(dataSet.Next(), EDatabaseError);
        EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "typed");
        // With the handler gone, the pending record posts as it stands, with no need to type the
        // values again.
        dataSet.BeforePost = nullptr;
        dataSet.Post();
        EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "typed");
        EXPECT_EQ(dataSet.RecordCount(), inserting ? 4 : 3);
    }
}

TEST(Editing, RequiredFieldAndPostErrorAnswers)
{
    TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    // FillNumbered adds its own definitions only when there are none, so the required Name defined
    // here stays in force.
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20, true);
    FillNumbered(dataSet, 1);
    dataSet.Append();
    dataSet.FieldByName("ID")->SetAsInteger(2);
    try {
        dataSet.Post();
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'Name' must have a value");
    }
    EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);

    int calls = 0;
    // The handler supplies the missing value before it asks for a retry; without that, the
    // repeated post would meet the same error. One call is enough, as the second attempt succeeds.
    dataSet.OnPostError = [&calls](TDataSet& ds, const tavix::sys::Exception&, TDataAction& action) {
        ++calls;
        ds.FieldByName("Name")->SetAsString("filled");
        action = TDataAction::daRetry;
    };
    dataSet.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "filled");

    dataSet.Append();
    dataSet.OnPostError = [](TDataSet&, const tavix::sys::Exception&, TDataAction& action) {
        action = TDataAction::daAbort;
    };
    // Abort replaces the original error with EAbort, and the record stays in insert mode, so it
    // still has to be cancelled.
    EXPECT_THROW(dataSet.Post(), tavix::sys::EAbort);
    EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
    dataSet.Cancel();
    // The filled row and the retried one remain; the aborted append was cancelled.
    EXPECT_EQ(dataSet.RecordCount(), 2);
}

TEST(Editing, ReadOnlyDatasetAndFieldAreRefused)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 2);
    dataSet.SetReadOnly(true);
    // All three ways into editing go through the same loop, and each must be refused before the
    // state changes.
    for (auto action : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append}) {
        try {
            (dataSet.*action)();
            FAIL();
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(error.Message(), "Cannot modify a read-only dataset");
        }
        EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    }
    dataSet.SetReadOnly(false);
    dataSet.FieldByName("Name")->SetReadOnly(true);
    // The dataset may be edited again, so the refusal that follows comes from the field alone.
    dataSet.Edit();
    try {
        dataSet.FieldByName("Name")->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'Name' cannot be modified");
    }
    dataSet.Cancel();
}

TEST(Editing, PostOutsideEditingAndDeleteOnEmpty)
{
    TCachedDataSet dataSet;
    // A count of 0 still defines the fields and opens the dataset, which leaves it open and empty.
    FillNumbered(dataSet, 0);
    try {
        dataSet.Post();
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Dataset not in edit or insert mode");
    }
    try {
        dataSet.Delete();
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Cannot perform this operation on an empty dataset");
    }
    // Edit on an empty dataset starts a new record.
    dataSet.Edit();
    EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
    dataSet.Cancel();
    // Once the dataset has a name, its messages carry it as a prefix; the ones above came without.
    dataSet.SetName("People");
    dataSet.Close();
    try {
        dataSet.Next();
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "People: Cannot perform this operation on a closed dataset");
    }
}

TEST(Editing, OnValidateSeesTheNewValueAndMayRefuseIt)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 1);
    std::string seen;
    // The handler already reads the new value through the field. If it throws, the assignment is
    // undone: "bad" is seen, but the field goes back to "good".
    dataSet.FieldByName("Name")->OnValidate = [&seen](TField& field) {
        seen = field.AsString();
        if (seen == "bad")
            throw EDatabaseError("Invalid name");
    };
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString("good");
    EXPECT_EQ(seen, "good");
    EXPECT_THROW(dataSet.FieldByName("Name")->SetAsString("bad"), EDatabaseError);
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "good");
    dataSet.Post();
}

namespace {

// Fails its first edit and every delete, as a locked record would.
class LockingDataSet : public TCachedDataSet {
public:
    // Counts the failures still to come. The first edit tests 1 and throws, leaving 0; the next
    // tests 0 and reaches the base class.
    int editFailures = 1;

protected:
    void InternalEdit() override
    {
        if (editFailures-- > 0)
            throw EDatabaseError("Record locked by another user");
        TCachedDataSet::InternalEdit();
    }
    // The base class is not called, so no row is removed and the count stays at 2.
    void InternalDelete() override { throw EDatabaseError("Record locked by another user"); }
};

} // namespace

TEST(Editing, EditAndDeleteErrorsReachTheirHandlers)
{
    LockingDataSet dataSet;
    FillNumbered(dataSet, 2);
    int editCalls = 0;
    dataSet.OnEditError = [&editCalls](TDataSet&, const tavix::sys::Exception& error, TDataAction& action) {
        ++editCalls;
        EXPECT_EQ(error.Message(), "Record locked by another user");
        // Retry runs the internal edit a second time, which now succeeds, so the handler is called
        // once and the caller sees no error.
        action = TDataAction::daRetry;
    };
    dataSet.Edit();
    EXPECT_EQ(editCalls, 1);
    EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);
    dataSet.Cancel();

    int deleteCalls = 0;
    // This handler leaves the action as it was given, and the original error then reaches the
    // caller of Delete.
    dataSet.OnDeleteError = [&deleteCalls](TDataSet&, const tavix::sys::Exception&, TDataAction&) { ++deleteCalls; };
    try {
        dataSet.Delete();
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Record locked by another user");
    }
    EXPECT_EQ(deleteCalls, 1);
    // A failed delete must change nothing: still browsing, both rows present and the first one
    // current.
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dataSet.RecordCount(), 2);
    EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 1);
}
