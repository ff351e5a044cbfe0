// The engine's events and the SQL dialects: which template, how one join
// condition reads and what separates two of them, per dialect.
#include "controls/querybuilder/SchemaDataEngine.h"

#include <array>

namespace tavix::controls {

namespace {

// The order must follow TSDRelationOperator, whose ordinal is the index: roLessThan has ordinal 3
// and gives "<=".
const std::array<const char*, 6> OperatorTexts = {"=", "<", ">", "<=", ">=", "<>"};

// The array always has ten places, so a template with more lines needs a new size here. The line
// end goes between the lines, not after the last one.
QString TemplateOf(const std::array<const char*, 10>& lines)
{
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += QLatin1String(lines[i]);
        if (i + 1 < lines.size())
            text += QStringLiteral(" \r\n");
    }
    return text;
}

} // namespace

QString RelationOperatorText(TSDRelationOperator op)
{
    // An ordinal outside the table gives an empty text instead of a read past its end.
    const auto index = static_cast<std::size_t>(op);
    return index < OperatorTexts.size() ? QLatin1String(OperatorTexts[index]) : QString();
}

// The join macros stand between FROM and WHERE. GenerateSQL puts the whole join tree into the
// tables macro and leaves these four empty.
QString StandardSQLTemplate()
{
    return TemplateOf({"%[SELECT %[#distinct#]% #fields#]%", "%[FROM #tables#]%", "   %[#innerjoins#]%",
                       "   %[#leftouterjoins#]%", "   %[#rightouterjoins#]%", "   %[#fulljoins#]%",
                       "%[WHERE #wherefilter#]%", "%[GROUP BY #groups#]%", "%[HAVING #havingfilter#]%",
                       "%[ORDER BY #orders#]%"});
}

// Joins are conditions here, so they follow WHERE, each type with its own AND. They therefore rely
// on the WHERE line being present.
QString ConditionSQLTemplate()
{
    return TemplateOf({"%[SELECT %[#distinct#]% #fields#]%", "%[FROM #tables#]%", "%[WHERE #wherefilter#]%",
                       "   %[AND #innerjoins#]%", "   %[AND #leftouterjoins#]%", "   %[AND #rightouterjoins#]%",
                       "   %[AND #fulljoins#]%", "%[GROUP BY #groups#]%", "%[HAVING #havingfilter#]%",
                       "%[ORDER BY #orders#]%"});
}

// For Orders.CustID = Customers.ID as a left outer join, the standard dialect gives "LEFT OUTER
// JOIN (Orders.CustID = Customers.ID)", Oracle "(Orders.CustID = Customers.ID (+))" and MSSQL
// "(Orders.CustID *= Customers.ID)". The local dialect gives the plain comparison whatever the
// join type.
QString JoinText(TSQLSubType dialect, const QString& Left, const QString& Right, TSDRelationOperator JoinOperator,
                 TSDRelationJoin JoinType)
{
    const QString op = RelationOperatorText(JoinOperator);
    const QString plain = "(" + Left + " " + op + " " + Right + ")";
    switch (dialect) {
    // GenerateSQL does not come here for this dialect, because its tree writes the joins; other
    // callers get the keyword with the condition.
    case TSQLSubType::stStandard:
        switch (JoinType) {
        case TSDRelationJoin::rjInner: return "INNER JOIN " + plain;
        case TSDRelationJoin::rjLeftOuter: return "LEFT OUTER JOIN " + plain;
        case TSDRelationJoin::rjRightOuter: return "RIGHT OUTER JOIN " + plain;
        case TSDRelationJoin::rjFull: return "FULL JOIN " + plain;
        }
        // Only a join type outside the enum gets here, and it ends in the plain comparison below.
        break;
    case TSQLSubType::stOracle:
        // "(+)" marks the side that may be missing, so a left outer join
        // (every parent row kept) puts it on the child's side.
        switch (JoinType) {
        case TSDRelationJoin::rjInner: return plain;
        case TSDRelationJoin::rjLeftOuter: return "(" + Left + " " + op + " " + Right + " (+))";
        case TSDRelationJoin::rjRightOuter: return "(" + Left + " (+)" + op + " " + Right + ")";
        case TSDRelationJoin::rjFull: return "(" + Left + " (+)" + op + " " + Right + " (+))";
        }
        break;
    // The star stands on the side whose rows are all kept, the reverse of Oracle's mark: left of
    // the operator for the parent, right of it for the child.
    case TSQLSubType::stMSSQL:
        switch (JoinType) {
        case TSDRelationJoin::rjInner: return plain;
        case TSDRelationJoin::rjLeftOuter: return "(" + Left + " *" + op + " " + Right + ")";
        case TSDRelationJoin::rjRightOuter: return "(" + Left + " " + op + "* " + Right + ")";
        case TSDRelationJoin::rjFull: return "(" + Left + " *" + op + "* " + Right + ")";
        }
        break;
    case TSQLSubType::stLocal:
        return plain;
    }
    return plain;
}

QString JoinSeparator(TSQLSubType dialect)
{
    // Standard joins carry their own keyword and need just a blank; in the other dialects they are
    // conditions and must be tied with AND.
    return dialect == TSQLSubType::stStandard ? QStringLiteral(" ") : QStringLiteral(" AND ");
}

TSchemaDataEngine::TSchemaDataEngine(QObject* owner) : QObject(owner) {}

TSchemaDataEngine::~TSchemaDataEngine() = default;

void TSchemaDataEngine::GetItemList(QStringList& List)
{
    List.clear();
    if (OnGetItemList)
        OnGetItemList(this, List);
}

void TSchemaDataEngine::GetSubItemList(TSchemaItem* Item, QStringList& List)
{
    List.clear();
    if (OnGetSubItemList)
        OnGetSubItemList(this, Item, List);
}

db::TDataSet* TSchemaDataEngine::ExecSQL(const QString& SQL)
{
    return OnExecSQL ? OnExecSQL(this, SQL) : nullptr;
}

// Replaces whatever text is passed in. GenerateSQL calls it through the engine, so a descendant
// that overrides it can supply its own template.
void TSchemaDataEngine::GetSQLTemplate(QString& Template)
{
    Template = FSQLSubType == TSQLSubType::stStandard ? StandardSQLTemplate() : ConditionSQLTemplate();
}

void TSchemaDataEngine::GetJoinText(const QString& Left, const QString& Right, TSDRelationOperator JoinOperator,
                                    TSDRelationJoin JoinType, QString& Text) const
{
    Text = JoinText(FSQLSubType, Left, Right, JoinOperator, JoinType);
}

void TSchemaDataEngine::GetJoinSeparator(QString& Separator) const
{
    Separator = JoinSeparator(FSQLSubType);
}

} // namespace tavix::controls
