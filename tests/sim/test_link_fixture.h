// The link state machine against the simulated bus: a panel root with a
// storage card, the sim on a pty behind OSTREL_COM6, the device objects wired
// to the port, and a driver that runs passes of "serial messages, one tick,
// one step" as the main screen's timer and the poll thread do.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/trace.h"
#include "platform/files.h"
#include "device/backplane.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "platform/msgqueue.h"
#include "platform/testroot.h"
#include "reply_wait.h"
#include "sim/simbus.h"
#include "sim/simpeers.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"

namespace linktest {

using namespace std::chrono_literals;

class LinkFixture : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        root = std::make_unique<TempPanelRoot>();
        std::filesystem::create_directories(std::filesystem::path(root->Host()) / "StorageCard" / "LogFiles");
        Drain();
        ResetTraceForTest();
        ResetSettingsForTest();
        ResetDeviceGlobalsForTest(TestProgram(), Popups);
        ASSERT_EQ(ProbeStorageCard(), 1);
        for (auto* f : {&Wire.FramePending, &Wire.TxBusy, &Wire.RxFrameAvailable, &Wire.RxFrameError,
                        &Wire.BelIoFramePending, &Wire.BelIoRxFrameAvail, &Wire.BelIoRxFrameError})
            f->store(0);
        Wire.QlxRxFrame.Clear();
        linkPath = root->HostPath("com6");
        ::setenv("OSTREL_COM6", linkPath.c_str(), 1);
        WireUnits(link, &com);
        for (CZTDeviceBackplane& m : MainDevices) {
            static_cast<CZTDevice&>(m).Init();
            DeviceParts::Identity(m).m_nDeviceClass = DEVCLASS_BACKPLANE;
        }
        for (CZTDevice& d : PortDevices)
            d.Init();
        WireUnits(link, &com);
    }
    void TearDown() override {
        com.ClosePort();
        bus.Close();
        for (CZTDevice& d : PortDevices)
            d.Init();
        ResetDeviceGlobalsForTest(TestProgram(), Popups);
        CloseDeviceLogs();  // into this test's folder: the trace's reset waits for the card's work
        ResetTraceForTest();
        ResetSettingsForTest();
        ::unsetenv("OSTREL_COM6");
        root.reset();
    }

    // Installs the script's peers and opens both ends.
    void Start() {
        script.Install(bus);
        ASSERT_TRUE(bus.Open(linkPath));
        ASSERT_EQ(com.OpenComport(L"COM6", nullptr), 1);
        ArmReplyTimeout(Timing);
    }

    static void Drain() {
        EnsureMessageQueue();
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void PumpOnce(DWORD ms) {
        WaitMessageTimeout(ms);
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == CSerialWnd::DefaultComMsg())
                com.OnSerialMsg(msg.wParam, msg.lParam);
    }

    // One pass: the serial messages (waiting for the reply that the bus
    // sends on time to a request in flight, ReplyWait, then for the
    // transmitter's empty report; at most replyWait, a bound for a hang
    // only), one tick of the timer, one step of dev.
    int Pass(CZTDevice& dev) {
        // A device waiting for its parameter file gets the answer before its
        // step: the passes here come faster than any card answers.
        if (DeviceParts::Params(dev).m_pFileRead)
            WaitForFileSyncs();
        const auto end = std::chrono::steady_clock::now() + replyWait;
        PumpOnce(0);
        while (reply.Waiting(Counters.QlxMsgCount.load(), Wire.FramePending.load() != 0,
                             Wire.RxFrameAvailable.load() != 0 || Wire.RxFrameError.load() != 0) &&
               std::chrono::steady_clock::now() < end)
            PumpOnce(2);
        while (Wire.TxBusy.load() != 0 && std::chrono::steady_clock::now() < end)
            PumpOnce(2);
        CommTimingTick(&MainDevices[0]);
        for (CZTDevice* d : timed)
            d->TimerDevHandler();
        ++passes;
        return dev.CommThread();
    }

    // Passes until done() holds (true) or maxPasses ran out (false).
    bool RunUntil(CZTDevice& dev, const std::function<bool()>& done, int maxPasses = 2000) {
        for (int i = 0; i < maxPasses; ++i) {
            if (done())
                return true;
            Pass(dev);
        }
        return done();
    }

    bool Idle(CZTDevice& dev) const {
        return DeviceParts::LinkState(dev).m_ThreadState == THREAD_STATE_CHECK_NEW_COMMAND &&
               DeviceParts::Params(dev).m_bParamsValid.load() != 0 &&
               DeviceParts::Requests(dev).m_bSetControlReq.load() == 0;
    }

    // True when one of the device's recent action-log lines ends with text.
    static bool RingHolds(const CZTDevice& d, const std::wstring& text) {
        for (int i = 0; i < LOG_RECENT_LINES; ++i) {
            const auto line = DeviceParts::Logs(d).m_ActionLog.GetRecentLine(i);
            if (line && line->size() >= text.size() &&
                line->compare(line->size() - text.size(), text.size(), text) == 0)
                return true;
        }
        return false;
    }

    // The commands the panel sent to dst since the last call.
    std::vector<int> Sent(int dst = -1) {
        std::vector<int> out;
        const auto rec = bus.Recorded();
        for (std::size_t i = seen; i < rec.size(); ++i)
            if (!rec[i].belIo && (dst < 0 || rec[i].Dst() == dst))
                out.push_back(rec[i].Cmd());
        seen = rec.size();
        return out;
    }

    std::unique_ptr<TempPanelRoot> root;
    std::string linkPath;
    sim::CSimScript script;
    sim::CSimBus bus;  // after the peers it calls: it stops first
    CCom com{Wire};
    std::vector<CZTDevice*> timed;  // devices whose timer runs each pass
    std::chrono::milliseconds replyWait{5000};
    simtest::ReplyWait reply{bus, false};
    std::size_t seen = 0;
    int passes = 0;
};

// A bar with a few parameters: one read-only, one writable number, a text,
// a QID-0 record with its own name.
inline sim::SimDevice Bar(uint8_t unit, uint32_t ident = 0, uint8_t storedUnit = 0) {
    sim::SimDevice d;
    d.pid = 0x76;
    d.unit = unit;
    d.version = "V1.0.7";
    d.name = "Bar A";
    d.systemIdent = ident;
    d.storedUnit = storedUnit;
    sim::SimParam p;
    p.qid = 2;
    p.rdwr = 1;
    p.type = 6;
    p.value = 77;
    d.params.push_back(p);
    p.qid = 30;
    p.rdwr = 3;
    p.type = 6;
    p.value = 500;
    p.max = 1000;
    d.params.push_back(p);
    p.qid = 40;
    p.type = 9;
    p.nrOfElem = 18;
    p.text = "Hello";
    d.params.push_back(p);
    p.qid = 0;
    p.type = 4;
    p.nrOfElem = 1;
    p.name = "Own";
    p.units = "mm";
    p.value = 3;
    d.params.push_back(p);
    return d;
}

}  // namespace linktest
