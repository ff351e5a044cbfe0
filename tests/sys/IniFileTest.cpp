// IniFile against golden files and against Python's configparser as an
// independent reader and writer (tests/data/sys/ini_oracle.py), plus hostile
// content, refused writes and the atomic replacement of the file.
#include "platform/sys/Exception.h"
#include "support/BuildPaths.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/TempFiles.h"

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavix::sys;

namespace {

// Checks an INI reader and writer from three sides: byte comparison with golden files, exchange
// with a second implementation, and small handwritten contents with known answers. For the
// exchange, both sides are reduced to an ordered list of Record values. The Python script prints
// them as escaped, tab-separated lines that ParseRecords reads, and OurRecords builds the same
// list through IniFile calls. Comparing the lists therefore checks names, values and order at
// once. The tests work on files in the fixture's own folder, so the stored data files are only
// read.
const std::string kPython = "/usr/bin/python3";
const std::string kDataFolder = tavix::test::SourcePath("/tests/data/sys/");
const std::string kOracle = kDataFolder + "ini_oracle.py";

// A file that cannot be opened gives an empty string, just as an empty file does. Tests that
// compare two results read this way need another check that there was content at all.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Overwrites in place, so an existing file keeps its inode and mode, unlike a write through
// IniFile. The stream closes on return, which makes the bytes visible to the next reader.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs a program without a shell; stdin and stdout from and to files.
int RunProgram(const std::vector<std::string>& args, const std::string& stdinPath,
        const std::string& stdoutPath)
{
    tavix::test::ProgramOptions options;
    options.Input = ReadBytes(stdinPath);
    // The first element is the program and the rest are its arguments, so args must hold at least
    // one element.
    const auto run = tavix::test::RunProgram(args[0], {args.begin() + 1, args.end()}, options);
    WriteBytes(stdoutPath, run.Output);
    return run.ExitStatus;
}

bool HavePython() { return access(kPython.c_str(), X_OK) == 0; }

// A section ("S") or key ("K") record, as the oracle prints them.
struct Record {
    // A section record leaves key and value empty. Both producers do so, otherwise equal sections
    // would compare as different.
    std::string kind, section, key, value;
    // Compares member by member. EXPECT_EQ on two vectors uses it, so a different order of
    // sections or keys fails as well.
    bool operator==(const Record&) const = default;
};

// GoogleTest prints records through this operator when a comparison fails. The cut at 60 bytes
// keeps the 100003-byte value of HostileRecords out of the log; the comparison itself still sees
// the whole value.
std::ostream& operator<<(std::ostream& out, const Record& record)
{
    return out << record.kind << " [" << record.section << "] " << record.key << "="
               << (record.value.size() > 60 ? record.value.substr(0, 60) + "..." : record.value);
}

// Tab and line feed separate fields and records in the exchange format, so they must not appear
// raw inside a field. The backslash is doubled so that Unescape can tell an escape from plain
// text: C:\temp travels as C:\\temp and does not come back with a tab in it.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and falls through to the plain copy below.
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            // Any other character after a backslash stands for itself, which is how a doubled
            // backslash becomes a single one.
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Record> ParseRecords(const std::string& text)
{
    std::vector<Record> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            // Splitting comes before unescaping, so an escaped tab stays inside its field. On the
            // last field tab is npos, and the huge count that results is cut by substr to the rest
            // of the line.
            fields.push_back(Unescape(line.substr(start, tab - start)));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // A section line has only two fields; padding to four gives the empty key and value that
        // OurRecords also uses.
        fields.resize(4);
        records.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return records;
}

// The inverse of ParseRecords: a key record with section Paths, key Data and value x becomes K,
// Paths, Data and x joined by tabs. A record whose kind is not S is written as a key.
std::string FormatRecords(const std::vector<Record>& records)
{
    std::string text;
    for (const Record& r : records)
        text += r.kind == "S" ? "S\t" + Escape(r.section) + "\n"
                              : "K\t" + Escape(r.section) + "\t" + Escape(r.key) + "\t" +
                                    Escape(r.value) + "\n";
    return text;
}

// What IniFile reads from a file, in the oracle's record form.
std::vector<Record> OurRecords(const IniFile& ini)
{
    std::vector<Record> records;
    // The section record comes before its keys, and a section without keys still leaves one, so
    // empty sections take part in the comparison.
    for (const std::string& section : ini.ReadSections()) {
        records.push_back({"S", section, "", ""});
        // A key that is listed but cannot be read back appears with the value <missing>, so the
        // two ways of looking at the file are checked against each other.
        for (const std::string& key : ini.ReadSection(section))
            records.push_back({"K", section, key, ini.ReadString(section, key, "<missing>")});
    }
    return records;
}

// What configparser reads from a file.
std::vector<Record> PythonRecords(const TempFolder& folder, const std::string& iniPath)
{
    std::string out = folder.Path() + "/python.out";
    // EXPECT and not ASSERT, because the fatal macros return without a value and work only in void
    // functions. After a failure the parsing goes on, and the caller's comparison then judges
    // whatever output there is.
    EXPECT_EQ(RunProgram({kPython, kOracle, "read", iniPath}, "/dev/null", out), 0)
        << "configparser could not read " << ReadBytes(iniPath).substr(0, 300);
    return ParseRecords(ReadBytes(out));
}

// Section records are skipped because WriteString creates a section along with its first key. A
// section without keys in the list would therefore never reach the file.
void WriteRecords(IniFile& ini, const std::vector<Record>& records)
{
    for (const Record& r : records)
        if (r.kind == "K")
            ini.WriteString(r.section, r.key, r.value);
}

// Values both a profile file and configparser keep exactly.
std::vector<Record> HostileRecords()
{
    // Order matters, since the list is compared element by element. No value starts or ends with a
    // blank: the reader strips blanks around a value, so such a text could not come back
    // unchanged. Each section has at least one key, as WriteRecords needs.
    return {
        {"S", "Paths", "", ""},
        {"K", "Paths", "Data", "/home/user/data file.kvd"},
        {"K", "Paths", "Windows", "C:\\Program Files\\Tavix\\"},
        {"S", "Hostile [1]", "", ""},
        {"K", "Hostile [1]", "Brackets", "[not a section]"},
        {"K", "Hostile [1]", "Equals", "=a=b=c"},
        {"K", "Hostile [1]", "Semicolon", "; not a comment"},
        {"K", "Hostile [1]", "Hash", "# not a comment either"},
        {"K", "Hostile [1]", "Quotes", "\"double\" and 'single'"},
        {"K", "Hostile [1]", "Percent", "100% %(name)s $HOME"},
        {"K", "Hostile [1]", "Inner Blanks", "a \t b"},
        {"K", "Hostile [1]", "Empty", ""},
        {"K", "Hostile [1]", "Key.With-Punctuation_1", "x"},
        {"S", "Ünïcödé", "", ""},
        {"K", "Ünïcödé", "Grüße", "Ελληνικά, 日本語, emoji 😀"},
        {"K", "Ünïcödé", "Long", std::string(100000, 'x') + "end"},
    };
}

class IniFileTest : public ::testing::Test {
protected:
    // Only joins the names; nothing is created, so a test can also name a file that must not exist
    // yet.
    std::string PathOf(const std::string& name) const { return folder_.Path() + "/" + name; }
    // GoogleTest builds a new fixture object for each test, so tests that use the same file name
    // do not see each other's files.
    TempFolder folder_;
};

} // namespace

