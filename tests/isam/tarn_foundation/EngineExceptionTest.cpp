// The engine exception: its message "Tarn Engine Error # <code> <text>", the
// context texts and error numbers it carries, and that each raise, also from
// several threads at once, gets the texts of its own failure.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorTable.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineException.h"

#include "platform/db/DBError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using namespace tarn;

namespace {

// Raises the error through the real function and hands back a copy, so a test can look at the
// exception after its handler has ended. If nothing is thrown, the test is marked as failed and an
// error with code 0 is returned, which lets the caller carry on.
ETarnEngineError Raised(uint16_t code, const EngineErrorContext& context)
{
    try {
        RaiseEngineError(code, context);
    } catch (const ETarnEngineError& error) {
        return error;
    }
    // ADD_FAILURE is used because FAIL contains a plain return and does not compile in a function
    // that returns a value.
    ADD_FAILURE() << "no engine error for " << code;
    return ETarnEngineError(0);
}

} // namespace

TEST(TarnFoundationEngineException, MessageIsCodeAndFilledText)
{
    // Context texts not named in the braces stay empty. The message takes the index before the
    // table, although the context lists the table first.
    const ETarnEngineError keyViolation = Raised(9729, {.Table = "Customer", .Index = "ByName"});
    EXPECT_EQ(keyViolation.Message(),
              "Tarn Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'Customer'");
    EXPECT_EQ(keyViolation.ErrorCode, 9729);

    const ETarnEngineError locked = Raised(10258, {.Table = "Orders"});
    EXPECT_EQ(locked.Message(), "Tarn Engine Error # 10258 Record in the table 'Orders' is in use by another user");
    EXPECT_EQ(locked.ErrorTable, "Orders");
    EXPECT_EQ(locked.ErrorField, "");

    // Code 0 with an empty context still gives a complete message, built from the generic text.
    EXPECT_EQ(Raised(0, {}).Message(), "Tarn Engine Error # 0 An unknown error occurred");
}

TEST(TarnFoundationEngineException, CarriesEveryContextTextAndBothErrorNumbers)
{
    // Both numbers must be stored before the raise, which copies them into the exception. They
    // differ from each other, so a mix-up of the two would show.
    SetLastOSError(EACCES);
    SetLastSocketError(111);
    // Without member names the texts are assigned in declaration order: server, user, database,
    // table, field, index, extra. Each text is different, so one landing in the wrong member is
    // noticed.
    const ETarnEngineError error = Raised(11288, {"host", "joe", "sales", "T", "F", "I", "X"});
    // Clearing the numbers before the checks keeps them from later tests and shows that the
    // exception holds its own copies.
    SetLastOSError(0);
    SetLastSocketError(0);
    EXPECT_EQ(error.ErrorServer, "host");
    EXPECT_EQ(error.ErrorUser, "joe");
    EXPECT_EQ(error.ErrorDatabase, "sales");
    EXPECT_EQ(error.ErrorTable, "T");
    EXPECT_EQ(error.ErrorField, "F");
    EXPECT_EQ(error.ErrorIndex, "I");
    EXPECT_EQ(error.ErrorExtra, "X");
    EXPECT_EQ(error.OSErrorCode, EACCES);
    EXPECT_EQ(error.SocketErrorCode, 111);
    EXPECT_EQ(error.Message(), "Tarn Engine Error # 11288 The user 'joe' is not authorized to perform this operation "
                               "with the database 'sales' on the database server at 'host'");
}

TEST(TarnFoundationEngineException, OperatingSystemErrorIsReadAtTheRaise)
{
    // The message of code 11047 takes its number from the stored operating system error, not from
    // the context passed in, so it has to be set first.
    SetLastOSError(EIO);
    const ETarnEngineError error = Raised(11047, {.Table = "Parts"});
    SetLastOSError(0);
    // The number is built from EIO rather than written out, because its value belongs to the
    // platform.
    EXPECT_EQ(error.Message(), "Tarn Engine Error # 11047 An unknown operating system error " + std::to_string(EIO) +
                                   " occurred with the table 'Parts'");
    EXPECT_EQ(error.OSErrorCode, EIO);
}

TEST(TarnFoundationEngineException, IsADatabaseErrorOfTheDatasetFramework)
{
    // Catching by the framework's base class shows that code which knows nothing of the engine's
    // own exception type still receives the full message.
    try {
        RaiseEngineError(8706, EngineErrorContext{.Table = "Stock"});
    } catch (const tavix::db::EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Tarn Engine Error # 8706 End of table 'Stock' unexpectedly encountered");
        return;
    }
    FAIL() << "not caught as a database error";
}

TEST(TarnFoundationEngineException, RaisingACodeAgainShowsTheSavedContext)
{
    (void)Raised(10015, {.Table = "Secret"});
    try {
        // This call passes just the code; the table name comes from the context saved by the raise
        // before it. Another raise in between would replace that context and change the text.
        RaiseEngineException(10015);
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.Message(), "Tarn Engine Error # 10015 Password provided for the table 'Secret' is invalid");
        EXPECT_EQ(error.ErrorTable, "Secret");
        return;
    }
    FAIL();
}

TEST(TarnFoundationEngineException, ConcurrentRaisesKeepTheirOwnTexts)
{
    constexpr int threadCount = 8;
    constexpr int raisesPerThread = 300;
    // The worker threads only count mismatches; the test's own check runs once in the main thread
    // after they have finished. The counter is atomic because the threads may increment it at the
    // same time.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < raisesPerThread; ++i) {
                // Every raise gets a table name of its own, such as "T3_17" for thread 3 and round
                // 17, so a text leaking from another thread or an earlier round is recognised. In
                // all there are 8 times 300, that is 2400 raises.
                const std::string table = "T" + std::to_string(t) + "_" + std::to_string(i);
                try {
                    RaiseEngineError(9217, EngineErrorContext{.Table = table});
                } catch (const ETarnEngineError& error) {
                    // The member and the message are both compared, since either could pick up the
                    // text of another raise.
                    if (error.ErrorTable != table ||
                        error.Message() != "Tarn Engine Error # 9217 Error reading from the table '" + table + "'")
                        ++mismatches;
                }
            }
        });
    // The threads hold a reference to the counter, so they have to be joined before it is read or
    // goes out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
