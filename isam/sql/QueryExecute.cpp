// Binding and running a query: the prepare steps by statement kind, the
// SELECT run (filters, join order, the walk over joined rows, grouping,
// ordering, UNION), progress with abort, and the transaction statements.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/StoredColumns.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/GroupFold.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/QueryStatement.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/ResultKeyBatch.h"
#include "isam/sql/SqlParser.h"
#include "isam/sql/SubSelectValues.h"
#include "isam/sql/TopRows.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tarn {

namespace {

using enum TEngineDataType;

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Releases the read locks of WITH LOCKS however the run ends.
struct TReadLocks {
    std::vector<TDataCursor*> Locked;
    ~TReadLocks()
    {
        for (TDataCursor* cursor : Locked)
            try {
                cursor->EndRead();
            } catch (...) {
            }
    }
};

} // namespace

void TDataQuery::Prepare()
{
    switch (StatementKind) {
    case TStatementKind::skSelect: break;
    case TStatementKind::skInsert: PrepareInsert(); return;
    case TStatementKind::skUpdate: PrepareChange(true); return;
    case TStatementKind::skDelete: PrepareChange(false); return;
    case TStatementKind::skCreateTable:
    case TStatementKind::skAlterTable:
    case TStatementKind::skDropTable:
    case TStatementKind::skCreateIndex:
    case TStatementKind::skDropIndex: PrepareTargetTable(); return;
    case TStatementKind::skStartTransaction:
    case TStatementKind::skRollback:
    case TStatementKind::skCommit: return;
    default: RaiseSqlError(StatementName(StatementKind) + " statements cannot be run by this engine");
    }
    if (HasGroupBy)
        Distinct = false;
    OpenSourceTables();
    BindResultFields();
    // The WHERE tree is bound before the join analysis reads its table names.
    CheckWhereType(Condition.get());
    OpenAutoIncTables();
    if (!HasGroupBy) {
        if (HasHaving)
            RaiseSqlError("Invalid use of HAVING clause, the necessary GROUP BY clause is missing");
        // A list of constants is grouped too: it makes one row, not one per
        // source record.
        AllAggregates = !ResultFields.empty() && std::ranges::none_of(ResultFields, [](const auto& field) {
            return field->Aggregate == TAggregateKind::akNone &&
                   (!field->IsExpression || HasColumn(field->Expression.get()));
        });
        if (AllAggregates)
            HasGroupBy = true;
        CountStarOnly = SourceTables.size() == 1 && ResultFields.size() == 1 && ResultFields.front()->CountAll;
    }
    if (RequestLive)
        FindOrderByIndex();
    if (CanReturnLiveResult()) {
        LiveResult = true;
        SourceResult = true;
        SortSourceTables();
        ResultTable = DrivingTable->DataCursor.get();
        if (IsMaster())
            ResultTable->SetResultCursor(true);
        SetLiveResultFields();
        ResultTable->SetIndexNumber(OrderIndex);
        return;
    }
    LinkSourceTables();
    if (Having)
        BindHaving();
    SortSourceTables();
    PruneJoins();
    if (HasOrderBy)
        BindOrderBy();
    if (!GroupBy.empty() || Distinct)
        BindGrouping();
    PrepareTargetTable();
    CreateResultTable();
}

