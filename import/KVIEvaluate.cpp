// Turning one source record into destination values: ReadRecord,
// EvaluateColumn, the answer to the names the expression language leaves to
// the component, the conversion by field type and the date and time patterns.
#include "import/KVIBase.h"

#include "import/DecimalText.h"
#include "import/KVIMIME.h"
#include "import/TextChars.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextRoutines.h"


#include <cctype>

namespace tavix::importer {

namespace {

bool IsText(const Variant& value) { return sys::VarIsStr(value); }

std::string TextOf(const Variant& value) { return value.IsClear() ? std::string() : sys::VarToStr(value); }

bool Truth(const Variant& value) { return !value.IsClear() && value.AsBoolean(); }

// Empty once trimmed (every character a blank or a control character).
bool IsBlankText(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

bool HasDigit(const std::string& text)
{
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)))
            return true;
    return false;
}

} // namespace

bool TKVImportBaseComponent::ReadRecord()
{
    db::TDataSet& dataSet = Destination();
    bool accept = true;
    struct ResetIndex {
        int& index;
        ~ResetIndex() { index = -1; }
    } reset{currentFieldIndex_};

    // A handler of OnBeforeRecordEvent may add bound fields.
    if (boundSources_.size() != boundFields_.size())
        boundSources_.resize(boundFields_.size(), nullptr);
    for (std::size_t k = 0; k < boundFields_.size(); ++k) {
        TKVIMapping& entry = boundFields_[k];
        db::TField* field = nullptr;
        currentFieldIndex_ = entry.Index;
        if (entry.Index < 0) {
            field = dataSet.FindField(entry.Name);
            if (field)
                currentFieldIndex_ = dataSet.Fields().IndexOf(field);
        } else {
            field = dataSet.Fields()[entry.Index];
        }
        // EvaluateColumn, which no importer overrides, without a variant
        // of the source and a look-up of it for every record. Every way of
        // evaluating sets the value before it reads it, so the entry's value
        // is evaluated in place instead of through a copy.
        Variant& value = entry.Value;
        EvaluateText(entry.Source, value, boundSources_[k]);
        if (IsText(value)) {
            // A source that names nothing comes back as itself; a header row
            // read as data carries the field's own name.
            const std::string& text = value.RawString();
            if (text == entry.Source || (field && SameTextUnicode(text, field->FieldName())))
                value = Variant::Null();
        }
        // Texts reach this point as UTF-8: importers decode 8-bit sources
        // with SourceCodePage() where they read them.
        if (OnGetCellParams)
            OnGetCellParams(*this, field, value);
    }
    currentFieldIndex_ = -1;

    if (!loadCondition_.LoadWhen.empty()) {
        Variant value;
        EvaluateColumn(Variant(loadCondition_.LoadWhen), -1, value);
        accept = Truth(value);
    }
    if (accept && !loadCondition_.SkipIf.empty()) {
        Variant value;
        EvaluateColumn(Variant(loadCondition_.SkipIf), -1, value);
        accept = !Truth(value);
    }
    if (accept && Options.Contains(TKVIOption::soSkipEmptyRow)) {
        accept = false;
        for (const TKVIMapping& entry : boundFields_)
            if (!sys::Trim(TextOf(entry.Value)).empty())
                accept = true;
    }
    if (OnBeforeRecordEvent)
        OnBeforeRecordEvent(*this, std::string(), boundFields_, accept);
    if (accept) {
        std::size_t taker = 0;
        for (auto* list : {&columnMappings_, &keyMappings_})
            for (TKVIMapping& entry : *list) {
                const bool last = taker < takesLast_.size() && takesLast_[taker];
                ++taker;
                if (entry.Index < 0 || size_t(entry.Index) >= boundFields_.size())
                    continue;
                TKVIMapping& bound = boundFields_[size_t(entry.Index)];
                // Names and sources rarely change between records (only a
                // handler changes them): compared, they are not copied.
                if (entry.Name != bound.Name)
                    entry.Name = bound.Name;
                if (entry.Source != bound.Source)
                    entry.Source = bound.Source;
                if (last)
                    entry.Value = std::move(bound.Value);
                else
                    entry.Value = bound.Value;
            }
    }
    return accept;
}

