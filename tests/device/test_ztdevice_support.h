// A panel folder for the device-object tests: storage card with its log
// folder, the trace on, the delivered default text catalogue loaded, a system
// log, the manual clock, and the device layer's module-wide values at their
// start values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../core/test_logs_support.h"
#include "core/catalog.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/backplane.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"

namespace devtest {

// The catalogue libraries are loaded by the first holder, which the static
// device objects were; they are freed and loaded again from this panel.
inline void ReloadCatalogues() {
    const int n = CCatalogLibs::InstanceCount();
    for (int i = 0; i < n; ++i)
        CCatalogLibs::Release();
    for (int i = 0; i < n; ++i)
        CCatalogLibs::Acquire();
}

inline void SetSoftClock(int h, int mi, int s) {
    SYSTEMTIME t = testsupport::Time(2026, 12, 13, h, mi, s);
    TheServiceValues().SoftClock.Set(t);
}

inline void ClearSerialState(WireState& Wire) {
    for (auto* f : {&Wire.FramePending, &Wire.TxBusy, &Wire.RxFrameAvailable, &Wire.RxFrameError,
                    &Wire.BelIoFramePending, &Wire.BelIoRxFrameAvail, &Wire.BelIoRxFrameError})
        f->store(0);
    Wire.QlxRxFrame.Clear();
    CCom::SetDebugData(L"");
}

// Appends a parameter record with a QID and a value.
inline const ParamRecord& AddParam(CZTDevice& d, uint32_t qid, uint32_t value) {
    const uint16_t i = DeviceParts::Params(d).m_nParams;
    d.EditRecord(i, [&](ParamRecord& r) {
        r.Clear();
        r.INDEX = static_cast<uint8_t>(i);
        r.QID = qid;
        r.VALUE = value;
    });
    d.SetRecordCount(static_cast<uint16_t>(i + 1));
    return DeviceParts::Params(d).m_Params[i];
}

class DeviceTest : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        // The test's day before anything traces: the catalogues' lines go to
        // the test's one trace file, whatever day the test runs on.
        SetTestClock(2026, 12, 13, 10, 0, 0);
        SetSoftClock(10, 0, 0);
        std::filesystem::copy_file(std::string(OSTREL_DELIVERED_TEXT_DIR) + "/OstrelTID.dll",
                                   panel_.Root() + "/Flash/OstrelTID.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        ReloadCatalogues();
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        ClearSerialState(Wire);
        TheLogState().SystemLog.store(&system_);
        StartSystemLog(system_, systemBuffer_);
    }
    void TearDown() override {
        StopSystemLog(system_);
        TheLogState().SystemLog.store(nullptr);
        SetDefaultCsvHeader(L"");
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        ClearSerialState(Wire);
        ResetSoftClock();
    }
    // A fresh device object with a chosen instance number, wired to the
    // test's link.
    std::unique_ptr<CZTDevice> MakeDevice(uint16_t instance) {
        const uint16_t saved = PeekNextInstance();
        SetNextInstanceForTest(instance);
        auto d = std::make_unique<CZTDevice>();
        SetNextInstanceForTest(saved);
        d->AttachLink(link);
        return d;
    }
    std::string Trace() const { return panel_.TraceText(); }
    std::string File(const std::string& name) const {
        system_.FlushBuffer();
        return panel_.Log(name);
    }

    testsupport::TempPanel panel_;
    uint8_t systemBuffer_[SYSTEM_LOG_BUFFER_SIZE] = {};
    mutable CActionLog system_;
};

}  // namespace devtest
