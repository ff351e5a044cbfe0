// The document properties a report hands to its exporters (author, title,
// subject, keywords, comments); the document formats write them into their
// files.
#pragma once

#include <QString>
#include <QStringList>

namespace tavix::report {

struct TKVProperty {
    QString Author, Title, Subject, Keywords;
    QStringList Comments;

    // Copies all five, the comment lines included.
    void Assign(const TKVProperty& source) { *this = source; }
    bool operator==(const TKVProperty&) const = default;
};

} // namespace tavix::report
