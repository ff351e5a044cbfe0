// The number an import text gives a float, currency or BCD field: thousand
// separators and the currency taken out, read with the import's decimal
// separator. Every record of a numeric column comes through here.
#pragma once

#include "platform/sys/Variant.h"

#include <string>

namespace tavix::importer {

class TKVIDataFormats;

// The number (only when the text reached the field through the expression
// language, viaParser), else the cleaned text; Null for "NULL" and 0 for
// the field's own name. A plain ASCII number skips the cleaning copies.
sys::Variant DecimalTextValue(const std::string& text, const TKVIDataFormats& formats, const std::string& fieldName,
                              bool viaParser);
// The same answer by the cleaning steps alone, whatever the text: the route
// of any text that is more than a sign, digits and a decimal separator.
sys::Variant DecimalTextValueByCleaning(const std::string& text, const TKVIDataFormats& formats,
                                        const std::string& fieldName, bool viaParser);

} // namespace tavix::importer
