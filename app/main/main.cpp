// Program block: sets the application title, creates the main window (the
// only window created here) and runs the message loop; the program ends when
// the main window closes, which writes the settings file.
#include "app/program/AppInfo.h"
#include "app/datasources/ChildBDE.h"
#include "app/opening/DatasourceOpener.h"
#include "app/handoffs/ExportHandoff.h"
#include "app/handoffs/Handoffs.h"
#include "app/handoffs/ImportHandoff.h"
#include "app/shell/Main.h"
#include "app/datasources/ODBCError.h"
#include "app/handoffs/PrintHandoff.h"
#include "app/handoffs/QueryHandoffs.h"
#include "app/settings/SecretStore.h"
#include "app/shell/Tip.h"
#include "app/log/Application.h"
#include "controls/FilterDialog.h"
#include "controls/TarnPasswordDialog.h"

#include <memory>

int main(int argc, char** argv)
{
    tavix::app::TApplication application(argc, argv);
    QApplication::setApplicationName(tavix::app::ProgramTitle);
    // The ODBC pack's handler comes first; the main window's exception
    // logger, created later, calls it before its own work.
    tavix::app::InstallODBCErrorHandler();
    // An encrypted engine table asks its session for a password in this window.
    tavix::controls::InstallTarnPasswordDialog();

    // The filter window's "..." builds its text with the filter builder.
    tavix::app::Handoffs().FilterBuilder = [](tavix::app::TFilterBuilderRequest& request) {
        tavix::controls::TKVDBFilterDialog builder;
        builder.SetCaption(request.Caption);
        builder.SetFilterMode(tavix::controls::TKVFilterMode::fmExpression);
        builder.SetDataset(request.DataSet);
        builder.SetExpression(request.Expression);
        if (!builder.Execute())
            return false;
        request.Expression = builder.Expression();
        return true;
    };

    // The scheme window and the SQL builder over the datasource window's lists.
    tavix::app::InstallQueryHandoffs();

    // The grid frame's print command lays its grid out as a table report.
    tavix::app::InstallPrintHandoff();
    tavix::app::InstallExportHandoff();

    // The datasource window's import command runs the import wizard.
    tavix::app::InstallImportHandoff();

    tavix::app::TMainWindowSetup setup;
    setup.Secrets = tavix::app::CreateDesktopSecretStore();
    setup.Opening = tavix::app::CreateDatasourceOpening();
    // The information page reports the desktop-table layer.
    setup.ReadBDEInformation = tavix::app::ReadBDEInformation;
    setup.ShowTips = [](bool& showOnStartUp, QWidget* owner) { tavix::app::ShowDailyTips(showOnStartUp, owner); };
    auto window = std::make_unique<tavix::app::TfrmMain>(std::move(setup));
    window->setAttribute(Qt::WA_QuitOnClose);
    window->showMaximized();
    const int result = application.exec();
    window.reset();
    return result;
}
