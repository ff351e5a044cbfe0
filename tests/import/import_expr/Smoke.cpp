/*
 * Checks that the parser multiplies first: 2+3*4 is 2+12 = 14.
 */
#include "import/KVIPars.h"
#include <gtest/gtest.h>
TEST(ImportExprSmoke, Basic)
{
    tavix::importer::TKVIParser p;
    p.SetText("2+3*4");
    p.Calculate();
    EXPECT_EQ(p.Value().AsDouble(), 14);
}
