// The logger's class filter: the library's exception classes in the order
// they are tested, each with its flag in one of three filter sets. The first
// class the exception is (or derives from) decides; any other is accepted.
#pragma once

#include "platform/ui/Dialogs.h"

#include <typeinfo>

namespace tavix::app {

enum class TKVExceptionStandard {
    efAbort, efOutOfMemory, efInOutError, efIntError, efDivByZero, efRangeError, efIntOverflow,
    efMathError, efInvalidOp, efZeroDivide, efOverflow, efUnderflow, efInvalidPointer, efInvalidCast,
    efConvertError, efAccessViolation, efPrivilege, efStackOverflow, efControlC, efVariantError,
    efPropReadOnly, efPropWriteOnly, efExternalException, efAssertionFailed, efAbstractError,
    efIntfCastError, efInvalidContainer, efInvalidInsert, efPackageError, efWin32Error
};

enum class TKVExceptionClass {
    efStreamError, efFCreateError, efFOpenError, efFilerError, efReadError, efWriteError,
    efClassNotFound, efMethodNotFound, efInvalidImage, efResNotFound, efListError, efBitsError,
    efStringListError, efComponentError, efParserError, efOutOfResources, efInvalidOperation, efThread
};

enum class TKVExceptionGraphic { efInvalidGraphic, efInvalidGraphicOperation };

using TKVExceptionStandards = tavix::ui::EnumSet<TKVExceptionStandard>;
using TKVExceptionClasses = tavix::ui::EnumSet<TKVExceptionClass>;
using TKVExceptionGraphics = tavix::ui::EnumSet<TKVExceptionGraphic>;

TKVExceptionStandards AllExceptionStandards();
TKVExceptionClasses AllExceptionClasses();
TKVExceptionGraphics AllExceptionGraphics();

struct TKVExceptionFilter {
    TKVExceptionStandards standard = AllExceptionStandards();
    TKVExceptionClasses classes = AllExceptionClasses();
    TKVExceptionGraphics graphics = AllExceptionGraphics();

    // Whether an exception of this class is logged.
    bool Accepts(const std::type_info& type) const;
};

} // namespace tavix::app
