#include "device/devicelayer.h"

#include <algorithm>
#include <bit>
#include <system_error>

#include "core/logs.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/logexport.h"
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
    WireUnits();
}

CDeviceLayer::~CDeviceLayer() {
    JoinPollThread();
    for (int i = 0; i < kTimedObjects; ++i)
        if (CZTDevice* d = TimedObject(i))
            DeviceParts::LinkState(*d).m_pTimerStarts.store(nullptr, std::memory_order_release);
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

bool CDeviceLayer::Start(PollPass* pass) {
    OpenSerialPort();
    return StartPollThread(pass);
}

void CDeviceLayer::Stop() {
    JoinPollThread();
    FlushDeviceLogs();
}

bool CDeviceLayer::FlushDeviceLogs() {
    return WaitForLogsOnCardAtEnd([this] { FlushAllDeviceLogs(m_Link.Tables); });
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

uint32_t CDeviceLayer::TimerLeft(const CZTDevice& device, const CountdownWord& countdown) const {
    const int i = TimedIndex(device);
    return i < 0 ? CountdownWord::ValueOf(countdown.Word()) : m_Aside.Left(i, countdown);
}

bool CDeviceLayer::TimerSetAside(const CZTDevice& device) const {
    const int i = TimedIndex(device);
    return i >= 0 && m_Aside.IsAside(i);
}

void CDeviceLayer::TimerTick() {
    if (m_pUnits[0])
        m_pUnits[0]->TimerCommHandler();
    // The soft clock once for the tick: its lock is not taken per device.
    const SYSTEMTIME now = m_Link.Services.SoftClock.Get();
    for (uint64_t up = m_Aside.BeginTick(now); up != 0; up &= up - 1)
        m_Aside.TakeUp(std::countr_zero(up));
    const uint64_t aside = m_Aside.Aside();
    for (int u = 0; u < MAIN_UNIT_COUNT; ++u) {
        CZTDeviceBackplane* unit = m_pUnits[u];
        if (!unit)
            continue;
        const int first = u * (PORTS_PER_UNIT + 1);
        uint32_t due = ~static_cast<uint32_t>(aside >> first) & 0x7Fu;
        // A main unit aside still has its summary looked at on every tick,
        // and the backplane aside sums the output word.
        if ((due & 1u) == 0) {
            if (!unit->SummaryQuiet()) {
                m_Aside.TakeUp(first);
                due |= 1u;
            } else if (DeviceParts::Identity(*unit).m_nInstance == 0) {
                unit->SumOutputWord();
            }
        }
        for (; due != 0; due &= due - 1) {
            const int port = std::countr_zero(due);
            CZTDevice* d = port == 0 ? unit : unit->Child(port);
            if (!d)
                continue;
            d->TimerDevHandler(now);
            if (port == 0 ? unit->MainUnitAtRest() : d->TimerAtRest())
                m_Aside.SetAside(first + port, *d);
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
        if (!DeviceParts::Params(d).m_bParamsValid.load(r) || DeviceParts::Params(d).m_bParamsRestoring.load(r))
            return false;
        return !(port && DeviceParts::Status(d).m_DevState.load(r) == DEVSTATE_RESTARTED);
    };
    auto walk = [&] {
        const DeviceTables& tables = m_Link.Tables;
        for (const CZTDeviceBackplane& unit : tables.MainDevices)
            if (DeviceParts::Identity(unit).m_nPID.load(r) != 0 && !ok(unit, false))
                return false;
        for (const CZTDevice& port : tables.PortDevices)
            if (DeviceParts::Identity(port).m_nPID.load(r) != 0 && !ok(port, true))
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
