// The windows are opened the way the program opens them: components run
// Execute and the scripted answerer hands over the window they show, so the
// texts are those set at run time; plain windows are made and shown.
#include "app/windows_fit/WindowList.h"

#include "app/opening/ADOConnEdit.h"
#include "app/shell/About.h"
#include "app/dialogs/BlobView/BlobViewDlg.h"
#include "app/datasources/ChildADO.h"
#include "app/datasources/ChildBDE.h"
#include "app/datasources/ChildIB.h"
#include "app/datasources/ChildODBC.h"
#include "app/datasources/ChildOra.h"
#include "app/datasources/ChildTarn.h"
#include "app/datasources/ChildZeos.h"
#include "app/opening/DBLogin.h"
#include "app/dialogs/DSExplorer.h"
#include "app/dialogs/DSProperties.h"
#include "app/dialogs/DataFillOut.h"
#include "app/dialogs/Filter.h"
#include "app/dialogs/GenCode/GenDataLayerDlg.h"
#include "app/shell/Main.h"
#include "app/settings/OptionsDlg.h"
#include "app/dialogs/Order.h"
#include "app/dialogs/RenameDlg.h"
#include "app/settings/Reopen.h"
#include "app/datasources/SQLParams.h"
#include "app/shell/Tip.h"
#include "app/log/ErrorDialog.h"
#include "app/web/InetForms.h"
#include "controls/BlobEditor.h"
#include "controls/FilterDialog.h"
#include "controls/FilterTemplates.h"
#include "controls/FindDialog.h"
#include "controls/GridSetupDialog.h"
#include "controls/KVDBGrid.h"
#include "controls/querybuilder/DatabaseScheme.h"
#include "controls/querybuilder/SQLBuilder.h"
#include "controls/querybuilder/SchemaRelation.h"
#include "export/KVEMonitor.h"
#include "export/KVESave.h"
#include "export/KVESpecs.h"
#include "export/KVEStat.h"
#include "export/KVEWiz.h"
#include "export/KVEWizardForm.h"
#include "import/KVIADOConnection.h"
#include "import/KVIEBldr.h"
#include "import/KVISpecs.h"
#include "import/KVIStat.h"
#include "import/KVIWiz.h"
#include "import/KVIWizForm.h"
#include "import/SaveSpec.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/MessageDialog.h"
#include "report/KVProces.h"
#include "report/KVRFind.h"
#include "report/KVRPESet.h"
#include "report/KVRPreview.h"
#include "report/PrintKV.h"
#include "report/report_base/FakePrinterDevice.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <type_traits>

