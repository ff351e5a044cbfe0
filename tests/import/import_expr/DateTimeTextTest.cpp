// The date-time text reader: day counts printed by the oracle script from
// Python's datetime, and the exact errors of parts that are no numbers and
// of impossible dates.
#include "ExprOracle.h"

#include "import/KVIPars.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

using tavix::importer::ParseDateTimeText;

namespace {

class ImportExprDateTimeText : public ::testing::Test {
protected:
    tavix::sys::FormatSettingsGuard guard_{tavix::sys::TFormatSettings::English()};
};

struct DateCase {
    std::string text;
    std::string pattern;
    char dateSep;
    char timeSep;
};

void CheckAgainstOracle(const DateCase& c)
{
    SCOPED_TRACE("text '" + c.text + "' pattern '" + c.pattern + "'");
    const double expected = importtest::Expected(importtest::DateKey(c.text, c.pattern, c.dateSep, c.timeSep));
    double value = -1;
    try {
        value = ParseDateTimeText(c.text, c.pattern, c.dateSep, c.timeSep);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "failed: " << error.what();
        return;
    }
    // Times are whole seconds: far coarser than the tolerance.
    EXPECT_NEAR(value, expected, 1e-9);
}

} // namespace

TEST_F(ImportExprDateTimeText, AgainstPython)
{
    const DateCase cases[] = {
        {"1/2/2020", "DD/MM/YYYY", '/', ':'},
        {"5 MAR 2020 4:30 PM", "D MMM YYYY H:NN", ' ', ':'},
        {"1.1.30", "D.M.YY", '.', ':'},
        {"1.1.80", "D.M.YY", '.', ':'},
        {"31.12.03", "DD.MM.YY", '.', ':'},
        // A year written whole is read whole, not cut to the pattern's letters.
        {"31.12.2003", "DD.MM.YY", '.', ':'},
        {"31.12.2003 10:15", "DD.MM.YY HH:NN", '.', ':'},
        {"31122003", "DDMMYY", '.', ':'},
        {"31.12.2003", "dd.mm.yyyy", '.', ':'},
        {"2003-12-31", "YYYY-MM-DD", '-', ':'},
        {"5 March 2020", "D MMMMM YYYY", ' ', ':'},
        {"5 DECEMBER 2020", "D MMMMMMMM YYYY", ' ', ':'},
        {"12:00 PM", "HH:NN", '.', ':'},
        {"12:00 AM", "HH:NN", '.', ':'},
        {"1:05 PM", "H:NN", '.', ':'},
        {"10:15:30", "HH:NN:SS", '.', ':'},
        {"10.15", "HH.NN", '.', '.'},
        {"", "DD.MM.YYYY", '.', ':'},
        {"abc", "XYZ", '.', ':'},
        {"32.12.2003", "DD.MM.YYYY", '.', ':'},
        {"31.13.2003", "DD.MM.YYYY", '.', ':'},
        {"31.12.2003 25:00", "DD.MM.YYYY HH:NN", '.', ':'},
    };
    for (const DateCase& c : cases) CheckAgainstOracle(c);
}

TEST_F(ImportExprDateTimeText, SystemMonthNamesAndDesignator)
{
    auto& settings = tavix::sys::FormatSettings();
    settings.LongMonthNames[2] = "M\xc3\xa4rz";
    settings.ShortMonthNames[9] = "Okt";
    const double march5 = ParseDateTimeText("5 M\xc3\x84RZ 2020", "D MMMM YYYY", '.', ':');
    EXPECT_EQ(march5, ParseDateTimeText("5 MAR 2020", "D MMM YYYY", '.', ':'));
    EXPECT_EQ(ParseDateTimeText("1 okt 2020", "D MMM YYYY", '.', ':'),
              ParseDateTimeText("1 OCT 2020", "D MMM YYYY", '.', ':'));
    // An unknown month name gives no date.
    EXPECT_EQ(ParseDateTimeText("1 XYZ 2020", "D MMM YYYY", '.', ':'), 0);

    // The system's PM designator, compared with case.
    settings.TimePMString = "nachm.";
    EXPECT_EQ(ParseDateTimeText("1:00 nachm.", "H:NN", '.', ':'), 13.0 / 24);
    EXPECT_EQ(ParseDateTimeText("1:00 PM", "H:NN", '.', ':'), 1.0 / 24);
    settings.TimePMString = "";
    EXPECT_EQ(ParseDateTimeText("1:00 PM", "H:NN", '.', ':'), 13.0 / 24);
    EXPECT_EQ(ParseDateTimeText("1:00 pm", "H:NN", '.', ':'), 1.0 / 24);
}

TEST_F(ImportExprDateTimeText, Errors)
{
    const struct {
        DateCase c;
        std::string message;
    } cases[] = {
        {{"31.02.2003", "DD.MM.YYYY", '.', ':'}, "Invalid argument to date encode"},
        {{"ab.12.2003", "DD.MM.YYYY", '.', ':'}, "'ab' is not a valid integer value"},
        {{"10:xy", "HH:NN", '.', ':'}, "'xy' is not a valid integer value"},
        // A month of two characters is a number, however many bytes they take.
        {{"1.M\xc3\xa4.2020", "D.MM.YYYY", '.', ':'}, "'M\xc3\xa4' is not a valid integer value"},
        {{"24:30", "HH:NN", '.', ':'}, "Invalid argument to time encode"},
    };
    // The platform's time encoding takes 24:00 as the end of the day.
    EXPECT_EQ(ParseDateTimeText("24:00", "HH:NN", '.', ':'), 1.0);
    for (const auto& e : cases) {
        SCOPED_TRACE(e.c.text);
        try {
            ParseDateTimeText(e.c.text, e.c.pattern, e.c.dateSep, e.c.timeSep);
            ADD_FAILURE() << "no error";
        } catch (const tavix::sys::Exception& error) {
            EXPECT_EQ(error.Message(), e.message);
        }
    }
}
