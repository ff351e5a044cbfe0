// Matching names against a table mask, iteratively (a mask of many "*"
// does not backtrack without end).
#include "app/datasources/TableMask.h"

namespace tavix::app {

// Compares case-folded text in one pass, remembering only the latest "*" and where its run ends,
// and the list filters call it for each name. The std::string form converts from UTF-8 and hands
// on to the QStringList form. Order and duplicates are kept.
bool MatchesTableMask(const QString& name, const QString& mask)
{
    if (mask.isEmpty())
        return true;
    const QString text = name.toCaseFolded(), pattern = mask.toCaseFolded();
    qsizetype t = 0, p = 0, starAt = -1, resumeAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (starAt >= 0) {
            // The last "*" takes one more character and matching resumes behind it: "aab" against
            // "*ab" fails at the second "a", restarts there and matches.
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

QStringList FilterByTableMask(const QStringList& names, const QString& mask)
{
    QStringList kept;
    for (const QString& name : names)
        if (MatchesTableMask(name, mask))
            kept << name;
    return kept;
}

QStringList FilterByTableMask(const std::vector<std::string>& names, const QString& mask)
{
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return FilterByTableMask(list, mask);
}

} // namespace tavix::app
