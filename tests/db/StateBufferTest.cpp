// Which record buffer field reads and writes address in each of the 13
// states, and what old and new values read while editing.
#include "DataSetFixture.h"

#include "platform/db/FieldClasses.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// The buffer each state should address. None means GetStateBuffer returns false and the pointer
// stays null. The other values name the accessor whose result must match: ActiveBuffer,
// CalcBuffer, TempBuffer or, for Old, OldValueBuffer.
enum class Expect { None, Active, Calc, Filter, Old };

// A dataset with one calculated field, so that it has a calculation buffer.
void MakeDataSet(ProbeDataSet& dataSet, int rows)
{
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20);
    for (int i = 0; i < dataSet.FieldDefs().Count(); ++i)
        dataSet.FieldDefs()[i].CreateField(dataSet);
    // Twice has no field definition, so the loop above does not create it. It is made by hand and
    // has to join the dataset before Open.
    auto twice = CreateFieldOfType(TFieldType::ftInteger, "Twice");
    twice->SetFieldKind(TFieldKind::fkCalculated);
    dataSet.AddField(std::move(twice));
    dataSet.OnCalcFields = [](TDataSet& ds) {
        ds.FieldByName("Twice")->SetAsInteger(ds.FieldByName("ID")->AsInteger() * 2);
    };
    dataSet.Open();
    // Each row supplies only ID and Name; Twice comes from the handler, so the row with ID 2 gives
    // 4.
    for (int id = 1; id <= rows; ++id)
        dataSet.AppendRecord({Variant(id), Variant("R" + std::to_string(id))});
    dataSet.First();
}

} // namespace

TEST(StateBuffer, EachStateAddressesItsBuffer)
{
    struct Case {
        TDataSetState state;
        Expect expect;
    };
    const Case cases[] = {
        {TDataSetState::dsInactive, Expect::None},  {TDataSetState::dsBrowse, Expect::Active},
        {TDataSetState::dsEdit, Expect::Active},     {TDataSetState::dsInsert, Expect::Active},
        {TDataSetState::dsSetKey, Expect::None},     {TDataSetState::dsCalcFields, Expect::Calc},
        {TDataSetState::dsFilter, Expect::Filter},   {TDataSetState::dsNewValue, Expect::Active},
        {TDataSetState::dsOldValue, Expect::Old},    {TDataSetState::dsCurValue, Expect::None},
        {TDataSetState::dsBlockRead, Expect::Active}, {TDataSetState::dsInternalCalc, Expect::None},
        {TDataSetState::dsOpening, Expect::None},
    };
    // Catches a state dropped from the table. It checks the count only, so a state listed twice
    // would still pass.
    ASSERT_EQ(std::size(cases), 13u);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        ProbeDataSet dataSet;
        MakeDataSet(dataSet, 3);
        dataSet.Next();
        // The real editing states are entered; the others are set for the moment.
        if (c.state == TDataSetState::dsEdit || c.state == TDataSetState::dsOldValue)
            dataSet.Edit();
        else if (c.state == TDataSetState::dsInsert)
            dataSet.Insert();
        // Set for every state, though only dsFilter may return it, so a filter buffer leaking into
        // another state would show.
        dataSet.SetFilterBuffer(dataSet.TempBuffer());
        TDataSetState saved = dataSet.State();
        // dsBrowse, dsEdit and dsInsert are already the real state here and skip this. For
        // dsOldValue the real state is dsEdit, so it is still switched, and saved then holds
        // dsEdit.
        if (c.state != saved)
            saved = dataSet.SetTempState(c.state);
        TRecordBuffer buffer = nullptr;
        bool present = dataSet.GetStateBuffer(buffer);
        TRecordBuffer old = nullptr;
        // Fetched before the state is restored, so both lookups run under dsOldValue.
        if (c.expect == Expect::Old) {
            ASSERT_TRUE(dataSet.OldValueBuffer(old));
        }
        // The expected buffers below are read in the real state again, not in the temporary one.
        dataSet.RestoreState(saved);
        switch (c.expect) {
        case Expect::None:
            EXPECT_FALSE(present);
            EXPECT_EQ(buffer, nullptr);
            break;
        case Expect::Active:
            EXPECT_TRUE(present);
            EXPECT_EQ(buffer, dataSet.ActiveBuffer());
            break;
        case Expect::Calc:
            EXPECT_TRUE(present);
            EXPECT_EQ(buffer, dataSet.CalcBuffer());
            break;
        case Expect::Filter:
            EXPECT_TRUE(present);
            EXPECT_EQ(buffer, dataSet.TempBuffer());
            break;
        case Expect::Old:
            EXPECT_TRUE(present);
            EXPECT_EQ(buffer, old);
            // Were the two the same memory, typing into the record would overwrite its old value.
            EXPECT_NE(buffer, dataSet.ActiveBuffer());
            break;
        }
    }
}

TEST(StateBuffer, BrowsingAnEmptyDatasetHasNoBuffer)
{
    ProbeDataSet dataSet;
    MakeDataSet(dataSet, 0);
    TRecordBuffer buffer = nullptr;
    // The state is dsBrowse, which has a buffer in the table above, but without a record there is
    // none. Field reads then give null or an empty string instead of an error.
    EXPECT_FALSE(dataSet.GetStateBuffer(buffer));
    EXPECT_TRUE(dataSet.FieldByName("ID")->IsNull());
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "");
}

TEST(StateBuffer, OldAndNewValuesWhileEditing)
{
    ProbeDataSet dataSet;
    MakeDataSet(dataSet, 2);
    TField* name = dataSet.FieldByName("Name");
    // Before any edit the old value is simply the current one.
    EXPECT_EQ(name->OldValue().AsString(), "R1");
    dataSet.Edit();
    name->SetAsString("typed");
    EXPECT_EQ(name->OldValue().AsString(), "R1");
    EXPECT_EQ(name->NewValue().AsString(), "typed");
    EXPECT_EQ(name->AsString(), "typed");
    // SetNewValue writes the same value that SetAsString does, and the old value does not follow
    // it.
    name->SetNewValue(Variant("via new value"));
    EXPECT_EQ(name->AsString(), "via new value");
    EXPECT_EQ(name->OldValue().AsString(), "R1");
    name->SetNewValue(Variant("typed"));
    // Reading old and new values must leave the dataset in its editing state.
    EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);
    dataSet.Post();
    // Posting makes the typed text the baseline for the next old value.
    EXPECT_EQ(name->OldValue().AsString(), "typed");
    dataSet.Insert();
    EXPECT_TRUE(name->OldValue().IsNull()) << "a new record has no old value";
    dataSet.Cancel();
}

TEST(StateBuffer, FieldWritesOutsideEditingAreRefused)
{
    ProbeDataSet dataSet;
    MakeDataSet(dataSet, 2);
    try {
        dataSet.FieldByName("Name")->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Dataset not in edit or insert mode");
    }
    try {
        // Being calculated does not help Twice here: in browse state it is refused with the same
        // message as a data field.
        dataSet.FieldByName("Twice")->SetAsInteger(5);
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Dataset not in edit or insert mode");
    }
    // In the calculation state calculated fields are written, data fields are not.
    dataSet.OnCalcFields = [](TDataSet& ds) { ds.FieldByName("ID")->SetAsInteger(0); };
    // Moving to the next record runs the handler above, and its refused write to ID comes out
    // through Next.
    EXPECT_THROW(dataSet.Next(), EDatabaseError);
}
