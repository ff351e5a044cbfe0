// Reading and writing the settings file section by section, in the key order
// the file has always had, so files written by older versions read the same.
#include "app/settings/Settings.h"

#include "app/settings/ConnectionText.h"

#include "platform/sys/IniFile.h"
#include "platform/sys/ProgramFolder.h"

#include "platform/sys/Exception.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <optional>

namespace tavix::app {

namespace {

std::string S(const QString& text)
{
    return text.toStdString();
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Bit i of a byte moves to bit Permutation[i].
constexpr std::array<int, 8> Permutation = {5, 0, 6, 3, 7, 1, 4, 2};

unsigned char Permute(unsigned char byte)
{
    unsigned char result = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (byte & (1u << bit))
            result |= static_cast<unsigned char>(1u << Permutation[static_cast<std::size_t>(bit)]);
    return result;
}

unsigned char Unpermute(unsigned char byte)
{
    unsigned char result = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (byte & (1u << Permutation[static_cast<std::size_t>(bit)]))
            result |= static_cast<unsigned char>(1u << bit);
    return result;
}

void ReadFont(const sys::IniFile& ini, const char* section, TFontSpec& font)
{
    font.Name = Q(ini.ReadString(section, "FontName", S(font.Name)));
    font.CharSet = ini.ReadInteger(section, "FontCharSet", font.CharSet) & 0xFF;
    font.Color = ini.ReadInteger(section, "FontColor", font.Color);
    font.Size = std::clamp(ini.ReadInteger(section, "FontSize", font.Size), MinFontSize, MaxFontSize);
    font.Style = ini.ReadInteger(section, "FontStyle", font.Style) & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
}

void WriteFont(sys::IniFile& ini, const char* section, const TFontSpec& font)
{
    ini.WriteString(section, "FontName", S(font.Name));
    ini.WriteInteger(section, "FontCharSet", font.CharSet);
    ini.WriteInteger(section, "FontColor", font.Color);
    ini.WriteInteger(section, "FontSize", font.Size);
    ini.WriteInteger(section, "FontStyle", font.Style);
}

// Whether the file can hold the text as a value: one line, no NUL.
bool Storable(const QString& text)
{
    return !text.contains('\n') && !text.contains('\r') && !text.contains(QChar(0));
}

// The entry numbers n (1..count) for which "<prefix>n" exists in the section,
// ascending, from one pass over the section's keys: a huge Count costs no
// more than the keys really there.
std::vector<int> PresentEntries(const sys::IniFile& ini, const char* section, const QString& prefix, int count)
{
    std::vector<int> numbers;
    for (const std::string& name : ini.ReadSection(section)) {
        const QString key = QString::fromStdString(name);
        if (key.size() <= prefix.size() || !key.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const QString digits = key.mid(prefix.size());
        const int n = digits.toInt(&ok);
        // Only the spelling the writer uses ("RDBName12", not "RDBName012").
        if (ok && n >= 1 && n <= count && QString::number(n) == digits)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// Runs one entry's writes; a failure is remembered and the save goes on.
template <typename Write>
void WriteEntry(std::optional<sys::Exception>& firstFailure, Write write)
{
    try {
        write();
    } catch (const sys::Exception& e) {
        if (!firstFailure)
            firstFailure = e;
    }
}

std::string Numbered(const char* key, int n)
{
    return key + std::to_string(n);
}

} // namespace

QString DefaultSettingsFileName()
{
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (program.isEmpty())
        program = "tavix";
    return Q(sys::ProgramFolder()) + program + ".INI";
}

QString ScrambleText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QString value;
    for (auto at = bytes.size(); at-- > 0;)
        value += QString::number(Permute(static_cast<unsigned char>(bytes[at]))) + ' ';
    return value;
}

QString UnscrambleText(const QString& value)
{
    QByteArray reversed;
    for (const QString& number : value.split(' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int code = number.toInt(&ok);
        if (!ok)
            return QString();
        reversed.append(static_cast<char>(Unpermute(static_cast<unsigned char>(code & 0xFF))));
    }
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromUtf8(reversed);
}

void ReadSettings(const sys::IniFile& ini, TTavixOptions& options)
{
    ReadFont(ini, "SQLEditor", options.SQLEditorFont);
    options.LiveQuery = ini.ReadBool("SQLEditor", "LiveQuery", options.LiveQuery);
    options.ThreadQuery = ini.ReadBool("SQLEditor", "ThreadQuery", options.ThreadQuery);
    options.ShowTipStartUp = ini.ReadBool("SQLEditor", "ShowTipStartUp", true);
    ReadFont(ini, "Grid", options.GridFont);
    ReadFont(ini, "GridTitle", options.GridTitleFont);

    options.AutoFit = ini.ReadBool("PrintData", "AutoFit", options.AutoFit);
    options.WordWrapHeader = ini.ReadBool("PrintData", "WordWrapHeader", options.WordWrapHeader);
    options.WordWrap = ini.ReadBool("PrintData", "WordWrap", options.WordWrap);
    options.BlankIfZero = ini.ReadBool("PrintData", "BlankIfZero", options.BlankIfZero);
    options.PrintRecNo = std::clamp(ini.ReadInteger("PrintData", "PrintRecNo", options.PrintRecNo), 0, MaxPrintRecNo);
    options.Header = Q(ini.ReadString("PrintData", "Header", S(options.Header)));
    options.Footer = Q(ini.ReadString("PrintData", "Footer", S(options.Footer)));

    // The most recent entries (lowest numbers) first in line for the limit,
    // entered from the last to the first.
    std::vector<int> recent = PresentEntries(ini, "ReOpen", "RDBName", ini.ReadInteger("ReOpen", "Count", 0));
    if (recent.size() > static_cast<std::size_t>(MaxRecentEntries))
        recent.resize(static_cast<std::size_t>(MaxRecentEntries));
    for (auto n = recent.rbegin(); n != recent.rend(); ++n) {
        TDBPickItem item;
        item.DBType = static_cast<std::uint8_t>(ini.ReadInteger("ReOpen", Numbered("RDBType", *n), 0));
        item.DBName = Q(ini.ReadString("ReOpen", Numbered("RDBName", *n), ""));
        item.UserName = UnscrambleText(Q(ini.ReadString("ReOpen", Numbered("RUserName", *n), "")));
        item.Password = UnscrambleText(Q(ini.ReadString("ReOpen", Numbered("RPW", *n), "")));
        item.IsAlias = ini.ReadBool("ReOpen", Numbered("RIsAlias", *n), true);
        item.SQLDialect = ini.ReadInteger("ReOpen", Numbered("RSQLDialect", *n), -1);
        item.Host = Q(ini.ReadString("ReOpen", Numbered("RHost", *n), ""));
        item.Port = ini.ReadInteger("ReOpen", Numbered("RPort", *n), 0);
        item.Protocol = Q(ini.ReadString("ReOpen", Numbered("RProtocol", *n), ""));
        AddRecent(options.RecentList, item);
    }

    std::vector<int> filters = PresentEntries(ini, "Filters", "Filter", ini.ReadInteger("Filters", "Count", 0));
    if (filters.size() > static_cast<std::size_t>(MaxFilterHistory))
        filters.resize(static_cast<std::size_t>(MaxFilterHistory));
    for (int n : filters)
        options.FilterHistory.append(Q(ini.ReadString("Filters", Numbered("Filter", n), "")));
}

void WriteSettings(sys::IniFile& ini, const TTavixOptions& options)
{
    // One rewrite of the file for the whole save, under the lock file.
    sys::IniUpdate update(ini);
    WriteFont(ini, "SQLEditor", options.SQLEditorFont);
    ini.WriteBool("SQLEditor", "LiveQuery", options.LiveQuery);
    ini.WriteBool("SQLEditor", "ThreadQuery", options.ThreadQuery);
    ini.WriteBool("SQLEditor", "ShowTipStartUp", options.ShowTipStartUp);
    WriteFont(ini, "Grid", options.GridFont);
    WriteFont(ini, "GridTitle", options.GridTitleFont);

    ini.WriteBool("PrintData", "AutoFit", options.AutoFit);
    ini.WriteBool("PrintData", "WordWrapHeader", options.WordWrapHeader);
    ini.WriteBool("PrintData", "WordWrap", options.WordWrap);
    ini.WriteBool("PrintData", "BlankIfZero", options.BlankIfZero);
    ini.WriteInteger("PrintData", "PrintRecNo", options.PrintRecNo);
    ini.WriteString("PrintData", "Header", S(options.Header));
    ini.WriteString("PrintData", "Footer", S(options.Footer));

    std::optional<sys::Exception> firstFailure;
    // A profile value ends at its line: an entry with a line break (or a NUL)
    // in a text could not be read back, so it is left out rather than cut.
    std::vector<const TDBPickItem*> storable;
    for (const TDBPickItem& item : options.RecentList)
        if (storable.size() < static_cast<std::size_t>(MaxRecentEntries) && Storable(item.DBName) &&
            Storable(item.UserName) && Storable(item.Host) && Storable(item.Protocol))
            storable.push_back(&item);
    ini.WriteInteger("ReOpen", "Count", static_cast<int32_t>(storable.size()));
    int n = 1;
    for (const TDBPickItem* entry : storable) {
        const TDBPickItem& item = *entry;
        WriteEntry(firstFailure, [&] {
            ini.WriteInteger("ReOpen", Numbered("RDBType", n), item.DBType);
            ini.WriteString("ReOpen", Numbered("RDBName", n), S(StripPasswordKeys(item.DBName)));
            ini.WriteString("ReOpen", Numbered("RUserName", n), S(ScrambleText(item.UserName)));
            // Passwords live in the secret store only; the key stays, empty, so an
            // old password in the file is overwritten.
            ini.WriteString("ReOpen", Numbered("RPW", n), "");
            ini.WriteBool("ReOpen", Numbered("RIsAlias", n), item.IsAlias);
            ini.WriteInteger("ReOpen", Numbered("RSQLDialect", n), item.SQLDialect);
            ini.WriteString("ReOpen", Numbered("RHost", n), S(item.Host));
            ini.WriteInteger("ReOpen", Numbered("RPort", n), item.Port);
            ini.WriteString("ReOpen", Numbered("RProtocol", n), S(item.Protocol));
        });
        ++n;
    }
    // Entries beyond Count stay in the file and are ignored, but a password
    // an old version left in one of them must not stay there. Each value is
    // changed in place in the copy in memory, so even a file with a great
    // many such keys costs one pass and the one rewrite at the end.
    for (const std::string& entry : ini.ReadSectionValues("ReOpen")) {
        const std::size_t equals = entry.find('=');
        const std::string key = entry.substr(0, equals);
        if (key.size() > 3 && QString::fromStdString(key.substr(0, 3)).compare("RPW", Qt::CaseInsensitive) == 0 &&
            equals + 1 < entry.size())
            WriteEntry(firstFailure, [&] { ini.WriteString("ReOpen", key, ""); });
    }

    const int filterCount = std::min(static_cast<int>(options.FilterHistory.size()), MaxFilterHistory);
    ini.WriteInteger("Filters", "Count", filterCount);
    // Line breaks in a filter are blanks to the filter, and the file keeps one
    // line per value; a NUL cannot be kept at all.
    for (n = 1; n <= filterCount; ++n) {
        QString filter = options.FilterHistory[n - 1];
        filter.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ').remove(QChar(0));
        WriteEntry(firstFailure, [&] { ini.WriteString("Filters", Numbered("Filter", n), S(filter)); });
    }
    update.Commit();
    if (firstFailure)
        throw *firstFailure;
}

} // namespace tavix::app
