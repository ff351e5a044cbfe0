// The text dump of a parsed query. Only fields that differ from their
// defaults are shown, so that a dump reads as what the statement said.
#include "QueryDump.h"

#include "isam/base/ValueStorage.h"
#include "isam/base/WordSplitter.h"
#include "isam/sql/DataQuery.h"

#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

// Quotes a text; quotes are doubled and control characters shown as \xNN.
std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        // Read as unsigned, bytes from 128 up stay above 32 even where char is signed, so the
        // bytes of a multi-byte character pass through unchanged rather than being escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'') {
            out += "''";
        } else if (byte < 32 || byte == 127) {
            // The escape takes four characters and the closing null, so 8 is enough: a line feed
            // gives \x0A.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "'";
}

// A name as is when it is a plain word, else in brackets.
std::string Name(const std::string& name)
{
    // An empty name is not plain and comes out as [], which keeps it visible in the dump.
    bool plain = !name.empty();
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // High bytes are accepted before isalnum is asked, so the locale has no say in them. The
        // star counts as plain, which lets t.* stand without brackets.
        plain = plain && (byte >= 128 || std::isalnum(byte) || c == '_' || c == '*');
    }
    if (plain)
        return name;
    // Quote does the escaping and its outer quotes are then cut off: a b gives [a b], and it's
    // gives [it''s].
    const std::string quoted = Quote(name);
    return "[" + quoted.substr(1, quoted.size() - 2) + "]";
}

// Changes a to z only, without the locale, so dumps read the same on every machine and bytes above
// 127 are kept.
std::string AsciiUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return text;
}

// The unary signs get names of their own, NEG and POS, so they can't be taken for the binary - and
// +. Operators without a case show the token's text in upper case, so their spelling in the
// statement makes no difference.
std::string OperatorName(const TExpToken& node)
{
    switch (node.Operator) {
    case xoEqual: return "=";
    case xoNotEqual: return "<>";
    case xoGreater: return ">";
    case xoLess: return "<";
    case xoGreaterOrEqual: return ">=";
    case xoLessOrEqual: return "<=";
    case xoNot: return "NOT";
    case xoAnd: return "AND";
    case xoOr: return "OR";
    case xoNegate: return "NEG";
    case xoPlus: return "POS";
    // Concatenation shares xoAdd with addition; only the token's text tells the two apart.
    case xoAdd: return node.Text == "||" ? "||" : "+";
    case xoSubtract: return "-";
    case xoMultiply: return "*";
    case xoDivide: return "/";
    default: return AsciiUpper(node.Text);
    }
}

// Appends the tree in prefix form by calling itself for each operand: a = 1 AND b = 2 gives (AND
// (= a 1) (= b 2)). A null node is written as nil, so callers may pass an optional tree unchecked.
void Dump(const TExpToken* node, std::string& out)
{
    if (!node) {
        out += "nil";
        return;
    }
    switch (node->Kind) {
    case xkColumn:
        out += node->TableName.empty() ? Name(node->ColumnName) : Name(node->TableName) + "." + Name(node->ColumnName);
        if (node->BoundFromString)
            out += "<string>";
        return;
    case xkConstant:
        // The order of the tests matters: a parameter shows ? whatever else the node holds, and a
        // NULL is recognised before its type is looked at, so one of string type isn't quoted.
        if (node->IsParameter)
            out += "?";
        else if (node->IsNull)
            out += "NULL";
        else if (node->DataType == TEngineDataType::edtString)
            out += Quote(NodeText(*node));
        else
            out += node->Text;
        return;
    case xkSubSelect: {
        // The cast is unchecked: SubQuery must really point to a TDataQuery. DumpQuery comes back
        // to this function for the nested query's own trees, so sub-selects may nest to any depth.
        std::string nested = node->SubQuery ? DumpQuery(static_cast<const TDataQuery&>(*node->SubQuery)) : "nil\n";
        std::string flat;
        // DumpQuery gives several lines but a tree must stay on one, so line ends become
        // semicolons and the trailing ones are dropped. A line feed inside a quoted text is
        // already \x0A by now and isn't mistaken for a line end.
        for (const char c : nested)
            flat += c == '\n' ? ';' : c;
        while (!flat.empty() && flat.back() == ';')
            flat.pop_back();
        out += "{" + flat + "}";
        return;
    }
    default: break;
    }
    out += "(" + OperatorName(*node);
    // Both marks follow the operator without a blank, as in (=!#2 t.a u.b), so they can't be read
    // as operands.
    if (node->JoinMarked)
        out += "!";
    if (node->JoinIndex)
        out += "#" + std::to_string(node->JoinIndex);
    // Only a CAST shows its type, as the number of the enum value; renumbering TEngineDataType
    // would therefore change the expected dumps.
    if (node->DataType != TEngineDataType::edtUnknown && node->Kind == xkFunction && node->Operator == xoCast)
        out += ":" + std::to_string(static_cast<int>(node->DataType));
    // Operands that are absent leave no trace here, while a null entry in Arguments below is
    // passed on and shows as nil.
    for (const TExpToken* operand : {node->Left, node->Right, node->Next}) {
        if (operand) {
            out += " ";
            Dump(operand, out);
        }
    }
    for (const TExpToken* argument : node->Arguments) {
        out += " ";
        Dump(argument, out);
    }
    out += ")";
}

