// EIBError: a Firebird or InterBase error vector as one exception, with
// the SQLCODE, the first error code and the interpreted message.
#pragma once

#include "platform/access/core/SqlError.h"

#include <string>

namespace tavix::access::fb {

class EIBError : public ESqlError {
public:
    // sqlState goes to ErrorCode(), the first error code of the vector to
    // NativeCode().
    EIBError(const std::string& message, long sqlCode, long ibErrorCode, const std::string& sqlState);
    long SQLCode() const { return sqlCode_; }
    long IBErrorCode() const { return ibErrorCode_; }

private:
    long sqlCode_;
    long ibErrorCode_;
};

} // namespace tavix::access::fb
