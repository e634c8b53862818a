// The inside of one link step (CZTDevice::CommThread): the outcome of the step
// and the state groups, each in a file of its own. Not for use outside the
// link state machine.
#pragma once

#include <cstdint>
#include <span>

#include "device/devicelink.h"
#include "device/ztdevice.h"

namespace linkstep {

// What the step found on the wire before the state's work, and how it ends.
struct Step {
    bool turnOver = false;
    bool handled = false;
    bool waitAgain = false;
    bool retry = false;
    bool ghost = false;    // the received frame is not from the addressee
    bool forward = false;  // a fieldbus or broadcast frame (no address check)
};

enum class Reply { None, Got, Failed };

// The regular reply handling: a reply (window open and a frame available),
// else a failure (time-out or frame error, both then cleared), else nothing.
// A ghost frame counts as a failure and is not interpreted.
Reply TakeReply(DeviceLink& link, const Step& s);

// A wait-for-time-out state: moves to next on a reply or when m_nWaitCntr
// ran out (returns 1 or 2 for those), takes an expired countdown back
// (returns 3), else 0. Sets wait again in the first three cases.
int WaitForTimeout(CZTDevice& d, Step& s, int32_t next);

// Sends a request when ScanDevice is set (clearing it); false when it is not.
bool MayTransmit(LinkTiming& timing);

// The ready sequence of a device that has usable parameters.
void ReadySequence(CZTDevice& d);

// Releases the restore question of a device that no longer waits for it.
void ReleaseStaleRestoreQuestion(PopupRequests& requests);
// The device whose restore question is open (null: none).
CZTDevice* RestoreQuestionOwner(PopupRequests& requests);

// The work of one link state in one step.
using StateHandler = void (*)(CZTDevice& d, Step& s);

// Whether a state waits for the reply of its request (the step screens a
// frame or a frame error there as that reply's), and whether a reply
// time-out in it adds to the device's time-out count.
enum class Awaits : uint8_t { Nothing, Reply };
enum class Timeouts : uint8_t { Counted, Uncounted };

// One link state with all its facts: its number, its trace name, its work,
// and the two facts above.
struct LinkStateRow {
    int32_t state;
    const wchar_t* name;
    StateHandler run;
    Awaits awaits;
    Timeouts timeouts;
};

// A row whose trace name is the state's own name.
#define LINK_STATE_WIDE(text) L##text
#define LINK_STATE(state, run, awaits, timeouts)                                                                       \
    { state, LINK_STATE_WIDE(#state), run, awaits, timeouts }

// The rows of each group of states, one per state: the connect road
// (commthread_connect.cpp), the parameters on connect (commthread_params.cpp)
// and the command loop with its requests (commthread_requests.cpp).
std::span<const LinkStateRow> ConnectStates();
std::span<const LinkStateRow> ParamsStates();
std::span<const LinkStateRow> RequestStates();

// The row of a state; null for a value that is no state.
const LinkStateRow* StateRow(int32_t state);

}  // namespace linkstep
