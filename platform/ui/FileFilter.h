// The file-dialog filter syntax of the program ("Text files|*.txt;*.csv|All|*.*")
// turned into Qt name filters; patterns match both letter cases, because a
// Linux file system tells "DATA.CSV" from "data.csv" where users expect not.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tavix::ui {

struct FileFilter {
    QString description;
    QStringList patterns;  // as written, trimmed, empty ones dropped

    bool operator==(const FileFilter&) const = default;
};

// Description and pattern alternate; a description without a pattern is dropped.
std::vector<FileFilter> ParseFileFilter(const QString& filter);

// Each pattern as written, in lower case and in upper case, without repeats;
// "*.*" (every file, also those without a dot) becomes "*".
QStringList CaseInsensitivePatterns(const QStringList& patterns);

// "Description (pattern pattern ...)" as QFileDialog takes it.
QString QtNameFilter(const FileFilter& filter);
QStringList QtNameFilters(const QString& filter);

// Appends "." + ext when the file name part has no extension and ext is given.
QString WithDefaultExt(const QString& path, const QString& ext);

} // namespace tavix::ui