// The golden edit sequence: every untouched line, comment and the order stay,
// changed keys keep their spelling, new keys go to the end of their section,
// new sections to the end of the file, and every line ends in CR LF.
TEST_F(IniFileTest, EditsKeepEveryOtherLineAsTheGoldenFileShows)
{
    std::string path = PathOf("settings.ini");
    // The golden input is copied first because every edit below rewrites the file it works on.
    WriteBytes(path, ReadBytes(kDataFolder + "edit-before.ini"));
    IniFile ini(path);
    // Section and key are given in another case than the file uses, so this has to find the
    // existing entry and not append a second one.
    ini.WriteString("general", "LANGUAGE", "Deutsch");
    ini.WriteString("General", "NewKey", "a=b;c]");
    ini.WriteInteger("export", "Count", 42);
    ini.WriteString("New Section", "Name", "Ä é ü");
    ini.DeleteKey("Export", "Filter");
    ini.WriteBool("ümlaut", "Aktiv", true);
    ini.EraseSection("Last");
    EXPECT_EQ(ReadBytes(path), ReadBytes(kDataFolder + "edit-after.ini"));

    // Python is required only after the golden comparison, so the byte check runs on a machine
    // without it too.
    ASSERT_TRUE(HavePython()) << kPython << " is missing: the test profile of scripts/install-deps installs it";
    EXPECT_EQ(PythonRecords(folder_, path), OurRecords(ini));
}

