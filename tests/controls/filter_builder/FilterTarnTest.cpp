// The builder's text applied to an engine table: the engine's filter types
// its operands against the fields, so every condition the window builds on a
// numeric or text field must pass that check and select the right records.
#include "controls/FilterDialog.h"

#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TarnTable.h"
#include "isam/tarn_tables/TablesTestSupport.h"
#include "platform/db/Field.h"
#include "platform/ui/DialogScript.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace tarn::test {
namespace {

using tavix::controls::TfrmFilterDialog;
using tavix::controls::TKVDBFilterDialog;
using tavix::controls::TKVFilterMode;

struct Condition {
    const char* field;
    int condition;
    const char* value;
    bool isAnd = true;
};

class FilterBuilderTarn : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sessions().FindSession({})->SetActive(true);
        TDataSession& engine = *Sessions().FindSession({})->EngineSession();
        TDataDirectory& directory = engine.OpenDirectory("", folder_.Path());
        TDataCursor cursor(directory);
        cursor.SetTableName("PEOPLE");
        cursor.SetExclusive(true);
        cursor.CreateTable(MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                           {"NAME", TEngineDataType::edtString, 30},
                                           {"CREDIT", TEngineDataType::edtFloat}}));
        engine.CloseDirectory(&directory);

        database_.SetDatabaseName("dbFilterBuilder");
        database_.SetDirectory(folder_.Path());
        table_.SetDatabaseName("dbFilterBuilder");
        table_.SetTableName("PEOPLE");
        table_.Open();
        const struct {
            int id;
            const char* name;
            double credit;
        } rows[] = {{1, "Ann", 1500.5}, {2, "Bob", 250}, {3, "1000", 980.25}, {4, "Dee", 3200}};
        for (const auto& row : rows) {
            table_.Append();
            table_.FieldByName("ID")->SetAsInteger(row.id);
            table_.FieldByName("NAME")->SetAsString(row.name);
            table_.FieldByName("CREDIT")->SetAsFloat(row.credit);
            table_.Post();
        }
    }

    // Builds the conditions in the window, filters the table with the text
    // and answers the IDs of the records it keeps.
    std::string FilteredIds(const std::vector<Condition>& conditions)
    {
        // The window starts from the table's filter: each case starts empty.
        table_.SetFiltered(false);
        table_.SetFilter("");
        TKVDBFilterDialog dialog;
        dialog.SetDataset(&table_);
        dialog.SetFilterMode(TKVFilterMode::fmFilterDataset);
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
            auto& window = static_cast<TfrmFilterDialog&>(d);
            for (const Condition& c : conditions) {
                (c.isAnd ? window.rbAND : window.rbOR)->setChecked(true);
                window.cbFilterField->setCurrentIndex(window.FindFieldEntry(c.field));
                window.cbFilterCondition->setCurrentIndex(c.condition);
                window.edFilterValue->setText(c.value);
                window.btnFilterAdd->click();
            }
            window.btnOk->click();
        });
        EXPECT_TRUE(dialog.Execute());
        std::string ids;
        for (table_.First(); !table_.Eof(); table_.Next())
            ids += (ids.empty() ? "" : ",") + table_.FieldByName("ID")->AsString();
        return ids;
    }

    TTablesFolder folder_;
    TTarnComponentOwner owner_;
    TTarnDatabase database_{&owner_};
    TTarnTable table_{&owner_};
};

TEST_F(FilterBuilderTarn, ConditionsOnNumbersAndTextsFilterTheTable)
{
    using namespace tavix::controls;
    const struct {
        std::vector<Condition> conditions;
        const char* ids;
    } cases[] = {
        {{{"CREDIT", fcGreaterThan, "1000"}}, "1,4"},
        {{{"CREDIT", fcNoGreater, "980.25"}, {"ID", fcEqual, "4", false}}, "2,3,4"},
        {{{"ID", fcNotEqual, "2"}, {"CREDIT", fcLessThan, "-1", false}}, "1,3,4"},
        // Digits typed for a text field stay a text.
        {{{"NAME", fcEqual, "1000"}}, "3"},
        {{{"ID", fcBetween, "2 3"}, {"NAME", fcEqual, "Bob"}}, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids);
        EXPECT_EQ(FilteredIds(c.conditions), c.ids);
        EXPECT_TRUE(table_.Filtered());
    }
}

} // namespace
} // namespace tarn::test
