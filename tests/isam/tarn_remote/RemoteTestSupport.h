// Helpers of the remote-session tests: a scratch folder served by the test
// server, a client session pointed at it, and the engine error code a call
// raises.
#pragma once

#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataSession.h"
#include "support/ScratchFolder.h"
#include "support/TarnTestServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tarn::test {

// The engine code a call raised; 0 when it raised nothing, -1 for any other
// exception.
inline int ErrorCodeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ETarnEngineError& error) {
        return error.ErrorCode;
    } catch (...) {
        return -1;
    }
    return 0;
}

inline ETarnEngineError ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ETarnEngineError& error) {
        return error;
    }
    ADD_FAILURE() << "no engine error was raised";
    RaiseEngineError(TARN_NONE);
}

struct TRemoteFixture {
    explicit TRemoteFixture(int64_t version = 32400) : Server(Folder.Path(), version) {}
    // A remote session for the test server, not yet connected.
    std::unique_ptr<TDataSession> NewSession(bool compress = false)
    {
        auto session = std::make_unique<TDataSession>();
        session->SetRemote(true);
        session->SetNoCompression(!compress);
        session->RemoteAddress = "127.0.0.1";
        session->RemotePort = Server.Port();
        session->RemoteUser = "admin";
        session->SetRemotePassword("secret");
        return session;
    }
    // Connected, logged in and told its settings, as the session component
    // leaves it.
    std::unique_ptr<TDataSession> LoggedIn(bool compress = false)
    {
        auto session = NewSession(compress);
        session->Connect();
        session->Login();
        session->SendSessionParams();
        return session;
    }
    tavix::test::ScratchFolder Folder{"tarn-remote-"};
    tavix::test::TarnTestServer Server;
};

} // namespace tarn::test
