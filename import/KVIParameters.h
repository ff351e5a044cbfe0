// The import's parameters: named values that expressions use, each computed
// from an expression of the import language and/or asked from the user
// before a run.
#pragma once

#include "platform/sys/Variant.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

enum class TKVIParameterEditor { ipeEdit, ipeMemo, ipeCheckBox, ipeCombobox, ipeListBox };
enum class TKVIParameterMode { ipmCalculate, ipmCalculateAndAsk, ipmAsk };

class TKVIParameters;

// Made by TKVIParameters::Add, which names it "Parameter<count>".
class TKVIParameter {
public:
    TKVIParameter(const TKVIParameter&) = delete;
    TKVIParameter& operator=(const TKVIParameter&) = delete;

    TKVIParameters& Collection() const { return collection_; }
    int Index() const;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    // The caption follows the name while it still equals the name.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value);
    const std::string& Expression() const { return expression_; }
    void SetExpression(const std::string& value);
    const std::string& Description() const { return description_; }
    void SetDescription(const std::string& value);
    const std::vector<std::string>& ParamPromptValues() const { return paramPromptValues_; }
    void SetParamPromptValues(const std::vector<std::string>& value);
    TKVIParameterEditor ParameterEditor() const { return parameterEditor_; }
    void SetParameterEditor(TKVIParameterEditor value);
    TKVIParameterMode ParameterMode() const { return parameterMode_; }
    void SetParameterMode(TKVIParameterMode value);
    bool Required() const { return required_; }
    void SetRequired(bool value);

    // The value for the current run; not part of the saved settings.
    const tavix::sys::Variant& Value() const { return value_; }
    void SetValue(const tavix::sys::Variant& value) { value_ = value; }

    // Every setting but Value, inside one update bracket of the collection.
    void Assign(const TKVIParameter& source);

private:
    friend class TKVIParameters;
    explicit TKVIParameter(TKVIParameters& collection) : collection_(collection) {}
    void Changed();

    TKVIParameters& collection_;
    std::string caption_;
    std::string name_;
    std::string expression_;
    std::string description_;
    std::vector<std::string> paramPromptValues_;
    TKVIParameterEditor parameterEditor_ = TKVIParameterEditor::ipeEdit;
    TKVIParameterMode parameterMode_ = TKVIParameterMode::ipmCalculateAndAsk;
    bool required_ = false;
    tavix::sys::Variant value_;
};

class TKVIParameters {
public:
    TKVIParameters() = default;
    virtual ~TKVIParameters() = default;
    TKVIParameters(const TKVIParameters&) = delete;
    TKVIParameters& operator=(const TKVIParameters&) = delete;

    int Count() const { return int(items_.size()); }
    TKVIParameter& Add();
    // Raises "List index out of bounds" outside the collection.
    TKVIParameter& Items(int index) const;
    void Delete(int index);
    void Clear();
    // The first parameter of exactly this name (with case); null when none.
    TKVIParameter* Find(const std::string& name) const;
    int IndexOf(const TKVIParameter& item) const;

    // Changes inside a bracket are announced once, when the last bracket closes.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

protected:
    // Announces a change of one item, or of the whole collection (null).
    virtual void Update(TKVIParameter*) {}

private:
    friend class TKVIParameter;
    void Changed(TKVIParameter* item);

    std::vector<std::unique_ptr<TKVIParameter>> items_;
    int updateCount_ = 0;
};

} // namespace tavix::importer
