// The template language: groups are found by proximity to their macro, not by
// counting, which the fixed fill order makes sufficient for the templates.
#include "controls/querybuilder/SqlTemplate.h"

#include <QRegularExpression>

namespace tavix::controls {

namespace {

// Fills the macros of a template and assembles the finished SQL. Fill puts a numbered placeholder
// between these two private-use characters where a value belongs and keeps the value in FValues;
// Text puts the values back, and Result then drops the blank lines. ExpandSQLTemplate runs the
// whole sequence. A template must not contain the two characters itself, since Text would read
// them as a placeholder.
const QChar ValueStart(0xE000);
const QChar ValueEnd(0xE001);
const QString GroupOpen = QStringLiteral("%[");
const QString GroupClose = QStringLiteral("]%");

} // namespace

const QStringList& SQLTemplateMacros()
{
    static const QStringList macros = {"#distinct#",  "#fields#",         "#tables#",          "#innerjoins#",
                                       "#leftouterjoins#", "#rightouterjoins#", "#fulljoins#", "#wherefilter#",
                                       "#groups#",    "#havingfilter#",   "#orders#"};
    return macros;
}

void TSQLTemplateFiller::Fill(const QString& Macro, const QString& Value)
{
    const qsizetype at = FText.indexOf(Macro);
    if (Macro.isEmpty() || at < 0)
        return;
    // Starting two characters before the macro makes the whole marker fit in front of it. For a
    // macro at position 0 or 1 the start would be negative, which Qt counts from the end of the
    // string.
    const qsizetype open = at >= GroupOpen.size() ? FText.lastIndexOf(GroupOpen, at - GroupOpen.size()) : -1;
    const qsizetype close = FText.indexOf(GroupClose, at + 1);
    // The group's opening must not be closed again before the macro.
    const bool grouped = open >= 0 && close >= 0 && FText.indexOf(GroupClose, open + GroupOpen.size()) >= at + 1;
    QString placeholder;
    if (!Value.isEmpty()) {
        placeholder = ValueStart + QString::number(FValues.size()) + ValueEnd;
        FValues.push_back(Value);
    }
    if (!grouped) {
        FText.replace(at, Macro.size(), placeholder);
        return;
    }
    if (Value.isEmpty()) {
        // Placeholders already inside the group go with it. Their values stay in FValues, so the
        // numbers of the others remain right.
        FText.remove(open, close + GroupClose.size() - open);
        return;
    }
    // From the back, so the earlier positions stay valid.
    FText.remove(close, GroupClose.size());
    FText.replace(at, Macro.size(), placeholder);
    FText.remove(open, GroupOpen.size());
}

QString TSQLTemplateFiller::Text() const
{
    QString text;
    text.reserve(FText.size());
    for (qsizetype i = 0; i < FText.size(); ++i) {
        if (FText[i] != ValueStart) {
            text += FText[i];
            continue;
        }
        const qsizetype end = FText.indexOf(ValueEnd, i);
        const auto index = static_cast<std::size_t>(FText.mid(i + 1, end - i - 1).toULongLong());
        // The value is appended without being scanned, so marker characters inside it have no
        // effect.
        text += FValues.at(index);
        i = end;
    }
    return text;
}

QString TSQLTemplateFiller::Result() const
{
    return DropBlankLines(Text());
}

QString DropBlankLines(const QString& text)
{
    QString result;
    // A CR LF pair is cut twice, and the empty piece between goes as a blank line. Kept lines
    // retain their indentation.
    for (const QString& line : text.split(QRegularExpression("[\r\n]"))) {
        bool blank = true;
        for (const QChar c : line)
            if (c > QChar(' ')) {
                blank = false;
                break;
            }
        if (!blank)
            result += line + QStringLiteral("\r\n");
    }
    return result;
}

QString ExpandSQLTemplate(const QString& Template, const TSQLTemplateValues& Values)
{
    // The order and length must match SQLTemplateMacros, because the loop pairs the two lists by
    // index.
    const QString* values[] = {&Values.Distinct,       &Values.Fields,          &Values.Tables,
                               &Values.InnerJoins,     &Values.LeftOuterJoins,  &Values.RightOuterJoins,
                               &Values.FullJoins,      &Values.WhereFilter,     &Values.Groups,
                               &Values.HavingFilter,   &Values.Orders};
    TSQLTemplateFiller filler(Template);
    const QStringList& macros = SQLTemplateMacros();
    for (qsizetype i = 0; i < macros.size(); ++i)
        filler.Fill(macros[i], *values[i]);
    return filler.Result();
}

} // namespace tavix::controls
