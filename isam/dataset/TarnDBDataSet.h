// TTarnDBDataSet: a dataset attached by name to a database component of a
// session component. Use reasons (the cursor, a maintenance operation, a
// temporary cursor, reading definitions) keep the database attached; the
// first one attaches it through the session, the last one gives it back.
#pragma once

#include "isam/dataset/TarnDataSet.h"
#include "platform/db/DatabaseBatch.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace tarn {

class TDataDirectory;
class TTarnComponentOwner;
class TTarnDatabase;
class TTarnSession;

class TTarnDBDataSet : public TTarnDataSet, public tavix::db::TDatabaseBatch {
public:
    // Reasons of SetDatabaseUse.
    static constexpr int UseCursor = 0;
    static constexpr int UseStatement = 1;
    static constexpr int UseMaintenance = 3;
    static constexpr int UseFieldDefs = 4;
    static constexpr int UseIndexDefs = 5;

    explicit TTarnDBDataSet(TTarnComponentOwner* owner = nullptr);
    ~TTarnDBDataSet() override;

    TTarnComponentOwner* Owner() const { return owner_; }
    const std::string& DatabaseName() const { return databaseName_; }
    virtual void SetDatabaseName(const std::string& name);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    TTarnDatabase* Database() const { return database_; }
    // The attached database's open directory.
    TDataDirectory& DatabaseDirectory() const;
    TTarnSession* DatabaseSession() const;
    uint16_t UseReasons() const { return useReasons_; }

    virtual void Disconnect() { Close(); }
    virtual void SetDatabaseUse(int reason, bool on);

    // Batches are transactions of the attached database.
    bool CanStartBatch() override;
    void StartBatch() override;
    void CommitBatch() override;
    void RollbackBatch() override;

protected:
    void OpenCursor() override;
    void CloseCursor() override;
    // Runs the work with a use reason held, given back also on failure.
    template <class Work>
    auto WithDatabaseUse(int reason, Work&& work)
    {
        const bool held = (useReasons_ & (1u << reason)) != 0;
        SetDatabaseUse(reason, true);
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                if (!held)
                    SetDatabaseUse(reason, false);
            } else {
                auto result = work();
                if (!held)
                    SetDatabaseUse(reason, false);
                return result;
            }
        } catch (...) {
            if (!held)
                SetDatabaseUse(reason, false);
            throw;
        }
    }
    // The table component keeps its in-memory flag in step with the name.
    virtual void DatabaseNameChanged() {}

private:
    void EnsureDatabase();

    TTarnComponentOwner* owner_;
    uint16_t useReasons_ = 0;
    TTarnDatabase* database_ = nullptr;
    std::string databaseName_;
    std::string sessionName_;
};

} // namespace tarn
