// CZTDeviceBackplane: a main unit (the backplane, unit 0, or an extension box,
// units 1 to 4) with its six device ports. The port device objects live in
// PortDevices; a main unit only refers to them.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/ztdevice.h"

class CZTDeviceBackplane : public CZTDevice {
public:
    CZTDeviceBackplane();
    ~CZTDeviceBackplane() override;

    int InterpretRxQlxMsg() override;

    void Init();
    void ReInit();
    void ReInitComm();
    void DeviceLost();
    void DumpState(int force);
    void TimerCommHandler();
    void TimerDevHandler();
    int CommThread();

    // The port device of port 1 to 6 (null for none or another number).
    CZTDevice* Child(int port) const
    {
        return port >= 1 && port <= PORTS_PER_UNIT ? m_pChildren[port].load(std::memory_order_acquire) : nullptr;
    }

    std::atomic<uint16_t> m_nDisconnectCntr{0};
    AFlag m_bAlrm{0};
    AFlag m_bWarn{0};
    AFlag m_bDevAlrm{0};
    AFlag m_bDevWarn{0};
    std::atomic<uint16_t> m_nRescanLostCntr{0};
    AFlag m_bRestDev{0};
    // Indexed by port number 1 to 6; slot 0 is never used and stays null.
    std::atomic<CZTDevice*> m_pChildren[PORTS_PER_UNIT + 1] = {};
};
