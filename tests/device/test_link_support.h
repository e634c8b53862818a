// Link steps without a bus: a port that is never opened takes the frames
// (so every request is still recorded in m_TxFrame), and replies are put
// where the receiver would put them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/settings.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"

namespace linkunit {

class LinkUnit : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        ResetDeviceGlobalsForTest(TestProgram(), Popups);
        ResetSettingsForTest();
        Wire.QlxRxFrame.Clear();
        Wire.RxFrameAvailable = 0;
        Wire.RxFrameError = 0;
        Wire.BelIoFramePending = 0;
        Bus.FieldbusModeReadReq = 0;
        ArmReplyTimeout(Timing);
    }
    void TearDown() override { ResetDeviceGlobalsForTest(TestProgram(), Popups); }

    // A connected device resting in the idle state with nothing pending.
    void Connected(CZTDevice& d, uint8_t pid = 0x76, int32_t cls = DEVCLASS_NEUTRALISER, uint8_t unit = 7) {
        d.Init();
        DeviceParts::Identity(d).m_nInstance = 77;  // never the backplane's instance 0
        d.AttachLink(link);
        DeviceParts::LinkState(d).m_pCom = &com;
        DeviceParts::Identity(d).m_nPID = pid;
        DeviceParts::Identity(d).m_nUnit = unit;
        DeviceParts::Identity(d).m_nDeviceClass = cls;
        DeviceParts::Params(d).m_bParamsValid = 1;
        DeviceParts::Requests(d).m_bSetControlReq = 0;
        d.SetDevState(DEVSTATE_STANDBY);
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    }

    // The reply of d to its last request, with the reply window open.
    void Answer(CZTDevice& d, uint8_t cmd, std::initializer_list<uint8_t> data = {}) {
        uint8_t block[QLX_BLOCK_SIZE] = {0, DeviceParts::Identity(d).m_nUnit, cmd};
        int i = 3;
        for (uint8_t b : data)
            if (i < static_cast<int>(QLX_BLOCK_SIZE))
                block[i++] = b;
        QlxFrame f{};
        BuildQlxFrameFrom(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DST], PID_PANEL,
                          std::span<const uint8_t, QLX_BLOCK_SIZE>(block), f);
        Wire.QlxRxFrame.Store(f);
        Wire.RxFrameAvailable = 1;
        Timing.ReplyWindowOpen = 1;
    }
    void TimeOut() {
        Timing.RxMsgTimeout = 1;
        Timing.ReplyWindowOpen = 1;
    }

    CCom com{Wire};  // never opened
};

}  // namespace linkunit
