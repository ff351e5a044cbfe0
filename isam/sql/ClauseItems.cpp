// The operations of the clause items: naming a select-list column, filling a
// column definition from its parsed node, and reading an index's columns.
#include "isam/sql/ClauseItems.h"

#include "isam/base/ValueStorage.h"

namespace tarn {

void TResultField::SetColumnName(const std::string& name)
{
    ColumnName = name;
    if (ResultName.empty() && name != "*")
        ResultName = name;
}

void TCreateField::FillFromToken(int16_t fieldNumber)
{
    if (!Token)
        return;
    const TExpToken& node = *Token;
    Name = node.ColumnName;
    FieldNumber = fieldNumber;
    DataType = node.DataType;
    SubType = node.SubType;
    // Types without a case here leave Size and Scale as they were. A string node of size 21 gives
    // Size 20.
    switch (node.DataType) {
    case TEngineDataType::edtString: Size = static_cast<uint8_t>(node.Size - 1); break; // the node counts the zero
    case TEngineDataType::edtBytes:
    case TEngineDataType::edtVarBytes: Size = static_cast<uint8_t>(node.Size); break;
    case TEngineDataType::edtBCD: Scale = node.Scale; break;
    default: break;
    }
    // With two names the node itself carries the new one and its left operand the existing one, so
    // the name taken above moves to NewName first.
    if (IsRedefine && node.Left) {
        NewName = Name;
        Name = node.Left->ColumnName;
    }
}

std::vector<std::string> TCreateIndex::ChainColumnNames() const
{
    std::vector<std::string> names;
    for (const TExpToken* node = Columns.get(); node; node = node->Left) {
        const bool stringConstant = node->Kind == TExpTokenKind::xkConstant && !node->IsParameter &&
                                    node->DataType == TEngineDataType::edtString;
        // A NULL string constant still adds an empty name, so the list keeps one entry per node of
        // the chain.
        names.push_back(stringConstant ? (node->IsNull ? std::string() : NodeText(*node)) : node->ColumnName);
    }
    return names;
}

void TCreateIndex::AppendColumn(TExpTreePtr column)
{
    // Kept before `column` is moved from or released, as it becomes the new end. The node should
    // have no left operand of its own: the next append would overwrite it.
    TExpToken* node = column.get();
    if (!Columns) {
        Columns = std::move(column);
    } else {
        // Columns can be set without this method; the end is then unknown and is found by one
        // walk.
        if (!lastColumn_)
            for (lastColumn_ = Columns.get(); lastColumn_->Left;)
                lastColumn_ = lastColumn_->Left;
        lastColumn_->Left = column.release();
    }
    lastColumn_ = node;
}

} // namespace tarn
