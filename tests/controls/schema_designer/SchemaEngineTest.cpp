// The schema data engine: join texts of every dialect, the two templates and
// their expansion, and the three events bound to an SQLite metadata source.
#include "SchemaDesignerSupport.h"

#include "controls/querybuilder/SqlTemplate.h"

using namespace tavix::controls;
using tavix::controls::test::AreaWindow;
using tavix::controls::test::SqliteMetadata;

namespace {

// One row pairs the settings passed to GetJoinText with the whole text it must give for the
// operands A.ID and B.ID. The expected text covers keyword, parentheses, operator and blanks, so a
// change in spacing fails as surely as a wrong operator.
struct JoinCase {
    TSQLSubType dialect;
    TSDRelationJoin join;
    TSDRelationOperator op;
    const char* expected;
};

// The sixteen rows run four dialects through four join types, and the six operators are spread
// over them. Mind the enumerator names: roLess and roGreater give "<" and ">", while roLessThan
// and roGreaterThan give "<=" and ">=". Only the standard dialect writes a JOIN keyword. The local
// one gives a bare condition for every join type, so a left outer join with roGreaterThan is just
// "(A.ID >= B.ID)".
const JoinCase JoinCases[] = {
    {TSQLSubType::stStandard, TSDRelationJoin::rjInner, TSDRelationOperator::roEqual, "INNER JOIN (A.ID = B.ID)"},
    {TSQLSubType::stStandard, TSDRelationJoin::rjLeftOuter, TSDRelationOperator::roEqual,
     "LEFT OUTER JOIN (A.ID = B.ID)"},
    {TSQLSubType::stStandard, TSDRelationJoin::rjRightOuter, TSDRelationOperator::roLess,
     "RIGHT OUTER JOIN (A.ID < B.ID)"},
    {TSQLSubType::stStandard, TSDRelationJoin::rjFull, TSDRelationOperator::roEqual, "FULL JOIN (A.ID = B.ID)"},
    {TSQLSubType::stOracle, TSDRelationJoin::rjInner, TSDRelationOperator::roGreater, "(A.ID > B.ID)"},
    // "(+)" stands on the side that may be missing: the child's for a left
    // outer join, the parent's for a right one.
    {TSQLSubType::stOracle, TSDRelationJoin::rjLeftOuter, TSDRelationOperator::roEqual, "(A.ID = B.ID (+))"},
    {TSQLSubType::stOracle, TSDRelationJoin::rjRightOuter, TSDRelationOperator::roEqual, "(A.ID (+)= B.ID)"},
    {TSQLSubType::stOracle, TSDRelationJoin::rjFull, TSDRelationOperator::roEqual, "(A.ID (+)= B.ID (+))"},
    {TSQLSubType::stMSSQL, TSDRelationJoin::rjInner, TSDRelationOperator::roNonEqual, "(A.ID <> B.ID)"},
    {TSQLSubType::stMSSQL, TSDRelationJoin::rjLeftOuter, TSDRelationOperator::roEqual, "(A.ID *= B.ID)"},
    {TSQLSubType::stMSSQL, TSDRelationJoin::rjRightOuter, TSDRelationOperator::roEqual, "(A.ID =* B.ID)"},
    {TSQLSubType::stMSSQL, TSDRelationJoin::rjFull, TSDRelationOperator::roEqual, "(A.ID *=* B.ID)"},
    {TSQLSubType::stLocal, TSDRelationJoin::rjInner, TSDRelationOperator::roLessThan, "(A.ID <= B.ID)"},
    {TSQLSubType::stLocal, TSDRelationJoin::rjLeftOuter, TSDRelationOperator::roGreaterThan, "(A.ID >= B.ID)"},
    {TSQLSubType::stLocal, TSDRelationJoin::rjRightOuter, TSDRelationOperator::roEqual, "(A.ID = B.ID)"},
    {TSQLSubType::stLocal, TSDRelationJoin::rjFull, TSDRelationOperator::roEqual, "(A.ID = B.ID)"},
};

// Takes the dialect's own template from a new engine and fills it, so a case checks template
// choice and expansion together and no dialect setting carries over from the case before.
QString Expand(TSQLSubType dialect, const TSQLTemplateValues& values)
{
    TSchemaDataEngine engine;
    engine.SetSQLSubType(dialect);
    QString text;
    engine.GetSQLTemplate(text);
    return ExpandSQLTemplate(text, values);
}

} // namespace

TEST(SchemaDesignerEngine, JoinTextsOfEveryDialectAndJoinType)
{
    TSchemaDataEngine engine;
    for (const JoinCase& c : JoinCases) {
        // The engine is shared by all rows, so the dialect has to be set before each call. A pair
        // of dialect and join type occurs once in the table, which makes the two numbers in the
        // failure text enough to find the row.
        engine.SetSQLSubType(c.dialect);
        QString text;
        engine.GetJoinText("A.ID", "B.ID", c.op, c.join, text);
        EXPECT_EQ(text.toStdString(), c.expected) << int(c.dialect) << "/" << int(c.join);
    }
}

