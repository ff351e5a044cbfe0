// The exception family: messages pass through, EAbort is a silent Exception.
#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

using namespace tavix::sys;

TEST(Exception, CarriesMessageAndFamily)
{
    try {
        throw EConvertError("'abc' is not a valid integer value");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    EXPECT_THROW(throw EAbort(), Exception);
}
