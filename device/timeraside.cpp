#include "device/timeraside.h"

#include <algorithm>
#include <bit>

#include "device/backplane.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"

TimerAside::TimerAside(const DeviceLink& link) : m_Link(link) {
    for (int i = 0; i < kObjects; ++i)
        m_Sinks[i] = TimerStartSink{&m_Started, uint64_t{1} << i};
}

TimerAside::Countdowns TimerAside::CountdownsOf(CZTDevice& device, bool mainUnit) {
    Countdowns kept{};
    const auto waiting = DeviceParts::LinkState(device).WaitingCountdowns();
    std::copy(waiting.begin(), waiting.end(), kept.begin());
    if (mainUnit) {
        auto& unit = static_cast<CZTDeviceBackplane&>(device);
        kept[kKept - 2] = &DeviceParts::MainUnit(unit).m_nRescanLostCntr;
        kept[kKept - 1] = &DeviceParts::MainUnit(unit).m_nDisconnectCntr;
    }
    return kept;
}

void TimerAside::Place(int index) {
    const Entry& e = m_Entries[index];
    const uint64_t next = std::min(e.due, e.checkDue);
    if (next != UINT64_MAX)
        m_Wheel[next % kWheelSlots] |= uint64_t{1} << index;
}

void TimerAside::SetAside(int index, CZTDevice& device) {
    const bool mainUnit = IsMainUnit(index);
    // Where to tell a start is published before the last look at the
    // countdowns, both sequentially consistent as every start is
    // (TimerCountdown): a start this look does not see is told.
    DeviceParts::LinkState(device).m_pTimerStarts.store(&m_Sinks[index]);
    auto stayIn = [&device] {
        DeviceParts::LinkState(device).m_pTimerStarts.store(nullptr, std::memory_order_relaxed);
    };
    if (!(mainUnit ? static_cast<CZTDeviceBackplane&>(device).MainUnitAtRest() : device.TimerAtRest()))
        return stayIn();
    Entry& e = m_Entries[index];
    // The intervals of the snapshot and the data log cut a longer countdown
    // on the next tick: such an object stays in. While its snapshot
    // countdown is above the shortest interval, what its interval is read
    // from is watched on every tick.
    const uint32_t snapshot = DeviceParts::LinkState(device).m_nSnapshotCntr.load();
    const bool watched = snapshot > SHORTEST_SNAPSHOT_TICKS;
    if (watched) {
        e.interval = SnapshotIntervalNow(device);
        if (snapshot > e.interval.ticks)
            return stayIn();
        e.watchUntil = m_nTicks + (snapshot - SHORTEST_SNAPSHOT_TICKS);
    }
    if (DeviceParts::LinkState(device).m_nDataLogCntr.load() > DataLogIntervalTicks(m_Link.Settings))
        return stayIn();
    e.device = &device;
    e.countdowns = CountdownsOf(device, mainUnit);
    e.due = e.checkDue = UINT64_MAX;
    for (int k = 0; k < kKept; ++k) {
        if (!e.countdowns[k])
            continue;
        e.words[k] = e.countdowns[k]->Word();
        e.at[k] = m_nTicks;
        if (const uint32_t left = CountdownWord::ValueOf(e.words[k]); left != 0)
            (k == kCheck ? e.checkDue : e.due) = std::min(k == kCheck ? e.checkDue : e.due, m_nTicks + left);
    }
    const uint64_t bit = uint64_t{1} << index;
    m_nAside |= bit;
    if (watched)
        m_nIntervalWatched |= bit;
    if (mainUnit && CountdownWord::ValueOf(e.words[kKept - 1]) != 0)
        m_nDisconnecting |= bit;
    Place(index);
}

