// Small shared operations of the device object: names, run mode, remote
// inputs, bus holding, parameter look-ups, paired devices, the country
// variant, segments and the generator variant's limits.
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/catalog.h"
#include "core/trace.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "core/productid.h"
#include "core/textids.h"

namespace {

// The length is searched only within DEVICE_NAME_CHARS - 1 characters, so an array filled to its
// end without a zero still gives a bounded name.
CString NameText(const char* name) {
    return CString(name, static_cast<int>(strnlen(name, DEVICE_NAME_CHARS - 1)));
}

struct PairedQids {
    uint8_t pid;
    int single;
    int list;
};
// QIDs have a meaning here only together with the PID: 39 is the list record of PID_DREVAN but the
// single record of the chargers and PID_TALMOR. A product without a row has no paired-device
// records.
constexpr PairedQids kPairedQids[] = {
    {PID_SENSOR, 32, 33},     {PID_BAR, 35, 36},        {PID_EXBAR, 35, 36},  {PID_DREVAN, 38, 39},
    {PID_CHARGER_81, 39, 40}, {PID_CHARGER_82, 39, 40}, {PID_TALMOR, 39, 40},
};

const PairedQids* FindPairedQids(uint8_t pid) {
    for (const PairedQids& row : kPairedQids)
        if (row.pid == pid)
            return &row;
    return nullptr;
}

// The highest set bit of the low 16 bits as a number 1 to 16; 0 for none.
uint16_t HighestBitNumber(uint32_t bits) {
    // Searching from bit 15 down makes the first hit the highest: 0x0014 has bits 2 and 4 set and
    // gives 5.
    for (int i = 15; i >= 0; --i)
        if (bits & (1u << i))
            return static_cast<uint16_t>(i + 1);
    return 0;
}

}  // namespace

// ---- names ----------------------------------------------------------------------------

void CZTDevice::GetDeviceName(CString& out, int fallback) {
    char name[DEVICE_NAME_CHARS];
    CopyName(name);
    out = NameText(name);
    // With fallback 0 an unnamed device gives an empty text, which lets the caller tell it from a
    // named one.
    if (out.IsEmpty() && fallback)
        out = TIDStringDefault(TID_NOT_CONNECTED);
}

void CZTDevice::GetDisplayName(CString& out) {
    char name[DEVICE_NAME_CHARS];
    CopyName(name);
    out = NameText(name);
    // Unlike GetDeviceName, the result here is not left empty: an unnamed device is told apart by
    // its unit number.
    if (out.IsEmpty()) {
        const CString notConnected = TIDStringDefault(TID_NOT_CONNECTED);
        out.Format(L"Port %u (%s)", static_cast<unsigned>(m_nUnit.load()), notConnected.GetString());
    }
}

// The old name has to be copied before StoreName replaces it, because the event quotes both.
// Without a QID_DEVICE_NAME record the stored name stays, yet both logs are still given it and the
// event then shows the same name twice.
void CZTDevice::UpdateDeviceName() {
    char oldName[DEVICE_NAME_CHARS];
    CopyName(oldName);

    if (const ParamRecord* rec = GetParamByQid(QID_DEVICE_NAME)) {
        // The record's text may fill all PARAM_TEXT_MAX bytes without a zero, so the search is
        // bounded and the zero-filled array supplies the terminator. This needs PARAM_TEXT_MAX to
        // stay below DEVICE_NAME_CHARS.
        char newName[DEVICE_NAME_CHARS] = {};
        const void* end = std::memchr(rec->TEXTVALUE, 0, PARAM_TEXT_MAX);
        const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - rec->TEXTVALUE) : PARAM_TEXT_MAX;
        std::memcpy(newName, rec->TEXTVALUE, n);
        StoreName(newName);
    }

    // Reading the name back gives the logs what the device now holds, whether or not a record was
    // found above.
    char newName[DEVICE_NAME_CHARS];
    CopyName(newName);
    m_ActionLog.Rename(newName, m_nPID, m_nUnit);
    m_DataLog.Rename(newName, m_nPID, m_nUnit);

    CString text;
    // The catalogue text is itself the format string, so its wording must keep two narrow-string
    // places, the old name first.
    text.FormatRuntime(TIDStringDefault(TID_FILE_RENAMED).GetString(), static_cast<const char*>(oldName),
                       static_cast<const char*>(newName));
    AddEvent(EVENT_DBG, text);
    TraceInst("[%S]", m_nInstance, text);
}

