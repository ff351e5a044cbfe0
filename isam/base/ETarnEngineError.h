// The engine's one exception class: an engine error code with the operating
// system and socket error numbers and the context texts of the failure. It
// is a database error of the dataset framework, so handlers of those catch
// engine errors too.
#pragma once

#include "platform/db/DBError.h"

#include <cstdint>
#include <source_location>
#include <string>

namespace tarn {

class ETarnEngineError : public tavix::db::EDatabaseError {
public:
    // Takes the message, texts and numbers from the saved context of the last
    // engine error; the message is "Tarn Engine Error # <code> <text>".
    explicit ETarnEngineError(uint16_t errorCode,
                              const std::source_location& where = std::source_location::current());

    uint16_t ErrorCode;
    int32_t OSErrorCode = 0;
    int32_t SocketErrorCode = 0;
    std::string ErrorServer, ErrorUser, ErrorDatabase, ErrorTable, ErrorField, ErrorIndex, ErrorExtra;
    // The same texts under their earlier names, which callers still read.
    std::string ServerName, UserName, DatabaseName, TableName, FieldName, IndexName, ExtraText;
};

} // namespace tarn