TEST_F(IniFileTest, ReadsTheFileConfigparserWrote)
{
    IniFile ini(kDataFolder + "python-written.ini");
    // The expected records are stored beside the INI file, so this direction needs no Python at
    // run time.
    std::vector<Record> expected = ParseRecords(ReadBytes(kDataFolder + "python-written.tsv"));
    // Guards against a hollow pass: a missing records file reads as empty text, and two empty
    // lists would compare equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(OurRecords(ini), expected);
}

TEST_F(IniFileTest, ConfigparserReadsWhatIniFileWrites)
{
    ASSERT_TRUE(HavePython()) << kPython << " is missing: the test profile of scripts/install-deps installs it";
    std::string path = PathOf("ours.ini");
    IniFile ini(path);
    WriteRecords(ini, HostileRecords());
    // Reading back through IniFile first separates the two causes of failure: if this holds and
    // the next line fails, the readers disagree about the same bytes.
    EXPECT_EQ(OurRecords(ini), HostileRecords());
    EXPECT_EQ(PythonRecords(folder_, path), HostileRecords());
    std::string bytes = ReadBytes(path);
    std::size_t lineFeeds = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ++lineFeeds;
            // The test for i > 0 keeps the look at the preceding byte inside the string when the
            // file starts with a line feed.
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a line ends without CR at " << i;
        }
    }
    // The blank line is missing before the first section, which starts the file, so the sum is 3 +
    // 13 + 2 = 18. The 100003-byte value counts as one line, which shows that it was not wrapped.
    EXPECT_EQ(lineFeeds, 18u);  // 3 sections, 13 keys, a blank line before each new section
}

TEST_F(IniFileTest, ReadsWhatConfigparserWrites)
{
    ASSERT_TRUE(HavePython()) << kPython << " is missing: the test profile of scripts/install-deps installs it";
    std::string records = PathOf("records.tsv");
    std::string path = PathOf("python.ini");
    WriteBytes(records, FormatRecords(HostileRecords()));
    // A fatal check, because IniFile treats a missing file as an empty one and the comparison
    // below would then only report a confusing difference.
    ASSERT_EQ(RunProgram({kPython, kOracle, "write", path}, records, PathOf("write.out")), 0);
    EXPECT_EQ(OurRecords(IniFile(path)), HostileRecords());
}

