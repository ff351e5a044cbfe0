#include "isam/sql/RowLoop.h"

#include "isam/engine/DataCursor.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/RowProgress.h"

namespace tarn {

TRowWalk TDataQuery::WalkRows(TRowSink& sink)
{
    TRowWalk walk;
    TRowProgress progress(DrivingTable->DataCursor->GetRecordCount(),
                          Statement ? Statement->GetProgressStepPercent() : 100);
    bool more = FirstJoinedRow();
    while (more && !walk.Aborted) {
        if (progress.CountRecord(TDataCursor::GetBufferRecordId(DrivingTable->RecordBuffer.data())))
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
        if (next == TRowSink::TNext::OuterRow) {
            more = DrivingTable->NextOuterJoined();
            continue;
        }
        if (HasBlobColumns)
            for (auto& table : SourceTables)
                table->DataCursor->FreeAllBlobs(true);
        more = NextJoinedRow();
    }
    walk.Complete = progress.Complete();
    return walk;
}

} // namespace tarn
