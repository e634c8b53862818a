// The requests the panel sends and the sending of frames: one builder per
// request of the protocol, each filling the data its command carries (the
// link's states send through them, and the tests build with them), and the
// transmit operations that build a QlxFrame (device/frames.h), trace it,
// hand it to the port and count it. They run on the poll thread inside a
// link step.
#include <algorithm>
#include <cstring>

#include "core/settings.h"
#include "core/sysservices.h"
#include "device/ccom.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/ztdevice.h"
#include "platform/clock.h"

// ---- requests ----------------------------------------------------------------------------

void CZTDevice::SendSetRtc(int broadcast) {
    // The time sent is local time, not UTC. The year takes two bytes, low byte first: 2024 is
    // 0x07E8, so E8 goes out and then 07. The first byte comes from the software clock of the
    // service values, not from the milliseconds of st.
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const uint8_t data[8] = {
        static_cast<uint8_t>(LinkServices().SoftClockMs.load() / 10),
        static_cast<uint8_t>(st.wSecond),
        static_cast<uint8_t>(st.wMinute),
        static_cast<uint8_t>(st.wHour),
        static_cast<uint8_t>(st.wDay),
        static_cast<uint8_t>(st.wMonth),
        static_cast<uint8_t>(st.wYear & 0xFF),
        static_cast<uint8_t>(st.wYear >> 8),
    };
    // A broadcast carries unit 0, since no single unit is meant; otherwise the PID and unit of
    // this object address the one device.
    if (broadcast)
        TxQlxMsg(ADDR_BROADCAST, 0, QLX_MSGID_SET_RTC, data, sizeof data);
    else
        TxQlxMsg(m_nPID.load(), m_nUnit.load(), QLX_MSGID_SET_RTC, data, sizeof data);
}

void CZTDevice::SendGetVersion() {
    TxQlxMsg(m_nPID.load(), m_nUnit.load(), QLX_MSGID_GET_VERSION, nullptr, 0);
}

void CZTDevice::SendGetDeviceName() {
    TxQlxMsg(m_nPID.load(), m_nUnit.load(), QLX_MSGID_GET_DEVICE_NAME, nullptr, 0);
}

// PID and unit are read when the request is sent, so the object must already know its PID.
// Builders that need another destination call TxQlxMsg themselves.
void CZTDevice::SendRequest(uint8_t command, const uint8_t* data, int length) {
    TxQlxMsg(m_nPID.load(), m_nUnit.load(), command, data, length);
}

void CZTDevice::SendSetParam(const ParamRecord& record) {
    // Byte 0 stays zero, byte 1 names the record and the value starts at byte 2; the bytes not
    // filled below remain zero.
    uint8_t data[QLX_DATA_SIZE] = {0, record.INDEX};
    if (IsTextParamType(record.TYPE)) {
        // The whole text field is copied whatever the length of the text, so the device gets its
        // trailing bytes too.
        std::memcpy(data + 2, record.TEXTVALUE, PARAM_TEXT_MAX);
        SendRequest(QLX_MSGID_SET_PARAM, data, QLX_DATA_SIZE);
    } else {
        // The number goes low byte first: 0x12345678 becomes 78 56 34 12. With the two leading
        // bytes that makes a length of 6.
        for (int i = 0; i < 4; ++i)
            data[2 + i] = static_cast<uint8_t>(record.VALUE >> (8 * i));
        SendRequest(QLX_MSGID_SET_PARAM, data, 6);
    }
}

void CZTDevice::SendGetParam(uint8_t subCommand, uint8_t index) {
    const uint8_t data[2] = {subCommand, index};
    SendRequest(QLX_MSGID_GET_PARAM, data, sizeof data);
}

// PID and unit are repeated inside the data, followed by the panel's ident, low byte first, and
// the stored unit number.
void CZTDevice::SendSetSystemIdent() {
    const uint8_t data[7] = {
        m_nPID.load(),
        m_nUnit.load(),
        static_cast<uint8_t>(PANEL_SYSTEM_IDENT),
        static_cast<uint8_t>(PANEL_SYSTEM_IDENT >> 8),
        static_cast<uint8_t>(PANEL_SYSTEM_IDENT >> 16),
        static_cast<uint8_t>(PANEL_SYSTEM_IDENT >> 24),
        m_nStoredUnit.load(),
    };
    SendRequest(QLX_MSGID_SET_SYSTEM_IDENT, data, sizeof data);
}

// This is the same command as SendSetSystemIdent with a zero ident. Only six bytes are given, but
// TxQlxMsg zeroes its block, so the place of the stored unit is zero as well.
void CZTDevice::SendResetSystemIdent() {
    const uint8_t data[6] = {m_nPID.load(), 0, 0, 0, 0, 0};
    SendRequest(QLX_MSGID_SET_SYSTEM_IDENT, data, sizeof data);
}

void CZTDevice::SendGetSystemIdent() {
    SendRequest(QLX_MSGID_GET_SYSTEM_IDENT, nullptr, 0);
}

void CZTDevice::SendSetControl(uint8_t control, int broadcast) {
    const uint8_t data[1] = {control};
    if (broadcast)
        TxQlxMsg(ADDR_BROADCAST, 0, QLX_MSGID_SET_CONTROL, data, sizeof data);
    else
        SendRequest(QLX_MSGID_SET_CONTROL, data, sizeof data);
}

void CZTDevice::SendGetStatus() {
    SendRequest(QLX_MSGID_GET_STATUS, nullptr, 0);
}

void CZTDevice::SendBump() {
    SendRequest(QLX_MSGID_BUMP, nullptr, 0);
}

