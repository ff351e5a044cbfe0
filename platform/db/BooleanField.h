// The Boolean field: a native 16-bit flag (0 false, anything else true)
// shown through DisplayValues ("True;False" unless set).
#pragma once

#include "platform/db/Field.h"

namespace tavix::db {

class TBooleanField : public TField {
public:
    TBooleanField();
    int DataSize() const override { return 2; }
    // "yes-text;no-text"; an empty text restores "True;False".
    const std::string& DisplayValues() const { return displayValues_; }
    void SetDisplayValues(const std::string& values);
    std::string ClassDesc() const override { return "Boolean"; }

protected:
    std::string GetAsString() const override;
    void GetAsStringInto(std::string& text) const override;
    // Empty clears; a prefix of the false text, else of the true text, without case.
    void SetAsStringImpl(const std::string& value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanImpl(bool value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;
    int DefaultDisplayWidth() const override;

private:
    std::string displayValues_;
    std::string trueText_;
    std::string falseText_;
};

} // namespace tavix::db