void TKVImportBaseComponent::EvaluateColumn(const Variant& source, int, Variant& value)
{
    TCompiledSource* known = nullptr;
    EvaluateText(TextOf(source), value, known);
}

void TKVImportBaseComponent::EvaluateText(const std::string& text, Variant& value, TCompiledSource*& known)
{
    if ((TableType == TTableTypeImport::teText || TableType == TTableTypeImport::teClipboard) &&
        text.rfind("Text", 0) == 0) {
        value = Variant(text);
        bool done = false;
        viaParser_ = false;
        try {
            EvaluateName(nullptr, text, TKVIArguments{}, 0, false, value, done);
        } catch (...) {
            viaParser_ = true;
            throw;
        }
        viaParser_ = true;
        return;
    }
    // The tokenizer reads numbers with the decimal separator of the moment,
    // so a source compiled under another one is compiled again.
    const std::string& separator = sys::FormatSettings().DecimalSeparator;
    if (!known || known->first != text || known->second.Compiled->DecimalSeparator() != separator) {
        auto found = compiledSources_.find(text);
        if (found == compiledSources_.end() || found->second.Compiled->DecimalSeparator() != separator) {
            TCompiledEntry entry;
            entry.Compiled = std::make_unique<TKVICompiledSource>(
                text, [this](TKVIParser* sender, const std::string& eval, const TKVIArguments& args,
                             int32_t argCount, bool isChild, Variant& result, bool& done) {
                    EvaluateName(sender, eval, args, argCount, isChild, result, done);
                });
            ResolvePlainName(entry);
            found = compiledSources_.insert_or_assign(text, std::move(entry)).first;
        }
        known = &*found;
    }
    TCompiledEntry& entry = known->second;
    if (!entry.Plain) {
        entry.Compiled->Evaluate(value);
        return;
    }
    // What the tree's evaluation of the name gives, without the tree: the
    // handler's answer for a name that no keyword or user function takes.
    SourceNameValue(entry.Name, entry.Slot, value);
    FinishNameValue(false, value);
}

void TKVImportBaseComponent::ForgetCompiledSources()
{
    boundSources_.clear();
    compiledSources_.clear();
}

namespace {

// Every keyword EvaluateName answers itself starts with L or S; any other
// first letter (but a non-ASCII one, whose upper case may be either) can be
// no keyword.
bool MayBeKeyword(const std::string& name)
{
    const char first = name.empty() ? '\0' : name[0];
    return (static_cast<unsigned char>(first) & 0x80) || first == 'L' || first == 'l' || first == 'S' || first == 's';
}

} // namespace

void TKVImportBaseComponent::ResolvePlainName(TCompiledEntry& entry)
{
    const std::string* name = entry.Compiled->PlainName();
    // A name the expression language or the user functions answer goes
    // through the tree every time.
    if (name == nullptr || MayBeKeyword(*name) || ParserFunctions().Find(*name) != nullptr)
        return;
    entry.Plain = true;
    entry.Name = *name;
    entry.Slot = SourceSlot(entry.Name);
}

