// TDataQuery: one SQL statement of the engine's dialect, or one sub-select,
// UNION part or INSERT source inside one. The parser fills it from the
// statement's text, the binder and optimiser complete it, the execution runs
// it. The expression parser calls ParseStatement for sub-selects, and the
// expression engine reaches a sub-select's result through the virtuals.
#pragma once

#include "isam/base/ExpOwner.h"
#include "isam/base/StatementServices.h"
#include "isam/base/ExpToken.h"
#include "isam/base/Evaluator.h"
#include "isam/base/StringList.h"
#include "isam/base/WordSplitter.h"
#include "isam/sql/ClauseItems.h"
#include "isam/sql/RowLoop.h"
#include "isam/sql/SourceTable.h"
#include "isam/sql/StatementOptions.h"
#include "isam/sql/StatementPlan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TCursorServices;
class TDataCursor;
class TDataDirectory;
struct TFieldDescriptor;
class TQueryStatement;
class TDataQuery;
class TGroupFold;
class TTopRows;
class TSubSelectValues;

// A blob field's new value written into the record through a handle freed
// with it; `truncate` first cuts the blob the record holds to nothing, so
// its blocks are rewritten rather than left behind. Raises the engine's
// error with the cursor's table.
void WriteBlobValue(TDataCursor& cursor, uint16_t fieldNo, uint8_t* record, const uint8_t* bytes, int32_t length,
                    bool truncate = false);

enum class TStatementKind : uint8_t {
    skNone = 0,
    skSelect = 1,
    skInsert = 2,
    skUpdate = 3,
    skDelete = 4,
    skCreateTable = 5,
    skAlterTable = 6,
    skDropTable = 7,
    skCreateIndex = 8,
    skDropIndex = 9,
    skStartTransaction = 10,
    skRollback = 11,
    skCommit = 12,
};

// The transaction INSERT ... SELECT, UPDATE and DELETE run in when the
// application has none running: committed every CommitInterval rows (also
// inside the application's transaction when COMMIT INTERVAL was written),
// committed at the end, rolled back when an error escapes the run.
class TStatementTransaction {
public:
    explicit TStatementTransaction(TDataQuery& query);
    ~TStatementTransaction();
    TStatementTransaction(const TStatementTransaction&) = delete;
    TStatementTransaction& operator=(const TStatementTransaction&) = delete;

    // The run has changed this many rows so far; whether that committed
    // them, releasing every record the run held.
    bool RowDone(int32_t rows);
    // How many rows from here may be locked ahead of their change: those up
    // to the next commit, which releases them, when the statement runs its
    // own transaction; none inside the caller's, where a failure would
    // leave locked rows it never changed until that transaction's end.
    int32_t RowsToLockAhead(int32_t rows) const;
    // The run's end: its rows committed, `rows` changed of the `walked` in
    // the plan, and the 100 percent report unless the walk's reports were
    // complete.
    void Finish(int32_t rows, int64_t walked, bool complete);

private:
    TDataQuery& query_;
    TDataDirectory* directory_ = nullptr;
    bool started_ = false;
    bool intervalCommits_ = false;
    // Inside the caller's transaction: a failed run undoes its own rows.
    bool savePoint_ = false;
};

class TDataQuery : public TQueryServices {
public:
    // The expression engine's test doubles construct queries of their own.
    explicit TDataQuery(TQueryStatement* statement = nullptr);
    // Wipes the password.
    ~TDataQuery() override;
    TDataQuery(const TDataQuery&) = delete;
    TDataQuery& operator=(const TDataQuery&) = delete;

    // Parses one statement from the statement parser's current token. The
    // statement object parses its master with (0, 0, nullptr), the UNION
    // parser a part with (0, 1, the query before UNION), the expression
    // parser a sub-select of IN / NOT IN with (1, 0, nullptr) at its SELECT,
    // leaving the token after the sub-select current. Each parse is of a new
    // query, whose members stand at their defaults; it does nothing once the
    // query has been executed. Every error raises 11949 TARN_SQLPARSE.
    virtual void ParseStatement(int isSubQuery, int isUnionPart, TDataQuery* previousPart);
    // A sub-select: ParseStatement(1, 0, nullptr).
    void ParseSubSelect() override;

    // What the expression engine needs of a sub-select's query. The defaults
    // describe a query that has no result yet: no columns to bind, no cursor.

