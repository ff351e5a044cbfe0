// The builder's SQL generation: names of tables and fields as SQL writes
// them, the join tree of the standard dialect, and the filling of the
// engine's template from the drawing and the column grid.
#include "controls/querybuilder/SQLBuilder.h"

#include "controls/querybuilder/SqlTemplate.h"
#include "platform/ui/StringGrid.h"

#include <QCheckBox>
#include <QSet>

#include <vector>

namespace tavix::controls {

namespace {

// Words that SQL reserves in the dialects the builder writes for; a name
// equal to one of them is quoted.
const QSet<QString>& ReservedWords()
{
    // The entries are in upper case, so a caller must upper-case a name before looking it up. The
    // set is built on the first call and shared afterwards.
    static const QSet<QString> words = {
        "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BETWEEN", "BOTH", "BY", "CASE", "CAST",
        "CHECK", "COLLATE", "COLUMN", "CONSTRAINT", "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_TIME",
        "CURRENT_TIMESTAMP", "CURRENT_USER", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DO", "DROP", "ELSE", "END",
        "EXCEPT", "EXISTS", "FALSE", "FETCH", "FOR", "FOREIGN", "FROM", "FULL", "GRANT", "GROUP", "HAVING", "IN",
        "INDEX", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "LEADING", "LEFT", "LIKE", "LIMIT",
        "NATURAL", "NOT", "NULL", "OFFSET", "ON", "ONLY", "OR", "ORDER", "OUTER", "PRIMARY", "REFERENCES",
        "RIGHT", "SELECT", "SESSION_USER", "SET", "SOME", "TABLE", "THEN", "TO", "TRAILING", "TRUE", "UNION",
        "UNIQUE", "UPDATE", "USER", "USING", "VALUES", "VIEW", "WHEN", "WHERE", "WITH"};
    return words;
}

// Accepts ASCII letters, digits and underscores with no digit in front: Order_2 passes, while 2nd,
// a name with a blank and the empty name fail and so end up quoted.
bool IsPlainIdentifier(const QString& name)
{
    if (name.isEmpty() || name[0].isDigit())
        return false;
    for (const QChar c : name) {
        const bool ascii = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (!ascii && c != u'_')
            return false;
    }
    return true;
}

// Returns the function name with its opening parenthesis, or nullptr when the cell names no
// aggregate; the caller adds the closing one. The pointers lead to statics, so they stay valid
// after the call. The comparison is exact, so these words must match the grid's cell texts.
const QString* AggregateOpening(const QString& calculate)
{
    static const QString avg = "AVG(", count = "COUNT(", max = "MAX(", min = "MIN(", sum = "SUM(";
    if (calculate == QLatin1String("Average"))
        return &avg;
    if (calculate == QLatin1String("Count"))
        return &count;
    if (calculate == QLatin1String("Maximum"))
        return &max;
    if (calculate == QLatin1String("Minimum"))
        return &min;
    if (calculate == QLatin1String("Summa"))
        return &sum;
    return nullptr;
}

QString JoinKeyword(TSDRelationJoin join)
{
    switch (join) {
    case TSDRelationJoin::rjLeftOuter: return QStringLiteral("LEFT OUTER JOIN");
    case TSDRelationJoin::rjRightOuter: return QStringLiteral("RIGHT OUTER JOIN");
    case TSDRelationJoin::rjFull: return QStringLiteral("FULL JOIN");
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case TSDRelationJoin::rjInner: break;
    }
    return QStringLiteral("INNER JOIN");
}

// The same join seen from its other end.
TSDRelationJoin Swapped(TSDRelationJoin join)
{
    if (join == TSDRelationJoin::rjLeftOuter)
        return TSDRelationJoin::rjRightOuter;
    if (join == TSDRelationJoin::rjRightOuter)
        return TSDRelationJoin::rjLeftOuter;
    // Inner and full joins read the same from both ends.
    return join;
}

// The FROM clause as a join tree: each relation brings in the table not yet
// joined; tables no relation reaches stay in the comma list. Conditions that
// no join can carry go to the WHERE clause.
class TJoinTree {
public:
    // A segment number of -1 means that the table is in no tree yet. FTables is declared before
    // FSegmentOf, so it is already filled when its size is read here; swapping the two members
    // would break this.
    explicit TJoinTree(std::vector<QString> tables) : FTables(std::move(tables)), FSegmentOf(FTables.size(), -1) {}

