// The report expression language's front half: field lookup, the node
// builder, the tokenizer, the recursive-descent parser with its parse-time
// type rules, and the validation pass over the finished tree.
#include "report/KVRPars.h"

#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Currency.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"
#include "report/KVRDMan.h"

#include <array>

namespace tavix::report {

using db::TFieldType;
using sys::Variant;

namespace {

// Turns the text of a report expression into a typed tree of nodes. The TExprParser constructor
// drives the work: NextToken keeps one token of lookahead in token_ and tokenString_, and the
// Parse methods call one another from the loosest binding operator to the tightest, leaving the
// first token they cannot use as the current one. Nodes come from TFilterExpr, which owns them
// through a linked list, while the tree pointers merely refer to them. An enclosing operator may
// still change the type of a constant below it, so constants are converted in a last pass,
// Validate. An error leaves the constructor as an exception, and the nodes made so far are freed
// with filter_.
constexpr int kMaxLiteral = 256;

// The 47 function names, each with the type its result carries (edtNone:
// the type of an argument, decided when the node is made).
struct TFunctionInfo {
    const char* Name;
    TExprDataType Type;
};
// The count in the array type has to move with the list: extra entries do not compile, and missing
// ones would leave trailing entries with a null Name for FindFunction to compare.
constexpr std::array<TFunctionInfo, 47> kFunctions{{
    {"UPPER", edtString},     {"LOWER", edtString},     {"SUBSTRING", edtString}, {"TRIM", edtString},
    {"TRIMLEFT", edtString},  {"TRIMRIGHT", edtString}, {"IIF", edtNone},         {"YEAR", edtInt32},
    {"MONTH", edtInt32},      {"DAY", edtInt32},        {"HOUR", edtInt32},       {"MINUTE", edtInt32},
    {"SECOND", edtInt32},     {"GETDATE", edtTimestamp}, {"DATE", edtDate},       {"TIME", edtTime},
    {"STRTODATE", edtDate},   {"DATETOSTR", edtString}, {"SUM", edtFloat},        {"AVG", edtFloat},
    {"MIN", edtNone},         {"MAX", edtNone},         {"COUNT", edtInt32},      {"SIN", edtFloat},
    {"COS", edtFloat},        {"TAN", edtFloat},        {"ARCSIN", edtFloat},     {"ARCCOS", edtFloat},
    {"ARCTAN", edtFloat},     {"EXP", edtFloat},        {"LN", edtFloat},         {"LOG", edtFloat},
    {"SQR", edtFloat},        {"SQRT", edtFloat},       {"ABS", edtFloat},        {"POWER", edtFloat},
    {"INT", edtInt32},        {"FRAC", edtFloat},       {"ROUND", edtInt32},      {"DIV", edtInt32},
    {"RANDOM", edtFloat},     {"ORD", edtFloat},        {"CHR", edtString},       {"STRTOINT", edtInt32},
    {"STRTOFLOAT", edtFloat}, {"INTTOSTR", edtString},  {"FLOATTOSTR", edtString},
}};

// Searches the table without regard to case and returns a pointer into it, or nullptr when the
// name is no function. ParsePrimary relies on the nullptr to go on and treat the name as a field.
const TFunctionInfo* FindFunction(const QString& name)
{
    for (const TFunctionInfo& info : kFunctions)
        if (name.compare(QLatin1String(info.Name), Qt::CaseInsensitive) == 0)
            return &info;
    return nullptr;
}

// Arithmetic makes the result of two such operands edtFloat, whatever mix they are. The codes
// edtUInt16 and edtInt64 are not in the set, so an operand of those types matches none of its
// rules.
bool IsNumeric(std::int32_t type)
{
    return type == edtInt16 || type == edtInt32 || type == edtFloat || type == edtBCD;
}

bool IsTemporal(std::int32_t type)
{
    return type == edtDate || type == edtTime || type == edtTimestamp;
}

[[noreturn]] void TypeMismatch()
{
    db::DatabaseError("Type mismatch in expression");
}

// Letters of every script start and continue names, as do the underscore
// and, past ASCII, whatever is no blank or punctuation of its own.
bool StartsName(QChar c)
{
    return c.isLetter() || c == u'_' || (c.unicode() > 0x80 && !c.isSpace() && !c.isPunct() && !c.isSymbol());
}

// Blanks, dots, digits and brackets continue a name, so Order Date and Orders.Qty are one token
// each, and so is IS NULL. The run ends at a character outside this set, such as a parenthesis, a
// comma or a comparison sign.
bool ContinuesName(QChar c)
{
    return StartsName(c) || c == u' ' || c == u'.' || (c >= u'0' && c <= u'9') || c == u'[' || c == u']' ||
           c.isDigit() || c.isMark();
}

} // namespace

// Serves dataset fields and report variables alike, so both follow the same type rules. Several
// field types share one code, for example ftFloat and ftCurrency, and the parser no longer tells
// them apart after this point.
TExprDataType FieldExprType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString: case TFieldType::ftFixedChar: case TFieldType::ftWideString:
    case TFieldType::ftVariant: case TFieldType::ftInterface: case TFieldType::ftIDispatch:
    case TFieldType::ftGuid:
        return edtString;
    case TFieldType::ftSmallint: return edtInt16;
    case TFieldType::ftInteger: case TFieldType::ftAutoInc: return edtInt32;
    case TFieldType::ftWord: return edtUInt16;
    case TFieldType::ftLargeint: return edtInt64;
    case TFieldType::ftBoolean: return edtBoolean;
    case TFieldType::ftFloat: case TFieldType::ftCurrency: return edtFloat;
    case TFieldType::ftBCD: return edtBCD;
    case TFieldType::ftDate: return edtDate;
    case TFieldType::ftTime: return edtTime;
    case TFieldType::ftDateTime: return edtTimestamp;
    case TFieldType::ftBytes: return edtBytes;
    case TFieldType::ftVarBytes: return edtVarBytes;
    case TFieldType::ftBlob: case TFieldType::ftMemo: case TFieldType::ftGraphic: case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle: case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob: case TFieldType::ftOraClob:
        return edtBlob;
    case TFieldType::ftCursor: return edtCursor;
    case TFieldType::ftADT: return edtADT;
    case TFieldType::ftArray: return edtArray;
    case TFieldType::ftReference: return edtReference;
    case TFieldType::ftDataSet: return edtTable;
    // A type without a code becomes edtNone, which matches no rule in Arithmetic and which
    // ConvertConstant refuses for a value that is not null.
    default: return edtNone;
    }
}