    // Columns of the query's result; more than one is a type error.
    virtual int32_t ResultFieldCount() const;
    // Gives the sub-select node the table, field number, name, DataType,
    // SubType, Size and Scale of the one selected column; false when it
    // cannot bind it.
    virtual bool BindColumnToken(TExpToken& node);
    // Nothing: FindSubSelectValue answers wherever there is a result.
    void ApplyFilterCondition(const TExpToken& condition) override;
    // The same question answered from the result's values, read once per
    // run of the statement: `found` tells whether some value of the result
    // equals the condition's outer value. False when the query cannot
    // answer so; the caller then filters and counts.
    virtual bool FindSubSelectValue(const TExpToken& condition, bool& found);
    // The values of this query's one column as a sub-select, read from its
    // result at the first call of a run.
    TSubSelectValues& SubSelectSet(const TExpToken& column);
    // The same values for the outer column's index, while the outer query
    // has chosen to look them up (SemiJoinChosen).
    const TInValues* IndexedValues(const TExpToken& column) override;
    const TInValues* ProbedValues(const TExpToken& column) override;
    // The cursor over the query's result; nullptr while there is none.
    virtual TCursorServices* ResultCursor();

    // The kind's name in messages; "UNKNOWN" for a value without a kind.
    static std::string StatementName(TStatementKind kind);