TDataCursor* TDataQuery::Execute()
{
    const double started = Seconds();
    ForgetCompiledExpressions();
    StartPlan(started);
    TDataCursor* out = nullptr;
    switch (StatementKind) {
    case TStatementKind::skSelect:
        ExecuteSelectStatement();
        out = ResultTable;
        break;
    case TStatementKind::skInsert:
        if (InsertSelect)
            ExecuteInsertSelect();
        else
            ExecuteInsertValues();
        break;
    case TStatementKind::skUpdate: ExecuteChange(true); break;
    case TStatementKind::skDelete: ExecuteChange(false); break;
    case TStatementKind::skCreateTable: ExecuteCreateTable(); break;
    case TStatementKind::skAlterTable: ExecuteAlterTable(); break;
    case TStatementKind::skDropTable: ExecuteDropTable(); break;
    case TStatementKind::skCreateIndex: ExecuteCreateIndex(); break;
    case TStatementKind::skDropIndex: ExecuteDropIndex(); break;
    case TStatementKind::skStartTransaction:
    case TStatementKind::skRollback:
    case TStatementKind::skCommit: ExecuteTransactionStatement(); break;
    default: RaiseSqlError(StatementName(StatementKind) + " statements cannot be run by this engine");
    }
    Executed = true;
    const double ended = Seconds();
    ExecutionTime = std::max(0.0, ended - started);
    if (Plan.Recording)
        Plan.FinishSeconds = std::max(0.0, ended - PhaseStarted);
    return out;
}

void TDataQuery::StartPlan(double now)
{
    Plan.Clear();
    Plan.Recording = Statement && Statement->Options.RecordPlan;
    if (Plan.Recording)
        PhaseStarted = now > 0 ? now : Seconds();
}

void TDataQuery::PlanSetupDone()
{
    if (!Plan.Recording)
        return;
    const double now = Seconds();
    Plan.SetupSeconds += std::max(0.0, now - PhaseStarted);
    PhaseStarted = now;
    Plan.TakeTables(SourceTables);
}

void TDataQuery::PlanRowsWalked(int64_t rows)
{
    if (!Plan.Recording)
        return;
    Plan.RowsRead += rows;
    Plan.RowsTested += JoinRowCondition || RowCondition ? rows : 0;
}

void TDataQuery::PlanRowsDone(int64_t rowsWalked, int64_t rowsProduced)
{
    Plan.RowsProduced += rowsProduced;
    if (!Plan.Recording)
        return;
    PlanRowsWalked(rowsWalked);
    const double now = Seconds();
    Plan.RowSeconds += std::max(0.0, now - PhaseStarted);
    PhaseStarted = now;
    Plan.TakeLinks(SourceTables);
}

void TDataQuery::ExecuteTransactionStatement()
{
    RowsAffected = 0;
    TDataDirectory* directory = Statement ? Statement->Directory : nullptr;
    if (!directory)
        RaiseSqlError("No database for the transaction");
    const bool running = directory->InTransaction();
    const bool starting = StatementKind == TStatementKind::skStartTransaction;
    if (running == starting)
        RaiseSqlError(std::string(running ? "Transaction already in progress" : "Transaction not in progress") +
                      " for database '" + directory->GetDatabaseName() + "'");
    if (starting)
        directory->BeginTransaction();
    else if (StatementKind == TStatementKind::skRollback)
        directory->RollbackTransaction();
    else
        directory->CommitTransaction(true, CommitFlush);
}

void TDataQuery::ReportProgress(int32_t percent, bool& abort)
{
    // The waiting keys go into the indexes before control goes to a
    // handler, which may read them; without one they wait for the commit,
    // where every report would otherwise flush a few keys of each index.
    const auto* local = dynamic_cast<const TLocalQueryStatement*>(Statement);
    if (KeyBatchCursor && (!local || local->ProgressHandler))
        KeyBatchCursor->FlushKeyBatch();
    if (Statement)
        Statement->ReportProgress(percent, abort);
}

void TDataQuery::RefreshSourceTables()
{
    for (auto& table : SourceTables)
        table->DataCursor->Resync();
    for (auto& table : FunctionTables) {
        if (!table->DataCursor)
            RaiseSqlError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
        table->DataCursor->Resync();
    }
}

void TDataQuery::StartSourceTables()
{
    // Nothing of the previous run's filters, row conditions and sub-select
    // values stays.
    for (auto& table : SourceTables) {
        for (auto& join : table->Joins)
            join->DropFilter();
        if (table->DataCursor)
            table->DataCursor->DropAllFilters();
        table->AtEnd = false;
        table->WalkCondition = nullptr;
    }
    SubSelectValues.reset();
    RowCondition.reset();
    WalkProgram.reset();
    CheckWhereType(Condition.get());
    CheckWhereType(JoinRowCondition.get());
    for (const auto& table : SourceTables)
        for (const auto& join : table->Joins)
            CheckWhereType(join->Condition.get());
    RefreshSourceTables();
}

