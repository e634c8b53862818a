// Measured values of chargers, bars and sensors: their extremes, their copies
// in the read-only parameter records, the ring of snapshots for the trend
// charts, and the periodic measurement record of the Data log.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/deviceparts.h"
#include "device/measured.h"
#include "device/ztdevice.h"
#include "core/productid.h"
#include "core/textids.h"

namespace {

bool IsNegativeRecord(const ParamRecord& r) {
    return IsNegativeParamType(r.TYPE);
}

// Records hold unsigned words. The conversion keeps the bit pattern of a negative value: -57 is
// stored as 0xFFFFFFC7 and reads as -57 again when cast back.
uint32_t U32(int32_t v) {
    return static_cast<uint32_t>(v);
}

CString Lang(WORD tid) {
    return LoadTIDString(tid, 0, 0);
}

}  // namespace

// ---- number texts --------------------------------------------------------------------

namespace measuredtext {

namespace {

// A value in tenths, taken apart for printing. The sign is kept on its own because a whole part of
// 0 cannot carry it: -3 becomes 0, 3 and negative.
struct Tenths {
    unsigned whole;
    unsigned frac;
    bool negative;
};

// Division and remainder both truncate toward zero, so each part is made positive separately: -57
// gives -5 and -7, returned as whole 5, frac 7, negative.
Tenths SplitTenths(int32_t v) {
    const int64_t x = v;
    const int64_t q = x / 10;
    const int64_t r = x % 10;
    return {static_cast<unsigned>(q < 0 ? -q : q), static_cast<unsigned>(r < 0 ? -r : r), x < 0};
}

// The cast through unsigned char keeps a character code above 0x7F from being sign-extended when
// it is widened.
wchar_t Dec() {
    return static_cast<wchar_t>(static_cast<unsigned char>(GetDecimalChar()));
}

}  // namespace

// The whole part is padded to three places, so texts keep one width up to 999.9. With a point as
// the decimal character, -57 gives "-  5.7" and 57 gives the same with a space in place of the
// minus.
CString SignedOneDecimal(int32_t v) {
    const Tenths t = SplitTenths(v);
    CString s;
    s.Format(L"%c%3u%c%1u", t.negative ? L'-' : L' ', t.whole, Dec(), t.frac);
    return s;
}

// Differs from SignedOneDecimal in marking values above 0 with a plus; 0 itself still gets a
// space.
CString SignedOneDecimalPlus(int32_t v) {
    const Tenths t = SplitTenths(v);
    CString s;
    s.Format(L"%c%3u%c%1u", v > 0 ? L'+' : v < 0 ? L'-' : L' ', t.whole, Dec(), t.frac);
    return s;
}

// The minus is fixed and the value's own sign is ignored: 125 and -125 both give "- 12.5", and 0
// also gets a minus. For quantities whose polarity is known from their field.
CString NegativeOneDecimal(int32_t v) {
    const Tenths t = SplitTenths(v);
    CString s;
    s.Format(L"-%3u%c%1u", t.whole, Dec(), t.frac);
    return s;
}

// Prints the magnitude only, so the sign of a negative value is dropped: -125 gives " 12.5".
CString UnsignedOneDecimal(int32_t v) {
    const Tenths t = SplitTenths(v);
    CString s;
    s.Format(L"%3u%c%1u", t.whole, Dec(), t.frac);
    return s;
}

// The fraction is padded with zeros, without which 50 would read as 0.50: it gives "0.050", and
// 1234 gives "1.234".
CString ThreeDecimals(unsigned v) {
    CString s;
    s.Format(L"%1u%c%03u", v / 1000u, Dec(), v % 1000u);
    return s;
}

// The same for hundredths: 1234 gives "12.34" and 7 gives "0.07".
CString TwoDecimals(unsigned v) {
    CString s;
    s.Format(L"%1u%c%02u", v / 100u, Dec(), v % 100u);
    return s;
}

CString WholeUnsigned(unsigned v) {
    CString s;
    s.Format(L"%3u", v);
    return s;
}

CString WholeSigned(int v) {
    CString s;
    s.Format(L"%3d", v);
    return s;
}

}  // namespace measuredtext

// ---- extremes and records -------------------------------------------------------------

