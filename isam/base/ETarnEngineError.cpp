// The engine exception, built from the saved error context. It runs inside
// RaiseEngineError, which holds the context lock, so the texts are those of
// its own raise.
#include "isam/base/ETarnEngineError.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorTable.h"

namespace tarn {

namespace {

std::string EngineErrorMessage(uint16_t code)
{
    return "Tarn Engine Error # " + std::to_string(code) + " " + GetEngineErrorMessage(code);
}

} // namespace

ETarnEngineError::ETarnEngineError(uint16_t errorCode, const std::source_location& where)
    : tavix::db::EDatabaseError(EngineErrorMessage(errorCode), where), ErrorCode(errorCode),
      OSErrorCode(std::stoi(GetEngineErrorContext(eckOSError))),
      SocketErrorCode(std::stoi(GetEngineErrorContext(eckSocketError))),
      ErrorServer(GetEngineErrorContext(eckServer)), ErrorUser(GetEngineErrorContext(eckUser)),
      ErrorDatabase(GetEngineErrorContext(eckDatabase)), ErrorTable(GetEngineErrorContext(eckTable)),
      ErrorField(GetEngineErrorContext(eckField)), ErrorIndex(GetEngineErrorContext(eckIndex)),
      ErrorExtra(GetEngineErrorContext(eckExtra)), ServerName(ErrorServer), UserName(ErrorUser),
      DatabaseName(ErrorDatabase), TableName(ErrorTable), FieldName(ErrorField), IndexName(ErrorIndex),
      ExtraText(ErrorExtra)
{
}

} // namespace tarn
