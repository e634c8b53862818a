// Parameter descriptions of the charger, PID 0x81.
// Library OstrelPID81.dll: 39 entries, looked up in this order.
#include "catalogues/params/param_info.h"

// clang-format off
const ParamInfoEntry kParamInfoTable[] = {
    // QID name                              nTID  unit    uTID view edit calib
    {  32, L"Operation mode",                10143, L"",    1088, 2,    4,   0},
    {  33, L"Cycle OK high delay",           10040, L"ms",  1084, 2,    3,   0},
    {  34, L"Cycle OK low level",            10041, L"kV",  1077, 2,    3,   0},
    {  35, L"Cycle OK output source",        10042, L"",    1088, 2,    3,   0},
    {  36, L"Charge pulse min time",         10033, L"s",   1070, 4,    4,   0},
    {  37, L"Charge pulse max time",         10032, L"s",   1070, 4,    4,   0},
    {  28, L"Max. internal temp",            10136, L"°C",  1086, 6,    7,   0},
    {  39, L"Paired sensor",                 10159, L"",    1088, 2,    4,   0},
    {  40, L"Paired sensors",                10160, L"",    1088, 2,    4,   0},
    {  41, L"HV overload level warning",     10100, L"%",   1089, 6,    7,   0},
    {  42, L"HV overload level alarm",       10099, L"%",   1089, 6,    7,   0},
    {  43, L"Calibrate output voltage",      11028, L"%",   1089, 6,    6,   1},
    {  44, L"Calibrate voltage feedback",    11033, L"%",   1089, 6,    6,   1},
    {  45, L"Calibrate current feedback",    11019, L"%",   1089, 6,    6,   1},
    {  46, L"Output voltage",                10149, L"kV",  1077, 2,   11,   0},
    {  47, L"Output current",                10145, L"mA",  1079, 2,   11,   0},
    {  48, L"Activate I/O mode",             10003, L"",    1088, 6,    6,   0},
    {  27, L"Internal temperature",          10102, L"°C",  1086, 5,   11,   0},
    {  23, L"Power supply voltage",          10170, L"V",   1076, 5,   11,   0},
    {  24, L"Power supply warning level",    10171, L"V",   1076, 6,    7,   0},
    {  52, L"HV OK output source",           10097, L"",    1088, 6,    6,   0},
    {  53, L"Calibrate output current",      11025, L"%",   1089, 6,    6,   1},
    {  54, L"Arcs per minute",               10015, L"",    1088, 2,   11,   0},
    {  55, L"Max arcs per minute",           10134, L"",    1088, 2,    4,   0},
    {  56, L"Enabled segments",              10055, L"",    1088, 2,    4,   0},
    {  57, L"Available segments",            10020, L"",    1088, 2,   11,   0},
    {  58, L"Web voltage",                   10226, L"kV",  1077, 2,   11,   0},
    {  59, L"Web voltage peak",              10228, L"kV",  1077, 2,   11,   0},
    {  60, L"Output voltage peak",           10155, L"kV",  1077, 2,   11,   0},
    {  61, L"Output current peak",           10147, L"mA",  1079, 2,   11,   0},
    {  62, L"Time to Cycle OK",              10209, L"ms",  1084, 2,    6,   0},
    {  63, L"Charge pulse single shot",      10034, L"ms",  1084, 2,    3,   0},
    {  64, L"Setp warning min outp cur pk",  10184, L"",    1088, 4,    4,   0},
    {  65, L"Setp alarm min outp cur pk",    10182, L"",    1088, 4,    4,   0},
    {  66, L"Setp warning max outp cur pk",  10183, L"",    1088, 4,    4,   0},
    {  67, L"Setp alarm max outp cur pk",    10181, L"",    1088, 4,    4,   0},
    {  68, L"Max. charge pulse single",      10135, L"ms",  1084, 5,    5,   0},
    {  69, L"Calibrate voltage fb offset",   11036, L"V",   1076, 6,    6,   1},
    {  70, L"Calibrate analog input",        11016, L"%",   1089, 6,    6,   1},
};
// clang-format on

const std::size_t kParamInfoCount = sizeof(kParamInfoTable) / sizeof(kParamInfoTable[0]);