namespace {

// The sensor value a record shows: a segment's value (QIDs 144-159) or
// extremes (160-175), or the average's (39, 40). -1 for any other record.
struct SegmentRecord {
    int index;
    // True for a record that shows the minimum and maximum, false for one that shows the present
    // value.
    bool peak;
};
// Each range test is one unsigned comparison: a QID below the first wraps to a huge number and
// fails like one above the last. QID 150 gives index 6 as a value, QID 163 gives index 3 as
// extremes. The average uses the last index of the sensor arrays.
SegmentRecord SegmentRecordOf(uint32_t qid) {
    if (qid - QID_WEB_VOLTAGE_SEG1 < 16)
        return {static_cast<int>(qid - QID_WEB_VOLTAGE_SEG1), false};
    if (qid - QID_WEB_VOLTAGE_PEAK_SEG1 < 16)
        return {static_cast<int>(qid - QID_WEB_VOLTAGE_PEAK_SEG1), true};
    if (qid == QID_WEB_VOLTAGE_AVERAGE)
        return {SENSOR_VALUE_COUNT - 1, false};
    if (qid == QID_WEB_VOLTAGE_PEAK_AVERAGE)
        return {SENSOR_VALUE_COUNT - 1, true};
    return {-1, false};
}

}  // namespace

// Bit i of values selects sensor value i. The extremes are updated first, because the walk over
// the records then copies them. No lock is taken here: WriteSensorRecord gets here with
// m_SensorLock already held, and locking that mutex again on the same thread would not work.
void UpdateSegmentsMinMax(CZTDevice& d, uint32_t values) {
    // Drops bits beyond the last sensor value, which would otherwise select nothing but still be
    // carried along.
    values &= (1u << SENSOR_VALUE_COUNT) - 1;
    for (int i = 0; i < SENSOR_VALUE_COUNT; ++i) {
        if ((values & (1u << i)) == 0)
            continue;
        const int32_t v = DeviceParts::Measured(d).m_SensorValues[i];
        if (v > DeviceParts::Measured(d).m_SensorValuesMax[i])
            DeviceParts::Measured(d).m_SensorValuesMax[i] = v;
        if (v < DeviceParts::Measured(d).m_SensorValuesMin[i])
            DeviceParts::Measured(d).m_SensorValuesMin[i] = v;
    }
    // Each record shows one value, so one walk over the records stores what
    // one walk per value stored.
    for (size_t slot = 0; slot < PARAM_RECORDS_PER_DEVICE; ++slot) {
        const uint32_t qid = DeviceParts::Params(d).m_Params[slot].QID;
        // A cheap filter before the exact look-up, again by unsigned wrap: with 39 as the first
        // QID and 175 as the last, the limit is 136. QID 38 wraps to a huge number and QID 176
        // gives 137, so both are skipped. QIDs in the gap between pass here and are rejected by
        // their index of -1.
        if (qid - QID_WEB_VOLTAGE_AVERAGE > QID_WEB_VOLTAGE_PEAK_SEG1 + 15 - QID_WEB_VOLTAGE_AVERAGE)
            continue;  // below or above every QID of the values
        const SegmentRecord s = SegmentRecordOf(qid);
        if (s.index < 0 || (values & (1u << s.index)) == 0)
            continue;
        // A record of extremes gets its minimum and maximum but not its value; a record of a
        // present value gets only that.
        d.EditRecord(slot, [&d, s](ParamRecord& r) {
            if (s.peak) {
                r.StoreMin(U32(DeviceParts::Measured(d).m_SensorValuesMin[s.index]));
                r.StoreMax(U32(DeviceParts::Measured(d).m_SensorValuesMax[s.index]));
            } else {
                r.StoreValue(U32(DeviceParts::Measured(d).m_SensorValues[s.index]));
            }
        });
    }
}

// The index is checked before the shift, since shifting by a negative or too large count is
// undefined.
void CZTDevice::UpdateSegmentMinMax(int index) {
    if (index < 0 || index >= SENSOR_VALUE_COUNT)
        return;
    UpdateSegmentsMinMax(*this, 1u << index);
}

