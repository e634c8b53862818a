// The five lookups every parameter description library exports by name.
// Callers fetch them with GetProcAddress and call them through these types.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "platform/types.h"

namespace paraminfo {

// Names of the exports, in their export order.
inline constexpr const char* kGetQIDCheckIsCalibParam = "GetQIDCheckIsCalibParam";
inline constexpr const char* kGetQIDSecurityLevelEdit = "GetQIDSecurityLevelEdit";
inline constexpr const char* kGetQIDSecurityLevelView = "GetQIDSecurityLevelView";
inline constexpr const char* kGetQIDStrings = "GetQIDStrings";
inline constexpr const char* kGetQIDStringsTID = "GetQIDStringsTID";

// Each returns TRUE when the table lists the QID and writes its outputs, and
// FALSE otherwise, leaving the outputs as they were. GetQIDStrings assigns
// copies of the library's English name and unit to the caller's strings.
using GetQIDIntFn = BOOL (*)(int qid, int* value);
using GetQIDStringsFn = BOOL (*)(int qid, CString* name, CString* unit);
using GetQIDStringsTIDFn = BOOL (*)(int qid, std::uint16_t* nameTid, std::uint16_t* unitTid);

}  // namespace paraminfo
