// The five lookups every parameter description library exports by name.
// Callers fetch them with GetProcAddress and call them through these types.
#pragma once

#include <cstdint>

namespace paraminfo {

// Names of the exports, in their export order.
inline constexpr const char* kGetQIDCheckIsCalibParam = "GetQIDCheckIsCalibParam";
inline constexpr const char* kGetQIDSecurityLevelEdit = "GetQIDSecurityLevelEdit";
inline constexpr const char* kGetQIDSecurityLevelView = "GetQIDSecurityLevelView";
inline constexpr const char* kGetQIDStringsTID = "GetQIDStringsTID";

// Each returns TRUE (1) when the table lists the QID and writes its outputs;
// FALSE (0) otherwise, leaving the outputs as they were.
using GetQIDIntFn = int (*)(int qid, int* value);
using GetQIDStringsTIDFn = int (*)(int qid, std::uint16_t* nameTid, std::uint16_t* unitTid);

} // namespace paraminfo
