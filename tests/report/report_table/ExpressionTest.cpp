// The report expression language over one order record: a table of parse,
// type and evaluation cases with every message, the numeric functions
// against Python's math module, and the running calculations of totals.
#include "platform/db/CachedDataSet.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatSettings.h"
#include "report/KVRDMan.h"
#include "report/KVRPars.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tavix::report {
namespace {

using db::TFieldType;
using sys::Variant;

// Orders holds a single record, and manager_ hands that dataset to the expression parser. Run goes
// through CalculateExpression and turns raised messages into text, so one table can hold values
// and errors side by side; Number drives TExprParser directly and returns a double. GoogleTest
// builds a new fixture for each test, so a test may change its data without touching the next one.
class ReportTableExpression : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Date constants below are written in the English short date format.
        guard_ = std::make_unique<sys::FormatSettingsGuard>(sys::TFormatSettings::English());
        // The cases Orders.Total and Form1.Orders.Total resolve through this name, so renaming the
        // dataset breaks them.
        orders_.SetName("Orders");
        orders_.FieldDefs().Add("Qty", TFieldType::ftInteger);
        orders_.FieldDefs().Add("Price", TFieldType::ftFloat);
        orders_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        orders_.FieldDefs().Add("Total", TFieldType::ftFloat);
        orders_.FieldDefs().Add("OrderDate", TFieldType::ftDate);
        orders_.FieldDefs().Add("Small", TFieldType::ftSmallint);
        orders_.FieldDefs().Add("Calc", TFieldType::ftFloat);
        orders_.FieldDefs().Add("Memo", TFieldType::ftBlob);
        orders_.FieldDefs().Add(QStringLiteral("Цена").toStdString(), TFieldType::ftFloat);
        orders_.Open();
        // Values go by position, in the order the fields were added above. The empty Variant
        // belongs to Memo and is what makes [Memo] IS NULL come out True.
        orders_.AppendRecord({Variant(7), Variant(2.5), Variant("widget"), Variant(17.5),
                              Variant::FromDate(sys::EncodeDate(2020, 3, 15)), Variant(3), Variant(1.0), Variant(),
                              Variant(4.25)});
        // The row already holds 1.0 for Calc, so the error expected for [Calc] > 0 comes from the
        // field's kind and not from a missing value.
        orders_.FindField("Calc")->SetFieldKind(db::TFieldKind::fkCalculated);
        orders_.First();
        // Orders is both the sole entry of the list and the second argument, so a bare name such
        // as Qty has no other dataset to resolve in.
        manager_.CollectDatasets({&orders_}, &orders_);
    }

    // The value's text, or the message of what the parse raised.
    std::string Run(const QString& expression, TCalcType type = TCalcType::ctNothing,
                    const Variant& running = Variant::Null())
    {
        // The prefix keeps two exception types apart: "E: " for a database error, which covers
        // syntax and type messages, and "C: " for text that could not be converted. Any other
        // exception leaves Run and fails the test.
        try {
            const Variant result = CalculateExpression(&manager_, expression, QString(), running, Variant::Null(),
                                                       variables_, type);
            // Null gets a text of its own, so that it cannot be mistaken for an empty string.
            return result.IsNull() ? std::string("<null>") : sys::VarToStr(result);
        } catch (const db::EDatabaseError& error) {
            return std::string("E: ") + error.what();
        } catch (const sys::EConvertError& error) {
            return std::string("C: ") + error.what();
        }
    }

    // Evaluates without a running value or calculation type. Parse errors are not caught here, so
    // an expression that does not parse ends the test.
    double Number(const QString& expression)
    {
        TExprParser parser(&manager_, variables_, expression);
        Variant value;
        parser.Evaluate(value);
        return value.AsDouble();
    }

    // Declared first and therefore destroyed last: the English settings stay in force until the
    // manager and the dataset are gone. The manager in turn goes before the dataset it was given.
    std::unique_ptr<sys::FormatSettingsGuard> guard_;
    db::TCachedDataSet orders_;
    TKVRDataManager manager_;
    // Answers to Region in any letter case. Setting accept claims the name, and value and type
    // must be filled with it; for other names all three arguments stay as they came.
    TReportVariableProc variables_ = [](const QString& name, Variant& value, db::TFieldType& type, bool& accept) {
        if (name.compare(QLatin1String("Region"), Qt::CaseInsensitive) == 0) {
            accept = true;
            value = Variant("North");
            type = TFieldType::ftString;
        }
    };
};