// A plain name is looked up in the first dataset alone; the others are reached by a qualified
// name. Returns nullptr for a missing manager, an empty dataset list, an unknown dataset or an
// unknown field, and leaves it to the caller to report that.
db::TField* FindReportField(const TKVRDataManager* dataManager, const QString& name)
{
    if (!dataManager || dataManager->Datasets.empty())
        return nullptr;
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0) {
        db::TDataSet* first = dataManager->Datasets.front().Dataset();
        return first ? first->FindField(name.toStdString()) : nullptr;
    }
    QString datasetName = name.left(dot);
    QString fieldName = name.mid(dot + 1).left(255);
    // With a second dot the leading part is dropped. For Main.Orders.Qty the first split gives the
    // field part Orders.Qty, and the second makes the dataset Orders and the field Qty. A further
    // dot would stay in the field name.
    const qsizetype second = fieldName.indexOf(u'.');
    if (second >= 0) {
        datasetName = fieldName.left(second);
        fieldName = fieldName.mid(second + 1);
    }
    for (const TKVRDataset& entry : dataManager->Datasets) {
        db::TDataSet* dataset = entry.Dataset();
        const bool byName = dataset && datasetName.compare(QString::fromStdString(dataset->Name()),
                                                           Qt::CaseInsensitive) == 0;
        // The dataset's own name and the caption of its entry both count, without regard to case.
        // The first match ends the search even when the field is not in it, so of two entries with
        // the same name the later one is not consulted.
        if (byName || datasetName.compare(entry.Caption, Qt::CaseInsensitive) == 0)
            return dataset ? dataset->FindField(fieldName.toStdString()) : nullptr;
    }
    return nullptr;
}

double StrToFloatDot(const Variant& value)
{
    if (value.VarType() != sys::TVarType::varString)
        return value.AsDouble();
    // The separator is changed in a copy of the current settings, and the guard applies that copy
    // for the rest of this scope, so it has to be alive while StrToFloat runs.
    sys::TFormatSettings dot = sys::FormatSettings();
    dot.DecimalSeparator.assign(1, '.');
    const sys::FormatSettingsGuard guard(dot);
    return sys::StrToFloat(value.RawString());
}

// ---- node builder ----

TFilterExpr::TFilterExpr(TKVRDataManager* dataManager, TReportVariableProc getVariable)
    : dataManager_(dataManager), getVariable_(std::move(getVariable))
{
}

