// Arrays of variants: bounds, element access, copies that keep their items,
// and the errors of wrong indices and of using an array as a scalar.
#include "platform/sys/VariantArray.h"

#include <gtest/gtest.h>

using namespace tavix::sys;

// Exercises variant arrays through the free functions that create, read, write and compare them.
// Dimensions are numbered from 1, while element indices follow the bounds given for each
// dimension. Assigning an array variant yields independent items, and equality of contents goes
// through VarArraySame because the ordinary operators raise on arrays.
TEST(PlatformSharedVariantArray, BoundsAndItems)
{
    // Bounds come as low and high pairs: 1..3 and -1..0 make 3 * 2 = 6 items.
    Variant grid = VarArrayCreate({1, 3, -1, 0});
    EXPECT_EQ(grid.VarType(), TVarType::varVariantArray);
    EXPECT_TRUE(VarIsArray(grid));
    EXPECT_EQ(VarArrayDimCount(grid), 2);
    EXPECT_EQ(VarArrayLowBound(grid, 1), 1);
    EXPECT_EQ(VarArrayHighBound(grid, 1), 3);
    EXPECT_EQ(VarArrayLowBound(grid, 2), -1);
    EXPECT_EQ(VarArrayHighBound(grid, 2), 0);
    EXPECT_TRUE(VarArrayGet(grid, {2, -1}).IsEmpty());
    // Index {2, 0} is flat position (2 - 1) * 2 + (0 + 1) = 3, which the raw check below relies
    // on.
    VarArrayPut(grid, "b", {2, 0});
    VarArrayPut(grid, 7, {3, -1});
    EXPECT_EQ(VarArrayGet(grid, {2, 0}).AsString(), "b");
    EXPECT_EQ(VarArrayGet(grid, {3, -1}).AsInteger(), 7);
    // Row-major: the last index runs fastest.
    EXPECT_EQ(grid.RawArray()->Items[3].AsString(), "b");

    Variant list = VarArrayOf({1, "two", Null()});
    EXPECT_EQ(VarArrayLowBound(list, 1), 0);
    EXPECT_EQ(VarArrayHighBound(list, 1), 2);
    EXPECT_TRUE(VarArrayGet(list, {2}).IsNull());
    EXPECT_EQ(VarTypeAsText(list.VarType()), "Array Variant");

    // A high bound one below the low bound is the accepted way to make an empty dimension.
    Variant empty = VarArrayCreate({0, -1});
    EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
}

TEST(PlatformSharedVariantArray, CopiesKeepTheirItems)
{
    Variant original = VarArrayOf({1, 2});
    Variant copy = original;
    VarArrayPut(copy, 9, {0});
    EXPECT_EQ(VarArrayGet(original, {0}).AsInteger(), 1);
    EXPECT_EQ(VarArrayGet(copy, {0}).AsInteger(), 9);
    EXPECT_FALSE(VarArraySame(original, copy));
    // Restoring the old value makes the two equal again, so items are compared and not identity.
    VarArrayPut(copy, 1, {0});
    EXPECT_TRUE(VarArraySame(original, copy));
    EXPECT_FALSE(VarArraySame(original, VarArrayOf({1, 2, 3})));
    EXPECT_FALSE(VarArraySame(original, Variant(1)));
}

TEST(PlatformSharedVariantArray, WrongUseRaises)
{
    Variant list = VarArrayOf({1, 2});
    EXPECT_THROW(VarArrayGet(list, {2}), EVariantArrayError);
    EXPECT_THROW(VarArrayGet(list, {-1}), EVariantArrayError);
    EXPECT_THROW(VarArrayGet(list, {0, 0}), EVariantArrayError);
    EXPECT_THROW(VarArrayLowBound(list, 2), EVariantArrayError);
    // A single number is half a bounds pair.
    EXPECT_THROW(VarArrayCreate({0}), EVariantArrayError);
    // Here the high bound is two below the low one, unlike the empty {0, -1}.
    EXPECT_THROW(VarArrayCreate({3, 1}), EVariantArrayError);
    // A scalar in place of an array is a cast error, not an index error.
    EXPECT_THROW(VarArrayGet(Variant(1), {0}), EVariantTypeCastError);
    EXPECT_THROW(list.AsString(), EVariantTypeCastError);
    EXPECT_THROW(list.AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(list.AsDouble(), EVariantTypeCastError);
    EXPECT_THROW(list + Variant(1), EVariantError);
    EXPECT_THROW((void)(list == list), EVariantError);
    EXPECT_THROW(VarAsType(list, TVarType::varString), EVariantTypeCastError);
}
