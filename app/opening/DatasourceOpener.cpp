// Creating, connecting and captioning a datasource window, and the layers
// this build can open.
#include "app/opening/DatasourceOpener.h"

#include "app/datasources/ChildADO.h"
#include "app/datasources/ChildBDE.h"
#include "app/datasources/ChildDS.h"
#include "app/datasources/ChildIB.h"
#include "app/datasources/ChildODBC.h"
#include "app/datasources/ChildOra.h"
#include "app/datasources/ChildTarn.h"
#include "app/datasources/ChildZeos.h"
#include "app/settings/ConnectionText.h"
#include "app/opening/DBLogin.h"
#include "app/log/Application.h"
#include "platform/access/bde/AliasFile.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/oci/OracleHomes.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>

namespace tavix::app {

namespace {

// Keeps a registry from datasource kind to a window factory, a connect step and a release step,
// and drives every opening through it. CreateDatasourceOpening fills the registry and, as a side
// effect, the shared LoginLists() that the login dialog reads, so it has to run before that dialog
// can offer aliases, drivers or Oracle homes. OpenDatasource then looks up the kind, creates the
// window, gives it to the host and connects it. A connect error is turned into a masked message
// here, and the window stays with the host whether or not the connect succeeds.
QString ConnectFailure(const std::exception_ptr& failure, const QString& password)
{
    // This text survives when the thrown object is not a std::exception, since the catch-all below
    // leaves it untouched.
    std::string message = "Unknown error";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    // A library that echoes the login back must not put the password on screen.
    return QString::fromStdString(access::MaskSecret(message, password.toStdString()));
}

QStringList ToList(const std::vector<std::string>& names)
{
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list;
}

// Each layer's Connect and Release cast the window down without a check. That holds because
// OpenDatasource passes them only the window made by CreateWindow of the same entry, so the three
// functions of an entry must name the same window class.
void RegisterBDE(TDatasourceOpener& opener)
{
    opener.Register(dkBDE, {
        [] { return new TfrmDBBDE; },
        [](TfrmDBChild& window, const TDBPickItem& item) { static_cast<TfrmDBBDE&>(window).OpenDatasource(item); },
        [](TfrmDBChild& window) { static_cast<TfrmDBBDE&>(window).dbServer.Close(); },
    });
    // A TAliasFile is built for each call and lives until ToList has copied the names, so no alias
    // list is kept between calls.
    LoginLists().Aliases = [] { return ToList(access::bde::TAliasFile().Names()); };
    LoginLists().AliasParams = [](const QString& alias) {
        QMap<QString, QString> params;
        for (const auto& param : BDEAliasParams(alias))
            params.insert(param.first, param.second);
        return params;
    };
}

void RegisterADO(TDatasourceOpener& opener)
{
    opener.Register(dkADO, {
        [] { return new TfrmDBADO; },
        [](TfrmDBChild& window, const TDBPickItem& item) { static_cast<TfrmDBADO&>(window).OpenDatasource(item); },
        [](TfrmDBChild& window) { static_cast<TfrmDBADO&>(window).ADOConnection.Close(); },
    });
}

void RegisterODBC(TDatasourceOpener& opener)
{
    opener.Register(dkODBC, {
        [] { return new TfrmDBODBC; },
        [](TfrmDBChild& window, const TDBPickItem& item) { static_cast<TfrmDBODBC&>(window).OpenDatasource(item); },
        [](TfrmDBChild& window) { static_cast<TfrmDBODBC&>(window).mDataBase.Close(); },
    });
    // The session is local to the call: the names are copied into the QStringList before it is
    // destroyed, and the dialog holds no ODBC session between two requests.
    LoginLists().DataSources = [] {
        access::odbc::TmSession session;
        return ToList(session.DataSourceNames());
    };
    LoginLists().Drivers = [] {
        access::odbc::TmSession session;
        return ToList(session.DriverNames());
    };
}

// Besides the window, this layer provides the two Oracle lists and the setter for the home. The
// setter acts through access::oci and not on a window, so it can be called before any Oracle
// window exists.
void RegisterOracle(TDatasourceOpener& opener)
{
    opener.Register(dkOracle, {
        [] { return new TfrmDBOracle; },
        [](TfrmDBChild& window, const TDBPickItem& item) { static_cast<TfrmDBOracle&>(window).OpenDatasource(item); },
        [](TfrmDBChild& window) { static_cast<TfrmDBOracle&>(window).OracleSession.LogOff(); },
    });
    LoginLists().OracleHomes = [] { return ToList(access::oci::OracleHomes()); };
    LoginLists().NetServiceNames = [] { return ToList(access::oci::NetServiceNames()); };
    LoginLists().SetOracleHome = [](const QString& home) { access::oci::SetOracleHome(home.toStdString()); };
}

void RegisterTarn(TDatasourceOpener& opener)
{
    opener.Register(dkISAM, {
        [] { return new TfrmDBTarn; },
        [](TfrmDBChild& window, const TDBPickItem& item) { static_cast<TfrmDBTarn&>(window).OpenDatasource(item); },
        [](TfrmDBChild& window) { static_cast<TfrmDBTarn&>(window).TarnDatabase.Close(); },
    });
}

void RegisterInterBase(TDatasourceOpener& opener)
{
    opener.Register(dkInterBase, {
        [] { return new TfrmInterbase; },
        [](TfrmDBChild& window, const TDBPickItem& item) { static_cast<TfrmInterbase&>(window).OpenDatasource(item); },
        [](TfrmDBChild& window) { static_cast<TfrmInterbase&>(window).dbIB.Close(); },
    });
}

void RegisterDriverPack(TDatasourceOpener& opener)
{
    opener.Register(dkDriverPack, {
        [] { return new TfrmDBZeos; },
        [](TfrmDBChild& window, const TDBPickItem& item) {
            // Unlike the other layers, whose windows have their own OpenDatasource, this one
            // copies the item into the component field by field. Connect takes no arguments, so
            // whatever it needs must be set before it is called.
            auto& zcDatabase = static_cast<TfrmDBZeos&>(window).zcDatabase;
            zcDatabase.Disconnect();
            zcDatabase.Protocol = item.Protocol.toStdString();
            zcDatabase.HostName = item.Host.toStdString();
            zcDatabase.Port = item.Port;
            zcDatabase.Database = item.DBName.toStdString();
            zcDatabase.User = item.UserName.toStdString();
            zcDatabase.SetPassword(item.Password.toStdString());
            // A negative dialect means none was given. With SQLDialect 3 the property "dialect=3"
            // is added, 0 is passed on as "dialect=0", and -1 adds nothing.
            if (item.SQLDialect >= 0)
                zcDatabase.Properties.push_back("dialect=" + std::to_string(item.SQLDialect));
            zcDatabase.Connect();
        },
        [](TfrmDBChild& window) { static_cast<TfrmDBZeos&>(window).zcDatabase.Disconnect(); },
    });
}

} // namespace

void TDatasourceOpener::Register(std::uint8_t kind, TLayerOpening layer)
{
    FLayers[kind] = std::move(layer);
}

bool TDatasourceOpener::ExecuteDBLogin(TDBPickItem& choice)
{
    // The app:: prefix is needed: inside this method the plain name finds the method itself and
    // hides the free function. The fields go in by reference, so the dialog works directly on the
    // caller's choice.
    return app::ExecuteDBLogin(choice.DBType, choice.DBName, choice.UserName, choice.Protocol, choice.Port,
        choice.Host, choice.SQLDialect, choice.IsAlias, choice.Password);
}

bool TDatasourceOpener::OpenDatasource(TDatasourceWindowHost& host, const TDBPickItem& item)
{
    // These kinds are turned down without a message, before the registry is consulted, so
    // registering a layer for one of them would not make it open.
    if (item.DBType == dkAdvantage || item.DBType > dkDriverPack)
        return false;
    auto found = FLayers.find(item.DBType);
    // Reached when the kind is in range but this opener was given no layer for it, which can
    // happen when an opener is filled by hand through Register.
    if (found == FLayers.end()) {
        ui::MessageDlg("Selected database type is not supported now.", ui::TMsgDlgType::mtWarning,
            {ui::TMsgDlgBtn::mbOK});
        return false;
    }
    const TLayerOpening& layer = found->second;
    // Creation runs outside the try block: if it throws, the exception goes to the caller and the
    // host has received no window.
    TfrmDBChild* window = layer.CreateWindow();
    window->setWindowTitle("Connecting to database...");
    // The host owns the window from here on, which is why the failure path below never deletes it.
    host.AddChild(window);
    try {
        layer.Connect(*window, item);
    } catch (...) {
        const QString message = ConnectFailure(std::current_exception(), item.Password);
        try {
            // Release runs in its own try so that an error from closing a half-open connection
            // cannot skip SetConnected(false) and the message box.
            layer.Release(*window);
        } catch (...) {
            // The connection is gone either way; the connect's error is the one to show.
        }
        window->SetConnected(false);
        ui::MessageDlg(message, ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return false;
    }
    // Set before the listing starts, so that an error thrown there finds the window already marked
    // as connected.
    window->SetConnected(true);
    // A failed listing must not pass for an empty database: it shows its
    // error, and the window stays connected.
    try {
        // A connection string's password stays out of the caption.
        window->setWindowTitle("Connected to " + StripPasswordKeys(item.DBName) + (item.UserName.isEmpty() ? QString() : " as " + item.UserName));
        window->rgDBIServerClick();
        window->show();
    } catch (...) {
        ShowException(std::current_exception());
    }
    // Also reached after a failed listing: the result tells whether the connection stands, not
    // whether its contents could be shown.
    return true;
}

std::shared_ptr<TDatasourceOpener> CreateDatasourceOpening()
{
    // Each call below writes its own kind and its own lists, so their order does not matter.
    auto opener = std::make_shared<TDatasourceOpener>();
    RegisterBDE(*opener);
    RegisterADO(*opener);
    RegisterODBC(*opener);
    RegisterOracle(*opener);
    RegisterTarn(*opener);
    RegisterInterBase(*opener);
    RegisterDriverPack(*opener);
    return opener;
}

} // namespace tavix::app
