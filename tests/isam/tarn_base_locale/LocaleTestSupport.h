// Shared pieces of the locale tests: a fixture that runs the base library's
// start-up and shut-down around each test, text in a language's code page,
// and the golden files.
#pragma once

#include "isam/base/LibraryStartup.h"
#include "support/BuildPaths.h"
#include "isam/base/LocaleTable.h"
#include "platform/sys/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace tarn::testing {

class TarnBaseLocaleFixture : public ::testing::Test {
protected:
    void SetUp() override { InitBaseLibrary(); }
    void TearDown() override { DoneBaseLibrary(); }
};

// UTF-8 text in the code page of the language.
inline std::string InLanguage(uint16_t languageId, const std::string& utf8)
{
    return tavix::sys::Utf8ToCodePage(utf8, LanguageCodePage(languageId));
}

inline std::string FromLanguage(uint16_t languageId, const std::string& bytes)
{
    return tavix::sys::CodePageToUtf8(bytes, LanguageCodePage(languageId), tavix::sys::TUnmappable::umSubstitute);
}

inline std::string LocaleGoldenPath(const std::string& name)
{
    return tavix::test::SourcePath("/tests/data/isam/locale/") + name;
}

inline std::string ReadLocaleGolden(const std::string& name)
{
    std::ifstream in(LocaleGoldenPath(name), std::ios::binary);
    EXPECT_TRUE(in) << "missing golden file " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tarn::testing
