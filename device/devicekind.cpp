/*
 * Maps a device's class, product id, state and status to what the screens show, through two
 * constant tables and a few ordered tests. Nothing is stored here: each call reads the device's
 * current values. A value the tables do not know falls back to the device's own class or to
 * nullptr.
 */
#include "device/devicekind.h"

#include <iterator>

#include "device/deviceparts.h"
#include "device/ztdevice.h"

namespace {

// The classes an analog device's kind parameter names, by its value.
constexpr int kAnalogKinds[] = {DEVCLASS_CHARGER, DEVCLASS_NEUTRALISER, DEVCLASS_DETECTOR, DEVCLASS_SENSOR};

// pid, None at 0, Calibrate at 0, paired sensor, segments of the sensor,
// segment mask, segment list, web voltage, mode by regulation, web voltage
// peak, current pair, efficiency
constexpr ProductParams kProducts[] = {
    {PID_SENSOR, 32, false, 0, false, 0, 0, 0, false, 0, 0, 0},
    {PID_BAR, 35, true, 35, true, 50, 37, 43, false, 44, 46, 45},
    {PID_EXBAR, 35, true, 35, true, 50, 37, 0, false, 0, 46, 45},
    {PID_DREVAN, 38, true, 38, false, 58, 57, 62, false, 63, 61, 71},
    {PID_CHARGER_81, 39, false, 0, false, 0, 0, 0, false, 0, 0, 0},
    {PID_CHARGER_82, 39, false, 39, false, 57, 56, 58, true, 59, 0, 0},
    {PID_TALMOR, 39, false, 39, false, 57, 56, 58, true, 59, 0, 0},
};

}  // namespace

bool IsPanelDevice(const CZTDevice& dev) {
    return IsPanelClass(DeviceParts::Identity(dev).m_nDeviceClass.load()) ||
           DeviceParts::Identity(dev).m_nPID.load() == PID_PANEL;
}

int ShownDeviceClass(CZTDevice& dev) {
    const int cls = DeviceParts::Identity(dev).m_nDeviceClass.load();
    if (cls == DEVCLASS_ANALOG_CHARGER)
        return DEVCLASS_CHARGER;
    if (cls != DEVCLASS_ANALOG_DEVICE)
        return cls;
    const ParamRecord* kind = dev.GetParamByQid(QID_ANALOG_KIND);
    if (!kind)
        return cls;
    const uint32_t value = kind->LoadValue();
    // The value is unsigned, so one comparison bounds the index: 2 gives DEVCLASS_DETECTOR, while
    // 4 or more keeps the analog class.
    return value < std::size(kAnalogKinds) ? kAnalogKinds[value] : cls;
}

StateAlert StateAlertOf(int32_t devState, uint8_t status) {
    if (devState == DEVSTATE_LOST)
        return StateAlert::Red;
    // Tested before the status bits, so a restarted device is yellow even with the alarm bit set.
    // Among the bits, an alarm wins over a warning.
    if (devState == DEVSTATE_RESTARTED)
        return StateAlert::Yellow;
    if (status & STATUS_ALARM)
        return StateAlert::Red;
    if (status & STATUS_WARNING)
        return StateAlert::Yellow;
    return StateAlert::None;
}

CString ParamTitle(int32_t deviceClass, uint32_t qid, const CString& name) {
    // A title that already reads Language is left alone, so the word does not appear twice.
    if (IsPanelClass(deviceClass) && qid == QID_LANGUAGE && name != L"Language")
        return name + L" (Language)";
    return name;
}

const ProductParams* FindProductParams(unsigned pid) {
    for (const ProductParams& p : kProducts)
        if (p.pid == pid)
            return &p;
    return nullptr;
}
