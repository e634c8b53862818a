// Parameter descriptions of the panel's own settings and counters.
// Library OstrelPIDHMI.dll: 52 entries, looked up in this order.
#include "catalogues/params/param_info.h"

// clang-format off
constexpr ParamInfoEntry kTable[] = {
    // QID name                                nTID  unit      uTID view edit calib
    {  32, L"Advanced password",               10005, L"",      1088, 3,    3,   0},
    {  33, L"Expert password",                 10057, L"",      1088, 4,    4,   0},
    {  34, L"Date format",                     10044, L"",      1088, 4,    4,   0},
    {  35, L"Date/time",                       10045, L"",      1088, 2,    4,   0},
    {  36, L"Ethernet IP address",             10056, L"",      1088, 4,   11,   0},
    {  37, L"OS Version",                      10144, L"",      1088, 5,   11,   0},
    {  38, L"Logfile refresh time",            10132, L"min",   1071, 2,    3,   0},
    {  39, L"Userlevel",                       10217, L"",      1088, 5,   11,   0},
    {  40, L"Buzzer",                          10029, L"",      1088, 2,    4,   0},
    {  41, L"Buzzer frequency",                10031, L"Hz",    1082, 2,    4,   0},
    {  42, L"Buzzer beep length",              10030, L"ms",    1084, 2,    4,   0},
    {  43, L"Remote FTP username",             10176, L"",      1088, 2,    4,   0},
    {  44, L"Remote FTP password",             10175, L"",      1088, 2,    4,   0},
    {  45, L"IBus comport",                    10101, L"",      1088, 5,    5,   0},
    {  46, L"Realtime screen refresh",         10174, L"",      1088, 4,    4,   0},
    {  47, L"HiSpeed RemoteI/O",               10095, L"",      1088, 4,    4,   0},
    {  48, L"Log memory use",                  10128, L"",      1088, 5,    5,   0},
    {  49, L"Log Rx Data",                     10129, L"",      1088, 5,    5,   0},
    {  50, L"Log Tx/Rx Data",                  10130, L"",      1088, 5,    5,   0},
    {  51, L"QLX # msg",                       10218, L"",      1088, 5,    5,   0},
    {  52, L"QLX # msg FE",                    10219, L"",      1088, 5,    5,   0},
    {  53, L"QLX # msg TO",                    10220, L"",      1088, 5,    5,   0},
    {  54, L"BelIo # msg",                     10025, L"",      1088, 5,    5,   0},
    {  55, L"BelIo # msg Rx",                  10027, L"",      1088, 5,    5,   0},
    {  56, L"BelIo # msg FE",                  10026, L"",      1088, 5,    5,   0},
    {  57, L"BelIo # msg TO",                  10028, L"",      1088, 5,    5,   0},
    {  58, L"Language",                        10107, L"",      1088, 4,    4,   0},
    {  59, L"Standby/Run access level",        10189, L"",      1088, 2,    4,   0},
    {  60, L"Rescan Ext.Box timer",            10179, L"s",     1070, 4,    4,   0},
    {  61, L"CPU Load",                        10037, L"%",     1089, 7,    7,   0},
    {  62, L"Memory load",                     10138, L"%",     1089, 7,    7,   0},
    {  63, L"Total physical memory",           10212, L"byte",  1090, 7,    7,   0},
    {  64, L"Available physical memory",       10019, L"byte",  1090, 7,    7,   0},
    {  65, L"Total pagefile memory",           10211, L"byte",  1090, 7,    7,   0},
    {  66, L"available pagefile memory",       10018, L"byte",  1090, 7,    7,   0},
    {  67, L"Total virtual memory",            10214, L"byte",  1090, 7,    7,   0},
    {  68, L"Available virtual memory",        10021, L"byte",  1090, 7,    7,   0},
    {  69, L"Total system memory",             10213, L"byte",  1090, 7,    7,   0},
    {  70, L"Used system memory",              10216, L"byte",  1090, 7,    7,   0},
    {  71, L"Free system memory",              10076, L"byte",  1090, 7,    7,   0},
    {  72, L"Autoclose reconnected dev.",      10016, L"",      1088, 4,    4,   0},
    {  73, L"Used memory",                     10215, L"byte",  1090, 7,    7,   0},
    {  74, L"Used memory",                     10215, L"kB",    1091, 7,    7,   0},
    {  75, L"Popup on disconnected BP",        10163, L"",      1088, 4,    4,   0},
    {  76, L"Popup on disconnected ExtBox",    10165, L"",      1088, 4,    4,   0},
    {  77, L"Popup on disconnected Device",    10164, L"",      1088, 4,    4,   0},
    {  78, L"Show memory use",                 10187, L"",      1088, 5,    5,   0},
    {  79, L"Popup test",                      10166, L"",      1088, 7,    7,   0},
    {  80, L"Run state display colour green",  10265, L"",      1088, 4,    4,   0},
    {  81, L"Backplane timeout",               10266, L"sec",   1070, 7,    7,   0},
    {  82, L"Action loglevel",                 10268, L"",      1088, 5,    5,   0},
    {  83, L"Invalid shutdown popup time",     10270, L"",      1088, 4,    4,   0},
};
// clang-format on

const ParamInfoEntry* const kParamInfoTable = kTable;
// The result is 52, for QIDs 32 to 83 without a gap, so QID 83 stands at index 51. The same
// numbers occur in other tables with other meanings: QID 32 is a password here and the operation
// mode in the neutraliser's table, so a QID says nothing without the library it belongs to. Names
// are no key either, as QIDs 73 and 74 share both name and name text id and differ only in their
// unit, byte against kB. A unit text id may also stand beside two spellings, as 1070 does with "s"
// and "sec".
const std::size_t kParamInfoCount = std::size(kTable);