    // Both indexes must be valid positions in the table list. The branches depend on which of the
    // two tables already belongs to a tree, so the order in which relations arrive shapes the
    // result.
    void AddRelation(int parent, int child, TSDRelationJoin type, const QString& condition)
    {
        const int sp = FSegmentOf[std::size_t(parent)];
        const int sc = FSegmentOf[std::size_t(child)];
        if (sp < 0 && sc < 0) {
            // A table cannot be joined to itself without a second entry in the list, so the
            // condition of a self-relation goes to WHERE and the table starts a tree without
            // joins.
            if (parent == child) {
                NewSegment(parent);
                FConditions << condition;
                return;
            }
            NewSegment(parent);
            Join(FSegmentOf[std::size_t(parent)], child, type, condition);
        } else if (sc < 0) {
            Join(sp, child, type, condition);
        } else if (sp < 0) {
            // The child is already written and the parent comes in on the right of the join, so
            // the type turns round: a left outer join that keeps the parent's rows becomes a right
            // outer join.
            Join(sc, parent, Swapped(type), condition);
        } else if (sp == sc) {
            AddToLaterJoin(sp, parent, child, condition);
        } else if (FSegments[std::size_t(sc)].Base == child) {
            // A whole tree can be appended only at its base, because its other joins build on that
            // table. Here the child is the base, so its tree follows the parent's.
            Merge(sp, sc, type, condition);
        } else if (FSegments[std::size_t(sp)].Base == parent) {
            Merge(sc, sp, Swapped(type), condition);
        } else {
            // Neither table is the base of its tree, so both trees stay apart in the comma list
            // and the condition links them in WHERE.
            FConditions << condition;
        }
    }

    // The FROM list in the tables' order, joined trees at their first table.
    QString FromList() const
    {
        // With tables A, B and C and one inner relation from A to B, the result is "A INNER JOIN B
        // ON (...), C".
        QStringList parts;
        for (std::size_t t = 0; t < FTables.size(); ++t) {
            const int s = FSegmentOf[t];
            if (s < 0) {
                parts << FTables[t];
                continue;
            }
            const Segment& segment = FSegments[std::size_t(s)];
            // A table that is not the base has already been, or will be, written as a join step of
            // its tree.
            if (segment.Base != int(t))
                continue;
            QString text = FTables[t];
            for (const JoinStep& step : segment.Steps)
                text += QLatin1Char(' ') + JoinKeyword(step.Type) + QLatin1Char(' ') +
                        FTables[std::size_t(step.Table)] + QStringLiteral(" ON ") +
                        step.Conditions.join(QStringLiteral(" AND "));
            parts << text;
        }
        return parts.join(QStringLiteral(", "));
    }

    const QStringList& WhereConditions() const { return FConditions; }

private:
    // Table is an index into FTables; the conditions are tied with AND in the ON clause.
    struct JoinStep {
        int Table;
        TSDRelationJoin Type;
        QStringList Conditions;
    };
    // The order of Steps matters: an ON condition may name only tables that the base or an earlier
    // step has brought in, or the step's own table.
    struct Segment {
        int Base;
        std::vector<JoinStep> Steps;
    };

    void NewSegment(int base)
    {
        // The size before the push is the index that the new segment gets.
        FSegmentOf[std::size_t(base)] = int(FSegments.size());
        FSegments.push_back({base, {}});
    }

    void Join(int segment, int table, TSDRelationJoin type, const QString& condition)
    {
        FSegments[std::size_t(segment)].Steps.push_back({table, type, {condition}});
        FSegmentOf[std::size_t(table)] = segment;
    }

    // Both tables are in one tree: the condition goes with the join of the
    // one joined later, where both are known.
    void AddToLaterJoin(int segment, int a, int b, const QString& condition)
    {
        std::vector<JoinStep>& steps = FSegments[std::size_t(segment)].Steps;
        // The search runs from the end, so the first hit is the later of the two joins. The base
        // has no step, so a pair that includes it finds the other table's join.
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
            if (step->Table == a || step->Table == b) {
                step->Conditions << condition;
                return;
            }
        // Reached only when both ends are the base, that is for a self-relation on the first table
        // of the tree.
        FConditions << condition;
    }

    // The tree of `from` joins the tree of `into` at its first table.
    void Merge(int into, int from, TSDRelationJoin type, const QString& condition)
    {
        // The emptied slot stays in the vector so that the numbers of the other segments remain
        // right. Its base of -1 equals no table index.
        Segment moved = std::move(FSegments[std::size_t(from)]);
        FSegments[std::size_t(from)] = {-1, {}};
        // The base must come before the moved steps, since their conditions can refer to it. Each
        // moved table is then pointed at its new tree.
        Join(into, moved.Base, type, condition);
        for (JoinStep& step : moved.Steps) {
            FSegmentOf[std::size_t(step.Table)] = into;
            FSegments[std::size_t(into)].Steps.push_back(std::move(step));
        }
    }

