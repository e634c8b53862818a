// Parameter descriptions of the nozzle, PID 0x85.
// Library OstrelPID85.dll: 8 entries, looked up in this order.
#include "catalogues/params/param_info.h"

// clang-format off
constexpr ParamInfoEntry kTable[] = {
    // QID name                            nTID  unit      uTID view edit calib
    {  32, L"Calibrate output voltage",    11028, L"%",     1089, 6,    6,   1},
    {  33, L"Calibrate voltage feedback",  11033, L"%",     1089, 6,    6,   1},
    {  34, L"Output voltage",              10149, L"kV",    1077, 2,   11,   0},
    {  35, L"Output current",              10145, L"mA",    1079, 2,   11,   0},
    {  36, L"Activate I/O mode",           10003, L"",      1088, 6,    6,   0},
    {  37, L"HV OK output source",         10097, L"",      1088, 6,    6,   0},
    {  38, L"Air pressure",                10273, L"mbar",  1097, 2,    4,   0},
    {  39, L"HV balance offset",           10096, L"",      1088, 2,    4,   0},
};
// clang-format on

const ParamInfoEntry* const kParamInfoTable = kTable;
const std::size_t kParamInfoCount = std::size(kTable);
