// Parsing of the "Description|patterns|..." filter syntax and its Qt form.
#include "platform/ui/FileFilter.h"

#include "ui/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavix::ui;

namespace {

// Tests filter strings at three levels: splitting them into descriptions with patterns, turning
// them into Qt name filters, and matching real files with the widened patterns. The first two are
// table-driven, with one named GoogleTest case for each row. The folder test passes parsed
// patterns through the case widening and lists a temporary folder case-sensitively, so a match
// depends on the patterns alone. A last table covers adding a default extension to a path.
struct ParseCase {
    const char* name;
    QString filter;
    std::vector<FileFilter> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; it makes failures show the case name.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SysFileFilterParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SysFileFilterParse, SplitsDescriptionsAndPatterns)
{
    EXPECT_EQ(ParseFileFilter(GetParam().filter), GetParam().expected);
}

// Pairs need both halves: a last description without a pattern is dropped, and so is a pair whose
// pattern is empty. Blanks around patterns go too, so "*.csv; *.prn " gives "*.csv" and "*.prn".
const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"OnePair", "Database files (*.dat)|*.dat", {{"Database files (*.dat)", {"*.dat"}}}},
    {"TwoPairs", "Database files (*.dat)|*.dat|All files|*.*",
     {{"Database files (*.dat)", {"*.dat"}}, {"All files", {"*.*"}}}},
    {"SeveralPatterns", "Text|*.txt;*.csv; *.prn |All|*", {{"Text", {"*.txt", "*.csv", "*.prn"}}, {"All", {"*"}}}},
    {"TrailingSeparator", "Export specification|*.KVE|", {{"Export specification", {"*.KVE"}}}},
    {"DescriptionWithoutPattern", "Text|*.txt|Orphan", {{"Text", {"*.txt"}}}},
    {"EmptyPatternDropsPair", "Nothing||Text|*.txt", {{"Text", {"*.txt"}}}},
    {"EmptyPatternsBetweenSemicolons", "Text|;*.txt;;|", {{"Text", {"*.txt"}}}},
};

// The row's name becomes part of the test name, so it must be unique in the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Sys, SysFileFilterParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct NameFilterCase {
    const char* name;
    QString filter;
    QStringList expected;
};

void PrintTo(const NameFilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class SysFileFilterQt : public ::testing::TestWithParam<NameFilterCase> {};

TEST_P(SysFileFilterQt, DoublesCaseAndKeepsDescriptions)
{
    EXPECT_EQ(QtNameFilters(GetParam().filter), GetParam().expected);
}

// Each pattern appears as written, then in lower case, then in upper case, with repeats skipped:
// "*.Txt" gives three forms, "*.KVE" two and "*.123" one. "*.*" becomes "*", since names without a
// dot must match as well.
const NameFilterCase kNameFilterCases[] = {
    {"LowerCasePattern", "Database files (*.dat)|*.dat", {"Database files (*.dat) (*.dat *.DAT)"}},
    {"UpperCasePattern", "Export specification|*.KVE|", {"Export specification (*.KVE *.kve)"}},
    {"MixedCaseKeptAndDoubled", "Text|*.Txt", {"Text (*.Txt *.txt *.TXT)"}},
    {"SeveralPatterns", "Text|*.txt;*.csv", {"Text (*.txt *.TXT *.csv *.CSV)"}},
    {"StarDotStarMeansEveryFile", "All files (*.*)|*.*", {"All files (*.*) (*)"}},
    {"NoLettersNotDoubled", "Lotus|*.123", {"Lotus (*.123)"}},
    {"RepeatedPatternOnce", "Text|*.txt;*.TXT", {"Text (*.txt *.TXT)"}},
    {"EmptyDescription", "|*.sql", {"(*.sql *.SQL)"}},
    {"PairsInOrder", "Comma-delimited file (*.csv)|*.CSV|Text file (*.txt)|*.TXT|All files (*.*)|*.*",
     {"Comma-delimited file (*.csv) (*.CSV *.csv)", "Text file (*.txt) (*.TXT *.txt)", "All files (*.*) (*)"}},
};

INSTANTIATE_TEST_SUITE_P(Sys, SysFileFilterQt, ::testing::ValuesIn(kNameFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SysFileFilter, DoubledPatternsFindBothCasesOnACaseSensitiveFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"lower.txt", "UPPER.TXT", "Mixed.Txt", "notes.csv", "README"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        // Opening for writing creates the empty file, and the QFile destructor closes it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // QDir with CaseSensitive matches like a plain Linux glob, so this checks the
    // patterns themselves rather than Qt's leniency.
    auto matching = [&dir](const QString& filter) {
        const std::vector<FileFilter> parsed = ParseFileFilter(filter);
        QDir folder(dir.path());
        // front() needs at least one parsed pair, so pass only filters with a description and a
        // pattern.
        QStringList found = folder.entryList(CaseInsensitivePatterns(parsed.front().patterns),
                                             QDir::Files | QDir::CaseSensitive, QDir::Name);
        // This sort is case-sensitive, which puts capitals first and fixes the order the
        // expectations use.
        found.sort();
        return found;
    };
    // "Mixed.Txt" is missing here because only the all-lower and all-upper forms are added;
    // "*.Txt" below finds it through its own spelling.
    EXPECT_EQ(matching("Text files|*.txt"), (QStringList{"UPPER.TXT", "lower.txt"}));
    EXPECT_EQ(matching("Text files|*.TXT"), (QStringList{"UPPER.TXT", "lower.txt"}));
    EXPECT_EQ(matching("Text files|*.Txt"), (QStringList{"Mixed.Txt", "UPPER.TXT", "lower.txt"}));
    // README has no dot and is found only because "*.*" is widened to "*".
    EXPECT_EQ(matching("All files (*.*)|*.*"),
              (QStringList{"Mixed.Txt", "README", "UPPER.TXT", "lower.txt", "notes.csv"}));
}

struct DefaultExtCase {
    QString path;
    QString ext;
    QString expected;
};

TEST(SysFileFilter, DefaultExtOnlyForNamesWithoutExtension)
{
    // The extension may come with or without its dot and keeps its case. Only a dot in the last
    // path part counts, so "/tmp/dir.d/spec" still gets one, while an empty path, a bare folder
    // and an empty extension change nothing.
    const DefaultExtCase cases[] = {
        {"/tmp/spec", "kvi", "/tmp/spec.kvi"},
        {"/tmp/spec", ".kvi", "/tmp/spec.kvi"},
        {"/tmp/spec.kvi", "kvi", "/tmp/spec.kvi"},
        {"/tmp/spec.txt", "kvi", "/tmp/spec.txt"},
        {"/tmp/dir.d/spec", "KVP", "/tmp/dir.d/spec.KVP"},
        {"/tmp/spec", "", "/tmp/spec"},
        {"", "kvi", ""},
        {"/tmp/", "kvi", "/tmp/"},
    };
    for (const DefaultExtCase& c : cases)
        EXPECT_EQ(WithDefaultExt(c.path, c.ext), c.expected) << c.path.toStdString() << " + " << c.ext.toStdString();
}

} // namespace
