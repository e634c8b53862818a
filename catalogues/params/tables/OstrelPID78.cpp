// Parameter descriptions of the neutraliser with pollution level, PID 0x78.
// Library OstrelPID78.dll: 40 entries, looked up in this order.
#include "catalogues/params/param_info.h"

// clang-format off
constexpr ParamInfoEntry kTable[] = {
    // QID name                                  nTID  unit    uTID view edit calib
    {  32, L"Operation mode",                    10143, L"",    1088, 2,    4,   0},
    {  33, L"HV OK output source",               10097, L"",    1088, 6,    6,   0},
    {  28, L"Max. internal temperature",         10136, L"°C",  1086, 6,    6,   0},
    {  26, L"Max. primary current",              10137, L"A",   1080, 6,    6,   0},
    {  36, L"HV balance offset",                 10096, L"",    1088, 2,    4,   0},
    {  37, L"HV output frequency",               10098, L"Hz",  1082, 2,    4,   0},
    {  38, L"Paired sensor",                     10159, L"",    1088, 2,    4,   0},
    {  39, L"Paired sensors",                    10160, L"",    1088, 2,    4,   0},
    {  40, L"HV overload level warning",         10100, L"%",   1089, 6,    7,   0},
    {  41, L"HV overload level alarm",           10099, L"%",   1089, 6,    7,   0},
    {  42, L"Calibrate output voltage pos.",     11030, L"%",   1089, 6,    6,   1},
    {  43, L"Calibrate output voltage neg.",     11029, L"%",   1089, 6,    6,   1},
    {  44, L"Calibrate voltage feedback pos.",   11035, L"%",   1089, 6,    6,   1},
    {  45, L"Calibrate voltage feedback neg.",   11034, L"%",   1089, 6,    6,   1},
    {  46, L"Calibrate current feedback pos.",   11021, L"%",   1089, 6,    6,   1},
    {  47, L"Calibrate current feedback neg.",   11020, L"%",   1089, 6,    6,   1},
    {  48, L"Calibrate current feedback prim.",  11022, L"%",   1089, 6,    6,   1},
    {  49, L"Activate I/O mode",                 10003, L"",    1088, 6,    6,   0},
    {  50, L"Output voltage positive",           10156, L"kV",  1077, 6,    6,   0},
    {  51, L"Output voltage negative",           10154, L"kV",  1077, 6,    6,   0},
    {  52, L"Ionisation current pos",            10105, L"µA",  1078, 6,    6,   0},
    {  53, L"Ionisation current neg",            10104, L"µA",  1078, 6,    6,   0},
    {  54, L"Primary current feedback",          10173, L"A",   1080, 6,    6,   0},
    {  55, L"Clean bar warning level",           10035, L"%",   1089, 2,    4,   0},
    {  56, L"Last clean bar warning",            10126, L"",    1088, 2,    4,   0},
    {  57, L"Enabled segments",                  10055, L"",    1088, 2,    4,   0},
    {  58, L"Available segments",                10020, L"",    1088, 2,    4,   0},
    {  59, L"Enabled seg avg voltage",           10054, L"kV",  1077, 2,    4,   0},
    {  60, L"Ionisation efficiency",             10106, L"%",   1089, 2,    4,   0},
    {  61, L"Ionsation current",                 10103, L"µA",  1078, 2,    4,   0},
    {  62, L"Web voltage",                       10226, L"kV",  1077, 2,    4,   0},
    {  63, L"Web voltage peak",                  10228, L"kV",  1077, 2,    4,   0},
    {  27, L"Internal temperature",              10102, L"°C",  1086, 5,    5,   0},
    {  23, L"Power supply voltage",              10170, L"V",   1076, 5,    5,   0},
    {  24, L"Power supply warning level",        10171, L"V",   1076, 6,    7,   0},
    {  67, L"Calibrate pollution level pos.",    11032, L"%",   1089, 6,    6,   1},
    {  68, L"Calibrate pollution level neg.",    11031, L"%",   1089, 6,    6,   1},
    {  69, L"Pollution level pos.",              10162, L"",    1088, 6,   11,   0},
    {  70, L"Pollution level neg.",              10161, L"",    1088, 6,   11,   0},
    {  71, L"Bar efficiency",                    10023, L"%",   1089, 2,   11,   0},
};
// clang-format on

const ParamInfoEntry* const kParamInfoTable = kTable;
// The count comes from the array itself, so adding or dropping a row above needs no second edit
// here; with the present rows it is 40. It has to be taken from kTable, because kParamInfoTable is
// a bare pointer that no longer knows its length and std::size would not compile on it. A row's
// index is not simply its QID less 32: that holds for QID 32 at index 0 and QID 71 at index 39,
// but QIDs 28, 26, 27, 23 and 24 stand at indexes 2, 3, 32, 33 and 34. Find a row by comparing its
// qid cell, not by arithmetic.
const std::size_t kParamInfoCount = std::size(kTable);
