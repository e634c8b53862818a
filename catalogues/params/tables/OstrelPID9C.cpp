// Parameter descriptions of the analog device, PID 0x9C.
// Library OstrelPID9C.dll: 1 entries, looked up in this order.
#include "catalogues/params/param_info.h"

// clang-format off
constexpr ParamInfoEntry kTable[] = {
    // QID name                     nTID  unit  uTID view edit calib
    {  32, L"Device type version",  10050, L"",  1088, 2,    4,   0},
};
// clang-format on

const ParamInfoEntry* const kParamInfoTable = kTable;
const std::size_t kParamInfoCount = std::size(kTable);
