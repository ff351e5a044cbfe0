#include "isam/sql/RowLoop.h"

#include "isam/engine/DataCursor.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/RowProgress.h"
#include "isam/sql/SourceTable.h"

namespace tarn {

namespace {

// The statement's joined rows. A joined walk visits a driving record once
// per matching row: the progress counts the driving records.
class TJoinedRows {
public:
    explicit TJoinedRows(TDataQuery& query) : query_(query) {}
    int32_t Count() const { return query_.DrivingTable->DataCursor->GetRecordCount(); }
    bool CountRow(TRowProgress& progress) const
    {
        const TSourceTable& driving = *query_.DrivingTable;
        const int32_t recordId = TDataCursor::GetBufferRecordId(driving.Row());
        if (!driving.WalkCondition)
            return progress.CountRecord(recordId);
        // A walk that decides the row condition hands only the records it
        // holds for; those it passed over are done as well. The rows a
        // DELETE took out lay behind the walk, among the records it counts.
        int32_t sequence = driving.DataCursor->RecordSequence;
        if (query_.StatementKind == TStatementKind::skDelete)
            sequence += query_.RowsAffected;
        return progress.CountRecordAt(recordId, sequence);
    }
    bool First() { return query_.FirstJoinedRow(); }
    bool Next()
    {
        if (query_.HasBlobColumns)
            for (auto& table : query_.SourceTables)
                table->DataCursor->FreeAllBlobs(true);
        return query_.NextJoinedRow();
    }
    bool NextOuter() { return query_.DrivingTable->NextOuterJoined(); }

private:
    TDataQuery& query_;
};

// The records of a table already made (a SELECT's result), each one row.
class TTableRecords {
public:
    TTableRecords(TDataCursor& table, uint8_t* record, bool freeBlobs)
        : table_(table), record_(record), freeBlobs_(freeBlobs)
    {
    }
    int32_t Count() const { return table_.GetRecordCount(); }
    static bool CountRow(TRowProgress& progress) { return progress.Count(); }
    bool First()
    {
        table_.SetToBegin();
        return table_.GetNextRecord(record_) == 0;
    }
    bool Next()
    {
        if (freeBlobs_)
            table_.FreeAllBlobs(true);
        return table_.GetNextRecord(record_) == 0;
    }
    bool NextOuter() { return Next(); }

private:
    TDataCursor& table_;
    uint8_t* record_;
    const bool freeBlobs_;
};

} // namespace

template <class TRows>
TRowWalk TDataQuery::Walk(TRows& rows, TRowSink& sink)
{
    TRowWalk walk;
    TRowProgress progress(rows.Count(), Statement ? Statement->GetProgressStepPercent() : 100);
    bool more = rows.First();
    while (more && !walk.Aborted) {
        if (rows.CountRow(progress))
            ReportProgress(progress.Reported(), walk.Aborted);
        ++walk.Walked;
        const TRowSink::TNext next = sink.Passes() ? sink.Take() : TRowSink::TNext::Row;
        if (next == TRowSink::TNext::Stop)
            break;
        if (next == TRowSink::TNext::Refused) {
            // The rows walked so far count; the caller's next walk adds its own.
            walk.Refused = true;
            PlanRowsWalked(walk.Walked);
            return walk;
        }
        more = next == TRowSink::TNext::OuterRow ? rows.NextOuter() : rows.Next();
    }
    walk.Complete = progress.Complete();
    return walk;
}

TRowWalk TDataQuery::WalkRows(TRowSink& sink)
{
    TJoinedRows rows(*this);
    return Walk(rows, sink);
}

TRowWalk TDataQuery::WalkRecords(TDataCursor& table, uint8_t* record, TRowSink& sink)
{
    TTableRecords rows(table, record, HasBlobColumns);
    return Walk(rows, sink);
}

} // namespace tarn