TEST_F(IniFileTest, HostileContentReadsAsProfileFilesDo)
{
    struct Case {
        const char* what;
        std::string content;
        std::string section, key;
        // No value means that the key must not be found, which differs from a key that is present
        // with an empty text.
        std::optional<std::string> expected;
    };
    // The cases fix the parsing rules by example. A line splits at its first '=', so k=a=b gives k
    // and a=b. A section name runs to the last ']' of its line, so [a]b] names a]b while [S]
    // trailing still names S. Case is ignored for single letters such as Ö and ö, but ß does not
    // match SS. Among duplicates the first one wins.
    const Case cases[] = {
        {"']' in a value", "[S]\r\nk=v]x\r\n", "S", "k", "v]x"},
        {"'=' in a value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"';' line is a comment", "[S]\n;k=commented\nk2=v\n", "S", ";k", std::nullopt},
        {"after a comment", "[S]\n;k=commented\nk2=v\n", "S", "k2", "v"},
        {"';' inside a value", "[S]\nk=v ; not a comment\n", "S", "k", "v ; not a comment"},
        {"empty key", "[S]\n=empty key\n", "S", "", "empty key"},
        {"missing final newline", "[S]\r\nk=v", "S", "k", "v"},
        {"lone CR line ends", "[S]\rk=v\rj=w", "S", "j", "w"},
        {"mixed line ends", "[S]\r\na=1\nb=2\rc=3", "S", "b", "2"},
        {"blanks around", "  [ S ]  \n  k  =  spaced value  \n", "S", "k", "spaced value"},
        {"tabs around", "[S]\n\tk\t=\tv\t\n", "S", "k", "v"},
        {"quotes are raw", "[S]\nk=\"quoted\"\n", "S", "k", "\"quoted\""},
        {"lines before a section", "k=before\n[S]\nk=v\n", "S", "k", "v"},
        {"first duplicate key", "[S]\nk=first\nk=second\n", "S", "k", "first"},
        {"first duplicate section", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "k", "1"},
        {"case-insensitive ASCII", "[Sect]\nKey=v\n", "SECT", "kEY", "v"},
        {"case-insensitive Unicode", "[größe]\nschlüssel=v\n", "GRÖßE", "SCHLÜSSEL", "v"},
        {"no full folding", "[größe]\nk=v\n", "GRÖSSE", "k", std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"header without ']'", "[S\nk=v\n", "S", "k", "v"},
        {"text after ']'", "[S] trailing\nk=v\n", "S", "k", "v"},
        {"line without '='", "[S]\nno equals\nk=v\n", "S", "no equals", std::nullopt},
        {"non-ASCII value", "[S]\nk=caf\xC3\xA9\n", "S", "k", "caf\xC3\xA9"},
        {"invalid UTF-8 kept", "[S]\nk=\xFF\xFE\n", "S", "k", "\xFF\xFE"},
        {"']' in a section name", "[a]b]\nk=v\n", "a]b", "k", "v"},
        {"other section", "[S]\nk=v\n[T]\nj=w\n", "S", "j", std::nullopt},
        {"empty file", "", "S", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string path = PathOf("hostile.ini");
        // The same path is reused with a new IniFile for each case, so nothing read for one case
        // can serve the next.
        WriteBytes(path, c.content);
        IniFile ini(path);
        std::string got = ini.ReadString(c.section, c.key, "<default>");
        EXPECT_EQ(got, c.expected.value_or("<default>")) << c.what;
        // Asked separately, because ReadString alone cannot tell an absent key from one whose
        // value happens to equal the default.
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected.has_value()) << c.what;
    }
}

TEST_F(IniFileTest, LongLinesAndValuesSurvive)
{
    std::string path = PathOf("long.ini");
    // 1 << 20 letters and a seven-character tail make 1048583 bytes. The tail shows whether the
    // end was cut, and its '=', ']' and ';' would upset a parser that looks for them late in a
    // line.
    std::string value = std::string(1 << 20, 'v') + "=]; end";
    // The content ends without a line break, so adding j has to end the line of k first or the two
    // entries would merge.
    WriteBytes(path, "[S]\nk=" + value);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", ""), value);
    ini.WriteString("S", "j", value + "2");
    EXPECT_EQ(ini.ReadString("S", "k", ""), value);
    EXPECT_EQ(ini.ReadString("S", "j", ""), value + "2");
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldNotReadBack)
{
    struct Case {
        std::string section, key, value;
    };
    // Each entry would read back as something else. Blanks at the edge of a name are stripped, '='
    // in a key would move the split, a leading ';' makes a comment and a leading '[' a header. A
    // line break would start a new line, which in the last case adds a whole section. The text
    // with a NUL is built with its length because a plain literal would stop at the NUL.
    const Case cases[] = {
        {"", "k", "v"},        {"a\rb", "k", "v"},      {"a\nb", "k", "v"},
        {" S", "k", "v"},      {"S ", "k", "v"},        {"S", "", "v"},
        {"S", "a=b", "v"},     {"S", ";k", "v"},        {"S", "[k", "v"},
        {"S", " k", "v"},      {"S", "k\r", "v"},       {"S", "k", "a\nb"},
        {"S", "k", "a\rb"},    {"S", "k", std::string("a\0b", 3)},
        {"S", "k", "v\r\n[Injected]\r\nk=evil"},
    };
    std::string path = PathOf("refuse.ini");
    WriteBytes(path, "[S]\r\nk=old\r\n");
    IniFile ini(path);
    for (const Case& c : cases) {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), Exception)
            << "[" << c.section << "] " << c.key << "=" << c.value;
    }
    EXPECT_THROW(ini.CreateSection("a\nb"), Exception);
    // Compared after all the refusals, so no rejected call may have written even a part of its
    // entry.
    EXPECT_EQ(ReadBytes(path), "[S]\r\nk=old\r\n");
}

