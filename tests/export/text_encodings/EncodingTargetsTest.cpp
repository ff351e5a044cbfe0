// Every export target with rows in five languages under four locales, read
// back by independent readers that are told no encoding: text files come out
// in UTF-8, 8-bit formats in the locale language's Windows page with the
// format's own mark (or the page a format's readers take), the PDF in any
// language, and a text the page cannot hold stops the export before any file
// is made, naming the character, record and field.
#include "support/LocaleScope.h"
#include "support/BuildPaths.h"

#include "export/KVE2DBF.h"
#include "export/KVE2DIF.h"
#include "export/KVE2HTML.h"
#include "export/KVE2LDIF.h"
#include "export/KVE2PDF.h"
#include "export/KVE2SPSS.h"
#include "export/KVE2SQL.h"
#include "export/KVE2SYLK.h"
#include "export/KVE2TXT.h"
#include "export/KVE2WKS.h"
#include "export/KVE2XLS.h"
#include "export/KVE2XML.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextEncoding.h"
#include "platform/ui/DialogScript.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavix::exporter::test {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

struct Language {
    const char* name;
    const char* text;
};

// No commas, quotes or line breaks: only the letters are on trial here.
constexpr Language kLanguages[] = {
    {"German", "Müller aus Zürich"},
    {"Polish", "Łódź i żółć"},
    {"Russian", "Привет мир"},
    {"Greek", "Καλημέρα κόσμε"},
    {"Japanese", "日本語のテキスト"},
};

constexpr const char* kLocales[] = {"de_DE.UTF-8", "pl_PL.UTF-8", "ru_RU.UTF-8", "C.UTF-8"};

using WriterFactory = std::function<std::unique_ptr<TKVExportBaseComponent>()>;

struct Target {
    const char* name;
    const char* ext;
    const char* reader;
    // Every language is written: text files in UTF-8, the PDF through an
    // embedded font.
    bool everyLanguage;
    WriterFactory make;
    // The page of a format that implies its own; 0: the locale's ANSI page.
    int page = 0;
};

template <class Writer>
WriterFactory Make(std::function<void(Writer&)> setUp = {})
{
    return [setUp]() -> std::unique_ptr<TKVExportBaseComponent> {
        auto writer = std::make_unique<Writer>();
        if (setUp)
            setUp(*writer);
        return writer;
    };
}

std::vector<Target> Targets()
{
    return {
        {"Csv", ".csv", "csv", true, Make<TKVExportToText>([](TKVExportToText& w) { w.Separator = ','; })},
        {"Html", ".htm", "html", true, Make<TKVExportToHTML>()},
        {"Xml", ".xml", "xml", true, Make<TKVExportToXML>()},
        {"Sql", ".sql", "sql", true, Make<TKVExportToSQL>([](TKVExportToSQL& w) {
             w.AddCreateTable = true;
             w.SQLQuote = '\'';
             w.TableName = "T";
         })},
        {"Ldif", ".ldif", "ldif", true, Make<TKVExportToLDIF>()},
        // SYLK names no page: its readers here take the locale's character set.
        {"Sylk", ".slk", "lotus", true, Make<TKVExportToSYLK>()},
        {"Xls", ".xls", "xls", false, Make<TKVExportToXLS>()},
        {"Dbf", ".dbf", "dbf", false, Make<TKVExportToDBF>()},
        {"Spss", ".sav", "sav", false, Make<TKVExportToSPSS>()},
        // Worksheet files name no page: their readers take DOS page 850.
        {"Wk1", ".wk1", "lotus", false, Make<TKVExportToWKS>(), 850},
        {"Wq1", ".wq1", "lotus", false, Make<TKVExportToQuattro>(), 850},
        // Nor does DIF, whose readers take Windows 1252.
        {"Dif", ".dif", "lotus", false, Make<TKVExportToDIF>(), 1252},
        // An embedded font shows what the standard fonts' page lacks.
        {"Pdf", ".pdf", "pdf", true, Make<TKVExportToPDF>()},
    };
}

struct ExportRun {
    std::string locale;
    const Language* language;
    QString path;
    bool holds;
    QString message;
};