void CZTDevice::RenameLogFileNames() {
    TraceInst("[CZTDevice::RenameLogFileNames]", m_nInstance);
}

// ---- run mode, remote inputs, bus holding ----------------------------------------------

void CZTDevice::SetRunMode(int run, int broadcast, int skip) {
    TraceInst("[CZTDevice::SetRunMode][Run=%u][Bcst=%u][Skip=%u]", m_nInstance, static_cast<unsigned>(run),
              static_cast<unsigned>(broadcast), static_cast<unsigned>(skip));
    // One atomic update: the poll thread sets the remote-input bits of the
    // same byte meanwhile (ApplyRemoteInputs).
    const uint8_t mode = run ? CONTROL_MODE_RUN : CONTROL_MODE_STANDBY;
    // A failed exchange loads the current byte into c, so the next try merges the mode into the
    // newest bits. A plain load and store could lose a remote-input bit set in between.
    uint8_t c = m_ControlByte.load();
    while (!m_ControlByte.compare_exchange_weak(c, static_cast<uint8_t>((c & ~CONTROL_MODE_MASK) | mode))) {
    }
    CString text = TIDStringDefault(run ? TID_RUNNING_MODE : TID_STANDBY_MODE);
    // A mode for all devices goes out as one broadcast, which the caller asks
    // for once every device holds its mode (SetRunModeAllDevices).
    if (!broadcast) {
        // The ask is counted before the request flag goes up, so keep this order: the count
        // already includes this ask when the flag is set.
        m_nModeAsks.fetch_add(1);
        // skip matters only together with broadcast: it leaves the suffix off the event text.
        // Neither broadcast case raises a request on this device.
        m_bSetControlReq = 1;
    } else if (!skip) {
        text += TIDStringDefault(TID_BROADCAST_SUFFIX);
    }
    AddEvent(EVENT_DBG, text);
    TraceInst("[DEV][SetRunMode][%S]", m_nInstance, text);
}

void CZTDevice::SetStandby() {
    SetRunMode(0, 0, 0);
}

void DeviceTables::ApplyRemoteInputs(int remote1, int fieldbus) const {
    // Starting at MAIN_UNIT_COUNT leaves the main units out, and entries not yet wired are passed
    // over. Each bit is changed by its own atomic operation, so the mode bits survive a concurrent
    // SetRunMode, but a reader may see one input updated before the other.
    for (int e = MAIN_UNIT_COUNT; e < UNIT_TABLE_SIZE; ++e) {
        CZTDevice* d = UnitTable[e].Device();
        if (d == nullptr)
            continue;
        if (remote1)
            DeviceParts::Requests(*d).m_ControlByte.fetch_or(CONTROL_REMOTE1);
        else
            DeviceParts::Requests(*d).m_ControlByte.fetch_and(static_cast<uint8_t>(~CONTROL_REMOTE1));
        if (fieldbus)
            DeviceParts::Requests(*d).m_ControlByte.fetch_or(CONTROL_FIELDBUS);
        else
            DeviceParts::Requests(*d).m_ControlByte.fetch_and(static_cast<uint8_t>(~CONTROL_FIELDBUS));
    }
}

void CZTDevice::SetMsgPending(int pending) {
    DeviceLink& link = Link();
    if (pending) {
        // Only a change from 0 to 1 counts, so a device adds at most one to the link's count
        // however often it is set pending.
        if (m_bMsgPending.exchange(1) == 0)
            link.Bus.MsgPendingCount.fetch_add(1);
        return;
    }
    if (m_bMsgPending.exchange(0) != 0) {
        uint8_t n = link.Bus.MsgPendingCount.load();
        // The count is lowered only while it is above 0; a plain subtraction at 0 would wrap the
        // byte to 255. A failed exchange reloads n, and the test against 0 is made again.
        while (n > 0 && !link.Bus.MsgPendingCount.compare_exchange_weak(n, static_cast<uint8_t>(n - 1))) {
        }
    }
}

