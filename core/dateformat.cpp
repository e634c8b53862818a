/*
 * Turns dates, times and number punctuation into text. The date text and both separators depend on
 * the DateFormat setting, read anew at each call, while times and the date stamp have a fixed
 * shape.
 */
#include "core/settings.h"

#include "platform/clock.h"

// ---- format helpers ---------------------------------------------------------------
// They follow the process's settings: every layer formats its dates and numbers here.
char GetDecimalChar() {
    return TheSettings().DateFormat.load() == 1 ? '.' : ',';
}

// For the same setting this differs from the decimal character, so a decimal comma cannot split a
// CSV field: 1 pairs ',' with '.', other values pair ';' with ','.
char GetListSeparator() {
    return TheSettings().DateFormat.load() == 1 ? ',' : ';';
}

void FormatDate(CString& out, uint16_t year, uint8_t month, uint8_t day) {
    switch (TheSettings().DateFormat.load()) {
    case 0:
        out.Format(L"%02u-%02u-%04u", day, month, year);
        break;
    case 1:
        out.Format(L"%04u/%02u/%02u", year, month, day);
        break;
    case 2:
        out.Format(L"%02u.%02u.%04u", day, month, year);
        break;
    // An unknown setting clears out, so no earlier text of the caller's stays in it.
    default:
        out.Empty();
        break;
    }
}

void GetTodayText(CString& out) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FormatDate(out, now.wYear, static_cast<uint8_t>(now.wMonth), static_cast<uint8_t>(now.wDay));
}

// Independent of DateFormat, because the logs put this stamp in file names and compare it to
// notice a new day; the slashes of format 1 would break the path. 5 March 2024 gives 20240305.
void GetTodayStamp(CString& out) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    out.Format(L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
}

void FormatTime(CString& out, uint8_t hour, uint8_t minute, uint8_t second, int omitSeconds) {
    if (omitSeconds == 0)
        out.Format(L"%02u:%02u:%02u", hour, minute, second);
    else
        out.Format(L"%02u:%02u", hour, minute);
}

void GetNowTimeText(CString& out, int omitSeconds) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FormatTime(out, static_cast<uint8_t>(now.wHour), static_cast<uint8_t>(now.wMinute),
               static_cast<uint8_t>(now.wSecond), omitSeconds);
}
