/*
 * Takes a lost device out of use: a snapshot decides whether it is still lost, its parameters are
 * stored if asked, its event log is told, and the object is started anew. Its bit in the program's
 * lost masks is cleared last.
 */
#include "devicescreen/lostdevice.h"

#include <mutex>

#include "core/catalog.h"
#include "core/trace.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/devicelink.h"
#include "device/ztdevice.h"
#include "core/textids.h"

// Returns true only after the restart; on a refusal the device's state is left alone and why,
// which may be null, gets the text id of the reason.
bool RemoveLostDevice(CZTDevice& d, bool saveParams, uint16_t* why) {
    const DeviceSnapshot before = d.Snapshot();
    const uint16_t inst = before.instance;
    if (before.devState != DEVSTATE_LOST) {
        TraceInst("[REMOVE_DEVICE][NOT_LOST_ANY_MORE][STATE=%d]", inst, static_cast<int>(before.devState));
        // Restarted or connected again: it talks to the panel; not connected:
        // it was removed or started anew meanwhile.
        const uint16_t reason =
            before.devState == DEVSTATE_NOT_CONNECTED ? TID_DEVICE_DISCONNECTED : TID_DEVICE_COMM_REESTABLISHED;
        d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DISCONNECT_DEVICE) + L": " + TIDStringDefaultUpper(reason));
        if (why != nullptr)
            *why = reason;
        return false;
    }
    if (saveParams) {
        int saved = 0;
        {
            // The lock covers the save alone and is released before the result is logged. A failed
            // save is only traced and does not stop the removal.
            std::lock_guard guard(d.ParamLock());
            saved = d.SaveDeviceParams(0);
        }
        if (saved)
            d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_PARAMS_STORED));
        else
            TraceInst("[REMOVE_DEVICE][PARAMS_NOT_STORED]", inst);
    }
    d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DEVICE_DISCONNECTED));
    d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_BUFFER_CLEANED));

    // The lost bit is taken before the object starts anew.
    const DeviceSnapshot now = d.Snapshot();
    const unsigned unit = now.unit;
    const bool mainUnit = now.deviceClass == DEVCLASS_BACKPLANE;
    std::atomic<uint32_t>* mask = nullptr;
    unsigned bit = 0;
    // A main unit with instance 0 uses its unit number as the bit; others count from 1, so unit 3
    // has bit 2, mask 0x4. Unit 0 there leaves mask null and nothing is cleared.
    if (mainUnit && inst == 0) {
        mask = &d.Link().ServedProgram().Lost.LostBackplaneMask;
        bit = unit;
    } else if (unit >= 1) {
        mask = mainUnit ? &d.Link().ServedProgram().Lost.LostExtBoxMask : &d.Link().ServedProgram().Lost.LostDeviceMask;
        bit = unit - 1;
    }
    d.ReInit();
    // Shifting a 32-bit value by 32 or more is undefined, hence the bound; the atomic AND keeps
    // other devices' bits.
    if (mask != nullptr && bit < 32)
        mask->fetch_and(~(1u << bit));
    return true;
}
