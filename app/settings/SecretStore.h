// Where recent-datasource passwords are kept between runs: the desktop secret
// store when one is available. The settings file never holds a password.
#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace tavix::app {

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // False when the store refused or is not running: the secret is not kept.
    virtual bool WriteSecret(const QString& key, const QString& secret) = 0;
    // Nothing when the store holds no such secret or cannot be reached.
    virtual std::optional<QString> ReadSecret(const QString& key) = 0;
    virtual void DeleteSecret(const QString& key) = 0;
};

// The desktop secret store reached through QtKeychain; nullptr when the
// program was built without it.
std::unique_ptr<TSecretStore> CreateDesktopSecretStore();

} // namespace tavix::app
