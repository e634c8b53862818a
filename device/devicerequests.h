// DeviceRequests: the services a device object is asked for, with the data
// they carry, and what the open device screen asks of the link for it.
//
// Writers: a request is raised by the side that wants the service (a
// screen, the device's timer work, a reply interpreter) and cleared only by
// the link state machine once it has served it. A composite value handed
// over (m_PendingWrite, m_FwdFrame) is written whole before its request flag
// is set (release) and read after the flag was seen (acquire); m_PendingWrite
// is changed only under the device's ParamLock. The device screen writes
// m_nInfoPage, m_nScreenTab, m_nRefreshCount and m_nEditRow and starts the
// refresh at a page (m_nRefreshPage, m_nRefreshRow), each through the
// device's functions for the screens (device/ztdevice.h); the link steps
// the refresh cursors m_nRefreshRow and m_nRefreshPos on from there.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/paramrecord.h"
#include "device/deviceflag.h"
#include "device/frames.h"

struct DeviceRequests {
    std::atomic<uint8_t> m_ControlByte{1};
    AFlag m_bSetControlReq{1};
    // Counts the modes asked for one device at a time (not by broadcast); the
    // link notes the count when it builds a control frame, so that the frame's
    // answer ends the request only when no mode was asked for since.
    std::atomic<uint32_t> m_nModeAsks{0};
    uint32_t m_nModeAsksSent = 0;  // the link's own
    AFlag m_bGetStatusReq{0};
    AFlag m_bRestartReq{0};
    AFlag m_bSetParamReq{0};
    ParamRecord m_PendingWrite{};
    AFlag m_bRefreshLastWarningReq{0};
    AFlag m_bRefreshLastAlarmReq{0};
    AFlag m_bRefreshTimeRunningReq{0};
    AFlag m_bRefreshQidReq[REFRESH_QID_COUNT] = {};
    AFlag m_bEngMsgReq{0};
    std::atomic<uint8_t> m_nEngCommand{0};
    QlxFrame m_FwdFrame{};
    AFlag m_bFwdPending{0};
    AFlag m_bGetAllDevicePidReq{0};
    AFlag m_bGetAllDeviceStatusReq{0};
    AFlag m_bRebootReq{0};
    AFlag m_bPortSwapReq{0};
    std::atomic<uint8_t> m_nSwapFromUnit{0};
    std::atomic<uint8_t> m_nSwapToUnit{0};
    AFlag m_bResetSystemIdentReq{0};
    AFlag m_bRereadVersionReq{0};
    AFlag m_bRestoreFactoryReq{0};
    // The open device screen: where it stood, and the refresh of the rows it shows.
    std::atomic<int32_t> m_nInfoPage{1};
    std::atomic<int32_t> m_nScreenTab{0};  // the device screen's last tab
    std::atomic<uint16_t> m_nRefreshCount{0};
    AFlag m_bRefreshReq{0};
    std::atomic<uint8_t> m_nRefreshPage{0};
    std::atomic<uint8_t> m_nRefreshRow{0};
    std::atomic<uint8_t> m_nRefreshPos{0};
    std::atomic<int32_t> m_nEditRow{-1};
};
