// The number texts of the periodic measurement records (device/measured.cpp).
// The decimal character follows the DateFormat setting; values in tenths are
// divided as signed numbers and printed as magnitudes.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

namespace measuredtext {

CString SignedOneDecimal(int32_t v);      // "%c%3u%c%1u", '-' or a blank
CString SignedOneDecimalPlus(int32_t v);  // the same with '+' above 0, a blank at 0
CString NegativeOneDecimal(int32_t v);    // "-%3u%c%1u"
CString UnsignedOneDecimal(int32_t v);    // "%3u%c%1u"
CString ThreeDecimals(unsigned v);        // "%1u%c%03u"
CString TwoDecimals(unsigned v);          // "%1u%c%02u"
CString WholeUnsigned(unsigned v);        // "%3u"
CString WholeSigned(int v);               // "%3d"

}  // namespace measuredtext
