// The import's parameter collection: automatic names, the caption that
// follows the name, assignment in one update bracket and look-up with case.
#include "import/KVIPars.h"

#include <gtest/gtest.h>

using namespace tavix::importer;

namespace {

// Counts the change announcements that reach the collection's owner.
class CountingParameters : public TKVIParameters {
public:
    // One entry for each announcement, in order: the changed item, or null when the change
    // concerns the collection as a whole.
    std::vector<TKVIParameter*> updates;

protected:
    void Update(TKVIParameter* item) override { updates.push_back(item); }
};

} // namespace

TEST(ImportExprParameters, NamesAndCaptions)
{
    TKVIParameters parameters;
    // The tests keep references to items while more are added or others deleted, so an item must
    // not move in memory when the collection changes.
    TKVIParameter& first = parameters.Add();
    TKVIParameter& second = parameters.Add();
    EXPECT_EQ(first.Name(), "Parameter1");
    EXPECT_EQ(first.Caption(), "Parameter1");
    EXPECT_EQ(second.Name(), "Parameter2");
    EXPECT_EQ(second.Caption(), "Parameter2");
    // The index counts from 0, while the number in the automatic name counts from 1.
    EXPECT_EQ(second.Index(), 1);
    EXPECT_EQ(first.ParameterEditor(), TKVIParameterEditor::ipeEdit);
    EXPECT_EQ(first.ParameterMode(), TKVIParameterMode::ipmCalculateAndAsk);
    EXPECT_FALSE(first.Required());
    EXPECT_TRUE(first.Expression().empty());
    EXPECT_TRUE(first.Description().empty());
    EXPECT_TRUE(first.ParamPromptValues().empty());
    EXPECT_TRUE(first.Value().IsEmpty());

    // The caption follows the name until it is set to something else.
    first.SetName("Amount");
    EXPECT_EQ(first.Caption(), "Amount");
    first.SetCaption("Amount due");
    first.SetName("Total");
    EXPECT_EQ(first.Name(), "Total");
    EXPECT_EQ(first.Caption(), "Amount due");
    // Setting the caption to the current name makes it follow again: both are "Total" here, so the
    // next SetName carries the caption along to "Sum".
    first.SetCaption("Total");
    first.SetName("Sum");
    EXPECT_EQ(first.Caption(), "Sum");

    // A third item counts the collection again, whatever the others are named.
    EXPECT_EQ(parameters.Add().Name(), "Parameter3");
}

TEST(ImportExprParameters, FindIsExactAndItemsChecked)
{
    TKVIParameters parameters;
    parameters.Add();
    TKVIParameter& second = parameters.Add();
    // Makes a second item named "Parameter2"; duplicates are allowed, and Find must return the one
    // that comes first.
    parameters.Add().SetName("Parameter2");
    EXPECT_EQ(parameters.Find("Parameter2"), &second);
    EXPECT_EQ(parameters.Find("parameter2"), nullptr);
    EXPECT_EQ(parameters.Find(""), nullptr);
    EXPECT_EQ(&parameters.Items(1), &second);
    try {
        // With three items the last valid index is 2, so 3 is the first one out of range.
        parameters.Items(3);
        ADD_FAILURE() << "no error";
    } catch (const tavix::sys::Exception& error) {
        EXPECT_EQ(error.Message(), "List index out of bounds (3)");
    }
    // Deleting the first item moves the rest down, so the reference still names the same item but
    // its index drops from 1 to 0.
    parameters.Delete(0);
    EXPECT_EQ(parameters.Count(), 2);
    EXPECT_EQ(second.Index(), 0);
}

TEST(ImportExprParameters, AssignInOneUpdate)
{
    CountingParameters parameters;
    TKVIParameter& source = parameters.Add();
    TKVIParameter& target = parameters.Add();
    source.SetName("Country");
    source.SetCaption("Country of sale");
    source.SetExpression("'DE'");
    source.SetDescription("Two letters");
    source.SetParamPromptValues({"DE", "FR"});
    source.SetParameterEditor(TKVIParameterEditor::ipeCombobox);
    source.SetParameterMode(TKVIParameterMode::ipmAsk);
    source.SetRequired(true);
    source.SetValue(Variant("FR"));
    // Drops the announcements of the setters above, so that those of Assign stand alone.
    parameters.updates.clear();

    target.Assign(source);
    // Assign changes many properties but announces once, with null in place of the item, because
    // its changes are bracketed in one update.
    EXPECT_EQ(parameters.updates, std::vector<TKVIParameter*>{nullptr});
    // The bracket must be closed again; a count left above 0 would hold back later announcements.
    EXPECT_EQ(parameters.UpdateCount(), 0);
    EXPECT_EQ(target.Name(), "Country");
    EXPECT_EQ(target.Caption(), "Country of sale");
    EXPECT_EQ(target.Expression(), "'DE'");
    EXPECT_EQ(target.Description(), "Two letters");
    EXPECT_EQ(target.ParamPromptValues(), (std::vector<std::string>{"DE", "FR"}));
    EXPECT_EQ(target.ParameterEditor(), TKVIParameterEditor::ipeCombobox);
    EXPECT_EQ(target.ParameterMode(), TKVIParameterMode::ipmAsk);
    EXPECT_TRUE(target.Required());
    // Assign leaves the value out: the source holds "FR", yet the target stays empty.
    EXPECT_TRUE(target.Value().IsEmpty());

    // Outside a bracket each change is announced for its item.
    parameters.updates.clear();
    target.SetRequired(false);
    EXPECT_EQ(parameters.updates, std::vector<TKVIParameter*>{&target});
}