    TQueryStatement* Statement;
    // The statement's options; the standard ones for a query of none.
    const TStatementOptions& Options() const;
    TDataDirectory* ResultDirectory = nullptr;
    bool Executed = false;
    bool IsSubQuery = false;
    TStatementKind StatementKind = TStatementKind::skNone;
    bool Parenthesized = false;
    double ExecutionTime = 0;
    // The live-result flag: a SELECT takes it from the query component's
    // request; the parser sets it on every sub-select before parsing it.
    bool RequestLive = false;
    int32_t RowsAffected = 0;
    int32_t MaxRowCount = -1;
    bool Distinct = false;
    bool HasAvg = false;
    bool HasExpressions = false;
    bool HasComputedBlob = false;
    bool HasJoins = false;
    bool NoJoinOptimize = false;
    bool HasHaving = false;
    bool HasOrderBy = false;
    uint8_t OrderIndex = 255; // the index giving a live result its ORDER BY; none: the record order
    std::vector<std::unique_ptr<TOrderByField>> OrderBy;
    bool OrderByNoCase = false;
    bool HasGroupBy = false;
    std::vector<std::unique_ptr<TGroupByField>> GroupBy;
    bool OrderedByResult = false;
    bool AllAggregates = false;
    bool CountStarOnly = false;
    // COUNT(*) of one table whose WHERE an index counts alone: the count,
    // taken in place of a filter during the SELECT's own run; -1 when the
    // filter decides.
    int32_t CountedRows = -1;
    bool LiveResult = false;
    bool SourceResult = false;
    bool InMemory = false;
    bool InsertSelect = false;
    TDataQuery* InsertQuery = nullptr; // owned by the statement
    bool IsUnionPart = false;
    bool HasUnion = false;
    bool UnionAll = true;
    TDataQuery* NextUnionPart = nullptr; // owned by the statement
    TDataQuery* PreviousUnionPart = nullptr;
    std::string TargetTable;
    std::string TargetIndex;
    bool HasBlobColumns = false;
    bool WithLocks = false;
    TSourceTable* DrivingTable = nullptr;
    std::vector<std::unique_ptr<TSourceTable>> SourceTables;
    std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
    std::vector<std::unique_ptr<TResultField>> ResultFields;
    std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
    std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
    std::vector<std::unique_ptr<TCreateField>> CreateFields;
    std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
    std::unique_ptr<TCreateIndex> TextIndex;
    TExpTreePtr Condition; // WHERE, with every ON condition ANDed in
    TExpTreePtr Having;
    // Tested on each joined row; nullptr where there is none.
    TExpTreePtr JoinRowCondition;
    TExpTreePtr RowCondition;
    // The two row conditions compiled for the run at hand, with the trees
    // they were compiled from (a condition grown during the run is another).
    std::unique_ptr<TCompiledExpression> JoinRowProgram, RowProgram;
    // The source table whose row bytes each program reads, chosen when it
    // was compiled.
    const TSourceTable* JoinRowProgramTable = nullptr;
    const TSourceTable* RowProgramTable = nullptr;
    // The row condition of a statement that reads one table, where it reads
    // nothing but the record's bytes: compiled for the table's records, the
    // walk decides it a transfer of records at a time and hands only the
    // records it holds for.
    std::unique_ptr<TCompiledExpression> WalkProgram;
    // HAVING compiled for the run over the result table's records.
    std::unique_ptr<TCompiledExpression> HavingProgram;
    // Whether the run compiled any tree (conditions, result or SET values):
    // a run that compiled none, as a point query's, has nothing to forget.
    bool ProgramsCompiled = false;
    // What the last run did (see TStatementPlan); the phase being timed
    // began at PhaseStarted.
    TStatementPlan Plan;
    double PhaseStarted = 0;
    // The run's start, when the caller has read the clock already.
    void StartPlan(double now = 0);
    void PlanSetupDone();
    // The walk's rows, counted by the loop and handed over when it stops,
    // and the rows the run made of them.
    void PlanRowsDone(int64_t rowsWalked = 0, int64_t rowsProduced = 0);
    void PlanRowsWalked(int64_t rows);
    // The WHERE conditions the first pass of an execution made filters: the
    // second pass leaves them as they are instead of rating them again with
    // the same estimates on the same table state. Emptied by each second pass.
    std::vector<const TExpToken*> FirstPassFilters;
    bool Encrypted = false;
    // The ENCRYPTED WITH text; never shown, wiped when replaced or freed.
    std::string Password;
    // ENCRYPTED WITH ?: the parameter node whose value is the password when
    // the statement executes (CREATE TABLE and ALTER TABLE only).
    TExpTreePtr PasswordParameter;
    // The password the statement gives: the parameter's value when the text
    // has ENCRYPTED WITH ?, else the text's own.
    std::string GivenPassword() const;
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
    uint16_t BlobBlockSize = 512;
    std::string Description;
    int16_t UserMajorVersion = 1;
    int16_t UserMinorVersion = 0;
    int32_t LastAutoInc = -1; // not given
    bool NoAutoInc = false;
    bool NoBackup = false;
    int32_t CommitInterval = 0;
    bool CommitFlush = false;
    bool EncryptionGiven = false;
    bool LanguageGiven = false;
    bool SortGiven = false;
    bool BlobBlockSizeGiven = false;
    bool DescriptionGiven = false;
    bool MajorVersionGiven = false;
    bool MinorVersionGiven = false;
    bool CommitIntervalGiven = false;
    int32_t TopCount = -1; // none
    // The leading ORDER BY columns the index the table is read through
    // gives in order; 0 while it is read in record order.
    size_t TopIndexFields = 0;
    bool IfExists = false;
    bool IfNotExists = false;
    bool RunningSumStarted = false;
    // Set when the progress handler stopped the reading of rows: the rows
    // read are still sorted, without asking the handler again.
    bool RowsStopped = false;
    // The SELECT of an INSERT whose rows go straight into the INSERT's table
    // (see ExecuteInsertSelect): its own execution leaves the reading to the
    // INSERT, and while the INSERT reads, each row goes to RowSink instead of
    // the result table.
    bool StreamsIntoInsert = false;
    std::function<void(const uint8_t* row)> RowSink;
    // Set when RowSink reads each row's values from the source tables'
    // records itself: no result row is made for it, and it is given none.
    // It stays after the run to tell which form the rows took.
    bool RowSinkReadsSources = false;
    // The INSERT target's cursor while its key batch may hold keys: they go
    // in before the progress handler is called, which may read the table.
    TDataCursor* KeyBatchCursor = nullptr;
    TStringList StopWords;
    bool StopWordsGiven = false;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
    bool SelectAll = false;

    // Binding (statement prepare) and running (statement execute).
    void Prepare();
    // The result cursor of a SELECT, nullptr for other kinds.
    TDataCursor* Execute();
    // Folds the later UNION parts' rows into this query's result.
    void AppendUnionResults();
    void SortResult();
    // The table that LASTAUTOINC('name') or IDENT_CURRENT('name') reads,
    // kept in FunctionTables.
    TSourceTable* AddFunctionTable(const std::string& tableName);

