// Engine messages name folders and table files as the user wrote them, with
// "/" between their parts, though the engine keeps them with "\".
#include "isam/base/ErrorTable.h"
#include "isam/tarn_tables/TablesTestSupport.h"

#include <gtest/gtest.h>

using namespace tarn;
using namespace tarn::test;

TEST(TarnBrowsingEngineMessages, PathsAreShownWithSlashes)
{
    const auto context = [](uint8_t kind) -> std::string {
        switch (kind) {
        case eckDatabase: return "\\home\\me\\db1";
        case eckTable: return "\\home\\me\\db1\\CUSTOMER.DAT";
        default: return "A\\B";
        }
    };
    EXPECT_EQ(FormatEngineErrorMessage(TARN_OSEACCES, context), "Access denied to table '/home/me/db1/CUSTOMER.DAT'");
    EXPECT_EQ(FormatEngineErrorMessage(11294, context), "The database '/home/me/db1' does not exist on the database "
                                                          "server at 'A\\B'")
        << "other texts stand as they are";

    // A table the engine cannot find, in a real folder.
    TTablesFolder folder;
    TDatabase database(folder.Path());
    try {
        database.Open("MISSING");
        FAIL() << "a missing table opened";
    } catch (const ETarnEngineError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(folder.Path()), std::string::npos) << message;
        EXPECT_EQ(message.find('\\'), std::string::npos) << message;
    }
}
