// The remote branches of a cursor's filters: the server holds and evaluates
// them (a callback filter by calling back), the cursor keeps its list of
// filter objects with the server's handles and takes the position the server
// reports after each change.
#include "isam/base/EngineErrors.h"
#include "isam/base/ExpStream.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"

#include <algorithm>

namespace tarn {

namespace {

constexpr int16_t RequestAddExprFilter = 69;
constexpr int16_t RequestAddCallbackFilter = 70;
constexpr int16_t RequestDropFilter = 71;
constexpr int16_t RequestActivateFilter = 72;
constexpr int16_t RequestDeactivateFilter = 73;

} // namespace

void TDataCursor::RemoteAddFilter(TFilter& filter)
{
    TDataSession& session = Directory.Session();
    const int64_t version = session.ServerVersion();
    try {
        session.BeginHandleRequest(filter.IsCallback ? RequestAddCallbackFilter : RequestAddExprFilter, RemoteHandle);
        if (!filter.IsCallback) {
            std::vector<uint8_t> stream;
            int32_t length = 0;
            if (version >= 30400) {
                length = SerializeExpressionTree(filter.Expression, stream);
            } else {
                // The legacy layout rewrites the tree it is made from.
                TExpTreePtr copy(CopyExpressionTree(filter.Expression));
                ConvertArgumentsToLinks(copy.get());
                length = SerializeExpressionTreeLegacy(copy.get(), stream);
            }
            session.AddRequestValue<int32_t>(length);
            session.AddRequestItem(stream.data(), length);
            session.AddRequestValue<uint8_t>(filter.OwnsExpression);
        }
        session.AddRequestValue<uint8_t>(filter.AfterPrevious);
        session.AddRequestValue<uint8_t>(filter.CountOptimized);
        if (version >= 31100)
            session.AddRequestValue<uint8_t>(filter.EstimateCounts);
        FinishRequest();
        SendRequest();
        CheckReplyError();
        filter.RemoteHandle = session.ReadReplyValue<int32_t>();
        if (!filter.IsCallback) {
            const uint8_t level = session.ReadReplyValue<uint8_t>();
            if (level > static_cast<uint8_t>(TOptimizeLevel::olFull))
                session.RaiseDamagedReply();
            filter.OptimizeLevel = static_cast<TOptimizeLevel>(level);
        }
    } catch (...) {
        // A filter the server does not hold is no filter of the cursor.
        Filters.erase(Filters.begin() + static_cast<std::ptrdiff_t>(FilterPosition(&filter)));
        throw;
    }
}

void TDataCursor::RemoteChangeFilters(TFilter* filter, int change)
{
    CheckOpen();
    const int32_t handle = filter ? Filters[FilterPosition(filter)]->RemoteHandle : 0;
    TDataSession& session = Directory.Session();
    BeginPositionRequest(change < 0 ? RequestDropFilter : change > 0 ? RequestActivateFilter : RequestDeactivateFilter);
    session.AddRequestValue<int32_t>(handle);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    if (change < 0) {
        if (filter)
            Filters.erase(Filters.begin() + static_cast<std::ptrdiff_t>(FilterPosition(filter)));
        else
            Filters.clear();
    } else {
        for (auto& each : Filters)
            if (!filter || each.get() == filter)
                each->Active = change > 0 ? 1 : 0;
    }
    ReadPositionReply();
    BitmapNavigation = IsRecordOrder() ||
                       std::any_of(Filters.begin(), Filters.end(), [](const auto& f) { return f->Active != 0; });
}

} // namespace tarn
