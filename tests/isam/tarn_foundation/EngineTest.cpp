// Engine start and stop with the global session, and the dataset components'
// helpers for the default session and path names.
#include "isam/base/ETarnEngineError.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"
#include "isam/sql/ComponentHelpers.h"

#include <gtest/gtest.h>

using namespace tarn;

namespace {

// Returns the code of the error raised when no global session exists, or 0 when the call succeeds.
// The message is checked on the way.
uint16_t GlobalSessionError()
{
    try {
        GetGlobalSession();
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.Message(), "Tarn Engine Error # 10758 The database engine is not initialized");
        return error.ErrorCode;
    }
    return 0;
}

// The engine is state of the whole process, so it is stopped both before and after each test. A
// test that ends early then leaves no running engine to the next one, and stopping an idle engine
// does no harm.
class TarnFoundationEngine : public ::testing::Test {
protected:
    void SetUp() override { StopEngine(); }
    void TearDown() override { StopEngine(); }
};

} // namespace

TEST_F(TarnFoundationEngine, GlobalSessionExistsBetweenStartAndStop)
{
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(GlobalSessionError(), 10758);

    StartEngine();
    EXPECT_TRUE(EngineStarted());
    TDataSession* session = GetGlobalSession();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->ServerMode());
    // A second start while the engine runs keeps the existing session, so pointers already handed
    // out stay valid.
    StartEngine();
    EXPECT_EQ(GetGlobalSession(), session);

    // The base library runs with the engine: its collation serves the
    // table languages from the start on.
    EXPECT_NE(InstalledLocaleServices(), nullptr);

    // Starts are not counted: one stop ends the engine although it was started twice.
    StopEngine();
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(InstalledLocaleServices(), nullptr);
    EXPECT_EQ(GlobalSessionError(), 10758);
    StopEngine(); // not running: nothing happens
    EXPECT_EQ(GlobalSessionError(), 10758);
}

TEST_F(TarnFoundationEngine, ASessionCanStandInAsTheGlobalOne)
{
    StartEngine();
    TDataSession* engineSession = GetGlobalSession();
    // This session belongs to the test, not to the engine, and has to be freed by the test even
    // after it has served as the global one.
    TDataSession* own = CreateEngineSession(false);
    SetGlobalSession(own);
    EXPECT_EQ(GetGlobalSession(), own);
    SetGlobalSession(engineSession);
    EXPECT_EQ(GetGlobalSession(), engineSession);

    // Stopping while the stand-in is current frees only the engine's own
    // session; the stand-in stays its owner's.
    SetGlobalSession(own);
    StopEngine();
    EXPECT_EQ(GlobalSessionError(), 10758);
    EXPECT_EQ(own->ProgressSteps(), 20);
    // Freeing also sets the caller's pointer to null, so the repeated call below receives null and
    // does nothing.
    FreeEngineSession(own);
    EXPECT_EQ(own, nullptr);
    FreeEngineSession(own);
}

TEST_F(TarnFoundationEngine, RandomNumbersStayInTheirRange)
{
    // A range of 0 gives 0 instead of dividing by zero; a range of 1 leaves 0 as its sole result.
    EXPECT_EQ(EngineRandom(0), 0u);
    EXPECT_EQ(EngineRandom(1), 0u);
    bool seen[10] = {};
    for (int i = 0; i < 1000; ++i) {
        const uint32_t n = EngineRandom(10);
        // The assertion comes before the array access, because a number of 10 or more would write
        // past the end of seen.
        ASSERT_LT(n, 10u);
        seen[n] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST(TarnFoundationComponentHelpers, PathNamesAndDatabaseNames)
{
    struct Case { const char* text; bool path; };
    // The empty text counts as a path, and so do the texts with a colon, a backslash or a slash.
    // Blanks and characters beyond ASCII do not turn a database name into a path.
    const Case cases[] = {
        {"", true}, {"Sales", false}, {"C:", true}, {"C:Data", true}, {"\\\\server\\share", true},
        {"data\\sales", true}, {"/data/sales", true}, {"Sales 2024", false}, {"M\xC3\xBCller", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathName(c.text), c.path) << c.text;
}

TEST(TarnFoundationComponentHelpers, DefaultSessionIsTheRegisteredOne)
{
    EXPECT_EQ(GetDefaultSession(), nullptr);
    // The pointer is just stored and compared, never followed, so a made-up address is enough and
    // no session object is needed.
    auto* marker = reinterpret_cast<TTarnSession*>(0x1000);
    RegisterDefaultSession(marker);
    EXPECT_EQ(GetDefaultSession(), marker);
    // Registering null restores the starting state, which the first check of this test relies on.
    RegisterDefaultSession(nullptr);
    EXPECT_EQ(GetDefaultSession(), nullptr);
}
