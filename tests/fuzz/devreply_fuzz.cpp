// Fuzz target: device replies. Byte 0 picks the device (a main unit or one of
// its port devices), byte 1 the product, byte 2 the link state; then every 25
// bytes are one reply: the request it is judged against, a byte of flags
// (bit 0: from the fieldbus gateway, bit 1: the check of a reconnected
// device) and the 23-byte block of a checked frame. The interpreters keep
// their counts and texts inside the device's tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/backplane.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "platform/testroot.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"replies taken", 90};

namespace {

bool Terminated(const void* text, std::size_t size) {
    return std::memchr(text, '\0', size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static TempPanelRoot root;
    static ProgramState program;
    static PopupRequests requests;
    static DeviceLink link(program, requests, TheSettings(), TheUserSession(), TheServiceValues());
    static CCom com{link.Wire};  // never opened: requests are built but go nowhere
    static const uint8_t kPids[] = {0x75, 0x76, 0x77, 0x78, 0x81, 0x82, 0x89, 0x9C};
    if (size < 3)
        return 0;
    ResetDeviceGlobalsForTest(program, requests);
    link.Reset();
    for (CZTDeviceBackplane& m : link.Tables.MainDevices)
        m.Init();
    for (CZTDevice& d : link.Tables.PortDevices)
        d.Init();
    WireUnits(link, &com);
    CZTDeviceBackplane& main = link.Tables.MainDevices[data[0] % MAIN_UNIT_COUNT];
    const int port = (data[0] >> 3) % (PORTS_PER_UNIT + 1);  // 0: the main unit itself
    CZTDevice& dev = port == 0 ? main : *main.Child(port);
    if (port != 0) {
        DeviceParts::Identity(dev).m_nPID = kPids[data[1] % sizeof kPids];
        DeviceParts::Identity(dev).m_nDeviceClass = LookupDeviceClass(DeviceParts::Identity(dev).m_nPID);
    }
    dev.SetDevState(DEVSTATE_RUNNING);
    DeviceParts::LinkState(dev).m_ThreadState = data[2] % THREAD_STATE_COUNT;
    for (std::size_t at = 3; at + 2 + QLX_BLOCK_SIZE <= size; at += 2 + QLX_BLOCK_SIZE) {
        DeviceParts::LinkState(dev).m_TxFrame = QlxFrame{};
        DeviceParts::LinkState(dev).m_TxFrame[QLX_POS_CMD] = data[at];
        std::array<uint8_t, QLX_BLOCK_SIZE> block{};
        std::memcpy(block.data(), data + at + 2, QLX_BLOCK_SIZE);
        QlxFrame frame{};
        BuildQlxFrameFrom((data[at + 1] & 1) ? ADDR_FIELDBUS : DeviceParts::Identity(dev).m_nPID.load(), PID_PANEL,
                          block, frame);
        if (CheckQlxFrame(frame) != FRAME_OK)
            std::abort();
        link.Wire.QlxRxFrame.Store(frame);
        const int taken = (data[at + 1] & 2) ? dev.InterpretRxQlxMsgOnReconnect() : dev.InterpretRxQlxMsg();
        g_fuzzReach.count += taken != 0;
        if (DeviceParts::Params(dev).m_nParams.load() > PARAM_RECORDS_PER_DEVICE ||
            !Terminated(DeviceParts::Identity(dev).m_szVersion, sizeof DeviceParts::Identity(dev).m_szVersion) ||
            !Terminated(DeviceParts::Identity(dev).m_szDeviceName, sizeof DeviceParts::Identity(dev).m_szDeviceName))
            std::abort();
        for (const ParamRecord& r : DeviceParts::Params(dev).m_Params)
            if (!Terminated(r.NAME, sizeof r.NAME) || !Terminated(r.UNITS, sizeof r.UNITS))
                std::abort();
    }
    return 0;
}
