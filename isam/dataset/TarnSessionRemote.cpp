// The remote side of a session component's activation: the engine session
// takes the component's connection settings, connects, logs in with the
// component's login event as its handler and sends its settings; the trace
// event follows the link from then on.
#include "isam/dataset/TarnSessionRemote.h"

#include "isam/dataset/TarnSession.h"
#include "isam/engine/DataSession.h"

namespace tarn {

namespace {

bool AskRemoteLogin(void* owner, std::string& user, int32_t maxUserLength, int32_t maxPasswordLength,
                    std::string& password)
{
    TTarnSession& component = *static_cast<TTarnSession*>(owner);
    // Without a login event nothing asks: the login is declined.
    bool goOn = false;
    if (component.OnRemoteLogin) {
        goOn = true;
        component.OnRemoteLogin(component, user, password, goOn);
    }
    if (user.size() > static_cast<size_t>(maxUserLength))
        user.resize(static_cast<size_t>(maxUserLength));
    if (password.size() > static_cast<size_t>(maxPasswordLength))
        password.resize(static_cast<size_t>(maxPasswordLength));
    return goOn;
}

void PassTrace(void* owner, const std::string& message)
{
    TTarnSession& component = *static_cast<TTarnSession*>(owner);
    if (component.OnRemoteTrace)
        component.OnRemoteTrace(component, message);
}

} // namespace

void ConnectRemoteEngine(TTarnSession& component, TDataSession& engine, const std::string& password)
{
    engine.SetNoCompression(component.RemoteType() == TRemoteType::rtLAN);
    engine.RemoteHost = component.RemoteHost();
    engine.RemoteAddress = component.RemoteAddress();
    engine.RemotePort = component.RemotePort();
    engine.RemoteService = component.RemoteService();
    engine.RemoteTrace = component.RemoteTrace();
    engine.RemoteUser = component.RemoteUser();
    engine.SetRemotePassword(password);
    engine.SetRemote(true);
    engine.Connect();
    engine.SetTraceHandler({&component, &PassTrace});
    engine.SetLoginHandler({&component, &AskRemoteLogin});
    try {
        engine.Login();
    } catch (...) {
        engine.SetLoginHandler({});
        throw;
    }
    engine.SetLoginHandler({});
    engine.SendSessionParams();
}

void DisconnectRemoteEngine(TDataSession& engine)
{
    engine.Logout();
    engine.SetTraceHandler({});
}

} // namespace tarn
