// Device events: the level filter, the ring line and the CSV line of the
// device's Action log and the system log; the Action log's name; and the
// reverse step from a stored line to the ring's display form.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/textids.h"
#include "device/ztdevice.h"
#include "core/productid.h"

namespace {

// Level tags by the low three bits of the level (default catalogue).
constexpr WORD kLevelTagTids[8] = {TID_DBG, TID_INF, TID_MSG, TID_WRN, TID_ALM, TID_UNK, TID_UNK, TID_UNK};

}  // namespace

// The device name as text (at most 18 characters, whatever the array holds).
static CString DeviceNameText(const char* name) {
    return CString(name, static_cast<int>(strnlen(name, DEVICE_NAME_CHARS - 1)));
}

void CZTDevice::OpenActionLog() {
    char name[DEVICE_NAME_CHARS];
    CopyName(name);
    m_ActionLog.SetName(name, m_nPID, m_nUnit);
    m_ActionLog.Open();
}

void CZTDevice::AddEvent(int level, const CString& text) {
    // The level of the link's settings (a device logs events also while it
    // is not wired to a link: then the process's).
    if (level < static_cast<int>(LinkSettings().ActLogLevel.load()))
        return;

    char nameChars[DEVICE_NAME_CHARS];
    CopyName(nameChars);
    const CString name = DeviceNameText(nameChars);
    CString date;
    GetTodayText(date);
    CString time;
    GetNowTimeText(time, 0);
    const CString tag = TIDStringDefault(kLevelTagTids[level & 7]);

    CString ring;
    ring.Format(L"%s %s: %s: %s", date.GetString(), time.GetString(), tag.GetString(), text.GetString());
    m_ActionLog.AddRecentLine(ring);

    const ParamRecord* mount =
        GetParamByQid(m_nPID == PID_SENSOR ? QID_SENSOR_MOUNTING_DISTANCE : QID_MOUNTING_DISTANCE);
    const uint32_t distance = mount ? mount->LoadValue() : 0;
    const wchar_t sep = static_cast<wchar_t>(static_cast<unsigned char>(GetListSeparator()));
    const CString runState =
        TIDStringDefault(static_cast<WORD>(TID_RUN_STATE_BASE + (m_StatusByte & STATUS_MODE_MASK)));

    CString csv;
    csv.Format(L"%s%c%s%c%u%c%u%c%s%c%s%c%u%c%s%c%s\r\n", date.GetString(), sep, time.GetString(), sep,
               static_cast<unsigned>(m_nInstance), sep, static_cast<unsigned>(m_nUnit.load()), sep, name.GetString(),
               sep, runState.GetString(), sep, static_cast<unsigned>(distance), sep, tag.GetString(), sep,
               text.GetString());
    m_ActionLog.WriteLine(csv);
}

void SplitLogLine(char* line, wchar_t* out, size_t outChars) {
    if (out != nullptr && outChars > 0)
        out[0] = L'\0';
    if (line == nullptr)
        return;

    char* fields[9] = {};
    fields[0] = line;
    int found = 0;
    for (char* p = line; *p != '\0' && found < 8; ++p) {
        if (*p == ';') {
            *p = '\0';
            fields[++found] = p + 1;
        }
    }
    if (found < 8)
        return;
    if (char* cr = std::strchr(fields[8], '\r'))
        *cr = '\0';
    if (out == nullptr || outChars == 0)
        return;

    CString text;
    text.Format(L"%S %S: %S: %S", fields[0], fields[1], fields[7], fields[8]);
    const size_t n = std::min(static_cast<size_t>(text.GetLength()), outChars - 1);
    std::wmemcpy(out, text.GetString(), n);
    out[n] = L'\0';
}