// ---- parameters -------------------------------------------------------------------------

namespace {

// The place of the first of the first count records with the QID, -1 when none has it.
int FirstSlotOf(const ParamRecord* records, int count, int qid) {
    // The clamp keeps a stored count larger than the array from leading the search past its end.
    // QIDs are compared in 64 bits so that a negative qid cannot turn into a large unsigned number
    // and match.
    count = std::min<int>(count, PARAM_RECORDS_PER_DEVICE);
    for (int i = 0; i < count; ++i)
        if (static_cast<int64_t>(records[i].QID) == qid)
            return i;
    return -1;
}

}  // namespace

// The result points into the device's own list and is no copy, so its content follows later
// changes of that slot.
const ParamRecord* CZTDevice::GetParamByQid(int qid) const {
    const int slot = FirstSlotOf(m_Params.data(), m_nParams.load(), qid);
    return slot < 0 ? nullptr : &m_Params[slot];
}

// Keeps the slot of the last search and repeats the search only when the QID or the list's count
// word differs. A miss is kept too, as slot -1. Use one kept object for each QID: two QIDs sharing
// one would replace each other's result and search every time.
const ParamRecord* CZTDevice::TimerParamByQid(int qid, KeptParamLookup& kept) {
    const uint32_t word = m_nParams.Word();
    if (kept.qid != qid || kept.listWord != word) {
        // The records of the count that word holds: a list that changes
        // after it was read stores its count again, and the next look is
        // made afresh.
        kept = KeptParamLookup{word, qid, FirstSlotOf(m_Params.data(), static_cast<uint16_t>(word), qid)};
    }
    return kept.slot < 0 ? nullptr : &m_Params[kept.slot];
}

// Null means either that the product has no row in kPairedQids or that its record is not in the
// list.
const ParamRecord* CZTDevice::GetPairedDeviceParam() const {
    const PairedQids* q = FindPairedQids(m_nPID);
    return q ? GetParamByQid(q->single) : nullptr;
}

const ParamRecord* CZTDevice::GetPairedDevicesParam() const {
    const PairedQids* q = FindPairedQids(m_nPID);
    return q ? GetParamByQid(q->list) : nullptr;
}

// Leaves the distinct non-zero entries in rising order with the zeros, which mean empty places, at
// the end: {7, 3, 7, 0} becomes {7, 3, 0, 0} and then {3, 7, 0, 0}. Two empty places also count as
// a double and are traced, without effect.
void SortPairedList(uint8_t list[4]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if (list[i] == list[j]) {
                Trace("[SORT][RemovedDouble][%u/%u][%u]", static_cast<unsigned>(i), static_cast<unsigned>(j),
                      static_cast<unsigned>(list[j]));
                list[j] = 0;
            }
        }
    }
    // One pass moves an entry down by one place at a gap: {4, 0, 9, 2} becomes {4, 9, 2, 0}. A
    // wider gap, as in {0, 0, 5, 0}, is closed by the sort below.
    for (int i = 0; i < 3; ++i) {
        if (list[i] == 0 && list[i + 1] != 0) {
            list[i] = list[i + 1];
            list[i + 1] = 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if (list[j] == 0)
                continue;
            // An empty place takes the later entry instead of being compared, since 0 would
            // otherwise sort to the front.
            if (list[i] == 0) {
                list[i] = list[j];
                list[j] = 0;
            } else if (list[j] < list[i]) {
                std::swap(list[i], list[j]);
            }
        }
    }
}

namespace {

// The QID that tells a device's country version: 0 when the product has
// none (an extended bar is always version 2: -1).
int CountryQid(uint8_t pid) {
    if (pid == PID_EXBAR)
        return -1;
    if (pid == PID_SENSOR)
        return QID_SENSOR_COUNTRY;
    if (pid == PID_BAR)
        return QID_BAR_COUNTRY;
    return 0;
}

// Only the value 2 counts as version 2; a missing record or any other value gives 0.
int CountryV2Of(int qid, const ParamRecord* rec) {
    if (qid <= 0)
        return qid < 0 ? 1 : 0;
    return rec != nullptr && rec->LoadValue() == 2 ? 1 : 0;
}

}  // namespace

