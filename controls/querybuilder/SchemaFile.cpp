// Schema files ("*.sch"): the design area written as a whole in its lines and
// read back as a whole. Values that may hold line breaks or blanks at their
// ends are escaped, so a caption can neither split its line nor plant a
// section, and any profile reader sees the same values.
#include "controls/querybuilder/SchemaDesignArea.h"

#include "platform/sys/Exception.h"
#include "platform/sys/StrConv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <optional>
#include <unordered_map>

namespace tavix::controls {

namespace {

// Bounds beyond this are no place on a drawing; they keep the current value.
constexpr int BoundsLimit = 1000000;

QString Escape(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only the outermost character at each end needs a mark. Of two leading blanks the first
        // becomes \s, and the second is then no longer at the end of the written value, so it can
        // stay as it is.
        const bool atEnd = i == 0 || i == text.size() - 1;
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        // A profile reader drops the blanks at either end of a value.
        else if (atEnd && c == QLatin1Char(' '))
            result += QStringLiteral("\\s");
        else if (atEnd && c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else
            result += c;
    }
    return result;
}

// A backslash before any other character stands for itself, so captions of
// files written without escapes ("C:\data") read as they were meant.
QString Unescape(const QString& text)
{
    QString result;
    // Works from left to right in pairs, so the text \\n gives a backslash and the letter n, not a
    // line break. Replacing one mark after another over the whole string would get this wrong.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash that is the last character has no partner and is kept; the size test also
        // keeps the read of text[i + 1] in range.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            result += c;
            continue;
        }
        const QChar next = text[i + 1];
        if (next == QLatin1Char('\\'))
            result += QLatin1Char('\\');
        else if (next == QLatin1Char('r'))
            result += QLatin1Char('\r');
        else if (next == QLatin1Char('n'))
            result += QLatin1Char('\n');
        else if (next == QLatin1Char('s'))
            result += QLatin1Char(' ');
        else if (next == QLatin1Char('t'))
            result += QLatin1Char('\t');
        else {
            // Only the backslash is taken here. The character after it goes through the loop on
            // its own, which is why this branch skips the extra step below.
            result += c;
            continue;
        }
        // Steps over the second character of a recognised pair.
        ++i;
    }
    return result;
}

// Builds the file text in memory, one call per line, in the order of the calls. A value belongs to
// the section opened last, so Section must come before its values.
class TSchemaWriter {
public:
    // The head is written unescaped, so callers must pass plain text; here it is always a fixed
    // word, with numbers in the item, entry and relation heads.
    void Section(const QString& head) { FText += QLatin1Char('[') + head + QStringLiteral("]\r\n"); }
    void Value(const char* key, const QString& value)
    {
        // Every value passes through Escape here, the numbers and flags included, so no caller can
        // write a raw line break.
        FText += QLatin1String(key) + QLatin1Char('=') + Escape(value) + QStringLiteral("\r\n");
    }
    void Value(const char* key, int value) { Value(key, QString::number(value)); }
    void Flag(const char* key, bool value) { Value(key, QString(value ? QLatin1Char('1') : QLatin1Char('0'))); }
    void EmptyLine() { FText += QStringLiteral("\r\n"); }
    // The text becomes UTF-8 only here, matching the decoding in the TSchemaReader constructor.
    QByteArray Bytes() const { return FText.toUtf8(); }

private:
    QString FText;
};

