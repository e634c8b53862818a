// The priority turn on the bus of the device an open device screen shows.
//
// The screen never writes the scheduler's words itself: it posts its wish
// into one request word (a device to take, a release, or both in the order
// they were asked) with one compare-and-swap, and the scheduler on the poll
// thread alone takes the word and applies it to PrioDev, PrioDevPending and
// PrioDevRelease. So a release and a new priority asked in quick succession
// both take effect, in order, and no write of either side undoes the other's.
//
// PrioDev: the device stepped between the regular steps; PrioDevPending: the
// device that becomes PrioDev once it is free; PrioDevRelease: PrioDev is
// dropped after its next completed turn. All three are written only by the
// scheduler (and by tests that drive it).
#pragma once

#include <atomic>
#include <cstdint>

class CZTDevice;

constexpr uintptr_t PRIO_REQ_RELEASE_BEFORE = 0x1;  // a release asked before the take (or alone)
constexpr uintptr_t PRIO_REQ_RELEASE_AFTER = 0x2;   // a release asked after the take
constexpr uintptr_t PRIO_REQ_VARIANT2 = 0x4;        // the take came from the Information tab
constexpr uintptr_t PRIO_REQ_FLAGS = 0x7;

class CPriorityHandOver {
public:
    std::atomic<CZTDevice*> PrioDev{nullptr};
    std::atomic<CZTDevice*> PrioDevPending{nullptr};
    std::atomic<int32_t> PrioDevRelease{0};

    // User-interface thread: ask for the device's turn (variant 1 from the
    // screen's initialisation, 2 from the Information tab), or let go of it.
    void RequestPriority(CZTDevice* device, int variant);
    void RequestPriorityRelease();

    // Poll thread (the scheduler, before its hand-over): takes the request
    // word and applies it by the hand-over rules. Returns true when a request
    // was taken.
    bool ApplyPriorityRequests();

    // The request word not taken yet (0 for none).
    uintptr_t PendingRequest() const { return m_request.load(std::memory_order_acquire); }
    // Every word back to its start value (tests).
    void Reset();

private:
    void ApplyRelease();
    void ApplyTake(CZTDevice* device, int variant);

    // The screen's request word: the device to take in the upper bits, the
    // release and variant flags below (device objects are aligned to 8 bytes).
    std::atomic<uintptr_t> m_request{0};
};

// The hand-over of the process, shared by the device screens that ask and
// the scheduler that applies.
CPriorityHandOver& DevicePriority();