    // Binders and value providers handed to the expression engine; the
    // owner is the query.
    static bool BindSourceColumn(TExpressionOwner* owner, TExpToken& node);
    static bool BindResultColumn(TExpressionOwner* owner, TExpToken& node);
    static void GetSourceColumnValue(TExpressionOwner* owner, const void* record, TExpToken& node);
    static void GetResultColumnValue(TExpressionOwner* owner, const void* record, TExpToken& node);

    // Lookups of the binder.
    TSourceTable* FindSourceTable(const std::string& correlationName) const;
    TSourceTable* FindSourceColumn(const std::string& correlationName, const std::string& columnName,
                                   uint16_t& fieldNo) const;
    TResultField* FindResultField(bool includeAggregates, const std::string& columnName, int16_t& resultNumber,
                                  const std::string& correlationName) const;
    // The result column an ORDER BY or GROUP BY item names by its number or
    // its name (an aggregate's by its column too where `includeAggregates`).
    const TResultField& ClauseColumn(const TGroupByField& item, const std::string& clause,
                                     bool includeAggregates) const;

    // Join preparation and walk.
    // The tables' record buffers, the links of a cross product in FROM
    // order, and the WHERE's comparisons between two tables made links.
    void LinkSourceTables();
    void ExtractJoinConditions();
    void SortSourceTables();
    void PruneJoins();
    // Makes the table ChooseDrivingTable finds cheapest the driving one.
    void ReorderJoins();
    bool FirstJoinedRow();
    bool NextJoinedRow();
    // While the walk's sink folds each row into aggregates or groups, a
    // table whose rows are only counted (no column of it read) hands all of
    // an outer row's matches as one row, which stands for as many as
    // RowWeight gives: the product of those tables' counts.
    bool RowsMayWeigh = false;
    int64_t RowWeight() const;

    // WHERE conditions as table filters or row conditions.
    void ApplyWhereFilters(bool firstPass);
    // Every run's setup before its rows are walked, the same for each kind
    // of statement: the last run's filters dropped, the conditions' types
    // checked and the tables refreshed; then (after what the kind sets up
    // in between) the WHERE conditions made filters, the joins ordered by
    // what the filters leave, and the filters set again for that order. The
    // first pass of a COUNT(*) alone may count it from an index.
    void StartSourceTables();
    void FilterAndOrderSources();
    void DecideRowsInWalk();

    // Result rows and groups.
    // Works out how FillResultRow fills each column from the source and
    // result tables' layouts, once before a run's rows are read.
    void PlanResultRow();
    // A new result row of the current joined row, its computed columns too.
    void FillResultRow(uint8_t* record);
    void ComputeExpressionColumns(uint8_t* record);
    void AccumulateAggregates(bool start, uint8_t* row, uint8_t* group);
    // Whether FoldRowInPlace can take every joined row but the first: each
    // column is a number, date or time aggregate copied by its bytes, or
    // COUNT(*). Asked after PlanResultRow.
    bool CanFoldRowsInPlace() const;
    // AccumulateAggregates of the current joined row into the group, its
    // values read from the source rows without making the result row;
    // false, with nothing folded, where a source table holds no row buffer.
    bool FoldRowInPlace(uint8_t* group);
    // How many aggregates FoldRowInPlace folds by a fold chosen for their
    // types rather than by FoldAggregate's general step.
    size_t TypedValueFolds() const;
    void FinishAverages(uint8_t* record);
    bool HavingCallback(uint8_t* record);