void TKVImportBaseComponent::EvaluateName(TKVIParser*, const std::string&, const TKVIArguments& args,
                                          int32_t argCount, bool isChild, Variant& value, bool& done)
{
    done = argCount == 0;
    std::string name = IsText(value) ? value.AsString() : TextOf(value);
    if (IsText(value) && !name.empty()) {
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
    }
    const bool keyword = MayBeKeyword(name);
    auto is = [&name, keyword](const char* word) { return keyword && SameTextUnicode(name, word); };
    const TKVIStatistic& stat = statistic_;
    if (is("LOOKUP") && argCount >= 4) {
        value = Variant::Null();
        db::TDataSet* source = LookupResolver ? LookupResolver(TextOf(args[0])) : nullptr;
        if (source && source->Locate(TextOf(args[1]), args[2], {})) {
            std::string result = TextOf(args[3]);
            if (result.size() >= 2 && result.front() == '~' && result.back() == '~')
                result = result.substr(1, result.size() - 2);
            value = source->FieldValue(result);
        }
    } else if (is("SUBSTITUTE") && argCount >= 3) {
        value = Variant::Null();
        std::string sources = TextOf(args[1]), results = TextOf(args[2]);
        const std::string wanted = TextOf(args[0]);
        while (!sources.empty()) {
            auto take = [](std::string& list) {
                size_t semi = list.find(';');
                std::string item = sys::TrimRight(list.substr(0, semi));
                list = semi == std::string::npos ? std::string() : list.substr(semi + 1);
                return item;
            };
            std::string from = take(sources), to = take(results);
            if (from == wanted) {
                value = Variant(to);
                break;
            }
        }
    } else if (is("STATTOTALCOUNT")) {
        value = Variant::FromInteger(stat.TotalCount);
    } else if (is("STATTOTALIMPORTED")) {
        value = Variant::FromInteger(stat.TotalImported);
    } else if (is("STATTOTALADDED")) {
        value = Variant::FromInteger(stat.TotalAdded);
    } else if (is("STATTOTALDELETED")) {
        value = Variant::FromInteger(stat.TotalDeleted);
    } else if (is("STATTOTALUPDATED")) {
        value = Variant::FromInteger(stat.TotalUpdated);
    } else if (is("STATERRORCOUNT")) {
        value = Variant::FromInteger(stat.TotalErrors);
    } else {
        SourceNameValue(name, -1, value);
    }

    FinishNameValue(isChild, value);
}

void TKVImportBaseComponent::SourceNameValue(const std::string& name, int slot, Variant& value)
{
    // Parameters may be added while a run asks for their values, so they
    // are looked up every time, before the source.
    if (TKVIParameter* parameter = parameters_.Count() > 0 ? parameters_.Find(name) : nullptr)
        value = parameter->Value();
    else if (slot >= 0)
        value = SlotValue(slot, name);
    else
        value = GetSourceValue(Variant(name));
    if (OnParsedValue) {
        db::TDataSet* dataSet = DataSet();
        db::TField* field = dataSet && currentFieldIndex_ >= 0 && currentFieldIndex_ < dataSet->FieldCount()
                                ? dataSet->Fields()[currentFieldIndex_]
                                : nullptr;
        OnParsedValue(*this, field, value);
    }
}

void TKVImportBaseComponent::FinishNameValue(bool isChild, Variant& value)
{
    if (IsText(value)) {
        switch (TrimSpaces) {
        case TKVITrimSpaces::tsTrimRight: value = Variant(sys::TrimRight(value.AsString())); break;
        case TKVITrimSpaces::tsTrimLeft: value = Variant(sys::TrimLeft(value.AsString())); break;
        case TKVITrimSpaces::tsTrimLeftRight: value = Variant(sys::Trim(value.AsString())); break;
        case TKVITrimSpaces::tsNoTrim: break;
        }
    }
    if (IsText(value) ? value.RawString().empty() : TextOf(value).empty()) {
        value = Variant::Null();
        return;
    }
    db::TDataSet* dataSet = DataSet();
    if (!isChild && currentFieldIndex_ >= 0 && dataSet && currentFieldIndex_ < dataSet->FieldCount()) {
        try {
            ConvertForField(*dataSet->Fields()[currentFieldIndex_], value, viaParser_);
        } catch (const std::exception&) {
            // A text the field's type cannot read stays as it was; writing it
            // fails later and counts as a failed record.
        }
    }
}