// Builds the dump of one query level. Text collects the lines and is never cleared, so each query,
// nested ones included, needs a dumper of its own and a single call of Run.
class QueryDumper {
public:
    explicit QueryDumper(std::string indent) : Indent(std::move(indent)) {}

    // The sections come in a fixed order, whatever order the statement had. The golden test
    // compares whole dumps as text, so moving a section or changing a label here means new
    // expectations.
    std::string Run(const TDataQuery& query)
    {
        Header(query);
        for (const auto& table : query.SourceTables) {
            std::string line = "table #" + std::to_string(table->TableNumber) + " db=" + Quote(table->DatabaseName) +
                               " name=" + Quote(table->TableName) + " as=" + Quote(table->CorrelationName);
            if (table->InMemory)
                line += " memory";
            Line(line);
        }
        for (const auto& field : query.ResultFields)
            ResultField(*field);
        // A target with an expression carries its source and tree on the same line; without one it
        // shows just the column, and the values follow as separate lines below.
        for (const auto& field : query.UpdateFields) {
            std::string line = "target " + Quote(field->ColumnName);
            if (!field->TableName.empty())
                line += " table=" + Quote(field->TableName);
            if (field->Expression)
                line += " src=" + Quote(field->SourceText) + " tree=" + DumpExpression(field->Expression.get());
            Line(line);
        }
        for (const auto& value : query.UpdateValues)
            Line("value src=" + Quote(value->SourceText) + " tree=" + DumpExpression(value->Expression.get()));
        for (const auto& field : query.CreateFields)
            CreateField(*field);
        for (const auto& index : query.CreateIndexes)
            Index("index", *index);
        if (query.TextIndex)
            Index("textindex", *query.TextIndex);
        if (query.Condition)
            Line("where " + DumpExpression(query.Condition.get()));
        for (const auto& group : query.GroupBy)
            Line("group " + Position(group->TableName, group->ColumnName, group->ColumnNumber));
        if (query.Having)
            Line("having " + DumpExpression(query.Having.get()));
        for (const auto& order : query.OrderBy)
            Line("order " + Position(order->TableName, order->ColumnName, order->ColumnNumber) +
                 (order->Descending ? " desc" : ""));
        // The nested dump is added to Text directly, not through Line, because its lines already
        // have their indent and line ends.
        if (query.InsertQuery) {
            Line("insert-select:");
            Text += QueryDumper(Indent + "  ").Run(*query.InsertQuery);
        }
        // Each further part hangs off the one before it, so the indent grows along the chain: the
        // second part of a union has two blanks, the third four. The label comes from the query in
        // front of the part, not from the part itself.
        if (query.NextUnionPart) {
            Line(query.UnionAll ? "union all:" : "union:");
            Text += QueryDumper(Indent + "  ").Run(*query.NextUnionPart);
        }
        return Text;
    }

private:
    void Line(const std::string& line) { Text += Indent + line + "\n"; }

