// The SQL page's text rules: names, generated statements, string literals of
// other languages, completion entries and query files.
#include "app/datasources/SQLPageText.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <QFile>
#include <QStringDecoder>

namespace tavix::app {

namespace {

// Apart from the two query file functions at the end, the code here is pure text work that keeps
// no state between calls. The statement builders return SQL as a list of lines, and
// CopyAsStringLiteral wraps such a list in another language's string syntax through that
// language's escape function. The builders put table and field names in as given and never call
// QuotedName, so a name that needs quotes must arrive quoted. Lines carry no line ends of their
// own: reading strips them and writing adds them back.
const QString CRLF = QStringLiteral("\r\n");

bool IsAsciiLetter(QChar c)
{
    // Only ASCII counts, so in QuotedName a name that starts with an accented letter is quoted.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "      (F = <F>)" for the first field, "  AND (F = <F>)" for the others.
void AddConditions(QStringList& lines, const TStatementFields& fields)
{
    // Both prefixes put the bracket in the same column, after six characters, so the conditions
    // line up.
    for (int i = 0; i < fields.size(); ++i)
        lines << QString(i == 0 ? "      (" : "  AND (") + fields[i].Name + " = <" + fields[i].Label + ">)";
}

QStringList Names(const TStatementFields& fields)
{
    QStringList names;
    for (const TStatementField& field : fields)
        names << field.Name;
    return names;
}

// --- String literal escapes, one per language family ---

QString Octal(char16_t c)
{
    // Padding to three digits keeps a digit that follows in the text out of the escape: a tab
    // before "1" gives \0111, which reads as \011 and then 1.
    return QString("\\%1").arg(int(c), 3, 8, QChar(u'0'));
}

// C# and Java: backslash and double quote escaped, control characters as
// escapes. Java reads \u escapes before it reads literals, so its control
// characters are written in octal; C# has no octal escapes and ends a line
// at the Unicode line separators too.
QString EscapeCLike(const QString& line, bool java)
{
    QString out;
    for (QChar ch : line) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'\\': out += "\\\\"; break;
        case u'"': out += "\\\""; break;
        case u'\t': out += "\\t"; break;
        case u'\r': out += "\\r"; break;
        case u'\n': out += "\\n"; break;
        default:
            if (c < 0x20 || c == 0x7F || (!java && (c == 0x85 || c == 0x2028 || c == 0x2029)))
                out += java ? Octal(c) : QString("\\u%1").arg(int(c), 4, 16, QChar(u'0'));
            else
                out += ch;
        }
    }
    return out;
}

// C: as above with octal escapes, and "?" after "?" escaped so that no
// trigraph can form.
QString EscapeC(const QString& line)
{
    QString out;
    // Starts as the null character, so a "?" that opens the line stays as it is.
    QChar previous;
    for (QChar ch : line) {
        const char16_t c = ch.unicode();
        if (c == u'\\')
            out += "\\\\";
        else if (c == u'"')
            out += "\\\"";
        else if (c == u'?' && previous == u'?')
            out += "\\?";
        else if (c < 0x20 || c == 0x7F)
            out += Octal(c);
        else
            out += ch;
        previous = ch;
    }
    return out;
}

// PHP double-quoted strings: backslash, double quote and "$" (which would
// start a variable) escaped, control characters in octal.
QString EscapePHP(const QString& line)
{
    QString out;
    for (QChar ch : line) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'"' || c == u'$')
            out += QString(QChar(u'\\')) + ch;
        else if (c < 0x20 || c == 0x7F)
            out += Octal(c);
        else
            out += ch;
    }
    return out;
}

QString Doubled(const QString& line, QChar quote)
{
    QString out = line;
    out.replace(quote, QString(2, quote));
    return out;
}

} // namespace

QString QuotedName(const QString& name)
{
    // Leaves before at(0) below, which needs at least one character.
    if (name.isEmpty())
        return name;
    if (!name.contains(u' ') && !name.contains(u'"') && IsAsciiLetter(name.at(0)))
        return name;
    // The name 2nd "A" starts with a digit and holds quotes, so it comes out as "2nd ""A""".
    return '"' + Doubled(name, u'"') + '"';
}