int CZTDevice::IsCountryV2() {
    const int qid = CountryQid(m_nPID);
    return CountryV2Of(qid, qid > 0 ? GetParamByQid(qid) : nullptr);
}

// For the codes 0 and -1 no look-up is made, so kept stays as it was.
int CZTDevice::TimerIsCountryV2(KeptParamLookup& kept) {
    const int qid = CountryQid(m_nPID);
    return CountryV2Of(qid, qid > 0 ? TimerParamByQid(qid, kept) : nullptr);
}

// The device's segment mask decides first: 0x000C gives 4. Only when it is 0 does the low half of
// the QID_ACTIVE_SEGMENTS record count, and 0 comes back when that has no bit either.
uint16_t CZTDevice::GetHighestSegment() {
    const uint16_t mask = m_nSegmentMask;
    uint16_t n = HighestBitNumber(mask);
    if (n != 0)
        return n;
    TraceInst("[NoAvailableSegmentsFound(%04X)!]", m_nInstance, static_cast<unsigned>(mask));
    const ParamRecord* rec = GetParamByQid(QID_ACTIVE_SEGMENTS);
    const uint16_t active = rec ? static_cast<uint16_t>(rec->LoadValue() & 0xFFFFu) : 0;
    n = HighestBitNumber(active);
    if (n == 0)
        TraceInst("[NoActiveSegmentsFound(%04X)!]", m_nInstance, static_cast<unsigned>(active));
    return n;
}

// Changes the records in place, so it has to run once the list, with its QID_TYPE_VERSION record,
// is filled; records added later are not touched.
void CZTDevice::ApplyTypeVersionLimits() {
    if (m_nPID != PID_TALMOR)
        return;
    struct Variant {
        int32_t type;
        uint32_t voltMax;
        uint32_t currMax;
    };
    static constexpr Variant kVariants[4] = {
        {PARAM_TYPE_NEG_UINT16, 300, 500},
        {PARAM_TYPE_POS_UINT16, 300, 500},
        {PARAM_TYPE_NEG_UINT16, 600, 250},
        {PARAM_TYPE_POS_UINT16, 600, 250},
    };
    // These values stay when the version record is missing or holds 4 or more, which narrows the
    // setpoint ranges to 0 to 0.
    Variant v{PARAM_TYPE_INT16, 0, 0};
    if (const ParamRecord* version = GetParamByQid(QID_TYPE_VERSION)) {
        if (const uint32_t variant = version->LoadValue(); variant < 4)
            v = kVariants[variant];
    }

    const int count = std::min<int>(m_nParams.load(), PARAM_RECORDS_PER_DEVICE);
    for (int i = 0; i < count; ++i) {
        ParamRecord& rec = m_Params.Slot(i);
        switch (rec.QID) {
        // Variant 2, for example, gives these records the range 0 to 600 and the current setpoints
        // below 0 to 250, both as PARAM_TYPE_NEG_UINT16.
        case QID_SETPOINT_VOLTAGE:
        case QID_OUTPUT_VOLTAGE_LIMIT:
        case QID_SETPOINT_WEB_VOLTAGE:
        case QID_SETPOINT_THRESHOLD:
            rec.StoreMin(0);
            rec.StoreMax(v.voltMax);
            rec.TYPE = v.type;
            break;
        case QID_SETPOINT_CURRENT:
        case QID_OUTPUT_CURRENT_LIMIT:
            rec.StoreMin(0);
            rec.StoreMax(v.currMax);
            rec.TYPE = v.type;
            break;
        // These records take over only the variant's type; their minimum and maximum stay as they
        // are.
        case QID_CHARGER_OUTPUT_VOLTAGE:
        case QID_CHARGER_OUTPUT_CURRENT:
        case QID_CHARGER_OUTPUT_VOLTAGE_PEAK:
        case QID_CHARGER_OUTPUT_CURRENT_PEAK:
        case QID_CURRENT_PEAK_WARNING_MIN:
        case QID_CURRENT_PEAK_ALARM_MIN:
        case QID_CURRENT_PEAK_WARNING_MAX:
        case QID_CURRENT_PEAK_ALARM_MAX:
        case QID_CONTROL_VOLTAGE:
            rec.TYPE = v.type;
            break;
        default:
            break;
        }
    }
}