void CZTDevice::SendEngineering(uint8_t command) {
    const uint8_t data[1] = {command};
    SendRequest(QLX_MSGID_ENGINEERING, data, sizeof data);
}

// The backplane has a reboot command of its own. The choice rests on m_nPID, so it is right only
// once the PID has been stored.
void CZTDevice::SendReboot() {
    SendRequest(m_nPID.load() == PID_BACKPLANE ? QLX_BP_MSGID_REBOOT : QLX_MSGID_REBOOT, nullptr, 0);
}

void CZTDevice::SendRestoreFactory() {
    SendRequest(QLX_MSGID_REST_FACT_SET, nullptr, 0);
}

// The word goes to the broadcast address, low byte first: 0x0102 is sent as 02 01.
void CZTDevice::SendSetShiftReg(uint16_t outputWord) {
    const uint8_t data[2] = {static_cast<uint8_t>(outputWord & 0xFF), static_cast<uint8_t>(outputWord >> 8)};
    TxQlxMsg(ADDR_BROADCAST, 0, QLX_BP_MSGID_SET_SHIFTREG, data, sizeof data);
}

// The destination is the fixed backplane PID, because m_nPID is 0 after Init or ReInit and could
// not address the unit yet.
void CZTDevice::SendFindBackplane() {
    TxQlxMsg(PID_BACKPLANE, m_nUnit.load(), QLX_MSGID_GET_VERSION, nullptr, 0);
}

void CZTDevice::SendGetFieldbusMode() {
    SendRequest(QLX_BP_MSGID_FIELDBUS_MODE, nullptr, 0);
}

void CZTDevice::SendGetAllDevicePid() {
    SendRequest(QLX_BP_MSGID_GET_DEVICE_PID, nullptr, 0);
}

void CZTDevice::SendGetAllDeviceStatus() {
    SendRequest(QLX_BP_MSGID_GET_DEVICE_STATUS, nullptr, 0);
}

// ---- transmit ---------------------------------------------------------------------------

void CZTDevice::TxQlxMsg(uint8_t destination, uint8_t unit, uint8_t command, const uint8_t* data, int length) {
    // The block starts zeroed, so data shorter than QLX_DATA_SIZE is followed by zeros. Longer
    // data is cut to that size without notice. The length itself is not put into the block here.
    uint8_t block[QLX_BLOCK_SIZE] = {};
    block[0] = 0;
    block[1] = unit;
    block[2] = command;
    if (data != nullptr && length > 0)
        std::memcpy(block + 3, data, static_cast<size_t>(std::min<int>(length, QLX_DATA_SIZE)));

    // Every frame the panel sends comes from the panel's own address.
    QlxFrame frame{};
    BuildQlxFrameFrom(PID_PANEL, destination, std::span<const uint8_t, QLX_BLOCK_SIZE>(block), frame);
    // The frame is traced before it is sent, so the trace also shows requests of an object that
    // has no port.
    TraceTxQlxFrame(LinkSettings(), m_nInstance, frame, false, m_pCom ? m_pCom->SecretTest() : QlxSecretTest{});

    if (!SendFrame(frame))
        return;
    // Only a bump by instance 0 that really went to the port lengthens the scan countdown; it is
    // added to what is left, not set anew.
    if (m_nInstance == 0 && command == QLX_MSGID_BUMP)
        Link().Timing.CommScanDevCntr.fetch_add(BACKPLANE_BUMP_EXTRA_TICKS);
}

// False means that there is no port and that nothing was changed: no counter, no timeout and no
// kept frame.
bool CZTDevice::SendFrame(const QlxFrame& frame) {
    if (m_pCom == nullptr)
        return false;
    DeviceLink& link = Link();
    m_TxFrame = frame;
    m_pCom->SendQlxFrame(frame);
    link.Counters.QlxMsgCount.fetch_add(1);
    // The timeouts of the link and of this device both start again from zero with each frame sent.
    link.Timing.RxMsgTimeout = 0;
    m_DevTimeoutCntr = 0;
    return true;
}

// A forwarded frame goes out as it came, with its own addresses; the panel's PID is not put in.
// The true in the trace call marks it as forwarded.
void CZTDevice::TxFwdQlxMsg(const QlxFrame& frame) {
    TraceTxQlxFrame(LinkSettings(), m_nInstance, frame, true, m_pCom ? m_pCom->SecretTest() : QlxSecretTest{});
    SendFrame(frame);
}

void TxBelIoMsg(CZTDevice* device, uint16_t value) {
    BelIoFrame frame{};
    BuildBelIoFrame(PID_PANEL, value, frame);
    // Without a device the switches are the process's, as for a device without link.
    TraceTxBelIoFrame(device ? device->LinkSettings() : TheSettings(),
                      device ? DeviceParts::Identity(*device).m_nInstance : 0, frame);
    // Without a device or a port the call ends after the trace. The link is fetched only past this
    // check.
    if (device == nullptr || DeviceParts::LinkState(*device).m_pCom == nullptr)
        return;
    DeviceLink& link = device->Link();
    DeviceParts::LinkState(*device).m_pCom->SendBelIoFrame(frame);
    link.Counters.BelIoMsgCount.fetch_add(1);
    // These fields start the wait for the reply, with BELIO_REPLY_TICKS as its countdown.
    // SendFrame's timeouts and m_TxFrame are left alone.
    link.Timing.FrameActive = 1;
    link.Timing.FrameTimeout = 0;
    link.Timing.FrameTOCntr = BELIO_REPLY_TICKS;
}
