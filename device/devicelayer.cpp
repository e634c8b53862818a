#include "device/devicelayer.h"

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

void CDeviceLayer::TimerTick() {
    if (m_pUnits[0])
        m_pUnits[0]->TimerCommHandler();
    // The soft clock once for the tick: its lock is not taken per device.
    const SYSTEMTIME now = m_Link.Services.SoftClock.Get();
    for (CZTDeviceBackplane* unit : m_pUnits) {
        if (!unit)
            continue;
        if (unit->AbsentUnitAtRest())
            unit->TimerTickAbsent();
        else
            unit->TimerDevHandler(now);
        for (int p = 1; p <= PORTS_PER_UNIT; ++p) {
            CZTDevice* child = unit->Child(p);
            if (!child)
                continue;
            if (child->TimerAtRest())
                child->TimerTickAtRest();
            else
                child->TimerDevHandler(now);
        }
    }
}

bool CDeviceLayer::AllDevicesOk() const {
    auto ok = [](const CZTDevice& d, bool port) {
        if (d.m_nPID.load(std::memory_order_relaxed) == 0)
            return true;
        if (!d.m_bParamsValid.load(std::memory_order_relaxed) || d.m_bParamsRestoring.load(std::memory_order_relaxed))
            return false;
        return !(port && d.m_DevState.load(std::memory_order_relaxed) == DEVSTATE_RESTARTED);
    };
    for (const CZTDeviceBackplane* unit : m_pUnits) {
        if (!unit)
            continue;
        if (!ok(*unit, false))
            return false;
        for (int p = 1; p <= PORTS_PER_UNIT; ++p)
            if (const CZTDevice* child = unit->Child(p); child && !ok(*child, true))
                return false;
    }
    return true;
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
