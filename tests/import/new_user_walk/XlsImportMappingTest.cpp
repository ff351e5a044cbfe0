// A workbook saved by LibreOffice imported as a new user would, with the
// defaults: the sheet's titles map to the fields of the same names, a sheet
// without titles maps by position, the title row is no record, refused rows
// are not called a success, and a newer .xlsx workbook is named for what it is.
#include "import/KVI2XLS.h"
#include "import/KVXLS.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/ui/DialogScript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

using db::TFieldType;

// Each test reads workbooks that LibreOffice made once for the whole suite from small CSV files,
// and checks what arrives in an in-memory table, in the statistic and in the final message. The
// suite's set-up writes the CSV files and converts them, and a test then picks a workbook by name.
// These rows feed both the files and the comparison, so kExpected has to change along with them.
// The lines are joined as they stand, without quoting, so a value must not contain a comma.
const char* const kRows[] = {
    "1,Anna,first note,2024-01-05,1.5",
    "2,Bert,second note,2024-02-06,2.25",
    "3,Cleo,third note,2024-03-07,3",
    "4,Dana,fourth note,2024-04-08,4.75",
    "5,Emil,fifth note,2024-05-09,5.5",
};

// The same records with the columns in another order, titled.
const char* const kShuffled[] = {
    "AMT,NOTE,ID,TXT,D",
    "1.5,first note,1,Anna,2024-01-05",
    "2.25,second note,2,Bert,2024-02-06",
    "3,third note,3,Cleo,2024-03-07",
    "4.75,fourth note,4,Dana,2024-04-08",
    "5.5,fifth note,5,Emil,2024-05-09",
};

// The folder with the workbooks is shared by the suite because the conversion is slow, while the
// table belongs to the single test: googletest builds a new fixture object for each one.
class NewUserWalkXlsImport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that the folder goes in TearDownTestSuite and not when static objects
        // are destroyed at exit.
        folder_ = new QTemporaryDir();
        const auto write = [](const char* name, const QStringList& lines) {
            QFile file(folder_->filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // join puts line breaks only between the lines, so the last line gets its own here.
            file.write(lines.join("\n").toUtf8() + "\n");
        };
        QStringList plain;
        for (const char* row : kRows)
            plain << row;
        // Six lines, of which five are records; the untitled file below has the same five and
        // nothing else.
        write("titled.csv", QStringList{"ID,TXT,NOTE,D,AMT"} + plain);
        write("untitled.csv", plain);
        QStringList shuffled;
        for (const char* row : kShuffled)
            shuffled << row;
        write("shuffled.csv", shuffled);
        // The key "x2" is no integer, so the ID field cannot take it; the rows before and after it
        // are good, which gives three records, two added and one error.
        write("refused.csv", QStringList{"ID,TXT,NOTE,D,AMT", kRows[0], "x2,Bert,bad key,2024-02-06,2.25", kRows[2]});
        Convert("xls", {"titled.csv", "untitled.csv", "shuffled.csv", "refused.csv"});
        Convert("xlsx", {"titled.csv"});
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    // LibreOffice writes the workbooks from the CSV files, with a profile
    // of its own so that parallel runs do not share one.
    static void Convert(const char* format, const QStringList& files)
    {
        // The profile lies inside the suite's folder and is therefore removed together with the
        // workbooks.
        QStringList arguments{"-env:UserInstallation=file://" + folder_->filePath("profile"), "--headless",
                              "--infilter=CSV:44,34,76,1", "--convert-to", format, "--outdir", folder_->path()};
        for (const QString& file : files)
            arguments << folder_->filePath(file);
        QProcess office;
        office.start("libreoffice", arguments);
        // The limit is in milliseconds, so three minutes for all files of one call. It also
        // returns false when the program could not be started.
        ASSERT_TRUE(office.waitForFinished(180000));
        for (const QString& file : files) {
            // Only the last suffix is replaced: "titled.csv" becomes "titled.xls". The existence
            // of this file, not an exit code, is what proves the conversion.
            const QString made = folder_->filePath(QFileInfo(file).completeBaseName() + "." + format);
            ASSERT_TRUE(QFile::exists(made)) << office.readAllStandardError().toStdString();
        }
    }

    // The fields stand in the column order of kRows. The untitled workbook depends on that, since
    // its columns can be matched by position only.
    void SetUp() override
    {
        table_.FieldDefs().Add("ID", TFieldType::ftInteger);
        table_.FieldDefs().Add("TXT", TFieldType::ftString, 20);
        table_.FieldDefs().Add("NOTE", TFieldType::ftString, 40);
        table_.FieldDefs().Add("D", TFieldType::ftDate);
        table_.FieldDefs().Add("AMT", TFieldType::ftFloat);
        table_.Open();
    }

    // Runs the import with its defaults and returns the final message.
    QString Import(const char* workbook, std::vector<std::string>* mappings = nullptr)
    {
        TKVImportFromXLS importer;
        importer.AnimatedStatus = false;
        importer.Options.Include(TKVIOption::soShowMessage);
        importer.SourceFileName = folder_->filePath(workbook).toStdString();
        importer.SetDataSet(&table_);
        // Asked for before Execute and after the file and the dataset are set, as the proposal
        // depends on both. The importer is given no mappings here, so the run itself works with
        // its defaults.
        if (mappings)
            *mappings = importer.AutomaticMappings();
        QString shown;
        ui::DialogScript dialogs;
        // The script must exist before Execute, because the message appears during the run. It
        // answers OK and keeps the text for the caller.
        dialogs.ExpectMessage(ui::TMsgDlgType::mtInformation, QString(), [&](const ui::MessageRequest& request) {
            shown = request.text;
            return ui::TModalResult::mrOk;
        });
        importer.Execute();
        // Copied into the fixture because the importer ends with this method.
        statistic_ = importer.Statistic();
        return shown;
    }

    // The records as "ID TXT NOTE yyyy-mm-dd AMT".
    std::vector<std::string> Records()
    {
        std::vector<std::string> records;
        table_.First();
        while (!table_.Eof()) {
            const std::string key = table_.FieldByName("ID")->IsNull() ? "NULL" : table_.FieldByName("ID")->AsString();
            // A NULL date leaves the three parts at zero and is shown as 0000-00-00, so a lost
            // date fails the comparison instead of raising an error.
            int y = 0, m = 0, d = 0;
            if (!table_.FieldByName("D")->IsNull())
                sys::DecodeDate(table_.FieldByName("D")->AsDateTime(), y, m, d);
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
            records.push_back(key + " " + table_.FieldByName("TXT")->AsString() + " " +
                              table_.FieldByName("NOTE")->AsString() + " " + date + " " +
                              table_.FieldByName("AMT")->AsString());
            table_.Next();
        }
        return records;
    }

    static inline QTemporaryDir* folder_ = nullptr;
    db::TCachedDataSet table_;
    TKVIStatistic statistic_;
};