namespace tavix::app::testing {

namespace {

// Builds the list of named entries that the fit test opens, each a function that makes or fetches
// a window, shows it and passes it to the given look function. Shown and Plain make entries from a
// window class, while windows that need records, a file or several steps have a function of their
// own. A modal window blocks its caller, so the DialogScript is prepared before the run and the
// look happens inside the script's callback. Settle runs the event queue several times, since
// events handled in one round can post more, and comes before a look so that sizes are final.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The script of a window run modally: looked at once, then closed.
ui::WindowScript LookThenClose(const LookAt& look)
{
    // look is captured by reference, so the script must be used up while the entry's function is
    // still running. The reject at the end is what ends the modal run and lets the entry return.
    return [&look](QDialog& window) {
        Settle();
        look(window);
        window.reject();
    };
}

// Modal is meant for classes derived from QDialog, because Shown runs only those through Execute.
// Modeless takes any widget that can be shown and closed.
enum class TShowing { Modal, Modeless };

template <typename Window, typename... Args>
TWindowUnderTest Shown(TShowing showing, const QString& name, Args... args)
{
    // The name and the constructor arguments are copied into the function, so the entry can be
    // opened long after this call and more than once.
    return {name, [=](const LookAt& look) {
                // The window is made when the entry is opened, not when the list is built. It
                // therefore takes the application font in force at that moment, and nothing
                // carries over from an earlier opening.
                auto window = std::make_unique<Window>(args...);
                if (showing == TShowing::Modal) {
                    ui::DialogScript dialogs;
                    dialogs.ExpectWindow("", LookThenClose(look));
                    // Decided at compile time, because this branch is also compiled for plain
                    // widgets, which are not dialogs to be executed.
                    if constexpr (std::is_base_of_v<QDialog, Window>)
                        ui::Execute(*window);
                } else {
                    window->show();
                    Settle();
                    look(*window);
                    window->close();
                }
            }};
}

// A window made on its own: a dialog runs modally as the program runs it,
// any other window (and a progress window) is shown; either is looked at
// and closed.
template <typename Window, typename... Args>
TWindowUnderTest Plain(const QString& name, Args... args)
{
    // The choice rests on the class alone. A dialog that has to be shown without a modal run calls
    // Shown directly instead.
    return Shown<Window>(std::is_base_of_v<QDialog, Window> ? TShowing::Modal : TShowing::Modeless, name, args...);
}

// Three orders with a text, a number and a date: enough fields for the
// wizards' mappings, the find and setup dialogs and the grids.
struct TOrders {
    // The order of the members matters: they are destroyed from last to first, so the grid goes
    // before its source and the source before the data set it points to.
    db::TCachedDataSet DataSet;
    db::TDataSource Source;
    controls::TKVDBGrid Grid;

