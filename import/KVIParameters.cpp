// The parameter collection: naming of new items, the caption that follows
// the name, assignment in one update bracket and the look-up by name.
#include "import/KVIParameters.h"

#include "import/ImpCnst.h"
#include "platform/sys/Format.h"

namespace tavix::importer {

// Keeps the import's parameters and announces their changes. The collection owns the items, and
// each item holds a reference back to it, through which its setters report. All reports meet in
// the collection's Changed, which calls Update at once or, inside a BeginUpdate bracket, leaves it
// to the closing EndUpdate.
int TKVIParameter::Index() const
{
    return collection_.IndexOf(*this);
}

void TKVIParameter::Changed()
{
    collection_.Changed(this);
}

void TKVIParameter::SetCaption(const std::string& value)
{
    caption_ = value;
    Changed();
}

void TKVIParameter::SetName(const std::string& value)
{
    if (value == name_) return;
    // The comparison needs the old name, so it comes before the name is replaced. Renaming
    // "Parameter1" to "Rate" changes an equal caption too, but not a caption "Interest".
    if (caption_ == name_) caption_ = value;
    name_ = value;
    Changed();
}

void TKVIParameter::SetExpression(const std::string& value)
{
    expression_ = value;
    Changed();
}

void TKVIParameter::SetDescription(const std::string& value)
{
    description_ = value;
    Changed();
}

void TKVIParameter::SetParamPromptValues(const std::vector<std::string>& value)
{
    paramPromptValues_ = value;
    Changed();
}

void TKVIParameter::SetParameterEditor(TKVIParameterEditor value)
{
    parameterEditor_ = value;
    Changed();
}

void TKVIParameter::SetParameterMode(TKVIParameterMode value)
{
    parameterMode_ = value;
    Changed();
}

void TKVIParameter::SetRequired(bool value)
{
    required_ = value;
    Changed();
}

void TKVIParameter::Assign(const TKVIParameter& source)
{
    if (&source == this) return;
    collection_.BeginUpdate();
    try {
        // The name goes first because SetName may change the caption; SetCaption then puts the
        // source's caption in place.
        SetName(source.name_);
        SetCaption(source.caption_);
        SetExpression(source.expression_);
        SetDescription(source.description_);
        SetParamPromptValues(source.paramPromptValues_);
        SetParameterEditor(source.parameterEditor_);
        SetParameterMode(source.parameterMode_);
        SetRequired(source.required_);
    } catch (...) {
        // Without this a failed assignment would leave the count raised and silence later
        // announcements.
        collection_.EndUpdate();
        throw;
    }
    collection_.EndUpdate();
}

TKVIParameter& TKVIParameters::Add()
{
    // The constructor is private to the collection, so std::make_unique could not call it.
    items_.push_back(std::unique_ptr<TKVIParameter>(new TKVIParameter(*this)));
    TKVIParameter& item = *items_.back();
    // The count already includes the new item: the first one is Parameter1.
    item.SetName("Parameter" + std::to_string(items_.size()));
    return item;
}

TKVIParameter& TKVIParameters::Items(int index) const
{
    if (index < 0 || index >= Count()) throw tavix::sys::Exception(tavix::sys::Format(SListIndexError, {index}));
    return *items_[index];
}

void TKVIParameters::Delete(int index)
{
    // Called for its range check, which throws before anything is erased.
    Items(index);
    items_.erase(items_.begin() + index);
    Changed(nullptr);
}

void TKVIParameters::Clear()
{
    items_.clear();
    Changed(nullptr);
}

TKVIParameter* TKVIParameters::Find(const std::string& name) const
{
    for (const auto& item : items_) {
        if (item->Name() == name) return item.get();
    }
    return nullptr;
}

// Items are compared by address, so two parameters with equal settings stay distinct.
int TKVIParameters::IndexOf(const TKVIParameter& item) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) return int(i);
    }
    return -1;
}

void TKVIParameters::EndUpdate()
{
    // An EndUpdate without an open bracket does nothing. The last one announces the collection as
    // a whole, since single changes were not recorded.
    if (updateCount_ > 0 && --updateCount_ == 0) Changed(nullptr);
}

void TKVIParameters::Changed(TKVIParameter* item)
{
    if (updateCount_ == 0) Update(item);
}

} // namespace tavix::importer