// The file's lines with their sections found once.
class TSchemaReader {
public:
    // Splits at CR LF, a lone CR or a lone LF, so files with other line ends load too.
    explicit TSchemaReader(const QByteArray& bytes)
    {
        const QString text = QString::fromUtf8(bytes);
        qsizetype start = 0;
        // Runs one step past the last character so that a final line without a line break is
        // stored as well. Empty text gives a single empty line.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
                continue;
            FLines.push_back(text.mid(start, i - start));
            // Takes CR LF as one break; without this each pair would add an empty line.
            if (i + 1 < text.size() && text[i] == QLatin1Char('\r') && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        // Maps each whole head line, brackets included, to its line index. try_emplace keeps the
        // first of several equal heads, so a later duplicate section is never looked up.
        for (std::size_t i = 0; i < FLines.size(); ++i)
            if (FLines[i].startsWith(QLatin1Char('[')))
                FSections.try_emplace(FLines[i], i);
    }

    // The value of the first line anywhere whose name is Key; empty when none.
    std::optional<QString> FirstValue(const QString& key) const
    {
        // Ignores sections and returns the raw text without Unescape. SchemaText writes General
        // first, so its counts are met before any other line.
        for (const QString& line : FLines)
            if (const auto value = ValueOf(line, key))
                return value;
        return std::nullopt;
    }

    // Heads must match exactly, case included, whereas keys are compared without regard to case.
    bool HasSection(const QString& head) const { return FSections.contains(QLatin1Char('[') + head + QLatin1Char(']')); }

    // The value in a section, unescaped; nullopt when the key is absent.
    std::optional<QString> Value(const QString& head, const QString& key) const
    {
        const auto found = FSections.find(QLatin1Char('[') + head + QLatin1Char(']'));
        if (found == FSections.end())
            return std::nullopt;
        // The section ends at the next line that starts with a bracket or at the end of the file.
        // A caption such as [Item2] cannot end it, because its line starts with the key.
        for (std::size_t i = found->second + 1; i < FLines.size() && !FLines[i].startsWith(QLatin1Char('[')); ++i)
            if (const auto value = ValueOf(FLines[i], key))
                return Unescape(*value);
        return std::nullopt;
    }

    // An absent key reads as an empty string, so Flag gives false for it and Number raises an
    // error. Use Value or OptionalNumber where absence must be told apart.
    QString Text(const QString& head, const QString& key) const { return Value(head, key).value_or(QString()); }
    bool Flag(const QString& head, const QString& key) const { return Text(head, key) == QLatin1String("1"); }
    // Raises the conversion error for a missing or non-numeric value.
    int Number(const QString& head, const QString& key) const
    {
        return sys::StrToInt(Text(head, key).toStdString());
    }
    // For values a file may lack or hold in a bad form: both cases give nullopt, and the caller
    // keeps its current setting.
    std::optional<int> OptionalNumber(const QString& head, const QString& key) const
    {
        int value = 0;
        if (const auto text = Value(head, key); text && sys::TryStrToInt(text->toStdString(), value))
            return value;
        return std::nullopt;
    }

private:
    static std::optional<QString> ValueOf(const QString& line, const QString& key)
    {
        // Splits at the first equals sign only, so Caption=a=b yields the value a=b. Lines without
        // one, such as heads and empty lines, never match.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).compare(key, Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return line.mid(equals + 1);
    }

    // Not changed after construction, which keeps the indexes in FSections valid.
    std::vector<QString> FLines;
    std::unordered_map<QString, std::size_t> FSections;
};

// A missing, non-numeric or negative count becomes 0, so the loading loops simply do not run.
int CountOf(const TSchemaReader& reader, const char* key)
{
    int value = 0;
    const auto text = reader.FirstValue(QLatin1String(key));
    return text && sys::TryStrToInt(text->toStdString(), value) ? std::max(0, value) : 0;
}

// Reads an enum stored as its number. Count is the number of allowed values, so 6 admits 0 to 5;
// anything else raises an error naming the key and section rather than casting to a value the enum
// lacks.
template <typename Enum>
Enum Ordinal(const TSchemaReader& reader, const QString& head, const char* key, int count)
{
    const int value = reader.Number(head, QLatin1String(key));
    if (value < 0 || value >= count)
        throw sys::EConvertError("Invalid " + std::string(key) + " " + std::to_string(value) + " in ["
                                 + head.toStdString() + "]");
    return static_cast<Enum>(value);
}

// Rebuilds one box and its entries from the sections SchemaText wrote for it. Control type and
// entry indexes are mandatory and raise an error when bad; bounds, font, icon type and entry count
// are optional.
void LoadItem(TSchemaDesignArea& area, const TSchemaReader& reader, int number)
{
    const QString head = QStringLiteral("Item%1").arg(number);
    // Checked before AddItem, so an invalid type raises its error before a box is created.
    const int controlType = reader.Number(head, QStringLiteral("ControlType"));
    if (controlType < ctListBox || controlType > ctIcon)
        throw sys::EConvertError("Invalid ControlType " + std::to_string(controlType) + " in [" + head.toStdString()
                                 + "]");
    // When no box can be created, the item is passed over and loading goes on.
    TSchemaItem* item = area.AddItem(reader.Text(head, QStringLiteral("Caption")), controlType);
    if (!item)
        return;
    item->SetShowCaption(reader.Flag(head, QStringLiteral("ShowCaption")));
    item->SetSizeable(reader.Flag(head, QStringLiteral("Sizeable")));
    item->SetToolWin(reader.Flag(head, QStringLiteral("ToolWin")));
    item->SetBorder(reader.Flag(head, QStringLiteral("Border")));
    // Starts from the geometry the new box already has, so each bound the file lacks keeps that
    // value.
    QRect bounds = item->geometry();
    // Applies a bound only when it is present, numeric and within the limit, both ends included.
    // Left=2000000 is ignored, while Left=-50 is taken.
    auto bound = [&](const char* key, auto setter) {
        if (const auto value = reader.OptionalNumber(head, QLatin1String(key));
            value && *value >= -BoundsLimit && *value <= BoundsLimit)
            setter(*value);
    };
    bound("Left", [&](int v) { bounds.moveLeft(v); });
    bound("Top", [&](int v) { bounds.moveTop(v); });
    // A negative width or height within the limit is raised to 0. Setting the size leaves the left
    // and top edges where they are.
    bound("Width", [&](int v) { bounds.setWidth(std::max(0, v)); });
    bound("Height", [&](int v) { bounds.setHeight(std::max(0, v)); });
    item->setGeometry(bounds);
    // The value holds the font text followed by the box colour. ReadFontText fills the spec and
    // returns what is left over, from which the colour is read.
    if (const auto font = reader.Value(head, QStringLiteral("Font"))) {
        ui::TFontSpec spec = item->Font();
        ui::TColor colour = item->Color();
        bool complete = false;
        const QString rest = ui::ReadFontText(*font, spec, complete).trimmed();
        int value = 0;
        // The colour changes only when the font text was complete and a number follows it;
        // otherwise the box keeps its current colour.
        if (complete && !rest.isEmpty() && sys::TryStrToInt(rest.toStdString(), value))
            colour = value;
        item->SetFont(spec);
        item->SetColor(colour);
    }
    // Only icon boxes are asked for their IconControl, just as when saving. An unknown type leaves
    // the icon as it was created.
    if (controlType == ctIcon)
        if (const auto type = reader.OptionalNumber(head, QStringLiteral("IconType"));
            type && *type >= 0 && *type < IconTypeCount)
            item->IconControl()->SetIconType(static_cast<TSCIconType>(*type));
    const auto subItems = reader.OptionalNumber(head, QStringLiteral("SubItems"));
    // Without a readable count no entries are loaded. With one, the loop also stops at the first
    // missing section, so a count that is too large does no harm.
    for (int s = 1; subItems && s <= *subItems; ++s) {
        // The second number is the entry's own position, not a total: SubItem3of2 is the second
        // entry of the third item.
        const QString subHead = QStringLiteral("SubItem%1of%2").arg(number).arg(s);
        if (!reader.HasSection(subHead))
            break;
        TSchemaSubItem* sub = item->AddSubItem(reader.Text(subHead, QStringLiteral("Caption")), -1,
                                               reader.Flag(subHead, QStringLiteral("Checked")));
        if (!sub)
            continue;
        sub->SetIndex(reader.Number(subHead, QStringLiteral("Index")));
        // The slots 0 to 3 stand for image, selected, overlay and state index, in the order
        // SchemaText writes them.
        sub->SetIndexProperty(0, reader.Number(subHead, QStringLiteral("ImageIndex")));
        sub->SetIndexProperty(1, reader.Number(subHead, QStringLiteral("SelectedIndex")));
        sub->SetIndexProperty(2, reader.Number(subHead, QStringLiteral("OverlayIndex")));
        sub->SetIndexProperty(3, reader.Number(subHead, QStringLiteral("StateIndex")));
        item->SetSubItemLinked(sub, reader.Flag(subHead, QStringLiteral("Linked")));
    }
}

// Joins two boxes that are already loaded, so it must run after all items.
void LoadRelation(TSchemaDesignArea& area, const TSchemaReader& reader, int number)
{
    const QString head = QStringLiteral("Relation%1").arg(number);
    // The file names the ends by caption, not by item number, so the lookup goes through FindItem
    // and its matching rules.
    TSchemaItem* parent = area.FindItem(reader.Text(head, QStringLiteral("ParentItem")));
    TSchemaItem* child = area.FindItem(reader.Text(head, QStringLiteral("ChildItem")));
    // Entry numbers count from 1 in the file and from 0 in the box: 3 means GetSubItem(2). A
    // missing or non-numeric one raises an error, even when the box itself was not found.
    const int parentSub = reader.Number(head, QStringLiteral("ParentSubItem"));
    const int childSub = reader.Number(head, QStringLiteral("ChildSubItem"));
    // A relation naming an item or an entry the file lacks has no ends.
    TSchemaSubItem* parentEntry = parent ? parent->GetSubItem(parentSub - 1) : nullptr;
    TSchemaSubItem* childEntry = child ? child->GetSubItem(childSub - 1) : nullptr;
    if (!parentEntry || !childEntry)
        return;
    // The child entry comes before the parent entry here, the reverse of what the item arguments
    // suggest; both have the same type, so the compiler would not notice a swap.
    TSchemaRelation* relation = area.AddRelation(parent, child, childEntry, parentEntry);
    if (!relation)
        return;
    // The limits 6, 4 and 3 must grow with their enums, or files holding a newer value would be
    // refused on loading.
    relation->SetJoinOperator(Ordinal<TSDRelationOperator>(reader, head, "JoinOperator", 6));
    relation->SetJoinType(Ordinal<TSDRelationJoin>(reader, head, "JoinType", 4));
    relation->SetRelationType(Ordinal<TSDRelationType>(reader, head, "RelationType", 3));
}

} // namespace

