// The exception base records where it was raised: the source location, and a
// code address that the executable's own line table places on the throwing
// line (read with addr2line, independently of our map reader).
#include "platform/sys/Exception.h"
#include "support/BuildPaths.h"
#include "platform/sys/MathErrors.h"

#include "app/log/CodeAddress.h"

#include "AppLogSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

using namespace tavix::sys;

namespace {

// Not inlined, so the throw keeps a function and code address of its own. The marker comment must
// stay on the line of the throw, because the tests look up the expected line by it.
[[gnu::noinline]] void ThrowConvertError()
{
    throw EConvertError("'abc' is not a valid integer value");  // convert throw site
}

[[gnu::noinline]] void ThrowAbort()
{
    throw EAbort();  // abort throw site
}

const std::string ThisFile = tavix::test::SourcePath("/tests/app/app_log/ThrowSiteTest.cpp");

TEST(AppLogThrowSite, SourceLocationIsTheThrowStatement)
{
    try {
        ThrowConvertError();
        // Reached only if nothing was thrown; without it the test would pass with no check made.
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
        EXPECT_EQ(e.ThrowSite().line(), applog_test::LineOf(ThisFile, "// convert throw site"));
        // The standard leaves the exact form of function_name() open, and compilers may give the
        // full signature, so only a part is searched for.
        EXPECT_NE(std::strstr(e.ThrowSite().function_name(), "ThrowConvertError"), nullptr);
        EXPECT_NE(std::strstr(e.ThrowSite().file_name(), "ThrowSiteTest.cpp"), nullptr);
    }
    try {
        ThrowAbort();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Operation aborted");
        EXPECT_EQ(e.ThrowSite().line(), applog_test::LineOf(ThisFile, "// abort throw site"));
    }
}

TEST(AppLogThrowSite, AddressLiesOnTheThrowingLine)
{
    // Filled in step: the entry at one index in both lists belongs to the same throw.
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> lines;
    try {
        ThrowConvertError();
    } catch (const Exception& e) {
        // The run-time address becomes an offset into the executable, the form in which addr2line
        // is asked.
        offsets.push_back(tavix::app::CodeOffset(e.ExceptionAddress()));
        lines.push_back(applog_test::LineOf(ThisFile, "// convert throw site"));
    }
    try {
        ThrowAbort();
    } catch (const Exception& e) {
        offsets.push_back(tavix::app::CodeOffset(e.ExceptionAddress()));
        lines.push_back(applog_test::LineOf(ThisFile, "// abort throw site"));
    }
    try {
        // Thrown directly in the test, through a derived class: the address must lie on this
        // statement, not inside one of the constructors.
        throw EDivByZero();  // derived constructor throw site
    } catch (const Exception& e) {
        offsets.push_back(tavix::app::CodeOffset(e.ExceptionAddress()));
        lines.push_back(applog_test::LineOf(ThisFile, "// derived constructor throw site"));
    }
    // The running test program is itself the file examined.
    const auto located = applog_test::Addr2Line(QCoreApplication::applicationFilePath(), offsets);
    // Both lists are indexed together below, so a missing answer must stop the test here.
    ASSERT_EQ(located.size(), offsets.size());
    for (std::size_t i = 0; i < located.size(); ++i) {
        EXPECT_EQ(located[i].line, lines[i]) << located[i].file;
        EXPECT_NE(located[i].file.find("ThrowSiteTest.cpp"), std::string::npos);
    }
}

} // namespace
