// The database component: names a database for the dataset components (a
// folder, the in-memory database "Memory", or a database of a server) and
// holds its engine directory open while connected; it also runs the
// directory's transactions.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarn {

class TDataDirectory;
class TTarnComponentOwner;
class TTarnDBDataSet;
class TTarnSession;

class TTarnDatabase {
public:
    using TNotifyEvent = std::function<void(TTarnDatabase& sender)>;

    // The session is the owning session when given (a temporary database
    // the session makes), else the default session.
    explicit TTarnDatabase(TTarnComponentOwner* owner = nullptr, TTarnSession* owningSession = nullptr);
    ~TTarnDatabase();
    TTarnDatabase(const TTarnDatabase&) = delete;
    TTarnDatabase& operator=(const TTarnDatabase&) = delete;

    TTarnComponentOwner* Owner() const { return owner_; }
    std::string EngineVersion() const;
    bool Connected() const { return directory_ != nullptr; }
    void SetConnected(bool value);
    void Open();
    void Close();

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    // The folder, kept whole (every "/" turned into "\").
    const std::string& Directory() const { return directoryName_; }
    void SetDirectory(const std::string& directory);
    const std::string& RemoteDatabase() const { return remoteDatabase_; }
    void SetRemoteDatabase(const std::string& name);
    bool HandleShared() const { return handleShared_; }
    void SetHandleShared(bool value) { handleShared_ = value; }
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    TTarnSession* Session() const { return session_; }
    bool Temporary() const { return temporary_; }
    int UseCount() const { return useCount_; }
    TDataDirectory* Handle() const { return directory_; }

    TNotifyEvent BeforeConnect;

    virtual void OpenTransaction();
    virtual void FinishTransaction(bool flush = true);
    virtual void AbandonTransaction();
    bool InTransaction() const;

    // Binds to the session SessionName names; with activate an unknown name
    // raises and the session is activated.
    void BindSession(bool activate);
    void CheckUniqueName(const std::string& name);

    // The datasets attached to this database (they join and leave themselves).
    const std::vector<TTarnDBDataSet*>& DataSets() const { return dataSets_; }
    void AddDataSet(TTarnDBDataSet* dataSet) { dataSets_.push_back(dataSet); }
    void RemoveDataSet(TTarnDBDataSet* dataSet);

private:
    friend class TTarnSession;
    void CheckOpenForTransaction() const;

    TTarnComponentOwner* owner_;
    std::vector<TTarnDBDataSet*> dataSets_;
    bool keepConnection_ = true;
    bool temporary_ = false;
    bool borrowed_ = false;
    bool handleShared_ = false;
    int useCount_ = 0;
    TDataDirectory* directory_ = nullptr;
    TTarnSession* session_ = nullptr;
    std::string sessionName_;
    std::string databaseName_;
    std::string directoryName_;
    std::string remoteDatabase_;
    bool destroying_ = false;
};

} // namespace tarn