// Writes General, then each item followed by its entries, then the relations. Keys and heads must
// match those in LoadItem and LoadRelation, since the two sides share no constants.
QByteArray TSchemaDesignArea::SchemaText() const
{
    TSchemaWriter writer;
    writer.Section(QStringLiteral("General"));
    // Loading takes only ItemCount and RelCount from this section; the other lines are information
    // for people and other programs.
    writer.Value("Copyright", QStringLiteral("Tavix Navigator"));
    writer.Value("WEB", QString());
    writer.Value("EMail", QString());
    writer.Value("App", QCoreApplication::applicationName());
    writer.Value("Saved", QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hh:mm:ss")));
    writer.Value("ItemCount", ItemCount());
    writer.Value("RelCount", RelationCount());
    writer.EmptyLine();
    for (int i = 0; i < ItemCount(); ++i) {
        const TSchemaItem* item = GetItem(i);
        // Sections are numbered from 1 without gaps, which loading relies on because it stops at
        // the first missing number.
        writer.Section(QStringLiteral("Item%1").arg(i + 1));
        writer.Value("ControlType", item->ControlType());
        writer.Value("Caption", item->Caption());
        writer.Flag("ShowCaption", item->ShowCaption());
        writer.Flag("Sizeable", item->Sizeable());
        writer.Flag("ToolWin", item->ToolWin());
        writer.Flag("Border", item->Border());
        writer.Value("Left", item->x());
        writer.Value("Top", item->y());
        writer.Value("Width", item->width());
        writer.Value("Height", item->height());
        if (item->ControlType() == ctIcon)
            writer.Value("IconType", static_cast<int>(item->IconControl()->IconType()));
        const int count = item->SubItemCount();
        writer.Value("SubItems", count);
        writer.Value("Font", ui::FontText(item->Font()) + QLatin1Char(',') + QString::number(item->Color()));
        writer.EmptyLine();
        for (int s = 0; s < count; ++s) {
            const TSchemaSubItem* sub = item->GetSubItem(s);
            writer.Section(QStringLiteral("SubItem%1of%2").arg(i + 1).arg(s + 1));
            writer.Value("Caption", sub->Caption());
            writer.Flag("Checked", sub->Checked());
            writer.Value("Index", sub->Index());
            writer.Value("ImageIndex", sub->ImageIndex());
            writer.Value("SelectedIndex", sub->SelectedIndex());
            writer.Value("OverlayIndex", sub->OverlayIndex());
            writer.Value("StateIndex", sub->StateIndex());
            writer.Flag("Linked", sub->Linked());
            writer.EmptyLine();
        }
    }
    for (int r = 0; r < RelationCount(); ++r) {
        const TSchemaRelation* relation = GetRelation(r);
        writer.Section(QStringLiteral("Relation%1").arg(r + 1));
        writer.Value("ParentItem", relation->ParentItem()->Caption());
        writer.Value("ChildItem", relation->ChildItem()->Caption());
        // Stores the entry's index plus 1; LoadRelation takes the 1 off again.
        writer.Value("ParentSubItem", relation->ParentSubItem()->Index() + 1);
        writer.Value("ChildSubItem", relation->ChildSubItem()->Index() + 1);
        writer.Value("JoinOperator", static_cast<int>(relation->JoinOperator()));
        writer.Value("JoinType", static_cast<int>(relation->JoinType()));
        writer.Value("RelationType", static_cast<int>(relation->RelationType()));
        writer.EmptyLine();
    }
    return writer.Bytes();
}

void TSchemaDesignArea::SaveToStream(QIODevice& Stream) const
{
    const QByteArray bytes = SchemaText();
    // A short write counts as a failure too, not just the -1 that QIODevice returns on an error.
    if (Stream.write(bytes) != bytes.size())
        throw sys::Exception("Stream write error: " + Stream.errorString().toStdString());
}

void TSchemaDesignArea::SaveToFile(const QString& FileName) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. If SaveToStream
    // throws, the object is destroyed without a commit and an existing file keeps its content.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw sys::Exception("Cannot create file \"" + FileName.toStdString() + "\". "
                             + file.errorString().toStdString());
    SaveToStream(file);
    if (!file.commit())
        throw sys::Exception("Cannot create file \"" + FileName.toStdString() + "\". "
                             + file.errorString().toStdString());
}

