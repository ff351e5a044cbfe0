// The data fill-out's rules and record loop.
#include "app/dialogs/FillOutGenerator.h"

#include "app/program/ProgramRandom.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"

#include <limits>
#include <optional>

namespace tavix::app {

namespace {

// Generates test records in a dataset from a plan. GenerateData appends a record, lets ApplyRule
// set each field that has a rule, and posts it; AssignFitted stands between the rule's value and
// the field. Random rules are parsed from their text for every value drawn. This constant is the
// range used when that text does not begin with a digit.
constexpr std::int64_t DefaultRange = 9999999;

// Reads the decimal digits at `at`; nothing when there are none.
std::optional<std::int64_t> ReadNumber(const QString& text, qsizetype& at)
{
    // `at` is moved past the digits, so the caller goes on reading where the number ended.
    const qsizetype start = at;
    std::int64_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        number = number * 10 + (text[at].unicode() - '0');
        // Checked after each digit, so the 64-bit number cannot overflow however long the text is.
        if (number > std::numeric_limits<std::int32_t>::max())
            throw sys::EConvertError("'" + text.mid(start).toStdString() + "' is not a valid integer value");
        ++at;
    }
    if (at == start)
        return std::nullopt;
    return number;
}

bool IsTextField(const db::TField& field)
{
    switch (field.DataType()) {
    case db::TFieldType::ftString:
    case db::TFieldType::ftFixedChar:
    case db::TFieldType::ftWideString:
        return true;
    default:
        return false;
    }
}

// The first `characters` characters of UTF-8 text.
std::string Utf8Prefix(const std::string& text, int characters)
{
    std::size_t at = 0;
    for (int count = 0; at < text.size() && count < characters; ++count) {
        ++at;
        // Bytes of the form 10xxxxxx continue a character and stay with its first byte, so the cut
        // never falls inside one.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

// Generated values are fitted to a text field's size first, since the field
// refuses longer text rather than cutting it.
void AssignFitted(db::TField& field, const db::Variant& value)
{
    if (value.IsClear()) {
        field.Clear();
        return;
    }
    // In a text field of size 4 the random value 123456 is stored as "1234". Other fields, and
    // text fields without a size, take the value as it is.
    if (IsTextField(field) && field.Size() > 0) {
        field.SetAsString(Utf8Prefix(sys::VarToStr(value), field.Size()));
        return;
    }
    field.SetValue(value);
}

void ApplyRule(db::TDataSet& table, db::TField& field, const TFillOutRule& rule)
{
    switch (rule.Method) {
    case fmForeignKey:
        // "table.field" names a parent dataset; where to find that dataset is
        // not given, so such a rule assigns nothing.
        if (rule.Value.contains('.'))
            return;
        // The source is read from the record being filled, so a field later in field order does
        // not have its own rule's value yet.
        AssignFitted(field, table.FieldByName(rule.Value.toStdString())->Value());
        return;
    case fmRandom:
        AssignFitted(field, db::Variant(static_cast<long long>(RandomRuleValue(rule.Value))));
        return;
    case fmEmpty:
        return;
    }
}

} // namespace

TFillOutMethod FillOutMethodOf(const QString& cell)
{
    bool numeric = false;
    const int method = cell.trimmed().toInt(&numeric);
    // "2" gives fmRandom, also with blanks around it; "3" and "abc" give fmEmpty.
    if (!numeric || method < fmEmpty || method > fmRandom)
        return fmEmpty;
    return static_cast<TFillOutMethod>(method);
}

TRandomRule ParseRandomRule(const QString& text)
{
    qsizetype at = 0;
    const std::optional<std::int64_t> first = ReadNumber(text, at);
    // A whole run of separators is skipped and "-" is not a sign, so "10--5" has the offset 5.
    while (at < text.size() && (text[at] == ',' || text[at] == '-'))
        ++at;
    const std::optional<std::int64_t> second = ReadNumber(text, at);
    TRandomRule rule;
    rule.Range = first.value_or(DefaultRange);
    // "10,5" draws from 5 to 14, and "10" alone has the offset 10 and draws from 10 to 19.
    rule.Offset = second.value_or(rule.Range);
    return rule;
}

std::int64_t RandomRuleValue(const QString& text)
{
    const TRandomRule rule = ParseRandomRule(text);
    return Random(rule.Range) + rule.Offset;
}

int GenerateData(db::TDataSet& table, const TFillOutPlan& plan, const std::function<void()>& emptyTable)
{
    if (plan.EmptyBefore && emptyTable)
        emptyTable();
    int posted = 0;
    for (int record = 0; record < plan.RecordCount; ++record) {
        // Append stands outside the try, so an exception from it ends the run instead of skipping
        // a record.
        table.Append();
        try {
            const int fields = table.FieldCount();
            // Stops at the shorter of the two lists, so surplus rules are ignored.
            for (int index = 0; index < fields && index < static_cast<int>(plan.Rules.size()); ++index)
                ApplyRule(table, *table.Fields()[index], plan.Rules[static_cast<std::size_t>(index)]);
            table.Post();
            ++posted;
        } catch (const std::exception&) {
            // Drops the half-filled record so that the next Append starts afresh; it is not
            // counted.
            table.Cancel();
        }
    }
    return posted;
}

} // namespace tavix::app