    std::vector<QString> FTables;
    std::vector<int> FSegmentOf;
    std::vector<Segment> FSegments;
    QStringList FConditions;
};

} // namespace

QString QuoteSQLName(const QString& Name)
{
    // The star stays bare because quotes would make it a column name. Reserved words are found in
    // any case: order becomes "order", with its spelling kept.
    if (Name == QLatin1String("*") || (IsPlainIdentifier(Name) && !ReservedWords().contains(Name.toUpper())))
        return Name;
    QString inner = Name;
    // A quote inside a quoted name is written twice: a"b becomes "a""b".
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// With IsAlias the result is the prefix for field names, otherwise the entry for the FROM list.
// Two boxes captioned Orders at indexes 0 and 3 give "Orders Orders0" and "Orders Orders3" in the
// list, and Orders0 and Orders3 as prefixes. The index counts relations too, so the numbers can
// have gaps.
QString TfrmKVSQLBuilder::TableName(TSchemaItem* Item, bool IsAlias)
{
    const int index = SchemaDesignArea->IndexOfItem(Item);
    // A handler takes over completely: its text is used as it comes, without quoting or an added
    // alias.
    if (OnGetTableName)
        return OnGetTableName(this, Item, index, IsAlias);
    bool shared = false;
    for (int i = 0; i < SchemaDesignArea->ItemCount() && !shared; ++i) {
        TSchemaItem* other = SchemaDesignArea->GetItem(i);
        shared = other != Item && other->Caption() == Item->Caption();
    }
    if (!shared)
        return QuoteSQLName(Item->Caption());
    const QString alias = QuoteSQLName(Item->Caption() + QString::number(index));
    return IsAlias ? alias : QuoteSQLName(Item->Caption()) + QLatin1Char(' ') + alias;
}

QString TfrmKVSQLBuilder::FieldName(TSchemaSubItem* SubItem)
{
    // Unlike a table name, a name from the handler is still quoted where needed, so the handler
    // should return it bare.
    return QuoteSQLName(OnGetFieldName ? OnGetFieldName(this, SubItem) : SubItem->Caption());
}

// Text is both input and result, so successive calls each work on what the last one left.
void TfrmKVSQLBuilder::ReplaceMacros(QString& Text, const QString& Macro, const QString& Value)
{
    TSQLTemplateFiller filler(Text);
    filler.Fill(Macro, Value);
    Text = filler.Text();
}

// Collects the tables and relations, then the grid's columns, and last fills the template. Only
// the standard dialect uses the join tree; the others list their tables with commas and keep the
// join conditions by type.
QString TfrmKVSQLBuilder::GenerateSQL()
{
    const TSQLSubType dialect = FDataEngine ? FDataEngine->SQLSubType() : TSQLSubType::stStandard;
    const bool joinTree = dialect == TSQLSubType::stStandard;

    // Tables and relations.
    std::vector<QString> tables;
    // Runs parallel to tables; a position here is the table index that the join tree works with,
    // not the one from IndexOfItem.
    std::vector<TSchemaItem*> items;
    for (int i = 0; i < SchemaDesignArea->ItemCount(); ++i) {
        items.push_back(SchemaDesignArea->GetItem(i));
        tables.push_back(TableName(items.back(), false));
    }
    const auto indexOf = [&items](TSchemaItem* item) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == item)
                return int(i);
        return -1;
    };
    TJoinTree tree(tables);
    // One list for each join type, indexed by its ordinal. They stay empty in the standard
    // dialect, where the tree holds the joins.
    QString joins[4];
    QString separator = JoinSeparator(dialect);
    if (FDataEngine)
        FDataEngine->GetJoinSeparator(separator);
    for (int i = 0; i < SchemaDesignArea->RelationCount(); ++i) {
        TSchemaRelation* relation = SchemaDesignArea->GetRelation(i);
        // A relation that lacks one of its ends gives no condition.
        if (!relation->ParentItem() || !relation->ChildItem() || !relation->ParentSubItem() ||
            !relation->ChildSubItem())
            continue;
        const QString left = TableName(relation->ParentItem(), true) + QLatin1Char('.') +
                             FieldName(relation->ParentSubItem());
        const QString right = TableName(relation->ChildItem(), true) + QLatin1Char('.') +
                              FieldName(relation->ChildSubItem());
        if (joinTree) {
            const int parent = indexOf(relation->ParentItem());
            const int child = indexOf(relation->ChildItem());
            // The local dialect yields the bare comparison in parentheses, which is what ON and
            // WHERE need; the tree writes the join keyword itself from the type.
            if (parent >= 0 && child >= 0)
                tree.AddRelation(parent, child, relation->JoinType(),
                                 JoinText(TSQLSubType::stLocal, left, right, relation->JoinOperator(),
                                          TSDRelationJoin::rjInner));
            continue;
        }
        QString text;
        if (FDataEngine)
            FDataEngine->GetJoinText(left, right, relation->JoinOperator(), relation->JoinType(), text);
        else
            text = JoinText(dialect, left, right, relation->JoinOperator(), relation->JoinType());
        QString& list = joins[int(relation->JoinType())];
        list += (list.isEmpty() ? QString() : separator) + text;
    }

