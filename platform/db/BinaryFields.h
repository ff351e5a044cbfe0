// Fixed and variable byte fields. TBytesField holds exactly Size bytes;
// TVarBytesField a uint16 length followed by up to Size bytes. Their text
// form is the bytes themselves; longer values are refused.
#pragma once

#include "platform/db/Field.h"

namespace tavix::db {

class TBinaryField : public TField {
public:
    explicit TBinaryField(TFieldType dataType);

protected:
    std::string GetAsString() const override;
    void SetAsStringImpl(const std::string& value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;
    bool AcceptsSize(int size) const override { return size > 0; }

    // Refuses more bytes than Size.
    void CheckLength(const std::string& bytes) const;
    virtual std::string ReadBytes() const = 0;
    virtual void WriteBytes(const std::string& bytes) = 0;
};

class TBytesField : public TBinaryField {
public:
    TBytesField();
    int DataSize() const override { return Size(); }
    std::string ClassDesc() const override { return "Bytes"; }

protected:
    std::string ReadBytes() const override;
    // Shorter values are padded with zero bytes.
    void WriteBytes(const std::string& bytes) override;
};

class TVarBytesField : public TBinaryField {
public:
    TVarBytesField();
    int DataSize() const override { return Size() + 2; }
    std::string ClassDesc() const override { return "VarBytes"; }

protected:
    std::string ReadBytes() const override;
    void WriteBytes(const std::string& bytes) override;
};

} // namespace tavix::db