// The oracle's answer per file: its texts, or why it could not read it.
QJsonObject ReadBack(const char* reader, const QStringList& paths)
{
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    python.setProcessEnvironment(environment);
    python.start("/usr/bin/python3",
                 QStringList{QString::fromStdString(tavix::test::SourcePath("/tests/export/text_encodings/encoding_oracle.py")),
                             QString::fromLatin1(reader)} +
                     paths);
    EXPECT_TRUE(python.waitForFinished(300000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Answers every message box OK and keeps it: whether an export is refused is
// what the test finds out, so the box's kind cannot be scripted beforehand.
class ShownMessages : public tavix::ui::DialogScript {
public:
    std::vector<tavix::ui::MessageRequest> Shown;

    tavix::ui::TModalResult ShowMessageBox(const tavix::ui::MessageRequest& request) override
    {
        Shown.push_back(request);
        return tavix::ui::TModalResult::mrOk;
    }
};

class TextEncodingsExport : public ::testing::TestWithParam<Target> {
protected:
    TextEncodingsExport() : formats_(tavix::sys::TFormatSettings::English()) {}

    // Exports one row in the language under the current locale with the
    // writer's default settings; answers the message of a refusal.
    QString Export(const Target& target, const Language& language, const QString& path)
    {
        tavix::db::TCachedDataSet data;
        data.FieldDefs().Add("ID", TFieldType::ftInteger);
        data.FieldDefs().Add("Name", TFieldType::ftString, 40);
        data.Open();
        data.AppendRecord({Variant(1), Variant(language.text)});
        data.First();
        std::unique_ptr<TKVExportBaseComponent> writer = target.make();
        writer->AnimatedStatus = false;
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&data);
        writer->FileName = path.toStdString();
        writer->Options.Include(TKVOption::soShowMessage);
        ShownMessages dialogs;
        writer->Execute();
        const bool refused = writer->Statistic.Result == TKVEResult::erFailed;
        // A refusal is shown as an error, a clean run as its statement.
        EXPECT_EQ(dialogs.Shown.size(), 1u);
        if (dialogs.Shown.empty())
            return QString();
        EXPECT_EQ(dialogs.Shown.back().type,
                  refused ? tavix::ui::TMsgDlgType::mtError : tavix::ui::TMsgDlgType::mtInformation)
            << dialogs.Shown.back().text.toStdString();
        return refused ? dialogs.Shown.back().text : QString();
    }

    tavix::sys::FormatSettingsGuard formats_;
    QTemporaryDir dir_;
};

TEST_P(TextEncodingsExport, EveryLanguageUnderEveryLocaleReadsBackOrIsRefusedWhole)
{
    const Target& target = GetParam();
    std::vector<ExportRun> runs;
    QStringList written;
    for (const char* locale : kLocales) {
        tavix::test::LocaleScope scope(locale);
        const int page = target.page != 0 ? target.page : tavix::sys::AnsiCodePageOfLocale(locale);
        for (const Language& language : kLanguages) {
            ExportRun run{locale, &language, dir_.filePath(QString("%1-%2%3").arg(locale, language.name, target.ext)),
                    true, {}};
            char32_t c = 0;
            run.holds = target.everyLanguage ||
                        !tavix::sys::FindUnmappable(tavix::sys::CodePageConverter(page), language.text, c);
            run.message = Export(target, language, run.path);
            if (run.holds) {
                EXPECT_TRUE(run.message.isEmpty()) << locale << " " << language.name << ": "
                                                   << run.message.toStdString();
                written << run.path;
            } else {
                const std::string expected = "cannot be represented in code page " + std::to_string(page);
                EXPECT_TRUE(run.message.contains(QString::fromStdString(expected)))
                    << locale << " " << language.name << ": " << run.message.toStdString();
                EXPECT_TRUE(run.message.contains("record 1, field \"Name\"")) << run.message.toStdString();
                EXPECT_FALSE(QFileInfo::exists(run.path)) << "a refused export left " << run.path.toStdString();
            }
            runs.push_back(run);
        }
    }
    const QJsonObject answers = ReadBack(target.reader, written);
    for (const ExportRun& run : runs) {
        if (!run.holds)
            continue;
        const QJsonObject answer = answers[run.path].toObject();
        ASSERT_FALSE(answer.contains("error"))
            << run.locale << " " << run.language->name << ": " << answer["error"].toString().toStdString();
        QStringList texts;
        for (const QJsonValue& text : answer["texts"].toArray())
            texts << text.toString();
        const QString expected = QString::fromUtf8(run.language->text);
        // pdftotext gives words; the others whole values.
        const QString joined = texts.join(' ');
        EXPECT_TRUE(texts.contains(expected) || joined.contains(expected))
            << run.locale << " " << run.language->name << " read back as: " << joined.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(TextEncodingsTargets, TextEncodingsExport, ::testing::ValuesIn(Targets()),
                         [](const ::testing::TestParamInfo<Target>& info) { return info.param.name; });

} // namespace

} // namespace tavix::exporter::test
