// Files written by other programs, imported through the wizard with its
// defaults: a sheet saved by LibreOffice as .xls and as HTML, and a FoxPro
// table with its memo file written by python3-dbf, all from the same awkward
// rows (tests/data/import/foreign_files.py). Every value comes back equal,
// NULL as NULL where the format can hold it.
#include "import/import_wizard/WizardTestSupport.h"
#include "support/BuildPaths.h"

#include "platform/sys/FormatDateTime.h"
#include "support/RunProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

namespace tavix::importer::test {
namespace {

const char* const kNull = "<null>";

std::string Script()
{
    return tavix::test::SourcePath("/tests/data/import/foreign_files.py");
}

// One row as texts: numbers in their shortest exact form, dates as ISO.
using Row = std::vector<std::string>;

std::string NumberText(double value)
{
    return QString::number(value, 'g', 15).toStdString();
}

class ExportImportFidelityForeign : public WizardTest {
protected:
    // The file of that kind ("xls", "html", "dbf"), written by its program.
    std::string Written(const char* kind)
    {
        const tavix::test::ProgramRun write = tavix::test::RunPython({Script(), "write", kind, Path()});
        EXPECT_TRUE(write.Succeeded()) << write.ErrorOutput;
        return File(std::string("people.") + kind);
    }

    // The rows as written, with NULL texts read as empty where the format
    // has no NULL for texts.
    static std::vector<Row> Expected(bool textNullIsEmpty)
    {
        const tavix::test::ProgramRun run = tavix::test::RunPython({Script(), "rows"});
        EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
        const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(run.Output))["rows"].toArray();
        std::vector<Row> expected;
        for (const QJsonValue& row : rows) {
            const QJsonArray v = row.toArray();
            const auto text = [&](int i) {
                if (v[i].isNull())
                    return textNullIsEmpty ? std::string() : std::string(kNull);
                return v[i].toString().toStdString();
            };
            expected.push_back({NumberText(v[0].toDouble()), text(1),
                                v[2].isNull() ? kNull : NumberText(v[2].toDouble()),
                                v[3].isNull() ? kNull : v[3].toString().toStdString(),
                                v[4].isNull() ? kNull : (v[4].toBool() ? "true" : "false"), text(5)});
        }
        return expected;
    }

    void SetUp() override
    {
        WizardTest::SetUp();
        Target.FieldDefs().Add("ID", db::TFieldType::ftInteger);
        Target.FieldDefs().Add("NAME", db::TFieldType::ftString, 60);
        Target.FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
        Target.FieldDefs().Add("DAY", db::TFieldType::ftDate);
        Target.FieldDefs().Add("FLAG", db::TFieldType::ftBoolean);
        Target.FieldDefs().Add("MEMO", db::TFieldType::ftMemo);
        Target.SetName("People");
        Target.CreateDataSet();
        Wizard.SetDataSet(&Target);
    }

    // The user names the file and passes every page with Next, mapping the
    // columns to the fields in their order with the preview's auto-map
    // button on the way, then executes.
    void Import(TTableTypeImport type, const std::string& file)
    {
        Wizard.TableType = type;
        Wizard.SourceFileName = file;
        const TModalResult result = Run([](TfrmKVIWizard& form) {
            for (int guard = 0; guard < 12; ++guard) {
                if (form.imgAutoArrange->isVisible())
                    QTest::mouseClick(form.imgAutoArrange, Qt::LeftButton);
                const int step = form.CurrentStep();
                form.btnNext->click();
                if (form.CurrentStep() == step)
                    break;
            }
            EXPECT_EQ(form.btnCancel->text(), "Execute");
            form.btnCancel->click();
        });
        EXPECT_EQ(result, TModalResult::mrOk);
        EXPECT_EQ(Wizard.Statistic().Result, TKVIResult::irExecuted);
        EXPECT_EQ(Wizard.Statistic().TotalErrors, 0);
    }

    std::vector<Row> Imported(bool textNullIsEmpty)
    {
        std::vector<Row> rows;
        for (Target.First(); !Target.Eof(); Target.Next()) {
            Row row;
            for (int i = 0; i < Target.FieldCount(); ++i) {
                const db::TField& field = *Target.Fields()[i];
                if (field.IsNull()) {
                    const bool text = i == 1 || i == 5;
                    row.push_back(text && textNullIsEmpty ? "" : kNull);
                    continue;
                }
                switch (i) {
                case 0:
                case 2: row.push_back(NumberText(field.AsFloat())); break;
                case 3: row.push_back(sys::FormatDateTime("yyyy-mm-dd", field.AsDateTime())); break;
                case 4: row.push_back(field.AsBoolean() ? "true" : "false"); break;
                default: row.push_back(field.AsString()); break;
                }
            }
            rows.push_back(row);
        }
        return rows;
    }

    db::TCachedDataSet Target;
};

TEST_F(ExportImportFidelityForeign, ASheetSavedAsXlsByLibreOffice)
{
    Import(TTableTypeImport::teXLS, Written("xls"));
    EXPECT_EQ(Imported(false), Expected(false));
}

TEST_F(ExportImportFidelityForeign, ASheetSavedAsHtmlByLibreOffice)
{
    Import(TTableTypeImport::teHTML, Written("html"));
    EXPECT_EQ(Imported(false), Expected(false));
}

TEST_F(ExportImportFidelityForeign, AFoxProTableWithMemosWrittenByPythonDbf)
{
    // A character field and a memo hold no NULL apart from blanks.
    Import(TTableTypeImport::teDBase, Written("dbf"));
    EXPECT_EQ(Imported(true), Expected(true));
}

} // namespace
} // namespace tavix::importer::test