// Expected is compared with the text from Run: a value as text, a prefixed message, or <null>.
struct TCase {
    const char* Expression;
    const char* Expected;
};

TEST_F(ReportTableExpression, EdgeCasesWithEveryMessage)
{
    // Longer than the 256 characters that a string constant keeps, as checked after the table.
    const QString longText(300, u'x');
    const std::vector<TCase> cases = {
        // AND is a keyword only as a name token of its own.
        {"[Qty] > 5", "True"},
        {"(Qty > 5)", "True"},
        {"Qty > 5 AND Price < 3", "E: Expression incorrectly terminated"},
        {"(Qty > 5) AND (Price < 3)", "True"},
        {"(Qty > 5) AND (Price > 3)", "False"},
        {"(Qty > 50) OR (Price < 3)", "True"},
        {"NOT ([Qty] > 5)", "False"},
        // IS NULL after a bracketed name, and a name that swallows it.
        {"[Name] IS NULL", "False"},
        {"[Name] IS NOT NULL", "True"},
        {"Name IS NULL", "E: Field 'Name IS NULL' not found"},
        // Dataset and owner prefixes.
        {"Orders.Total", "17.5"},
        {"Form1.Orders.Total", "17.5"},
        {"orders.total", "17.5"},
        {"Invoices.Total", "E: Field 'Invoices.Total' not found"},
        // Literals.
        {"'it''s'", "it's"},
        {"'abc", "E: Unterminated string constant"},
        {"[Qty", "E: Unterminated field name"},
        {"10-2", "8"},
        {"-2", "-2"},
        {"[Qty]-2", "5"},
        {"1.5E3", "1500"},
        {"1.5E-3 * 1000", "1.5"},
        // Comments.
        {"/* the quantity */ [Qty]", "7"},
        {"/* a*b */ [Qty]", "E: Invalid expression character: '*'"},
        {"/* never closed", "E: Invalid expression character: '/'"},
        {"[Qty] # 1", "E: Invalid expression character: '#'"},
        // Syntax messages.
        {"([Qty]", "E: ')' expected but nothing found"},
        {"([Qty] 'x'", "E: ')' expected but ''x'' found"},
        // A digit after an operand is read as the minus operator.
        {"([Qty] 5", "E: Expression expected but nothing found"},
        {"UPPER([Name]", "E: ')' or ',' expected but nothing found"},
        {"[Qty] IN ()", "E: IN predicate list may not be empty"},
        {"[Qty] IN 'a'", "E: '(' expected but ''a'' found"},
        // A name runs over blanks and digits, so IN 5 is one name.
        {"[Qty] IN 5", "E: Expression incorrectly terminated"},
        {"[Qty] IN (1 'a')", "E: ')' or ',' expected but ''a'' found"},
        {"[Qty] >", "E: Expression expected but nothing found"},
        {"[Qty] > )", "E: Expression expected but ')' found"},
        {"[Qty] 'x'", "E: Expression incorrectly terminated"},
        // Types.
        {"[Name] + 1", "E: Type mismatch in expression"},
        {"UPPER()", "E: Type mismatch in expression"},
        {"[Memo] = 'x'", "E: Type mismatch in expression"},
        {"[Memo] IS NULL", "True"},
        {"'abc' + 1", "C: 'abc' is not a valid date and time"},
        {"[OrderDate] = 'xyz'", "C: 'xyz' is not a valid date"},
        {"[Calc] > 0", "E: Field 'Calc' cannot be used in an expression"},
        {"[Small] = 70000", "E: Constant out of range"},
        {"[Small] = 3", "True"},
        {"[Name] LIKE (NULL)", "E: NULL only allowed with '=' and '<>'"},
        {"[Name] = NULL", "False"},
        {"[Name] <> NULL", "True"},
        {"IIF([Qty] > 5)", "E: List index out of bounds (1)"},
        // LIKE, IN, COUNT(*), variables and letters of other scripts.
        {"[Name] LIKE 'wid%'", "True"},
        {"[Name] LIKE 'w_dget'", "True"},
        {"[Name] LIKE 'W%'", "False"},
        {"[Qty] IN (1, 7)", "True"},
        {"[Qty] IN (1, 2)", "False"},
        {"COUNT(*)", "1"},
        {"Region", "North"},
        {"Цена * 2", "8.5"},
        {"True", "True"},
        // Functions.
        {"UPPER([Name])", "WIDGET"},
        {"LOWER('ÄbC')", "Äbc"},
        {"IIF([Qty] > 5, 'big', 'small')", "big"},
        {"IIF([Qty] > 50, 'big', 'small')", "small"},
        {"SUBSTRING([Name], 2, 3)", "idg"},
        {"TRIM('  a b  ') + '|'", "a b|"},
        {"TRIMLEFT('  a ') + '|'", "a |"},
        {"TRIMRIGHT('  a ') + '|'", "  a|"},
        {"YEAR([OrderDate])", "2020"},
        {"MONTH([OrderDate])", "3"},
        {"DAY([OrderDate])", "15"},
        {"SUM(1, 2, 3)", "6"},
        {"AVG(2, 4)", "3"},
        {"COUNT([Qty], [Price])", "2"},
        {"MAX(3, NULL, 5)", "5"},
        {"MIN(3, NULL, 5)", "5"},
        {"MIN(4, 2, 9)", "2"},
        {"FLOATTOSTR(2.5)", "2"},
        {"FLOATTOSTR(3.5)", "4"},
        {"ROUND(2.5)", "2"},
        {"ROUND(3.5)", "4"},
        {"DIV(7, 2)", "3"},
        {"DIV(-7, 2)", "-3"},
        {"POWER(2, 10)", "1024"},
        {"POWER(2, -1)", "0.5"},
        {"POWER(0, 3)", "0"},
        {"POWER(5, 0)", "1"},
        {"INT(-2.7)", "-2"},
        {"ORD('A')", "65"},
        {"CHR(321)", "A"},
        {"STRTOINT('42') + 1", "43"},
        {"INTTOSTR(42) + 'x'", "42x"},
        // Failed evaluations leave the running value: Null here.
        {"[Qty] / 0", "<null>"},
        {"ORD('')", "<null>"},
        {"SUBSTRING('abc')", "<null>"},
    };
    // The literals hold Cyrillic and accented letters, hence fromUtf8. All rows share one
    // assertion, so the expression is streamed to tell which row failed.
    for (const TCase& c : cases)
        EXPECT_EQ(Run(QString::fromUtf8(c.Expression)), c.Expected) << c.Expression;

    // Of the 300 characters between the quotes, 256 come back; the rest is cut without an error.
    EXPECT_EQ(Run(u'\'' + longText + u'\''), std::string(256, 'x'));
    // From here the decimal separator is a comma, while numbers inside an expression must still be
    // read with a dot: 1.5E3 is 1500 and 0.25 * 4 is 1. The guard keeps the change inside this
    // test.
    const sys::FormatSettingsGuard guard;
    sys::FormatSettings().DecimalSeparator = ",";
    EXPECT_EQ(Number("1.5E3"), 1500);
    EXPECT_EQ(Number("0.25 * 4"), 1);
}

