// The SQL page's text rules, apart from its controls: how item names are
// written in statements, the five statement generators, the editor's lines as
// string literals of other languages, the completion entries, and how query
// files are read and written.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tavix::app {

// An item name for SQL text: in double quotes (inner ones doubled) when it
// holds a blank or a double quote or does not begin with an ASCII letter;
// empty stays empty.
QString QuotedName(const QString& name);

// One field as the generators write it.
struct TStatementField {
    QString Name;      // as written in the statement (quoted where needed)
    QString Label;     // the bare name, inside the "<...>" placeholders
    QString TypeName;  // the upper-case type name
    int Size = 0;
    bool IsString = false;
    bool Required = false;
};
using TStatementFields = QList<TStatementField>;

// The SELECT variants by menu tag: 0 "*", 1 "*" with WHERE, 2 field list,
// 3 field list with WHERE.
QStringList SelectStatement(const QString& table, const TStatementFields& fields, int tag);
QStringList UpdateStatement(const QString& table, const TStatementFields& fields);
QStringList DeleteStatement(const QString& table, const TStatementFields& fields);
QStringList InsertStatement(const QString& table, const TStatementFields& fields);
QStringList CreateStatement(const QString& table, const TStatementFields& fields);

// The captions of the SELECT menu's four entries for an item (unquoted).
QStringList SelectMenuCaptions(const QString& item);

// Copy-as forms by pop-up tag.
enum TCopyAsTag {
    caPascal = 13, caCSharp = 14, caCSharpStringBuilder = 15, caJava = 16, caJavaStringBuffer = 17, caPHP = 18,
    caVBASP = 19, caVC = 20
};
// The lines as source text of the form: a string variable whose value is the
// lines joined by CR LF (in the VB form each line's literal on its own).
QString CopyAsStringLiteral(const QStringList& lines, int tag);

// A completion entry "field NAME (TYPE)": the normal lead, the bold name, the normal rest.
struct TCompletionParts {
    QString Lead;
    QString Name;
    QString Rest;
};
TCompletionParts CompletionParts(const QString& entry);
// What choosing an entry inserts: the name and one blank.
QString CompletionInsertText(const QString& entry);

// A query file's lines: UTF-8, or Windows-1252 when the bytes are not valid
// UTF-8; CR LF, LF and CR all end lines. Throws when the file cannot be read.
QStringList ReadQueryFile(const QString& fileName);
// Writes the lines as UTF-8, each ended by a line feed. Throws when the file cannot be written.
void WriteQueryFile(const QString& fileName, const QStringList& lines);

} // namespace tavix::app
