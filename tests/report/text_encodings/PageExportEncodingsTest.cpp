// Every page exporter that writes text, with a report row in five languages
// under four locales, read back by independent readers told no encoding:
// text files come out in UTF-8, the PDF and the Windows metafile show every
// text (an embedded font, another character set, a picture), and the 8-bit
// worksheets hold their page's texts or refuse the export before any file
// is made, naming the character. No "?" stands for a letter anywhere.
#include "report/report_docexport/DocTestSupport.h"
#include "support/BuildPaths.h"
#include "support/LocaleScope.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"
#include "report/CsvExport.h"
#include "report/MetafileExport.h"
#include "report/PdfExport.h"
#include "report/TextExport.h"
#include "report/WorksheetExport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavix::report {
namespace {

// Runs every page exporter over six texts under four locales and checks that a text either reads
// back whole or is refused with no file left behind. For each pair the test first works out from
// the target's code page whether the text fits, then exports a two-row grid and compares the
// outcome with that. The files of the accepted pairs go to one Python reader call after the loops,
// and its answer is checked path by path. A further format needs an entry in Targets and a reader
// name the script knows.
struct Language {
    const char* name;
    const char* text;
};

constexpr Language kLanguages[] = {
    {"German", "Müller aus Zürich"},
    {"Polish", "Łódź i żółć"},
    {"Russian", "Привет мир"},
    {"Greek", "Καλημέρα κόσμε"},
    {"Japanese", "日本語のテキスト"},
    // A preview footer's text: the numero sign is in no Western page.
    {"NumeroSign", "page №1/bar №1"},
};

// Only a target with page -1 gets its expectation from the locale; for the others the same texts
// must be accepted under all four.
constexpr const char* kLocales[] = {"de_DE.UTF-8", "pl_PL.UTF-8", "ru_RU.UTF-8", "C.UTF-8"};

struct Target {
    const char* name;
    const char* ext;
    // Handed to the Python script unchanged to choose how the file is read; Wk1 and Wq1 share one
    // reader.
    const char* reader;
    // A factory instead of an exporter, so that each pair of locale and text starts with a new
    // object.
    std::function<std::unique_ptr<TKVRExport>()> make;
    // The page an 8-bit format holds its texts in: -1 the locale's ANSI
    // page, 0 none (every text is shown).
    int page;
};

// The pointer to T converts to the base pointer that the function type returns, so T must derive
// from TKVRExport and have a default constructor.
template <class T>
std::function<std::unique_ptr<TKVRExport>()> Make() {
    return [] { return std::make_unique<T>(); };
}

std::vector<Target> Targets() {
    return {
        {"Txt", ".txt", "text", Make<TKVRExportToText>(), 0},
        {"Csv", ".csv", "csv;", Make<TKVRExportToCSV>(), 0},
        {"Pdf", ".pdf", "pdf", Make<TKVRExportToPDF>(), 0},
        {"Wmf", ".wmf", "picture", Make<TKVRExportToWMF>(), 0},
        {"Xls", ".xls", "xls", Make<TKVRExportToExcel>(), -1},
        {"Wk1", ".wk1", "lotus", Make<TKVRExportToLotus>(), TKVRExportToLotus::kLotusCodePage},
        {"Wq1", ".wq1", "lotus", Make<TKVRExportToQuattroPro>(), TKVRExportToLotus::kLotusCodePage},
    };
}

// One export and its expected outcome. The pointers lead into the constant arrays above and so
// stay valid after the loops; holds is the prediction, not what the exporter did.
struct Written {
    const char* locale;
    const Language* language;
    QString path;
    bool holds;
};

// The answer is one object keyed by file path, so a lookup must use the same string that was
// passed in paths.
QJsonObject ReadBack(const char* reader, const QStringList& paths) {
    const auto result = emf::testing::RunOracle(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QString::fromStdString(tavix::test::SourcePath("/tests/export/text_encodings/encoding_oracle.py")),
                    QString::fromLatin1(reader)} +
            paths,
        300000);
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    return QJsonDocument::fromJson(result.Out).object();
}

