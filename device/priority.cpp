/*
 * Gathers what a screen asks for in one atomic word and later turns that word into changes of the
 * scheduler's three words. RequestPriority and RequestPriorityRelease merge a new wish into
 * m_request with a compare-and-swap loop. ApplyPriorityRequests swaps the word for 0 and replays
 * it as release, take, release through ApplyRelease and ApplyTake. The word has room for one
 * device, so a later take replaces an earlier one that was not applied yet.
 */
#include "device/priority.h"

#include "core/trace.h"
#include "device/deviceparts.h"
#include "device/ztdevice.h"

// An address that is a multiple of 8 has its three low bits at 0, just the bits PRIO_REQ_FLAGS
// (0x7) covers.
static_assert(alignof(CZTDevice) >= 8, "the request word keeps its flags in the device address's low bits");

namespace {

CZTDevice* RequestDevice(uintptr_t word) {
    return reinterpret_cast<CZTDevice*>(word & ~PRIO_REQ_FLAGS);
}

constinit CPriorityHandOver g_handOver;

}  // namespace

CPriorityHandOver& DevicePriority() {
    return g_handOver;
}

// A release: the screen wants no device any more. The priority device goes
// after its next completed turn; a device still waiting is no longer wanted.
void CPriorityHandOver::ApplyRelease() {
    PrioDevPending.store(nullptr, std::memory_order_release);
    // With no priority device the flag stays down; a release left standing would otherwise hit the
    // next device taken.
    if (PrioDev.load(std::memory_order_acquire))
        PrioDevRelease.store(1, std::memory_order_release);
}

void CPriorityHandOver::ApplyTake(CZTDevice* device, int variant) {
    CZTDevice* prio = PrioDev.load(std::memory_order_acquire);
    if (prio) {
        if (prio == device) {
            // Already the priority device: it simply stays.
            PrioDevRelease.store(0, std::memory_order_release);
            PrioDevPending.store(nullptr, std::memory_order_release);
            return;
        }
        // The last device asked for wins: another one already waiting is traced and then replaced
        // by the store below.
        if (CZTDevice* pending = PrioDevPending.load(std::memory_order_acquire); pending && pending != device) {
            if (variant == 2)
                Trace("PrioDevSETPENDING2_ALREADY_A_DEVICE_PENDING[INST=%u](CAN'T_SET(INST=%u))",
                      static_cast<unsigned>(DeviceParts::Identity(*pending).m_nInstance),
                      static_cast<unsigned>(DeviceParts::Identity(*device).m_nInstance));
            else
                Trace("PrioDevSETPENDING1_ALREADY_A_DEVICE_PENDING[INST=%u](CAN'T_SET(INST=%u))",
                      static_cast<unsigned>(DeviceParts::Identity(*pending).m_nInstance),
                      static_cast<unsigned>(DeviceParts::Identity(*device).m_nInstance));
        }
        PrioDevPending.store(device, std::memory_order_release);
        return;
    }
    // A release still stands although no device has priority: the new device waits as pending and
    // the flag is cleared, so that the old release is not applied to it.
    if (PrioDevRelease.load(std::memory_order_acquire)) {
        PrioDevPending.store(device, std::memory_order_release);
        PrioDevRelease.store(0, std::memory_order_release);
    } else {
        PrioDev.store(device, std::memory_order_release);
    }
}

void CPriorityHandOver::RequestPriority(CZTDevice* device, int variant) {
    if (!device)
        return;
    const uintptr_t address = reinterpret_cast<uintptr_t>(device);
    uintptr_t old = m_request.load(std::memory_order_relaxed);
    uintptr_t next;
    do {
        // Any release asked before (whether before or after an earlier take,
        // which this take replaces) comes first.
        const bool released = (old & (PRIO_REQ_RELEASE_BEFORE | PRIO_REQ_RELEASE_AFTER)) != 0;
        // Variant 2 for a device at 0x1000, over a word that holds a release, gives 0x1005; a
        // release asked after that makes it 0x1007.
        next = address | (released ? PRIO_REQ_RELEASE_BEFORE : 0) | (variant == 2 ? PRIO_REQ_VARIANT2 : 0);
    } while (!m_request.compare_exchange_weak(old, next, std::memory_order_release, std::memory_order_relaxed));
}

void CPriorityHandOver::RequestPriorityRelease() {
    uintptr_t old = m_request.load(std::memory_order_relaxed);
    uintptr_t next;
    do {
        next = old | (RequestDevice(old) ? PRIO_REQ_RELEASE_AFTER : PRIO_REQ_RELEASE_BEFORE);
    } while (!m_request.compare_exchange_weak(old, next, std::memory_order_release, std::memory_order_relaxed));
}

bool CPriorityHandOver::ApplyPriorityRequests() {
    // Looked at before it is taken: a pass without a request writes nothing.
    if (m_request.load(std::memory_order_relaxed) == 0)
        return false;
    // A wish posted after this exchange stays in the word for the next pass.
    const uintptr_t word = m_request.exchange(0, std::memory_order_acq_rel);
    if (!word)
        return false;
    if (word & PRIO_REQ_RELEASE_BEFORE)
        ApplyRelease();
    if (CZTDevice* device = RequestDevice(word))
        ApplyTake(device, (word & PRIO_REQ_VARIANT2) ? 2 : 1);
    if (word & PRIO_REQ_RELEASE_AFTER)
        ApplyRelease();
    return true;
}

void CPriorityHandOver::Reset() {
    PrioDev = nullptr;
    PrioDevPending = nullptr;
    PrioDevRelease = 0;
    m_request = 0;
}
