// The engine's one exception class: an engine error code with the operating
// system and socket error numbers and the context texts of the failure.
#pragma once

#include "platform/sys/Exception.h"

#include <cstdint>
#include <string>

namespace tarn {

class ETarnEngineError : public tavix::sys::Exception {
public:
    ETarnEngineError(int16_t errorCode, const std::string& message)
        : tavix::sys::Exception(message), ErrorCode(errorCode) {}

    int16_t ErrorCode;
    int OSErrorCode = 0;
    int SocketErrorCode = 0;
    std::string ServerName, UserName, DatabaseName, TableName, FieldName, IndexName, ExtraText;
};

} // namespace tarn