    void Header(const TDataQuery& q)
    {
        std::string line = TDataQuery::StatementName(q.StatementKind);
        // Set flags are printed in the order of this list. HasCondition is worked out from the
        // Condition pointer; the others are read from the query's fields.
        const std::pair<const char*, bool> flags[] = {
            {"IsSubQuery", q.IsSubQuery},       {"Parenthesized", q.Parenthesized},
            {"RequestLive", q.RequestLive},     {"Distinct", q.Distinct},
            {"HasAvg", q.HasAvg},               {"HasExpressions", q.HasExpressions},
            {"HasJoins", q.HasJoins},           {"NoJoinOptimize", q.NoJoinOptimize},
            {"HasCondition", q.Condition != nullptr},   {"HasHaving", q.HasHaving},
            {"HasOrderBy", q.HasOrderBy},       {"OrderByNoCase", q.OrderByNoCase},
            {"HasGroupBy", q.HasGroupBy},       {"InMemory", q.InMemory},
            {"InsertSelect", q.InsertSelect},   {"IsUnionPart", q.IsUnionPart},
            {"HasUnion", q.HasUnion},           {"WithLocks", q.WithLocks},
            {"Encrypted", q.Encrypted},         {"NoAutoInc", q.NoAutoInc},
            {"NoBackup", q.NoBackup},           {"CommitFlush", q.CommitFlush},
            {"EncryptionGiven", q.EncryptionGiven}, {"LanguageGiven", q.LanguageGiven},
            {"SortGiven", q.SortGiven},         {"BlobBlockSizeGiven", q.BlobBlockSizeGiven},
            {"DescriptionGiven", q.DescriptionGiven}, {"MajorVersionGiven", q.MajorVersionGiven},
            {"MinorVersionGiven", q.MinorVersionGiven}, {"CommitIntervalGiven", q.CommitIntervalGiven},
            {"IfExists", q.IfExists},           {"IfNotExists", q.IfNotExists},
            {"StopWordsGiven", q.StopWordsGiven}, {"SelectAll", q.SelectAll},
        };
        for (const auto& [name, set] : flags)
            if (set)
                line += " " + std::string(name);
        // UNION ALL is the silent case here; the flag is mentioned only when a union is present
        // and duplicates are to be removed.
        if (q.HasUnion && !q.UnionAll)
            line += " UnionAll=0";
        if (!q.TargetTable.empty())
            line += " TargetTable=" + Quote(q.TargetTable);
        if (!q.TargetIndex.empty())
            line += " TargetIndex=" + Quote(q.TargetIndex);
        // The five stars are the same for every password, so neither its text nor its length
        // reaches the dump or the golden file.
        if (q.PasswordParameter)
            line += " Password=?";
        else if (!q.Password.empty())
            line += " Password=*****";
        // The values compared from here on stand for the fields' defaults and have to agree with
        // TDataQuery; if a default changes there alone, the item turns up in every header.
        if (q.LanguageId != 0)
            line += " LanguageId=" + std::to_string(q.LanguageId);
        if (q.SortId != 0)
            line += " SortId=" + std::to_string(q.SortId);
        if (q.BlobBlockSize != 512)
            line += " BlobBlockSize=" + std::to_string(q.BlobBlockSize);
        if (!q.Description.empty())
            line += " Description=" + Quote(q.Description);
        if (q.UserMajorVersion != 1)
            line += " UserMajorVersion=" + std::to_string(q.UserMajorVersion);
        if (q.UserMinorVersion != 0)
            line += " UserMinorVersion=" + std::to_string(q.UserMinorVersion);
        // Here and for TopCount the unset value is -1, so a 0 is still printed, as TopCount=0.
        if (q.LastAutoInc != -1)
            line += " LastAutoInc=" + std::to_string(q.LastAutoInc);
        if (q.CommitInterval != 0)
            line += " CommitInterval=" + std::to_string(q.CommitInterval);
        if (q.TopCount != -1)
            line += " TopCount=" + std::to_string(q.TopCount);
        if (q.StopWords.Count() > 0) {
            std::string words;
            for (int i = 0; i < q.StopWords.Count(); ++i)
                words += (i ? " " : "") + q.StopWords.Strings(i);
            line += " StopWords=" + Quote(words);
        }
        if (q.SpaceChars != TCharSet{})
            line += " SpaceChars=" + Quote(CharSetToText(q.SpaceChars));
        if (q.IncludeChars != TCharSet{})
            line += " IncludeChars=" + Quote(CharSetToText(q.IncludeChars));
        Line(line);
    }

    void ResultField(const TResultField& field)
    {
        std::string line = "column " + Quote(field.ColumnName);
        if (!field.TableName.empty())
            line += " table=" + Quote(field.TableName);
        line += " result=" + Quote(field.ResultName);
        if (!field.DefaultName)
            line += " alias";
        if (field.IsExpression)
            line += " expression";
        // Indexed by the enum's value without a range check, so the names must follow the order of
        // TAggregateKind and a new kind needs its entry here.
        static const char* const aggregates[] = {"", "SUM", "RUNSUM", "MIN", "MAX", "AVG", "COUNT"};
        if (field.Aggregate != TAggregateKind::akNone)
            line += std::string(" agg=") + aggregates[static_cast<int>(field.Aggregate)];
        line += " src=" + Quote(field.SourceText) + " tree=" + DumpExpression(field.Expression.get());
        Line(line);
    }