// Looks at the parsed tree itself, since a wrong shape or node type can still give the right value
// for one record.
TEST_F(ReportTableExpression, TreeShapesAndTypes)
{
    // Multiplication binds tighter, so the root is the addition, with [Qty] on its left and
    // [Price] * 2 on its right. Read from left to right the root would be the multiplication
    // instead.
    TExprParser arithmetic(&manager_, variables_, "[Qty] + [Price] * 2");
    const TExprNode* root = arithmetic.Root();
    // Must stop the test on failure, because the lines below follow Left and Right, which are
    // relied on here for an operator node.
    ASSERT_EQ(root->Kind, TExprNodeKind::enOperator);
    EXPECT_EQ(root->Operator, TExprOperator::coADD);
    // An integer plus a float gives a float, while the integer operand keeps its own type, as the
    // Left check below shows.
    EXPECT_EQ(root->DataType, edtFloat);
    EXPECT_EQ(root->Right->Operator, TExprOperator::coMUL);
    EXPECT_EQ(root->Left->DataType, edtInt32);

    // The star form becomes a function node that carries the whole text COUNT(*) as its data.
    TExprParser star(&manager_, variables_, "COUNT(*)");
    EXPECT_EQ(star.Root()->Kind, TExprNodeKind::enFunc);
    EXPECT_EQ(star.Root()->Data.RawString(), "COUNT(*)");
    EXPECT_EQ(star.Root()->DataType, edtInt32);

    // A constant compared with a date field becomes a date; a date minus a
    // number keeps the date type; IN elements follow a date operand.
    TExprParser date(&manager_, variables_, "[OrderDate] - 1 > '3/1/2020'");
    // Left is the whole subtraction [OrderDate] - 1, not just the field.
    EXPECT_EQ(date.Root()->Left->DataType, edtDate);
    EXPECT_EQ(date.Root()->Right->DataType, edtDate);
    // Data already holds a date before Evaluate is called, so the constant is converted while
    // parsing and not once per record.
    EXPECT_EQ(date.Root()->Right->Data.VarType(), sys::TVarType::varDate);
    // The record's date, 15 March 2020, equals the first element when the month is read first, so
    // the evaluation below must be True.
    TExprParser in(&manager_, variables_, "[OrderDate] IN ('3/15/2020', '1/1/2021')");
    EXPECT_EQ(in.Root()->Args.size(), 2u);
    EXPECT_EQ(in.Root()->Args[0]->DataType, edtDate);
    Variant value;
    in.Evaluate(value);
    EXPECT_TRUE(value.AsBoolean());
}

