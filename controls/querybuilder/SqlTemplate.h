// Expansion of the SQL templates: macros ("#fields#") filled one at a time,
// optional groups ("%[ ... ]%") kept or dropped with their macro's value, and
// the lines left blank removed. Usable without a window.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tavix::controls {

// The macros in the order they are filled; an inner group works only when
// its macro comes before the macro of the group around it.
const QStringList& SQLTemplateMacros();

class TSQLTemplateFiller {
public:
    explicit TSQLTemplateFiller(const QString& Template) : FText(Template) {}

    // Fills the first occurrence of Macro: an empty value removes its group
    // from "%[" to "]%"; any other value takes the macro's place and the two
    // markers go. A macro outside every group is replaced as it stands. The
    // values are set aside while filling, so text inside a value (a "]%" or a
    // "#orders#" in a condition) is never taken for template syntax.
    void Fill(const QString& Macro, const QString& Value);
    // The text with the values in place, as it stands.
    QString Text() const;
    // The text with the values in place, cut into lines at every CR and LF;
    // lines that are blank once trimmed go, the others end with CR LF.
    QString Result() const;

private:
    QString FText;
    std::vector<QString> FValues;
};

// The values of the eleven macros, as the SQL builder computes them.
struct TSQLTemplateValues {
    QString Distinct = {}, Fields = {}, Tables = {}, InnerJoins = {}, LeftOuterJoins = {}, RightOuterJoins = {},
            FullJoins = {}, WhereFilter = {}, Groups = {}, HavingFilter = {}, Orders = {};
};

// Cuts a text into lines at every CR and LF; lines that are blank once
// trimmed go, the others end with CR LF.
QString DropBlankLines(const QString& Text);

// Fills every macro in the fixed order and returns the finished text.
QString ExpandSQLTemplate(const QString& Template, const TSQLTemplateValues& Values);

} // namespace tavix::controls
