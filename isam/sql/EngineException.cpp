// The engine exception built from the saved error context.
#include "isam/sql/EngineException.h"

#include "isam/engine/EngineErrors.h"
#include "isam/engine/ErrorTable.h"
#include "isam/sql/ETarnEngineError.h"

#include <string>

namespace tarn {

void RaiseEngineException(uint16_t code)
{
    ETarnEngineError error(static_cast<int16_t>(code),
                           "Tarn Engine Error # " + std::to_string(code) + " " + GetEngineErrorMessage(code));
    error.ServerName = GetEngineErrorContext(eckServer);
    error.UserName = GetEngineErrorContext(eckUser);
    error.DatabaseName = GetEngineErrorContext(eckDatabase);
    error.TableName = GetEngineErrorContext(eckTable);
    error.FieldName = GetEngineErrorContext(eckField);
    error.IndexName = GetEngineErrorContext(eckIndex);
    error.ExtraText = GetEngineErrorContext(eckExtra);
    error.OSErrorCode = std::stoi(GetEngineErrorContext(eckOSError));
    error.SocketErrorCode = std::stoi(GetEngineErrorContext(eckSocketError));
    throw error;
}

} // namespace tarn
