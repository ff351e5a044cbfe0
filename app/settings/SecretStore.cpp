// The desktop secret store through QtKeychain. Its jobs are asynchronous; each
// call here waits for its job in a local event loop, since a password is needed
// (or stored) before the command that asked for it can go on.
#include "app/settings/SecretStore.h"

#ifdef TAVIX_HAVE_QTKEYCHAIN
#include <QEventLoop>
#include <qt6keychain/keychain.h>
#endif

namespace tavix::app {

#ifdef TAVIX_HAVE_QTKEYCHAIN
namespace {

const QString ServiceName = "Tavix Navigator";

// Runs a job to its end; true when it finished without error.
bool RunJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    // Never let the library fall back to a plain-text settings file.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}

class TKeychainStore : public TSecretStore {
public:
    bool WriteSecret(const QString& key, const QString& secret) override
    {
        QKeychain::WritePasswordJob job(ServiceName);
        job.setKey(key);
        job.setTextData(secret);
        return RunJob(job);
    }

    std::optional<QString> ReadSecret(const QString& key) override
    {
        QKeychain::ReadPasswordJob job(ServiceName);
        job.setKey(key);
        if (!RunJob(job))
            return std::nullopt;
        return job.textData();
    }

    void DeleteSecret(const QString& key) override
    {
        QKeychain::DeletePasswordJob job(ServiceName);
        job.setKey(key);
        RunJob(job);
    }
};

} // namespace

std::unique_ptr<TSecretStore> CreateDesktopSecretStore()
{
    return std::make_unique<TKeychainStore>();
}

#else

std::unique_ptr<TSecretStore> CreateDesktopSecretStore()
{
    return nullptr;
}

#endif

} // namespace tavix::app