// Runs 15 functions on 7 arguments, 105 values in all. The Python side is collected into one
// program, so the interpreter starts once instead of 105 times.
TEST_F(ReportTableExpression, NumericFunctionsAgreeWithPythonMath)
{
    // In both templates %1 stands for the argument. QString::arg replaces each occurrence of it,
    // so "%1 * %1" receives the number twice.
    struct TFunction {
        const char* Report;
        const char* Python;
    };
    // The offsets keep the arguments in the domain: the lowest, -0.75, becomes 0.25 for LN, LOG,
    // SQRT and POWER. FRAC is paired with fmod because both keep the sign: -0.75 * 3 is -2.25 and
    // gives -0.25.
    const std::vector<TFunction> functions = {
        {"SIN(%1)", "math.sin(%1)"},         {"COS(%1)", "math.cos(%1)"},
        {"TAN(%1)", "math.tan(%1)"},         {"ARCSIN(%1)", "math.asin(%1)"},
        {"ARCCOS(%1)", "math.acos(%1)"},     {"ARCTAN(%1)", "math.atan(%1)"},
        {"EXP(%1)", "math.exp(%1)"},         {"LN(%1 + 1)", "math.log(%1 + 1)"},
        {"LOG(%1 + 1)", "math.log10(%1 + 1)"}, {"SQR(%1)", "%1 * %1"},
        {"SQRT(%1 + 1)", "math.sqrt(%1 + 1)"}, {"ABS(%1 - 1)", "abs(%1 - 1)"},
        {"FRAC(%1 * 3)", "math.fmod(%1 * 3, 1)"}, {"POWER(%1 + 1, 2.5)", "math.pow(%1 + 1, 2.5)"},
        {"POWER(%1 + 1, -3)", "math.pow(%1 + 1, -3)"},
    };
    // Kept as text so that both sides read the same digits. The values stay within -1 to 1, which
    // ARCSIN and ARCCOS need.
    const std::vector<QString> arguments = {"0", "0.25", "0.5", "-0.5", "0.999", "1", "-0.75"};
    QString program = QStringLiteral("import math\n");
    std::vector<double> ours;
    for (const TFunction& f : functions)
        for (const QString& x : arguments) {
            // The inner arg puts the number into the Python formula, the outer one puts the
            // formula into the print line. repr writes enough digits to read the same double back,
            // and float makes whole results print alike.
            program += QStringLiteral("print(repr(float(%1)))\n").arg(QString::fromUtf8(f.Python).arg(x));
            // Pushed in the same loop as the printed line, so ours[i] belongs to output line i.
            ours.push_back(Number(QString::fromUtf8(f.Report).arg(x)));
        }
    QProcess python;
    python.start("/usr/bin/python3", {"-c", program});
    // A missing interpreter or a run longer than 30 seconds stops the test here.
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // A Python error ends the program early and leaves fewer lines. Stopping here keeps the loop
    // below from reading past the end, and the message shows Python's own error text.
    ASSERT_EQ(lines.size(), qsizetype(ours.size())) << python.readAllStandardError().toStdString();
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const double theirs = lines[qsizetype(i)].toDouble();
        // The tolerance is relative above 1 and absolute below it, so a result of 0 still has
        // 1e-12 to spare. The index splits back into function and argument: 9 / 7 is 1, COS, and 9
        // % 7 is 2, the argument 0.5.
        EXPECT_NEAR(ours[i], theirs, 1e-12 * std::max(1.0, std::fabs(theirs)))
            << functions[i / arguments.size()].Report << " at " << arguments[i % arguments.size()].toStdString();
    }
    // Outside the domain the evaluation fails instead of giving a number.
    EXPECT_EQ(Run("ARCSIN(2)"), "<null>");
    // Run passes Null as the running value, so <null> is that value handed back and not a computed
    // result.
    EXPECT_EQ(Run("LN(0)"), "<null>");
    EXPECT_EQ(Run("SQRT(-1)"), "<null>");
}

