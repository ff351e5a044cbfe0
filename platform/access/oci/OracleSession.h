// The Oracle pack's components over the OCI binding: TOracleSession (logon
// database, user and password and the session settings) and TOracleDataSet
// (an SQL text with its list of declared variables, each with a type code;
// rows read block by block; edits keyed by the ROWID column when the dataset
// names the table its rows come from).
#pragma once

#include "platform/access/core/SqlDataSet.h"
#include "platform/access/oci/OciClient.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::access::oci {

enum class TConnectAs { caNormal, caSYSDBA, caSYSOPER };
enum class TIsolationLevel { ilUnchanged, ilReadCommitted, ilSerializable };
enum class TOptimizerGoal { ogUnchanged, ogChoose, ogFirstRows, ogAllRows, ogRule };
enum class TNullValue { nvUnAssigned, nvNull };
enum class TSessionPooling { spNone, spInternal, spMTS };
enum class TSQLTrace { stUnchanged, stTrue, stFalse };

// The settings' names as the properties list writes them ("caNormal", ...).
std::string SettingName(TConnectAs value);
std::string SettingName(TIsolationLevel value);
std::string SettingName(TOptimizerGoal value);
std::string SettingName(TNullValue value);
std::string SettingName(TSessionPooling value);
std::string SettingName(TSQLTrace value);

struct TSessionPreferences {
    bool ThreadSafe = false;
    bool UseOCI7 = false;
    int FloatPrecision = 15;
    int IntegerPrecision = 0;
    bool ConvertCRLF = true;
};

class TOracleDataSet;

class TOracleSession {
public:
    TOracleSession() = default;
    ~TOracleSession();
    TOracleSession(const TOracleSession&) = delete;
    TOracleSession& operator=(const TOracleSession&) = delete;

    // The net service name.
    std::string LogonDatabase;
    std::string LogonUsername;
    // Write-only: kept for the logon and never handed out.
    void SetLogonPassword(const std::string& password) { password_ = password; }

    TConnectAs ConnectAs = TConnectAs::caNormal;
    TIsolationLevel IsolationLevel = TIsolationLevel::ilUnchanged;
    TOptimizerGoal OptimizerGoal = TOptimizerGoal::ogUnchanged;
    TNullValue NullValue = TNullValue::nvUnAssigned;
    TSessionPooling Pooling = TSessionPooling::spNone;
    TSQLTrace SQLTrace = TSQLTrace::stUnchanged;
    TSessionPreferences Preferences;

    bool Connected() const { return connection_ != nullptr; }
    // Logs on and applies the settings that are not "unchanged"; raises the
    // binding's error (never with the password).
    void LogOn();
    // Closes the datasets on the session and logs off (the server commits
    // what is still open).
    void LogOff();
    void Commit();
    void Rollback();
    // The open connection, logging on first.
    std::shared_ptr<TOciConnection> Connection();

private:
    friend class TOracleDataSet;
    void Attach(TOracleDataSet* dataSet);
    void Detach(TOracleDataSet* dataSet);

    std::string password_;
    std::shared_ptr<TOciConnection> connection_;
    std::vector<TOracleDataSet*> dataSets_;
};

class TOracleDataSet : public TSqlDataSet {
public:
    TOracleDataSet();
    ~TOracleDataSet() override;

    TOracleSession* Session() const { return session_; }
    void SetSession(TOracleSession* session);

    const std::string& SQL() const { return CommandText(); }
    // Closes the dataset; the declared variables stay.
    void SetSQL(const std::string& text);
    std::string PublishedSQL() const override { return SQL(); }

    // The variables, in the order declared. Names compare without regard
    // to case or a leading ':'; declaring a name again keeps its place and
    // takes the new type code (and drops its value).
    int VariableCount() const { return int(variables_.size()); }
    const std::string& VariableName(int index) const { return variables_.at(size_t(index)).Name; }
    int VariableType(int index) const { return variables_.at(size_t(index)).TypeCode; }
    void DeleteVariables() { variables_.clear(); }
    void DeclareVariable(const std::string& name, int typeCode);
    // Raises for a name not declared. Null and Empty are sent as null.
    void SetVariable(const std::string& name, const Variant& value);
    Variant GetVariable(const std::string& name) const;

    // Runs a statement once; the dataset stays closed. A statement that
    // returns rows runs too, its rows dropped.
    void ExecSQL();
    int64_t RowsProcessed() const { return rowsProcessed_; }

    // The table the rows come from, as written in a statement (quoted per
    // part); with a "ROWID" column in the result the rows can be edited,
    // keyed by it. Empty: read-only.
    std::string UpdatingTable;

protected:
    void InternalOpen() override;
    void BindValues(TSqlStatement& statement) override;
    bool GetCanModify() override;
    std::string GetReadOnlyReason() override;
    void InternalPost() override;
    void InternalDelete() override;

private:
    friend class TOracleSession;
    struct TVariable {
        std::string Name;
        int TypeCode;
        Variant Value;
    };
    TVariable* FindVariable(const std::string& name);
    const TVariable* FindVariable(const std::string& name) const;
    void Connect();

    TOracleSession* session_ = nullptr;
    std::vector<TVariable> variables_;
    int64_t rowsProcessed_ = -1;
};

} // namespace tavix::access::oci
