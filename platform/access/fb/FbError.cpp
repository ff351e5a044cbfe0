// The error of an error vector.
#include "platform/access/fb/FbError.h"

namespace tavix::access::fb {

EIBError::EIBError(const std::string& message, long sqlCode, long ibErrorCode, const std::string& sqlState)
    : ESqlError(message, sqlState, int(ibErrorCode)), sqlCode_(sqlCode), ibErrorCode_(ibErrorCode)
{
}

} // namespace tavix::access::fb