// Copies the three arrays without ever waiting for the lock. On false the caller's arrays are
// untouched, so it can keep what it has and ask again later.
bool CZTDevice::TryCopySensorValues(int32_t (&value)[SENSOR_VALUE_COUNT], int32_t (&max)[SENSOR_VALUE_COUNT],
                                    int32_t (&min)[SENSOR_VALUE_COUNT]) {
    // A set flag means an update is under way, so the copy is refused before the lock is even
    // tried.
    if (m_bSensorDataUpdating.load(std::memory_order_acquire))
        return false;
    std::unique_lock<std::mutex> guard(m_SensorLock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    std::copy(std::begin(m_SensorValues), std::end(m_SensorValues), value);
    std::copy(std::begin(m_SensorValuesMax), std::end(m_SensorValuesMax), max);
    std::copy(std::begin(m_SensorValuesMin), std::end(m_SensorValuesMin), min);
    return true;
}

namespace {

// The web-voltage records of a bar (QIDs 43/44 of 0x76 and 0x77, 62/63 of 0x78).
void WriteWebVoltage(ParamRecord& r, const MeasuredSnapshot& s, const ParamRecord* mode) {
    const uint32_t m = mode ? mode->LoadValue() : 0xFFFFFFFFu;
    if (mode && (m == 0 || m == 2 || m == 3)) {
        r.StoreValue(U32(s.WebVoltage));
    } else if (mode && m == 1) {
        r.StoreValue(U32(s.WebVoltage2));
        r.StoreMin(U32(s.WebVoltage));
    } else {
        r.StoreValue(0);
    }
}

// Follows the same choice of mode as WriteWebVoltage, so that a bar's value and its extremes come
// from the same measurement; the fallback clears both extremes.
void WriteWebVoltagePeak(ParamRecord& r, const MeasuredSnapshot& s, const ParamRecord* mode) {
    const uint32_t m = mode ? mode->LoadValue() : 0xFFFFFFFFu;
    if (mode && (m == 0 || m == 2 || m == 3)) {
        r.StoreMin(U32(s.WebVoltageMin));
        r.StoreMax(U32(s.WebVoltageMax));
    } else if (mode && m == 1) {
        r.StoreMin(U32(s.WebVoltage2Min));
        r.StoreMax(U32(s.WebVoltage2Max));
    } else {
        r.StoreMin(0);
        r.StoreMax(0);
    }
}

// The value is stored at every call, the maximum only while the control byte asks for Run. The
// maximum field receives the latest efficiency, not the highest one seen.
void WriteEfficiency(ParamRecord& r, const MeasuredSnapshot& s, uint8_t controlByte) {
    r.StoreValue(s.Efficiency);
    if ((controlByte & CONTROL_MODE_MASK) == CONTROL_MODE_RUN)
        r.StoreMax(s.Efficiency);
}

// Called for every record of the device; the QID picks the measurement, and a record with another
// QID is left as it is. The combined current record carries the negative current as its minimum
// and the positive one as its maximum.
void WriteBarRecordValue(ParamRecord& r, const MeasuredSnapshot& s, const ParamRecord* mode, uint8_t control) {
    switch (r.QID) {
    case QID_BAR_WEB_VOLTAGE:
        WriteWebVoltage(r, s, mode);
        break;
    case QID_BAR_WEB_VOLTAGE_PEAK:
        WriteWebVoltagePeak(r, s, mode);
        break;
    case QID_BAR_EFFICIENCY:
        WriteEfficiency(r, s, control);
        break;
    case QID_BAR_CURRENT:
        r.StoreMin(s.CurrNeg);
        r.StoreMax(s.CurrPos);
        break;
    case QID_BAR_CURRENT_NEG:
        r.StoreValue(s.CurrNeg);
        break;
    case QID_BAR_CURRENT_POS:
        r.StoreValue(s.CurrPos);
        break;
    case QID_PRIMARY_CURRENT:
    case QID_BAR_PRIMARY_CURRENT:
        r.StoreValue(s.PrimaryCurrent);
        break;
    case QID_BAR_BALANCE_OFFSET:
        r.StoreValue(U32(s.Balance));
        break;
    case QID_SUPPLY_VOLTAGE:
    case QID_BAR_SUPPLY_VOLTAGE:
        r.StoreValue(s.SupplyVoltage);
        break;
    case QID_TEMPERATURE:
    case QID_BAR_TEMPERATURE:
        r.StoreValue(s.Temperature);
        break;
    default:
        break;
    }
}

// The counterpart of WriteBarRecordValue for PID_DREVAN, with that product's own QIDs. The web
// voltage and efficiency rules are shared through the same helpers.
void WritePollutionBarValue(ParamRecord& r, const MeasuredSnapshot& s, const ParamRecord* mode, uint8_t control) {
    switch (r.QID) {
    case QID_DREVAN_WEB_VOLTAGE:
        WriteWebVoltage(r, s, mode);
        break;
    case QID_DREVAN_WEB_VOLTAGE_PEAK:
        WriteWebVoltagePeak(r, s, mode);
        break;
    case QID_DREVAN_EFFICIENCY:
        WriteEfficiency(r, s, control);
        break;
    case QID_DREVAN_CURRENT:
        r.StoreMin(s.CurrNeg);
        r.StoreMax(s.CurrPos);
        break;
    case QID_PRIMARY_CURRENT:
    case QID_DREVAN_PRIMARY_CURRENT:
        r.StoreValue(s.PrimaryCurrent);
        break;
    case QID_DREVAN_BALANCE_OFFSET:
        r.StoreValue(U32(s.Balance));
        break;
    default:
        break;
    }
}

// Polarity comes from the record's TYPE, not from the product: a negative type takes the negative
// voltages and currents, any other the positive ones. The product id decides whether the web
// voltage, temperature and supply records are written at all.
void WriteChargerValue(ParamRecord& r, const MeasuredSnapshot& s, uint8_t pid, bool hasMode) {
    const bool neg = IsNegativeRecord(r);
    const bool web = IsWebCharger(pid);
    const bool extra = IsChargerWithTemperature(pid);  // 50 and 49 (0x89 has 23 and 27 only)
    switch (r.QID) {
    case QID_CHARGER_WEB_VOLTAGE:
        // Without an operation mode record a web charger shows 0; a product that is no web charger
        // keeps its record unchanged.
        if (web)
            r.StoreValue(hasMode ? U32(s.WebVoltage) : 0);
        break;
    case QID_CHARGER_WEB_VOLTAGE_PEAK:
        if (web) {
            r.StoreMin(hasMode ? U32(s.WebVoltageMin) : 0);
            r.StoreMax(hasMode ? U32(s.WebVoltageMax) : 0);
        }
        break;
    case QID_CHARGER_OUTPUT_VOLTAGE:
        r.StoreValue(U32(neg ? s.VoltNeg : s.VoltPos));
        break;
    case QID_CHARGER_OUTPUT_VOLTAGE_PEAK:
        r.StoreValue(U32(neg ? s.VoltNegMax : s.VoltPosMax));
        break;
    case QID_CHARGER_OUTPUT_CURRENT:
        r.StoreValue(neg ? s.CurrNeg : s.CurrPos);
        break;
    case QID_CHARGER_OUTPUT_CURRENT_PEAK:
        r.StoreValue(neg ? s.CurrNegMax : s.CurrPosMax);
        break;
    case QID_SUPPLY_VOLTAGE:
        r.StoreValue(s.SupplyVoltage);
        break;
    case QID_CHARGER_SUPPLY_VOLTAGE:
        if (extra)
            r.StoreValue(s.SupplyVoltage);
        break;
    case QID_TEMPERATURE:
        r.StoreValue(s.Temperature);
        break;
    case QID_CHARGER_TEMPERATURE:
        if (extra)
            r.StoreValue(s.Temperature);
        break;
    default:
        break;
    }
}

}  // namespace

// Widens the web voltage extremes with the present snapshot, then copies the snapshot into the
// records. That order matters, since the peak records read the extremes. After WriteBarRecord has
// set the extremes to 0, a reading of -35 makes the minimum -35 and leaves the maximum at 0.
void CZTDevice::UpdateMinMax() {
    MeasuredSnapshot& s = m_Snapshot;
    if (s.WebVoltage > s.WebVoltageMax)
        s.WebVoltageMax = s.WebVoltage;
    if (s.WebVoltage < s.WebVoltageMin)
        s.WebVoltageMin = s.WebVoltage;
    if (s.WebVoltage2 > s.WebVoltage2Max)
        s.WebVoltage2Max = s.WebVoltage2;
    if (s.WebVoltage2 < s.WebVoltage2Min)
        s.WebVoltage2Min = s.WebVoltage2;

    const uint8_t pid = m_nPID;
    // Looked up once for the whole walk; null when the device has no such parameter, which the
    // writers handle.
    const ParamRecord* mode = GetParamByQid(QID_OPERATION_MODE);
    const uint8_t control = m_ControlByte;
    switch (pid) {
    case PID_BAR:
    case PID_EXBAR:
        for (ParamRecord& r : m_Params.All())
            WriteBarRecordValue(r, s, mode, control);
        break;
    case PID_DREVAN:
        for (ParamRecord& r : m_Params.All())
            WritePollutionBarValue(r, s, mode, control);
        break;
    case PID_CHARGER_81:
    case PID_CHARGER_82:
    case PID_TALMOR:
        for (ParamRecord& r : m_Params.All())
            WriteChargerValue(r, s, pid, mode != nullptr);
        break;
    default:
        break;
    }
}

void CZTDevice::PushSnapshot() {
    const int32_t cls = m_nDeviceClass;
    if (cls != DEVCLASS_CHARGER && cls != DEVCLASS_NEUTRALISER)
        return;
    {
        // The lock covers the slot, the index and the count together, so CopySnapshotRing cannot
        // see a new index with an old slot.
        std::lock_guard<std::mutex> guard(m_SnapshotLock);
        uint32_t index = m_nSnapshotIndex;
        if (index >= SNAPSHOT_RING_SIZE)
            index = 0;
        m_SnapshotRing[index] = m_Snapshot;
        // The index names the slot to be written next and wraps after the last one. The count
        // stops at the ring size; from then on each new snapshot replaces the oldest.
        m_nSnapshotIndex = index + 1 >= SNAPSHOT_RING_SIZE ? 0 : index + 1;
        if (m_nSnapshotCount < SNAPSHOT_RING_SIZE)
            ++m_nSnapshotCount;
    }
    // Raised after the entry is stored, so whoever reacts to the flag finds the new snapshot in
    // the ring.
    m_bGraphDataChanged = 1;
}

// The ring is copied in storage order, not by age. Once count has reached the ring size, index
// names the oldest entry and the newest is the one before it. Unlike TryCopySensorValues, this
// waits for the lock.
void CZTDevice::CopySnapshotRing(MeasuredSnapshot (&ring)[SNAPSHOT_RING_SIZE], uint32_t& index, uint32_t& count) {
    std::lock_guard<std::mutex> guard(m_SnapshotLock);
    std::copy(std::begin(m_SnapshotRing), std::end(m_SnapshotRing), ring);
    index = m_nSnapshotIndex;
    count = m_nSnapshotCount;
}

void CZTDevice::WriteSensorRecord() {
    if (m_nDeviceClass != DEVCLASS_SENSOR)
        return;
    using namespace measuredtext;
    const int avg = SENSOR_VALUE_COUNT - 1;
    const CString kv = Lang(TID_UNIT_KV);
    const CString upeak = Lang(TID_UPEAK);
    int32_t average = 0;
    int32_t averageMax = 0;
    int32_t averageMin = 0;
    {
        // The average and its extremes are copied under one lock so that they belong together; the
        // lock is released before the texts are made.
        std::lock_guard<std::mutex> guard(m_SensorLock);
        average = m_SensorValues[avg];
        averageMax = m_SensorValuesMax[avg];
        averageMin = m_SensorValuesMin[avg];
    }
    CString text = Lang(TID_UAVG);
    text += L"=";
    text += SignedOneDecimal(average);
    text += kv;
    text += L" ";
    text += upeak;
    text += L"+=";
    text += SignedOneDecimal(averageMax);
    text += kv;
    text += L" ";
    text += upeak;
    text += L"-=";
    text += SignedOneDecimal(averageMin);
    text += kv;

    CString columns;
    GetCsvValues(columns);
    WriteDataLog(text, columns);

    std::lock_guard<std::mutex> guard(m_SensorLock);
    // A new interval starts for every sensor value, not just the average written above.
    for (int i = 0; i < SENSOR_VALUE_COUNT; ++i) {
        m_SensorValuesMax[i] = 0;
        m_SensorValuesMin[i] = 0;
    }
    // Applies the present readings to the cleared extremes and brings the records in line. A
    // reading of -57 gives minimum -57 and maximum 0, so the extremes of an interval always
    // include 0. It runs under the lock taken above.
    for (int i = 0; i < SENSOR_VALUE_COUNT; ++i)
        UpdateSegmentMinMax(i);
}

namespace {

// Each item ends in a space, so items can follow one another in any combination without the caller
// adding separators.
void AddItem(CString& text, WORD label, const wchar_t* op, const CString& value, const CString& unit) {
    text += Lang(label);
    text += op;
    text += value;
    text += unit;
    text += L" ";
}

}  // namespace

void CZTDevice::WriteBarRecord() {
    const int32_t cls = m_nDeviceClass;
    if (cls != DEVCLASS_CHARGER && cls != DEVCLASS_NEUTRALISER)
        return;
    using namespace measuredtext;
    const uint8_t pid = m_nPID;
    bool neg89 = false;
    bool pos89 = false;
    // Only this product's polarity depends on a parameter: variants 0 and 2 are negative, 1 and 3
    // positive. With another variant or no such record both flags stay false, and the items tied
    // to them are left out.
    if (pid == PID_TALMOR) {
        if (const ParamRecord* type = GetParamByQid(QID_TYPE_VERSION)) {
            const uint32_t variant = type->LoadValue();
            neg89 = variant == 0 || variant == 2;
            pos89 = variant == 1 || variant == 3;
        }
    }
    const bool bar = IsBar(pid);
    // The record holds the values as they were at this moment; the web
    // voltages' extremes start again from the next reply, so a peak arriving
    // while the record is written counts for the next record.
    MeasuredSnapshot s;
    {
        std::lock_guard<std::mutex> guard(m_SnapshotLock);
        s = m_Snapshot;
        // Only the web voltage extremes are cleared; the peaks of output voltage and current stay
        // in the snapshot. Copy and reset share one lock, so no change made under it can fall
        // between them.
        m_Snapshot.WebVoltageMax = 0;
        m_Snapshot.WebVoltageMin = 0;
        m_Snapshot.WebVoltage2Max = 0;
        m_Snapshot.WebVoltage2Min = 0;
    }
    const CString kv = Lang(TID_UNIT_KV);
    const CString ma = Lang(TID_UNIT_MA);
    const CString none;

    CString text;
    // The items follow in a fixed order, and each condition names the products that have the
    // quantity. All values come from the copy s, so the text describes a single moment.
    if (bar)
        AddItem(text, TID_BAL, L"=", WholeSigned(s.Balance), none);
    if (pid == PID_CHARGER_82 || pid == PID_DREVAN || neg89)
        AddItem(text, TID_U, L"-=", NegativeOneDecimal(s.VoltNeg), kv);
    if (pid == PID_CHARGER_81 || neg89)
        AddItem(text, TID_UMAX, L"-=", NegativeOneDecimal(s.VoltNegMax), kv);
    // Bars carry their current with three decimals and chargers with two, so a raw 1234 reads
    // 1.234 on a bar and 12.34 on a charger.
    if (bar || pid == PID_CHARGER_82 || neg89)
        AddItem(text, TID_I, L"-=", bar ? ThreeDecimals(s.CurrNeg) : TwoDecimals(s.CurrNeg), ma);
    if (pid == PID_CHARGER_81 || neg89)
        AddItem(text, TID_IMAX, L"-=", TwoDecimals(s.CurrNegMax), ma);
    if (pid == PID_DREVAN || pos89)
        AddItem(text, TID_U, L"+=", UnsignedOneDecimal(s.VoltPos), kv);
    if (pos89)
        AddItem(text, TID_UMAX, L"+=", UnsignedOneDecimal(s.VoltPosMax), kv);
    if (bar || pos89)
        AddItem(text, TID_I, L"+=", bar ? ThreeDecimals(s.CurrPos) : TwoDecimals(s.CurrPos), ma);
    if (pos89)
        AddItem(text, TID_IMAX, L"+=", TwoDecimals(s.CurrPosMax), ma);
    if (bar)
        AddItem(text, TID_EFF, L"=", WholeUnsigned(s.Efficiency), CString(L"%"));
    if (IsChargerWithTemperature(pid))
        AddItem(text, TID_T, L"=", WholeUnsigned(s.Temperature), Lang(TID_UNIT_DEGC));
    // The supply voltage of a PID_BAR is added only when IsCountryV2 holds; the other products
    // listed have it in any case.
    if (IsChargerWithTemperature(pid) || pid == PID_DREVAN || (pid == PID_BAR && IsCountryV2()))
        AddItem(text, TID_U, L"=", WholeUnsigned(s.SupplyVoltage), Lang(TID_UNIT_V));
    if (IsBarOrExBar(pid)) {
        // Two checks, one after the other: a partner list is only traced (it
        // gives no value), and a single partner that is set gives the web
        // voltage, also on a bar that has both parameters.
        CString value = Lang(TID_NPD);
        if (GetPairedDevicesParam() != nullptr)
            Trace("[TODO][BAR/EXBAR][CHECK_FOR_PAIRED_DEVICES]");
        if (const ParamRecord* paired = GetPairedDeviceParam(); paired != nullptr && paired->LoadValue() != 0) {
            // Replaces the default text. A web voltage of 57 gives "+  5.7" with a point as
            // decimal character, followed by the unit and a space.
            value = SignedOneDecimalPlus(s.WebVoltage);
            value += kv;
            value += L" ";
        }
        text += Lang(TID_UWEBDOWN);
        text += L"=";
        text += value;
    }

    CString columns;
    GetCsvValues(columns);
    WriteDataLog(text, columns);
}
