// TimerAside: the window timer's book of the device objects it has set
// aside (CDeviceLayer::TimerTick). An object at rest does nothing on most
// ticks but count its waiting countdowns down (DeviceLinkState::
// WaitingCountdowns); while it is aside, the book keeps those countdowns'
// words and the tick each was kept at, so that a countdown reads, from
// outside, as the whole timer work would have left it (Left), and is
// counted down at once when the object is taken up again.
//
// An object is due to be taken up on the tick where one of its countdowns
// runs out (a wheel of the ticks to come finds it without a look at the
// others), after another thread started one of them (TimerStartSink), when
// the interval that would cut its snapshot or data-log countdown changed,
// for a main unit when another device holds the bus (its disconnect
// countdown stands still then), and on the daily work's seconds. The
// remote check's countdown alone running out takes nothing up: the check
// runs in place and the countdown starts again, as the whole timer work
// does it.
//
// Threads: the window timer's (user-interface thread), but the starts,
// which another thread tells through the sinks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "device/ztdevice.h"

struct DeviceLink;

class TimerAside {
public:
    // The window timer's objects: main unit u at 7u, its port p at 7u + p.
    static constexpr int kObjects = MAIN_UNIT_COUNT * (PORTS_PER_UNIT + 1);
    static bool IsMainUnit(int index) { return index % (PORTS_PER_UNIT + 1) == 0; }

    // The book of the objects of link (its settings and bus are looked at).
    explicit TimerAside(const DeviceLink& link);
    TimerAside(const TimerAside&) = delete;
    TimerAside& operator=(const TimerAside&) = delete;

    // A tick begins: the objects aside to take up on it (bits by index).
    // The remote checks due on it are run in place for the objects that
    // stay aside.
    uint64_t BeginTick(const SYSTEMTIME& now);
    // After an object's whole timer work on this tick: set aside when it is
    // at rest and no interval would cut one of its countdowns.
    void SetAside(int index, CZTDevice& device);
    // Its countdowns counted down by the ticks it was aside before this one.
    void TakeUp(int index);
    // The objects aside (bits by index).
    uint64_t Aside() const { return m_nAside; }
    bool IsAside(int index) const { return ((m_nAside >> index) & 1) != 0; }
    // A countdown of the object at index as the whole timer work would have
    // left it.
    uint32_t Left(int index, const CountdownWord& countdown) const;

private:
    // The waiting countdowns of an object: a port device's, then a main
    // unit's lost-port rescan and disconnect countdowns.
    static constexpr int kKept = DeviceLinkState::kWaitingCountdowns + 2;
    static constexpr int kCheck = DeviceLinkState::kRemoteCheckCountdown;
    using Countdowns = std::array<CountdownWord*, kKept>;
    static Countdowns CountdownsOf(CZTDevice& device, bool mainUnit);
    // What an object aside keeps: its countdowns, their words and the tick
    // each word was kept after, the first tick one of them but the remote
    // check's runs out, the tick the remote check's does, and what its
    // snapshot interval was read from.
    struct Entry {
        CZTDevice* device = nullptr;
        Countdowns countdowns{};
        uint64_t words[kKept] = {};
        uint64_t at[kKept] = {};
        uint64_t due = UINT64_MAX;
        uint64_t checkDue = UINT64_MAX;
        // The last tick the snapshot countdown may be above the shortest
        // interval: its interval's source is watched until then.
        uint64_t watchUntil = 0;
        SnapshotIntervalSource interval;
    };
    // The wheel of the ticks to come: an object is in the slot of the next
    // tick it is due on (and may linger in others, which only look again).
    static constexpr int kWheelSlots = 64;
    void Place(int index);
    // The remote check of an object aside whose countdown runs out on this
    // tick; false when the countdown was started since it was kept.
    bool CheckInPlace(int index);

    const DeviceLink& m_Link;
    // Where each object tells a start, and the objects told (bits by index).
    std::atomic<uint64_t> m_Started{0};
    TimerStartSink m_Sinks[kObjects];
    // The tick number, the objects aside, those whose snapshot interval is
    // watched, the main units aside whose disconnect countdown runs, the
    // data-log interval's setting seen last, and the wheel.
    uint64_t m_nTicks = 0;
    uint64_t m_nAside = 0;
    uint64_t m_nIntervalWatched = 0;
    uint64_t m_nDisconnecting = 0;
    uint32_t m_nLogIntervalSeen = 0;
    uint64_t m_Wheel[kWheelSlots] = {};
    Entry m_Entries[kObjects];
};