void TDataQuery::FilterAndOrderSources()
{
    ApplyWhereFilters(true);
    ReorderJoins();
    ApplyWhereFilters(false);
    DecideRowsInWalk();
}

void TDataQuery::DecideRowsInWalk()
{
    if (!Options().DecidesRowsInWalk || !RowCondition || SourceTables.size() != 1)
        return;
    TSourceTable& table = *SourceTables.front();
    TDataCursor* cursor = table.DataCursor.get();
    if (!cursor || cursor->IsRemote() || table.HashRows || table.LookupRows || table.Batch)
        return;
    WalkProgram = std::make_unique<TCompiledExpression>(RowCondition.get(), StoredColumnLocator(cursor->TableFields()),
                                                        LanguageId, SortId, TCompiledUse::Condition);
    if (!WalkProgram->ReadsRecordOnly()) {
        WalkProgram.reset();
        return;
    }
    table.WalkCondition = WalkProgram.get();
    Plan.Step("row conditions decided in the walk");
}

void TDataQuery::ExecuteSelectStatement()
{
    if (StreamsIntoInsert) {
        Plan.Step("rows streamed into the INSERT");
        RowsAffected = 0;
        return;
    }
    StartSourceTables();
    if (LiveResult) {
        ApplyWhereFilters(false);
        PlanSetupDone();
        Plan.Step("live result over the tables' filters");
        ResultTable->SetToBegin();
    } else {
        TReadLocks locks;
        if (WithLocks)
            for (auto& table : SourceTables) {
                table->DataCursor->LockForRead();
                locks.Locked.push_back(table->DataCursor.get());
            }
        ResultTable->DropAllFilters();
        // The first run finds the result table as the prepare created it,
        // empty, unless another path (an INSERT's streamed SELECT) wrote
        // rows into it since.
        if (Executed || ResultTable->GetPhysicalRecordCount() != 0)
            ResultTable->EmptyTable();
        ChooseTopIndex();
        CountedRows = -1;
        FilterAndOrderSources();
        PlanSetupDone();
        if (HasGroupBy && AllAggregates)
            ExecuteAggregateRow();
        else
            ExecuteSelect();
        ResultTable->Refresh();
    }
    RowsAffected = ResultTable->GetRecordCount();
}

void TDataQuery::ExecuteSelect()
{
    const int32_t groupLimit = !HasOrderBy || OrderedByResult ? TopCount : -1;
    std::unique_ptr<TGroupFold> fold;
    // DISTINCT is a grouping by every column without aggregates.
    if (Distinct || (HasGroupBy && !AllAggregates))
        fold = TGroupFold::Make(*this, ResultSortFields(Distinct, !Distinct));
    std::unique_ptr<TTopRows> top;
    if (!fold)
        top = TTopRows::Make(*this, ResultSortFields(false, false));
    if (top && TopIndexFields > 0)
        top->ReadThroughIndex(TopIndexWalkPays() ? TopIndexFields : 0);
    if (fold)
        Plan.Step("hash groups");
    if (top)
        Plan.Step(top->StopsEarly() ? "top-n through the index" : "top-n heap");
    bool complete = false;
    if (!ReadResultRows(fold.get(), top.get(), complete)) {
        if (fold) {
            // Too many groups to hold: the rows are read again and the sort
            // groups them.
            Plan.Step("hash groups full: rows read again for the sort");
            fold.reset();
            ReadResultRows(nullptr, nullptr, complete);
        } else {
            // The index did not give the sort's order: every row is read
            // through it again and kept by the sort's rules alone.
            Plan.Step("index out of the sort's order: rows read again for the heap");
            top = TTopRows::Make(*this, ResultSortFields(false, false));
            top->ReadThroughIndex(0);
            ReadResultRows(nullptr, top.get(), complete);
        }
    }
    if (top)
        top->Write(*this);
    const bool laterSort = HasUnion || IsUnionPart;
    if (Distinct && !fold) {
        Plan.Step("distinct sort");
        SortGrouped(true, groupLimit);
    } else if (Distinct || (HasGroupBy && !AllAggregates)) {
        RunningSumStarted = false;
        if (fold)
            fold->Write(groupLimit);
        else {
            Plan.Step("group sort");
            SortGrouped(false, groupLimit);
        }
    }
    // The heap wrote its rows in the sort's order, equal keys in the order
    // read, which the sort's tie-breaker (the result's record numbers, the
    // order written) keeps: sorting them again would change nothing.
    if (!laterSort && !top) {
        if (HasOrderBy)
            Plan.Step("sort");
        SortResult();
    }
    if (!complete) {
        bool abort = false;
        ReportProgress(100, abort);
    }
}

