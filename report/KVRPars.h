// The report's own expression language: conditions of highlighted cells and
// the expressions of column totals, parsed against the report's datasets and
// variables, checked, and evaluated to one variant for the current records.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/sys/Variant.h"
#include "report/KVRTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tavix::db {
class TField;
}

namespace tavix::report {

class TKVRDataManager;

// Data-type codes a node carries.
enum TExprDataType : std::int32_t {
    edtNone = 0, edtString = 1, edtDate = 2, edtBlob = 3, edtBoolean = 4, edtInt16 = 5, edtInt32 = 6,
    edtFloat = 7, edtBCD = 8, edtBytes = 9, edtTime = 10, edtTimestamp = 11, edtUInt16 = 12, edtVarBytes = 15,
    edtCursor = 17, edtInt64 = 18, edtADT = 20, edtArray = 21, edtReference = 22, edtTable = 23
};

// The expression type of a field or report variable of this field type.
TExprDataType FieldExprType(db::TFieldType type);

enum class TExprNodeKind : std::uint8_t { enField, enConst, enOperator, enFunc };
enum class TExprOperator : std::uint8_t {
    coISBLANK, coNOTBLANK, coEQ, coNE, coGT, coLT, coGE, coLE, coNOT, coAND, coOR, coADD, coSUB, coMUL, coDIV,
    coLIKE, coIN
};

struct TExprNode {
    TExprNode* Next = nullptr;  // the node made before this one
    TExprNodeKind Kind = TExprNodeKind::enConst;
    TExprOperator Operator = TExprOperator::coEQ;
    sys::Variant Data;  // the name of a field or function, the value of a constant
    TExprNode* Left = nullptr;
    TExprNode* Right = nullptr;
    std::int32_t DataType = edtNone;
    std::int32_t DataSize = 0;
    std::vector<TExprNode*> Args;  // function arguments, IN list elements
};

// Answers whether Name is a report variable, with its value and type.
using TReportVariableProc = std::function<void(const QString& name, sys::Variant& value,
                                               db::TFieldType& variableType, bool& accept)>;

// Makes and owns the nodes of one expression.
class TFilterExpr {
public:
    TFilterExpr(TKVRDataManager* dataManager, TReportVariableProc getVariable);
    ~TFilterExpr();
    TFilterExpr(const TFilterExpr&) = delete;
    TFilterExpr& operator=(const TFilterExpr&) = delete;

    TExprNode* NewNode(TExprNodeKind kind, TExprOperator op, const sys::Variant& data, TExprNode* left,
                       TExprNode* right);
    // A comparison node, with the parse-time type rules applied to its operands.
    TExprNode* NewCompareNode(TExprOperator op, TExprNode* left, TExprNode* right);
    TKVRDataManager* DataManager() const { return dataManager_; }
    const TReportVariableProc& GetVariable() const { return getVariable_; }

private:
    TKVRDataManager* dataManager_;
    TReportVariableProc getVariable_;
    TExprNode* nodes_ = nullptr;
};

enum class TExprToken {
    etEnd, etName, etField, etLiteral, etLParen, etRParen, etEQ, etNE, etGE, etLE, etGT, etLT, etADD, etSUB,
    etMUL, etDIV, etComma, etLIKE, etISNULL, etISNOTNULL, etIN
};

// Tokenizer, parser, checker and evaluator of one expression text.
class TExprParser {
public:
    // With a text, parses and checks it at once; errors raise
    // db::EDatabaseError (conversion errors of constants their own kind).
    TExprParser(TKVRDataManager* dataManager, TReportVariableProc getVariable, const QString& text);
    ~TExprParser();
    TExprParser(const TExprParser&) = delete;
    TExprParser& operator=(const TExprParser&) = delete;

    // The value for the current records; raises when evaluation fails.
    void Evaluate(sys::Variant& value);
    const TExprNode* Root() const { return root_; }

private:
    void NextToken();
    bool NextIsLeftParen() const;
    QString TokenText() const;  // for messages: 'text' or nothing
    bool IsKeyword(const char* word) const;
    [[noreturn]] void Fail(const QString& message) const;
    TExprNode* ParseOr();
    TExprNode* ParseAnd();
    TExprNode* ParseNot();
    TExprNode* ParseComparison();
    TExprNode* ParseAdditive();
    TExprNode* ParseMultiplicative();
    TExprNode* ParsePrimary();
    TExprNode* ParseFunction(const QString& name);
    TExprNode* FieldNode(const QString& name);
    TExprNode* Arithmetic(TExprOperator op, TExprNode* left, TExprNode* right);
    void Validate(TExprNode* node);
    sys::Variant Eval(const TExprNode* node);
    sys::Variant EvalFunction(const TExprNode* node);

    std::unique_ptr<TFilterExpr> filter_;
    QString text_;
    qsizetype pos_ = 0, tokenStart_ = 0;
    TExprToken token_ = TExprToken::etEnd, previous_ = TExprToken::etEnd;
    QString tokenString_;
    bool numericLiteral_ = false;
    QString strTrue_ = QStringLiteral("True"), strFalse_ = QStringLiteral("False");
    TKVRDataManager* dataManager_;
    TExprNode* root_ = nullptr;
};

// The field a name denotes: "Field", "Dataset.Field" or
// "Owner.Dataset.Field"; nullptr when there is none.
db::TField* FindReportField(const TKVRDataManager* dataManager, const QString& name);

// A text read with "." as decimal separator whatever the locale; any other
// value by the variant conversion.
double StrToFloatDot(const sys::Variant& value);

// Parses and evaluates Expression and returns the new running value: the
// value's text for ctNothing, otherwise the running total as text. Parse
// errors propagate; a failing evaluation returns Running unchanged.
// RowCount, when given, counts the rows since the last reset (a Null
// Running value) so that ctAverage is the mean of all of them.
sys::Variant CalculateExpression(TKVRDataManager* dataManager, const QString& expression,
                                 const QString& displayFormat, const sys::Variant& running,
                                 const sys::Variant& previous, const TReportVariableProc& getVariable,
                                 TCalcType calcType, int* rowCount = nullptr);

} // namespace tavix::report
