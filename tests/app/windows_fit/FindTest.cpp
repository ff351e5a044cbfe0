// The grid frame's Find button when nothing matches: the record the user was
// on stays current, and a message says that nothing was found.
#include "app/settings/Options.h"
#include "app/datasources/frameData.h"
#include "controls/DBNavigator.h"
#include "controls/FindDialog.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DialogScript.h"

#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace tavix::app::testing {

TEST(WindowsFitFind, NoMatchStaysOnTheRecordAndSaysSo)
{
    db::TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("NAME", db::TFieldType::ftString, 20, false);
    dataSet.CreateDataSet();
    for (const char* name : {"Ann", "Bob", "Cid"}) {
        dataSet.Append();
        dataSet.FieldByName("NAME")->SetAsString(name);
        dataSet.Post();
    }
    dataSet.First();
    dataSet.Next();
    db::TDataSource source;
    source.SetDataSet(&dataSet);
    TTavixOptions options;
    TframeGrid frame;
    frame.Options = &options;
    frame.SetDataSource(&source);

    // In all fields from the first record: the record scan; then in one
    // field: the dataset's locate.
    for (bool oneField : {false, true}) {
        SCOPED_TRACE(oneField ? "one field" : "all fields");
        ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmFind", [oneField](QDialog& d) {
            auto& window = dynamic_cast<controls::TfrmFind&>(d);
            window.edValue->setText("Zed");
            (oneField ? window.rbOneField : window.rbAllFields)->setChecked(true);
            d.accept();
        });
        dialogs.ExpectMessage(ui::TMsgDlgType::mtInformation, controls::SRecordNotFound, ui::TModalResult::mrOk);
        frame.KVDBNavigatorClick(frame.KVDBNavigator, controls::TKVNavigateBtn::sbFind);
        dialogs.VerifyAllConsumed();
        EXPECT_FALSE(dataSet.Eof());
        EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Bob");
    }
    frame.SetDataSource(nullptr);
}

} // namespace tavix::app::testing
