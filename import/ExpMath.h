// Number rules of the expression language shared by its operators and its
// built-in functions: the numeric operand rule, the power rule and the
// check that turns a non-finite result into the platform's math errors.
#pragma once

#include "platform/sys/Variant.h"

namespace tavix::importer {

// Null, empty and values whose text is no number count as 0; a text that
// reads as a number (system decimal separator or ".") becomes that number.
tavix::sys::Variant NumericOperand(const tavix::sys::Variant& value);

// Exponent 0 gives 1, base 0 with a positive exponent 0; integral exponents
// by repeated squaring, the rest as exp(exponent * ln(base)).
double PowerRule(double base, double exponent);

// NaN raises "Invalid floating point operation", an infinity "Floating point
// overflow"; finite values pass.
double CheckedFloat(double value);

} // namespace tavix::importer
