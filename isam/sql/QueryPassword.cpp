// The password of ENCRYPTED WITH when it comes as a parameter: the value the
// "?" node was given when the statement runs.
#include "isam/sql/DataQuery.h"

#include "isam/base/ExpToken.h"
#include "isam/sql/SqlParser.h"

#include <cstring>

namespace tarn {

std::string TDataQuery::GivenPassword() const
{
    if (!PasswordParameter)
        return Password;
    const TExpToken& node = *PasswordParameter;
    const char* text = reinterpret_cast<const char*>(node.Value.data());
    const size_t length = node.IsNull || node.DataType != TEngineDataType::edtString
                              ? 0
                              : strnlen(text, std::min(node.Value.size(), size_t(node.Size > 0 ? node.Size : 0)));
    if (length == 0)
        RaiseSqlError("The password after ENCRYPTED WITH must be a text that is not empty");
    return std::string(text, length);
}

} // namespace tarn
