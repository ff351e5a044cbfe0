// Arrays of variants: creation, bounds, element access with copy on write,
// so a copied variant keeps its items when the original is written to.
#include "platform/sys/VariantArray.h"

namespace tavix::sys {

namespace {

// Reads and writes go through two checks: ArrayOf turns a value of any other kind into a type-cast
// error, and Offset turns one index per dimension into a position in the flat Items vector. Copies
// of a variant share one block of items, so the writing path goes through ArrayForWrite, which
// gives the variant its own block first when others hold it too. Readers take the shared block as
// it is.
const VariantArrayData& ArrayOf(const Variant& array)
{
    if (array.VarType() != TVarType::varVariantArray)
        throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(array.VarType()) +
                                    ") into type (" + VarTypeAsText(TVarType::varVariantArray) + ")");
    return *array.RawArray();
}

[[noreturn]] void OutOfBounds()
{
    throw EVariantArrayError("Variant or safe array index out of bounds");
}

// Row-major position, folded one dimension at a time. With bounds {1, 3, 1, 2} the element counts
// are 3 and 2; indices {2, 2} become positions 1 and 1, so the offset goes 0 * 3 + 1 = 1, then 1 *
// 2 + 1 = 3, the fourth of six items.
std::size_t Offset(const VariantArrayData& data, const int* indices, std::size_t count)
{
    if (count != data.Bounds.size())
        OutOfBounds();
    std::size_t offset = 0;
    for (std::size_t d = 0; d < count; ++d) {
        const TVarArrayBound& bound = data.Bounds[d];
        // Widened before subtracting, since an index far from a negative low bound could overflow
        // int.
        const long long position = static_cast<long long>(indices[d]) - bound.LowBound;
        if (position < 0 || position >= bound.ElementCount)
            OutOfBounds();
        offset = offset * static_cast<std::size_t>(bound.ElementCount) + static_cast<std::size_t>(position);
    }
    return offset;
}

const TVarArrayBound& Bound(const Variant& array, int dimension)
{
    const VariantArrayData& data = ArrayOf(array);
    if (dimension < 1 || dimension > static_cast<int>(data.Bounds.size()))
        OutOfBounds();
    return data.Bounds[static_cast<std::size_t>(dimension - 1)];
}

} // namespace

Variant Variant::FromArray(VariantArrayData data)
{
    Variant v;
    v.MakeRare(TVarType::varVariantArray).array = std::make_shared<VariantArrayData>(std::move(data));
    return v;
}

Variant Variant::FromDispatch(std::shared_ptr<AutomationObject> object)
{
    // A null object gives an Empty variant, so a dispatch value built here starts out with an
    // object.
    if (!object)
        return Variant();
    Variant v;
    v.MakeRare(TVarType::varDispatch).dispatch = std::move(object);
    return v;
}

VariantArrayData& Variant::ArrayForWrite()
{
    // Called only for its type check, which must come before rare_ is touched: other kinds keep a
    // different union member there.
    ArrayOf(*this);
    std::shared_ptr<VariantArrayData>& array = rare_->array;
    // Detaches from the other holders. Nested arrays inside the copied items stay shared until
    // they are written to themselves.
    if (array.use_count() > 1)
        array = std::make_shared<VariantArrayData>(*array);
    return *array;
}

Variant VarArrayCreate(const std::vector<int>& bounds)
{
    if (bounds.empty() || bounds.size() % 2 != 0)
        throw EVariantArrayError("Error creating variant or safe array");
    VariantArrayData data;
    std::size_t total = 1;
    for (std::size_t i = 0; i < bounds.size(); i += 2) {
        const long long count = static_cast<long long>(bounds[i + 1]) - bounds[i] + 1;
        // A high bound one below the low one gives count 0 and passes as an empty dimension. The
        // total is checked after each multiplication, so the product stays small enough for a
        // 64-bit size_t.
        if (count < 0 || count > (1 << 24))
            throw EVariantArrayError("Error creating variant or safe array");
        data.Bounds.push_back({bounds[i], static_cast<int>(count)});
        total *= static_cast<std::size_t>(count);
        if (total > (1u << 26))
            throw EVariantArrayError("Error creating variant or safe array");
    }
    data.Items.resize(total);
    return Variant::FromArray(std::move(data));
}

Variant VarArrayOf(const std::vector<Variant>& values)
{
    VariantArrayData data;
    data.Bounds.push_back({0, static_cast<int>(values.size())});
    data.Items = values;
    return Variant::FromArray(std::move(data));
}

int VarArrayDimCount(const Variant& array) { return static_cast<int>(ArrayOf(array).Bounds.size()); }

int VarArrayLowBound(const Variant& array, int dimension) { return Bound(array, dimension).LowBound; }

int VarArrayHighBound(const Variant& array, int dimension)
{
    const TVarArrayBound& bound = Bound(array, dimension);
    // An empty dimension yields its low bound minus one, so a loop from low to high runs zero
    // times.
    return bound.LowBound + bound.ElementCount - 1;
}

// The reference points into the array's own storage, so it must not outlive that block.
const Variant& VarArrayGet(const Variant& array, std::initializer_list<int> indices)
{
    const VariantArrayData& data = ArrayOf(array);
    return data.Items[Offset(data, indices.begin(), indices.size())];
}

const Variant& VarArrayGet(const Variant& array, const std::vector<int>& indices)
{
    const VariantArrayData& data = ArrayOf(array);
    return data.Items[Offset(data, indices.data(), indices.size())];
}

void VarArrayPut(Variant& array, const Variant& value, std::initializer_list<int> indices)
{
    VarArrayPut(array, value, std::vector<int>(indices));
}

void VarArrayPut(Variant& array, const Variant& value, const std::vector<int>& indices)
{
    // The offset is worked out first, so a bad index raises before a shared array is copied.
    const std::size_t offset = Offset(ArrayOf(array), indices.data(), indices.size());
    array.ArrayForWrite().Items[offset] = value;
}

bool VarArraySame(const Variant& a, const Variant& b)
{
    if (a.VarType() != TVarType::varVariantArray || b.VarType() != TVarType::varVariantArray)
        return false;
    const VariantArrayData& x = *a.RawArray();
    const VariantArrayData& y = *b.RawArray();
    if (x.Bounds != y.Bounds)
        return false;
    for (std::size_t i = 0; i < x.Items.size(); ++i) {
        const Variant& p = x.Items[i];
        const Variant& q = y.Items[i];
        // Nested arrays are compared item by item and automation objects by identity. If q is of
        // another kind, the recursive call returns false.
        const bool same = p.VarType() == TVarType::varVariantArray ? VarArraySame(p, q)
                          : p.VarType() == TVarType::varDispatch ? p.RawDispatch() == q.RawDispatch()
                                                                 : VarSameValue(p, q);
        if (!same)
            return false;
    }
    return true;
}

} // namespace tavix::sys
