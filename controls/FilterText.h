// The filter builder without its window: the condition and operator tables,
// the connectors, the text of one condition and the read-back of a filter
// text into a list of conditions. The builder window and the filter template
// files both change the list only through TKVFilterBuilder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::controls {

// Condition numbers, in the order of the condition box and the template files.
inline constexpr int fcEqual = 0, fcNotEqual = 1, fcNoGreater = 2, fcNoLess = 3, fcLessThan = 4,
                     fcGreaterThan = 5, fcEmpty = 6, fcNotEmpty = 7, fcInList = 8, fcBetween = 9, fcLike = 10;
inline constexpr int FilterConditionCount = 11;

// "equal" .. "like"; empty for a number outside 0 to 10.
std::string_view FilterConditionCaption(int condition);
// "=" .. "LIKE"; between has none, and like is "=" unless the text is SQL based.
std::string_view FilterOperator(int condition, bool isSQLBased);
// The number of the condition with that caption (trimmed, exact); 0 when none has it.
int FindConditionCaption(std::string_view caption);

// " AND " and " OR  ": five characters each, so a text can be cut at either.
inline constexpr std::string_view FilterAndText = " AND ";
inline constexpr std::string_view FilterOrText = " OR  ";
std::string_view FilterConnectorText(bool isAnd);
std::string_view FilterConnectorCaption(bool isAnd); // "AND", "OR"

// One entry of the field box.
struct TKVDBFilterItem {
    int32_t Index = 0;      // its position in the field box
    std::string FieldName;
    std::string Caption;
    // The field holds numbers: a comparison with a number writes it bare,
    // since a filter parser that types its operands refuses a quoted text
    // against a numeric field.
    bool Numeric = false;
};

// One condition of the list.
struct TKVFilterEntry {
    std::string Caption;          // connector caption, "AND" or "OR", also on the first entry
    int Field = -1;               // position in the field box
    std::string FieldCaption;
    std::string ConditionCaption;
    std::string Value;            // as shown, before quoting
    std::string Text;             // the condition text, with its connector unless first
};

// --- How values and names go into a filter text ---
// A value between single quotes, its own quotes doubled.
std::string QuoteFilterString(std::string_view value);
// A plain decimal number ("-12", "3.5") that every filter grammar reads as one.
bool IsFilterNumber(std::string_view text);
// A complete single-quoted literal ('x', 'O''Brien', '').
bool IsFilterLiteral(std::string_view text);
// The items of an IN value joined by ",": a number or a complete literal as it
// stands, anything else quoted, so no item can leave the list.
std::string FilterListItems(std::string_view value);
// The two bounds of a between value, split at the first blank after the low
// bound (a low bound that is a complete literal may hold blanks); each bound
// quoted unless a number or a literal. False when the value has fewer than
// two bounds.
bool SplitBetweenBounds(std::string_view value, std::string& low, std::string& high);
// The field name as it stands when it is a plain identifier, else in brackets;
// empty for an empty name or one holding "]", which no bracket form can hold.
std::string FilterFieldText(std::string_view fieldName);

// The list of conditions with the settings that shape their texts.
class TKVFilterBuilder {
public:
    std::string WildCard = "%";
    bool IsSQLBased = true;
    std::vector<TKVDBFilterItem> Fields;
    // The caption shown for a field entry (the entry's Caption when unset).
    std::function<std::string(const TKVDBFilterItem& item)> FieldCaption;
    // May change the value before it goes into the text.
    std::function<void(int field, int condition, std::string& value)> OnValue;
    // May change the text; isFirstRow is true when the list held no entry before.
    std::function<void(bool isFirstRow, bool isAnd, int field, int condition, const std::string& value,
                       std::string& expression)>
        OnExpression;

    const std::vector<TKVFilterEntry>& Entries() const { return entries_; }

    // Builds the condition's text and updates the entry at `entry` or, for -1,
    // appends a new one. Answers the entry's position, or -1 when nothing was
    // stored: no field or condition given, a field name no text can hold, or a
    // between value without two bounds.
    int StoreCondition(int entry, std::string value, int condition, int field, bool isAnd);
    // Removes an entry; a new first entry loses its connector.
    void Delete(int entry);
    void Clear() { entries_.clear(); }
    // The texts of all entries joined in list order.
    std::string Text() const;
    // Appends the conditions of a filter text in the builder's own form;
    // conditions naming no offered field are dropped.
    void ReadFilterText(const std::string& text);

    // The entry whose Index is the text when it is a whole number, else the one
    // whose FieldName equals it exactly; -1 when none matches.
    int FindFieldEntry(const std::string& text) const;

private:
    int FindFieldName(const std::string& name) const;
    void ReadCondition(std::string condition, bool isAnd);

    std::vector<TKVFilterEntry> entries_;
};

} // namespace tavix::controls