// Walks the Next list rather than the tree, which frees nodes that were never attached to a parent
// because parsing failed halfway. Next must be read before the node is deleted.
TFilterExpr::~TFilterExpr()
{
    while (nodes_) {
        TExprNode* next = nodes_->Next;
        delete nodes_;
        nodes_ = next;
    }
}

TExprNode* TFilterExpr::NewNode(TExprNodeKind kind, TExprOperator op, const Variant& data, TExprNode* left,
                                TExprNode* right)
{
    auto* node = new TExprNode;
    // The node joins the list before its other members are filled in, so it already has an owner
    // if copying the data throws.
    node->Next = nodes_;
    nodes_ = node;
    node->Kind = kind;
    node->Operator = op;
    node->Data = data;
    node->Left = left;
    node->Right = right;
    return node;
}

// Expects left to be set; right is null for the IS NULL and IS NOT NULL tests. It changes the
// types of operand nodes that already exist, and Validate later converts constants to the type
// left here.
TExprNode* TFilterExpr::NewCompareNode(TExprOperator op, TExprNode* left, TExprNode* right)
{
    TExprNode* node = NewNode(TExprNodeKind::enOperator, op, Variant(), left, right);
    if (right) {
        // A constant compared with a field takes the field's type. For a smallint field Qty, Qty =
        // 10 starts with a constant of type edtFloat, which becomes edtInt16 here and a smallint
        // value in Validate, where 40000 would raise as out of range.
        if (left->Kind == TExprNodeKind::enField && right->Kind == TExprNodeKind::enConst) {
            right->DataType = left->DataType;
            right->DataSize = left->DataSize;
        } else if (right->Kind == TExprNodeKind::enField && left->Kind == TExprNodeKind::enConst) {
            left->DataType = right->DataType;
            left->DataSize = right->DataSize;
        }
    }
    // The step above has just given the constant the type edtBlob, for which ConvertConstant has
    // no case. Setting it back to edtString lets a LIKE pattern on a blob field pass Validate.
    if (left->DataType == edtBlob && op == TExprOperator::coLIKE) {
        if (right && right->Kind == TExprNodeKind::enConst)
            right->DataType = edtString;
    } else if (op != TExprOperator::coISBLANK && op != TExprOperator::coNOTBLANK) {
        const auto binary = [](std::int32_t type) { return type == edtBlob || type == edtBytes; };
        if (binary(left->DataType) || (right && binary(right->DataType)))
            TypeMismatch();
    }
    node->DataType = edtBoolean;
    // Covers pairs other than field and constant, such as GETDATE() > '...', where the string side
    // takes the date or time type of the other side.
    if (right) {
        if (IsTemporal(left->DataType) && right->DataType == edtString)
            right->DataType = left->DataType;
        else if (IsTemporal(right->DataType) && left->DataType == edtString)
            left->DataType = right->DataType;
    }
    return node;
}

// ---- tokenizer ----

TExprParser::TExprParser(TKVRDataManager* dataManager, TReportVariableProc getVariable, const QString& text)
    : filter_(std::make_unique<TFilterExpr>(dataManager, std::move(getVariable))), text_(text),
      dataManager_(dataManager)
{
    // An empty text is no error: root_ stays null and nothing is checked.
    if (text.isEmpty())
        return;
    NextToken();
    root_ = ParseOr();
    // The grammar methods simply return at a token they cannot use, so leftover text is noticed
    // here. In 1 < 2 < 3 the comparison ends after the 2, and the second < raises this error.
    if (token_ != TExprToken::etEnd)
        Fail(QStringLiteral("Expression incorrectly terminated"));
    // Runs after the whole parse because a constant's type is final only once the operators around
    // it have been built.
    Validate(root_);
}

TExprParser::~TExprParser() = default;

void TExprParser::Fail(const QString& message) const
{
    db::DatabaseError(message.toStdString());
}

// Cuts the token out of the source text, so a message shows it as written, quotes and brackets
// included, and not the processed tokenString_.
QString TExprParser::TokenText() const
{
    if (token_ == TExprToken::etEnd)
        return QStringLiteral("nothing");
    return u'\'' + text_.mid(tokenStart_, pos_ - tokenStart_) + u'\'';
}

