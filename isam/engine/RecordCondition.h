// TRecordCondition: a filter condition decided on a record's stored bytes
// where its shape allows. A comparison or BETWEEN of a whole-number column
// with whole-number constants, and a comparison of a text column with a
// text constant, are read straight from the record; AND and OR
// take their operands in the evaluator's order, the right one first; any
// other part goes to the caller's evaluation of that part. Each answer is
// the one the expression evaluator gives, NULL rules included: the walk of
// a filter without an index decides every record of the table this way
// instead of copying expression nodes per record.
#pragma once

#include "isam/base/ExpToken.h"
#include "isam/engine/FieldDescriptor.h"

#include <cstdint>
#include <vector>

namespace tarn {

class TRecordCondition {
public:
    // What the tree holds of the shapes above, over the table's fields.
    // Texts compare in the table's language and sort order.
    TRecordCondition(const std::vector<TFieldDescriptor>& fields, const TExpToken* tree, uint16_t language,
                     uint16_t sort);

    // False when no part is read from the record: the evaluator does all.
    bool Usable() const { return usable_; }

    // Whether the record passes; `evaluate` (node, record) decides a part
    // read through the evaluator.
    template <typename Evaluate>
    bool Holds(const uint8_t* record, Evaluate&& evaluate) const
    {
        return Holds(root_, record, evaluate);
    }

private:
    enum class TKind : uint8_t { Evaluated, And, Or, Compare, Between, TextCompare, TextMatch };
    struct TPart {
        TKind Kind = TKind::Evaluated;
        TExpOperator Operator = TExpOperator::xoNone;
        bool Negated = false;
        const TExpToken* Node = nullptr;
        int32_t Left = -1, Right = -1;
        // The column: its flag byte's place (none for the record id), its
        // value's place and type.
        bool Nullable = true;
        uint16_t ValueOffset = 0;
        TEngineDataType Type = TEngineDataType::edtUnknown;
        int64_t Low = 0, High = 0;
        // A text column: its stored size; the constant's text, the length
        // compared (0 the whole) and the case rule of a match.
        uint16_t StoredSize = 0;
        const char* Text = nullptr;
        size_t TextLength = 0;
        uint16_t CompareLength = 0;
        bool CaseInsensitive = false;
    };

    int32_t Add(const std::vector<TFieldDescriptor>& fields, const TExpToken* node);
    bool ReadColumn(const std::vector<TFieldDescriptor>& fields, const TExpToken* node, TPart& part) const;
    bool ReadTextColumn(const std::vector<TFieldDescriptor>& fields, const TExpToken* node, TPart& part) const;
    bool CompareHolds(const TPart& part, const uint8_t* record) const;
    bool TextHolds(const TPart& part, const uint8_t* record) const;

    template <typename Evaluate>
    bool Holds(int32_t index, const uint8_t* record, Evaluate& evaluate) const
    {
        const TPart& part = parts_[static_cast<size_t>(index)];
        switch (part.Kind) {
        case TKind::And: return Holds(part.Right, record, evaluate) && Holds(part.Left, record, evaluate);
        case TKind::Or: return Holds(part.Right, record, evaluate) || Holds(part.Left, record, evaluate);
        case TKind::Compare:
        case TKind::Between: return CompareHolds(part, record);
        case TKind::TextCompare:
        case TKind::TextMatch: return TextHolds(part, record);
        default: return evaluate(part.Node, record);
        }
    }

    std::vector<TPart> parts_;
    int32_t root_ = -1;
    uint16_t language_ = 0, sort_ = 0;
    bool usable_ = false;
};

} // namespace tarn
