// The engine's error routine: an error is a code of the error table and
// seven context texts (server, user, database, table, field, index, extra).
// RaiseEngineError saves them as the process's last engine error and throws
// an ETarnEngineError built from that saved context.
#pragma once

#include "isam/base/ErrorCodes.h"

#include <cstdint>
#include <string>

namespace tarn {

// Context texts of an engine error, in the order the error routine takes them.
struct EngineErrorContext {
    std::string Server{}, User{}, Database{}, Table{}, Field{}, Index{}, Extra{};
};

// Last operating-system and socket error numbers of the calling thread,
// recorded by the layer that saw the failing call (errno taken right there,
// before any clean-up call can change it) and stored with the next raised error.
void SetLastOSError(int osError);
int GetLastOSError();
void SetLastSocketError(int socketError);
int GetLastSocketError();

// Message text of a code with its placeholders still unfilled ("" if unknown).
std::string GetEngineErrorText(uint16_t code);

// Saves the code, the context and both error numbers, then throws
// ETarnEngineError; never returns. The context lock is held until the
// exception has been built from the saved context, so concurrent raises
// cannot mix their texts.
[[noreturn]] void RaiseEngineError(uint16_t code, const EngineErrorContext& context = {});
// The same with the seven context texts in their fixed order.
[[noreturn]] void RaiseEngineError(uint16_t code, const std::string& server, const std::string& user,
                                   const std::string& database, const std::string& table,
                                   const std::string& field, const std::string& index,
                                   const std::string& extra);

// Context of the last raised error by kind: 0 server, 1 user, 2 database,
// 3 table, 4 field, 5 index, 6 extra text, 7 OS error and 8 socket error as
// decimal text; any other kind gives "".
std::string GetEngineErrorContext(int kind);
// Code of the last raised engine error of the process; 0 before the first.
uint16_t GetLastEngineErrorCode();

} // namespace tarn