// AND, OR and NOT have no token kind of their own and arrive as etName. A bracketed [OR] is an
// etField token and therefore still names a field.
bool TExprParser::IsKeyword(const char* word) const
{
    return token_ == TExprToken::etName && tokenString_.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Reads the token at pos_ and leaves pos_ just behind it. It overwrites tokenString_ and
// numericLiteral_, so a caller that still needs them has to copy or use them before the call.
void TExprParser::NextToken()
{
    // The kind of the token before decides further down whether a minus subtracts or begins a
    // number.
    previous_ = token_;
    tokenString_.clear();
    numericLiteral_ = false;
    const qsizetype n = text_.size();
    // Yields a null character past the end, which equals none of the characters tested for, so
    // looking ahead by one needs no length check.
    const auto at = [&](qsizetype i) { return i < n ? text_[i] : QChar(); };
    const auto skipBlanks = [&] {
        while (pos_ < n && text_[pos_].unicode() >= 1 && text_[pos_].unicode() <= 32)
            ++pos_;
    };
    skipBlanks();
    if (at(pos_) == u'/' && at(pos_ + 1) == u'*') {
        const qsizetype star = text_.indexOf(u'*', pos_ + 2);
        if (star < 0) {
            // A comment that never closes: the opening is what cannot be read.
            tokenStart_ = pos_;
            Fail(QStringLiteral("Invalid expression character: '/'"));
        }
        // The first star after the opening has to be the one that closes the comment, so a comment
        // with a star inside its text is refused at that star.
        if (at(star + 1) != u'/') {
            tokenStart_ = pos_ = star;
            Fail(QStringLiteral("Invalid expression character: '%1'").arg(text_[star]));
        }
        pos_ = star + 2;
        skipBlanks();
    }
    tokenStart_ = pos_;
    if (pos_ >= n) {
        token_ = TExprToken::etEnd;
        return;
    }
    const QChar c = text_[pos_];
    const auto single = [&](TExprToken kind, int length = 1) {
        pos_ += length;
        token_ = kind;
    };
    if (c == u'\'') {
        ++pos_;
        QString literal;
        for (;;) {
            if (pos_ >= n)
                Fail(QStringLiteral("Unterminated string constant"));
            if (text_[pos_] == u'\'') {
                // Two quotes in a row stand for one: the first is skipped and the second is added
                // below, so 'it''s' gives it's. A quote followed by anything else ends the
                // literal.
                if (at(pos_ + 1) != u'\'')
                    break;
                ++pos_;
            }
            literal += text_[pos_++];
        }
        ++pos_;
        // A longer literal is cut to the limit without an error. pos_ is already behind the
        // closing quote, so the cut does not affect the tokens that follow.
        tokenString_ = literal.left(kMaxLiteral);
        token_ = TExprToken::etLiteral;
        return;
    }
    switch (c.unicode()) {
    case u'(': return single(TExprToken::etLParen);
    case u')': return single(TExprToken::etRParen);
    case u'*': return single(TExprToken::etMUL);
    case u'+': return single(TExprToken::etADD);
    case u',': return single(TExprToken::etComma);
    case u'/': return single(TExprToken::etDIV);
    case u'=': return single(TExprToken::etEQ);
    case u'<':
        if (at(pos_ + 1) == u'=')
            return single(TExprToken::etLE, 2);
        if (at(pos_ + 1) == u'>')
            return single(TExprToken::etNE, 2);
        return single(TExprToken::etLT);
    case u'>':
        if (at(pos_ + 1) == u'=')
            return single(TExprToken::etGE, 2);
        return single(TExprToken::etGT);
    default:
        break;
    }
    // After an operand a minus is subtraction; elsewhere it is the sign of a number. In 3 - -2 the
    // first minus follows a literal and gives etSUB, while the second follows etSUB and starts the
    // literal -2.
    if (c == u'-' || (c >= u'0' && c <= u'9')) {
        if (previous_ == TExprToken::etName || previous_ == TExprToken::etField ||
            previous_ == TExprToken::etLiteral || previous_ == TExprToken::etRParen)
            return single(TExprToken::etSUB);
        // A sign inside a number belongs to its exponent, so 10-2 stays a
        // subtraction while 1.5E-3 is one number.
        ++pos_;
        while (pos_ < n) {
            const QChar d = text_[pos_];
            const QChar before = text_[pos_ - 1];
            const bool sign = (d == u'+' || d == u'-') && (before == u'E' || before == u'e');
            if (!((d >= u'0' && d <= u'9') || d == u'.' || d == u'E' || d == u'e' || sign))
                break;
            ++pos_;
        }
        tokenString_ = text_.mid(tokenStart_, pos_ - tokenStart_);
        numericLiteral_ = true;
        token_ = TExprToken::etLiteral;
        return;
    }
    if (StartsName(c)) {
        ++pos_;
        while (pos_ < n && ContinuesName(text_[pos_]))
            ++pos_;
        // The run may have taken in the blanks before the next operator, as in Qty > 5, where it
        // reads Qty and a blank. Without trimming, the keyword comparisons and the field lookup
        // would see that blank.
        tokenString_ = text_.mid(tokenStart_, pos_ - tokenStart_).trimmed();
        token_ = TExprToken::etName;
        if (tokenString_.compare(QLatin1String("LIKE"), Qt::CaseInsensitive) == 0)
            token_ = TExprToken::etLIKE;
        else if (tokenString_.compare(QLatin1String("IN"), Qt::CaseInsensitive) == 0)
            token_ = TExprToken::etIN;
        else if (tokenString_.compare(QLatin1String("IS NULL"), Qt::CaseInsensitive) == 0)
            token_ = TExprToken::etISNULL;
        else if (tokenString_.compare(QLatin1String("IS NOT NULL"), Qt::CaseInsensitive) == 0)
            token_ = TExprToken::etISNOTNULL;
        return;
    }
    if (c == u'[') {
        // The name is taken up to the first closing bracket, unchanged and untrimmed. It may
        // therefore hold characters that would otherwise end a name, as in [Unit-Price].
        const qsizetype close = text_.indexOf(u']', pos_ + 1);
        if (close < 0)
            Fail(QStringLiteral("Unterminated field name"));
        tokenString_ = text_.mid(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        token_ = TExprToken::etField;
        return;
    }
    Fail(QStringLiteral("Invalid expression character: '%1'").arg(c));
}

// Peeks past blanks without moving pos_ or changing the current token, so ParsePrimary can still
// choose between a function call and a field.
bool TExprParser::NextIsLeftParen() const
{
    qsizetype p = pos_;
    while (p < text_.size() && text_[p].unicode() >= 1 && text_[p].unicode() <= 32)
        ++p;
    return p < text_.size() && text_[p] == u'(';
}

// ---- parser ----

TExprNode* TExprParser::ParseOr()
{
    TExprNode* left = ParseAnd();
    while (IsKeyword("OR")) {
        NextToken();
        TExprNode* node = filter_->NewNode(TExprNodeKind::enOperator, TExprOperator::coOR, Variant(), left, ParseAnd());
        node->DataType = edtBoolean;
        left = node;
    }
    return left;
}

TExprNode* TExprParser::ParseAnd()
{
    TExprNode* left = ParseNot();
    while (IsKeyword("AND")) {
        NextToken();
        TExprNode* node =
            filter_->NewNode(TExprNodeKind::enOperator, TExprOperator::coAND, Variant(), left, ParseNot());
        node->DataType = edtBoolean;
        left = node;
    }
    return left;
}

// Binds looser than a comparison and tighter than AND: NOT (A) = 1 negates the whole comparison,
// not just A.
TExprNode* TExprParser::ParseNot()
{
    if (!IsKeyword("NOT"))
        return ParseComparison();
    NextToken();
    TExprNode* node =
        filter_->NewNode(TExprNodeKind::enOperator, TExprOperator::coNOT, Variant(), ParseComparison(), nullptr);
    node->DataType = edtBoolean;
    return node;
}

// Takes at most one comparison operator, and without one returns the operand itself, so a plain
// sum passes through unchanged. LIKE and the six relational operators share the tail of the
// method, while the null tests and IN return early.
TExprNode* TExprParser::ParseComparison()
{
    TExprNode* left = ParseAdditive();
    TExprOperator op;
    switch (token_) {
    case TExprToken::etEQ: op = TExprOperator::coEQ; break;
    case TExprToken::etNE: op = TExprOperator::coNE; break;
    case TExprToken::etGT: op = TExprOperator::coGT; break;
    case TExprToken::etLT: op = TExprOperator::coLT; break;
    case TExprToken::etGE: op = TExprOperator::coGE; break;
    case TExprToken::etLE: op = TExprOperator::coLE; break;
    case TExprToken::etLIKE: op = TExprOperator::coLIKE; break;
    case TExprToken::etISNULL:
        NextToken();
        return filter_->NewCompareNode(TExprOperator::coISBLANK, left, nullptr);
    case TExprToken::etISNOTNULL:
        NextToken();
        return filter_->NewCompareNode(TExprOperator::coNOTBLANK, left, nullptr);
    case TExprToken::etIN: {
        NextToken();
        if (token_ != TExprToken::etLParen)
            Fail(QStringLiteral("'(' expected but %1 found").arg(TokenText()));
        NextToken();
        if (token_ == TExprToken::etRParen)
            Fail(QStringLiteral("IN predicate list may not be empty"));
        TExprNode* node = filter_->NewNode(TExprNodeKind::enOperator, TExprOperator::coIN, Variant(), left, nullptr);
        node->DataType = edtBoolean;
        for (;;) {
            TExprNode* element = ParseOr();
            // Elements of a date or time test take the type of the left side. A string constant in
            // the list is then read as a date, time or timestamp in Validate.
            if (IsTemporal(left->DataType))
                element->DataType = left->DataType;
            node->Args.push_back(element);
            if (token_ == TExprToken::etRParen)
                break;
            if (token_ != TExprToken::etComma)
                Fail(QStringLiteral("')' or ',' expected but %1 found").arg(TokenText()));
            NextToken();
        }
        NextToken();
        return node;
    }
    default:
        return left;
    }
    NextToken();
    return filter_->NewCompareNode(op, left, ParseAdditive());
}

// Chooses the result type by the first rule that fits and raises a type mismatch when none does.
// Order counts: a number may be added to a date, but a date on the right of a number fits no rule.
// A NULL constant has type edtNone and fits none either.
TExprNode* TExprParser::Arithmetic(TExprOperator op, TExprNode* left, TExprNode* right)
{
    TExprNode* node = filter_->NewNode(TExprNodeKind::enOperator, op, Variant(), left, right);
    const std::int32_t l = left->DataType, r = right->DataType;
    if (IsNumeric(l) && IsNumeric(r))
        node->DataType = edtFloat;
    else if (op == TExprOperator::coADD && l == edtString && r == edtString)
        node->DataType = edtString;
    else if (op == TExprOperator::coADD && IsTemporal(l) && IsNumeric(r))
        node->DataType = edtTimestamp;
    else if (op == TExprOperator::coSUB && IsTemporal(l) && IsNumeric(r))
        node->DataType = l;
    else if (op == TExprOperator::coSUB && IsTemporal(l) && IsTemporal(r))
        node->DataType = edtFloat;
    else if (op == TExprOperator::coSUB && l == edtString && IsTemporal(r)) {
        left->DataType = r;
        node->DataType = edtFloat;
    } else if (left->Kind == TExprNodeKind::enConst && l == edtString && IsNumeric(r)) {
        left->DataType = edtTimestamp;
        node->DataType = edtTimestamp;
    } else {
        TypeMismatch();
    }
    return node;
}

// Folds to the left, so 10 - 2 - 3 becomes (10 - 2) - 3. Operands come from ParseMultiplicative,
// which makes 1 + 2 * 3 multiply first.
TExprNode* TExprParser::ParseAdditive()
{
    TExprNode* left = ParseMultiplicative();
    while (token_ == TExprToken::etADD || token_ == TExprToken::etSUB) {
        const TExprOperator op = token_ == TExprToken::etADD ? TExprOperator::coADD : TExprOperator::coSUB;
        NextToken();
        left = Arithmetic(op, left, ParseMultiplicative());
    }
    return left;
}

TExprNode* TExprParser::ParseMultiplicative()
{
    TExprNode* left = ParsePrimary();
    while (token_ == TExprToken::etMUL || token_ == TExprToken::etDIV) {
        const TExprOperator op = token_ == TExprToken::etMUL ? TExprOperator::coMUL : TExprOperator::coDIV;
        NextToken();
        left = Arithmetic(op, left, ParsePrimary());
    }
    return left;
}

// A field hides a report variable of the same name, since the variable callback is asked only
// after the lookup has failed. The field node keeps the name as written, and Validate looks it up
// again.
TExprNode* TExprParser::FieldNode(const QString& name)
{
    if (db::TField* field = FindReportField(dataManager_, name)) {
        TExprNode* node = filter_->NewNode(TExprNodeKind::enField, TExprOperator::coEQ,
                                           Variant(name.toStdString()), nullptr, nullptr);
        node->DataType = FieldExprType(field->DataType());
        node->DataSize = field->DataSize();
        return node;
    }
    if (filter_->GetVariable()) {
        Variant value;
        TFieldType type = TFieldType::ftString;
        // Starts as false, so a callback that does not know the name can leave everything
        // untouched, and the lookup ends in the error below.
        bool accept = false;
        filter_->GetVariable()(name, value, type, accept);
        if (accept) {
            // The variable's value is stored as a constant at parse time, so the tree does not
            // follow later changes of the variable.
            TExprNode* node = filter_->NewNode(TExprNodeKind::enConst, TExprOperator::coEQ, value, nullptr, nullptr);
            node->DataType = FieldExprType(type);
            return node;
        }
    }
    Fail(QStringLiteral("Field '%1' not found").arg(name));
}

// Called with the function name as the current token and with the name known to be in the table,
// so info is not null. On return the closing parenthesis has been consumed.
TExprNode* TExprParser::ParseFunction(const QString& name)
{
    const TFunctionInfo* info = FindFunction(name);
    NextToken();  // the name
    if (token_ != TExprToken::etLParen)
        Fail(QStringLiteral("'(' expected but %1 found").arg(TokenText()));
    NextToken();
    QString written = name;
    // The star arrives as the multiplication token. For COUNT it is accepted in place of an
    // argument, and the node is named COUNT(*) with an empty Args list, which sets it apart from
    // COUNT of an expression.
    const bool star = token_ == TExprToken::etMUL && name.compare(QLatin1String("COUNT"), Qt::CaseInsensitive) == 0;
    if (star) {
        written = QStringLiteral("COUNT(*)");
        NextToken();
        if (token_ != TExprToken::etRParen)
            Fail(QStringLiteral("')' expected but %1 found").arg(TokenText()));
    }
    TExprNode* node =
        filter_->NewNode(TExprNodeKind::enFunc, TExprOperator::coEQ, Variant(written.toStdString()), nullptr, nullptr);
    if (!star && token_ != TExprToken::etRParen) {
        for (;;) {
            node->Args.push_back(ParseOr());
            if (token_ == TExprToken::etRParen)
                break;
            if (token_ != TExprToken::etComma)
                Fail(QStringLiteral("')' or ',' expected but %1 found").arg(TokenText()));
            NextToken();
        }
    }
    NextToken();  // ")"
    const QString upper = name.toUpper();
    if (star) {
        node->DataType = edtInt32;
        return node;
    }
    // GETDATE may stand with empty parentheses. Other functions need an argument, which also makes
    // Args[0] below valid to read.
    if (upper != QLatin1String("GETDATE") && node->Args.empty())
        TypeMismatch();
    // The result type comes from the second argument, as the first is the condition. IIF(A = 1,
    // 'x', 'y') is therefore edtString.
    if (upper == QLatin1String("IIF")) {
        if (node->Args.size() < 2)
            db::DatabaseError("List index out of bounds (1)");
        node->DataType = node->Args[1]->DataType;
    } else if (info->Type == edtNone) {
        node->DataType = node->Args[0]->DataType;
    } else {
        node->DataType = info->Type;
    }
    return node;
}

TExprNode* TExprParser::ParsePrimary()
{
    switch (token_) {
    case TExprToken::etName: {
        // Copied because NextToken clears tokenString_ while the name is still needed.
        const QString name = tokenString_;
        // A function name counts as a call only before a parenthesis, so a field called Year or
        // Date can be used without brackets.
        if (FindFunction(name) && NextIsLeftParen())
            return ParseFunction(name);
        NextToken();
        // NULL, True and False are tested before the field lookup, so fields with these names have
        // to be written in brackets. The NULL node keeps edtNone until a comparison with a field
        // gives it a type.
        if (name.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
            return filter_->NewNode(TExprNodeKind::enConst, TExprOperator::coEQ, Variant::Null(), nullptr, nullptr);
        const bool isTrue = name.compare(strTrue_, Qt::CaseInsensitive) == 0;
        if (isTrue || name.compare(strFalse_, Qt::CaseInsensitive) == 0) {
            TExprNode* node =
                filter_->NewNode(TExprNodeKind::enConst, TExprOperator::coEQ, Variant(isTrue ? 1 : 0), nullptr, nullptr);
            node->DataType = edtBoolean;
            return node;
        }
        return FieldNode(name);
    }
    case TExprToken::etField: {
        const QString name = tokenString_;
        NextToken();
        return FieldNode(name);
    }
    case TExprToken::etLiteral: {
        TExprNode* node;
        // Numbers start as edtFloat even when written without a fraction, and the text is read
        // with a dot whatever the locale. The literal is used before NextToken, which would reset
        // both the text and the flag.
        if (numericLiteral_) {
            node = filter_->NewNode(TExprNodeKind::enConst, TExprOperator::coEQ,
                                    Variant(StrToFloatDot(Variant(tokenString_.toStdString()))), nullptr, nullptr);
            node->DataType = edtFloat;
        } else {
            node = filter_->NewNode(TExprNodeKind::enConst, TExprOperator::coEQ, Variant(tokenString_.toStdString()),
                                    nullptr, nullptr);
            node->DataType = edtString;
        }
        NextToken();
        return node;
    }
    case TExprToken::etLParen: {
        NextToken();
        // Parentheses leave no node of their own; the grouping lives on in the shape of the tree.
        TExprNode* node = ParseOr();
        if (token_ != TExprToken::etRParen)
            Fail(QStringLiteral("')' expected but %1 found").arg(TokenText()));
        NextToken();
        return node;
    }
    default:
        Fail(QStringLiteral("Expression expected but %1 found").arg(TokenText()));
    }
}

// ---- validation ----

namespace {

// Returns the value in the representation of the given type, reading strings with the matching
// parser and others through the variant's conversion. Unparsable text raises that parser's own
// error, and a type without a case raises at the end.
Variant ConvertConstant(const Variant& value, std::int32_t type)
{
    const bool text = value.VarType() == sys::TVarType::varString;
    const std::string s = text ? value.RawString() : std::string();
    // Bounds are inclusive and checked before the narrowing casts below. For edtUInt16 the value
    // 70000 raises here, where the bare cast would turn it into 4464.
    const auto whole = [&](long long low, long long high) {
        const long long number = text ? sys::StrToInt(s) : value.AsInt64();
        if (number < low || number > high)
            db::DatabaseError("Constant out of range");
        return number;
    };
    switch (type) {
    case edtString: return Variant(text ? s : sys::VarToStr(value));
    case edtDate: return Variant::FromDate(text ? sys::StrToDate(s) : value.AsDateTime());
    case edtTime: return Variant::FromDate(text ? sys::StrToTime(s) : value.AsDateTime());
    case edtTimestamp: return Variant::FromDate(text ? sys::StrToDateTime(s) : value.AsDateTime());
    case edtBoolean: return Variant(value.AsBoolean());
    case edtInt16: return Variant::FromSmallint(std::int16_t(whole(-32768, 32767)));
    case edtUInt16: return Variant::FromWord(std::uint16_t(whole(0, 65535)));
    case edtInt32: return Variant::FromInteger(std::int32_t(whole(INT32_MIN, INT32_MAX)));
    case edtFloat: return Variant(StrToFloatDot(value));
    case edtBCD: return Variant(text ? sys::StrToCurr(s) : value.AsCurrency());
    default:
        db::DatabaseErrorFmt("Constant is not correct type %s", {sys::VarToStr(value)});
    }
}

} // namespace

// Visits the tree depth first and replaces constant values in place. A null node is accepted, so
// the missing right operand of NOT, IN and the null tests needs no check by the caller.
void TExprParser::Validate(TExprNode* node)
{
    if (!node)
        return;
    switch (node->Kind) {
    case TExprNodeKind::enField: {
        db::TField* field = FindReportField(dataManager_, QString::fromStdString(node->Data.RawString()));
        // Data and internally calculated fields are admitted; a field of another kind raises
        // although the name was found while parsing.
        if (field && field->FieldKind() != db::TFieldKind::fkData &&
            field->FieldKind() != db::TFieldKind::fkInternalCalc)
            db::DatabaseErrorFmt("Field '%s' cannot be used in an expression", {field->FieldName()});
        return;
    }
    case TExprNodeKind::enConst:
        // Null stands for itself in every type.
        if (!node->Data.IsNull())
            node->Data = ConvertConstant(node->Data, node->DataType);
        return;
    case TExprNodeKind::enFunc:
        for (TExprNode* arg : node->Args)
            Validate(arg);
        return;
    case TExprNodeKind::enOperator:
        break;
    }
    const TExprOperator op = node->Operator;
    if ((op == TExprOperator::coEQ || op == TExprOperator::coNE || op == TExprOperator::coLIKE) && node->Right) {
        const auto nullConst = [](const TExprNode* n) { return n->Kind == TExprNodeKind::enConst && n->Data.IsNull(); };
        // A field LIKE NULL is refused before its operands are visited, since the constant check
        // further down would let the null through. With = and <> a NULL is accepted.
        if (op == TExprOperator::coLIKE && node->Left->Kind == TExprNodeKind::enField && nullConst(node->Right))
            db::DatabaseError("NULL only allowed with '=' and '<>'");
    }
    Validate(node->Left);
    Validate(node->Right);
    // IN keeps its list in Args rather than in Right, so the elements are converted here, to the
    // type the parser gave them.
    for (TExprNode* arg : node->Args)
        Validate(arg);
}

} // namespace tavix::report
