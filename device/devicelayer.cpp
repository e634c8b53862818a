#include "device/devicelayer.h"

#include <algorithm>
#include <bit>
#include <system_error>

#include "core/sysservices.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/protocol.h"
#include "platform/msgqueue.h"
#include "platform/process.h"
#include "platform/tickgrid.h"

namespace {

// The poll thread's name as the system's tools show it.
constexpr char kPollThreadName[] = "poll";

// The owner whose handler takes the serial news on this thread (the last
// to open its port here); another owner's end leaves it in place.
thread_local const CDeviceLayer* t_newsOwner = nullptr;

}  // namespace

CDeviceLayer::CDeviceLayer(ProgramState& program, PopupRequests& popups, PanelSettings& settings, UserSession& session,
                           ServiceValues& services)
    : m_Link(program, popups, settings, session, services) {
    m_Link.Owner = this;
}

CDeviceLayer::~CDeviceLayer() {
    JoinPollThread();
    for (int i = 0; i < kTimedObjects; ++i)
        if (CZTDevice* d = TimedObject(i))
            d->m_pTimerStarts.store(nullptr, std::memory_order_release);
    if (t_newsOwner == this) {
        SetThreadMessageHandler(CSerialWnd::DefaultComMsg(), nullptr);
        t_newsOwner = nullptr;
    }
    m_Link.Owner = nullptr;
}

CZTDeviceBackplane* CDeviceLayer::Unit(int unit) const {
    return unit >= 0 && unit < MAIN_UNIT_COUNT ? m_pUnits[unit] : nullptr;
}

void CDeviceLayer::SetStateAllDevices(int run) {
    SetRunModeAllDevices(m_Link.Tables, run);
    if (AllDevicesListener* listener = m_pAllDevicesListener.load(std::memory_order_acquire))
        listener->AllDevicesCommanded();
}

void CDeviceLayer::WireUnits() {
    ::WireUnits(m_Link, &m_Com);
    for (int j = 0; j < MAIN_UNIT_COUNT; ++j)
        m_pUnits[j] = &m_Link.Tables.MainDevices[j];
    for (int i = 0; i < kTimedObjects; ++i)
        m_StartSinks[i] = TimerStartSink{&m_StartedAside, uint64_t{1} << i};
    m_Scheduler.SetUnits(m_pUnits);
}

bool CDeviceLayer::OpenSerialPort() {
    PanelSettings& settings = m_Link.Settings;
    if (settings.RS485Comport.load() == -1)
        settings.RS485Comport.store(2);
    CString name;
    name.Format(L"COM%u", static_cast<unsigned>(settings.RS485Comport.load()));
    // The news comes to this thread's queue as a thread message; the port
    // reads what it announces here, on this thread.
    if (t_newsOwner != this) {
        SetThreadMessageHandler(CSerialWnd::DefaultComMsg(),
                                [this](WPARAM wParam, LPARAM lParam) { m_Com.OnSerialMsg(wParam, lParam); });
        t_newsOwner = this;
    }
    if (m_Com.OpenComport(name, nullptr)) {
        Trace("ComPort opened.");
        ArmReplyTimeout(m_Link.Timing);
        return true;
    }
    Trace("ComPort open error!");
    return false;
}

CZTDevice* CDeviceLayer::TimedObject(int index) const {
    CZTDeviceBackplane* unit = m_pUnits[index / (PORTS_PER_UNIT + 1)];
    const int port = index % (PORTS_PER_UNIT + 1);
    return unit == nullptr || port == 0 ? unit : unit->Child(port);
}

int CDeviceLayer::TimedIndex(const CZTDevice& device) const {
    for (int i = 0; i < kTimedObjects; ++i)
        if (TimedObject(i) == &device)
            return i;
    return -1;
}

CDeviceLayer::KeptCountdowns CDeviceLayer::Countdowns(CZTDevice& device, bool mainUnit) {
    KeptCountdowns kept{};
    const auto waiting = device.WaitingCountdowns();
    std::copy(waiting.begin(), waiting.end(), kept.begin());
    if (mainUnit)
        kept.back() = &static_cast<CZTDeviceBackplane&>(device).m_nRescanLostCntr;
    return kept;
}

