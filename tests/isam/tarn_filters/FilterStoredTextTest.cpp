// Comparisons of a text column without an index with a text constant, which
// the record walk decides on the stored bytes: every ordering operator over
// texts that are prefixes of one another, bytes above 0x7F, the empty text,
// NULL and a text as long as its field, against a model in which texts order
// by their unsigned bytes, NULL equals nothing, differs from everything and
// orders as the empty text.
#include "isam/tarn_filters/FilterTestSupport.h"

#include <map>
#include <optional>

namespace tarn::test {
namespace {

using enum TEngineDataType;

constexpr uint16_t NameSize = 8; // 7 bytes and the terminator

const std::vector<std::optional<std::string>>& StoredTexts()
{
    static const std::vector<std::optional<std::string>> texts = {
        std::nullopt, "",        "a",      "ab",      "abc",      "abd",      "ab\xE9",  "b",
        "B",          "\xE9t\xE9", "\xFF", "zzzzzzz", "zzzzzzy", "abcdefg", "a\x7F",   std::nullopt,
    };
    return texts;
}

class TarnFilterStoredTexts : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    std::unique_ptr<TDataCursor> Names()
    {
        Db.Create("NAMES", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, NameSize}}, {1}));
        {
            auto cursor = Db.Open("NAMES", true);
            const auto& texts = StoredTexts();
            for (size_t i = 0; i < texts.size(); ++i) {
                const TCell name = texts[i] ? TCell{*texts[i]} : TCell{};
                auto row = MakeRow(*cursor, {static_cast<int64_t>(i + 1), name});
                cursor->AppendRecord(row.data());
            }
        }
        return Db.Open("NAMES");
    }
};

TEST_F(TarnFilterStoredTexts, OrderingComparisonsKeepTheRowsOfByteOrder)
{
    auto cursor = Names();
    using TPasses = bool (*)(int);
    const std::map<std::string, TPasses> operators = {
        {"=", [](int order) { return order == 0; }},  {"<>", [](int order) { return order != 0; }},
        {"<", [](int order) { return order < 0; }},   {">", [](int order) { return order > 0; }},
        {"<=", [](int order) { return order <= 0; }}, {">=", [](int order) { return order >= 0; }},
    };
    const auto& texts = StoredTexts();
    // (An empty constant is a null test, not a comparison of texts.)
    for (const std::string constant : {"a", "ab", "abc", "abcd", "ab\xE9", "B", "\xE9", "zzzzzzz", "\xFF"})
        for (const auto& [op, passes] : operators) {
            const std::string text = "NAME " + op + " '" + constant + "'";
            SCOPED_TRACE(text);
            std::set<int32_t> expected;
            for (size_t i = 0; i < texts.size(); ++i) {
                const bool nullName = !texts[i].has_value();
                // NULL equals nothing and differs from everything.
                if (nullName && op == "=")
                    continue;
                const int order = texts[i].value_or("").compare(constant);
                if ((nullName && op == "<>") || passes(order))
                    expected.insert(static_cast<int32_t>(i + 1));
            }
            TFilter* filter = AddTextFilter(*cursor, text);
            cursor->ActivateFilter(filter);
            const std::vector<int32_t> shown = ShownIds(*cursor);
            EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), expected);
            EXPECT_EQ(EvaluatedIds(*cursor, filter->Expression), expected);
            cursor->DropFilter(filter);
        }
}

} // namespace
} // namespace tarn::test