TEST(SchemaDesignerEngine, SeparatorsAndOperatorTexts)
{
    TSchemaDataEngine engine;
    QString separator;
    // No dialect has been set yet, so this reads the standard one. Its join texts carry their own
    // JOIN keyword and need only a blank between them, while the bare conditions of the three
    // dialects below must be tied by AND to form one WHERE clause.
    engine.GetJoinSeparator(separator);
    EXPECT_EQ(separator, " ");
    for (TSQLSubType dialect : {TSQLSubType::stLocal, TSQLSubType::stOracle, TSQLSubType::stMSSQL}) {
        engine.SetSQLSubType(dialect);
        engine.GetJoinSeparator(separator);
        EXPECT_EQ(separator, " AND ");
    }
    // The position in the list is cast to the operator, so this fixes the enumerators' numeric
    // order as well as their texts: 0 is "=", 3 is "<=" and 5 is "<>". A new operator inserted in
    // the middle would shift the texts after it.
    const QStringList texts = {"=", "<", ">", "<=", ">=", "<>"};
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(RelationOperatorText(static_cast<TSDRelationOperator>(i)), texts[i]);
}

TEST(SchemaDesignerEngine, TemplatesHaveTenLinesWithTrailingBlanks)
{
    TSchemaDataEngine engine;
    QString standard, condition;
    engine.GetSQLTemplate(standard);
    engine.SetSQLSubType(TSQLSubType::stOracle);
    engine.GetSQLTemplate(condition);
    // The first nine lines end in a blank and CR LF, the ORDER BY line in neither. The four join
    // lines stand before WHERE and hold nothing but the macro, because the standard join texts
    // bring their keywords along.
    EXPECT_EQ(standard,
              "%[SELECT %[#distinct#]% #fields#]% \r\n%[FROM #tables#]% \r\n   %[#innerjoins#]% \r\n"
              "   %[#leftouterjoins#]% \r\n   %[#rightouterjoins#]% \r\n   %[#fulljoins#]% \r\n"
              "%[WHERE #wherefilter#]% \r\n%[GROUP BY #groups#]% \r\n%[HAVING #havingfilter#]% \r\n"
              "%[ORDER BY #orders#]%");
    // Here the joins are conditions, so they follow WHERE, each with its AND inside the group. An
    // empty join value thereby takes its AND away with it, and no dangling AND is left in the
    // statement.
    EXPECT_EQ(condition,
              "%[SELECT %[#distinct#]% #fields#]% \r\n%[FROM #tables#]% \r\n%[WHERE #wherefilter#]% \r\n"
              "   %[AND #innerjoins#]% \r\n   %[AND #leftouterjoins#]% \r\n   %[AND #rightouterjoins#]% \r\n"
              "   %[AND #fulljoins#]% \r\n%[GROUP BY #groups#]% \r\n%[HAVING #havingfilter#]% \r\n"
              "%[ORDER BY #orders#]%");
    engine.SetSQLSubType(TSQLSubType::stLocal);
    QString local;
    engine.GetSQLTemplate(local);
    EXPECT_EQ(local, condition);
}

