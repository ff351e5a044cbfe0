// Parsing of "Description|pattern;pattern|..." filters and their Qt form.
#include "platform/ui/FileFilter.h"

namespace tavix::ui {

// Turns the program's filter text into Qt name filters and completes file names that lack an
// extension. QtNameFilters parses the text into entries here, then widens each entry's patterns to
// both letter cases and joins them. "Text|*.txt; *.csv|All" gives one entry with two patterns,
// since "All" has no partner.
std::vector<FileFilter> ParseFileFilter(const QString& filter)
{
    std::vector<FileFilter> result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter entry;
        entry.description = parts[i].trimmed();
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'))) {
            const QString trimmed = pattern.trimmed();
            if (!trimmed.isEmpty())
                entry.patterns << trimmed;
        }
        // A dropped entry moves the later ones up, so a position in the result can differ from the
        // one in the text.
        if (!entry.patterns.isEmpty())
            result.push_back(std::move(entry));
    }
    return result;
}

QStringList CaseInsensitivePatterns(const QStringList& patterns)
{
    QStringList result;
    auto add = [&result](const QString& pattern) {
        if (!result.contains(pattern))
            result << pattern;
    };
    for (const QString& pattern : patterns) {
        // On the platform the filters come from, "*.*" also lists names without a dot.
        if (pattern == QLatin1String("*.*")) {
            add(QStringLiteral("*"));
            continue;
        }
        // "*.Txt" yields "*.Txt", "*.txt" and "*.TXT"; other mixtures such as "*.tXT" are not
        // covered.
        add(pattern);
        add(pattern.toLower());
        add(pattern.toUpper());
    }
    return result;
}

QString QtNameFilter(const FileFilter& filter)
{
    const QString patterns = CaseInsensitivePatterns(filter.patterns).join(QLatin1Char(' '));
    if (filter.description.isEmpty())
        return QStringLiteral("(%1)").arg(patterns);
    // Both values go in with one call, so a "%2" inside the description stays as it is.
    return QStringLiteral("%1 (%2)").arg(filter.description, patterns);
}

QStringList QtNameFilters(const QString& filter)
{
    QStringList result;
    for (const FileFilter& entry : ParseFileFilter(filter))
        result << QtNameFilter(entry);
    return result;
}

QString WithDefaultExt(const QString& path, const QString& ext)
{
    QString suffix = ext.trimmed();
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    if (suffix.isEmpty() || path.isEmpty())
        return path;
    // Only the part after the last slash is tested: "/a.b/report" still gets the extension, while
    // "v1.2" counts as having one.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name.contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + suffix;
}

} // namespace tavix::ui
