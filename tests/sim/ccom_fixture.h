// CCom against the simulated bus: a panel root with a storage card (so the
// trace is written and can be read back), the sim on a pty behind a stable
// link named by OSTREL_COM5 (or on an in-process line of that name), and a
// message pump that hands the serial
// message to CCom::OnSerialMsg on the test's thread, as the main screen does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "platform/files.h"
#include "platform/msgqueue.h"
#include "platform/testroot.h"
#include "sim/simbus.h"
#include "sim/simpeers.h"
#include "tests/support/test_link.h"

namespace simtest {

using namespace std::chrono_literals;

class CComFixture : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        root = std::make_unique<TempPanelRoot>();
        std::filesystem::create_directories(std::filesystem::path(root->Host()) / "StorageCard" / "LogFiles");
        DrainQueue();  // messages of an earlier test's port
        ResetTraceForTest();
        ResetSettingsForTest();
        ASSERT_EQ(ProbeStorageCard(), 1);
        TheLogState().TraceOpenAllowed = 1;
        OpenTraceFile();
        ResetLinkState();

        linkPath = root->HostPath("com5");
        ::setenv("OSTREL_COM5", linkPath.c_str(), 1);
        sim::AddDemoInstallation(script);
        script.Install(bus);
        ASSERT_TRUE(OpenBus());
        ASSERT_EQ(com.OpenComport(L"COM5", nullptr), 1);
        TraceLines();  // forget the start-up lines
    }
    void TearDown() override {
        com.ClosePort();
        bus.Close();
        CloseDeviceLogs();  // into this test's folder: the trace's reset waits for the card's work
        ResetTraceForTest();
        ResetSettingsForTest();
        ::unsetenv("OSTREL_COM5");
        root.reset();
    }

    // The bus on a pty (by default) or on an in-process line.
    virtual bool InProcess() const { return false; }
    bool OpenBus() { return InProcess() ? bus.OpenInProcess(linkPath) : bus.Open(linkPath); }

    void ResetLinkState() {
        Wire.Reset();
        CCom::SetDebugData(L"");
    }

    // Dispatches serial messages until done() holds or the time is up.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 2s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            PumpOnce(5);
        }
        return true;
    }
    // Handles what is queued, waiting up to ms for the first message.
    int PumpOnce(DWORD ms) {
        int handled = 0;
        WaitMessageTimeout(ms);
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == CSerialWnd::DefaultComMsg()) {
                lastResult = com.OnSerialMsg(msg.wParam, msg.lParam);
                ++handled;
            }
        }
        return handled;
    }
    // Handles exactly one serial message (waiting for it); false when none came.
    bool HandleOne(std::chrono::milliseconds timeout = 2s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        MSG msg{};
        while (std::chrono::steady_clock::now() < end) {
            WaitMessageTimeout(5);
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message == CSerialWnd::DefaultComMsg()) {
                    lastResult = com.OnSerialMsg(msg.wParam, msg.lParam);
                    return true;
                }
        }
        return false;
    }
    static void DrainQueue() {
        EnsureMessageQueue();
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Keeps pumping for a while (for "nothing more happens").
    void PumpFor(std::chrono::milliseconds d) {
        Pump([] { return false; }, d);
    }

    // The trace lines written since the last call, without their time stamps.
    // Only the trace files are read: the devices' logs in the same folder grow
    // too, and would move the lines already seen.
    std::vector<std::string> TraceLines() {
        FlushTrace();
        WaitForFileSyncs();  // the trace's writes run on the file layer's thread
        std::string all;
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(root->Host()) / "StorageCard" / "LogFiles")) {
            if (e.path().extension() != ".log")
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while ((pos = all.find("\r\n", pos)) != std::string::npos) {
            pos += 2;
            const std::size_t next = all.find("\r\n", pos);
            std::string line = all.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            if (line.size() >= 24)
                line = line.substr(24);  // "DD-MM-YYYY HH:MM:SS.hh: "
            lines.push_back(line);
        }
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(seenLines, lines.size())),
                                       lines.end());
        seenLines = lines.size();
        return fresh;
    }

    static std::string Narrow(const CString& s) { return s.ToNarrow(); }

    std::unique_ptr<TempPanelRoot> root;
    std::string linkPath;
    sim::CSimScript script;
    sim::CSimBus bus;  // after the peers it calls: it stops first
    CCom com{Wire};
    int lastResult = 0;
    std::size_t seenLines = 0;
};

}  // namespace simtest
