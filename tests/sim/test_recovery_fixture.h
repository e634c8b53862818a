// The simulated installation with the remote-I/O link on, as the panel's own
// set-up has it, and the look at whether all of it is back after a fault.
#pragma once

#include <cstdio>
#include <string>

#include "device/deviceparts.h"
#include "device/programstate.h"
#include "test_backplane_fixture.h"
#include "tests/support/test_program.h"

namespace simtest {

constexpr int kTicksPerSecond = 100;

inline bool IsSearchOf(const sim::RecordedFrame& f, uint8_t unit) {
    return !f.belIo && f.Dst() == PID_BACKPLANE && f.Unit() == unit && f.Cmd() == QLX_MSGID_GET_VERSION;
}

// Connected, with usable parameters, neither lost nor restarting.
inline bool Connected(const CZTDevice& d) {
    const int32_t state = DeviceParts::Status(d).m_DevState;
    return DeviceParts::Params(d).m_bParamsValid.load() && (state == DEVSTATE_STANDBY || state == DEVSTATE_RUNNING);
}

class RecoveryFixture : public BackplaneSimFixture {
protected:
    void SetUp() override {
        BackplaneSimFixture::SetUp();
        TheSettings().IBusHiSpeedRemIo = 1;
        script.SetRemoteInputWord(0x04);
    }

    // The output word as the backplane last received it.
    uint16_t Word() const { return script.LastOutputWord(); }

    // The whole scenario installation is back: the backplane with its ports,
    // every device connected, and the remote-I/O link carrying "all running"
    // again after `belIoReplies` answers.
    bool AllBack(uint32_t belIoReplies) const {
        if (!MainUnits.Backplane0Online.load() || !MainUnits.Backplane0PortsKnown.load() ||
            TestProgram().Lost.LostBackplaneMask.load() != 0)
            return false;
        for (int unit : {1, 2, 7, 15}) {
            const CZTDevice* d = FindPortDeviceByUnit(unit);
            if (d == nullptr || !Connected(*d))
                return false;
        }
        return Counters.BelIoMsgRxCount.load() > belIoReplies && Word() == OUTPUT_ALL_RUNNING;
    }

    // What the installation looks like, with the output word and the lost
    // masks, for a failure message.
    std::string Report() {
        char line[96];
        std::snprintf(line, sizeof line, "word %04X lost masks %X %X %X backplane online %d ports known %d\n",
                      static_cast<unsigned>(Word()), static_cast<unsigned>(TestProgram().Lost.LostBackplaneMask.load()),
                      static_cast<unsigned>(TestProgram().Lost.LostExtBoxMask.load()),
                      static_cast<unsigned>(TestProgram().Lost.LostDeviceMask.load()),
                      static_cast<int>(MainUnits.Backplane0Online.load()),
                      static_cast<int>(MainUnits.Backplane0PortsKnown.load()));
        return line + Describe();
    }

    // The backplane silent for `silentTicks`, then answering again: true when the
    // panel saw it lost and searched for it meanwhile.
    ::testing::AssertionResult LoseBackplaneFor(int silentTicks) {
        units.SetSilent(0, true);
        const std::size_t from = sentAt.size();
        RunTicks(silentTicks);
        units.SetSilent(0, false);
        if (MainUnits.Backplane0Online.load() != 0 || (TestProgram().Lost.LostBackplaneMask.load() & 1u) == 0)
            return ::testing::AssertionFailure() << "the backplane was not seen lost\n" << Report();
        if (TicksOf(from, [](const sim::RecordedFrame& f) { return IsSearchOf(f, 0); }).empty())
            return ::testing::AssertionFailure() << "no search while the backplane was silent\n" << Report();
        return ::testing::AssertionSuccess();
    }
};

}  // namespace simtest
