// The scheme window and the SQL builder as the datasource windows reach them:
// a schema data engine whose events are the window's item lists and SQL runner.
#include "app/handoffs/QueryHandoffs.h"

#include "app/handoffs/Handoffs.h"
#include "app/program/ProgramRandom.h"
#include "app/log/Application.h"
#include "controls/querybuilder/DatabaseScheme.h"
#include "controls/querybuilder/SQLBuilder.h"
#include "controls/querybuilder/SchemaDataEngine.h"
#include "controls/querybuilder/SchemaItem.h"

namespace tavix::app {

namespace {

// A datasource window's lists and SQL runner as the engine's events; the
// source outlives the engine.
void BindSchemaEngine(controls::TSchemaCustomDataEngine& engine, const TSchemaSource& source)
{
    engine.setObjectName("SchemaDE");
    engine.SetSQLSubType(static_cast<controls::TSQLSubType>(source.SQLSubType));
    if (source.GetItemList)
        engine.OnGetItemList = [&source](QObject*, QStringList& list) { source.GetItemList(list); };
    if (source.GetSubItemList)
        engine.OnGetSubItemList = [&source](QObject*, controls::TSchemaItem* item, QStringList& list) {
            source.GetSubItemList(item->Caption(), list);
        };
    if (source.ExecSQL)
        engine.OnExecSQL = [&source](QObject*, const QString& sql) { return source.ExecSQL(sql); };
}

} // namespace

void InstallQueryHandoffs()
{
    // Places are drawn from the program's random generator.
    Handoffs().Scheme = [](const TSchemeRequest& request) {
        controls::TSchemaCustomDataEngine engine;
        BindSchemaEngine(engine, request.Source);
        controls::ShowDatabaseScheme(request.Owner, engine, request.Images,
                                     [](int range) { return int(Random(range)); });
    };

    // The builder's failures reach the application's handler.
    Handoffs().SQLBuilder = [](TSQLBuilderRequest& request) {
        controls::TSchemaCustomDataEngine engine;
        BindSchemaEngine(engine, request.Source);
        controls::TSQLBuilderDialog builder;
        builder.setObjectName("SQLBuilderDialog");
        builder.SetDataEngine(&engine);
        builder.SetSQL(request.SQL);
        builder.OnException = [](const std::exception_ptr& error) { HandleException(nullptr, error); };
        if (!builder.Execute(request.Owner))
            return false;
        request.SQL = builder.SQL();
        return true;
    };
}

} // namespace tavix::app