// One list serves all three workbooks: whatever the column order in the sheet, each value has to
// end up in its own field.
const std::vector<std::string> kExpected = {
    "1 Anna first note 2024-01-05 1.5", "2 Bert second note 2024-02-06 2.25", "3 Cleo third note 2024-03-07 3",
    "4 Dana fourth note 2024-04-08 4.75", "5 Emil fifth note 2024-05-09 5.5",
};

TEST_F(NewUserWalkXlsImport, TitlesOrPositionsMapEveryFieldAndOnlyDataRowsCount)
{
    struct Case {
        const char* workbook;
        std::vector<std::string> mappings;
    };
    // Fields are mapped to column letters. The shuffled sheet is titled AMT, NOTE, ID, TXT, D in
    // columns A to E, so ID is read from C and AMT from A.
    const Case cases[] = {
        {"titled.xls", {"ID=A", "TXT=B", "NOTE=C", "D=D", "AMT=E"}},
        {"untitled.xls", {"ID=A", "TXT=B", "NOTE=C", "D=D", "AMT=E"}},
        {"shuffled.xls", {"ID=C", "TXT=D", "NOTE=B", "D=E", "AMT=A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workbook);
        // The three cases share the table of this one test, so the records of the case before have
        // to go first.
        table_.EmptyDataSet();
        std::vector<std::string> mappings;
        const QString message = Import(c.workbook, &mappings);
        EXPECT_EQ(mappings, c.mappings);
        EXPECT_EQ(Records(), kExpected);
        EXPECT_TRUE(message.startsWith("The data import process has completed successfully.")) << message.toStdString();
        // Five for the titled sheets shows that the title row was not counted; five for the
        // untitled one shows that its first record was not taken for titles.
        EXPECT_EQ(statistic_.TotalCount, 5);
        EXPECT_EQ(statistic_.TotalAdded, 5);
        EXPECT_EQ(statistic_.TotalErrors, 0);
    }
}

TEST_F(NewUserWalkXlsImport, RefusedRowsAreNoSuccess)
{
    // Import() is not used here because it expects an information message, and this run has to end
    // with a warning.
    ui::DialogScript dialogs;
    QString shown;
    dialogs.ExpectMessage(ui::TMsgDlgType::mtWarning, QString(), [&](const ui::MessageRequest& request) {
        shown = request.text;
        return ui::TModalResult::mrOk;
    });
    TKVImportFromXLS importer;
    importer.AnimatedStatus = false;
    importer.Options.Include(TKVIOption::soShowMessage);
    importer.SourceFileName = folder_->filePath("refused.xls").toStdString();
    importer.SetDataSet(&table_);
    importer.Execute();
    EXPECT_FALSE(shown.contains("completed successfully")) << shown.toStdString();
    // The full stop belongs to the check: without it "refused: 10" would pass too.
    EXPECT_TRUE(shown.contains("refused: 1.")) << shown.toStdString();
    EXPECT_EQ(importer.Statistic().TotalCount, 3);
    EXPECT_EQ(importer.Statistic().TotalAdded, 2);
    EXPECT_EQ(importer.Statistic().TotalErrors, 1);
}

TEST_F(NewUserWalkXlsImport, AnXlsxWorkbookIsNamedWithWhatToDo)
{
    TMSExcel reader;
    try {
        reader.LoadFromFile(folder_->filePath("titled.xlsx").toStdString());
        // Reached only if no exception came.
        ADD_FAILURE() << "an .xlsx workbook was read";
    } catch (const std::exception& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Excel 2007 or later workbook (.xlsx)"), std::string::npos) << text;
        EXPECT_NE(text.find("Save it as an Excel 97-2003 workbook (.xls)"), std::string::npos) << text;
    }
}

} // namespace
} // namespace tavix::importer::test