// Replaces the drawing with the one in the text. Empty text has no counts, so it leaves the area
// cleared.
void TSchemaDesignArea::LoadSchemaText(const QByteArray& text)
{
    BeginUpdate();
    try {
        Clear();
        const TSchemaReader reader(text);
        const int items = CountOf(reader, "ItemCount");
        const int relations = CountOf(reader, "RelCount");
        // Stops at the count or at the first missing section, whichever comes first. All items
        // come before the relations, which look up their ends among them.
        for (int i = 1; i <= items && reader.HasSection(QStringLiteral("Item%1").arg(i)); ++i)
            LoadItem(*this, reader, i);
        for (int r = 1; r <= relations && reader.HasSection(QStringLiteral("Relation%1").arg(r)); ++r)
            LoadRelation(*this, reader, r);
    } catch (...) {
        // Ends the update on the failure path as well, so BeginUpdate stays paired, and then
        // passes the error on to the caller.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TSchemaDesignArea::LoadFromStream(QIODevice& Stream)
{
    // Reads from the stream's current position to its end, so the schema must be the last thing in
    // it.
    LoadSchemaText(Stream.readAll());
}

void TSchemaDesignArea::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw sys::Exception("Cannot open file \"" + FileName.toStdString() + "\". "
                             + file.errorString().toStdString());
    LoadFromStream(file);
}

} // namespace tavix::controls