    // The column's name, type, size and scale are taken from the field's token, the rest from the
    // field itself. Without a token the name shows as '' and the type items are left out.
    void CreateField(const TCreateField& field)
    {
        const TExpToken* node = field.Token.get();
        std::string line = "define " + Quote(node ? node->ColumnName : std::string());
        if (node && node->Left)
            line += " from=" + Quote(node->Left->ColumnName);
        if (node && node->DataType != TEngineDataType::edtUnknown) {
            // The size is printed whenever a type is known, even when it is 0; subtype and scale
            // appear only if set, as in type=1/3 size=20 scale=2.
            line += " type=" + std::to_string(static_cast<int>(node->DataType));
            if (node->SubType != TEngineSubType::estNone)
                line += "/" + std::to_string(static_cast<int>(node->SubType));
            line += " size=" + std::to_string(node->Size);
            if (node->Scale)
                line += " scale=" + std::to_string(node->Scale);
        }
        // The Given flags tell a clause that was left out from one with an empty value: the latter
        // shows DefaultGiven, say, but no default= item.
        const std::pair<const char*, bool> flags[] = {
            {"add", field.IsAdd}, {"redefine", field.IsRedefine}, {"drop", field.IsDrop},
            {"required", field.Required}, {"DescriptionGiven", field.DescriptionGiven},
            {"RequiredGiven", field.RequiredGiven}, {"DefaultGiven", field.DefaultGiven},
            {"MinGiven", field.MinGiven}, {"MaxGiven", field.MaxGiven}, {"CharCaseGiven", field.CharCaseGiven},
        };
        for (const auto& [name, set] : flags)
            if (set)
                line += " " + std::string(name);
        if (field.Position)
            line += " at=" + std::to_string(field.Position);
        if (!field.Description.empty())
            line += " description=" + Quote(field.Description);
        if (!field.DefaultValue.empty())
            line += " default=" + Quote(field.DefaultValue);
        if (!field.MinValue.empty())
            line += " min=" + Quote(field.MinValue);
        if (!field.MaxValue.empty())
            line += " max=" + Quote(field.MaxValue);
        if (field.CharCase != TCharCase::ccNoChange)
            line += " charcase=" + std::to_string(static_cast<int>(field.CharCase));
        line += " src=" + Quote(field.SourceText);
        Line(line);
    }

    void Index(const char* label, const TCreateIndex& index)
    {
        std::string line = label;
        if (!index.Name.empty())
            line += " " + Quote(index.Name);
        std::string columns;
        // Name puts a column containing a comma in brackets, so (a,[b,c]) is clearly two columns.
        for (const std::string& column : index.ChainColumnNames())
            columns += (columns.empty() ? "" : ",") + Name(column);
        line += " columns=(" + columns + ")";
        const std::pair<const char*, bool> flags[] = {
            {"unique", index.Unique}, {"desc", index.Descending}, {"nocase", index.NoCase},
            {"add", index.IsAdd},     {"redefine", index.IsRedefine}, {"drop", index.IsDrop},
        };
        for (const auto& [name, set] : flags)
            if (set)
                line += " " + std::string(name);
        if (index.Compression != TIndexCompression::icNone)
            line += " compress=" + std::to_string(static_cast<int>(index.Compression));
        Line(line);
    }

    // An empty column name means that the item was given by number: ORDER BY 2 gives #2, ORDER BY
    // t.a gives t.a.
    static std::string Position(const std::string& table, const std::string& column, int16_t number)
    {
        if (column.empty())
            return "#" + std::to_string(number);
        return table.empty() ? Name(column) : Name(table) + "." + Name(column);
    }

    std::string Indent;
    std::string Text;
};

} // namespace

std::string DumpExpression(const TExpToken* tree)
{
    std::string out;
    Dump(tree, out);
    return out;
}

// Starts without indent, also for a sub-select inside a tree, whose lines Dump then folds into
// one.
std::string DumpQuery(const TDataQuery& query)
{
    return QueryDumper("").Run(query);
}

} // namespace tarn
