// The SQL tokenizer: cuts a statement into tokens, lists the tables of its
// first FROM clause and walks every token with the clause it stands in, so
// the SQL builder can rebuild a drawing from an existing text. It never
// reports syntax errors.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavix::controls {

enum class TSQLTokenKind : std::uint8_t {
    ttWord, ttQualifier, ttNumber, ttComma, ttEqual, ttSymbol, ttOpenParen, ttCloseParen, ttEnd, ttComment, ttParam
};

enum class TSQLClause : std::uint8_t {
    scNone, scSelect, scFrom, scWhere, scGroupBy, scHaving, scOrderBy, scUnion, scJoin
};

class TSQLParser;
using TSQLTokenEvent =
    std::function<void(TSQLParser& Sender, TSQLTokenKind Kind, const QString& Token, TSQLClause Clause)>;

// One table of a FROM list and whether it was written as a quoted name.
struct TSQLTableName {
    QString Name;
    bool Quoted = false;
};

class TSQLParser {
public:
    // Reads the first token at once.
    explicit TSQLParser(const QString& SQL);

    // Reading past the end raises the silent abort (sys::EAbort).
    TSQLTokenKind NextToken();
    void Reset();
    bool IsKeyword(const QString& Word) const;
    // The tables of the first FROM clause; the list keeps what was found
    // before the text ran out.
    void GetTableList(std::vector<TSQLTableName>& List);
    void GetTableList(QStringList& List);
    void WalkClauses();

    const QString& Token() const { return FToken; }
    TSQLTokenKind Kind() const { return FKind; }
    bool Quoted() const { return FQuoted; }

    TSQLTokenEvent OnToken;

private:
    // The byte at a position; 0 past the end, as the text's terminator.
    char At(qsizetype pos) const { return pos < FText.size() ? FText[pos] : '\0'; }
    void SetToken(qsizetype from, qsizetype to);

    // UTF-8: bytes above 127 are word characters, so a sequence stays whole.
    QByteArray FText;
    qsizetype FPos = 0;
    qsizetype FTokenStart = 0;
    QString FToken;
    TSQLTokenKind FKind = TSQLTokenKind::ttWord;
    bool FQuoted = false;
};

} // namespace tavix::controls
