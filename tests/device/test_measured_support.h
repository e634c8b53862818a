// Helpers of the measured-value, Data log and panel-parameter tests: a panel
// folder with the delivered catalogues loaded (the static device objects hold
// the catalogue set from the start of the program, so the set is released and
// taken again around each test), and device objects with hand-made records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/catalog.h"
#include "core/param.h"
#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/ztdevice.h"
// The small test catalogues of the core tests are not used here.
#ifndef OSTREL_TEST_CATALOG_DIR
#define OSTREL_TEST_CATALOG_DIR ""
#endif
#include "tests/core/test_catalog_support.h"

namespace devtest {

namespace fs = std::filesystem;

class CataloguePanel {
public:
    CataloguePanel() : panel_(std::make_unique<testsupport::CatalogPanel>()) {
        for (const char* f : {"OstrelTID.dll", "OstrelTID_NL.dll"})
            fs::copy_file(fs::path(OSTREL_DELIVERED_TEXT_DIR) / f, panel_->FlashFile(f));
        for (const auto& e : fs::directory_iterator(OSTREL_DELIVERED_PARAM_DIR)) {
            if (e.path().filename().string().rfind("OstrelPID", 0) == 0)
                fs::copy_file(e.path(), panel_->FlashFile(e.path().filename().string()));
        }
        Retake();
    }
    ~CataloguePanel() {
        for (int i = 0; i < holders_; ++i)
            CCatalogLibs::Release();
        panel_.reset();
        for (int i = 0; i < holders_; ++i)
            CCatalogLibs::Acquire();
    }
    testsupport::CatalogPanel& Panel() { return *panel_; }

private:
    void Retake() {
        holders_ = CCatalogLibs::InstanceCount();
        for (int i = 0; i < holders_; ++i)
            CCatalogLibs::Release();
        for (int i = 0; i < holders_; ++i)
            CCatalogLibs::Acquire();
    }
    std::unique_ptr<testsupport::CatalogPanel> panel_;
    int holders_ = 0;
};

struct RecordSpec {
    uint32_t qid;
    int32_t type = PARAM_TYPE_UINT16;
    int32_t view = 25;
    uint32_t value = 0;
    int32_t min = 0;
    int32_t max = 0;
};

inline ParamRecord MakeRecord(const RecordSpec& s) {
    ParamRecord r;
    r.Clear();
    r.QID = s.qid;
    r.RD_WR = PARAM_RDWR_READ;
    r.TYPE = s.type;
    r.VIEW_AS = s.view;
    r.NR_OF_ELEM = 1;
    r.VALUE = s.value;
    r.VALUE_MIN = static_cast<uint32_t>(s.min);
    r.VALUE_MAX = static_cast<uint32_t>(s.max);
    return r;
}

// A connected device of a product id with its records bound.
inline std::unique_ptr<CZTDevice> MakeDevice(uint8_t pid, int32_t cls, uint8_t unit, const char* name,
                                             std::initializer_list<RecordSpec> records) {
    auto dev = std::make_unique<CZTDevice>();
    DeviceParts::Identity(*dev).m_nPID = pid;
    DeviceParts::Identity(*dev).m_nDeviceClass = cls;
    DeviceParts::Identity(*dev).m_nUnit = unit;
    std::snprintf(DeviceParts::Identity(*dev).m_szDeviceName, sizeof(DeviceParts::Identity(*dev).m_szDeviceName), "%s",
                  name);
    uint16_t n = 0;
    for (const RecordSpec& s : records)
        dev->EditRecord(n++, [&](ParamRecord& rec) { rec = MakeRecord(s); });
    dev->SetRecordCount(n);
    dev->InitCatalogue(cls, pid, n);
    dev->SetDevState(DEVSTATE_RUNNING);
    DeviceParts::Status(*dev).m_StatusByte = 2;
    DeviceParts::Params(*dev).m_bParamsValid = 1;
    return dev;
}

inline std::wstring W(const CString& s) {
    return s.GetString();
}

// The newest line of a log's ring.
inline std::wstring NewestRecentLine(const CLogBase& log) {
    const int i = (log.GetRecentIndex() + LOG_RECENT_LINES - 1) % LOG_RECENT_LINES;
    return log.GetRecentLine(i).value_or(L"");
}

}  // namespace devtest
