// Pins the process-wide format settings to the library's English defaults
// for one test and puts the previous settings back afterwards.
#pragma once

#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

class PinnedSettings : public ::testing::Test {
protected:
    tavix::sys::FormatSettingsGuard guard_{tavix::sys::TFormatSettings::English()};
    tavix::sys::TFormatSettings& fs_ = tavix::sys::FormatSettings();
};