bool TDataQuery::ReadResultRows(TGroupFold* fold, TTopRows* top, bool& complete)
{
    // Each row passing goes to the INSERT's row sink, the top rows, the
    // group fold or the result table, in that order of choice.
    class TResultRows final : public TRowSink {
    public:
        TResultRows(TDataQuery& query, TGroupFold* fold, TTopRows* top)
            : query_(query), fold_(fold), top_(top), driving_(*query.DrivingTable->DataCursor),
              readsAhead_(top && top->StopsEarly()), row_(query.ResultTable->GetRecordSize()),
              unsortedTop_(query.TopCount >= 0 && !query.HasOrderBy && !query.HasGroupBy && !query.Distinct),
              sinkReads_(query.RowSink && query.RowSinkReadsSources),
              resultKeys_(query, fold || top || query.RowSink ? nullptr : query.ResultTable, -1)
        {
            // Groups fold a row that stands for several as often; rows
            // written or offered to the top go one by one.
            query.RowsMayWeigh = fold && !top && !query.RowSink && query.MaxRowCount < 0 && !unsortedTop_;
            ReadAhead();
        }
        ~TResultRows() override
        {
            query_.RowsMayWeigh = false;
            driving_.EntriesAhead = 0;
            driving_.KeyTiesAhead = false;
        }
        bool Passes() override
        {
            return query_.TakeRowStanding([&] {
                if (!query_.RowPasses())
                    return false;
                turnedAway_ = top_ && top_->CannotEnter();
                if (!sinkReads_ && !turnedAway_)
                    query_.FillResultRow(row_.data());
                return true;
            });
        }
        TNext Take() override
        {
            if ((query_.MaxRowCount >= 0 && Written == query_.MaxRowCount) ||
                (unsortedTop_ && Written == query_.TopCount))
                return TNext::Stop;
            if (query_.RowSink) {
                query_.RowSink(sinkReads_ ? nullptr : row_.data());
            } else if (top_ && turnedAway_) {
                // Offered and not kept: the heap stays as it was.
            } else if (top_) {
                const TTopRows::TOffer offer = top_->Add(
                    row_.data(), TDataCursor::GetBufferRecordNumber(query_.DrivingTable->Row()));
                if (offer == TTopRows::TOffer::OutOfOrder)
                    return TNext::Refused;
                if (offer == TTopRows::TOffer::Done)
                    return TNext::Stop;
                ReadAhead();
            } else if (!fold_) {
                query_.ResultTable->AppendRecord(row_.data());
                resultKeys_.Written(Written + 1);
            } else {
                const int64_t weight = query_.RowWeight();
                if (!fold_->Add(row_.data(), weight))
                    return TNext::Refused;
                Written += weight - 1;
            }
            ++Written;
            return TNext::Row;
        }
        int64_t Written = 0;
        // The rows' keys go into the result's indexes before it is read.
        void EndKeyBatch() { resultKeys_.End(); }

    private:
        // While a top-n read through an index that stops early wants rows,
        // the driving cursor reads the records of the entries it will surely
        // come to in one batch: the rows still wanted and the ties of the
        // last of them. Once the n rows are held, only the ties of the row
        // read last are sure to be read: a new key ends the reading.
        void ReadAhead()
        {
            if (!readsAhead_)
                return;
            driving_.EntriesAhead = top_->RowsWanted();
            driving_.KeyTiesAhead = true;
        }

        TDataQuery& query_;
        TGroupFold* fold_;
        TTopRows* top_;
        TDataCursor& driving_;
        const bool readsAhead_;
        std::vector<uint8_t> row_;
        const bool unsortedTop_;
        const bool sinkReads_;
        bool turnedAway_ = false;
        TResultKeyBatch resultKeys_;
    };
    RowsStopped = false;
    PlanResultRow();
    if (top)
        top->FindLeadColumn(*this);
    TResultRows sink(*this, fold, top);
    const TRowWalk walk = WalkRows(sink);
    sink.EndKeyBatch();
    Plan.RowsProduced += sink.Written;
    if (walk.Refused)
        return false;
    PlanRowsDone(walk.Walked);
    RowsStopped = walk.Aborted;
    complete = walk.Complete;
    return true;
}

