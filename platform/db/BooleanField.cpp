// The Boolean field and its DisplayValues texts.
#include "platform/db/BooleanField.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/sys/TextBuilder.h"

#include <algorithm>
#include <strings.h>

namespace tavix::db {

// Reads and writes a 16-bit flag and shows it as one of two words. SetDisplayValues splits the
// given text into the words once; reading, parsing and the display width use the split form. The
// constructor goes through it too, so the words exist before a value is shown. Text input ends in
// SetAsBooleanImpl or Clear, or raises.
TBooleanField::TBooleanField() : TField(TFieldType::ftBoolean)
{
    SetDisplayValues({});
}

void TBooleanField::SetDisplayValues(const std::string& values)
{
    displayValues_ = values;
    if (values.empty()) {
        trueText_ = consts::STextTrue;
        falseText_ = consts::STextFalse;
        return;
    }
    // "Yes;No" splits at 3 into "Yes" and "No"; "Yes" alone leaves the false word empty, and an
    // empty word matches no input.
    size_t separator = values.find(';');
    trueText_ = values.substr(0, separator);
    falseText_ = separator == std::string::npos ? std::string() : values.substr(separator + 1);
}

bool TBooleanField::GetAsBoolean() const
{
    int16_t value = 0;
    return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBooleanImpl(bool value)
{
    int16_t stored = value ? 1 : 0;
    SetData(&stored);
}

std::string TBooleanField::GetAsString() const
{
    int16_t value = 0;
    if (!GetData(&value))
        return {};
    return value != 0 ? trueText_ : falseText_;
}

void TBooleanField::GetAsStringInto(std::string& text) const
{
    int16_t value = 0;
    if (!GetData(&value))
        text.clear();
    else {
        const std::string& shown = value != 0 ? trueText_ : falseText_;
        tavix::sys::AssignText(text, shown.data(), shown.size());
    }
}

void TBooleanField::SetAsStringImpl(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    // The text may be the start of either word; the false word is tried first.
    auto startsWord = [&value](const std::string& word) {
        // Compares only as many characters as were given: with "True;False", "FAL" is false, while
        // "Falsey" is longer than the word and fails. Where both words start alike, as in
        // "On;Off", the input "o" gives false.
        return value.size() <= word.size() && strncasecmp(value.c_str(), word.c_str(), value.size()) == 0;
    };
    if (startsWord(falseText_))
        SetAsBooleanImpl(false);
    else if (startsWord(trueText_))
        SetAsBooleanImpl(true);
    else
        DatabaseErrorFmt(consts::SInvalidBoolValue, {value, DisplayName()});
}

Variant TBooleanField::GetAsVariant() const
{
    int16_t value = 0;
    return GetData(&value) ? Variant(value != 0) : Variant::Null();
}

void TBooleanField::SetVarValue(const Variant& value)
{
    SetAsBooleanImpl(value.AsBoolean());
}

void TBooleanField::GetText(std::string& text, bool) const
{
    text = GetAsString();
}

int TBooleanField::DefaultDisplayWidth() const
{
    return int(std::max(trueText_.size(), falseText_.size()));
}

} // namespace tavix::db
