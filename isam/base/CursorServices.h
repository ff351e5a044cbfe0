// What the expression engine asks of a table cursor: auto-increment and
// record counts, full-text matching for TEXTSEARCH and TEXTOCCURS, and the
// column binder and value providers of filters and computed fields. The
// storage layer's cursor implements it.
#pragma once

#include "isam/base/ExpOwner.h"

#include <cstddef>
#include <cstdint>

namespace tarn {

class TCursorServices : public TExpressionOwner {
public:
    virtual int32_t GetLastAutoIncValue() = 0;
    // Records in the cursor's current range and filter.
    virtual int32_t GetRecordCount() = 0;
    // True when every word of the search text occurs in the text, by the
    // field's text-index character sets under the table's language.
    virtual bool MatchText(uint16_t fieldNo, const char* search, size_t searchLength, const char* text,
                           size_t textLength) = 0;
    // Occurrences of the search text's words in the text, by the same rules.
    virtual int32_t CountTextOccurrences(uint16_t fieldNo, const char* search, size_t searchLength,
                                         const char* text, size_t textLength) = 0;
    // The column binder of table filters (see TColumnBinder).
    virtual bool BindFilterColumn(TExpToken& node) = 0;
    // The value provider of table filters; the record is a record buffer.
    virtual void GetFilterColumnValue(const void* record, TExpToken& node) = 0;
    // The value provider of computed fields; does nothing when called again
    // while it is already running for the same cursor.
    virtual void GetComputedColumnValue(const void* record, TExpToken& node) = 0;
};

// The cursor routines in the binder and provider forms the checker and the
// evaluator take; the owner must be a TCursorServices.
bool CursorBindFilterColumn(TExpressionOwner* owner, TExpToken& node);
void CursorGetFilterColumnValue(TExpressionOwner* owner, const void* record, TExpToken& node);
void CursorGetComputedColumnValue(TExpressionOwner* owner, const void* record, TExpToken& node);

} // namespace tarn
