// The report expression language's back half: evaluation of a checked tree
// for the current records (operators, the 47 functions) and the running
// calculation of column totals.
#include "report/KVRPars.h"

#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/StrConv.h"
#include "report/KVRUtils.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>

namespace tavix::report {

using sys::Variant;

namespace {

// Being noreturn, it can stand as the last statement of EvalFunction, which has no value to return
// for an unknown name.
[[noreturn]] void EvalError(const std::string& message)
{
    throw sys::Exception(message);
}

bool ToBool(const Variant& value)
{
    return value.AsBoolean();
}

// A whole-number argument: Null or what cannot be converted counts as 0.
long long Whole(const Variant& value)
{
    try {
        if (value.IsClear())
            return 0;
        return value.AsInt64();
    } catch (const sys::Exception&) {
        return 0;
    }
}

double Real(const Variant& value)
{
    return value.AsDouble();
}

// Turns NaN and infinity into an error, so no such value reaches a later operator or a report
// text: LN(0), SQRT(-1) and POWER(0, -1) all end here.
Variant Finite(double value)
{
    if (!std::isfinite(value))
        EvalError("Invalid floating point operation");
    return Variant(value);
}

// Rounds half to even and checks the 32-bit range.
std::int32_t RoundInt32(double value)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well; converting it or a value out of range to an integer would be undefined.
    if (!(rounded >= double(std::numeric_limits<std::int32_t>::min()) &&
          rounded <= double(std::numeric_limits<std::int32_t>::max())))
        EvalError("Invalid floating point operation");
    return std::int32_t(rounded);
}

// x to the y by the report's rule: whole exponents by repeated squaring.
double Power(double x, double y)
{
    // Tested before x, so 0 to the power 0 is 1.
    if (y == 0)
        return 1;
    if (x == 0 && y > 0)
        return 0;
    // Whole exponents take this path because it also works for a negative x, where the logarithm
    // below would give NaN.
    if (y == std::trunc(y) && std::fabs(y) <= 2147483647.0) {
        long long n = static_cast<long long>(std::fabs(y));
        double result = 1, base = x;
        // For 3 to the 5th: n = 5 sets result to 3 and base to 9, n = 2 only squares base to 81,
        // and n = 1 makes result 243.
        while (n > 0) {
            if (n & 1)
                result *= base;
            base *= base;
            n >>= 1;
        }
        return y < 0 ? 1 / result : result;
    }
    // A negative x with a fractional y gives NaN here; the POWER function passes the result
    // through Finite, which raises the error.
    return std::exp(y * std::log(x));
}

// SQL's LIKE: "%" any run of characters, "_" exactly one.
bool Like(const QString& text, const QString& pattern)
{
    const qsizetype n = text.size(), m = pattern.size();
    // starP is the place of the last "%" met and starT the text position where its run currently
    // ends; -1 means there is no "%" to go back to.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < n) {
        if (p < m && (pattern[p] == u'_' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < m && pattern[p] == u'%') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            // On a mismatch the last "%" takes one more character and matching resumes behind it.
            // For "abcbd" and "a%bd", the "d" fails against "c", so the run grows to "b" and then
            // "bc", after which "bd" fits.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // With the text used up, only "%" may be left in the pattern, as it can stand for nothing:
    // "ab" fits "ab%" but not "ab_".
    while (p < m && pattern[p] == u'%')
        ++p;
    return p == m;
}

// Strips every character up to code 32, so tabs and line breaks go as well as spaces, while a
// no-break space stays. A text of nothing but such characters comes out empty, because neither
// loop passes the other's end.
QString TrimLow(const QString& text, bool left, bool right)
{
    qsizetype first = 0, last = text.size();
    if (left)
        while (first < last && text[first].unicode() <= 32)
            ++first;
    if (right)
        while (last > first && text[last - 1].unicode() <= 32)
            --last;
    return text.mid(first, last - first);
}

// Changes only A to Z and a to z; accented and other letters stay as they are. The text is taken
// by value, so the loop edits its own copy.
QString AsciiCase(QString text, bool upper)
{
    for (QChar& c : text) {
        if (upper && c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        else if (!upper && c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return text;
}

Variant Text(const QString& text)
{
    return Variant(text.toStdString());
}

QString ArgText(const Variant& value)
{
    return QString::fromStdString(sys::VarToStr(value));
}

} // namespace

void TExprParser::Evaluate(Variant& value)
{
    value = root_ ? Eval(root_) : Variant::Null();
}

// Walks the tree recursively: fields, constants and functions are answered in the first switch,
// while operators leave it and are worked out in the second.
Variant TExprParser::Eval(const TExprNode* node)
{
    switch (node->Kind) {
    case TExprNodeKind::enField: {
        // The field is looked up by name at each evaluation, and its value is read at that moment.
        db::TField* field = FindReportField(dataManager_, QString::fromStdString(node->Data.RawString()));
        if (!field)
            EvalError("Field '" + node->Data.RawString() + "' not found");
        return field->Value();
    }
    case TExprNodeKind::enConst:
        return node->Data;
    case TExprNodeKind::enFunc:
        return EvalFunction(node);
    case TExprNodeKind::enOperator:
        break;
    }
    // Stops an Empty operand with an error. ISBLANK, NOTBLANK, NOT, AND, OR and LIKE call Eval
    // directly instead, so this check does not apply to them.
    const auto operand = [&](const TExprNode* n) {
        Variant v = Eval(n);
        if (v.IsEmpty())
            EvalError("Invalid variant operation");
        return v;
    };
    switch (node->Operator) {
    case TExprOperator::coISBLANK: return Variant(Eval(node->Left).IsNull());
    case TExprOperator::coNOTBLANK: return Variant(!Eval(node->Left).IsNull());
    case TExprOperator::coEQ: return Variant(operand(node->Left) == operand(node->Right));
    case TExprOperator::coNE: return Variant(!(operand(node->Left) == operand(node->Right)));
    case TExprOperator::coGT: return Variant(operand(node->Left) > operand(node->Right));
    case TExprOperator::coLT: return Variant(operand(node->Left) < operand(node->Right));
    case TExprOperator::coGE: return Variant(operand(node->Left) >= operand(node->Right));
    case TExprOperator::coLE: return Variant(operand(node->Left) <= operand(node->Right));
    case TExprOperator::coNOT: return Variant(!ToBool(Eval(node->Left)));
    case TExprOperator::coAND: {
        // Both sides are evaluated before they are combined, so an error on the right is raised
        // even when the left is already false. OR below works the same way.
        const bool a = ToBool(Eval(node->Left)), b = ToBool(Eval(node->Right));
        return Variant(a && b);
    }
    case TExprOperator::coOR: {
        const bool a = ToBool(Eval(node->Left)), b = ToBool(Eval(node->Right));
        return Variant(a || b);
    }
    case TExprOperator::coADD: return operand(node->Left) + operand(node->Right);
    case TExprOperator::coSUB: return operand(node->Left) - operand(node->Right);
    case TExprOperator::coMUL: return operand(node->Left) * operand(node->Right);
    case TExprOperator::coDIV: {
        const Variant a = operand(node->Left), b = operand(node->Right);
        // Comes before the zero test, so Null divided by 0 is Null and not an error.
        if (a.IsNull() || b.IsNull())
            return Variant::Null();
        // Division is done in floating point, so 7 / 2 is 3.5; the DIV function is the one that
        // gives a whole number.
        const double divisor = b.AsDouble();
        if (divisor == 0)
            EvalError("Floating point division by zero");
        return Variant(a.AsDouble() / divisor);
    }
    case TExprOperator::coLIKE: {
        const Variant a = Eval(node->Left), b = Eval(node->Right);
        if (a.IsClear() || b.IsClear())
            return Variant(false);
        return Variant(Like(ArgText(a), ArgText(b)));
    }
    case TExprOperator::coIN: {
        const Variant a = operand(node->Left);
        bool found = false;
        // The element is evaluated before found is looked at, so the list is worked through to its
        // end and a bad element raises an error even after a match.
        for (const TExprNode* element : node->Args)
            found = (operand(element) == a) || found;
        return Variant(found);
    }
    }
    return Variant::Null();
}

// Finds the function by comparing names in turn. The cases before the argument loop either need no
// argument or must choose which one to evaluate; the rest share the values in v, worked out from
// left to right.
Variant TExprParser::EvalFunction(const TExprNode* node)
{
    const QString name = QString::fromStdString(node->Data.RawString()).toUpper();
    if (name == QLatin1String("COUNT(*)"))
        return Variant::FromInteger(1);
    const auto& args = node->Args;
    // Handled before the common argument loop so that only the chosen branch is evaluated: IIF(B =
    // 0, 0, A / B) does not divide when B is 0.
    if (name == QLatin1String("IIF")) {
        if (args.size() < 3)
            EvalError("Too few arguments");
        return ToBool(Eval(args[0])) ? Eval(args[1]) : Eval(args[2]);
    }
    if (name == QLatin1String("GETDATE"))
        return Variant::FromDate(sys::Now());
    std::vector<Variant> v;
    v.reserve(args.size());
    for (const TExprNode* arg : args)
        v.push_back(Eval(arg));
    const auto need = [&](std::size_t count) {
        if (v.size() < count)
            EvalError("Too few arguments");
    };
    // Must precede the reference to v[0]. It also means that an unknown name without arguments is
    // reported as having too few.
    need(1);
    const Variant& a = v[0];
    if (name == QLatin1String("UPPER") || name == QLatin1String("LOWER"))
        return Text(AsciiCase(ArgText(a), name == QLatin1String("UPPER")));
    if (name == QLatin1String("SUBSTRING")) {
        need(3);
        // Positions count from 1: SUBSTRING('ABCDE', 2, 3) is "BCD". A start below 1 is moved to 1
        // without shortening the length, a negative length counts as 0, and a start past the end
        // gives an empty text.
        const long long from = std::max<long long>(Whole(v[1]), 1), length = std::max<long long>(Whole(v[2]), 0);
        return Text(ArgText(a).mid(qsizetype(from - 1), qsizetype(length)));
    }
    if (name == QLatin1String("TRIM"))
        return Text(TrimLow(ArgText(a), true, true));
    if (name == QLatin1String("TRIMLEFT"))
        return Text(TrimLow(ArgText(a), true, false));
    if (name == QLatin1String("TRIMRIGHT"))
        return Text(TrimLow(ArgText(a), false, true));
    if (name == QLatin1String("YEAR") || name == QLatin1String("MONTH") || name == QLatin1String("DAY") ||
        name == QLatin1String("HOUR") || name == QLatin1String("MINUTE") || name == QLatin1String("SECOND")) {
        int year, month, day, hour, minute, second, msec;
        sys::DecodeDateTime(a.AsDateTime(), year, month, day, hour, minute, second, msec);
        // The order of parts and names must stay the same, since one index serves both.
        const int parts[] = {year, month, day, hour, minute, second};
        const char* names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
        for (int i = 0; i < 6; ++i)
            if (name == QLatin1String(names[i]))
                return Variant::FromInteger(parts[i]);
    }
    // A date is a day number whose fraction is the time of day: 45000.75 gives 45000 here and 0.75
    // in TIME.
    if (name == QLatin1String("DATE"))
        return Variant::FromDate(std::trunc(Real(a)));
    if (name == QLatin1String("TIME")) {
        const double x = Real(a);
        return Variant::FromDate(x - std::trunc(x));
    }
    if (name == QLatin1String("STRTODATE"))
        return Variant::FromDate(sys::StrToDate(sys::VarToStr(a)));
    if (name == QLatin1String("DATETOSTR"))
        return Variant(sys::DateToStr(a.AsDateTime()));
    // Works across the arguments of one call, not across records; column totals are made in
    // CalculateExpression. AVG(2, 4, 9) is 15 / 3 = 5.
    if (name == QLatin1String("SUM") || name == QLatin1String("AVG")) {
        Variant sum = a;
        for (std::size_t i = 1; i < v.size(); ++i)
            sum = sum + v[i];
        if (name == QLatin1String("SUM"))
            return sum;
        return sum.IsNull() ? sum : Variant(sum.AsDouble() / double(v.size()));
    }
    if (name == QLatin1String("MIN")) {
        Variant result = a;
        for (std::size_t i = 1; i < v.size(); ++i)
            if (v[i] < result || result.IsNull())
                result = v[i];
        return result;
    }
    if (name == QLatin1String("MAX")) {
        Variant result = a;
        // A Null among the later arguments is passed over.
        for (std::size_t i = 1; i < v.size(); ++i)
            if (!v[i].IsNull() && v[i] > result)
                result = v[i];
        return result;
    }
    // Counts the arguments given, Null ones included.
    if (name == QLatin1String("COUNT"))
        return Variant::FromInteger(std::int32_t(v.size()));
    if (name == QLatin1String("POWER")) {
        need(2);
        return Finite(Power(Real(a), Real(v[1])));
    }
    if (name == QLatin1String("DIV")) {
        need(2);
        // Both numbers are rounded before the division and the quotient is cut toward zero:
        // DIV(7.6, 2) is 8 / 2 = 4 and DIV(-7, 2) is -3. A divisor of 0.4 rounds to 0 and raises
        // the error.
        const double x = std::nearbyint(Real(a)), y = std::nearbyint(Real(v[1]));
        if (y == 0)
            EvalError("Division by zero");
        return Variant::FromInteger(RoundInt32(std::trunc(x / y)));
    }
    if (name == QLatin1String("RANDOM")) {
        const long long n = Whole(a);
        // The upper limit is not included, so RANDOM(6) gives 0 to 5; a limit of 0 or less gives
        // 0.
        return Variant(n <= 0 ? 0.0 : double(QRandomGenerator::global()->bounded(quint64(n))));
    }
    if (name == QLatin1String("ORD")) {
        const QString text = ArgText(a);
        if (text.isEmpty())
            EvalError("ORD of an empty text");
        // Goes through UCS-4 so that a character stored as a surrogate pair yields its one code
        // point.
        return Variant(double(text.toUcs4().front()));
    }
    // Only the low eight bits count: CHR(321) is the same as CHR(65), "A".
    if (name == QLatin1String("CHR"))
        return Text(QString(QChar(char16_t(Whole(a) & 0xFF))));
    if (name == QLatin1String("STRTOINT"))
        return Variant::FromInteger(sys::StrToInt(sys::VarToStr(a)));
    if (name == QLatin1String("STRTOFLOAT"))
        return Variant(sys::StrToFloat(sys::VarToStr(a)));
    if (name == QLatin1String("INTTOSTR"))
        return Variant(sys::IntToStr(Whole(a)));
    // The number is rounded to a whole one before it is written, so 2.6 becomes "3", and a value
    // outside the 32-bit range raises an error.
    if (name == QLatin1String("FLOATTOSTR"))
        return Variant(sys::IntToStr(RoundInt32(Real(a))));
    if (name == QLatin1String("ROUND"))
        return Variant::FromInteger(RoundInt32(Real(a)));
    // The one-argument real functions.
    const double x = Real(a);
    if (name == QLatin1String("SIN")) return Finite(std::sin(x));
    if (name == QLatin1String("COS")) return Finite(std::cos(x));
    if (name == QLatin1String("TAN")) {
        if (std::cos(x) == 0)
            EvalError("Floating point division by zero");
        return Finite(std::sin(x) / std::cos(x));
    }
    // The inverse sine and cosine over their whole domain (the tangent form
    // divides by zero at the ends and gives the wrong quadrant below zero).
    if (name == QLatin1String("ARCSIN")) return Finite(std::asin(x));
    if (name == QLatin1String("ARCCOS")) return Finite(std::acos(x));
    if (name == QLatin1String("ARCTAN")) return Finite(std::atan(x));
    if (name == QLatin1String("EXP")) return Finite(std::exp(x));
    if (name == QLatin1String("LN")) return Finite(std::log(x));
    if (name == QLatin1String("LOG")) return Finite(std::log(x) / std::log(10.0));
    if (name == QLatin1String("SQR")) return Finite(x * x);
    if (name == QLatin1String("SQRT")) return Finite(std::sqrt(x));
    if (name == QLatin1String("ABS")) return Finite(std::fabs(x));
    // Cuts toward zero, and FRAC keeps the sign: -2.75 splits into -2 and -0.75.
    if (name == QLatin1String("INT")) return Finite(std::trunc(x));
    if (name == QLatin1String("FRAC")) return Finite(x - std::trunc(x));
    EvalError("Unknown function " + name.toStdString());
}

// Works out one row and returns the new running value as text. The caller passes that value, and
// the counter if it uses one, back in for the next row; a clear running value starts a new total.
// The parser is built outside the try block, so an exception from its constructor reaches the
// caller.
Variant CalculateExpression(TKVRDataManager* dataManager, const QString& expression, const QString& displayFormat,
                            const Variant& running, const Variant& previous, const TReportVariableProc& getVariable,
                            TCalcType calcType, int* rowCount)
{
    (void)previous;  // the first value after a reset is told by a Null running value
    TExprParser parser(dataManager, getVariable, expression);
    try {
        Variant value;
        parser.Evaluate(value);
        // Totals are built from the formatted text, not from the raw value: if the format shows
        // 1.239 as 1.24, then 1.24 is added. Null gives an empty text, and a text that is not a
        // number counts as 0.
        const std::string text = value.IsNull() ? std::string() : VariantToText(value, displayFormat.toStdString());
        if (calcType == TCalcType::ctNothing)
            return Variant(text);
        const bool first = running.IsClear();
        const double current = StrToFloatDefault(text, 0);
        const double total = StrToFloatDefault(sys::VarToStr(running), 0);
        // Without a counter the running value stands for one earlier row.
        int local = 1;
        int& count = rowCount ? *rowCount : local;
        // Reached only once the row has been evaluated, so a row that failed does not weigh in the
        // average.
        count = first ? 1 : count + 1;
        double result = 0;
        switch (calcType) {
        case TCalcType::ctCount: result = total + 1; break;
        case TCalcType::ctSum: result = total + current; break;
        // Moves the mean by the new row's share, so no sum need be kept: for 10, 20 and 60 the
        // results are 10, then 10 + 10 / 2 = 15, then 15 + 45 / 3 = 30.
        case TCalcType::ctAverage: result = first ? current : total + (current - total) / std::max(count, 1); break;
        case TCalcType::ctLowest: result = first ? current : std::min(total, current); break;
        case TCalcType::ctHighest: result = first ? current : std::max(total, current); break;
        case TCalcType::ctNothing: break;
        }
        return Variant(sys::FloatToStr(result));
    } catch (const std::exception&) {
        // A row that cannot be evaluated leaves the total as it was.
        return running;
    }
}

} // namespace tavix::report
