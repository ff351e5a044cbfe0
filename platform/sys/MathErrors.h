// The arithmetic failures of the run-time value types (Currency, BCD, Variant):
// integer and floating-point families with the class library's fixed texts.
#pragma once

#include "platform/sys/Exception.h"

namespace tavix::sys {

class EIntError : public Exception {
public:
    using Exception::Exception;
};

class EDivByZero : public EIntError {
public:
    EDivByZero() : EIntError("Division by zero") {}
};

class EIntOverflow : public EIntError {
public:
    EIntOverflow() : EIntError("Integer overflow") {}
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

} // namespace tavix::sys
