// Parameter descriptions of the parameters every device shares (QIDs 0 to 29).
// Library OstrelPIDCmn.dll: 30 entries, looked up in this order.
#include "catalogues/params/param_info.h"

// clang-format off
constexpr ParamInfoEntry kTable[] = {
    // QID name                            nTID  unit    uTID view edit calib
    {   0, L"NONE",                        10000, L"",    1088, 2,    5,   0},
    {   1, L"Device name",                 10046, L"",    1088, 2,    4,   0},
    {   2, L"Machine position/name",       10133, L"",    1088, 2,    4,   0},
    {   3, L"Device type",                 10049, L"",    1088, 2,   11,   0},
    {   4, L"Device type version",         10050, L"",    1088, 2,    6,   0},
    {   5, L"Data logging",                10043, L"",    1088, 4,    4,   0},
    {   6, L"Mounting distance",           10140, L"mm",  1081, 2,    4,   0},
    {   7, L"Last calibration date",       10109, L"",    1088, 2,   11,   0},
    {   8, L"Autorun",                     10017, L"",    1088, 2,    4,   0},
    {   9, L"Remote on/off source",        10178, L"",    1088, 4,    4,   0},
    {  10, L"Favorites screenpos",         10058, L"",    1088, 3,    3,   0},
    {  11, L"Time running",                10192, L"",    1088, 5,   11,   0},
    {  12, L"Software version",            10188, L"",    1088, 4,   11,   0},
    {  13, L"Firmware version",            10059, L"",    1088, 4,   11,   0},
    {  14, L"Setpoint voltage",            10186, L"kV",  1077, 2,    3,   0},
    {  15, L"Setpoint current",            10185, L"mA",  1079, 2,    3,   0},
    {  16, L"Output voltage limit",        10151, L"kV",  1077, 2,    3,   0},
    {  17, L"Output current limit",        10146, L"mA",  1079, 2,    3,   0},
    {  18, L"Last warning",                10127, L"",    1088, 2,   11,   0},
    {  19, L"Last alarm",                  10108, L"",    1088, 2,   11,   0},
    {  20, L"Eeprom write counts",         10269, L"",    1088, 5,    5,   0},
    {  21, L"",                            10001, L"",    1088, 2,    5,   0},
    {  22, L"Graphic refresh time",        10094, L"s",   1070, 2,    3,   0},
    {  23, L"Power supply voltage",        10170, L"V",   1076, 5,   11,   0},
    {  24, L"Power supply warning level",  10171, L"V",   1076, 5,    5,   0},
    {  25, L"Primary current",             10172, L"A",   1080, 5,   11,   0},
    {  26, L"Max. primary current",        10137, L"A",   1080, 5,    5,   0},
    {  27, L"Internal temperature",        10102, L"°C",  1086, 5,   11,   0},
    {  28, L"Max. internal temperature",   10136, L"°C",  1086, 5,    5,   0},
    {  29, L"Device serial number",        10047, L"",    1088, 4,    6,   0},
};
// clang-format on

const ParamInfoEntry* const kParamInfoTable = kTable;
// This gives 30, so the last valid index is 29. The rows run from QID 0 to QID 29 without a gap,
// which makes index and QID equal here, unlike in the tables of the neutraliser and the chargers.
// Both the NONE row and the row of QID 21, whose name is empty, are counted; neither marks an end
// of the table, so a loop has to stop at this count and not at an empty name. Taking out a row
// would shift the later ones down by one and end the match between index and QID.
const std::size_t kParamInfoCount = std::size(kTable);
