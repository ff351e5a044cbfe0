// FormatDateTime reads a picture once and keeps its steps; every picture of
// a table (numbers, separators, quoted text, nested formats, the c group,
// 12-hour clocks, names and designators left to the letter walk) under
// several settings, over dates from year 1 to 9999 with and without a time
// of day, must give the text of the picture walked letter by letter.
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tavix::sys {
namespace {

TEST(PipelineSpeedDatePictures, KeptPicturesWriteWhatTheLetterWalkWrites)
{
    const char* const pictures[] = {
        "",   "c",      "yyyy-mm-dd hh:nn:ss", "yyyy-mm-dd hh:nn:ss.zzz", "d/m/yy", "dd.mm.yyyy", "m/d/yyyy h:nn",
        "ddddd", "dddddd", "ddddd tt", "t", "tt", "h:mm", "hh:mm:ss", "h:nn am/pm", "hh a/p", "ampm h",
        "yy yyy yyyyy", "e ee g gg", "z zz zzz zzzz", "'Day' d 'of' m", "\"quoted \"\"x\" yyyy", "x q b",
        "mmm mmmm", "ddd dddd", "aaa aaaa", "hh 'h' nn", "h m s", "hmm", "yyyymmddhhnnss", "c c", "/:/:",
        "'unclosed", "mmmmm", "ddddddd", "a", "ampm", "h:nn:ss AMPM", "hh:nn AM/PM h", "h A/P hh",
        "A/P h am/pm", "t ampm", "h:nn:ss a", "hampm", "am/p",
    };
    TFormatSettings german = TFormatSettings::English();
    german.DateSeparator = ".";
    german.TimeSeparator = ".";
    german.ShortDateFormat = "dd.mm.yyyy";
    german.LongTimeFormat = "hh:nn:ss 'Uhr'";
    german.ShortTimeFormat = "hh:nn";
    german.LongDateFormat = "dddd, d. mmmm yyyy";
    german.TimeAMString = "vormittags";
    german.TimePMString = "nachm.";
    TFormatSettings nestedC = TFormatSettings::English();
    nestedC.ShortDateFormat = "c";
    nestedC.LongTimeFormat = "tt";
    nestedC.DateSeparator = " - ";
    std::vector<double> values = {0, -1, 1, 0.5, 2.75, -693593, -693593.5, 2958465, 2958465.999988426,
                                  45000.000011574, 36526.999988426, -0.25};
    std::mt19937_64 random(93);
    std::uniform_real_distribution<double> span(-693593.0, 2958465.0);
    for (int i = 0; i < 400; ++i) {
        const double day = std::floor(span(random));
        values.push_back(i % 3 == 0 ? day : std::round((day + std::fmod(i * 0.37, 1.0)) * 86400000) / 86400000);
    }
    for (const TFormatSettings& settings : {TFormatSettings::English(), german, nestedC}) {
        const FormatSettingsGuard guard(settings);
        for (const char* picture : pictures)
            for (double value : values)
                // Twice: the first call reads the picture, the second uses it kept.
                for (int pass = 0; pass < 2; ++pass)
                    ASSERT_EQ(FormatDateTime(picture, value), FormatDateTimeByWalking(picture, value))
                        << "picture '" << picture << "' value " << value;
    }
}

// Kept pictures write numbers as digit pairs and copy texts in fixed-size
// blocks: at the edges of rounding and of the calendar (milliseconds a hair
// either side of a half, the last millisecond of a day, before year 1,
// before 1900, after 9999, negative date-times), one letter at a time and
// in pictures mixing them with texts of every length, the text is the
// letter walk's.
TEST(PipelineSpeedDatePictures, EveryLetterAtTheEdgesOfRoundingAndCalendar)
{
    const char* const pictures[] = {
        "y", "yy", "yyyy", "yyyyy", "e", "ee", "g", "m", "mm", "mmm", "mmmm", "d", "dd", "ddd", "dddd", "ddddd",
        "dddddd", "h", "hh", "n", "nn", "s", "ss", "z", "zzz", "t", "tt", "c", "am/pm", "a/p", "ampm", "aaa", "aaaa",
        "h:m", "hh:mm", "h am/pm", "hh:nn:ss.zzz a/p", "d/m/y h:n:s.z", "'a long literal text' d 'x' m 'twelve chars' y",
        "yyyy-mm-dd\"T\"hh:nn:ss.zzz", "c 'after'",
        // Every number of a fixed width: one text with the numbers laid in.
        "yy-mm-dd hh:nn:ss.zzz", "dd.mm.yyyy hh:nn", "yyyymmdd", "'at' hh:nn:ss 'on' yyyy",
    };
    TFormatSettings longTexts = TFormatSettings::English();
    longTexts.DateSeparator = " / of the / ";
    longTexts.TimeSeparator = "h";
    longTexts.TimeAMString = "before noon, local";
    longTexts.TimePMString = "p";
    std::vector<double> values;
    for (double day : {0.0, 1.0, -1.0, 45000.0, -693593.0, -693594.0, -700000.0, 2958465.0, 2958466.0, 3e6, -36522.0,
                       1e7}) {
        for (double ms : {0.0, 0.5, 1.0, 499.5, 999.5, 1000.0, 43199999.5, 43200000.0, 86399998.5, 86399999.0,
                          86399999.5}) {
            // Before the epoch the time counts forward from the day's start.
            const double value = day >= 0 ? day + ms / MSecsPerDay : day - ms / MSecsPerDay;
            values.push_back(value);
            values.push_back(std::nextafter(value, -1e300));
            values.push_back(std::nextafter(value, 1e300));
        }
    }
    values.push_back(-0.25);
    values.push_back(-0.75);
    for (const TFormatSettings& settings : {TFormatSettings::English(), longTexts}) {
        const FormatSettingsGuard guard(settings);
        std::string into = "held before";
        for (const char* picture : pictures)
            for (double value : values) {
                const std::string walked = FormatDateTimeByWalking(picture, value);
                ASSERT_EQ(FormatDateTime(picture, value), walked) << "picture '" << picture << "' value " << value;
                FormatDateTime(picture, value, into);
                ASSERT_EQ(into, walked) << "picture '" << picture << "' value " << value;
            }
    }
}

TEST(PipelineSpeedDatePictures, AKeptPictureFollowsChangedSettings)
{
    const FormatSettingsGuard english(TFormatSettings::English());
    const double value = 45000.5;
    const std::string before = FormatDateTime("c", value);
    FormatSettings().ShortDateFormat = "yyyy/mm/dd";
    FormatSettings().LongTimeFormat = "hh.nn";
    FormatSettings().DateSeparator = "-";
    EXPECT_NE(FormatDateTime("c", value), before);
    EXPECT_EQ(FormatDateTime("c", value), FormatDateTimeByWalking("c", value));
    EXPECT_EQ(FormatDateTime("c", value), "2023-03-15 12.00");
}

// The settings' separators and designators are written into a kept picture
// as text: a change of any one of them alone must reach the next value.
TEST(PipelineSpeedDatePictures, AKeptPictureFollowsEachChangedSeparatorAndDesignator)
{
    const struct {
        std::string TFormatSettings::*member;
        const char* value;
    } changes[] = {
        {&TFormatSettings::DateSeparator, "-"},       {&TFormatSettings::TimeSeparator, "."},
        {&TFormatSettings::TimeAMString, "vorm."},     {&TFormatSettings::TimePMString, "nachm."},
        {&TFormatSettings::ShortDateFormat, "yyyy/mm/dd"}, {&TFormatSettings::LongTimeFormat, "hh:nn"},
        {&TFormatSettings::ShortTimeFormat, "h 'Uhr'"}, {&TFormatSettings::LongDateFormat, "d. m yyyy"},
    };
    const char* const pictures[] = {"d/m/yyyy h:nn:ss ampm", "c", "t", "tt", "ddddd", "dddddd", "ampm h"};
    for (const auto& change : changes)
        for (const char* picture : pictures)
            for (double value : {45000.25, 45000.75, 45000.0}) {
                const FormatSettingsGuard english(TFormatSettings::English());
                const std::string before = FormatDateTime(picture, value);
                FormatSettings().*change.member = change.value;
                EXPECT_EQ(FormatDateTime(picture, value), FormatDateTimeByWalking(picture, value))
                    << "picture '" << picture << "' after setting '" << change.value << "' (was '" << before << "')";
            }
}

// A kept picture compares the settings' texts it was read with in words of
// two, four or eight bytes, the first and the last: a change of any one
// byte of a text of the same length, at either end or in its middle, must
// reach the next value, for every length up to past two words.
TEST(PipelineSpeedDatePictures, AKeptPictureFollowsAChangeOfAnyOneByteOfASetting)
{
    std::string TFormatSettings::* const members[] = {&TFormatSettings::DateSeparator, &TFormatSettings::TimeSeparator,
                                                      &TFormatSettings::TimeAMString, &TFormatSettings::TimePMString};
    const char* const pictures[] = {"c", "d/m/yyyy h:nn:ss ampm", "yyyy-mm-dd hh:nn:ss"};
    for (auto member : members)
        for (size_t length = 1; length <= 18; ++length)
            for (size_t at = 0; at < length; ++at)
                for (const char* picture : pictures)
                    for (double value : {45000.25, 45000.75}) {
                        const FormatSettingsGuard english(TFormatSettings::English());
                        FormatSettings().*member = std::string(length, '~');
                        const std::string before = FormatDateTime(picture, value);
                        (FormatSettings().*member)[at] = '#';
                        const std::string walked = FormatDateTimeByWalking(picture, value);
                        ASSERT_EQ(FormatDateTime(picture, value), walked)
                            << "picture '" << picture << "' after byte " << at << " of a text of " << length
                            << " bytes changed (was '" << before << "')";
                    }
}

// Pictures whose numbers take one or two digits by value ("c", short dates
// with long times, 12-hour clocks with designators) are kept in a form with
// and one without the time of day, their texts copied in fixed-size blocks:
// at midnight, a millisecond after it, around noon, the last millisecond of
// a day, years below 1000 and beyond 9999, before year 1 and negative
// date-times, under settings whose texts fill the copy exactly or pass it,
// and with the settings changed between two calls, the text is the letter
// walk's.
TEST(PipelineSpeedDatePictures, PicturesOfVaryingWidthAtMidnightNoonAndTheCalendarEdges)
{
    const char* const pictures[] = {
        "",          "c",          "m/d/yyyy h:nn:ss ampm", "d/m/yy hh am/pm", "ampm h:n",     "h:n:s.zzz a/p",
        "c zzz",     "'at' c '!'", "tt ddddd",              "d. m. yyyy",      "m/d h AM/PM h", "yy m d h n s",
    };
    TFormatSettings full = TFormatSettings::English(); // texts of eight bytes: one whole copy
    full.DateSeparator = " of the ";
    full.TimeAMString = "mornings";
    full.TimePMString = "p";
    full.LongTimeFormat = "hh:nn:ss.zzzampm";
    TFormatSettings longer = full; // nine: the steps one by one
    longer.DateSeparator = " of the  ";
    longer.TimePMString = "afternoon";
    TFormatSettings twelve = TFormatSettings::English();
    twelve.ShortDateFormat = "dd/mm/yy";
    twelve.LongTimeFormat = "hh:n AM/PM";
    TFormatSettings leading = TFormatSettings::English();
    leading.ShortDateFormat = "'day' d/m/yyyy";
    leading.LongTimeFormat = "ampm h:nn";
    leading.TimeAMString = "";
    std::vector<double> values;
    for (double day : {0.0, 1.0, -1.0, 45000.0, -693593.0, -693594.0, -657435.0, -329000.0, 2958465.0, 2958466.0,
                       -36522.0}) {
        for (double ms : {0.0, 1.0, 59999.0, 3600000.0, 43199999.0, 43200000.0, 43200001.0, 46800000.0, 86399999.0}) {
            values.push_back(day >= 0 ? day + ms / MSecsPerDay : day - ms / MSecsPerDay);
        }
    }
    for (const TFormatSettings& settings : {TFormatSettings::English(), full, longer, twelve, leading}) {
        const FormatSettingsGuard guard(settings);
        std::string into;
        for (const char* picture : pictures)
            for (double value : values)
                for (int pass = 0; pass < 2; ++pass) {
                    const std::string walked = FormatDateTimeByWalking(picture, value);
                    ASSERT_EQ(FormatDateTime(picture, value), walked) << "picture '" << picture << "' value " << value;
                    FormatDateTime(picture, value, into);
                    ASSERT_EQ(into, walked) << "picture '" << picture << "' value " << value;
                }
    }
    // Settings changed between two calls of the same kept picture.
    const FormatSettingsGuard english(TFormatSettings::English());
    for (const TFormatSettings* settings : {&full, &twelve, &longer, &leading})
        for (double value : {45000.5, 45000.0, 45000.25, -693593.75}) {
            const std::string before = FormatDateTime("c", value);
            FormatSettings() = *settings;
            EXPECT_EQ(FormatDateTime("c", value), FormatDateTimeByWalking("c", value)) << "value " << value;
            FormatSettings() = TFormatSettings::English();
            EXPECT_EQ(FormatDateTime("c", value), before) << "value " << value;
        }
    // A setting changed to a text of the same length that differs only at
    // its start, its end or its middle, of every length up to the long ones.
    const struct {
        std::string TFormatSettings::*member;
        const char* from;
        const char* to;
    } changes[] = {
        {&TFormatSettings::DateSeparator, "/", "-"},
        {&TFormatSettings::TimeAMString, "AM", "AX"},
        {&TFormatSettings::TimeAMString, "AM", "XM"},
        {&TFormatSettings::TimePMString, "p.m.", "p.mX"},
        {&TFormatSettings::TimePMString, "p.m.", "X.m."},
        {&TFormatSettings::TimeSeparator, " : ", " :X"},
        {&TFormatSettings::LongTimeFormat, "h:mm:ss AMPM", "h:mm:ss ampm"},
        {&TFormatSettings::LongTimeFormat, "h:mm:ss AMPM", "n:mm:ss AMPM"},
        {&TFormatSettings::ShortDateFormat, "mm/dd/yyyy", "dd/dd/yyyy"},
        {&TFormatSettings::ShortDateFormat, "m/d/yyyy", "m/d/yyyY"},
        {&TFormatSettings::ShortDateFormat, "m/d/yyyy 'in the year' yyyy", "m/d/yyyy 'in_the year' yyyy"},
    };
    for (const auto& change : changes) {
        FormatSettings().*change.member = change.from;
        const std::string before = FormatDateTime("c", 45000.75);
        FormatSettings().*change.member = change.to;
        EXPECT_EQ(FormatDateTime("c", 45000.75), FormatDateTimeByWalking("c", 45000.75))
            << "'" << change.from << "' changed to '" << change.to << "' (was '" << before << "')";
        FormatSettings() = TFormatSettings::English();
    }
}

// Written into a string that held another text (longer, shorter, empty), a
// value's text is the one the letter walk gives, kept pictures and walked
// ones alike.
TEST(PipelineSpeedDatePictures, TextIntoAStringThatHeldAnother)
{
    const FormatSettingsGuard english(TFormatSettings::English());
    const char* const pictures[] = {"", "c", "yyyy-mm-dd hh:nn:ss.zzz", "dddd, mmmm d, yyyy", "h:nn am/pm", "d/m/yy"};
    std::string text;
    int step = 0;
    for (const char* picture : pictures)
        for (double value : {45000.25, 0.0, -693593.0, 2958465.999988426, 36526.5}) {
            const std::string held[] = {std::string(300, '#'), "", "x"};
            text = held[step++ % 3];
            FormatDateTime(picture, value, text);
            EXPECT_EQ(text, FormatDateTimeByWalking(picture, value)) << "picture '" << picture << "' value " << value;
        }
}

} // namespace
} // namespace tavix::sys
