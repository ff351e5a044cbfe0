// Filter texts run over the Items table double, as text -> records that
// pass: every operator and function a filter can use, with NULLs, prefixes
// and the filter options. Records: Smith, smithers, Jones, ab_c, #5 (NULL
// name), abc.
#include "tests/isam/tarn_base_eval/EvalTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::eval {
namespace {

// Runs filter texts over the Items table and compares the joined labels of the passing records
// with an expected list. Each test hands rows of text and result to ExpectCases, which evaluates
// them through PassingRecords and, where options and text allow it, evaluates them again on the
// tree that was not prepared. The lists are compared as whole strings, so record order matters,
// and a changed value in the Items table can alter rows in several tests.
struct FilterCase {
    const char* Text;
    std::string Passing;
};

// The list for conditions that hold on every record, NULL fields included, such as Name <> 'Smi*'
// when the asterisk is plain text.
const std::string All = "Smith,smithers,Jones,ab_c,#5,abc";

// Failures are reported with EXPECT, so one bad row does not hide those after it, and the filter
// text in the message tells which row it was.
void ExpectCases(const std::vector<FilterCase>& cases, const FilterOptions& options = {})
{
    for (const FilterCase& c : cases) {
        std::string passing;
        // The passing list stays empty when the engine raises an error, so rows that expect no
        // records rely on the error check to tell the two outcomes apart.
        const std::string error = EngineErrorText([&] { passing = PassingRecords(ItemsTable(), c.Text, options); });
        EXPECT_EQ(error, "") << c.Text;
        EXPECT_EQ(passing, c.Passing) << c.Text;
        // The same text unprepared gives the same records: preparation is a
        // plan, never a change of meaning.
        if (!options.CaseInsensitive && !options.NoPartialCompare && std::string(c.Text).find('*') == std::string::npos) {
            // The asterisk test looks for the character and not its role, so Qty * 2 = 50 runs
            // only prepared, just like Name = 'Smi*'.
            FilterOptions direct = options;
            direct.Prepared = false;
            // An engine error in this second run is not turned into text; it leaves the helper as
            // an exception and ends the test.
            EXPECT_EQ(PassingRecords(ItemsTable(), c.Text, direct), c.Passing) << "unprepared: " << c.Text;
        }
    }
}

TEST(TarnBaseEvalFilters, ComparisonsByType)
{
    // Jones has a NULL Qty, so it passes <> but none of the ordering comparisons. Text order
    // follows case: lower-case names sort after 'S', which is why smithers, ab_c and abc pass Name
    // > 'S' while Jones does not. The Big constant 5000000000 does not fit in 32 bits, so that row
    // needs a 64-bit comparison.
    ExpectCases({
        {"Qty = 10", "Smith"},
        {"Qty > 7", "Smith,ab_c"},
        {"Qty >= 7", "Smith,ab_c,#5"},
        {"Qty < 0", "abc"},
        {"Qty <= 0", "smithers,abc"},
        {"Qty <> 10", "smithers,Jones,ab_c,#5,abc"}, // NULL <> 10 holds under the engine's NULL rule
        {"10 < Qty", "ab_c"},
        {"Price > 2.5", "Jones,#5"},
        {"Amount >= 12.34", "Smith,ab_c,abc"},
        {"Amount < 0", "smithers"},
        {"Small < 0", "Smith,#5"},
        {"Big > 5000000000", "#5"},
        {"Big = -1", "smithers"},
        {"Units >= 7", "Smith,ab_c"},
        {"Born = '2004-03-07'", "Smith,#5"},
        {"Born > '2004-12-31'", "smithers"},
        {"At >= '12:00'", "smithers,#5"},
        {"Stamp < '2004-03-07 12:00'", "smithers"},
        {"Stamp >= '2004-12-31'", "Smith,ab_c"},
        {"Name = 'Smith'", "Smith"},
        {"Name > 'S'", "Smith,smithers,ab_c,abc"},
        {"Name = City", ""},
    });
}

TEST(TarnBaseEvalFilters, ArithmeticLogicAndNulls)
{
    // Jones also has a NULL Active: NOT Active passes it, but Active = False does not, so the two
    // forms are not interchangeable. NOT Qty IS NULL negates the whole IS NULL test and passes
    // every record but Jones.
    ExpectCases({
        {"Qty + 5 = 15", "Smith"},
        {"Qty - 5 = 20", "ab_c"},
        {"Qty * 2 = 50", "ab_c"},
        {"Qty / 2 = 5", "Smith"},
        {"-Qty = 3", "abc"},
        {"+Qty = 10", "Smith"},
        {"-Price < 0", "Smith,Jones,#5,abc"},
        {"Price * 2 > 5", "Jones,#5"},
        {"Name || City = 'SmithRome'", "Smith"},
        {"Active", "Smith,ab_c,abc"},
        {"NOT Active", "smithers,Jones,#5"},
        {"Active AND Qty > 10", "ab_c"},
        {"Active OR Qty = 0", "Smith,smithers,ab_c,abc"},
        {"NOT (Active OR Qty = 0)", "Jones,#5"},
        {"Active = False", "smithers,#5"},
        {"Qty IS NULL", "Jones"},
        {"Name IS NULL", "#5"},
        {"City IS NOT NULL", "Smith,smithers,Jones,ab_c,#5"},
        {"Notes IS NULL", "Jones"},
        {"NOT Qty IS NULL", "Smith,smithers,ab_c,#5,abc"},
    });
}

TEST(TarnBaseEvalFilters, LikeAndPrefixes)
{
    // In 'ab_%' the underscore takes one character and the percent sign may take none, so abc
    // passes. 'a_c' matches exactly three characters, so NOT LIKE drops abc but keeps ab_c.
    ExpectCases({
        {"Name LIKE 'smi%'", "Smith,smithers"}, // the prefix form ignores case as LIKE does
        {"Name LIKE 'SMITH%'", "Smith,smithers"},
        {"Name LIKE 'Smith'", "Smith"},
        {"Name LIKE 'ab_%'", "ab_c,abc"}, // "_" is a wildcard, so no prefix compare
        {"Name LIKE 'a%c%'", "ab_c,abc"},
        {"Name LIKE '%'", "Smith,smithers,Jones,ab_c,abc"},
        {"Name LIKE 'ab%%'", "ab_c,abc"},
        {"Name LIKE '%th%'", "Smith,smithers"},
        {"Name NOT LIKE 'smi%'", "Jones,ab_c,#5,abc"}, // a NULL side makes NOT LIKE true
        {"Name NOT LIKE 'a_c'", "Smith,smithers,Jones,ab_c,#5"},
        {"Notes LIKE '%APPLE%'", "Smith,ab_c,abc"},
        {"City LIKE 'ROM%'", "Smith,ab_c,#5"},
        {"City LIKE 'R' || '%'", "Smith,ab_c,#5"},
    });
    // A trailing asterisk makes = a prefix compare that, unlike LIKE, keeps case: 'Smi*' finds
    // Smith and 'smi*' finds smithers.
    ExpectCases({
        {"Name = 'Smi*'", "Smith"},
        {"Name = 'smi*'", "smithers"},
        {"Name <> 'Smi*'", "smithers,Jones,ab_c,#5,abc"},
        {"Name = 'Smith**'", "Smith"},
        {"Name = 'Smi***'", ""}, // not a trailing pattern: compared whole
        {"Name = '*'", ""},      // no prefix left: compared whole, as the literal text
    });
    // With case ignored, <> 'ROME' drops the records holding Rome and also #5, whose city is rome;
    // abc passes because its City is NULL.
    FilterOptions caseInsensitive;
    caseInsensitive.CaseInsensitive = true;
    ExpectCases({{"Name = 'smi*'", "Smith,smithers"}, {"Name = 'SMITH'", "Smith"}, {"City <> 'ROME'", "smithers,Jones,abc"}},
                caseInsensitive);
    // With partial compare off, the asterisk is an ordinary character that no name contains, so =
    // passes nothing and <> passes everything.
    FilterOptions whole;
    whole.NoPartialCompare = true;
    ExpectCases({{"Name = 'Smi*'", ""}, {"Name <> 'Smi*'", All}}, whole);
}

TEST(TarnBaseEvalFilters, StringConstantsNamingColumns)
{
    // Jones has the text City as its city. If the right side of City = 'City' stayed a column, the
    // field would be compared with itself and all records would pass.
    ExpectCases({
        {"'City' = 'Rome'", "Smith,ab_c"}, // the quoted City is the column
        {"Name = 'City'", ""},             // two columns compared: the right one is text again
        {"City = 'City'", "Jones"},
        {"'Name' IS NULL", "#5"},
    });
}

TEST(TarnBaseEvalFilters, InAndBetween)
{
    // Both ends of BETWEEN count: Qty 0 and 10 pass. For Jones, Small + 20 is NULL and so equals
    // its NULL Qty, while #5 passes through the 7. The negated forms let Jones through as well.
    ExpectCases({
        {"Qty IN (0, 10, 99)", "Smith,smithers"},
        {"Qty NOT IN (0, 10)", "Jones,ab_c,#5,abc"},
        {"City IN ('Rome', 'Paris')", "Smith,smithers,ab_c"},
        {"Born IN ('2004-03-07', '2005-01-01')", "Smith,smithers,#5"},
        {"Qty IN (Small + 20, 7)", "Jones,#5"}, // NULL = NULL holds,
        {"Qty BETWEEN 0 AND 10", "Smith,smithers,#5"},
        {"Qty NOT BETWEEN 0 AND 10", "Jones,ab_c,abc"},
        {"Price BETWEEN 2.5 AND 3.75", "Smith,#5"},
        {"Born BETWEEN '2004-03-01' AND '2004-03-31'", "Smith,#5,abc"},
        {"Name BETWEEN 'a' AND 'b'", "ab_c,abc"},
    });
}

TEST(TarnBaseEvalFilters, TextFunctions)
{
    // A start of 0 acts like 1, so two characters from there give 'ab'. The longest name has 8
    // characters, so FROM 9 leaves nothing. Replacing the whole of abc's note with an empty text
    // likewise gives NULL.
    ExpectCases({
        {"UPPER(Name) = 'SMITH'", "Smith"},
        {"LOWER(City) = 'rome'", "Smith,ab_c,#5"},
        {"UPPER(Notes) LIKE '%PEAR'", "smithers,#5"},
        {"SUBSTRING(Name FROM 2 FOR 3) = 'mit'", "Smith,smithers"},
        {"SUBSTRING(Name FROM 4) = 'c'", "ab_c"},
        {"SUBSTRING(Name FROM 0 FOR 2) = 'ab'", "ab_c,abc"},
        {"SUBSTRING(Name FROM 9) IS NULL", All}, // nothing left to take: NULL
        {"SUBSTRING(Name FROM 8) = 's'", "smithers"},
        {"REPLACE('i' WITH 'y' IN Name) = 'Smyth'", "Smith"},
        {"REPLACE('apple' WITH '' IN Notes) = ' '", ""},
        {"REPLACE('APPLE' WITH '' IN Notes) IS NULL", "Jones,abc"},
        {"POS('th' IN Name) = 4", "Smith,smithers"},
        {"POS('x' IN Name) = 0", "Smith,smithers,Jones,ab_c,abc"},
        {"OCCURS('apple' IN Notes) = 2", "ab_c"},
        {"TRIM(BOTH 'a' FROM Name) = 'b_c'", "ab_c"},
        {"TRIM(LEADING 'S' FROM Name) = 'mith'", "Smith"},
        {"TRIM(TRAILING 's' FROM Name) = 'smither'", "smithers"},
        {"LENGTH(Name) = 5", "Smith,Jones"},
        {"LENGTH(Notes) > 10", "Smith,ab_c"},
        {"LENGTH(Name) IS NULL", "#5"},
    });
}

TEST(TarnBaseEvalFilters, ConversionDateAndNumberFunctions)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Week 53 holds both 2004-12-31
    // and 2005-01-01, so a week can cross the year end, and Sunday 2004-03-07 is day 7. Asking a
    // date for its hour or a time for its year gives 0, but a NULL field still fails the
    // comparison.
    ExpectCases({
        {"CAST(Qty AS CHAR(5)) = '25'", "ab_c"},
        {"CAST(Name AS CHAR(3)) = 'smi'", "smithers"},
        {"EXTRACT(YEAR FROM Born) = 2005", "smithers"},
        {"EXTRACT(MONTH FROM Born) = 3", "Smith,#5,abc"},
        {"EXTRACT(DAY FROM Born) = 31", "ab_c"},
        {"EXTRACT(WEEK FROM Born) = 53", "smithers,ab_c"},
        {"EXTRACT(DAYOFWEEK FROM Born) = 7", "Smith,#5"},
        {"EXTRACT(DAYOFYEAR FROM Born) = 366", "ab_c"},
        {"EXTRACT(HOUR FROM At) = 10", "Smith"},
        {"EXTRACT(MINUTE FROM Stamp) = 15", "Smith"},
        {"EXTRACT(SECOND FROM Stamp) = 4", "abc"},
        {"EXTRACT(HOUR FROM Born) = 0", "Smith,smithers,ab_c,#5,abc"},
        {"EXTRACT(YEAR FROM At) = 0", "Smith,smithers,ab_c,#5,abc"},
        {"EXTRACT(HOUR FROM '10:30') = 10", All},
        {"IF(Active THEN Qty ELSE 0) > 5", "Smith,ab_c"},
        {"COALESCE(Qty, 0) = 0", "smithers,Jones"},
        {"COALESCE(Name, City) = 'rome'", "#5"},
        {"COALESCE(Qty, NULL) IS NULL", "Jones"},
        {"IFNULL(Qty, -1, Qty) = -1", "Jones"},
        {"ABS(Qty) = 3", "abc"},
        {"ABS(Price) = 2.5", "Smith,smithers"},
        {"ABS(Amount) = 3.5", "smithers"},
        {"ABS(Small) = 5", "Smith"},
        {"ROUND(Price) = 3", "Smith"},
        {"ROUND(Price) = -3", "smithers"},
        {"ROUND(Price TO 1) = 2.5", "Smith,abc"},
        {"ROUND(Amount TO 0) = 12", "Smith"},
        {"ROUND(Amount) = -4", "smithers"},
        {"TEXTSEARCH('apple' IN Notes)", "Smith,ab_c,abc"},
        {"TEXTSEARCH('apple pie' IN Notes)", "Smith"},
        {"NOT TEXTSEARCH('pear' IN Notes)", "Smith,Jones,ab_c,abc"},
        {"TEXTOCCURS('apple' IN Notes) = 2", "ab_c"},
        {"LASTAUTOINC('Items') = 0", All}, // a cursor owner has no source tables
    });
}

} // namespace
} // namespace tarn::test::eval
