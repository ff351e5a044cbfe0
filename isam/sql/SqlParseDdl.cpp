// The data-definition grammar (CREATE TABLE, CREATE INDEX, ALTER TABLE, DROP
// TABLE, DROP INDEX) with column definitions, index definitions and table
// options, and the three transaction statements.
#include "isam/sql/SqlParser.h"

#include "isam/base/Evaluator.h"
#include "isam/base/StringUtils.h"
#include "isam/base/TypeChecker.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ErrorCodes.h"
#include "isam/sql/QueryInterfaces.h"

#include <algorithm>

namespace tarn {

namespace {

using enum TExpTokenKind;

// A parameter is refused even when its node is a constant of string type, so just text written in
// quotes passes; ParseIndexColumnList lets such text stand for a column name.
bool IsStringConstant(const TExpToken& node)
{
    return node.Kind == xkConstant && !node.IsParameter && node.DataType == TEngineDataType::edtString;
}

} // namespace

// The caller's message is used whether the name is missing at once or after MEMORY. MEMORY has to
// be taken before TableNameWithPath runs, or it would be read as the table's own name. InMemory is
// set here and not cleared when the word is absent.
void TSqlParser::DdlTableName(const std::string& fixedText)
{
    if (!Parser.TokenIsNameOrString())
        RaiseExpected(fixedText);
    if (Accept("MEMORY"))
        Query.InMemory = true;
    Query.TargetTable = TableNameWithPath(fixedText);
}

// The clause is optional as a whole: without IF nothing is read or changed, but once IF is taken
// both NOT and EXISTS must follow.
void TSqlParser::IfNotExists()
{
    if (!Accept("IF"))
        return;
    Expect("NOT", "NOT keyword expected after IF keyword, instead found '");
    Expect("EXISTS", "EXISTS keyword expected after NOT keyword, instead found '");
    Query.IfNotExists = true;
}

// Works as IfNotExists does, for the DROP statements: IF commits the statement to EXISTS.
void TSqlParser::IfExists()
{
    if (!Accept("IF"))
        return;
    Expect("EXISTS", "EXISTS keyword expected after IF keyword, instead found '");
    Query.IfExists = true;
}

// The index options are among these words because ParsePrimaryKey reads them before PRIMARY. The
// list must therefore keep in step with ParseIndexOptions; an option added there alone would be
// taken for a column name in CREATE TABLE and ALTER TABLE.
bool TSqlParser::IsPrimaryKeyStart() const
{
    return IsAny({"CONSTRAINT", "PRIMARY", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "NOCASE"});
}

// Columns come first, then at most one primary key, then the table options, all inside the same
// parentheses. The key and the options may follow the last column with or without a comma.
void TSqlParser::ParseCreateTable()
{
    Next(); // TABLE
    IfNotExists();
    DdlTableName("Table name expected after CREATE TABLE keywords, instead found '");
    ExpectSymbol('(', "Left parentheses expected before list of table columns, instead found '");
    // Tested again after each comma, so a comma may lead to the key or to a table option instead
    // of another column: in "(a INTEGER, PRIMARY KEY (a))" the second pass stops at PRIMARY.
    while (!IsSymbol(')') && !IsPrimaryKeyStart() &&
           !IsAny({"TEXT", "DESCRIPTION", "BLOB", "LANGUAGE", "ENCRYPTED", "USER"})) {
        TCreateField& field = AddItem(Query.CreateFields);
        ParseColumnDefinition(field, true);
        // DESCRIPTION belongs to the column when it follows the type directly, and to the table
        // when a comma comes first, because the loop then stops at it and ParseTableOptions reads
        // it.
        if (!IsSymbol(','))
            ParseColumnAttributes(field, false);
        if (!IsSymbol(','))
            break;
        Next();
    }
    if (IsPrimaryKeyStart())
        ParsePrimaryKey(AddItem(Query.CreateIndexes));
    ParseTableOptions(false);
    ExpectSymbol(')', "Right parentheses expected after CREATE TABLE statement, instead found '");
    EndOfStatement();
}

// Leaves in field.Token a column node that carries the name and, if one was written, the type.
// Without a required type the node may keep edtUnknown. The type check names Query.TargetTable, so
// DdlTableName must have run before.
void TSqlParser::ParseColumnDefinition(TCreateField& field, bool typeRequired)
{
    TExpTreePtr node = ParseClause("table column", TClauseLevel::Primary, 0, "Table column name is empty");
    StringToColumn(*node);
    // Only a name can name a column; an expression's nodes would be taken
    // for the chain of names.
    if (node->Kind != xkColumn)
        Raise("Table column name expected, instead found '" + node->Text + "'");
    // On the first call for a field the token is null and so is Left. On the second call of a
    // REDEFINE the earlier node is handed over to the new one: "REDEFINE a b" ends with b in the
    // token and a as its left operand.
    node->Left = field.Token.release(); // REDEFINE: the first name
    // Cleared so that edtUnknown after ParseDataType can mean that no type was written, in which
    // case there are no arguments to check.
    node->DataType = TEngineDataType::edtUnknown;
    {
        TParserContextScope scope(Parser, "table column");
        Parser.ParseDataType(node.get(), 0, !typeRequired);
        if (node->DataType != TEngineDataType::edtUnknown)
            CheckDataTypeArguments(TCheckContext{TARN_SQLPARSE, "", Query.TargetTable, "table column"}, node.get());
    }
    field.SourceText = ToShortString(Parser.MarkedText());
    field.Token = std::move(node);
}

// Each attribute is tried once, in the order of the code. One written out of order stays unread
// and the caller stops at it: after "MAX 5 MIN 1" the MIN is still the current token. The Given
// flags become true just for ALTER TABLE, where they tell a written attribute from one left alone.
void TSqlParser::ParseColumnAttributes(TCreateField& field, bool alter)
{
    // A text attribute takes the token after its keyword as it stands.
    const auto textAttribute = [&](std::initializer_list<const char*> keywords, std::string& value, bool& given) {
        if (!AcceptAny(keywords))
            return;
        // The text is taken before Next, which moves on to the following token.
        value = Checked(Parser.TokenText());
        Next();
        given = alter;
    };
    // The bounds are those of the 16-bit field, so the cast loses nothing.
    if (alter && Accept("AT"))
        field.Position =
            static_cast<int16_t>(Integer("Integer value expected after AT keyword, instead found '", INT16_MIN, INT16_MAX));
    textAttribute({"DESCRIPTION"}, field.Description, field.DescriptionGiven);
    // NOT NULL can only turn the requirement on; no attribute read here turns it off.
    if (Accept("NOT")) {
        Expect("NULL", "NULL keyword expected after NOT keyword, instead found '");
        field.Required = true;
        field.RequiredGiven = alter;
    }
    textAttribute({"DEFAULT"}, field.DefaultValue, field.DefaultGiven);
    textAttribute({"MIN", "MINIMUM"}, field.MinValue, field.MinGiven);
    textAttribute({"MAX", "MAXIMUM"}, field.MaxValue, field.MaxGiven);
    if (Accept("CHARCASE")) {
        constexpr TCharCase cases[] = {TCharCase::ccUpper, TCharCase::ccLower, TCharCase::ccNoChange};
        const char* expected = "UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found '";
        // OneOf gives the position of the keyword found, so the array and the keyword list must
        // stay in the same order. It leaves the keyword as the current token, hence the Next
        // below.
        field.CharCase = cases[OneOf({"UPPER", "LOWER", "NOCHANGE"}, expected)];
        field.CharCaseGiven = alter;
        Next();
    }
}

// The order is fixed: UNIQUE, direction, NOCASE. An option left out keeps the value the index was
// created with.
void TSqlParser::ParseIndexOptions(TCreateIndex& index)
{
    if (Accept("UNIQUE"))
        index.Unique = true;
    if (AcceptAny({"ASC", "ASCENDING"}))
        index.Descending = false;
    else if (AcceptAny({"DESC", "DESCENDING"}))
        index.Descending = true;
    if (Accept("NOCASE"))
        index.NoCase = true;
}

// Shared by ordinary, primary and text indexes. Columns are appended in the order written, and the
// parentheses are left to the callers.
void TSqlParser::ParseIndexColumnList(TCreateIndex& index)
{
    ParseCommaList([&] {
        TExpTreePtr column =
            ParseClause("index column", TClauseLevel::Primary, 0, "Index column name is empty", &index.SourceText);
        // The indexed table is already known from the statement, so "t.a" is refused even when t
        // is that table.
        if (!column->TableName.empty())
            Raise("Invalid use of table correlation name '" + column->TableName + "'" +
                  " specified in indexed columns");
        // The columns are chained through their left operands, which only
        // names and quoted names leave free.
        if (column->Kind != xkColumn && !IsStringConstant(*column))
            Raise("Index column name expected, instead found '" + index.SourceText + "'");
        // A quoted name is passed on as a string constant, not turned into a column node as
        // ParseColumnDefinition does, so code that walks the chain meets both kinds.
        if (IsStringConstant(*column))
            Checked(column->Text);
        index.AppendColumn(std::move(column));
    });
}

// The column list with its parentheses and the optional COMPRESS clause. Text indexes call
// ParseIndexColumnList directly and so take no compression.
void TSqlParser::ParseIndexColumns(TCreateIndex& index)
{
    ExpectSymbol('(', "Left parentheses expected, instead found '");
    ParseIndexColumnList(index);
    ExpectSymbol(')', "Right parentheses expected, instead found '");
    if (!Accept("COMPRESS"))
        return;
    // The same order as the keywords given to OneOf, whose result is the position in this array.
    constexpr TIndexCompression compressions[] = {TIndexCompression::icFull, TIndexCompression::icDupByte,
                                                  TIndexCompression::icTrailByte, TIndexCompression::icNone};
    index.Compression = compressions[OneOf(
        {"FULL", "DUPBYTE", "TRAILBYTE", "NONE"},
        "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found '")];
    Next();
}

// The constraint's name is skipped and not stored, and index.Name is left untouched;
// ParseCreateIndex is where a name is set.
void TSqlParser::ParsePrimaryKey(TCreateIndex& index)
{
    if (Accept("CONSTRAINT"))
        Next(); // the constraint's name
    ParseIndexOptions(index);
    Expect("PRIMARY", "PRIMARY keyword expected, instead found '");
    Expect("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
    ParseIndexColumns(index);
}

// The expression is evaluated while parsing, with no tables or parameters to draw on, so it has to
// be constant. NULL is tested before the type and gives an empty text; any other value must be a
// string.
std::string TSqlParser::ConstantText(const char* context, const char* emptyMessage, const char* notTextMessage)
{
    TExpTreePtr tree = ParseClause(context, TClauseLevel::Additive, 0, emptyMessage);
    CheckExpressionTypes(TCheckContext{TARN_SQLPARSE, "", "", context}, tree.get(), nullptr, nullptr, nullptr, false,
                         false);
    TExpResultPtr value(EvaluateExpression(tree.get(), nullptr, nullptr, nullptr, TLanguageId{0}, TSortId{0}));
    if (value->IsNull)
        return {};
    if (value->DataType != TEngineDataType::edtString)
        Raise(notTextMessage);
    return NodeText(*value);
}

// The clauses after the column list are each optional but must come in this order: STOP WORDS,
// SPACE CHARS, INCLUDE CHARS.
void TSqlParser::ParseTextIndex()
{
    Next(); // TEXT
    Expect("INDEX", "INDEX keyword expected after TEXT keyword, instead found '");
    Query.TextIndex = std::make_unique<TCreateIndex>();
    ExpectSymbol('(', "Left parentheses expected after TEXTINDEX keyword, instead found '");
    ParseIndexColumnList(*Query.TextIndex);
    ExpectSymbol(')', "Right parentheses expected after TEXT INDEX clause, instead found '");
    if (Accept("STOP")) {
        Expect("WORDS", "WORDS keyword expected after STOP keyword, instead found '");
        // Split at single blanks in one pass: the text may be long.
        const std::string text =
            ConstantText("stop words", "Stop words are empty", "Stop words must be a string expression");
        Query.StopWords.Clear();
        // For "a the" the first blank is at 1, which gives "a" and start 2; no further blank is
        // found, so the end, 5, is used and gives "the". Two blanks in a row add an empty word,
        // while one blank at the very end adds nothing.
        for (size_t start = 0; start < text.size();) {
            const size_t blank = std::min(text.find(' ', start), text.size());
            Query.StopWords.Add(text.substr(start, blank - start));
            start = blank + 1;
        }
        // Set for an empty or NULL text too, which tells an emptied list from a clause that was
        // not written.
        Query.StopWordsGiven = true;
    }
    // Without the keyword the set keeps its value; with it, the set is replaced as a whole, not
    // added to.
    const auto charSet = [&](const char* keyword, TCharSet& chars) {
        if (!Accept(keyword))
            return;
        Expect("CHARS", std::string("CHARS keyword expected after ") + keyword + " keyword, instead found '");
        chars = TextToCharSet(
            ConstantText("character set", "Character set is empty", "Character set must be a string expression"));
    };
    charSet("SPACE", Query.SpaceChars);
    charSet("INCLUDE", Query.IncludeChars);
}

// Accepts a whole-number constant with at most one sign, which the parser delivers as a unary node
// above the constant.
void TSqlParser::ParseLastAutoInc()
{
    Next(); // LAST
    Expect("AUTOINC", "AUTOINC keyword expected after LAST keyword, instead found '");
    TExpTreePtr tree = ParseClause("next auto-increment number", TClauseLevel::Unary, 0,
                                   "Next auto-increment number is empty");
    const TExpToken* number = tree.get();
    bool negative = false;
    if (number->Kind == xkUnary &&
        (number->Operator == TExpOperator::xoNegate || number->Operator == TExpOperator::xoPlus)) {
        negative = number->Operator == TExpOperator::xoNegate;
        number = number->Left;
    }
    const bool whole = number && number->Kind == xkConstant && !number->IsParameter && !number->IsNull &&
                       (number->DataType == TEngineDataType::edtInteger ||
                        number->DataType == TEngineDataType::edtLargeInt);
    // The sign is applied in 64 bits and the range tested afterwards, so -2147483648 passes
    // although 2147483648 without the sign is refused. The number is read only when the node is
    // known to hold one.
    const int64_t value = whole ? (negative ? -ReadWholeNumber(*number) : ReadWholeNumber(*number)) : 0;
    if (!whole || value < INT32_MIN || value > INT32_MAX)
        Raise("Integer constant expected after AUTOINC keyword, instead found '" + tree->Text + "'");
    Query.LastAutoInc = static_cast<int32_t>(value);
}

// The options have a fixed order and each is tried once, apart from USER. One out of place stays
// unread for the caller's closing check. Options tested with Is have a parser of their own that
// consumes the keyword.
void TSqlParser::ParseTableOptions(bool alter)
{
    if (Is("TEXT"))
        ParseTextIndex();
    if (Accept("DESCRIPTION")) {
        Query.Description = Checked(Parser.TokenText());
        Query.DescriptionGiven = true;
        Next();
    }
    if (Accept("BLOB")) {
        Expect("BLOCK", "BLOCK keyword expected after BLOB keyword, instead found '");
        Expect("SIZE", "SIZE keyword expected after BLOCK keyword, instead found '");
        Query.BlobBlockSize =
            static_cast<uint16_t>(Integer("Integer value expected after SIZE keyword, instead found '", 0, UINT16_MAX));
        Query.BlobBlockSizeGiven = true;
    }
    if (Is("LANGUAGE"))
        ParseLanguage();
    if (Is("ENCRYPTED"))
        ParseEncryption(true);
    // Two passes let MAJOR and MINOR come in either order, or just one of them. If the same one is
    // written twice, the later number replaces the earlier.
    for (int i = 0; i < 2 && Is("USER"); ++i) {
        Next();
        const bool major =
            OneOf({"MAJOR", "MINOR"}, "MAJOR or MINOR keyword expected after USER keyword, instead found '") == 0;
        Next();
        Expect("VERSION", major ? "VERSION keyword expected after MAJOR keyword, instead found '"
                                : "VERSION keyword expected after MINOR keyword, instead found '");
        const auto version =
            static_cast<int16_t>(Integer("Integer value expected after VERSION keyword, instead found '", INT16_MIN,
                                         INT16_MAX));
        if (major) {
            Query.UserMajorVersion = version;
            Query.MajorVersionGiven = true;
        } else {
            Query.UserMinorVersion = version;
            Query.MinorVersionGiven = true;
        }
    }
    if (Is("LAST"))
        ParseLastAutoInc();
    if (alter && Accept("NOBACKUP"))
        Query.NoBackup = true;
}

// There is no Next at the start, unlike in the other statements: the current token may already be
// an option, as in "UNIQUE DESC INDEX", since the options stand before INDEX.
void TSqlParser::ParseCreateIndex()
{
    TCreateIndex& index = AddItem(Query.CreateIndexes);
    ParseIndexOptions(index);
    Expect("INDEX", "INDEX keyword expected, instead found '");
    IfNotExists();
    index.Name = NameOrString("Index name expected after INDEX keyword, instead found '");
    Expect("ON", "ON keyword expected after index name, instead found '");
    DdlTableName("Table name expected after ON keyword, instead found '");
    ParseIndexColumns(index);
    EndOfStatement();
}

// Actions are collected in two lists, columns in CreateFields and keys in CreateIndexes, with
// flags telling add, redefine and drop apart. The order between a column action and a key action
// is not kept.
void TSqlParser::ParseAlterTable()
{
    Next(); // TABLE
    DdlTableName("Table name expected after ALTER TABLE keywords, instead found '");
    while (IsAny({"ADD", "REDEFINE", "DROP"})) {
        // Both tests are made before Next leaves the action's keyword; DROP is what remains when
        // neither holds.
        const bool add = Is("ADD");
        const bool redefine = Is("REDEFINE");
        Next();
        // Dropping a key takes neither index options nor columns, so only the two words that can
        // open it are tested, not the longer list of IsPrimaryKeyStart.
        if (!add && !redefine && (Is("CONSTRAINT") || Is("PRIMARY"))) {
            auto index = std::make_unique<TCreateIndex>();
            index->IsDrop = true;
            if (Accept("CONSTRAINT"))
                Next(); // the constraint's name
            Expect("PRIMARY", "PRIMARY keyword expected, instead found '");
            Expect("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
            Query.CreateIndexes.push_back(std::move(index));
        } else if (!add && !redefine) {
            Accept("COLUMN");
            auto field = std::make_unique<TCreateField>();
            field->IsDrop = true;
            // The name is enough to drop a column, so the type is optional.
            ParseColumnDefinition(*field, false);
            Query.CreateFields.push_back(std::move(field));
        } else if (IsPrimaryKeyStart()) {
            TCreateIndex& index = AddItem(Query.CreateIndexes);
            index.IsAdd = add;
            index.IsRedefine = redefine;
            ParsePrimaryKey(index);
        } else {
            Accept("COLUMN");
            TCreateField& field = AddItem(Query.CreateFields);
            field.IsAdd = add;
            field.IsRedefine = redefine;
            ParseColumnDefinition(field, add);
            // In "REDEFINE a b INTEGER" the first call reads a and finds no type, and since b is
            // neither an attribute, a comma nor the end, a second call reads it as the new name
            // with its type. In "REDEFINE a INTEGER" the type is consumed by the first call.
            if (redefine && !Parser.TokenText().empty() && !AtEnd() && !IsSymbol(';') && !IsSymbol(',') &&
                !IsAny({"AT", "DESCRIPTION", "NOT", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM", "CHARCASE"}))
                ParseColumnDefinition(field, false); // the new name
            if (!IsSymbol(','))
                ParseColumnAttributes(field, true);
        }
        if (!IsSymbol(','))
            break;
        Next();
        // A "," leads to the next action only.
        if (!IsAny({"ADD", "REDEFINE", "DROP"}))
            RaiseEndOfStatement();
    }
    ParseTableOptions(true);
    EndOfStatement();
}

void TSqlParser::ParseDropTable()
{
    Next(); // TABLE
    IfExists();
    DdlTableName("Table name expected after DROP TABLE keywords, instead found '");
    EndOfStatement();
}

// Reads the index through its table, optionally after MEMORY or after one name and a backslash.
// Since "t.i" is parsed like a column with its table, TableName holds the table and ColumnName the
// index.
void TSqlParser::ParseDropIndex()
{
    Next(); // INDEX
    IfExists();
    const char* expected = "Table name expected after DROP INDEX keywords, instead found '";
    if (!Parser.TokenIsNameOrString())
        RaiseExpected(expected);
    if (Accept("MEMORY")) {
        Query.InMemory = true;
        if (!Parser.TokenIsNameOrString())
            RaiseExpected(expected);
    }
    // Kept before ParseClause moves past it, because only the token after the clause shows whether
    // this was a table or the database in front of it.
    const std::string first = Checked(Parser.TokenText());
    const char* context = "index name expression";
    const char* empty = "Index name expression is empty";
    TExpTreePtr name = ParseClause(context, TClauseLevel::Primary, 0, empty);
    std::string prefix;
    // For "db\t.i" the clause read so far was just db; it is discarded, t.i is parsed in its
    // place, and the target becomes table "db\t" with index "i".
    if (IsSymbol('\\')) {
        prefix = first + "\\";
        Next();
        if (!Parser.TokenIsNameOrString())
            RaiseExpected(expected);
        name = ParseClause(context, TClauseLevel::Primary, 0, empty);
    }
    // The index is named through its table (t.i); an index name alone
    // names no table to open.
    if (name->TableName.empty())
        Raise(expected + name->ColumnName + "'");
    Query.TargetTable = Checked(prefix + name->TableName);
    Query.TargetIndex = name->ColumnName;
    EndOfStatement();
}

// StatementKind must be set before the call, as it decides which words may follow: WORK after
// COMMIT or ROLLBACK, and FLUSH after COMMIT alone, behind WORK if both are written.
void TSqlParser::ParseTransaction()
{
    Next(); // TRANSACTION, ROLLBACK or COMMIT
    if (Query.StatementKind != TStatementKind::skStartTransaction)
        Accept("WORK");
    if (Query.StatementKind == TStatementKind::skCommit && Accept("FLUSH"))
        Query.CommitFlush = true;
    EndOfStatement();
}

} // namespace tarn
