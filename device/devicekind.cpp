#include "device/devicekind.h"

#include <iterator>

#include "device/ztdevice.h"

namespace {

struct LanguageNames {
    int32_t language;
    uint16_t nameTid;
    const wchar_t* english;
    const wchar_t* native;
};

constexpr LanguageNames kLanguages[LANGUAGE_NAME_ROWS] = {
    {0, 2010, L"", L"English"},
    {1, 2011, L"German", L"Deutsch"},
    {2, 2012, L"French", L"Fran\u00E7aise"},
    {3, 2013, L"Italian", L"Italiano"},
    {4, 2015, L"Spanish", L"Espa\u00F1ol"},
    {5, 2014, L"Dutch", L"Nederlands"},
    {6, 2016, L"Polish", L"Polski"},
    {7, 2017, L"Czech", L"\u010Ce\u0161tina"},
    {8, 2018, L"Swedish", L"Svenska"},
};

LanguageNameEntry Entry(int i) {
    const LanguageNames& l = kLanguages[i];
    return {l.language, l.nameTid, l.english, l.native};
}

// The classes an analog device's kind parameter names, by its value.
constexpr int kAnalogKinds[] = {DEVCLASS_CHARGER, DEVCLASS_NEUTRALISER, DEVCLASS_DETECTOR, DEVCLASS_SENSOR};

// pid, None at 0, Calibrate at 0, paired sensor, segments of the sensor,
// segment mask, segment list, web voltage, mode by regulation, web voltage
// peak, current pair, efficiency
constexpr ProductParams kProducts[] = {
    {0x75, 32, false, 0, false, 0, 0, 0, false, 0, 0, 0},
    {0x76, 35, true, 35, true, 50, 37, 43, false, 44, 46, 45},
    {0x77, 35, true, 35, true, 50, 37, 0, false, 0, 46, 45},
    {0x78, 38, true, 38, false, 58, 57, 62, false, 63, 61, 71},
    {0x81, 39, false, 0, false, 0, 0, 0, false, 0, 0, 0},
    {0x82, 39, false, 39, false, 57, 56, 58, true, 59, 0, 0},
    {0x89, 39, false, 39, false, 57, 56, 58, true, 59, 0, 0},
};

}  // namespace

const LanguageNameEntry LanguageNameTable[LANGUAGE_NAME_ROWS] = {
    Entry(0), Entry(1), Entry(2), Entry(3), Entry(4), Entry(5), Entry(6), Entry(7), Entry(8),
};

bool IsPanelDevice(const DeviceIdentity& dev) {
    return dev.m_nDeviceClass.load() == DEVCLASS_PANEL || dev.m_nPID.load() == PID_PANEL;
}

int ShownDeviceClass(CZTDevice& dev) {
    const int cls = dev.m_nDeviceClass.load();
    if (cls == DEVCLASS_ANALOG_CHARGER)
        return DEVCLASS_CHARGER;
    if (cls != DEVCLASS_ANALOG_DEVICE)
        return cls;
    const ParamRecord* kind = dev.GetParamByQid(QID_ANALOG_KIND);
    if (!kind)
        return cls;
    const uint32_t value = kind->LoadValue();
    return value < std::size(kAnalogKinds) ? kAnalogKinds[value] : cls;
}

StateAlert StateAlertOf(int32_t devState, uint8_t status) {
    if (devState == DEVSTATE_LOST)
        return StateAlert::Red;
    if (devState == DEVSTATE_RESTARTED)
        return StateAlert::Yellow;
    if (status & STATUS_ALARM)
        return StateAlert::Red;
    if (status & STATUS_WARNING)
        return StateAlert::Yellow;
    return StateAlert::None;
}

const wchar_t* LanguageNativeName(int32_t language) {
    for (const LanguageNames& l : kLanguages)
        if (l.language == language)
            return l.native;
    return L"UNKNOWN";
}

CString ParamTitle(int32_t deviceClass, uint32_t qid, const CString& name) {
    if (deviceClass == DEVCLASS_PANEL && qid == QID_LANGUAGE && name != L"Language")
        return name + L" (Language)";
    return name;
}

const ProductParams* FindProductParams(unsigned pid) {
    for (const ProductParams& p : kProducts)
        if (p.pid == pid)
            return &p;
    return nullptr;
}
