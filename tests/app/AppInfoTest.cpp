// The program's title as the window system shows it.
#include "app/program/AppInfo.h"

#include <gtest/gtest.h>

TEST(AppInfo, TitleIsTheProductName)
{
    EXPECT_STREQ(tavix::app::ProgramTitle, "Tavix - Tavix Navigator");
}