bool TDataQuery::TakeRowStanding(const std::function<bool()>& take)
{
    try {
        return take();
    } catch (const ETarnEngineError& error) {
        // Only a blob's chain taken over by another writer since the
        // record was read: anything else is the statement's own failure.
        if (error.ErrorCode != TARN_KEYORRECDELETED)
            throw;
    }
    std::vector<TDataCursor*> locked;
    const auto unlock = [&] {
        for (TDataCursor* cursor : locked)
            cursor->EndReadLock();
    };
    try {
        for (auto& table : SourceTables) {
            TDataCursor* cursor = table->DataCursor.get();
            if (!cursor)
                continue;
            cursor->FreeAllBlobs(true);
            if (cursor->HoldsStatementReadLock())
                continue;
            cursor->BeginReadLock();
            if (cursor->HoldsStatementReadLock())
                locked.push_back(cursor);
        }
        for (auto& table : SourceTables) {
            TDataCursor* cursor = table->DataCursor.get();
            // A row held in a hash table is not the cursor's; a row held
            // where the cursor keeps it is read again as a copied one is.
            if (!cursor || table->AtEnd || (table->HeldRow && table->HashRows))
                continue;
            const int32_t recordNo = TDataCursor::GetBufferRecordNumber(table->Row());
            std::vector<uint8_t> fresh(table->RecordBuffer.size());
            // A record the commit deleted, or moved off, has no row left to
            // give: that is another's change the row cannot stand over.
            if (cursor->GetCurRecord(fresh.data(), false) != 0 ||
                TDataCursor::GetBufferRecordNumber(fresh.data()) != recordNo)
                RaiseEngineError(TARN_KEYORRECDELETED,
                                 EngineErrorContext{.Database = table->DatabaseName, .Table = table->TableName});
            table->RecordBuffer = std::move(fresh);
            table->HeldRow = nullptr;
        }
        const bool passes = take();
        unlock();
        return passes;
    } catch (...) {
        unlock();
        throw;
    }
}

