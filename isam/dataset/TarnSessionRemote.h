// A remote session component's engine session: connected, logged in (asking
// the component's login event) and told its settings on activation; logged
// out on deactivation.
#pragma once

#include <string>

namespace tarn {

class TDataSession;
class TTarnSession;

void ConnectRemoteEngine(TTarnSession& component, TDataSession& engine, const std::string& password);
void DisconnectRemoteEngine(TDataSession& engine);

} // namespace tarn
