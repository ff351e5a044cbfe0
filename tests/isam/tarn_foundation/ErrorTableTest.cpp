// The engine error table: each code's message with its placeholders filled
// from the right context kinds in the right order, the 254-byte cut, the
// generic text of codes outside the table, names, and the context kinds.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorTable.h"
#include "isam/base/ETarnEngineError.h"

#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <string>

using namespace tarn;

namespace {

// Context texts that name their own kind, so a message shows which kind
// filled each placeholder.
std::string KindText(uint8_t kind)
{
    // The position in this list is the kind number: 0 to 6 are the seven context texts, while 7
    // and 8 stand for the operating system and socket error numbers.
    static const char* const names[] = {"SRV", "USR", "DB", "TBL", "FLD", "IDX", "EXTRA", "77", "88"};
    // Kinds above 8 give an empty text, which also keeps the index inside the list.
    return kind < 9 ? names[kind] : "";
}

size_t CountPlaceholders(const std::string& text)
{
    size_t count = 0;
    // The search goes on two characters after each hit, just past the "%s", so each placeholder is
    // counted once.
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2))
        ++count;
    return count;
}

} // namespace

TEST(TarnFoundationErrorTable, PlaceholdersTakeTheirContextKindsInOrder)
{
    struct Case { uint16_t code; const char* message; };
    // The order of the kinds belongs to each code and does not follow the kind numbers: 9729 takes
    // the index before the table, and 11279 takes the extra text before the server. A wrong kind
    // shows up in the message, for instance as 'TBL' where 'IDX' is expected.
    const Case cases[] = {
        {9729, "Duplicate key found in the index 'IDX' of the table 'TBL'"},
        {9730, "The value for the field 'FLD' in the table 'TBL' is below the minimum allowable value"},
        {10023, "Invalid field number 'FLD' specified in the index 'IDX' for the table 'TBL'"},
        {10051, "Filter error for the table 'TBL' - EXTRA"},
        {11047, "An unknown operating system error 77 occurred with the table 'TBL'"},
        {11279, "An unknown error ('EXTRA') occurred with the connection to the database server at 'SRV', please "
                "check the server log"},
        {11288, "The user 'USR' is not authorized to perform this operation with the database 'DB' on the database "
                "server at 'SRV'"},
        {11294, "The database 'DB' does not exist on the database server at 'SRV'"},
        {11297, "The database user 'USR' does not exist for the database 'DB' on the database server at 'SRV'"},
        {11301, "An error occurred during the export from the table 'TBL' - EXTRA"},
        {11949, "SQL error - EXTRA"},
        {12292, "Invalid field 'FLD' specified for the index 'IDX' in the table 'TBL'"},
        {15878, "The language driver for the table 'TBL' is not available or installed"},
        {8705, "Beginning of table 'TBL' unexpectedly encountered"},
        // Texts without placeholders stand as they are.
        {10758, "The database engine is not initialized"},
        {11016, "There is insufficient operating system memory available for the current operation"},
        {11290, "The user name is either invalid or blank"},
        {15001, "Error compressing data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatEngineErrorMessage(c.code, KindText), c.message) << c.code;
}

TEST(TarnFoundationErrorTable, EveryCodeHasItsNameAndOneTextIdOfTheStringTable)
{
    // Both sets find duplicates through insert, whose second result is false when the value is
    // already there.
    std::set<uint16_t> textIds;
    std::set<std::string> names;
    uint16_t previous = 0;
    for (const TEngineErrorEntry& entry : EngineErrorTable()) {
        // The codes must rise strictly from entry to entry. Code 0 is let through separately,
        // because previous starts at 0 and 0 is not greater than itself.
        EXPECT_TRUE(entry.Code == 0 || entry.Code > previous) << entry.Code;
        previous = entry.Code;
        // rfind with position 0 can match only at the very start, so this tests the prefix.
        EXPECT_EQ(std::string(entry.Name).rfind("TARN_", 0), 0u) << entry.Code;
        EXPECT_TRUE(names.insert(entry.Name).second) << entry.Name;
        // Text id 0 marks an entry without a text. It is skipped because building a string from
        // its null text is undefined behaviour, and because 0 must not be counted among the text
        // ids.
        if (entry.TextId == 0) {
            EXPECT_EQ(entry.Text, nullptr);
            continue;
        }
        EXPECT_TRUE(textIds.insert(entry.TextId).second) << entry.TextId;
        EXPECT_EQ(CountPlaceholders(entry.Text), entry.PlaceholderCount) << entry.Code;
    }
    // The string table's ids 12232 to 12321, each used by exactly one code;
    // only TARN_NONE and TARN_REMOTECALLBACK have no text of their own.
    EXPECT_EQ(textIds.size(), 90u);
    EXPECT_EQ(*textIds.begin(), 12232);
    // From 12232 to 12321 there are 90 numbers, so 90 different ids between these ends leave no
    // gap. The two entries without a text bring the table to 92.
    EXPECT_EQ(*textIds.rbegin(), 12321);
    EXPECT_EQ(EngineErrorTable().size(), 92u);
    EXPECT_EQ(EngineErrorTable().front().Code, 0);
    EXPECT_EQ(EngineErrorTable().back().Code, 15878);
}

TEST(TarnFoundationErrorTable, CodesOutsideTheTableGetTheGenericTextAndNoName)
{
    // Two sorts of codes meet here: 0 and 11284 have an entry with a name but no text, while 1,
    // 9000 and 65535 have no entry. Both sorts end in the same generic text.
    for (uint16_t code : {0, 1, 11284, 9000, 65535})
        EXPECT_EQ(FormatEngineErrorMessage(code, KindText), "An unknown error occurred") << code;
    // This function takes no callback and fills placeholders from the context of the last raise;
    // the generic text has none, so earlier tests cannot affect the result.
    EXPECT_EQ(GetEngineErrorMessage(0), "An unknown error occurred");
    EXPECT_EQ(GetEngineErrorMessage(11284), "An unknown error occurred");
    EXPECT_EQ(GetEngineErrorMessage(1), "An unknown error occurred");

    // An unknown code gives an empty name, unlike the message, which falls back to the generic
    // text.
    EXPECT_EQ(GetEngineErrorName(1), "");
    EXPECT_EQ(GetEngineErrorName(65535), "");
    EXPECT_EQ(GetEngineErrorName(11284), "TARN_REMOTECALLBACK");
    EXPECT_EQ(GetEngineErrorName(0), "TARN_NONE");
    EXPECT_EQ(GetEngineErrorName(9729), "TARN_KEYVIOL");
    EXPECT_EQ(GetEngineErrorName(15878), "TARN_CANNOTLOADLDDRV");
}

TEST(TarnFoundationErrorTable, MessagesAreCutTo254Bytes)
{
    // At 255 characters the name is as long as a context text may be, so it is not shortened by
    // itself and the cut must come from the limit on the whole message.
    const std::string longTable(255, 'x');
    const std::string message = FormatEngineErrorMessage(9729, [&](uint8_t kind) {
        return kind == eckTable ? longTable : std::string("ByName");
    });
    // The text before the table name takes 56 bytes, so 198 of the 255 x characters remain and the
    // closing quote is lost.
    const std::string full = "Duplicate key found in the index 'ByName' of the table '" + longTable + "'";
    EXPECT_EQ(message, full.substr(0, 254));

    // A context text is a short string: longer ones are cut to 255 first.
    const std::string veryLong = FormatEngineErrorMessage(11949, [](uint8_t) { return std::string(400, 'y'); });
    // Two cuts follow each other: the 400 characters become 255, and with the 12 bytes of "SQL
    // error - " in front the resulting 267 bytes are cut to 254.
    EXPECT_EQ(veryLong, ("SQL error - " + std::string(255, 'y')).substr(0, 254));

    // A cut never leaves half of a UTF-8 character behind: byte 254 would
    // fall inside the 121st a-umlaut, which goes as a whole.
    std::string text = "a";
    // The single "a" in front shifts the two-byte characters by one, so that the limit falls in
    // the middle of one of them.
    for (int i = 0; i < 140; ++i)
        text += "\xC3\xA4";
    const std::string cut = FormatEngineErrorMessage(11949, [&](uint8_t) { return text; });
    // The 12 bytes of the prefix, the "a" and 120 whole characters make 253 bytes. The next
    // character would need bytes 254 and 255, so the message ends one byte below the limit.
    EXPECT_EQ(cut, "SQL error - " + text.substr(0, 1 + 2 * 120));
}

TEST(TarnFoundationErrorTable, ContextTextsAreInsertedAsTheyStand)
{
    // A placeholder in a context text is not filled again.
    const std::string message =
        FormatEngineErrorMessage(10051, [](uint8_t kind) { return kind == eckTable ? "%s%s" : "50% off"; });
    // The table text is inserted first and itself looks like two placeholders. If the result were
    // scanned again, "50% off" would land inside the quotes.
    EXPECT_EQ(message, "Filter error for the table '%s%s' - 50% off");
}

TEST(TarnFoundationErrorTable, ContextKindsOfTheLastRaise)
{
    // The two numbers have to be in place before the raise, which saves them together with the
    // texts.
    SetLastOSError(EIO);
    SetLastSocketError(104);
    try {
        RaiseEngineError(10023, "srv", "usr", "db", "tbl", "fld", "idx", "extra");
    } catch (const ETarnEngineError&) {
    }
    // Both numbers are cleared before the context is read, so the values found for kinds 7 and 8
    // below must come from what the raise saved.
    SetLastOSError(0);
    SetLastSocketError(0);
    const char* const expected[] = {"srv", "usr", "db", "tbl", "fld", "idx", "extra"};
    for (int kind = 0; kind < 7; ++kind)
        EXPECT_EQ(GetEngineErrorContext(kind), expected[kind]) << kind;
    EXPECT_EQ(GetEngineErrorContext(7), std::to_string(EIO));
    EXPECT_EQ(GetEngineErrorContext(8), "104");
    // Kinds outside 0 to 8 give an empty text on either side of the range and never reach beyond
    // the saved context.
    EXPECT_EQ(GetEngineErrorContext(9), "");
    EXPECT_EQ(GetEngineErrorContext(-1), "");
    // The message is filled from the saved context, so it names the field, index and table of the
    // raise above without being given them again.
    EXPECT_EQ(GetEngineErrorMessage(10023), "Invalid field number 'fld' specified in the index 'idx' for the table 'tbl'");
}

TEST(TarnFoundationErrorTable, ExceptionsOtherThanEngineErrorsMapToOSUnknown)
{
    try {
        // The error is caught as a plain std::exception, so the code must be found from the
        // object's actual type rather than from the type of the handler.
        RaiseEngineError(9729, "", "", "", "Customer", "", "ByName", "");
    } catch (const std::exception& error) {
        EXPECT_EQ(GetEngineErrorCode(error), 9729);
    }
    EXPECT_EQ(GetEngineErrorCode(std::runtime_error("plain")), 11047);
    // An exception class of the platform library is treated like one of the standard library: it
    // carries no engine code and gets 11047.
    EXPECT_EQ(GetEngineErrorCode(tavix::sys::EConvertError("bad number")), 11047);
}
