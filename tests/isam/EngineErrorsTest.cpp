// The error routine: message layout and the context carried by the exception.
#include "isam/base/EngineErrors.h"
#include "isam/base/ETarnEngineError.h"

#include <gtest/gtest.h>

using namespace tarn;

// Each case raises its code with its context and compares the caught exception, so
// TARN_INVALIDFILTER with Table "CUST" and Extra "Unknown column" must place both in one message,
// while TARN_UNCOMPRESS needs neither.
TEST(EngineErrors, MessageFillsPlaceholdersFromContext)
{
    struct Case { int16_t code; EngineErrorContext context; const char* message; };
    const Case cases[] = {
        {TARN_OSENOENT, {.Table = "/data/CUST.DAT"}, "Tarn Engine Error # 11010 Table '/data/CUST.DAT' does not exist"},
        {TARN_INVALIDFILTER, {.Table = "CUST", .Extra = "Unknown column"},
         "Tarn Engine Error # 10051 Filter error for the table 'CUST' - Unknown column"},
        {TARN_SQLPARSE, {.Extra = "Expected FROM"}, "Tarn Engine Error # 11949 SQL error - Expected FROM"},
        {TARN_UNCOMPRESS, {}, "Tarn Engine Error # 15002 Error uncompressing data"},
    };
    for (const auto& c : cases) {
        try {
            RaiseEngineError(c.code, c.context);
            // FAIL returns from the test body, so the cases after a code that raises nothing go
            // unchecked.
            FAIL() << "no exception for " << c.code;
        } catch (const ETarnEngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_EQ(e.Message(), c.message);
            // A case that sets no Table, such as TARN_SQLPARSE, expects the context's default
            // here.
            EXPECT_EQ(e.TableName, c.context.Table);
        }
    }
}