void TDataQuery::ExecuteAggregateRow()
{
    TDataCursor& result = *ResultTable;
    std::vector<uint8_t> accumulator(result.GetRecordSize());
    bool abort = false;
    bool completed = false;
    result.InitNewRecord(accumulator.data());
    if (CountStarOnly) {
        Plan.Step(CountedRows >= 0 ? "COUNT(*) counted by the index" : "COUNT(*) of the visible records");
        const int32_t count = CountedRows >= 0 ? CountedRows : DrivingTable->DataCursor->GetRecordCount();
        result.SetTableFieldValue(static_cast<uint16_t>(ResultFields.front()->ResultNumber), accumulator.data(), false,
                                  &count);
        ReportProgress(100, abort);
    } else {
        RunningSumStarted = false;
        PlanResultRow();
        // The first row starts the group as the result row it makes; later
        // ones fold into it straight from the source rows.
        class TFold final : public TRowSink {
        public:
            TFold(TDataQuery& query, std::vector<uint8_t>& accumulator)
                : query_(query), accumulator_(accumulator), row_(query.ResultTable->GetRecordSize()),
                  inPlace_(query.CanFoldRowsInPlace())
            {
                query.Plan.Step(inPlace_ ? "aggregates folded in place" : "aggregates folded from result rows");
                query.RowsMayWeigh = true;
            }
            ~TFold() override { query_.RowsMayWeigh = false; }
            bool Passes() override { return query_.RowPasses(); }
            TNext Take() override
            {
                // A row that stands for several folds in as often.
                for (int64_t weight = query_.RowWeight(); weight > 0; --weight)
                    FoldRow();
                return TNext::Row;
            }
            bool First = true;
            int64_t Produced = 0;

        private:
            void FoldRow()
            {
                ++Produced;
                if (!First && inPlace_ && query_.FoldRowInPlace(accumulator_.data()))
                    return;
                query_.FillResultRow(row_.data());
                query_.AccumulateAggregates(First, row_.data(), First ? row_.data() : accumulator_.data());
                if (First)
                    accumulator_ = row_;
                First = false;
            }
            TDataQuery& query_;
            std::vector<uint8_t>& accumulator_;
            std::vector<uint8_t> row_;
            const bool inPlace_;
        } fold(*this, accumulator);
        const TRowWalk walk = WalkRows(fold);
        abort = walk.Aborted;
        completed = walk.Complete;
        // A count of no rows is 0, never NULL, whichever columns stand
        // beside it; the other aggregates of no rows stay NULL.
        if (fold.First) {
            const int32_t zero = 0;
            for (const auto& field : ResultFields)
                if (field->Aggregate == TAggregateKind::akCount)
                    result.SetTableFieldValue(static_cast<uint16_t>(field->ResultNumber), accumulator.data(), false,
                                              &zero);
        }
        PlanRowsDone(walk.Walked, fold.Produced);
    }
    if (HasAvg)
        FinishAverages(accumulator.data());
    result.AppendRecord(accumulator.data());
    if (!completed)
        ReportProgress(100, abort);
}

void TDataQuery::AppendUnionResults()
{
    if (!HasUnion || !NextUnionPart)
        return;
    NextUnionPart->AppendUnionResults();
    const double started = Seconds();
    TDataCursor& result = *ResultTable;
    TDataCursor& next = *NextUnionPart->ResultTable;
    std::vector<uint8_t> row(result.GetRecordSize());
    std::vector<uint8_t> nextRow(next.GetRecordSize());
    next.SetToBegin();
    while (next.GetNextRecord(nextRow.data()) == 0) {
        result.InitNewRecord(row.data());
        for (const auto& field : NextUnionPart->ResultFields) {
            const uint16_t number = static_cast<uint16_t>(field->ResultNumber);
            if (field->ResultDataType == edtBlob) {
                int32_t size = 0;
                int16_t code = next.OpenBlob(number, nextRow.data(), size, false, true, 1);
                std::vector<uint8_t> content(static_cast<size_t>(std::max(size, 0)));
                int32_t count = 0;
                if (code == 0 && size > 0)
                    code = next.GetBlob(number, nextRow.data(), 0, content.data(), size, count, true);
                next.FreeBlob(number, nextRow.data(), true);
                if (code != 0 && code != TARN_EOF)
                    RaiseEngineError(static_cast<uint16_t>(code), EngineErrorContext{.Table = result.TableName});
                if (code == 0 && size > 0)
                    WriteBlobValue(result, number, row.data(), content.data(), size);
                continue;
            }
            uint8_t value[256] = {};
            bool isNull = false;
            next.GetTableFieldValue(number, nextRow.data(), isNull, value);
            result.SetTableFieldValue(number, row.data(), isNull, isNull ? nullptr : value);
        }
        result.AppendRecord(row.data());
    }
    RemoveUnionDuplicates();
    result.Refresh();
    ExecutionTime += Seconds() - started;
}

} // namespace tarn