TEST(SchemaDesignerEngine, TemplateCases)
{
    struct Case {
        const char* name;
        TSQLSubType dialect;
        TSQLTemplateValues values;
        const char* expected;
    };
    // Expansion removes an empty group but keeps the blanks around it, which is why "SELECT  A.X"
    // has two blanks when there is no DISTINCT. A line left with nothing but blanks is dropped
    // together with its line break. Lines that stay keep their trailing blank, and ORDER BY, which
    // has none in the template, ends in a bare CR LF. With all values empty every line goes and
    // the result is "".
    const Case cases[] = {
        {"one inner relation", TSQLSubType::stStandard,
         {.Fields = "A.X", .Tables = "A, B", .InnerJoins = "INNER JOIN (A.ID = B.ID)", .WhereFilter = "(1=1)"},
         "SELECT  A.X \r\nFROM A, B \r\n   INNER JOIN (A.ID = B.ID) \r\nWHERE (1=1) \r\n"},
        {"distinct", TSQLSubType::stStandard, {.Distinct = "DISTINCT", .Fields = "A.X", .Tables = "A"},
         "SELECT DISTINCT A.X \r\nFROM A \r\n"},
        {"no output columns drop the SELECT line with its DISTINCT", TSQLSubType::stStandard,
         {.Distinct = "DISTINCT", .Tables = "A", .Orders = "A.X ASC"}, "FROM A \r\nORDER BY A.X ASC\r\n"},
        {"empty groups", TSQLSubType::stStandard, {}, ""},
        {"two inner relations, standard", TSQLSubType::stStandard,
         {.Fields = "A.X", .Tables = "A, B, C",
          .InnerJoins = "INNER JOIN (A.ID = B.ID) INNER JOIN (B.ID = C.ID)", .WhereFilter = "(1=1)"},
         "SELECT  A.X \r\nFROM A, B, C \r\n   INNER JOIN (A.ID = B.ID) INNER JOIN (B.ID = C.ID) \r\n"
         "WHERE (1=1) \r\n"},
        {"two inner relations, condition dialect", TSQLSubType::stOracle,
         {.Fields = "A.X", .Tables = "A, B, C", .InnerJoins = "(A.ID = B.ID) AND (B.ID = C.ID)",
          .LeftOuterJoins = "(A.K = C.K (+))", .WhereFilter = "(1=1)", .Groups = "A.X",
          .HavingFilter = " (COUNT(*) > 1)"},
         "SELECT  A.X \r\nFROM A, B, C \r\nWHERE (1=1) \r\n   AND (A.ID = B.ID) AND (B.ID = C.ID) \r\n"
         "   AND (A.K = C.K (+)) \r\nGROUP BY A.X \r\nHAVING  (COUNT(*) > 1) \r\n"},
        {"values are never read as template syntax", TSQLSubType::stStandard,
         {.Fields = "'%[#orders#]%'", .Tables = "A", .WhereFilter = "(A.N LIKE '%]%')", .Orders = "A.N DESC"},
         "SELECT  '%[#orders#]%' \r\nFROM A \r\nWHERE (A.N LIKE '%]%') \r\nORDER BY A.N DESC\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.dialect, c.values).toStdString(), c.expected) << c.name;
}

TEST(SchemaDesignerEngine, MacroOutsideEveryGroupIsReplacedAsItStands)
{
    // The macro #fields# stands in no group and is replaced where it is. The line of three blanks
    // in the middle and the line of the empty WHERE group both vanish from the result, so one line
    // remains.
    TSQLTemplateFiller filler("SELECT #fields# FROM %[#tables#]% \r\n   \r\n%[WHERE #wherefilter#]%");
    filler.Fill("#fields#", "*");
    filler.Fill("#tables#", "A");
    filler.Fill("#wherefilter#", "");
    EXPECT_EQ(filler.Result(), "SELECT * FROM A \r\n");
}

TEST(SchemaDesignerEngine, EventsWithoutHandlersAnswerNothing)
{
    TSchemaDataEngine engine;
    EXPECT_EQ(engine.SQLSubType(), TSQLSubType::stStandard);
    // The lists start with an entry so that the test can tell a list that was emptied from one
    // that was never touched. Without a handler the caller must not go on working with old names.
    QStringList list = {"stale"};
    engine.GetItemList(list);
    EXPECT_TRUE(list.isEmpty());
    list = {"stale"};
    engine.GetSubItemList(nullptr, list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(engine.ExecSQL("SELECT 1"), nullptr);
}

TEST(SchemaDesignerEngine, EventsOverAnSqliteMetadataSource)
{
    // The order of these locals matters on leaving the test: the engine is destroyed before the
    // source its events are bound to, and the window declared further down goes before the engine
    // its area uses.
    SqliteMetadata source;
    TSchemaCustomDataEngine engine;
    source.Bind(engine);
    QStringList tables = {"stale"};
    engine.GetItemList(tables);
    EXPECT_EQ(tables, QStringList({"Customers", "Orders"}));

    AreaWindow window;
    window.Area().SetDataEngine(&engine);
    QStringList fields;
    for (const QString& table : tables) {
        TSchemaItem* item = window.Area().AddItem(table, ctCheckListBox);
        // The same list serves both tables, so the handler has to replace its content. If the
        // names of Customers stayed in front, the second entry of Orders would not be CustomerID.
        window.Area().DataEngine()->GetSubItemList(item, fields);
        for (const QString& field : fields)
            item->AddSubItem(field, -1, false);
    }
    EXPECT_EQ(window.Area().GetItem(0)->SubItemCount(), 3);
    EXPECT_EQ(window.Area().GetItem(1)->GetSubItem(1)->Caption(), "CustomerID");

    // A statement built from the local dialect's template runs on the fixture.
    engine.SetSQLSubType(TSQLSubType::stLocal);
    QString join, sqlTemplate;
    engine.GetJoinText("C.ID", "O.CustomerID", TSDRelationOperator::roEqual, TSDRelationJoin::rjInner, join);
    engine.GetSQLTemplate(sqlTemplate);
    // The inner join becomes "(C.ID = O.CustomerID)" on a line starting with AND. The filter (1=1)
    // keeps the WHERE line in place; with an empty filter that line would drop out and the AND
    // would follow the FROM list, which SQLite rejects. Ordering by O.ID settles which record
    // comes first for the name check.
    const QString sql = ExpandSQLTemplate(sqlTemplate, {.Fields = "C.Name, O.Amount",
                                                        .Tables = "Customers C, Orders O",
                                                        .InnerJoins = join,
                                                        .WhereFilter = "(1=1)",
                                                        .Orders = "O.ID ASC"});
    tavix::db::TDataSet* result = engine.ExecSQL(sql);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->RecordCount(), 3);
    EXPECT_EQ(result->FieldByName("Name")->AsString(), "Ann");
    // A failing query reaches the caller unchanged.
    EXPECT_THROW(engine.ExecSQL("SELECT * FROM Missing"), std::runtime_error);
}
