// The text writer's default date picture under the locales a new user may
// have: four-digit years in the locale's order, ISO under C/POSIX, read back
// by Python's csv module; a user's own picture is written as chosen.
#include "export/KVE2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatSettings.h"
#include "support/LocaleScope.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {
namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// The second column of every row, as Python's csv module reads the file.
std::vector<std::string> DateColumn(const QString& path)
{
    const char* script =
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter='\\t'))\n"
        "sys.stdout.write('\\n'.join(r[1] for r in rows))\n";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<std::string> dates;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        dates.push_back(line.toStdString());
    return dates;
}

class NewUserWalkTextDatePicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Due", TFieldType::ftDate);
        data_.Open();
        data_.AppendRecord({Variant(1), Variant::FromDate(0.0)});  // 1899-12-30
        data_.AppendRecord({Variant(2), Variant::FromDate(sys::EncodeDate(2030, 12, 31))});
        data_.AppendRecord({Variant(3), Variant::FromDate(sys::EncodeDate(2024, 2, 5))});
        data_.First();
    }

    // Writes the table with the writer's own defaults, read under the settings
    // of the given locale.
    std::vector<std::string> Export(const std::string& locale, const std::string& picture = {})
    {
        const tavix::test::LocaleScope scope(locale.c_str());
        const sys::FormatSettingsGuard guard(sys::TFormatSettings::FromSystemLocale());
        TKVExportToText writer;
        writer.CharacterSet = TCharacterSet::csUTF8;
        writer.AnimatedStatus = false;
        writer.Options.Exclude(TKVOption::soShowMessage);
        writer.ColumnSource = TColumnSource::csDataSet;
        writer.SetDataSet(&data_);
        if (!picture.empty())
            writer.DataFormats.CustomDateTimeFormat = picture;
        writer.FileName = dir_.filePath("dates.txt").toStdString();
        writer.Execute();
        data_.First();
        return DateColumn(dir_.filePath("dates.txt"));
    }

    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

TEST_F(NewUserWalkTextDatePicture, DefaultsKeepTheCenturyInTheLocalesOrder)
{
    struct Case {
        const char* locale;
        std::vector<std::string> dates;
    };
    const Case cases[] = {
        {"C", {"1899-12-30", "2030-12-31", "2024-02-05"}},
        {"POSIX", {"1899-12-30", "2030-12-31", "2024-02-05"}},
        {"en_US.UTF-8", {"12/30/1899", "12/31/2030", "2/5/2024"}},
        {"de_DE.UTF-8", {"30.12.1899", "31.12.2030", "05.02.2024"}},
        {"en_GB.UTF-8", {"30/12/1899", "31/12/2030", "05/02/2024"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Export(c.locale), c.dates) << c.locale;
}

TEST_F(NewUserWalkTextDatePicture, AUsersOwnPictureStaysAsChosen)
{
    // The picture's slash stands for the locale's date separator.
    EXPECT_EQ(Export("en_GB.UTF-8", "dd/mm/yy"), (std::vector<std::string>{"30/12/99", "31/12/30", "05/02/24"}));
    EXPECT_EQ(Export("C", "dd/mm/yy"), (std::vector<std::string>{"30-12-99", "31-12-30", "05-02-24"}));
}

} // namespace
} // namespace tavix::exporter::test
