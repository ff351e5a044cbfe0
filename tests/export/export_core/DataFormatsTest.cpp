// Data formats from pinned regional settings, the format strings built from
// them, and the shared value routines (table names, floats, escaping, pads).
#include "export/DataFormats.h"
#include "export/ValueTexts.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/FormatSettings.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavix::exporter {
namespace {

// Checks how date, time and number formats come out of pinned settings, and what the shared value
// routines return for chosen inputs. Most checks run from tables: a case holds the inputs and the
// expected result, and the loop applies it to a fresh object. Values are often preset to something
// wrong first, so a routine that leaves its output alone fails. The number test and the graphic
// name test also change process-wide state, the shared format settings and TMPDIR, and each keeps
// that change from reaching later tests.
struct RegionalCase {
    const char* shortDate;
    const char* separator;
    TKVEDateOrder order;
    bool fourDigits;
    // True where day and month are doubled, as in dd.MM.yyyy, and false for single letters, as in
    // M/d/yy.
    bool leadingZeros;
};

TEST(ExportCoreDataFormats, ReadRegionalSettingsFindsTheDateOrder)
{
    // Years always take four digits: a short format's two-digit year would
    // lose the century of every date written.
    const RegionalCase cases[] = {
        {"dd.MM.yyyy", ".", TKVEDateOrder::doDMY, true, true},
        {"M/d/yy", "/", TKVEDateOrder::doMDY, true, false},
        {"yyyy-MM-dd", "-", TKVEDateOrder::doYMD, true, true},
        {"yy/dd/MM", "/", TKVEDateOrder::doYDM, true, true},
        {"d.yyyy.M", ".", TKVEDateOrder::doDYM, true, false},
        {"M-yy-d", "-", TKVEDateOrder::doMYD, true, false},
        // The separators are not found in the format: the order stays MDY.
        {"dd.MM.yyyy", "/", TKVEDateOrder::doMDY, true, true},
        {"dd.MM", ".", TKVEDateOrder::doMDY, true, true},
    };
    // The order follows the parts between separators: "M-yy-d" splits at "-" into month, year, day
    // and gives MYD.
    for (const RegionalCase& c : cases) {
        tavix::sys::TFormatSettings settings = tavix::sys::TFormatSettings::English();
        settings.ShortDateFormat = c.shortDate;
        settings.DateSeparator = c.separator;
        settings.DecimalSeparator = ",";
        settings.CurrencyString = "€";
        TKVEDataFormats formats;
        // Preset to an order other than the MDY fallback, so the last two cases prove that MDY is
        // written and not merely left over.
        formats.DateOrder = TKVEDateOrder::doYDM;
        // A custom format would override the order just read, so reading the settings has to empty
        // it.
        formats.CustomDateTimeFormat = "x";
        // The word for true is no regional setting here and must survive the call.
        formats.BooleanTrue = "Ja";
        formats.ReadRegionalSettings(settings);
        EXPECT_EQ(formats.DateOrder, c.order) << c.shortDate;
        EXPECT_EQ(formats.FourDigitYear, c.fourDigits) << c.shortDate;
        EXPECT_EQ(formats.LeadingZerosInDate, c.leadingZeros) << c.shortDate;
        EXPECT_EQ(formats.DecimalSeparator, ",");
        EXPECT_EQ(formats.CurrencyString, "€");
        EXPECT_TRUE(formats.CustomDateTimeFormat.empty());
        EXPECT_EQ(formats.BooleanTrue, "Ja");
    }
}

// The switches behind one built date format, with the string they must give.
struct FormatCase {
    TKVEDateOrder order;
    const char* separator;
    bool leadingZeros;
    bool fourDigits;
    const char* expected;
};

TEST(ExportCoreDataFormats, GetDateFormatFromTheSettings)
{
    // With four digits off, the year's width follows the leading zeros: YY when they are on, as in
    // YY-DD-MM, and a single Y when they are off, as in M/D/Y.
    const FormatCase cases[] = {
        {TKVEDateOrder::doDMY, ".", true, true, "DD.MM.YYYY"},
        {TKVEDateOrder::doMDY, "/", false, false, "M/D/Y"},
        {TKVEDateOrder::doYMD, "", true, true, "YYYYMMDD"},
        {TKVEDateOrder::doYDM, "-", true, false, "YY-DD-MM"},
        {TKVEDateOrder::doDYM, "/", false, true, "D/YYYY/M"},
        {TKVEDateOrder::doMYD, ".", false, false, "M.Y.D"},
    };
    for (const FormatCase& c : cases) {
        TKVEDataFormats formats;
        formats.DateOrder = c.order;
        formats.DateSeparator = c.separator;
        formats.LeadingZerosInDate = c.leadingZeros;
        formats.FourDigitYear = c.fourDigits;
        // A custom format would be returned in place of the built one, so it has to be empty here.
        formats.CustomDateTimeFormat.clear();
        EXPECT_EQ(formats.GetDateFormat(), c.expected);
    }
}

TEST(ExportCoreDataFormats, CustomFormatAndTimeFormat)
{
    TKVEDataFormats formats;
    formats.TimeSeparator = ":";
    formats.CustomDateTimeFormat = "dd/mm/yyyy";
    // The custom text replaces the built format and comes back in upper case.
    EXPECT_EQ(formats.GetDateFormat(), "DD/MM/YYYY");
    // Minutes are written NN, which keeps them apart from the month's MM.
    EXPECT_EQ(formats.GetTimeFormat(), "HH:NN:SS");
    EXPECT_EQ(formats.GetDateTimeFormat(), "DD/MM/YYYY HH:NN:SS");
    // An empty separator joins the parts directly and leaves no gap.
    formats.TimeSeparator.clear();
    EXPECT_EQ(formats.GetTimeFormat(), "HHNNSS");
}

TEST(ExportCoreDataFormats, GetDataSetTableName)
{
    struct Case {
        const char* tableName;
        const char* sql;
        const char* expected;
    };
    // A published table name wins over the SQL and loses its extension, so orders.db gives orders
    // although the query names Other. A line break ends a name in the SQL just as a space does.
    const Case cases[] = {
        {"", "SELECT * FROM Customer WHERE Id > 5", "Customer"},
        {"", "SELECT * FROM Customer\r\nWHERE Id > 5\r\n", "Customer"},
        {"", "select * from Customer where Id > 5", "select"},
        {"orders.db", "SELECT * FROM Other", "orders"},
        {"", "SELECT a FROM \"Quoted\"", ""},
        {"", "SELECT a FROM [Sales]", ""},
        {"", "SELECT a FROM dbo.Sales", "dbo"},
        {"", "SELECT a FROM Sales", "Sales"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        tavix::db::TCachedDataSet dataSet;
        dataSet.SetPublishedTableName(c.tableName);
        dataSet.SetPublishedSQL(c.sql);
        // The old text must be gone even where no name is found and the expected result is empty.
        std::string result = "stale";
        GetDataSetTableName(&dataSet, result);
        EXPECT_EQ(result, c.expected) << c.sql;
    }
    std::string result = "stale";
    // A null dataset is accepted and clears the result.
    GetDataSetTableName(nullptr, result);
    EXPECT_EQ(result, "");
}

TEST(ExportCoreDataFormats, ParseFloat)
{
    // Taken before the first change, because the decimal separator is shared by the whole process.
    tavix::sys::FormatSettingsGuard guard;
    tavix::sys::FormatSettings().DecimalSeparator = ",";
    // Blank text is not an error: the caller's default comes back.
    EXPECT_EQ(ParseFloat("   ", 7.0), 7.0);
    EXPECT_EQ(ParseFloat("", -1.0), -1.0);
    EXPECT_EQ(ParseFloat("1,5", 0.0), 1.5);
    // With a comma in force the point makes this no number, so the default 9 is returned and not 1
    // or 15.
    EXPECT_EQ(ParseFloat("1.5", 9.0), 9.0);
    // The comma is the decimal sign and E2 multiplies by 100: -2.25 * 100 = -225.
    EXPECT_EQ(ParseFloat("-2,25E2", 0.0), -225.0);
    EXPECT_EQ(ParseFloat("abc", 3.0), 3.0);
    // The separator is looked up at each call, so the text refused above now parses.
    tavix::sys::FormatSettings().DecimalSeparator = ".";
    EXPECT_EQ(ParseFloat("1.5", 0.0), 1.5);
}

TEST(ExportCoreDataFormats, EscapeEntitiesWritesMarkupThatReadsBack)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Line breaks become numeric references because an XML reader would otherwise normalize a
    // literal CR LF pair. Characters beyond ASCII pass through unchanged.
    const Case cases[] = {
        {"line1\r\nline2", "line1&#13;&#10;line2"},
        {"<a href=\"x\">Tom & Jerry's</a>", "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;"},
        {"a|b", "a|b"},
        {"© 25° ±1 ™ ¶", "© 25° ±1 ™ ¶"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string result;
        EscapeEntities(c.text, result);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(ExportCoreDataFormats, GraphicFileNames)
{
    std::string result;
    GraphicFileName("/data/out/report.htm", 3, TKVEGraphicKind::gkBitmap, result);
    // The folder comes from the export file, the number from the index and the extension from the
    // graphic kind.
    EXPECT_EQ(result, "/data/out/img3.bmp");
    GraphicFileName("/data/out/report.htm", 0, TKVEGraphicKind::gkMetafile, result);
    EXPECT_EQ(result, "/data/out/img0.wmf");
    tavix::test::ScratchFolder scratch;
    // Without an export file name the graphic goes to the temporary folder, which is pointed at a
    // scratch folder here.
    setenv("TMPDIR", scratch.Path().c_str(), 1);
    std::string icon, emf;
    GraphicFileName("", 1, TKVEGraphicKind::gkIcon, icon);
    GraphicFileName("", 1, TKVEGraphicKind::gkEnhancedMetafile, emf);
    // Removed before the checks, so that code running later does not inherit the folder.
    unsetenv("TMPDIR");
    // The 4 is the length of "/KVE", the start of the generated name.
    EXPECT_EQ(icon.substr(0, scratch.Path().size() + 4), scratch.Path() + "/KVE");
    EXPECT_TRUE(icon.ends_with(".ico"));
    EXPECT_TRUE(emf.ends_with(".emf"));
    EXPECT_NE(icon, emf);
    // The names are handed over as files already made, so no one else can take them.
    EXPECT_EQ(access(icon.c_str(), F_OK), 0);
    EXPECT_EQ(access(emf.c_str(), F_OK), 0);
}

TEST(ExportCoreDataFormats, TextEncoderByCharacterSet)
{
    // Two characters give two bytes: C4 for the letter and 80 for the euro sign in code page 1252.
    EXPECT_EQ(TKVETextEncoder(TCharacterSet::csANSI_WINDOWS, 1252).Encode("Ä€"), "\xC4\x80");
    EXPECT_EQ(TKVETextEncoder(TCharacterSet::csASCII_MSDOS, 1252).Encode("Ä"), "\x8E");
    EXPECT_EQ(TKVETextEncoder(TCharacterSet::csEBCDIC, 1252).Encode("A1 a"), "\xC1\xF1\x40\x81");
    // A letter the code page lacks raises an error instead of being replaced silently.
    EXPECT_THROW(TKVETextEncoder(TCharacterSet::csANSI_WINDOWS, 1252).Encode("Ж"), tavix::sys::EConvertError);
    std::string oem;
    // The input is already a Windows byte, not UTF-8: C4 becomes 8E, the same letter in the OEM
    // page.
    ToOEM("\xC4", oem);
    EXPECT_EQ(oem, "\x8E");
}

} // namespace
} // namespace tavix::exporter
