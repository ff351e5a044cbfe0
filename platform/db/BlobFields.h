// Blob fields: values that live outside the record buffer and are read and
// written through the dataset's blob streams. Memo and formatted-memo kinds
// hold text; the binary kinds (graphic, OLE, typed binary) bytes.
#pragma once

#include "platform/db/Field.h"

namespace tavix::db {

class TBlobField : public TField {
public:
    explicit TBlobField(TFieldType dataType = TFieldType::ftBlob);
    bool IsBlob() const override { return true; }
    TFieldType BlobType() const { return DataType(); }
    // Bytes of the current value.
    int64_t BlobSize() const;
    std::string ClassDesc() const override { return "Blob"; }

protected:
    std::string GetAsString() const override;
    void SetAsStringImpl(const std::string& value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;
    bool AcceptsSize(int size) const override { return size >= 0; }
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TFieldType dataType = TFieldType::ftMemo) : TBlobField(dataType) {}
    std::string ClassDesc() const override { return "Memo"; }

protected:
    Variant GetAsVariant() const override;
};

class TGraphicField : public TBlobField {
public:
    TGraphicField() : TBlobField(TFieldType::ftGraphic) {}
    std::string ClassDesc() const override { return "Graphic"; }
};

} // namespace tavix::db