class TextEncodingsPageExport : public ::testing::TestWithParam<Target> {};

TEST_P(TextEncodingsPageExport, EveryLanguageReadsBackOrIsRefusedBeforeTheFile) {
    const Target& target = GetParam();
    QTemporaryDir dir;
    std::vector<Written> runs;
    QStringList written;
    for (const char* locale : kLocales) {
        // Must be in place before the export runs. It ends with each pass of the outer loop, so
        // the files are read back outside it.
        tavix::test::LocaleScope scope(locale);
        const int page = target.page < 0 ? sys::AnsiCodePageOfLocale(locale) : target.page;
        for (const Language& language : kLanguages) {
            SCOPED_TRACE(std::string(locale) + " " + language.name);
            // Locale and language are both part of the name, as in de_DE.UTF-8-German.txt, so the
            // 24 runs of a target cannot overwrite one another.
            Written run{locale, &language, dir.filePath(QString("%1-%2%3").arg(locale, language.name, target.ext)), true};
            char32_t c = 0;
            // Worked out from the code page alone, before the exporter runs. Russian under a
            // locale whose ANSI page has no Cyrillic gives false for Xls; page 0 gives true for
            // every text.
            run.holds = page == 0 || !sys::FindUnmappable(sys::CodePageConverter(page), language.text, c);
            QString refusal;
            try {
                testing::RunExport(target.make(),
                                   {{testing::GridSheet({{QStringLiteral("ID"), QStringLiteral("Name")},
                                                         {QStringLiteral("1"), QString::fromUtf8(language.text)}},
                                                        100)}},
                                   run.path.toStdString(), false);
            } catch (const sys::Exception& error) {
                refusal = QString::fromStdString(error.Message());
            }
            if (run.holds) {
                EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
                written << run.path;
            } else {
                EXPECT_TRUE(refusal.contains(QString("cannot be represented in code page %1").arg(page)))
                    << refusal.toStdString();
                // The message must quote the whole text, which tells the reader which cell stopped
                // the export.
                EXPECT_TRUE(refusal.contains(QString::fromUtf8(language.text))) << refusal.toStdString();
                EXPECT_FALSE(QFileInfo::exists(run.path)) << "a refused export left " << run.path.toStdString();
            }
            runs.push_back(run);
        }
    }
    const QJsonObject answers = ReadBack(target.reader, written);
    for (const Written& run : runs) {
        if (!run.holds)
            continue;
        SCOPED_TRACE(std::string(run.locale) + " " + run.language->name);
        // A path absent from the answer gives an empty object. That has no error entry, but the
        // text checks below then fail.
        const QJsonObject answer = answers[run.path].toObject();
        ASSERT_FALSE(answer.contains("error")) << answer["error"].toString().toStdString();
        QStringList texts;
        for (const QJsonValue& text : answer["texts"].toArray())
            texts << text.toString();
        const QString expected = QString::fromUtf8(run.language->text);
        const QString joined = texts.join(' ');
        // A reader may return a cell whole, inside a longer text or cut at the blanks. The joined
        // form covers the last two: Müller, aus and Zürich become the full text again.
        EXPECT_TRUE(texts.contains(expected) || joined.contains(expected)) << joined.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Name")) || joined.contains(QStringLiteral("Name")))
            << joined.toStdString();
        // No exported text or caption contains a question mark, so one found here stands for a
        // lost letter.
        EXPECT_FALSE(joined.contains('?')) << joined.toStdString();
    }
}

// The target names become part of the test names, so they must be unique and hold only letters,
// digits and underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(TextEncodingsPageExporters, TextEncodingsPageExport, ::testing::ValuesIn(Targets()),
                         [](const ::testing::TestParamInfo<Target>& info) { return info.param.name; });

} // namespace
} // namespace tavix::report