void TKVImportBaseComponent::ConvertForField(db::TField& field, Variant& value, bool viaParser)
{
    const TKVIDataFormats& formats = dataFormats_;
    if (HasEncodedBLOBs() && IsText(value)) {
        std::string text = value.AsString();
        // Memos are written as their text; earlier files wrapped every BLOB,
        // memos too, in a "[CDATA[" marker around its base64.
        const bool memo = field.DataType() == db::TFieldType::ftMemo || field.DataType() == db::TFieldType::ftFmtMemo;
        if (text.rfind("[CDATA[", 0) == 0)
            value = Variant(Base64Decode(text.substr(7, text.size() > 8 ? text.size() - 8 : 0)));
        else if (field.IsBlob() && !memo)
            value = Variant(Base64Decode(text));
    }
    const bool text = IsText(value);
    // The value's own text, read before any case below replaces the value.
    static const std::string none;
    const std::string& s = text ? value.RawString() : none;
    auto blankOrName = [&] { return text && (IsBlankText(s) || sys::SameText(s, field.FieldName())); };
    using F = db::TFieldType;
    switch (field.DataType()) {
    case F::ftSmallint:
    case F::ftInteger:
    case F::ftWord:
    case F::ftAutoInc:
    case F::ftLargeint:
        if (blankOrName())
            value = Variant::FromInteger(0);
        break;
    case F::ftBoolean:
        if (!text)
            break;
        if (s == formats.BooleanTrue || s == "1" || s == "T" || s == "Y")
            value = Variant(true);
        else if (s == formats.BooleanFalse || s == "0" || s == "F" || s == "N")
            value = Variant(false);
        else if (s == "-1")
            value = Variant::Null();
        break;
    case F::ftFloat:
    case F::ftCurrency:
    case F::ftBCD: {
        if (!text)
            break;
        if (blankOrName()) {
            value = Variant::FromInteger(0);
            break;
        }
        value = DecimalTextValue(s, formats, field.FieldName(), viaParser);
        break;
    }
    case F::ftDate:
    case F::ftDateTime: {
        if (!text)
            break;
        if (blankOrName()) {
            value = Variant::Null();
            break;
        }
        const std::string trimmed = sys::Trim(s);
        sys::TDateTime parsed = 0;
        // The XML export writes its own compact forms whatever the settings.
        if (ParseIsoDateTimeText(trimmed, parsed) ||
            (TableType == TTableTypeImport::teXML && ParseCompactDateTimeText(trimmed, parsed)) ||
            ParseDateTimeText(trimmed, DateTimePattern(), formats.DateSeparator, formats.TimeSeparator, parsed))
            value = Variant::FromDate(parsed);
        break;
    }
    case F::ftTime: {
        if (!text)
            break;
        if (blankOrName()) {
            value = Variant::FromInteger(0);
            break;
        }
        std::string trimmed = sys::Trim(s);
        sys::TDateTime parsed = 0;
        if (TableType == TTableTypeImport::teXML && ParseCompactTimeText(trimmed, parsed)) {
            value = Variant::FromDate(parsed);
            break;
        }
        parsed = ParseDateTimeText(trimmed, TimePattern(), formats.DateSeparator, formats.TimeSeparator);
        // Zero is midnight only when the text spells a time at all.
        if (parsed != 0 || HasDigit(trimmed))
            value = Variant::FromDate(parsed);
        break;
    }
    default: break;
    }
}

std::string TKVImportBaseComponent::TimePattern() const
{
    std::string separator = dataFormats_.TimeSeparator ? std::string(1, dataFormats_.TimeSeparator) : "";
    std::string pattern = "HH" + separator + "NN" + separator + "SS";
    return TableType == TTableTypeImport::teXML ? "T" + pattern : pattern;
}

std::string TKVImportBaseComponent::DateTimePattern() const
{
    if (!dataFormats_.CustomDateTimeFormat.empty())
        return sys::AnsiUpperCase(dataFormats_.CustomDateTimeFormat);
    const char* order = "MDY";
    switch (dataFormats_.DateOrder) {
    case TKVIDateOrder::doMDY: order = "MDY"; break;
    case TKVIDateOrder::doDMY: order = "DMY"; break;
    case TKVIDateOrder::doYMD: order = "YMD"; break;
    case TKVIDateOrder::doYDM: order = "YDM"; break;
    case TKVIDateOrder::doDYM: order = "DYM"; break;
    case TKVIDateOrder::doMYD: order = "MYD"; break;
    }
    std::string separator = dataFormats_.DateSeparator ? std::string(1, dataFormats_.DateSeparator) : "";
    std::string pattern;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            pattern += separator;
        char part = order[i];
        pattern += part == 'Y' && dataFormats_.FourDigitYear ? "YYYY" : std::string(2, part);
    }
    return pattern + " " + TimePattern();
}

} // namespace tavix::importer
