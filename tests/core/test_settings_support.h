// A throw-away panel folder for the trace and settings tests: a fresh root
// with "\Flash" (and, when asked, "\StorageCard"), the manual clock, and the
// trace and settings state back at program start.
#pragma once

#include "core/sysservices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testroot.h"

namespace testsupport {

inline SYSTEMTIME Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

// What the file holds once the card has caught up with the work handed to
// the file layer's thread (the logs' writes).
inline std::string ReadHostFile(const std::filesystem::path& p) {
    WaitForFileSyncs();
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteHostFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        panel_ = std::make_unique<TempPanelRoot>(std::initializer_list<const wchar_t*>{L"\\Flash"});
        root_ = panel_->Host();
        UseManualClock(Time(2026, 12, 3, 10, 20, 30, 450));
        TheServiceValues().SoftClockMs = 450;  // the trace's hundredths come from the soft clock
        ResetTraceForTest();
        ResetSettingsForTest();
    }
    void TearDown() override {
        ResetTraceForTest();
        ResetSettingsForTest();
        UseRealClock();
        panel_.reset();
    }
    // Makes the storage card folder with its log folder, and probes it.
    void InsertCard() {
        std::filesystem::create_directories(root_ / "StorageCard" / "LogFiles");
        ASSERT_EQ(ProbeStorageCard(), 1);
    }
    std::filesystem::path Host(const std::string& rel) const { return root_ / rel; }
    std::filesystem::path LogFolder() const { return root_ / "StorageCard" / "LogFiles"; }

    std::unique_ptr<TempPanelRoot> panel_;
    std::filesystem::path root_;
};

}  // namespace testsupport