    // The cursor the result is read from (the result table, or the driving
    // table's cursor of a live result) and the result table it owns.
    TDataCursor* ResultTable = nullptr;
    std::unique_ptr<TDataCursor> OwnedResultTable;
    // An unnamed SELECT result of at most this many rows (a TOP) is kept
    // in memory, as is one row of aggregates.
    static constexpr int32_t FewResultRows = 100;
    // Handles of the computed columns a live result gave its cursor.
    std::vector<uint32_t> LiveExpressions;

private:
    friend class TSqlParser;
    // The sub-select's values of the current run (FindSubSelectValue).
    std::unique_ptr<TSubSelectValues> SubSelectValues;
    // Set by the outer query's plan when an index looks up this
    // sub-select's values.
    bool SemiJoinChosen = false;
    friend class TStatementTransaction;
    // The bounded TOP reads where the fill finds the first sort column.
    friend class TTopRows;
    // The token FillResultRow carries every column's value in, made once
    // per query rather than once per joined row.
    std::unique_ptr<TExpToken> FillNode;
    // One column of a result row as FillResultRow fills it: the count of
    // COUNT(*), the stored bytes of a number, date or time copied from
    // their source record (widened for the column's aggregate), or the
    // general way through FillNode.
    struct TFillStep {
        enum class TKind : uint8_t { CountAll, Copy, General };
        TKind Kind = TKind::General;
        const TResultField* Field = nullptr;
        uint32_t FromOffset = 0;
        uint32_t ToOffset = 0;
        uint32_t FromSize = 0;
        uint32_t ToSize = 0;
        // A copied value's widening for its aggregate (nullptr: none), and
        // whether the aggregate folds the source's stored bytes as they
        // stand.
        void (*Widen)(const uint8_t* from, uint8_t* to) = nullptr;
        bool FoldsAsStored = false;
    };
    std::vector<TFillStep> FillSteps;
    // An aggregate column of the result record where AccumulateAggregates
    // folds it, with the hidden count of an average where it has one; set when
    // the result table is made, as every row of every group passes there.
    struct TAggregateStep {
        const TResultField* Field = nullptr;
        uint32_t Offset = 0;
        uint32_t Size = 0;
        uint32_t CountOffset = 0;
        bool HasCount = false;
        // An expression's value widened for its aggregate (nullptr: none).
        void (*Widen)(const uint8_t* from, uint8_t* to) = nullptr;
        // FoldRowInPlace's fold of a row's value that is not NULL into the
        // group (its flag first), chosen once for the aggregate and the
        // value's and result's types, widening included; nullptr leaves
        // the row to FoldAggregate.
        void (*FoldValue)(uint8_t* group, const uint8_t* value) = nullptr;
        // The fill step of a column that is not an expression, where it has
        // one; set with FoldValue.
        const TFillStep* Fill = nullptr;
    };
    std::vector<TAggregateStep> AggregateSteps;
    // One step of AccumulateAggregates: the row's value (`r`, its stored
    // bytes as the result column holds them) folded into the group's.
    void FoldAggregate(const TAggregateStep& step, bool start, bool rowNull, const uint8_t* r, uint8_t* group);
    void PlanAggregates();
    // Chooses each aggregate step's FoldValue, once the fill is planned.
    void PlanValueFolds();
    bool IsMaster() const;
    bool HasFewResultRows() const;
    void OpenSourceTables();
    void OpenAutoIncTables();
    void BindResultFields();
    void ExpandAllColumns();
    void TypeResultField(TResultField& field);
    std::string MakeResultColumnName(const std::string& sourceName, const std::string& givenName,
                                     const TResultField& field, TAggregateKind kind) const;
    bool CanReturnLiveResult() const;
    void FindOrderByIndex();
    void SetLiveResultFields();
    void BindOrderBy();
    void BindGrouping();
    void BindHaving();
    bool OrderMatchesGrouping() const;
    void PrepareTargetTable();
    void CreateResultTable();
    // Binds a WHERE or ON tree's columns and checks that it is a Boolean.
    void CheckWhereType(TExpToken* tree);
    void RefreshSourceTables();
    void ExecuteSelectStatement();
    void ExecuteSelect();
    // Reads the joined rows into the result table, or into the group fold
    // or the kept top rows when there is one; false when the fold outgrew
    // its memory or the index the rows came through did not give the top
    // rows' order. Complete tells whether the read reported its 100 percent.
    bool ReadResultRows(TGroupFold* fold, TTopRows* top, bool& complete);
    // Walks the joined rows once, handing those that pass to the sink.
    TRowWalk WalkRows(TRowSink& sink);
    // The same walk over the records of a table already made, read into
    // record.
    TRowWalk WalkRecords(TDataCursor& table, uint8_t* record, TRowSink& sink);
    template <class TRows>
    TRowWalk Walk(TRows& rows, TRowSink& sink);
    // The joined row's conditions and values, taken again when another
    // process's commit replaced a blob of the row between the read of its
    // record and of the blob: the source tables' read locks wait for that
    // commit to end, and under them the records are read afresh. False
    // when the row does not pass.
    bool TakeRowStanding(const std::function<bool()>& take);
    // ORDER BY ... TOP n of one table: reads it through the index that
    // orders the most leading ORDER BY columns, or else in record order;
    // chosen before the table has filters, which an index change rebuilds.
    void ChooseTopIndex();
    // Whether walking that index beats reading the rows the filters pass.
    bool TopIndexWalkPays();
    void ExecuteAggregateRow();
    void RemoveUnionDuplicates();
    void ReportProgress(int32_t percent, bool& abort);
    void WalkWhere(TExpToken* node, bool firstPass);
    void ApplyTableCondition(bool firstPass, TExpToken* condition, TSourceTable* table);
    // Each [NOT] IN (SELECT ...) among the conjuncts of a table's filter
    // has its values looked up in an index where that serves it more
    // cheaply than probing the set with every record.
    void ChooseSemiJoins(TExpToken* node, TSourceTable& table);
    void ExtractFrom(TExpToken* node, bool& taken);
    void MakeJoin(TExpToken* comparison);
    void MakeDrivingTable(TSourceTable* table);
    std::vector<TFieldDescriptor> ResultSortFields(bool allColumns, bool byGroup) const;
    void SortGrouped(bool distinct, int32_t limit);
    bool IsInnerOfLeftOuter(const TSourceTable* table) const;