// Feeds each result back in as the running value of the next row, the way totals build up over
// records.
TEST_F(ReportTableExpression, RunningCalculations)
{
    // Values[i] is the expression for row i and Expected[i] the total after it, so both lists need
    // the same length.
    struct TRun {
        TCalcType Type;
        std::vector<const char*> Values;
        std::vector<const char*> Expected;
    };
    // The second average tells a true mean from averaging the last result with the new value: 1,
    // 1, 1, 5 gives 8 / 4 = 2, where the shortcut would give 3.
    const std::vector<TRun> runs = {
        {TCalcType::ctSum, {"2", "3", "4"}, {"2", "5", "9"}},
        {TCalcType::ctCount, {"2", "3", "4"}, {"1", "2", "3"}},
        // Each starts from the first value after the reset, and the average is of every row.
        {TCalcType::ctHighest, {"-5", "-3"}, {"-5", "-3"}},
        {TCalcType::ctHighest, {"-3", "-5"}, {"-3", "-3"}},
        {TCalcType::ctLowest, {"3", "1", "2"}, {"3", "1", "1"}},
        {TCalcType::ctLowest, {"-2", "5"}, {"-2", "-2"}},
        {TCalcType::ctAverage, {"2", "4", "9"}, {"2", "3", "5"}},
        {TCalcType::ctAverage, {"1", "1", "1", "5"}, {"1", "1", "1", "2"}},
        {TCalcType::ctNothing, {"2", "3"}, {"2", "3"}},
    };
    for (const TRun& run : runs) {
        // Null stands for the state after a reset: the first row then sets the highest or lowest,
        // so -5 wins although it is below 0.
        Variant running = Variant::Null();
        int count = 0;
        for (std::size_t i = 0; i < run.Values.size(); ++i) {
            // The count lives here across the rows because the running value alone cannot carry an
            // average: 3 followed by 9 gives 5 only when two rows came before, (3 * 2 + 9) / 3.
            running = CalculateExpression(&manager_, run.Values[i], QString(), running, Variant::Null(), variables_,
                                          run.Type, &count);
            EXPECT_EQ(sys::VarToStr(running), run.Expected[i]) << int(run.Type) << " step " << i;
        }
    }
    // A calculation over a field; a failing row leaves the total as it was;
    // a parse error leaves the routine.
    Variant running = CalculateExpression(&manager_, "[Qty] * [Price]", QString(), Variant::Null(), Variant::Null(),
                                          nullptr, TCalcType::ctSum);
    EXPECT_EQ(sys::VarToStr(running), "17.5");
    // Division by zero is an evaluation failure: no exception comes out, and the 17.5 passed in is
    // returned instead of Null.
    running = CalculateExpression(&manager_, "[Qty] / 0", QString(), running, Variant::Null(), nullptr,
                                  TCalcType::ctSum);
    EXPECT_EQ(sys::VarToStr(running), "17.5");
    // A missing right operand is a parse error and does raise, so a caller must be ready for an
    // exception as well as for an unchanged total.
    EXPECT_THROW(CalculateExpression(&manager_, "[Qty] +", QString(), running, Variant::Null(), nullptr,
                                     TCalcType::ctSum),
                 db::EDatabaseError);
    // A Null value is the empty text, which sums as 0.
    EXPECT_EQ(sys::VarToStr(CalculateExpression(&manager_, "NULL", QString(), Variant("4"), Variant::Null(), nullptr,
                                                TCalcType::ctSum)),
              "4");
}

