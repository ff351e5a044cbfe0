// Arrays of variants as the OLE automation passes them (a safe array of
// variants, any number of dimensions, each with its own low bound) and the
// class library's routines on them: VarArrayCreate, VarArrayOf, the bounds
// and element access.
#pragma once

#include "platform/sys/Variant.h"

#include <initializer_list>
#include <vector>

namespace tavix::sys {

// "Variant or safe array index out of bounds", "Error creating variant or safe array".
class EVariantArrayError : public EVariantError {
public:
    using EVariantError::EVariantError;
};

struct TVarArrayBound {
    int LowBound = 0;
    int ElementCount = 0;
    friend bool operator==(const TVarArrayBound&, const TVarArrayBound&) = default;
};

// The items in row-major order: the last index runs fastest.
struct VariantArrayData {
    std::vector<TVarArrayBound> Bounds;
    std::vector<Variant> Items;
};

// bounds holds a low and a high bound per dimension ({0, 2} is three items;
// {1, 3, 1, 2} is three rows of two); every item starts Empty. Raises
// EVariantArrayError for an odd count, no dimension or a high below its low.
Variant VarArrayCreate(const std::vector<int>& bounds);
// A one-dimensional array from 0 holding the values.
Variant VarArrayOf(const std::vector<Variant>& values);

// Dimensions are counted from 1; EVariantArrayError for a dimension the
// array lacks, EVariantTypeCastError for a value that is no array.
int VarArrayDimCount(const Variant& array);
int VarArrayLowBound(const Variant& array, int dimension);
int VarArrayHighBound(const Variant& array, int dimension);

// One index per dimension; EVariantArrayError for a wrong count or an index
// outside its bounds.
const Variant& VarArrayGet(const Variant& array, std::initializer_list<int> indices);
const Variant& VarArrayGet(const Variant& array, const std::vector<int>& indices);
void VarArrayPut(Variant& array, const Variant& value, std::initializer_list<int> indices);
void VarArrayPut(Variant& array, const Variant& value, const std::vector<int>& indices);

// Two arrays are equal when their bounds and every item are (items compared
// with VarSameValue); false for anything that is not an array of variants.
bool VarArraySame(const Variant& a, const Variant& b);

} // namespace tavix::sys
