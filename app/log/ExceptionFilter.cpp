// The filter table. Classes are matched by name, whichever subsystem defines
// them; the standard library's counterparts of some library classes are
// matched by type, so a failed allocation counts as the library's
// out-of-memory error and an I/O stream failure as its in-out error.
#include "app/log/ExceptionFilter.h"

#include "app/log/ExceptionInfo.h"

#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace tavix::app {

namespace {

// Relies on E's enumerators running from 0 to Count - 1 without gaps. Count is given by hand, so a
// new enumerator needs a higher Count below, or it stays out of the default set.
template <typename E, int Count>
tavix::ui::EnumSet<E> AllOf()
{
    tavix::ui::EnumSet<E> all;
    for (int i = 0; i < Count; ++i)
        all.Include(static_cast<E>(i));
    return all;
}

enum class FilterSet { Standard, Classes, Graphics };

// One row of the table. The three flag enums are different types, so the flag is held as an int
// and `set` tells which enum to cast it back to; the two must agree.
struct FilterEntry {
    FilterSet set;
    int flag;
    const char* className;
    // Points at typeid objects, which live until the program ends, so the static table can keep
    // the pointers.
    std::vector<const std::type_info*> counterparts;
};

// Built once, on the first call. The order of rows is part of the behaviour, because Accepts stops
// at the first match: a class listed ahead of one derived from it answers for both. For the same
// reason std::ios_base::failure, itself a std::system_error, has to be listed before that class to
// count as EInOutError.
const std::vector<FilterEntry>& FilterTable()
{
    using S = TKVExceptionStandard;
    using C = TKVExceptionClass;
    using G = TKVExceptionGraphic;
    auto standard = [](S flag, const char* name, std::vector<const std::type_info*> counterparts = {}) {
        return FilterEntry{FilterSet::Standard, static_cast<int>(flag), name, std::move(counterparts)};
    };
    auto cls = [](C flag, const char* name) {
        return FilterEntry{FilterSet::Classes, static_cast<int>(flag), name, {}};
    };
    auto graphic = [](G flag, const char* name) {
        return FilterEntry{FilterSet::Graphics, static_cast<int>(flag), name, {}};
    };
    static const std::vector<FilterEntry> table{
        standard(S::efAbort, "EAbort"),
        standard(S::efOutOfMemory, "EOutOfMemory", {&typeid(std::bad_alloc)}),
        standard(S::efInOutError, "EInOutError", {&typeid(std::ios_base::failure)}),
        standard(S::efIntError, "EIntError"),
        standard(S::efDivByZero, "EDivByZero"),
        standard(S::efRangeError, "ERangeError"),
        standard(S::efIntOverflow, "EIntOverflow"),
        standard(S::efMathError, "EMathError"),
        standard(S::efInvalidOp, "EInvalidOp"),
        standard(S::efZeroDivide, "EZeroDivide"),
        standard(S::efOverflow, "EOverflow", {&typeid(std::overflow_error)}),
        standard(S::efUnderflow, "EUnderflow", {&typeid(std::underflow_error)}),
        standard(S::efInvalidPointer, "EInvalidPointer"),
        standard(S::efInvalidCast, "EInvalidCast", {&typeid(std::bad_cast)}),
        standard(S::efConvertError, "EConvertError"),
        standard(S::efAccessViolation, "EAccessViolation"),
        standard(S::efPrivilege, "EPrivilege"),
        standard(S::efStackOverflow, "EStackOverflow"),
        standard(S::efControlC, "EControlC"),
        standard(S::efVariantError, "EVariantError"),
        standard(S::efPropReadOnly, "EPropReadOnly"),
        standard(S::efPropWriteOnly, "EPropWriteOnly"),
        standard(S::efExternalException, "EExternalException"),
        standard(S::efAssertionFailed, "EAssertionFailed"),
        standard(S::efAbstractError, "EAbstractError"),
        standard(S::efIntfCastError, "EIntfCastError"),
        standard(S::efInvalidContainer, "EInvalidContainer"),
        standard(S::efInvalidInsert, "EInvalidInsert"),
        standard(S::efPackageError, "EPackageError"),
        standard(S::efWin32Error, "EWin32Error", {&typeid(std::system_error)}),
        cls(C::efStreamError, "EStreamError"),
        cls(C::efFCreateError, "EFCreateError"),
        cls(C::efFOpenError, "EFOpenError"),
        cls(C::efFilerError, "EFilerError"),
        cls(C::efReadError, "EReadError"),
        cls(C::efWriteError, "EWriteError"),
        cls(C::efClassNotFound, "EClassNotFound"),
        cls(C::efMethodNotFound, "EMethodNotFound"),
        cls(C::efInvalidImage, "EInvalidImage"),
        cls(C::efResNotFound, "EResNotFound"),
        cls(C::efListError, "EListError"),
        cls(C::efBitsError, "EBitsError"),
        cls(C::efStringListError, "EStringListError"),
        cls(C::efComponentError, "EComponentError"),
        cls(C::efParserError, "EParserError"),
        cls(C::efOutOfResources, "EOutOfResources"),
        cls(C::efInvalidOperation, "EInvalidOperation"),
        cls(C::efThread, "EThread"),
        graphic(G::efInvalidGraphic, "EInvalidGraphic"),
        graphic(G::efInvalidGraphicOperation, "EInvalidGraphicOperation"),
    };
    return table;
}

// Both tests walk the base classes, so derived types match too: std::bad_array_new_length is a
// std::bad_alloc and so matches the EOutOfMemory row.
bool Matches(const FilterEntry& entry, const std::type_info& type)
{
    if (ClassIs(type, entry.className))
        return true;
    for (const std::type_info* counterpart : entry.counterparts)
        if (ClassIs(type, *counterpart))
            return true;
    return false;
}

} // namespace

// The defaults of a new TKVExceptionFilter, which therefore accepts every class until flags are
// taken out. The numbers are the enumerator counts of the three enums.
TKVExceptionStandards AllExceptionStandards() { return AllOf<TKVExceptionStandard, 30>(); }
TKVExceptionClasses AllExceptionClasses() { return AllOf<TKVExceptionClass, 18>(); }
TKVExceptionGraphics AllExceptionGraphics() { return AllOf<TKVExceptionGraphic, 2>(); }

// Walks the table until a row matches, then answers with that row's flag alone. Example: with
// efInOutError off and efWin32Error on, a std::ios_base::failure stops at the EInOutError row and
// is refused, though the later EWin32Error row would match as well.
bool TKVExceptionFilter::Accepts(const std::type_info& type) const
{
    for (const FilterEntry& entry : FilterTable()) {
        if (!Matches(entry, type))
            continue;
        // The cast is valid because each row's flag was made from the enum that its set names.
        switch (entry.set) {
        case FilterSet::Standard:
            return standard.Contains(static_cast<TKVExceptionStandard>(entry.flag));
        case FilterSet::Classes:
            return classes.Contains(static_cast<TKVExceptionClass>(entry.flag));
        case FilterSet::Graphics:
            return graphics.Contains(static_cast<TKVExceptionGraphic>(entry.flag));
        }
    }
    // No row matched, as for a std::logic_error: such classes have no flag, so they cannot be
    // switched off here.
    return true;
}

} // namespace tavix::app
