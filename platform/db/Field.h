// The field base: one column of a dataset as controls, export and code see
// it. A field reads and writes its value through its dataset (GetFieldData /
// SetFieldData) in the type's native binary form; the descendants convert
// between that form and the As... accessors.
#pragma once

#include "platform/db/DBTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::db {

class TDataSet;

class TField {
public:
    using TFieldNotifyEvent = std::function<void(TField& sender)>;
    using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool displayText)>;
    using TFieldSetTextEvent = std::function<void(TField& sender, const std::string& text)>;

    explicit TField(TFieldType dataType);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // Binding: the dataset takes ownership (TDataSet::AddField).
    TDataSet* DataSet() const { return dataSet_; }

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // DisplayLabel falls back to the field name; DisplayName is the label.
    std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
    std::string DisplayName() const { return DisplayLabel(); }
    // Characters shown in a grid by default; from the size or the type.
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { displayWidth_ = width; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool Required() const { return required_; }
    void SetRequired(bool required) { required_ = required; }
    int Size() const { return size_; }
    // Raises "Invalid field size" for a size the type does not take.
    void SetSize(int size);
    TFieldType DataType() const { return dataType_; }
    // Bytes of the native form; 0 for blobs, which live outside the record.
    virtual int DataSize() const { return 0; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
    bool Calculated() const { return fieldKind_ == TFieldKind::fkCalculated; }
    bool Lookup() const { return fieldKind_ == TFieldKind::fkLookup; }
    // 1-based number of the cursor column; 0 or below for fields without one.
    int FieldNo() const { return fieldNo_; }
    void SetFieldNo(int number) { fieldNo_ = number; }
    // Position of this field's slot in the calculated-field area.
    int Offset() const { return offset_; }
    void SetOffset(int offset) { offset_ = offset; }
    const std::string& Origin() const { return origin_; }
    void SetOrigin(const std::string& origin) { origin_ = origin; }
    int Index() const;

    // Lookup fields: KeyFields of this dataset matched against
    // LookupKeyFields of LookupDataSet give LookupResultField.
    TDataSet* LookupDataSet() const { return lookupDataSet_; }
    void SetLookupDataSet(TDataSet* dataSet) { lookupDataSet_ = dataSet; }
    const std::string& KeyFields() const { return keyFields_; }
    void SetKeyFields(const std::string& names) { keyFields_ = names; }
    const std::string& LookupKeyFields() const { return lookupKeyFields_; }
    void SetLookupKeyFields(const std::string& names) { lookupKeyFields_ = names; }
    const std::string& LookupResultField() const { return lookupResultField_; }
    void SetLookupResultField(const std::string& name) { lookupResultField_ = name; }

    // Format patterns for DisplayText and Text (numbers and dates).
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const std::string& format) { displayFormat_ = format; }
    const std::string& EditFormat() const { return editFormat_; }
    void SetEditFormat(const std::string& format) { editFormat_ = format; }

    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;
    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

    // Value access. Getters on a null field answer the type's zero ("" for
    // text); setters go through the dataset's state checks.
    std::string AsString() const { return GetAsString(); }
    // The same text into the caller's string, which keeps its room from
    // value to value: a loop over many records then allocates nothing.
    void AsString(std::string& text) const { GetAsStringInto(text); }
    void SetAsString(const std::string& value) { SetAsStringImpl(value); }
    int32_t AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(int32_t value) { SetAsIntegerImpl(value); }
    int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(int64_t value) { SetAsLargeIntImpl(value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double value) { SetAsFloatImpl(value); }
    tavix::sys::Currency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(tavix::sys::Currency value) { SetAsCurrencyImpl(value); }
    tavix::sys::TBcd AsBCD() const { return GetAsBCD(); }
    void SetAsBCD(const tavix::sys::TBcd& value) { SetAsBCDImpl(value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool value) { SetAsBooleanImpl(value); }
    tavix::sys::TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(tavix::sys::TDateTime value) { SetAsDateTimeImpl(value); }
    // Null when the field holds no value.
    Variant AsVariant() const;
    void SetAsVariant(const Variant& value);
    Variant Value() const { return AsVariant(); }
    void SetValue(const Variant& value) { SetAsVariant(value); }
    // The value in the dataset's old-value and new-value states.
    Variant OldValue() const;
    Variant NewValue() const;
    void SetNewValue(const Variant& value);
    // A key field of the dataset's current order.
    bool IsIndexField() const;

    // Texts for showing (DisplayFormat) and editing (EditFormat); OnGetText
    // and OnSetText replace the built-in conversion.
    std::string DisplayText() const;
    // DisplayText into the caller's string, as AsString(text).
    void DisplayText(std::string& text) const { TextInto(text, true); }
    std::string Text() const;
    void SetText(const std::string& text);

    bool IsNull() const;
    void Clear() { SetData(nullptr); }
    virtual bool IsBlob() const { return false; }
    // Whether a value may be written: not read-only, a modifiable dataset.
    bool CanModify() const;
    // Checks the native value about to be written (OnValidate).
    void Validate(const void* buffer);
    void FocusControl();

    // Raw native-form access through the dataset; GetData answers false for
    // null, and a null buffer asks only that.
    bool GetData(void* buffer) const;
    void SetData(const void* buffer);

    // The class name without the leading T, as messages use it ("Integer").
    virtual std::string ClassDesc() const = 0;

protected:
    virtual std::string GetAsString() const;
    // Fields whose texts outgrow a string's own room write them in place.
    virtual void GetAsStringInto(std::string& text) const { text = GetAsString(); }
    virtual void SetAsStringImpl(const std::string& value);
    virtual int32_t GetAsInteger() const;
    virtual void SetAsIntegerImpl(int32_t value);
    virtual int64_t GetAsLargeInt() const;
    virtual void SetAsLargeIntImpl(int64_t value);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatImpl(double value);
    virtual tavix::sys::Currency GetAsCurrency() const;
    virtual void SetAsCurrencyImpl(tavix::sys::Currency value);
    virtual tavix::sys::TBcd GetAsBCD() const;
    virtual void SetAsBCDImpl(const tavix::sys::TBcd& value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanImpl(bool value);
    virtual tavix::sys::TDateTime GetAsDateTime() const;
    virtual void SetAsDateTimeImpl(tavix::sys::TDateTime value);
    virtual Variant GetAsVariant() const;
    // Called with a value that is neither Null nor Empty.
    virtual void SetVarValue(const Variant& value);
    // The built-in text conversion: displayText picks DisplayFormat.
    virtual void GetText(std::string& text, bool displayText) const;
    virtual void SetTextImpl(const std::string& text) { SetAsStringImpl(text); }
    virtual int DefaultDisplayWidth() const { return 10; }
    virtual bool AcceptsSize(int size) const { return size == 0; }

    // Raises "Cannot access field '%s' as type %s".
    [[noreturn]] void AccessError(const std::string& typeName) const;
    [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                                 const std::string& max) const;

private:
    friend class TDataSet;
    friend class TFields;

    std::string TextFor(bool displayText) const;
    void TextInto(std::string& text, bool displayText) const;

    TDataSet* dataSet_ = nullptr;
    std::string fieldName_;
    std::string displayLabel_;
    int displayWidth_ = -1;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    bool visible_ = true;
    bool readOnly_ = false;
    bool required_ = false;
    int size_ = 0;
    TFieldType dataType_;
    TFieldKind fieldKind_ = TFieldKind::fkData;
    int fieldNo_ = 0;
    int offset_ = 0;
    std::string origin_;
    TDataSet* lookupDataSet_ = nullptr;
    std::string keyFields_;
    std::string lookupKeyFields_;
    std::string lookupResultField_;
    std::string displayFormat_;
    std::string editFormat_;
    // While OnValidate runs, reads see the value about to be written.
    const void* validateBuffer_ = nullptr;
    bool validating_ = false;
};

// The fields of a dataset, owned, in display order.
class TFields {
public:
    explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
    ~TFields();

    int Count() const { return int(items_.size()); }
    TField* operator[](int index) const { return items_.at(index).get(); }
    // Takes ownership; raises "Duplicate field name '%s'" and "Field name missing".
    TField* Add(std::unique_ptr<TField> field);
    void Remove(TField* field);
    void Clear();
    int IndexOf(const TField* field) const;
    // Case-insensitive; nullptr when absent.
    TField* FindField(const std::string& name) const;
    // Raises "Field '%s' not found".
    TField* FieldByName(const std::string& name) const;
    // The field with this cursor column number, or nullptr.
    TField* FieldByNumber(int fieldNo) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // The state of the list: every add, remove, clear or rename of one of
    // its fields moves it on to a value that no list of the process held
    // before. A reader that kept a field found by name may use it again
    // for as long as the version it saw stays.
    std::uint64_t Version() const { return version_; }

private:
    friend class TField;
    static std::uint64_t NextVersion();
    void Changed() { version_ = NextVersion(); }

    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TField>> items_;
    std::uint64_t version_ = NextVersion();
};

} // namespace tavix::db
