// The pieces the file layer stands on: the engine error routine with its
// saved context, re-entrant critical sections and buffer growth.
#include "isam/base/CriticalSection.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/MemoryUtils.h"
#include "isam/base/OSErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace tarn;

// Three independent tests call the base services directly and check the state each one leaves
// behind. The error routine picks up the last operating system number when it raises, so that
// number is set first and must then show in the exception and in the separately saved context.
// Section ownership is probed from a second thread, and buffer growth is followed through one
// vector whose size carries over from step to step.
TEST(TarnBaseOsEngineErrors, SavedContextAndOperatingSystemNumber)
{
    SetLastOSError(EIO);
    try {
        RaiseEngineError(TARN_OSUNKNOWN, "srv", "usr", "/db", "T.DAT", "F", "I", "extra");
        FAIL();
    } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.Message(), "Tarn Engine Error # 11047 An unknown operating system error " + std::to_string(EIO) +
                                   " occurred with the table 'T.DAT'");
        EXPECT_EQ(e.OSErrorCode, EIO);
        EXPECT_EQ(e.ServerName, "srv");
        EXPECT_EQ(e.ExtraText, "extra");
    }
    const char* expected[] = {"srv", "usr", "/db", "T.DAT", "F", "I", "extra"};
    // Kinds 0 to 6 follow the argument order of the raise call; kind 7 is the operating system
    // number as text.
    for (int kind = 0; kind < 7; ++kind)
        EXPECT_EQ(GetEngineErrorContext(kind), expected[kind]) << kind;
    EXPECT_EQ(GetEngineErrorContext(7), std::to_string(EIO));
    EXPECT_EQ(GetEngineErrorContext(8), "0");
    EXPECT_EQ(GetEngineErrorContext(9), "");
    EXPECT_EQ(LastOSError(), EIO);
    EXPECT_EQ(MapOSErrorCode(), TARN_OSUNKNOWN);
}

TEST(TarnBaseOsCriticalSections, AThreadMayEnterItsSectionAgain)
{
    TCriticalSection* section = NewCriticalSection();
    EnterSection(*section);
    EnterSection(*section);
    LeaveSection(*section);
    bool otherGotIn = true;
    // The probe needs another thread, because the owner could simply enter again. Two enters and
    // one leave still hold the section, so try_lock has to fail here.
    std::thread([&] { otherGotIn = section->Mutex.try_lock(); }).join();
    EXPECT_FALSE(otherGotIn);
    LeaveSection(*section);
    std::thread([&] {
        otherGotIn = section->Mutex.try_lock();
        if (otherGotIn)
            section->Mutex.unlock();
    }).join();
    EXPECT_TRUE(otherGotIn);
    DisposeSection(section);
    EXPECT_EQ(section, nullptr);
    // The first disposal set the pointer to null, and disposing of null must do nothing.
    DisposeSection(section);
}

TEST(TarnBaseOsMemory, GrowBufferRoundsUpZeroFillsAndNeverShrinks)
{
    std::vector<uint8_t> buffer;
    GrowBuffer(1, 4096, buffer);
    EXPECT_EQ(buffer.size(), 4096u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0));
    buffer[4095] = 9;
    // 4097 rounds up to two blocks of 4096, which is 8192. The old bytes stay and the added ones
    // are zero.
    GrowBuffer(4097, 4096, buffer);
    EXPECT_EQ(buffer.size(), 8192u);
    EXPECT_EQ(buffer[4095], 9);
    EXPECT_EQ(buffer[4096], 0);
    // 100 in blocks of 64 would be 128, below the current 8192, so the size stays. Only a request
    // for 0 empties the buffer.
    GrowBuffer(100, 64, buffer);
    EXPECT_EQ(buffer.size(), 8192u);
    GrowBuffer(0, 64, buffer);
    EXPECT_TRUE(buffer.empty());
    GrowBuffer(65, 64, buffer);
    EXPECT_EQ(buffer.size(), 128u);
    EXPECT_THROW(RaiseConvertError("bad value"), tavix::sys::EConvertError);
}