void CDeviceLayer::SetAside(int index, CZTDevice& device, bool mainUnit) {
    // Where to tell a start is published before the last look at the
    // countdowns, both sequentially consistent as every start is
    // (TimerCountdown): a start this look does not see is told.
    device.m_pTimerStarts.store(&m_StartSinks[index]);
    auto stayIn = [&device] { device.m_pTimerStarts.store(nullptr, std::memory_order_relaxed); };
    if (!(mainUnit ? static_cast<CZTDeviceBackplane&>(device).MainUnitAtRest() : device.TimerAtRest()))
        return stayIn();
    AsideTimer& aside = m_Aside[index];
    // The intervals of the snapshot and the data log cut a longer countdown
    // on the next tick: such an object stays in. While its snapshot
    // countdown is above the shortest interval, what its interval is read
    // from is watched on every tick.
    const uint32_t snapshot = device.m_nSnapshotCntr.load();
    const bool watched = snapshot > SHORTEST_SNAPSHOT_TICKS;
    if (watched) {
        aside.interval = SnapshotIntervalNow(device);
        if (snapshot > aside.interval.ticks)
            return stayIn();
    }
    if (device.m_nDataLogCntr.load() > DataLogIntervalTicks(m_Link.Settings))
        return stayIn();
    aside.since = m_nTimerTicks;
    uint64_t due = UINT64_MAX;
    const KeptCountdowns countdowns = Countdowns(device, mainUnit);
    for (int k = 0; k < kKeptCountdowns; ++k) {
        if (!countdowns[k])
            continue;
        aside.words[k] = countdowns[k]->Word();
        if (const uint32_t left = CountdownWord::ValueOf(aside.words[k]); left != 0)
            due = std::min(due, m_nTimerTicks + left);
    }
    aside.due = due;
    m_nAsideDue = std::min(m_nAsideDue, due);
    const uint64_t bit = uint64_t{1} << index;
    m_nAside |= bit;
    if (watched)
        m_nIntervalWatched |= bit;
}

void CDeviceLayer::TakeUp(int index, CZTDevice& device) {
    const AsideTimer& aside = m_Aside[index];
    // The ticks it was aside before this one. It is taken up at the latest
    // on the tick where a countdown runs out, so each is still above them.
    const auto ticks = static_cast<uint32_t>(m_nTimerTicks - 1 - aside.since);
    const KeptCountdowns countdowns = Countdowns(device, IsMainUnitIndex(index));
    for (int k = 0; k < kKeptCountdowns; ++k)
        if (countdowns[k] && CountdownWord::ValueOf(aside.words[k]) > ticks)
            countdowns[k]->CatchUp(aside.words[k], ticks);
    device.m_pTimerStarts.store(nullptr, std::memory_order_relaxed);
    const uint64_t bit = uint64_t{1} << index;
    m_nAside &= ~bit;
    m_nIntervalWatched &= ~bit;
}

uint64_t CDeviceLayer::DueAside(const SYSTEMTIME& now) {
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
    if (m_StartedAside.load(std::memory_order_relaxed) != 0)
        up = m_StartedAside.exchange(0, std::memory_order_acquire) & m_nAside;
    for (uint64_t w = m_nIntervalWatched & ~up; w != 0; w &= w - 1) {
        const int i = std::countr_zero(w);
        if (!SnapshotIntervalHolds(*TimedObject(i), m_Aside[i].interval))
            up |= uint64_t{1} << i;
    }
    if (m_nTimerTicks >= m_nAsideDue) {
        uint64_t next = UINT64_MAX;
        for (uint64_t a = m_nAside; a != 0; a &= a - 1) {
            const int i = std::countr_zero(a);
            if (m_Aside[i].due <= m_nTimerTicks)
                up |= uint64_t{1} << i;
            else if ((up >> i & 1) == 0)
                next = std::min(next, m_Aside[i].due);
        }
        m_nAsideDue = next;
    }
    return up;
}

uint32_t CDeviceLayer::TimerLeft(const CZTDevice& device, const CountdownWord& countdown) const {
    const uint32_t live = CountdownWord::ValueOf(countdown.Word());
    const int i = TimedIndex(device);
    if (i < 0 || ((m_nAside >> i) & 1) == 0)
        return live;
    const KeptCountdowns countdowns = Countdowns(const_cast<CZTDevice&>(device), IsMainUnitIndex(i));
    for (int k = 0; k < kKeptCountdowns; ++k) {
        if (countdowns[k] != &countdown || countdown.Word() != m_Aside[i].words[k])
            continue;
        const uint32_t left = CountdownWord::ValueOf(m_Aside[i].words[k]);
        return left == 0 ? 0 : static_cast<uint32_t>(left - (m_nTimerTicks - m_Aside[i].since));
    }
    return live;
}