void TimerAside::TakeUp(int index) {
    const Entry& e = m_Entries[index];
    // Each countdown is counted down by the ticks it was aside before this
    // one. It is taken up at the latest on the tick where one runs out, so
    // each is still above them.
    for (int k = 0; k < kKept; ++k) {
        if (!e.countdowns[k])
            continue;
        const auto ticks = static_cast<uint32_t>(m_nTicks - 1 - e.at[k]);
        if (CountdownWord::ValueOf(e.words[k]) > ticks)
            e.countdowns[k]->CatchUp(e.words[k], ticks);
    }
    DeviceParts::LinkState(*e.device).m_pTimerStarts.store(nullptr, std::memory_order_relaxed);
    const uint64_t bit = uint64_t{1} << index;
    m_nAside &= ~bit;
    m_nIntervalWatched &= ~bit;
    m_nDisconnecting &= ~bit;
}

bool TimerAside::CheckInPlace(int index) {
    Entry& e = m_Entries[index];
    // The ticks aside took the countdown to 1 and this one runs it out: it
    // starts again, as the whole timer work restarts it, and the check runs.
    const uint64_t kept = e.words[kCheck];
    if (!e.countdowns[kCheck]->ReloadFrom(kept, REM_IO_CHECK_TICKS))
        return false;
    e.words[kCheck] = e.countdowns[kCheck]->Word();
    e.at[kCheck] = m_nTicks;
    e.checkDue = m_nTicks + REM_IO_CHECK_TICKS;
    e.device->RemoteCheck();
    return true;
}

uint64_t TimerAside::BeginTick(const SYSTEMTIME& now) {
    const uint64_t t = ++m_nTicks;
    // Every object aside on the daily work's seconds and when the data-log
    // interval changed (it may cut any data-log countdown).
    const uint32_t logInterval = m_Link.Settings.LogFileTimeInterval.load(std::memory_order_relaxed);
    const bool logIntervalChanged = logInterval != m_nLogIntervalSeen;
    m_nLogIntervalSeen = logInterval;
    if (m_nAside == 0)
        return 0;
    if (logIntervalChanged || IsDailyWorkSecond(now))
        return m_nAside;
    uint64_t up = 0;
    if (m_Started.load(std::memory_order_relaxed) != 0)
        up = m_Started.exchange(0, std::memory_order_acquire) & m_nAside;
    // A main unit's disconnect countdown stands still while another device
    // holds the bus for its parameter list.
    if (m_nDisconnecting != 0 && m_Link.Bus.MsgPendingCount.load() != 0)
        up |= m_nDisconnecting;
    for (uint64_t w = m_nIntervalWatched & ~up; w != 0; w &= w - 1) {
        const int i = std::countr_zero(w);
        const Entry& e = m_Entries[i];
        if (t > e.watchUntil)
            m_nIntervalWatched &= ~(uint64_t{1} << i);  // no longer above the shortest interval
        else if (!SnapshotIntervalHolds(*e.device, e.interval))
            up |= uint64_t{1} << i;
    }
    uint64_t& slot = m_Wheel[t % kWheelSlots];
    const uint64_t looked = slot & m_nAside & ~up;
    slot = 0;
    for (uint64_t w = looked; w != 0; w &= w - 1) {
        const int i = std::countr_zero(w);
        const Entry& e = m_Entries[i];
        if (e.due == t || (e.checkDue == t && !CheckInPlace(i)))
            up |= uint64_t{1} << i;
        else
            Place(i);
    }
    return up;
}

uint32_t TimerAside::Left(int index, const CountdownWord& countdown) const {
    const uint64_t live = countdown.Word();
    if (IsAside(index)) {
        const Entry& e = m_Entries[index];
        for (int k = 0; k < kKept; ++k) {
            if (e.countdowns[k] != &countdown || live != e.words[k])
                continue;
            const uint32_t left = CountdownWord::ValueOf(e.words[k]);
            return left == 0 ? 0 : static_cast<uint32_t>(left - (m_nTicks - e.at[k]));
        }
    }
    return CountdownWord::ValueOf(live);
}