QStringList SelectStatement(const QString& table, const TStatementFields& fields, int tag)
{
    QStringList lines;
    // The tag works as two choices: 2 and 3 list the fields, 1 and 3 add the conditions, and any
    // other value gives the plain select of all columns.
    if (tag == 2 || tag == 3)
        lines << "SELECT " + Names(fields).join(", ");
    else
        lines << "SELECT * ";
    lines << "FROM " + table;
    if (tag == 1 || tag == 3) {
        lines << "WHERE ";
        AddConditions(lines, fields);
    }
    return lines;
}

QStringList UpdateStatement(const QString& table, const TStatementFields& fields)
{
    QStringList lines{"UPDATE " + table, "SET "};
    for (int i = 0; i < fields.size(); ++i)
        lines << "   " + fields[i].Name + " = <" + fields[i].Label + ">" + (i + 1 < fields.size() ? "," : "");
    // The same fields serve SET and WHERE, so each label stands twice: once for the new value and
    // once for the value to match.
    lines << "WHERE";
    AddConditions(lines, fields);
    return lines;
}

QStringList DeleteStatement(const QString& table, const TStatementFields& fields)
{
    QStringList lines{"DELETE FROM " + table, "WHERE"};
    AddConditions(lines, fields);
    return lines;
}

QStringList InsertStatement(const QString& table, const TStatementFields& fields)
{
    // Built from the same list in the same order as the names, so each placeholder stands at its
    // column's position.
    QStringList values;
    for (const TStatementField& field : fields)
        values << "<" + field.Label + ">";
    return {"INSERT INTO " + table, "   (" + Names(fields).join(", ") + ")", "VALUES", "   (" + values.join(", ") + ")"};
}

QStringList CreateStatement(const QString& table, const TStatementFields& fields)
{
    QStringList lines{"CREATE TABLE " + table + " ("};
    for (int i = 0; i < fields.size(); ++i) {
        const TStatementField& field = fields[i];
        QString line = "   " + field.Name + " " + field.TypeName;
        // Size is written for string fields alone. A required string field CODE of type VARCHAR
        // and size 10, with more fields to come, gives "   CODE VARCHAR(10) NOT NULL,".
        if (field.IsString)
            line += "(" + QString::number(field.Size) + ")";
        if (field.Required)
            line += " NOT";
        line += " NULL";
        if (i + 1 < fields.size())
            line += ",";
        lines << line;
    }
    lines << ")";
    return lines;
}

QStringList SelectMenuCaptions(const QString& item)
{
    // A caption's position equals the tag with which SelectStatement builds that form, so the two
    // must keep the same order.
    return {"select * from " + item, "select * from " + item + " where <fields>",
        "select <field list> from " + item, "select <field list> from " + item + " where <fields>"};
}