TEST_F(ReportTableExpression, FieldLookupAndDotReading)
{
    db::TCachedDataSet other;
    other.SetName("Customers");
    // Both datasets have a Total, so comparing field pointers shows which dataset the lookup
    // chose.
    other.FieldDefs().Add("Total", TFieldType::ftInteger);
    other.Open();
    other.AppendRecord({Variant(99)});
    TKVRDataManager manager;
    manager.CollectDatasets({&orders_, &other}, &orders_);
    // Datasets keeps the order of the list passed in, so index 1 is Customers. The caption is a
    // further name for the dataset; its own name keeps working, and letter case does not matter
    // for either part in clients.TOTAL.
    manager.Datasets[1].Caption = "Clients";
    EXPECT_EQ(FindReportField(&manager, "Total"), orders_.FindField("Total"));
    EXPECT_EQ(FindReportField(&manager, "Customers.Total"), other.FindField("Total"));
    EXPECT_EQ(FindReportField(&manager, "clients.TOTAL"), other.FindField("Total"));
    // A leading owner name is passed over, and the part just before the field selects the dataset.
    EXPECT_EQ(FindReportField(&manager, "App.Customers.Total"), other.FindField("Total"));
    // An unknown prefix gives nullptr; it does not fall back to the Total of Orders.
    EXPECT_EQ(FindReportField(&manager, "Nobody.Total"), nullptr);
    EXPECT_EQ(FindReportField(nullptr, "Total"), nullptr);
    TKVRDataManager empty;
    EXPECT_EQ(FindReportField(&empty, "Total"), nullptr);

    const sys::FormatSettingsGuard guard;
    // With a comma as the current separator, StrToFloatDot must still take 2.75 and must refuse
    // 2,75, which the current settings would otherwise suggest.
    sys::FormatSettings().DecimalSeparator = ",";
    EXPECT_EQ(StrToFloatDot(Variant("2.75")), 2.75);
    EXPECT_EQ(StrToFloatDot(Variant(3)), 3);
    EXPECT_THROW(StrToFloatDot(Variant("2,75")), sys::EConvertError);
    // The caller's separator is unchanged after the successful reads and also after the one that
    // threw.
    EXPECT_EQ(sys::FormatSettings().DecimalSeparator, ",");
}

} // namespace
} // namespace tavix::report
