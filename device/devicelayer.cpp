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

void CDeviceLayer::SetAside(int index, CZTDevice& device, bool mainUnit) {
    // Where to count a start is published before the last look at the
    // countdowns, both sequentially consistent as every start is
    // (TimerCountdown): a start this look does not see is counted.
    device.m_pTimerStarts.store(&m_TimerStarts);
    if (!(mainUnit ? static_cast<CZTDeviceBackplane&>(device).AbsentUnitAtRest() : device.TimerAtRest())) {
        device.m_pTimerStarts.store(nullptr, std::memory_order_relaxed);
        return;
    }
    AsideTimer& aside = m_Aside[index];
    aside.since = m_nTimerTicks;
    aside.modeRetry = device.m_nModeRetryCntr.Word();
    aside.rescan = device.m_nRescanCntr.Word();
    for (uint32_t left : {uint32_t{TimerCountdown<uint16_t>::ValueOf(aside.modeRetry)},
                          uint32_t{TimerCountdown<uint16_t>::ValueOf(aside.rescan)}})
        if (left != 0)
            m_nAsideDue = std::min(m_nAsideDue, m_nTimerTicks + left);
    m_nAside |= uint64_t{1} << index;
}

void CDeviceLayer::TakeUp(int index, CZTDevice& device) {
    const AsideTimer& aside = m_Aside[index];
    // The ticks it was aside before this one. It is taken up at the latest
    // on the tick where a countdown runs out, so each is still above them.
    const uint64_t ticks = m_nTimerTicks - 1 - aside.since;
    auto catchUp = [ticks](TimerCountdown<uint16_t>& countdown, uint64_t kept) {
        if (TimerCountdown<uint16_t>::ValueOf(kept) > ticks)
            countdown.CatchUp(kept, static_cast<uint32_t>(ticks));
    };
    catchUp(device.m_nModeRetryCntr, aside.modeRetry);
    catchUp(device.m_nRescanCntr, aside.rescan);
    device.m_pTimerStarts.store(nullptr, std::memory_order_relaxed);
    m_nAside &= ~(uint64_t{1} << index);
}

void CDeviceLayer::TakeUpAll() {
    for (uint64_t aside = m_nAside; aside != 0; aside &= aside - 1) {
        const int i = std::countr_zero(aside);
        if (CZTDevice* d = TimedObject(i))
            TakeUp(i, *d);
    }
    m_nAside = 0;
    m_nAsideDue = UINT64_MAX;
}

uint16_t CDeviceLayer::AsideLeft(const CZTDevice& device, const TimerCountdown<uint16_t>& countdown,
                                 uint64_t AsideTimer::*kept) const {
    const int i = TimedIndex(device);
    if (i < 0 || ((m_nAside >> i) & 1) == 0 || countdown.Word() != m_Aside[i].*kept)
        return countdown.load();
    const uint16_t left = TimerCountdown<uint16_t>::ValueOf(m_Aside[i].*kept);
    return left == 0 ? 0 : static_cast<uint16_t>(left - (m_nTimerTicks - m_Aside[i].since));
}

uint16_t CDeviceLayer::ModeRetryLeft(const CZTDevice& device) const {
    return AsideLeft(device, device.m_nModeRetryCntr, &AsideTimer::modeRetry);
}

uint16_t CDeviceLayer::RescanLeft(const CZTDevice& device) const {
    return AsideLeft(device, device.m_nRescanCntr, &AsideTimer::rescan);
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
    // The objects aside are all taken up when a countdown was started since
    // the last tick (it may be one of theirs), when one of theirs runs out
    // now, and on the daily work's seconds.
    const uint32_t starts = m_TimerStarts.load(std::memory_order_acquire);
    if (m_nAside != 0 && (starts != m_nStartsSeen || m_nTimerTicks >= m_nAsideDue || IsDailyWorkSecond(now)))
        TakeUpAll();
    m_nStartsSeen = starts;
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
            if (port == 0 ? unit->AbsentUnitAtRest() : d->TimerAtRest())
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