TEST_F(IniFileTest, TypedValuesFollowTheLibraryRules)
{
    FormatSettingsGuard guard;
    // The float texts in the file use a point, and the reader goes by this setting, so the result
    // must not depend on the machine's own.
    FormatSettings().DecimalSeparator = ".";
    std::string path = PathOf("typed.ini");
    // 2147483648 is one above the largest int32_t, and 12abc starts with digits but is no number
    // as a whole. Both must give the default and not a wrapped or partial result.
    WriteBytes(path, "[T]\nint=42\nneg= -7\nhex=$1F\nhex0x=0x1f\nbad=12abc\nbig=2147483648\n"
                     "zero=0\ntrue=true\nfloat=2.5\nexp=1E3\nempty=\n");
    IniFile ini(path);
    struct IntCase {
        const char* key;
        int32_t expected;
    };
    // The default -1 differs from every value that is expected to parse, so a fallback cannot pass
    // as a success. Both hexadecimal forms give 1 * 16 + 15 = 31.
    for (IntCase c : {IntCase{"int", 42}, {"neg", -7}, {"hex", 31}, {"hex0x", 31}, {"bad", -1},
                      {"big", -1}, {"empty", -1}, {"missing", -1}})
        EXPECT_EQ(ini.ReadInteger("T", c.key, -1), c.expected) << c.key;

    // The stored number is 42, so any integer other than zero counts as true, not just 1.
    EXPECT_TRUE(ini.ReadBool("T", "int", false));
    EXPECT_FALSE(ini.ReadBool("T", "zero", true));
    // A text that is no integer gives the default, as the library reads Booleans.
    EXPECT_TRUE(ini.ReadBool("T", "true", true));
    EXPECT_FALSE(ini.ReadBool("T", "true", false));

    EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "float", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "exp", 0), 1000);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "bad", -1.5), -1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "empty", -1.5), -1.5);

    ini.WriteInteger("W", "i", -123);
    ini.WriteBool("W", "b", true);
    ini.WriteBool("W", "c", false);
    ini.WriteFloat("W", "f", 0.125);
    // Booleans are stored as 1 and 0, which is what lets ReadBool take them back as integers.
    EXPECT_EQ(ini.ReadSectionValues("W"),
              (std::vector<std::string>{"i=-123", "b=1", "c=0", "f=0.125"}));
}

