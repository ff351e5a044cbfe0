// The tokenizer works on the statement's UTF-8 bytes: every byte above 127
// counts as a word character, wherever it stands, so a multi-byte character
// never splits a word.
#include "controls/querybuilder/SqlParser.h"

#include "platform/sys/Exception.h"

namespace tavix::controls {

namespace {

// Turns a statement into tokens held in FToken, FKind and FQuoted while the byte cursor FPos moves
// forward. The character tests below decide where a token starts and stops; NextToken applies
// them, and Reset starts again from the first byte. GetTableList and WalkClauses both run on that
// one cursor, so calling either discards the position reached before. A handler called by
// WalkClauses shares it too: reading tokens through Sender moves the walk along.
bool IsLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Digits are absent because NextToken gives a leading digit to its number branch. A colon opens a
// parameter such as :id.
bool StartsWord(unsigned char c)
{
    return IsLetter(c) || c == '_' || c == '$' || c == '*' || c == ':' || c >= 127;
}

// A dot or double quote inside a word does not end it, so t."Name" is one token with its quotes. A
// colon does end it: a:b gives the word a and the parameter :b.
bool ContinuesWord(unsigned char c)
{
    return IsLetter(c) || IsDigit(c) || c == '"' || c == '$' || c == '*' || c == '.' || c == '_' || c >= 127;
}

// The signs and the E keep 1.5e-3 in one piece; the run is not checked for being a well-formed
// number.
bool ContinuesNumber(unsigned char c)
{
    return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

} // namespace

TSQLParser::TSQLParser(const QString& SQL) : FText(SQL.toUtf8())
{
    NextToken();
}

// Both arguments are byte offsets, with to excluded. The callers cut next to ASCII bytes or at the
// end of the text, so decoding does not meet half a UTF-8 sequence.
void TSQLParser::SetToken(qsizetype from, qsizetype to)
{
    FToken = QString::fromUtf8(FText.constData() + from, to - from);
}

TSQLTokenKind TSQLParser::NextToken()
{
    // The end is returned once as ttEnd and raises on the next call, which stops a loop looking
    // for a word the text lacks.
    if (FKind == TSQLTokenKind::ttEnd)
        throw sys::EAbort();
    // Punctuation leaves the token empty, so a caller has to tell a comma from a parenthesis by
    // the kind.
    FToken.clear();
    FQuoted = false;
    while (At(FPos) >= 1 && At(FPos) <= 32)
        ++FPos;
    FTokenStart = FPos;
    const auto c = static_cast<unsigned char>(At(FPos));
    const auto next = static_cast<unsigned char>(At(FPos + 1));
    if (c == 0) {
        FKind = TSQLTokenKind::ttEnd;
    } else if (StartsWord(c)) {
        qsizetype end = FPos + 1;
        while (At(end) != 0 && ContinuesWord(static_cast<unsigned char>(At(end))))
            ++end;
        SetToken(FPos, end);
        FPos = end;
        // A parameter keeps its colon in the token. A trailing dot, as in "t. name", makes t. a
        // qualifier, with name following as its own token.
        if (c == ':')
            FKind = TSQLTokenKind::ttParam;
        else
            FKind = FToken.endsWith(u'.') ? TSQLTokenKind::ttQualifier : TSQLTokenKind::ttWord;
    } else if (c == '"' || c == '\'') {
        // The quotes stay out of the token, and so does a colon right after the opening one: ':id'
        // yields the quoted word id. Without a closing quote the token runs to the end of the
        // text.
        qsizetype start = FPos + 1;
        if (At(start) == ':')
            ++start;
        qsizetype end = start;
        while (At(end) != 0 && static_cast<unsigned char>(At(end)) != c)
            ++end;
        SetToken(start, end);
        FPos = At(end) != 0 ? end + 1 : end;
        FQuoted = true;
        FKind = TSQLTokenKind::ttWord;
    } else if (c == '/' && next == '*') {
        const qsizetype close = FText.indexOf("*/", FPos + 2);
        const qsizetype end = close < 0 ? FText.size() : close + 2;
        SetToken(FPos, end);
        FPos = end;
        FKind = TSQLTokenKind::ttComment;
    } else if ((c == '/' && next == '/') || (c == '-' && next == '-')) {
        qsizetype end = FPos + 2;
        while (At(end) != 0 && At(end) != '\r' && At(end) != '\n')
            ++end;
        SetToken(FPos, end);
        FPos = end;
        FKind = TSQLTokenKind::ttComment;
    } else if (c == '-' || IsDigit(c)) {
        // A double minus was already taken as a comment above, so a minus here starts a number
        // such as -5.
        qsizetype end = FPos + 1;
        while (At(end) != 0 && ContinuesNumber(static_cast<unsigned char>(At(end))))
            ++end;
        SetToken(FPos, end);
        FPos = end;
        FKind = TSQLTokenKind::ttNumber;
    } else {
        ++FPos;
        switch (c) {
        case ',': FKind = TSQLTokenKind::ttComma; break;
        case '=': FKind = TSQLTokenKind::ttEqual; break;
        case '(': FKind = TSQLTokenKind::ttOpenParen; break;
        case ')': FKind = TSQLTokenKind::ttCloseParen; break;
        default: FKind = TSQLTokenKind::ttSymbol; break;
        }
    }
    return FKind;
}

void TSQLParser::Reset()
{
    FPos = 0;
    // NextToken raises while the kind is ttEnd, so the kind must change before a text read to its
    // end can be read again.
    FKind = TSQLTokenKind::ttWord;
    NextToken();
}

bool TSQLParser::IsKeyword(const QString& Word) const
{
    return FKind == TSQLTokenKind::ttWord && FToken.compare(Word, Qt::CaseInsensitive) == 0;
}

// For "SELECT a FROM t1 x, t2" the list becomes t1 and t2: x is skipped as an alias, the comma
// continues the list and the end stops it. A text that does not begin with SELECT gives an empty
// list.
void TSQLParser::GetTableList(std::vector<TSQLTableName>& List)
{
    Reset();
    List.clear();
    if (!IsKeyword(QStringLiteral("SELECT")))
        return;
    try {
        // Without a FROM this loop reads past the end; the handler below swallows the abort and
        // the list stays empty.
        while (!IsKeyword(QStringLiteral("FROM")))
            NextToken();
        NextToken();
        while (FKind == TSQLTokenKind::ttWord) {
            List.push_back({FToken, FQuoted});
            // A second word is the table's alias.
            if (NextToken() == TSQLTokenKind::ttWord)
                NextToken();
            if (FKind != TSQLTokenKind::ttComma)
                break;
            NextToken();
        }
    } catch (...) {
    }
}

void TSQLParser::GetTableList(QStringList& List)
{
    std::vector<TSQLTableName> tables;
    GetTableList(tables);
    List.clear();
    for (const TSQLTableName& table : tables)
        List << table.Name;
}

void TSQLParser::WalkClauses()
{
    Reset();
    TSQLClause clause = TSQLClause::scNone;
    for (;;) {
        if (FKind == TSQLTokenKind::ttWord) {
            // The clause changes before OnToken runs, so a keyword is reported with the clause it
            // opens.
            if (IsKeyword(QStringLiteral("SELECT")) || IsKeyword(QStringLiteral("UPDATE"))) {
                clause = TSQLClause::scSelect;
            } else if (IsKeyword(QStringLiteral("FROM"))) {
                clause = TSQLClause::scFrom;
            } else if (IsKeyword(QStringLiteral("WHERE"))) {
                clause = TSQLClause::scWhere;
            } else if (IsKeyword(QStringLiteral("HAVING"))) {
                clause = TSQLClause::scHaving;
            } else if (IsKeyword(QStringLiteral("GROUP")) || IsKeyword(QStringLiteral("ORDER"))) {
                const bool group = IsKeyword(QStringLiteral("GROUP"));
                const qsizetype after = FPos;
                NextToken();
                if (IsKeyword(QStringLiteral("BY"))) {
                    // The handler receives the two words as one token.
                    FToken = group ? QStringLiteral("GROUP BY") : QStringLiteral("ORDER BY");
                    clause = group ? TSQLClause::scGroupBy : TSQLClause::scOrderBy;
                } else {
                    // The word read ahead stands as the current token; the
                    // scan goes on from just after GROUP or ORDER.
                    FPos = after;
                }
            } else if (IsKeyword(QStringLiteral("UNION"))) {
                clause = TSQLClause::scUnion;
            } else if (IsKeyword(QStringLiteral("INNER")) || IsKeyword(QStringLiteral("JOIN")) ||
                       IsKeyword(QStringLiteral("LEFT")) || IsKeyword(QStringLiteral("RIGHT")) ||
                       IsKeyword(QStringLiteral("FULL"))) {
                clause = TSQLClause::scJoin;
            }
        }
        if (!IsKeyword(QStringLiteral("AND")) && !IsKeyword(QStringLiteral("OR")) && OnToken)
            OnToken(*this, FKind, FToken, clause);
        if (NextToken() == TSQLTokenKind::ttEnd)
            break;
    }
}

} // namespace tavix::controls
