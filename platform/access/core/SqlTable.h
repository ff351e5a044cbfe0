// The table dataset: one table by name, its index definitions, an order by
// index or fields, a filter in the filter builder's text, and edits posted
// as INSERT, UPDATE and DELETE keyed by the primary key, with every name
// quoted and every value bound. A table without a primary key opens
// read-only and says why when an edit is tried.
#pragma once

#include "platform/access/core/SqlDataSet.h"
#include "platform/db/DatabaseBatch.h"

#include <string>
#include <vector>

namespace tavix::access {

class TSqlTable : public TSqlDataSet, public tavix::db::TDatabaseBatch {
public:
    TSqlTable();
    ~TSqlTable() override;

    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& name);
    std::string PublishedTableName() const override { return tableName_; }

    // The order: an index by name, or fields "a;b" (the last one set wins;
    // both empty: the primary key's order). Reopens an open table.
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(const std::string& name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);
    void UpdateIndexDefs() override;
    bool IsIndexField(const tavix::db::TField* field) override;

    // The filter text is read by the filter builder's grammar and sent as a
    // WHERE clause with its values bound; a text outside it is refused.
    void SetFilter(const std::string& text) override;
    void SetFiltered(bool value) override;

    // The primary key's columns, read on open; without one, the field of the
    // server's row id where it has one (hidden; see TSqlDialect::RowIdColumn).
    const std::vector<std::string>& KeyFields() const { return keyFields_; }

    // Batches are transactions of the connection, where its server has them.
    bool CanStartBatch() override;
    void StartBatch() override;
    void CommitBatch() override;
    void RollbackBatch() override;

protected:
    void InternalOpen() override;
    void BindValues(TSqlStatement& statement) override;
    bool GetCanModify() override { return keyFields_.size() > 0 && !ReadOnly(); }
    std::string GetReadOnlyReason() override;
    void InternalPost() override;
    void InternalDelete() override;
    // A connection anew in place of the lost one, made with the kept login
    // by whoever owns the connection, leaving this table open; none (the
    // default) when the table has nobody to ask.
    virtual std::shared_ptr<TSqlConnection> Reconnect() { return nullptr; }

private:
    std::string SelectText();
    std::vector<std::string> OrderFields();
    void Reopen();
    // WHERE clause of the key and its values, from the record's old values.
    std::string KeyCondition(std::vector<Variant>& values);
    void PostInsert();
    void PostUpdate();
    void PostPlainInsert(const std::string& columns, const std::string& markers, const std::vector<Variant>& values);
    // Raises when the text is outside the filter language, for the open table's fields.
    void CheckFilterText(const std::string& text);
    // Back to a filter that the server took, after one it refused.
    void RestoreFilter(const std::string& text, bool filtered, bool reopen);
    // An edit kept through a lost link goes to the server on a new one.
    void ReconnectIfLost();

    std::string tableName_;
    std::string indexName_;
    std::string indexFieldNames_;
    std::vector<std::string> keyFields_;
    // The dataset's field of the row id when rows are keyed by it.
    std::string rowIdField_;
    bool useRowId_ = false;
    std::vector<Variant> filterValues_;
    bool indexDefsRead_ = false;
};

// The filter builder's text as an SQL condition: conditions "(F op 'v')",
// "(F IS NULL )", "(F IN (a, b))" joined by " AND " / " OR  "; F must name
// one of `fields` and is quoted by `quote`; each value becomes a "?" whose
// text is appended to `values`. Raises EDatabaseError for any other text.
std::string FilterToCondition(const std::string& filter, const std::vector<std::string>& fields,
                              const std::function<std::string(const std::string&)>& quote,
                              std::vector<Variant>& values);

} // namespace tavix::access
