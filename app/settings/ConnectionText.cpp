// Connection strings read as "key=value" pairs separated by ';', values
// optionally quoted with '"' or '\'' (a doubled quote stands for itself) or,
// in the ODBC style, with braces ("}}" stands for '}').
#include "app/settings/ConnectionText.h"

#include <QStringList>

namespace tavix::app {

namespace {

struct Pair {
    QString text;     // as written, without the ';' that ends it
    QString key;      // trimmed
    QString value;    // unquoted
};

// Splits at the ';' that are outside quoted values.
QList<Pair> SplitPairs(const QString& name)
{
    QList<Pair> pairs;
    qsizetype at = 0;
    const qsizetype length = name.size();
    while (at <= length) {
        Pair pair;
        const qsizetype start = at;
        const qsizetype equals = name.indexOf('=', at);
        const qsizetype semicolon = name.indexOf(';', at);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // No value in this piece: it runs to the next ';'.
            const qsizetype end = semicolon < 0 ? length : semicolon;
            pair.text = name.mid(start, end - start);
            pairs.append(pair);
            at = end + 1;
            continue;
        }
        pair.key = name.mid(start, equals - start).trimmed();
        qsizetype position = equals + 1;
        while (position < length && name[position].isSpace())
            ++position;
        const QChar open = position < length ? name[position] : QChar();
        const QChar close = open == '{' ? QChar('}') : open;
        if (open == '"' || open == '\'' || open == '{') {
            ++position;
            while (position < length) {
                if (name[position] == close) {
                    if (position + 1 < length && name[position + 1] == close) {
                        pair.value += close;
                        position += 2;
                        continue;
                    }
                    ++position;
                    break;
                }
                pair.value += name[position++];
            }
            const qsizetype end = name.indexOf(';', position);
            at = end < 0 ? length + 1 : end + 1;
            pair.text = name.mid(start, (end < 0 ? length : end) - start);
        } else {
            const qsizetype end = semicolon < 0 ? length : semicolon;
            pair.value = name.mid(equals + 1, end - equals - 1).trimmed();
            pair.text = name.mid(start, end - start);
            at = end + 1;
        }
        pairs.append(pair);
    }
    return pairs;
}

bool IsPasswordKey(const QString& key)
{
    return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("pwd"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString StripPasswordKeys(const QString& name, QString* password)
{
    if (!name.contains('='))
        return name;
    QStringList kept;
    bool found = false;
    for (const Pair& pair : SplitPairs(name)) {
        if (IsPasswordKey(pair.key)) {
            if (password && !found)
                *password = pair.value;
            found = true;
            continue;
        }
        // An ADO string may nest the driver's own string, password and all.
        if (pair.key.compare(QLatin1String("extended properties"), Qt::CaseInsensitive) == 0) {
            QString nestedPassword;
            QString nested = StripPasswordKeys(pair.value, &nestedPassword);
            if (nested != pair.value) {
                if (password && !found)
                    *password = nestedPassword;
                found = true;
                kept.append(pair.key + "=\"" + nested.replace('"', "\"\"") + "\"");
                continue;
            }
        }
        kept.append(pair.text);
    }
    if (!found)
        return name;
    // A trailing ';' of the original leaves an empty last piece, kept as is.
    return kept.join(';');
}

} // namespace tavix::app