TEST_F(IniFileTest, DatesAndTimesUseTheFormatSettings)
{
    TFormatSettings settings = TFormatSettings::English();
    settings.ShortDateFormat = "dd.mm.yyyy";
    settings.DateSeparator = ".";
    // The long format alone has seconds. The expected text 13:45:30 therefore shows that times are
    // written with it and not with the short format.
    settings.LongTimeFormat = "hh:nn:ss";
    settings.ShortTimeFormat = "hh:nn";
    FormatSettingsGuard guard(settings);
    IniFile ini(PathOf("dates.ini"));
    TDateTime date = EncodeDate(2024, 2, 29);
    TDateTime time = EncodeTime(13, 45, 30, 0);
    ini.WriteDate("D", "date", date);
    ini.WriteTime("D", "time", time);
    // Date and time can be added because whole days are the integer part and the time of day is
    // the fraction: 13:45:30 is 49530 of 86400 seconds, about 0.5733.
    ini.WriteDateTime("D", "both", date + time);
    // Stored as plain text, since no date value could produce it. February 2024 ends on the 29th,
    // so ReadDate has to reject it and give its default.
    ini.WriteString("D", "bad", "31.02.2024");
    EXPECT_EQ(ini.ReadSectionValues("D"),
              (std::vector<std::string>{"date=29.02.2024", "time=13:45:30",
                                        "both=29.02.2024 13:45:30", "bad=31.02.2024"}));
    EXPECT_DOUBLE_EQ(ini.ReadDate("D", "date", 0), date);
    // The tolerance is in days: 1e-9 is below a tenth of a millisecond, while an error of one
    // second would be about 1.2e-5. It allows for rounding in the fraction only.
    EXPECT_NEAR(ini.ReadTime("D", "time", 0), time, 1e-9);
    EXPECT_NEAR(ini.ReadDateTime("D", "both", 0), date + time, 1e-9);
    EXPECT_DOUBLE_EQ(ini.ReadDate("D", "bad", -1), -1);
    EXPECT_DOUBLE_EQ(ini.ReadDate("D", "missing", -2), -2);
}

TEST_F(IniFileTest, SectionsAndKeysAreListedErasedAndDeleted)
{
    std::string path = PathOf("list.ini");
    // Section A appears twice in different case, and key x twice within its first part, so listing
    // and removal can be told apart below.
    WriteBytes(path, "[A]\nx=1\ny = 2\nX=dup\n[B]\n[a]\nz=3\n[C]\nk=v\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B", "C"}));
    // Only the first of the two like-named sections is listed, so z is absent, and the repeated X
    // is left out.
    EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::string>{"x=1", "y=2"}));
    EXPECT_TRUE(ini.ReadSection("missing").empty());
    EXPECT_TRUE(ini.SectionExists("b"));
    EXPECT_FALSE(ini.SectionExists("D"));
    EXPECT_FALSE(ini.ValueExists("B", "x"));

    // Both x=1 and X=dup have to go. If only the first were removed, the second would surface and
    // ValueExists would still be true.
    ini.DeleteKey("A", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_EQ(ini.ReadString("A", "y", ""), "2");
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("A"));
    // The later [a] section is gone too, not just the first [A]. The file was written with bare
    // line feeds, and a write gives the remaining lines CR LF as well.
    EXPECT_EQ(ReadBytes(path), "[B]\r\n[C]\r\nk=v\r\n");

    // Erasing or deleting what is not there leaves the file as it is.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ini.EraseSection("Nothing");
    ini.DeleteKey("C", "nothing");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A write replaces the file by rename and so gives it a new inode. The same inode here means
    // that no write took place, which equal contents alone would not show.
    EXPECT_EQ(before.st_ino, after.st_ino);

    ini.CreateSection("D");
    // Differs from the section just made only in case, so it must find [D] and add nothing.
    ini.CreateSection("d");
    EXPECT_EQ(ReadBytes(path), "[B]\r\n[C]\r\nk=v\r\n\r\n[D]\r\n");
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndTheFirstWriteCreatesIt)
{
    std::string path = PathOf("new.ini");
    // Constructing on a missing path must not fail; the absence shows only as defaults and empty
    // lists.
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", "dflt"), "dflt");
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.WriteString("S", "k", "v");
    EXPECT_EQ(ReadBytes(path), "[S]\r\nk=v\r\n");
}

