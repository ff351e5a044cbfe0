// The class filter: which flag decides for which exception class, the first
// matching class in the table winning, and classes outside the table passing.
#include "app/log/ExceptionFilter.h"

#include "app/log/ExceptionInfo.h"
#include "platform/sys/Exception.h"
#include "platform/sys/MathErrors.h"

#include <gtest/gtest.h>

#include <ios>
#include <new>
#include <system_error>
#include <typeinfo>

using namespace tavix::app;

// Library classes that no subsystem raises yet, declared here as a subsystem
// would; the filter finds them by name.
namespace other_subsystem {
struct EStreamError : tavix::sys::Exception {
    using Exception::Exception;
};
// Two levels below Exception, so that the table's entry for the parent EStreamError and the
// class's own entry compete in the cases below.
struct EFOpenError : EStreamError {
    using EStreamError::EStreamError;
};
struct EInvalidGraphic : tavix::sys::Exception {
    using Exception::Exception;
};
// Has no entry in the filter's table. Its case switches every flag off and still expects
// acceptance, which shows that the flags act only on listed classes.
struct EUnlisted : tavix::sys::Exception {
    using Exception::Exception;
};
} // namespace other_subsystem

namespace {

using S = TKVExceptionStandard;
using C = TKVExceptionClass;
using G = TKVExceptionGraphic;

// One row of the table test. The type is held by reference because a type_info cannot be copied;
// the objects typeid refers to last until the program ends.
struct FilterCase {
    const char* name;
    const std::type_info& type;
    TKVExceptionFilter filter;
    bool accepted;
};

// The three overloads are told apart by the enum type of the flag, which also picks the set it is
// taken from. Each starts from the default filter, the one the "all on" case uses, and removes a
// single flag, so a rejection can be traced to that flag.
TKVExceptionFilter Without(S flag)
{
    TKVExceptionFilter filter;
    filter.standard.Exclude(flag);
    return filter;
}

TKVExceptionFilter Without(C flag)
{
    TKVExceptionFilter filter;
    filter.classes.Exclude(flag);
    return filter;
}

TKVExceptionFilter Without(G flag)
{
    TKVExceptionFilter filter;
    filter.graphics.Exclude(flag);
    return filter;
}

// Most classes are tried with the flag that should decide and with one that should not. For
// EDivByZero, switching off efIntError rejects it, while switching off efDivByZero changes nothing
// because the search has already stopped at the parent's entry. EZeroDivide follows efMathError
// and ignores efIntError, so the two kinds of division by zero are filtered separately.
TEST(AppLogFilter, FirstMatchingClassDecides)
{
    using namespace tavix::sys;
    using namespace other_subsystem;
    const FilterCase cases[] = {
        {"all on", typeid(EConvertError), {}, true},
        {"convert error off", typeid(EConvertError), Without(S::efConvertError), false},
        {"another flag off", typeid(EConvertError), Without(S::efAbort), true},
        // The parent comes first in the table and decides for its descendants.
        {"division by zero, int error off", typeid(EDivByZero), Without(S::efIntError), false},
        {"division by zero, its own flag off", typeid(EDivByZero), Without(S::efDivByZero), true},
        {"int overflow, div flag off", typeid(EIntOverflow), Without(S::efDivByZero), true},
        {"float division, math error off", typeid(EZeroDivide), Without(S::efMathError), false},
        {"float division, int error off", typeid(EZeroDivide), Without(S::efIntError), true},
        {"abort off", typeid(EAbort), Without(S::efAbort), false},
        {"plain Exception passes", typeid(Exception), Without(S::efConvertError), true},
        {"out of memory", typeid(std::bad_alloc), Without(S::efOutOfMemory), false},
        {"stream failure is in-out", typeid(std::ios_base::failure), Without(S::efInOutError), false},
        // ios_base::failure is also a system_error; the earlier entry decides.
        {"stream failure, OS error off", typeid(std::ios_base::failure), Without(S::efWin32Error), true},
        {"system error", typeid(std::system_error), Without(S::efWin32Error), false},
        {"bad cast", typeid(std::bad_cast), Without(S::efInvalidCast), false},
        {"unlisted std class", typeid(std::logic_error), Without(S::efConvertError), true},
        {"file open error, stream error off", typeid(EFOpenError), Without(C::efStreamError), false},
        {"file open error, its own flag off", typeid(EFOpenError), Without(C::efFOpenError), true},
        {"file open error, other flag off", typeid(EFOpenError), Without(C::efReadError), true},
        {"graphic", typeid(EInvalidGraphic), Without(G::efInvalidGraphic), false},
        {"graphic, other flag off", typeid(EInvalidGraphic), Without(G::efInvalidGraphicOperation), true},
        {"unlisted class", typeid(EUnlisted), TKVExceptionFilter{{}, {}, {}}, true},
        {"listed class with every flag off", typeid(EConvertError), TKVExceptionFilter{{}, {}, {}}, false},
    };
    for (const FilterCase& c : cases) {
        // Puts the row's name into a failure message. EXPECT_EQ does not stop the loop, so one run
        // can report several failing rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.filter.Accepts(c.type), c.accepted);
    }
}

// Samples a few flags from each set rather than walking through them, so a flag added to an enum
// but left out of its full set is not noticed here.
TEST(AppLogFilter, FullSetsHaveEveryFlag)
{
    EXPECT_TRUE(AllExceptionStandards().Contains(S::efAbort));
    EXPECT_TRUE(AllExceptionStandards().Contains(S::efWin32Error));
    EXPECT_TRUE(AllExceptionClasses().Contains(C::efThread));
    EXPECT_TRUE(AllExceptionGraphics().Contains(G::efInvalidGraphicOperation));
}

// Enclosing classes are dropped as well as namespaces: std::ios_base::failure becomes just
// "failure". The filter finds classes by name, so its entries depend on this form.
TEST(AppLogFilter, ClassNamesAreUnqualified)
{
    EXPECT_EQ(UnqualifiedClassName(typeid(tavix::sys::EConvertError)), "EConvertError");
    EXPECT_EQ(UnqualifiedClassName(typeid(std::ios_base::failure)), "failure");
    EXPECT_EQ(UnqualifiedClassName(typeid(std::bad_alloc)), "bad_alloc");
    // ClassIs also looks at ancestors: EFOpenError reaches Exception through EStreamError.
    EXPECT_TRUE(ClassIs(typeid(other_subsystem::EFOpenError), "Exception"));
    // The name must match as a whole; "EFOpen" is only the beginning of EFOpenError and does not
    // count.
    EXPECT_FALSE(ClassIs(typeid(other_subsystem::EFOpenError), "EFOpen"));
}

} // namespace
