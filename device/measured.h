// The extremes of the sensor values, and the number texts of the periodic
// measurement records (device/measured.cpp).
#pragma once

#include <cstdint>

#include "platform/cstring.h"

class CZTDevice;

// The extremes of the sensor values whose bits are set in `values` (bit i:
// value i) and the records that show them, in one walk over the records.
// The caller holds the device's m_SensorLock.
void UpdateSegmentsMinMax(CZTDevice& device, uint32_t values);

// The number texts: the decimal character follows the DateFormat setting;
// values in tenths are divided as signed numbers and printed as magnitudes.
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