    // The column grid.
    QStringList fields, orders, groups;
    QString where, having;
    // The grid may lack the row for group conditions, so its presence is checked before a cell is
    // read.
    const bool havingShown = sgColumnGrid->RowCount() > rowHaving;
    for (int col = 1; col < sgColumnGrid->ColCount(); ++col) {
        TSchemaSubItem* field = ColumnField(col);
        if (!field)
            continue;
        const QString name = FieldName(field);
        const QString qualified = TableName(field->Item(), true) + QLatin1Char('.') + name;
        QString column = qualified;
        // The aggregate goes only into the field list, as in SUM(Orders.Price); sorting and
        // grouping below use the plain qualified name.
        if (const QString* opening = AggregateOpening(sgColumnGrid->Cells(col, rowCalculate)))
            column = *opening + qualified + QLatin1Char(')');
        fields << column;
        const QString sort = sgColumnGrid->Cells(col, rowSort);
        // A star cannot be sorted by. Any non-empty text other than Descending sorts upwards.
        if (!sort.isEmpty() && name != QLatin1String("*"))
            orders << qualified +
                          (sort == QLatin1String("Descending") ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        const QString condition = sgColumnGrid->Cells(col, rowWhere);
        if (!condition.isEmpty())
            where += QStringLiteral(" AND (") + condition + QLatin1Char(')');
        // A group condition counts only in a column that is also marked for grouping.
        if (sgColumnGrid->Cells(col, rowGrouping) == QLatin1String("1")) {
            groups << qualified;
            const QString groupCondition = havingShown ? sgColumnGrid->Cells(col, rowHaving) : QString();
            if (!groupCondition.isEmpty())
                having += QStringLiteral(" AND (") + groupCondition + QLatin1Char(')');
        }
    }
    // Every condition is added with " AND " in front, so the first four characters are cut off
    // afterwards: " AND (x)" becomes " (x)". An empty text stays empty.
    for (const QString& condition : tree.WhereConditions())
        where += QStringLiteral(" AND ") + condition;
    where = where.mid(4);
    having = having.mid(4);
    const bool anyJoin = !joins[0].isEmpty() || !joins[1].isEmpty() || !joins[2].isEmpty() || !joins[3].isEmpty();
    // The condition template hangs its joins behind WHERE with AND, so a filter that is always
    // true is needed when the grid supplies none.
    if (where.isEmpty() && anyJoin)
        where = QStringLiteral("(1=1)");

    QString text = StandardSQLTemplate();
    if (FDataEngine)
        FDataEngine->GetSQLTemplate(text);
    // The order must be that of SQLTemplateMacros, since the loops below pair values and macros by
    // index.
    const QString values[] = {cbDistinct->isChecked() ? QStringLiteral("DISTINCT") : QString(),
                              fields.join(QStringLiteral(", ")),
                              joinTree ? tree.FromList()
                                       : QStringList(tables.begin(), tables.end()).join(QStringLiteral(", ")),
                              joins[0], joins[1], joins[2], joins[3], where, groups.join(QStringLiteral(", ")), having,
                              orders.join(QStringLiteral(", "))};
    // Each macro takes a marker first, so text inside a value is never taken
    // for a macro or a group of the template.
    const QStringList& macros = SQLTemplateMacros();
    // An empty value is passed as an empty text, without a marker, so that the filler can tell
    // that the macro has nothing to show.
    for (qsizetype i = 0; i < macros.size(); ++i)
        ReplaceMacros(text, macros[i],
                      values[i].isEmpty() ? QString() : QChar(0xE002) + QString::number(i) + QChar(0xE003));
    // The values go in only after all macros are filled, so a field name or condition that looks
    // like a macro stays as it is.
    for (qsizetype i = 0; i < macros.size(); ++i)
        text.replace(QChar(0xE002) + QString::number(i) + QChar(0xE003), values[i]);
    return DropBlankLines(text);
}

} // namespace tavix::controls