bool CDeviceLayer::TimerSetAside(const CZTDevice& device) const {
    const int i = TimedIndex(device);
    return i >= 0 && ((m_nAside >> i) & 1) != 0;
}

void CDeviceLayer::TimerTick() {
    if (m_pUnits[0])
        m_pUnits[0]->TimerCommHandler();
    // The soft clock once for the tick: its lock is not taken per device.
    const SYSTEMTIME now = m_Link.Services.SoftClock.Get();
    ++m_nTimerTicks;
    for (uint64_t up = DueAside(now); up != 0; up &= up - 1) {
        const int i = std::countr_zero(up);
        TakeUp(i, *TimedObject(i));
    }
    if (m_nAside == 0)
        m_nAsideDue = UINT64_MAX;
    for (int u = 0; u < MAIN_UNIT_COUNT; ++u) {
        CZTDeviceBackplane* unit = m_pUnits[u];
        if (!unit)
            continue;
        const int first = u * (PORTS_PER_UNIT + 1);
        uint32_t due = ~static_cast<uint32_t>(m_nAside >> first) & 0x7Fu;
        // A main unit aside still has its summary looked at on every tick.
        if ((due & 1u) == 0 && !unit->SummaryQuiet()) {
            TakeUp(first, *unit);
            due |= 1u;
        }
        for (; due != 0; due &= due - 1) {
            const int port = std::countr_zero(due);
            CZTDevice* d = port == 0 ? unit : unit->Child(port);
            if (!d)
                continue;
            d->TimerDevHandler(now);
            if (port == 0 ? unit->MainUnitAtRest() : d->TimerAtRest())
                SetAside(first + port, *d, port == 0);
        }
    }
}

bool CDeviceLayer::AllDevicesOk() const {
    // Asked on every tick: the answer is kept with the count of device
    // changes it was made at (every field it reads is watched), and the
    // tables are walked again only after a change. They are walked in place
    // (the main units' port slots hold the tables' port devices from the
    // wiring on), and an empty place costs one look.
    if (!m_pUnits[0])
        return true;
    const uint32_t changes = DeviceStateChanges().load(std::memory_order_acquire);
    if (const int kept = m_AllDevicesOkKept.At(changes); kept >= 0)
        return kept != 0;
    constexpr auto r = std::memory_order_relaxed;
    auto ok = [](const CZTDevice& d, bool port) {
        if (!d.m_bParamsValid.load(r) || d.m_bParamsRestoring.load(r))
            return false;
        return !(port && d.m_DevState.load(r) == DEVSTATE_RESTARTED);
    };
    auto walk = [&] {
        const DeviceTables& tables = m_Link.Tables;
        for (const CZTDeviceBackplane& unit : tables.MainDevices)
            if (unit.m_nPID.load(r) != 0 && !ok(unit, false))
                return false;
        for (const CZTDevice& port : tables.PortDevices)
            if (port.m_nPID.load(r) != 0 && !ok(port, true))
                return false;
        return true;
    };
    const bool all = walk();
    m_AllDevicesOkKept.Keep(changes, all);
    return all;
}

bool CDeviceLayer::StartPollThread(PollPass* pass) {
    try {
        m_PollThread = std::thread(&CDeviceLayer::PollThreadLoop, this, pass);
        return true;
    } catch (const std::system_error& e) {
        Trace("[COstrelDlg::OnInitDialog][CREATE_THREAD_FAILED(%d)]", e.code().value());
        return false;
    }
}

void CDeviceLayer::JoinPollThread() {
    if (m_PollThread.joinable())
        m_PollThread.join();
}

void CDeviceLayer::PollThreadLoop(PollPass* pass) {
    SetThreadName(kPollThreadName);
    EnsureMessageQueue();
    const ProgramRunState& run = m_Link.Program.Run;
    while (!run.Ending()) {
        if (pass) {
            if (!pass->PollThreadStep())
                break;
            continue;
        }
        ScheduleDevicePoll();
        SleepToNextTickGridPoint();
        if (!run.AppRunning.load())
            break;
    }
}