    // INSERT, UPDATE and DELETE.
    void PrepareInsert();
    void PrepareChange(bool isUpdate);
    void BindUpdateFields(bool isInsert);
    void CheckUpdateValues(bool isInsert);
    void BuildInsertSelectValues();
    void StoreValue(TDataCursor& cursor, uint8_t* record, const TUpdateField& target, const TUpdateValue& source,
                    const TExpToken& value, bool isUpdate);
    // Drops what the last run compiled: each run compiles its trees anew.
    void ForgetCompiledExpressions();
    // A value tree over the current joined row, through its program
    // (compiled at the run's first row): the driving table's whole-number
    // columns are read from its row's bytes, the others through the value
    // provider. With no driving row to read, the tree walker's value, kept
    // in WalkedValue until the next call. Inline where the program is
    // compiled and the row is there, as for every row after a run's first.
    const TExpToken* RowValue(const TExpToken* tree, std::unique_ptr<TCompiledExpression>& program)
    {
        const TSourceTable* driving = DrivingTable;
        if (program && program->Tree() == tree && driving && !driving->AtEnd && !driving->RecordBuffer.empty() &&
            driving->DataCursor)
            return program->Evaluate(driving->Row(), this, &TDataQuery::GetSourceColumnValue);
        return FirstRowValue(tree, program);
    }
    // RowValue's other cases: the program compiled, or the tree walked.
    const TExpToken* FirstRowValue(const TExpToken* tree, std::unique_ptr<TCompiledExpression>& program);
    TExpResultPtr WalkedValue;
    // The values into the changed table's record: over the joined row for
    // UPDATE, over the SELECT's record for INSERT ... SELECT.
    // Fields marked in `stored` were stored already (copied as they are).
    void StoreValues(uint8_t* record, bool isUpdate, const uint8_t* selectRecord,
                     const std::vector<bool>* stored = nullptr);
    void ExecuteInsertValues();
    void ExecuteInsertSelect();
    bool CanStreamInsertRows() const;
    // Reads the SELECT's rows straight into the table; false, with the
    // SELECT's result table written instead, when a condition is left for
    // each row.
    bool StreamInsertSelect();
    // INSERT ... SELECT's rows in the statement's transaction and key batch:
    // `read` hands each over (nullptr: `copy` reads the source records) and
    // answers whether its progress reached 100 percent.
    void InsertRows(const char* step, const std::function<void(uint8_t* record)>& copy,
                    const std::function<bool(const std::function<void(const uint8_t*)>& insert)>& read);
    // Whether the joined row passes the conditions the walk leaves to it.
    bool RowPasses();
    // UPDATE or DELETE of the joined rows that pass.
    void ExecuteChange(bool isUpdate);

    // Definitions and transactions.
    void ExecuteCreateTable();
    void ExecuteAlterTable();
    void ExecuteDropTable();
    void ExecuteCreateIndex();
    void ExecuteDropIndex();
    void ExecuteTransactionStatement();
    bool IsInnerOfJoin(const TSourceTable* table) const;

    // The query is the SELECT of INSERT ... SELECT, or a UNION part of it:
    // implicit correlation names also stop at NOAUTOINC and COMMIT.
    bool insertSource_ = false;
};

} // namespace tarn