QString CopyAsStringLiteral(const QStringList& lines, int tag)
{
    // The result is start, then before, literal and after for each line, followed by between or,
    // behind the last line, by end. For caVC the lines A and B give strcpy(varSQL, "A\r\n"); and,
    // on the next line, strcat(varSQL, "B"); because start and between supply the differing
    // function names.
    struct Form {
        QString start;
        QString before;   // ahead of the literal
        QString after;    // behind the literal
        QString between;  // after every line but the last
        QString end;      // after the last line
    };
    const QString Q = "\"";
    Form form;
    switch (tag) {
    case caPascal: form = {"", "'", "'", " + #13#10 + " + CRLF, CRLF}; break;
    case caCSharp: form = {"String varSQL = ", Q, Q + ";" + CRLF, "varSQL = varSQL + ", ""}; break;
    case caCSharpStringBuilder:
        form = {"StringBuilder varSQL = new StringBuilder(", Q, Q + ");" + CRLF, "varSQL.Append(", ""};
        break;
    case caJava: form = {"varSQL =", " " + Q, Q, " +" + CRLF, CRLF}; break;
    case caJavaStringBuffer:
        // Java's method is "append": "Append" does not compile.
        form = {"StringBuffer varSQL = new StringBuffer();" + CRLF, "varSQL.append(" + Q, Q + ");" + CRLF, "", ""};
        break;
    case caPHP: form = {"$varSQL = ", Q, Q + ";" + CRLF, "$varSQL .= ", ""}; break;
    case caVBASP: form = {"varSQL = ", Q, Q + CRLF, "varSQL = varSQL & ", ""}; break;
    case caVC: form = {"strcpy(", "varSQL, " + Q, Q + ");" + CRLF, "strcat(", ""}; break;
    default: return QString();
    }
    QString text = form.start;
    for (int i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        QString literal;
        // The default case here serves caVC alone, since an unknown tag has already returned an
        // empty string above.
        switch (tag) {
        case caPascal: literal = Doubled(lines[i], u'\''); break;
        case caVBASP: literal = Doubled(lines[i], u'"'); break;
        case caCSharp:
        case caCSharpStringBuilder: literal = EscapeCLike(lines[i], false); break;
        case caJava:
        case caJavaStringBuffer: literal = EscapeCLike(lines[i], true); break;
        case caPHP: literal = EscapePHP(lines[i]); break;
        default: literal = EscapeC(lines[i]); break;
        }
        // The escaping forms carry the line break inside the literal, so the
        // statement keeps its lines; Pascal joins with #13#10 between literals.
        if (!last && tag != caPascal && tag != caVBASP)
            literal += "\\r\\n";
        text += form.before + literal + form.after + (last ? form.end : form.between);
    }
    return text;
}

TCompletionParts CompletionParts(const QString& entry)
{
    const int blank = entry.indexOf(u' ');
    if (blank < 0)
        return {entry, QString(), QString()};
    // The last " (" is taken, so a name may itself contain blanks or brackets. "Column CUST NO
    // (Integer)" splits into "Column ", "CUST NO" and " (Integer)", which joined again give the
    // entry.
    const int type = entry.lastIndexOf(" (");
    // Without " (" the search gives -1, and in "Proc (x)" it finds the first blank itself. In both
    // cases the name runs to the end of the entry.
    const int nameEnd = type > blank ? type : int(entry.size());
    return {entry.left(blank + 1), entry.mid(blank + 1, nameEnd - blank - 1), entry.mid(nameEnd)};
}

QString CompletionInsertText(const QString& entry)
{
    const TCompletionParts parts = CompletionParts(entry);
    return parts.Name + " ";
}

QStringList ReadQueryFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw sys::Exception("Cannot open file \"" + fileName.toStdString() + "\". " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and reports no failure itself, so the file's error state is
    // checked before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        throw sys::Exception("Cannot read file \"" + fileName.toStdString() + "\". " + file.errorString().toStdString());
    // Stateless makes a sequence cut off at the end of the file count as an error instead of
    // waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call decodes only when its result is converted to QString, so the type must be spelled
    // out for hasError below to see the outcome.
    QString text = utf8(bytes);
    // One invalid sequence has the whole file decoded again as code page 1252, where a lone byte
    // 0xE9 is é.
    if (utf8.hasError())
        text = QString::fromStdString(sys::CodePageToUtf8(bytes.toStdString(), 1252, sys::TUnmappable::umSubstitute));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The pairs go first: replacing single carriage returns before them would turn each CRLF into
    // two line ends and add empty lines.
    text.replace("\r\n", "\n");
    text.replace(u'\r', u'\n');
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    // Drops just the empty piece behind the final line end, so "a\n\n" still gives "a" and one
    // empty line, and a list saved by WriteQueryFile reads back with the same number of lines.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void WriteQueryFile(const QString& fileName, const QStringList& lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw sys::Exception("Cannot create file \"" + fileName.toStdString() + "\". " + file.errorString().toStdString());
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + '\n';
    // write may only fill the file's buffer, so the flush is needed for a full disk to show up
    // here as an exception; the close in the destructor would report nothing.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw sys::Exception("Cannot write file \"" + fileName.toStdString() + "\". " + file.errorString().toStdString());
}

} // namespace tavix::app
