// Fixture devices of the page-drawing tests: a bar (0x76, unit 1), a charger
// (0x89, unit 2), a sensor (0x75, unit 7), a main unit (the backplane) and
// the panel, with parameter records, logs, snapshots and sensor values, over
// the build tree's pictures and text catalogues. Every test gets them fresh
// and leaves the globals it changes as it found them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/catalog.h"
#include "core/settings.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/refreshlist.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "devicescreen/pagecontent.h"
#include "platform/paths.h"
#include "platform/ui/window.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

// An 800 x 480 memory DC filled with one colour.
struct PageDC {
    HDC dc;
    HBITMAP bmp;
    // The bitmap the DC held before ours, kept because a bitmap must be selected out of its DC
    // before it can be deleted.
    HGDIOBJ old;
    explicit PageDC(COLORREF fill = 0x00000000) {
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateCompatibleBitmap(nullptr, 800, 480);
        old = SelectObject(dc, bmp);
        RECT r{0, 0, 800, 480};
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    ~PageDC() {
        // The order matters: put the old bitmap back, delete ours, then delete the DC.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // A copy would share the three handles, and both destructors would delete them.
    PageDC(const PageDC&) = delete;
    PageDC& operator=(const PageDC&) = delete;
    // A COLORREF holds red in its lowest byte, so pure red reads as 0x000000FF and pure blue as
    // 0x00FF0000.
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

// Filled by position in braces, so the field order is part of every call: {35, PARAM_TYPE_UINT8,
// 24, 7, 0, 30, 3} means QID 35, view 24, value 7, range 0 to 30, access 3. The last three may be
// left out.
struct ParamSpec {
    uint32_t qid;
    int32_t type;
    int32_t viewAs;
    // Signed values go in as their 32-bit pattern, hence the casts at the callers: -123 is stored
    // as 0xFFFFFF85.
    uint32_t value;
    uint32_t min = 0;
    uint32_t max = 0;
    uint8_t rdwr = PARAM_RDWR_READ;
};

// Adds a record to the device and re-initialises its parameter view.
inline const ParamRecord& AddParam(CZTDevice& dev, const ParamSpec& s) {
    // The old count is also the index of the new record, so records keep the order of the calls.
    const uint16_t n = DeviceParts::Params(dev).m_nParams.load();
    dev.EditRecord(n, [&](ParamRecord& r) {
        r.Clear();
        r.INDEX = static_cast<uint8_t>(n);
        r.QID = s.qid;
        r.TYPE = s.type;
        r.VIEW_AS = s.viewAs;
        r.VALUE = s.value;
        r.VALUE_MIN = s.min;
        r.VALUE_MAX = s.max;
        r.RD_WR = s.rdwr;
    });
    // The count goes up only once the record is complete. The catalogue is then set up again with
    // the new count and the device's class and PID, so those must be set before the first
    // AddParam; Connect does that.
    dev.SetRecordCount(static_cast<uint16_t>(n + 1));
    dev.InitCatalogue(DeviceParts::Identity(dev).m_nDeviceClass.load(), DeviceParts::Identity(dev).m_nPID.load(),
                      DeviceParts::Params(dev).m_nParams.load());
    return DeviceParts::Params(dev).m_Params[n];
}

// Cuts a name that is too long to fit the array and always terminates it. The "%s" keeps a percent
// sign in the name from being read as a format.
inline void SetName(CZTDevice& dev, const char* name) {
    std::snprintf(DeviceParts::Identity(dev).m_szDeviceName, sizeof DeviceParts::Identity(dev).m_szDeviceName, "%s",
                  name);
}

// The panel's own device object (the System screen owns one in the program).
inline CZTDevice& PanelDevice() {
    // Built on the first call and shared by all later ones, so its contents outlive a test and
    // have to be cleared like those of the global devices.
    static CZTDevice panel;
    return panel;
}

inline void ClearDevice(CZTDevice& dev) {
    dev.ClearRecords();
    dev.InitCatalogue(0, 0, 0);
    DeviceParts::Identity(dev).m_nDeviceClass = 0;
    DeviceParts::Identity(dev).m_nPID = 0;
    dev.SetDevState(DEVSTATE_NOT_CONNECTED);
    DeviceParts::Status(dev).m_StatusByte = 0;
    DeviceParts::Status(dev).m_WarningMask = 0;
    DeviceParts::Requests(dev).m_ControlByte = 1;
    DeviceParts::Identity(dev).m_nSegmentMask = 0;
    DeviceParts::Identity(dev).m_szDeviceName[0] = 0;
    // Count and index say which ring slots hold data, so they are reset along with the slots
    // themselves.
    DeviceParts::Measured(dev).m_nSnapshotCount = 0;
    DeviceParts::Measured(dev).m_nSnapshotIndex = 0;
    for (MeasuredSnapshot& s : DeviceParts::Measured(dev).m_SnapshotRing)
        s = MeasuredSnapshot{};
    for (int i = 0; i < SENSOR_VALUE_COUNT; ++i)
        DeviceParts::Measured(dev).m_SensorValues[i] = DeviceParts::Measured(dev).m_SensorValuesMax[i] =
            DeviceParts::Measured(dev).m_SensorValuesMin[i] = 0;
    DeviceParts::Logs(dev).m_ActionLog.ClearRecentLines();
    DeviceParts::Logs(dev).m_DataLog.ClearRecentLines();
}

inline void PanelRootWithCataloguesAndPictures() {
    SetPanelRoot(OSTREL_BINARY_DIR);
    // Read once, since the loops below change the count. Every reference is dropped after the new
    // root is set and the same number is taken back, which keeps the other holders' later releases
    // balanced.
    const int holders = CCatalogLibs::InstanceCount();
    for (int i = 0; i < holders; ++i)
        CCatalogLibs::Release();
    for (int i = 0; i < holders; ++i)
        CCatalogLibs::Acquire();
    // Runs on the first call only and adds one reference that is not given back here. If the first
    // call finds 0 holders, it leaves 1; the second call then releases and retakes that one.
    static bool own = (CCatalogLibs::Acquire(), true);
    (void)own;
}

// SetUp empties the five devices and fills them again; TearDown empties them once more, because
// they are globals or statics that outlive the test object. A test may therefore change records,
// masks and snapshots freely.
class PageTest : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        PanelRootWithCataloguesAndPictures();
        ResetSettingsForTest();
        LoadLanguageLib();
        // Static, so the variable still exists after SetUp returns.
        static CCom* none = nullptr;
        WireUnits(link, none);
        // The shared pictures live while one device screen object does (the
        // main screen keeps one in the program).
        keeper_ =
            std::make_unique<CInfoSettingsDlg>(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession());
        TestScreenPictures().LoadSharedBitmaps(nullptr);
        // Must come before the Make functions: AddParam appends at the current count, so leftover
        // records would shift every index, and MakeBar relies on its text being record 0.
        for (CZTDevice* d : All())
            ClearDevice(*d);
        ui::KeepTextLog(true);
        ui::ClearTextLog();
        MakeBar();
        MakeCharger();
        MakeSensor();
        MakeMainUnit();
        // The panel is in neither PortDevices nor MainDevices, so it gets the link by itself.
        PanelDevice().AttachLink(link);
        MakePanel();
    }
    void TearDown() override {
        ui::KeepTextLog(false);
        for (CZTDevice* d : All())
            ClearDevice(*d);
        // A test may have stored pointers to a device's records here, as the gallery does; the
        // next test must not find them.
        for (auto& entry : TestProgram().Refresh.RefreshParamList)
            entry.store(nullptr);
        ResetSettingsForTest();
        LoadLanguageLib();
        keeper_.reset();
    }

    std::unique_ptr<CInfoSettingsDlg> keeper_;

    std::vector<CZTDevice*> All() { return {&Bar(), &Charger(), &Sensor(), &MainUnit(), &PanelDevice()}; }
    // The port array counts from 0 and units from 1, so unit 7 is PortDevices[6].
    CZTDevice& Bar() { return PortDevices[0]; }
    CZTDevice& Charger() { return PortDevices[1]; }
    CZTDevice& Sensor() { return PortDevices[6]; }
    CZTDevice& MainUnit() { return MainDevices[0]; }

    // Call this before AddParam, which reads the class and PID set here. The device state follows
    // from the run bit in the status, so the two agree.
    static void Connect(CZTDevice& dev, int cls, uint8_t pid, const char* name, uint8_t status) {
        DeviceParts::Identity(dev).m_nDeviceClass = cls;
        DeviceParts::Identity(dev).m_nPID = pid;
        dev.SetDevState(status & CONTROL_MODE_RUN ? DEVSTATE_RUNNING : DEVSTATE_STANDBY);
        DeviceParts::Status(dev).m_StatusByte = status;
        DeviceParts::Params(dev).m_bParamsValid = 1;
        SetName(dev, name);
        dev.InitCatalogue(cls, pid, DeviceParts::Params(dev).m_nParams.load());
    }

    void MakeBar() {
        CZTDevice& d = Bar();
        Connect(d, DEVCLASS_NEUTRALISER, 0x76, "Bar line 1", CONTROL_MODE_RUN);
        AddParam(d, {1, PARAM_TYPE_TEXT, 0, 0});
        // The trend chart picks its web voltage series by this value: 0 draws Down in green, 1
        // draws Up in red.
        AddParam(d, {32, PARAM_TYPE_UINT8, 32, 0, 0, 3, 3});
        AddParam(d, {35, PARAM_TYPE_UINT8, 24, 7, 0, 30, 3});  // paired sensor on unit 7
        AddParam(d, {43, PARAM_TYPE_INT16, 4, static_cast<uint32_t>(-123)});
        AddParam(d, {44, PARAM_TYPE_INT16, 4, 0, static_cast<uint32_t>(-250), 310});
        AddParam(d, {46, PARAM_TYPE_UINT16, 25, 0, static_cast<uint32_t>(-12), 30});
        AddParam(d, {45, PARAM_TYPE_UINT8, 25, 71, 0, 80});
        AddParam(d, {33, PARAM_TYPE_UINT8, 25, 40, 0, 100, 3});
        // Record 0 is the text parameter added first; its string lives in TEXTVALUE, not in VALUE.
        d.EditRecord(0, [](ParamRecord& r) {
            std::snprintf(reinterpret_cast<char*>(r.TEXTVALUE), PARAM_TEXTVALUE_SIZE, "Bar line 1");
        });
        // Steady ramps make each slot recognisable: over the 11 slots the web voltage climbs from
        // -40 to 40, crossing zero at slot 5, and the efficiency from 50 to 80.
        for (int i = 0; i < SNAPSHOT_RING_SIZE; ++i) {
            MeasuredSnapshot s{};
            s.WebVoltage = -40 + 8 * i;
            s.WebVoltageMax = s.WebVoltage + 20;
            s.WebVoltageMin = s.WebVoltage - 20;
            s.CurrPos = static_cast<uint16_t>(200 + 10 * i);
            s.CurrNeg = static_cast<uint16_t>(180 + 5 * i);
            s.Efficiency = static_cast<uint8_t>(50 + 3 * i);
            DeviceParts::Measured(d).m_SnapshotRing[i] = s;
        }
        DeviceParts::Measured(d).m_nSnapshotCount = SNAPSHOT_RING_SIZE;
        // In a full ring the index points at the oldest slot, so the chart starts at slot 0 here;
        // an index of 4 would start it at slot 4.
        DeviceParts::Measured(d).m_nSnapshotIndex = 0;
        DeviceParts::Logs(d).m_ActionLog.PushRecentLine(L"15-12-2026 08:00:01 INF Device connected");
        DeviceParts::Logs(d).m_ActionLog.PushRecentLine(L"15-12-2026 08:10:12 WRN Clean bar");
        DeviceParts::Logs(d).m_ActionLog.PushRecentLine(L"15-12-2026 08:12:40 INF Warnings cleared");
        // These two lines repeat snapshots 0 and 1: -40 is -4,0kV, 180 is 0,180mA, 200 is 0,200mA
        // and 50 is 50%. Change them together.
        DeviceParts::Logs(d).m_DataLog.PushRecentLine(L"08:00 Bal=  5 I-=0,180mA I+=0,200mA Eff.=50% UwebDown=- 4,0kV");
        DeviceParts::Logs(d).m_DataLog.PushRecentLine(L"08:15 Bal=  3 I-=0,185mA I+=0,210mA Eff.=53% UwebDown=- 3,2kV");
    }
    void MakeCharger() {
        CZTDevice& d = Charger();
        Connect(d, DEVCLASS_CHARGER, 0x89, "Charger A", CONTROL_MODE_STANDBY);
        AddParam(d, {4, PARAM_TYPE_UINT8, 25, 1});  // positive generator
        AddParam(d, {46, PARAM_TYPE_UINT16, 4, 254});
        AddParam(d, {47, PARAM_TYPE_UINT16, 5, 120});
        AddParam(d, {39, PARAM_TYPE_UINT8, 24, 0});
        for (int i = 0; i < 6; ++i) {
            // Zeroed first, so the fields not set below, such as the negative polarity's, stay 0.
            MeasuredSnapshot s{};
            s.VoltPos = 200 + 10 * i;
            s.VoltPosMax = 240 + 10 * i;
            s.CurrPos = static_cast<uint16_t>(30 + 5 * i);
            s.CurrPosMax = static_cast<uint16_t>(40 + 5 * i);
            DeviceParts::Measured(d).m_SnapshotRing[i] = s;
        }
        DeviceParts::Measured(d).m_nSnapshotCount = 6;
        // Six slots are filled and the ring has not wrapped, so slot 0 is the oldest. Each chart
        // column joins two neighbouring slots, which gives five columns.
        DeviceParts::Measured(d).m_nSnapshotIndex = 6;
        DeviceParts::Logs(d).m_ActionLog.PushRecentLine(L"15-12-2026 07:59:58 INF Device connected");
    }
    void MakeSensor() {
        CZTDevice& d = Sensor();
        Connect(d, DEVCLASS_SENSOR, 0x75, "Sensor web 1", CONTROL_MODE_RUN);
        AddParam(d, {38, PARAM_TYPE_UINT16, 12, 0x000B});  // segments 1, 2, 4 active
        AddParam(d, {39, PARAM_TYPE_INT16, 4, static_cast<uint32_t>(-35)});
        AddParam(d, {40, PARAM_TYPE_INT16, 4, 0, static_cast<uint32_t>(-41), 12});
        // Four segments are present, but 0x000B (binary 1011) above leaves out segment 3, so its
        // number is drawn grey.
        DeviceParts::Identity(d).m_nSegmentMask = 0x000F;
        const int32_t values[4] = {25, -30, 12, -41};
        for (int i = 0; i < 4; ++i) {
            DeviceParts::Measured(d).m_SensorValues[i] = values[i];
            // The extremes enclose the value and lie on both sides of zero: 25 gets 30 and -2, -30
            // gets 2 and -35. The furthest, -46, stays under 50, which keeps the chart on its 5kV
            // scale.
            DeviceParts::Measured(d).m_SensorValuesMax[i] = values[i] > 0 ? values[i] + 5 : 2;
            DeviceParts::Measured(d).m_SensorValuesMin[i] = values[i] < 0 ? values[i] - 5 : -2;
        }
        // The mask's 16 bits cover slots 0 to 15; slot 16 is the average. Its -8, 10 and -20 are
        // the -0,8kV, 1,0kV and -2,0kV of the log line below.
        DeviceParts::Measured(d).m_SensorValues[16] = -8;
        DeviceParts::Measured(d).m_SensorValuesMax[16] = 10;
        DeviceParts::Measured(d).m_SensorValuesMin[16] = -20;
        DeviceParts::Logs(d).m_DataLog.PushRecentLine(L"08:00 Uavg=- 0,8kV Upeak+=  1,0kV Upeak-=- 2,0kV");
    }
    void MakeMainUnit() {
        CZTDevice& d = MainUnit();
        Connect(d, DEVCLASS_BACKPLANE, 0x73, "Backplane", CONTROL_MODE_RUN);
        AddParam(d, {28, PARAM_TYPE_UINT8, 28, 1});
        AddParam(d, {29, PARAM_TYPE_UINT8, 29, 0});
        AddParam(d, {2, PARAM_TYPE_UINT16, 23, 12});
    }
    // Does not go through Connect and AddParam: the records come from LoadSysParams, so the
    // identity is set first and the catalogue is set up afterwards with the resulting count.
    static void MakePanel() {
        CZTDevice& d = PanelDevice();
        DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_PANEL;
        DeviceParts::Identity(d).m_nPID = 0x71;
        DeviceParts::Identity(d).m_nOptions = 1;
        SetName(d, "Ostrel Manager");
        d.LoadSysParams();
        d.InitCatalogue(DEVCLASS_PANEL, 0x71, DeviceParts::Params(d).m_nParams.load());
        DeviceParts::Status(d).m_StatusByte = 2;
    }

    // The texts drawn since the log was last cleared.
    // Each shadowed text is logged twice, the shadow one pixel down and right
    // first; only the text itself is kept.
    static std::vector<TextDrawRecord> Drawn() {
        const std::vector<TextDrawRecord> all = ui::TextLog();
        std::vector<TextDrawRecord> texts;
        // Starts at the second entry because each is compared with the one before; a log of none
        // or one gives an empty result.
        for (size_t i = 1; i < all.size(); ++i) {
            const TextDrawRecord& shadow = all[i - 1];
            const TextDrawRecord& r = all[i];
            // For example, a shadow at (91, 381) followed by the same text at (90, 380). Colours
            // are not compared, and a text without a shadow is dropped.
            if (shadow.text == r.text && shadow.x == r.x + 1 && shadow.y == r.y + 1) {
                texts.push_back(r);
                // Together with the loop's own step this moves past the whole pair, so the text
                // just kept is not tried as the shadow of the next entry.
                ++i;
            }
        }
        return texts;
    }
    // Returns the first match, or null if there is none. The pointer leads into the caller's
    // vector, so keep that in a variable rather than passing Drawn() directly.
    static const TextDrawRecord* Find(const std::vector<TextDrawRecord>& log, const std::wstring& text) {
        for (const TextDrawRecord& r : log)
            if (r.text == text)
                return &r;
        return nullptr;
    }
};