// Each write replaces the file by rename: no temporary file is left, the
// mode stays, a symbolic link keeps pointing at the (new) file, and another
// IniFile on the same file sees the change at once.
TEST_F(IniFileTest, WritesReplaceTheFileAtomicallyAndAtOnce)
{
    std::string real = PathOf("real.ini");
    std::string link = PathOf("link.ini");
    WriteBytes(real, "[S]\nk=1\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The target is relative, so it is resolved against the folder of the link and not the working
    // directory.
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);

    IniFile writer(link);
    IniFile reader(real);
    // This read comes before the write on purpose: a reader that kept its first result would still
    // answer 1 two lines below.
    EXPECT_EQ(reader.ReadString("S", "k", ""), "1");
    writer.WriteString("S", "k", "2");
    EXPECT_EQ(reader.ReadString("S", "k", ""), "2");

    struct stat info {};
    // lstat looks at the link itself. A rename onto the link's own path would have turned it into
    // a regular file.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions. A new file gets its mode
    // afresh, so 0640 survives only if the writer carries it over.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // The link, its target and the lock file beside the link, nothing else.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        entries.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"link.ini", "link.ini.lock", "real.ini"}))
        << "a temporary file was left behind";

    // A change by another program is seen too.
    WriteBytes(real, "[S]\nk=from elsewhere, longer\n");
    EXPECT_EQ(writer.ReadString("S", "k", ""), "from elsewhere, longer");
}

TEST_F(IniFileTest, FailedWritesReportTheFileAndKeepIt)
{
    // Created outside the try block, because only the write is expected to fail, not the
    // construction.
    IniFile nowhere(PathOf("missing-folder/settings.ini"));
    try {
        nowhere.WriteString("S", "k", "v");
        FAIL() << "writing into a missing folder succeeded";
    } catch (const Exception& e) {
        // The message is searched and not compared whole, so text after the path does not matter.
        EXPECT_NE(e.Message().find("Unable to write to '" + PathOf("missing-folder/settings.ini")),
                  std::string::npos)
            << e.Message();
    }
}

TEST_F(IniFileTest, AFailedReplacementKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    std::string sub = PathOf("locked");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    WriteBytes(sub + "/settings.ini", "[S]\nk=old\n");
    // Mode 0500 still lets files in the folder be opened and read, but no entry can be created or
    // renamed there, which is what a replacement needs.
    ASSERT_EQ(chmod(sub.c_str(), 0500), 0);
    IniFile locked(sub + "/settings.ini");
    EXPECT_THROW(locked.WriteString("S", "k", "new"), Exception);
    EXPECT_EQ(locked.ReadString("S", "k", ""), "old");
    // Write permission is given back so that the contents of the folder can be removed again.
    chmod(sub.c_str(), 0700);
}

TEST_F(IniFileTest, OversizedAndUnreadableFilesFailCleanly)
{
    std::string path = PathOf("huge.ini");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 65 * 1024 * 1024 is 68157440 bytes, enough to pass the reader's size limit. The test relies
    // on the size being refused, not on the content, which is all zero bytes.
    ASSERT_EQ(ftruncate(fd, 65 * 1024 * 1024), 0);  // sparse: no disk space used
    close(fd);
    IniFile ini(path);
    try {
        ini.ReadString("S", "k", "");
        FAIL() << "an oversized file was read";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("too large"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    // A write has to keep the other lines and so depends on reading them. When that read fails,
    // the write must fail too and not start from an empty file.
    EXPECT_THROW(ini.WriteString("S", "k", "v"), Exception);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 65 * 1024 * 1024) << "a failed read must not replace the file";

    // The path names a folder, which exists but cannot be read as a file. It must raise an error
    // and not pass for a missing file with defaults.
    IniFile folder(folder_.Path());
    EXPECT_THROW(folder.ReadString("S", "k", ""), Exception);
}