    TOrders()
    {
        DataSet.FieldDefs().Add("ORDER_NO", db::TFieldType::ftInteger);
        DataSet.FieldDefs().Add("CUSTOMER_NAME", db::TFieldType::ftString, 40);
        DataSet.FieldDefs().Add("SHIPPED", db::TFieldType::ftDate);
        DataSet.SetName("ORDERS");
        DataSet.CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            DataSet.Append();
            DataSet.FieldByName("ORDER_NO")->SetAsInteger(i);
            // The records run from 1 with "Customer 1" to 3 with "Customer 3". SHIPPED is not
            // given a value, so that column exists but is not filled in.
            DataSet.FieldByName("CUSTOMER_NAME")->SetAsString("Customer " + std::to_string(i));
            DataSet.Post();
        }
        // Appending leaves the cursor on the last record; this puts it back on the first before
        // the grid is attached.
        DataSet.First();
        Source.SetDataSet(&DataSet);
        Grid.SetDataSource(&Source);
        Grid.Loaded();
        Grid.resize(500, 300);
        // The grid has no parent, so it is shown as a window of its own beside the dialog under
        // test.
        Grid.show();
        Settle();
    }
    // Detaches the grid while the source and the data set still exist.
    ~TOrders() { Grid.SetDataSource(nullptr); }
};

// A report of two pages on each of two sheets.
class TTwoPageReport : public report::TKVPrintComponent {
public:
    TTwoPageReport() { AnimatedStatus = false; }
    void BuildReport() override
    {
        TKVPrintComponent::BuildReport();
        BeginDoc();
        for (int bar = 0; bar < 2; ++bar)
            for (int page = 0; page < 2; ++page) {
                // The argument is true just for the first page of the second sheet. Over the four
                // calls it is false, false, true, false, and the pages are marked "Page 1", "Page
                // 2", "Page 1", "Page 2".
                NewPage(bar > 0 && page == 0);
                PageCanvas()->TextOut(100, 100, QStringLiteral("Page %1").arg(page + 1));
            }
        EndDoc();
    }
};

// Looks at the opening step, then clicks next and looks again for as long as the step number
// changes. The step comes through a function because one wizard keeps it in a field and the other
// returns it from a method. The caller closes the window afterwards.
void LookThroughSteps(const LookAt& look, QWidget& window, QPushButton* next, const std::function<int()>& step)
{
    look(window);
    // Caps the walk at 12 clicks, so a wizard that goes round its steps cannot hang the test. With
    // the first look that makes 13 looks at most.
    for (int guard = 0; guard < 12; ++guard) {
        const int before = step();
        next->click();
        Settle();
        // An unchanged number means the wizard is on its last step or refuses to go on. Either way
        // the step was already looked at, so the walk ends without a second look.
        if (step() == before)
            break;
        look(window);
    }
}

// Only records the entries; no window is made here. An entry's name appears in the test's trace,
// so it should tell one window from the others.
std::vector<TWindowUnderTest> MakeList()
{
    std::vector<TWindowUnderTest> list;
    // The program's own windows.
    list.push_back({"main window", [](const LookAt& look) {
                        TfrmMain window;
                        window.show();
                        Settle();
                        look(window);
                        window.close();
                    }});
    list.push_back(Plain<TfrmDBTarn>("engine datasource window"));
    list.push_back(Plain<TfrmDBBDE>("BDE datasource window"));
    list.push_back(Plain<TfrmDBADO>("ADO datasource window"));
    list.push_back(Plain<TfrmDBODBC>("ODBC datasource window"));
    list.push_back(Plain<TfrmInterbase>("InterBase datasource window"));
    list.push_back(Plain<TfrmDBOracle>("Oracle datasource window"));
    list.push_back(Plain<TfrmDBZeos>("driver-pack datasource window"));
    list.push_back(Plain<TfrmDSExplorer>("datasource explorer"));
    list.push_back(Plain<TfrmDBLogin>("datasource login"));
    list.push_back(Plain<TfrmOptions>("options"));
    list.push_back(Plain<TfrmAbout>("About"));
    list.push_back({"tip of the day", [](const LookAt& look) {
                        // The tip comes at random: each one is looked at.
                        TfrmTip tip;
                        ui::DialogScript dialogs;
                        dialogs.ExpectWindow("", [&look](QDialog& window) {
                            // The cast holds because the dialog run below is the TfrmTip made at
                            // the top of this entry.
                            auto& shown = static_cast<TfrmTip&>(window);
                            for (const char* text : Tips) {
                                shown.lblTip->setText(QString::fromUtf8(text));
                                // Each text is settled before its look, so that the label has its
                                // new layout when it is measured.
                                Settle();
                                look(window);
                            }
                            // Comes after the loop, so a single modal run covers all the tips.
                            window.reject();
                        });
                        ui::Execute(tip);
                    }});
    list.push_back(Plain<TfrmDSProperties>("datasource properties"));
    list.push_back(Plain<TfrmFilter>("filter"));
    list.push_back(Plain<TfrmOrder>("order"));
    list.push_back(Plain<TfrmDataFillOut>("data fill-out"));
    // The argument is written as a QString because its type is deduced as given; a bare literal
    // would be stored in the entry as a character pointer.
    list.push_back(Plain<TRenameDialog>("rename", QString("/tmp")));
    list.push_back(Plain<TfrmSQLParams>("statement parameters"));
    list.push_back(Plain<TConnEditForm>("ADO connection"));
    list.push_back(Plain<TfrmGenDataLayer>("code generator"));
    list.push_back(Plain<TBlobViewDlg>("BLOB viewer"));
    list.push_back(Plain<TfrmKVLogErrorDialog>("error report"));
    list.push_back(Plain<TfrmKVInetUpdate>("web update"));
    list.push_back(Plain<TfrmKVILogon>("web logon"));
    list.push_back({"recent datasources", [](const LookAt& look) {
                        // Declared before the window that is built from it, so it is destroyed
                        // after that window.
                        TRecentList recent;
                        TfrmReopenList window(recent, TImageList{});
                        window.show();
                        Settle();
                        look(window);
                    }});
    list.push_back({"message boxes", [](const LookAt& look) {
                        // Short texts leave the box narrow: its title must still fit.
                        for (const auto type : {ui::TMsgDlgType::mtInformation, ui::TMsgDlgType::mtCustom,
                                                ui::TMsgDlgType::mtConfirmation, ui::TMsgDlgType::mtError}) {
                            ui::MessageRequest request;
                            request.type = type;
                            request.text = "Done.";
                            // The confirmation is looked at with three buttons and the other types
                            // with one, so both a wide and a narrow row of buttons are covered.
                            request.buttons = type == ui::TMsgDlgType::mtConfirmation
                                                  ? ui::mbYesNoCancel
                                                  : ui::TMsgDlgButtons{ui::TMsgDlgBtn::mbOK};
                            ui::MessageDialog box(request);
                            // show returns at once, unlike a modal run, so the look can follow
                            // directly and the four boxes need no script.
                            box.show();
                            Settle();
                            look(box);
                        }
                    }});

    // The grid's dialogs.
    list.push_back({"grid setup", [](const LookAt& look) {
                        // Declared before the dialog component, so the records and the grid
                        // outlive the object that points at them. The other entries that use
                        // TOrders keep the same order.
                        TOrders orders;
                        controls::TKVSetDBGridDialog dialog;
                        dialog.SetDBGrid(&orders.Grid);
                        ui::DialogScript dialogs;
                        dialogs.ExpectWindow("frmGridSetup", LookThenClose(look));
                        dialog.Execute();
                    }});
    list.push_back({"record search", [](const LookAt& look) {
                        TOrders orders;
                        controls::TKVDBFindDialog dialog;
                        dialog.SetDataSource(&orders.Source);
                        ui::DialogScript dialogs;
                        dialogs.ExpectWindow("frmFind", LookThenClose(look));
                        dialog.Execute();
                    }});
    list.push_back({"filter builder", [](const LookAt& look) {
                        TOrders orders;
                        controls::TKVDBFilterDialog dialog;
                        dialog.SetDataset(&orders.DataSet);
                        ui::DialogScript dialogs;
                        dialogs.ExpectWindow("", LookThenClose(look));
                        dialog.Execute();
                    }});
    list.push_back(Plain<controls::TfrmFilterFileDialog>("filter template file", false));
    list.push_back({"BLOB editor", [](const LookAt& look) {
                        // One window for the program's life, built on first use.
                        controls::TBlobEditor& window = controls::TBlobEditor::Instance();
                        window.show();
                        Settle();
                        look(window);
                        // The shared instance is hidden rather than destroyed, because the next
                        // opening of this entry shows the same one again.
                        window.hide();
                    }});
    list.push_back(Plain<controls::TfrmKVSQLBuilder>("SQL builder"));
    list.push_back(Plain<controls::TfrmKVRelation>("relation"));
    list.push_back(Plain<controls::TfrmDBScheme>("database scheme"));

    // Export.
    list.push_back({"export wizard", [](const LookAt& look) {
                        TOrders orders;
                        exporter::TKVEWizardDlg wizard;
                        wizard.SetDBGrid(&orders.Grid);
                        ui::DialogScript dialogs;
                        // The script is captured as well as look, since the callback adds one more
                        // expectation to it while the wizard is open.
                        dialogs.ExpectWindow("frmKVEWizard", [&look, &dialogs](QDialog& d) {
                            auto& window = static_cast<exporter::TfrmKVEWizard&>(d);
                            Settle();
                            LookThroughSteps(look, window, window.btnNext, [&window] { return window.Step; });
                            // Rejecting the wizard brings up this question, so the answer must be
                            // scripted just before the reject. Yes lets the window close and
                            // Execute return.
                            dialogs.ExpectMessage(ui::TMsgDlgType::mtConfirmation, "Abort wizard?",
                                                  ui::TModalResult::mrYes);
                            window.reject();
                        });
                        wizard.Execute();
                    }});
    list.push_back(Plain<exporter::TfrmKVESpecs>("export specifications"));
    // Calls Shown directly to have the window shown without a modal run, whatever its base class;
    // Plain would run it modally if it is a dialog.
    list.push_back(Shown<exporter::TfrmKVEProcess>(TShowing::Modeless, "export progress"));
    list.push_back(Plain<exporter::TfrmKVESaveSpec>("export specification save"));
    list.push_back(Plain<exporter::TfrmExportDlg>("export monitor"));

    // Import.
    list.push_back({"import wizard", [](const LookAt& look) {
                        TOrders orders;
                        // The directory lives until the entry ends, so the source file is there
                        // for the whole run of the wizard and is removed afterwards.
                        QTemporaryDir folder;
                        const QString source = folder.filePath("orders.csv");
                        QFile file(source);
                        file.open(QIODevice::WriteOnly);
                        // The first line repeats the three field names of TOrders, so the file's
                        // columns and the data set's fields have the same names. Two rows of data
                        // follow.
                        file.write("ORDER_NO,CUSTOMER_NAME,SHIPPED\r\n1,Ann,2026-01-02\r\n2,Bob,2026-02-03\r\n");
                        // Closing writes out what QFile still buffers, so the wizard finds the
                        // complete file.
                        file.close();
                        importer::TKVIWizardDlg wizard;
                        wizard.AnimatedStatus = false;
                        wizard.SetDataSet(&orders.DataSet);
                        wizard.SourceFileName = source.toStdString();
                        ui::DialogScript dialogs;
                        dialogs.ExpectWindow("frmKVIWizard", [&look, &wizard](QDialog& d) {
                            auto& window = static_cast<importer::TfrmKVIWizard&>(d);
                            Settle();
                            LookThroughSteps(look, window, window.btnNext, [&window] { return window.CurrentStep(); });
                            // Both flags are cleared before the close. No message is scripted for
                            // this wizard, unlike the export wizard, so a question at this point
                            // would have no prepared answer.
                            wizard.ConfirmCancelExit = false;
                            window.ExecutePressed = false;
                            window.close();
                        });
                        wizard.Execute();
                    }});
    list.push_back(Plain<importer::TfrmSpecs>("import specifications"));
    list.push_back(Plain<importer::TfrmKVIConnectionString>("import connection string"));
    list.push_back(Plain<importer::TfrmSaveSpec>("import specification save"));
    list.push_back(Plain<importer::TfrmKVIExpBuilder>("import expression builder"));
    list.push_back(Shown<importer::TfrmKVIProcess>(TShowing::Modeless, "import progress"));

    // Report.
    list.push_back({"report print and export dialogs", [](const LookAt& look) {
                        report::FakePrinterDevice printer;
                        // Made from the printer above it and destroyed before it, so the printer
                        // is there for as long as this object is.
                        report::CurrentPrinter current(printer);
                        for (const bool toPrinter : {true, false}) {
                            // A new dialog is made for each of the two passes, so the panel state
                            // of the first does not affect the second.
                            report::TfrmPrintSetup dialog;
                            dialog.SetLanguage(0);
                            dialog.ShowPrinterPanel(toPrinter);
                            dialog.Localize(0);
                            dialog.show();
                            Settle();
                            look(dialog);
                        }
                    }});
    list.push_back({"report preview", [](const LookAt& look) {
                        report::FakePrinterDevice printer;
                        report::CurrentPrinter current(printer);
                        // The report above fills four pages over two sheets, so the preview is
                        // looked at with real pages in it.
                        TTwoPageReport report;
                        ui::DialogScript dialogs;
                        dialogs.ExpectWindow("", LookThenClose(look));
                        report.Preview();
                    }});
    list.push_back(Plain<report::TfrmKVRFind>("report find"));
    list.push_back(Plain<report::TfrmKVRProcess>("report progress"));
    return list;
}

} // namespace

// The list is built on the first call and kept for the rest of the program, so the returned
// reference stays valid. Later calls, such as the one for the second font scale, get the same
// entries, which open their windows again.
const std::vector<TWindowUnderTest>& EveryWindow()
{
    static const std::vector<TWindowUnderTest> list = MakeList();
    return list;
}

} // namespace tavix::app::testing
