// Program block: sets the application title, creates the main window (the
// only window created here) and runs the message loop; the program ends when
// the main window closes, which writes the settings file.
#include "app/AppInfo.h"
#include "app/Handoffs.h"
#include "app/Main.h"
#include "app/ProgramRandom.h"
#include "app/SecretStore.h"
#include "app/Tip.h"
#include "app/log/Application.h"
#include "controls/FilterDialog.h"
#include "controls/TarnPasswordDialog.h"
#include "controls/querybuilder/DatabaseScheme.h"
#include "controls/querybuilder/SQLBuilder.h"
#include "controls/querybuilder/SchemaDataEngine.h"
#include "controls/querybuilder/SchemaItem.h"

#include <memory>

namespace {

// A datasource window's lists and SQL runner as the engine's events; the
// source outlives the engine.
void BindSchemaEngine(tavix::controls::TSchemaCustomDataEngine& engine, const tavix::app::TSchemaSource& source)
{
    engine.setObjectName("SchemaDE");
    engine.SetSQLSubType(static_cast<tavix::controls::TSQLSubType>(source.SQLSubType));
    if (source.GetItemList)
        engine.OnGetItemList = [&source](QObject*, QStringList& list) { source.GetItemList(list); };
    if (source.GetSubItemList)
        engine.OnGetSubItemList = [&source](QObject*, tavix::controls::TSchemaItem* item, QStringList& list) {
            source.GetSubItemList(item->Caption(), list);
        };
    if (source.ExecSQL)
        engine.OnExecSQL = [&source](QObject*, const QString& sql) { return source.ExecSQL(sql); };
}

} // namespace

int main(int argc, char** argv)
{
    tavix::app::TApplication application(argc, argv);
    QApplication::setApplicationName(tavix::app::ProgramTitle);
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

    // The scheme window runs the schema designer over a schema data engine
    // bound to the datasource window's lists.
    tavix::app::Handoffs().Scheme = [](const tavix::app::TSchemeRequest& request) {
        tavix::controls::TSchemaCustomDataEngine engine;
        BindSchemaEngine(engine, request.Source);
        tavix::controls::ShowDatabaseScheme(request.Owner, engine, request.Images,
                                            [](int range) { return int(tavix::app::Random(range)); });
    };

    // The SQL page's builder command runs the visual SQL builder over the
    // same kind of engine; its failures reach the application's handler.
    tavix::app::Handoffs().SQLBuilder = [](tavix::app::TSQLBuilderRequest& request) {
        tavix::controls::TSchemaCustomDataEngine engine;
        BindSchemaEngine(engine, request.Source);
        tavix::controls::TSQLBuilderDialog builder;
        builder.setObjectName("SQLBuilderDialog");
        builder.SetDataEngine(&engine);
        builder.SetSQL(request.SQL);
        builder.OnException = [](const std::exception_ptr& error) { tavix::app::HandleException(nullptr, error); };
        if (!builder.Execute(request.Owner))
            return false;
        request.SQL = builder.SQL();
        return true;
    };

    tavix::app::TMainWindowSetup setup;
    setup.Secrets = tavix::app::CreateDesktopSecretStore();
    setup.ShowTips = [](bool& showOnStartUp) { tavix::app::ShowDailyTips(showOnStartUp); };
    auto window = std::make_unique<tavix::app::TfrmMain>(std::move(setup));
    window->setAttribute(Qt::WA_QuitOnClose);
    window->showMaximized();
    const int result = application.exec();
    window.reset();
    return result;
}
