// The device object's lifecycle: construction, wiring, initialisation,
// re-initialisation, loss, restart, link reset; the table of the device
// classes by PID and the instance numbers.
#include "device/ztdevice.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "core/productid.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "device/devicelink.h"
#include "device/globals.h"
#include "device/programstate.h"

// ---- tables ------------------------------------------------------------------------

const PidClassEntry PidClassTable[PID_CLASS_TABLE_ROWS] = {
    {PID_SENSOR, DEVCLASS_SENSOR},
    {PID_BAR, DEVCLASS_NEUTRALISER},
    {PID_EXBAR, DEVCLASS_NEUTRALISER},
    {PID_DREVAN, DEVCLASS_NEUTRALISER},
    {PID_CHARGER_81, DEVCLASS_CHARGER},
    {PID_CHARGER_82, DEVCLASS_CHARGER},
    {PID_GARVEL, DEVCLASS_CHARGER},
    {PID_TELVORIN, DEVCLASS_DETECTOR},
    {PID_NOZZLE, DEVCLASS_NOZZLE},
    {PID_VORNIX, DEVCLASS_NEUTRALISER},
    {PID_TALMOR, DEVCLASS_CHARGER},
    {PID_ANALOG_CHARGER, DEVCLASS_ANALOG_CHARGER},
    {PID_ANALOG_DEVICE, DEVCLASS_ANALOG_DEVICE},
};

// The first row with the PID decides. The caller may pass null for found; an unlisted PID gives
// DEVCLASS_NONE. No row yields DEVCLASS_BACKPLANE, so that class has to be set elsewhere.
int32_t LookupDeviceClass(uint8_t pid, bool* found) {
    for (const PidClassEntry& row : PidClassTable) {
        if (row.pid == pid) {
            if (found)
                *found = true;
            return static_cast<int32_t>(row.deviceClass);
        }
    }
    if (found)
        *found = false;
    return DEVCLASS_NONE;
}

// ---- instance numbers ----------------------------------------------------------------

namespace {
// The instance numbers 0 to 34 belong to the places of the device tables
// (DeviceTables); every other device object takes the next one from here.
// Constant-initialised, so it is ready before any device object.
std::atomic<uint16_t> g_nextInstance{UNIT_TABLE_SIZE};

// The exchange succeeds for one thread only, and a failed one reloads n, so two objects built at
// once get different numbers: with the counter at 35 one takes 35 and the other 36. At
// INSTANCE_COUNTER_LIMIT the counter stops and each further object gets the limit itself. It
// therefore never wraps round into the numbers of the table places.
uint16_t TakeInstance() {
    uint16_t n = g_nextInstance.load();
    while (n < INSTANCE_COUNTER_LIMIT && !g_nextInstance.compare_exchange_weak(n, static_cast<uint16_t>(n + 1))) {
    }
    return n < INSTANCE_COUNTER_LIMIT ? n : INSTANCE_COUNTER_LIMIT;
}
}  // namespace

// This reserves nothing: another thread may take the number before the caller uses it.
uint16_t PeekNextInstance() {
    return g_nextInstance.load();
}

void SetNextInstanceForTest(uint16_t next) {
    g_nextInstance = next;
}

// ---- construction ------------------------------------------------------------------------

CZTDevice::CZTDevice() : CZTDevice(TakeInstance(), false) {}

// An object built at a table place must lie in zeroed storage, because the true passed here skips
// the clearing of its large arrays.
CZTDevice::CZTDevice(TablePlace place) : CZTDevice(place.instance, true) {}

CZTDevice::CZTDevice(uint16_t instance, bool storageZeroed) : DeviceIdentity(instance) {
    // Init does not clear the parameter records or the log buffers, so for storage not known to be
    // zero it has to be done here.
    if (!storageZeroed) {
        std::ranges::fill(m_Params.All(), ParamRecord{});
        std::fill(std::begin(m_WriteQueue), std::end(m_WriteQueue), ParamRecord{});
        std::fill(std::begin(m_ActionLogBuffer), std::end(m_ActionLogBuffer), uint8_t{0});
        std::fill(std::begin(m_DataLogBuffer), std::end(m_DataLogBuffer), uint8_t{0});
    }
    // A device log is never the system log, even when its device object is
    // built before the application's log (a test's, a parameter file's): the
    // first action log built takes that place, so the device gives it back,
    // and the application's log takes it when it is constructed.
    CLogBase* self = &m_ActionLog;
    // The exchange takes effect only if the system log is this very log; any other log in that
    // place stays.
    TheLogState().SystemLog.compare_exchange_strong(self, nullptr);

    // Both logs are given the buffers of this object and the address of its parameters-valid flag,
    // so neither may be used after the object is gone.
    m_ActionLog.Init(m_nInstance, m_ActionLogBuffer, ACTION_LOG_BUFFER_SIZE, &m_bParamsValid.Watched());
    m_DataLog.Init(m_nInstance, m_DataLogBuffer, DATA_LOG_BUFFER_SIZE, &m_bParamsValid.Watched());
    Init();
}

// The logs are closed in the destructor's body, while the buffers they were given still exist.
CZTDevice::~CZTDevice() {
    m_ActionLog.Close();
    m_DataLog.Close();
}

// A device that is not wired to a link falls back on the settings of the process, so callers need
// no null check. LinkSession and LinkServices work the same way.
PanelSettings& CZTDevice::LinkSettings() const {
    return m_pLink ? m_pLink->Settings : TheSettings();
}

UserSession& CZTDevice::LinkSession() const {
    return m_pLink ? m_pLink->Session : TheUserSession();
}

ServiceValues& CZTDevice::LinkServices() const {
    return m_pLink ? m_pLink->Services : TheServiceValues();
}

// Call this after Init, which sets the port, unit and parent back to null and zero. Init leaves
// m_pLink as it is.
void CZTDevice::AttachMain(DeviceLink& link, CCom* port, uint8_t unit) {
    m_pLink = &link;
    m_pCom = port;
    m_nUnit = unit;
    m_nParent = 0;
}

void CZTDevice::AttachPort(DeviceLink& link, CCom* port, uint8_t portNumber, uint8_t mainIndex) {
    m_pLink = &link;
    m_pCom = port;
    // Units are numbered through all main units: port 3 of main unit 2 is 3 + 6 * 2 = 15. Ports 1
    // to 6 of main units 0 to 4 thus give 1 to 30, with no number used twice.
    m_nUnit = static_cast<uint8_t>(portNumber + PORTS_PER_UNIT * mainIndex);
    m_nParent = mainIndex;
}

// ---- initial state ----------------------------------------------------------------------------

void CZTDevice::ClearMeasuredValues() {
    {
        // The inner block releases the sensor lock before the snapshot lock is taken, so the two
        // are never held together here.
        std::lock_guard<std::mutex> guard(m_SensorLock);
        std::memset(m_SensorValues, 0, sizeof m_SensorValues);
        std::memset(m_SensorValuesMax, 0, sizeof m_SensorValuesMax);
        std::memset(m_SensorValuesMin, 0, sizeof m_SensorValuesMin);
    }
    // Index, count and ring are cleared under one lock, so a reader that holds it cannot find a
    // count that still speaks of cleared entries.
    std::lock_guard<std::mutex> guard(m_SnapshotLock);
    m_nSnapshotIndex = 0;
    m_nSnapshotCount = 0;
    m_Snapshot = MeasuredSnapshot{};
    m_nMeasuredSides = 0;
    for (MeasuredSnapshot& s : m_SnapshotRing)
        s = MeasuredSnapshot{};
}

// The part shared by first initialisation and both re-initialisations. It leaves PID, unit, port,
// class and connection state alone; the callers decide about those.
void CZTDevice::ResetCommon() {
    m_nWaitCntr = 0;
    m_nUnusableReplyCntr = 0;
    m_ControlByte = CONTROL_MODE_STANDBY;
    // Unlike most requests here, this one is raised: the standby mode just stored still has to be
    // sent to the device.
    m_bSetControlReq = 1;
    m_bTurnSinceControl = 1;
    m_bGetStatusReq = 0;
    m_bRestartReq = 0;
    m_bFwdPending = 0;
    m_nFwdRetryCntr = 0;
    // The constructor gets here through Init before the object is wired, hence the check.
    if (m_pLink)
        m_pLink->Bus.FieldbusModeReadReq = 1;
    m_StatusByte = 0;
    m_StatusByteOld = 0;
    m_WarningMask = 0;
    m_WarningMaskOld = 0;
    m_AlarmMask = 0;
    m_AlarmMaskOld = 0;
    m_nOptions = 0;
    std::memset(m_szVersion, 0, sizeof m_szVersion);
    StoreName("");
    m_bRefreshReq = 0;
    m_nRefreshPage = 0;
    m_nRefreshRow = 0;
    m_nRefreshPos = 0;
    m_nEditRow = -1;
    m_bGetAllDevicePidReq = 0;
    m_bGetAllDeviceStatusReq = 0;
    m_bRebootReq = 0;
    m_bPortSwapReq = 0;
    m_bResetSystemIdentReq = 0;
    m_bRereadVersionReq = 0;
    m_bRestoreFactoryReq = 0;
    m_nSwapFromUnit = 0;
    m_nSwapToUnit = 0;
    m_nSegmentMask = 0;
    ClearMeasuredValues();
    m_bGraphDataChanged = 1;
    m_nGetParamsSub = 0;
    m_nParamIndex = 0;
    // Only the count and the valid flag are reset. The records keep their old contents, so they
    // must not be read as current while the flag is 0.
    m_nParams = 0;
    m_bParamsValid = 0;
    DropParamWrites();
    m_bRefreshLastWarningReq = 0;
    m_bRefreshLastAlarmReq = 0;
    m_bRefreshTimeRunningReq = 0;
    for (AFlag& r : m_bRefreshQidReq)
        r = 0;
    m_bEngMsgReq = 0;
    m_bParamErrorLogged = 0;
    m_nEngCommand = 0;
    // A countdown at zero is not running, so neither of these two runs out until it is started
    // again.
    m_nSnapshotCntr = 0;
    m_nDataLogCntr = 0;
}

// Init goes further than ReInit: it also forgets unit, parent and port, so a wired object has to
// be attached again afterwards.
void CZTDevice::Init() {
    ResetCommon();
    m_nInfoPage = 1;
    m_nScreenTab = 0;
    m_nDeviceClass = DEVCLASS_NONE;
    SetDevState(DEVSTATE_NOT_CONNECTED);
    m_bStateChanged1 = 1;
    m_nParent = 0;
    m_nPID = 0;
    m_nUnit = 0;
    m_nStoredUnit = 0;
    m_pCom = nullptr;
    SetThreadState(THREAD_STATE_INIT);
    m_nModeRetryCntr = MODE_RETRY_TICKS;
    m_bBackplaneLost = 0;
    m_bCheckPaired = 0;
    m_bMsgPending = 0;  // directly: the pending count is not touched
    m_nCalibCntr = 0;
    m_bStatusHasChanged = 0;
    m_bNameHasChanged = 0;
    m_bRemIoStatusHasChanged = 0;
    m_bRestoreFromMem = 0;
    m_bRestoreFromFile = 0;
    m_bParamsRestoring = 0;
    m_bParamsTakenOver = 0;
    // Instance 0 marks the link's output word as changed, so that it counts as new after the
    // initialisation.
    if (m_nInstance == 0 && m_pLink)
        m_pLink->IoWords.OutputWordChanged = 1;
}

// ---- the connection state ------------------------------------------------------------------

const wchar_t* DevStateName(int32_t state) {
    // The state is the index, so the names must stand in the order of the DEVSTATE values. A state
    // outside the table, such as -1 or 5, gives the question marks.
    static constexpr const wchar_t* kNames[] = {L"DEVSTATE_NOT_CONNECTED", L"DEVSTATE_STANDBY", L"DEVSTATE_RUNNING",
                                                L"DEVSTATE_LOST", L"DEVSTATE_RESTARTED"};
    return state >= 0 && state < static_cast<int32_t>(std::size(kNames)) ? kNames[state] : L"DEVSTATE_???";
}

void CZTDevice::SetDevState(int32_t next) {
    // Exchange stores the new state and returns the old one in a single step, so the trace names
    // the state that was really replaced. Setting the same state again is not traced. The callers
    // raise m_bStateChanged1 themselves.
    const int32_t was = m_DevState.m_value.exchange(next);
    if (was != next && HasLink() && Link().TraceStates.load(std::memory_order_relaxed) != 0)
        TraceInst("[DEV_STATE][%S->%S]", m_nInstance, DevStateName(was), DevStateName(next));
}

// ---- re-initialisation ---------------------------------------------------------------------------

void CZTDevice::ReInit() {
    // Buffered log lines are written out first, before the state is reset and the logs are closed
    // below.
    m_ActionLog.Flush();
    m_DataLog.FlushBuffer();

    // A backplane keeps its class, and the branch below relies on that; any other device has to be
    // identified afresh.
    if (m_nDeviceClass != DEVCLASS_BACKPLANE)
        m_nDeviceClass = DEVCLASS_NONE;
    SetDevState(DEVSTATE_NOT_CONNECTED);
    m_bStateChanged1 = 1;
    m_nPID = 0;
    m_nModeRetryCntr = MODE_RETRY_TICKS;

    // A backplane waits offline until its rescan countdown: 5 ticks for instance 0, a time from
    // the settings for an extension box. Only instance 0 clears the link's flags about the main
    // backplane. Both ways use Link(), so the object must be wired.
    if (m_nDeviceClass == DEVCLASS_BACKPLANE) {
        if (m_nInstance == 0) {
            Link().MainUnits.Backplane0Online = 0;
            Link().MainUnits.Backplane0PortsKnown = 0;
            m_nRescanCntr = 5;
        } else {
            m_nRescanCntr = ExtBoxRescanTicks(Link().Settings.RescanExtBoxTimer.load());
        }
        SetThreadState(THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
    } else {
        SetThreadState(THREAD_STATE_INIT);
    }

    // This may follow the branch above because it touches neither the thread state nor the rescan
    // countdown set there.
    ResetLinkAndRequests();
    m_nInfoPage = 1;
    m_nScreenTab = 0;

    m_ActionLog.ClearRecentLines();
    m_DataLog.ClearRecentLines();
    // Each log is closed before it is opened again; its pending lines were already flushed at the
    // top.
    m_ActionLog.Close();
    m_DataLog.Close();
    OpenActionLog();
    OpenDataLog();
}

// The lighter restart: PID, class, open logs and screen page stay, while requests, name, version
// and measured values are cleared. Here a backplane too goes to THREAD_STATE_INIT.
void CZTDevice::ReInitComm() {
    TraceInst("[ReInitComm...]", m_nInstance);
    SetDevState(DEVSTATE_NOT_CONNECTED);
    m_bStateChanged1 = 1;
    m_bBackplaneLost = 0;
    SetThreadState(THREAD_STATE_INIT);
    ResetLinkAndRequests();
}

void CZTDevice::ResetLinkAndRequests() {
    // This goes through the setter, unlike in Init, so that the link's count of pending messages
    // follows when this device held one.
    SetMsgPending(0);
    ResetCommon();
    // Status and name have just been emptied, so both are marked as changed.
    m_bStatusHasChanged = 1;
    m_bNameHasChanged = 1;
    m_bRemIoStatusHasChanged = 0;
}

// ---- loss and restart ---------------------------------------------------------------------------

void CZTDevice::DeviceLost() {
    TraceInst("[CZTDevice::DeviceLost]", m_nInstance);
    // A device that was never connected cannot be lost, and a second report of the same loss does
    // nothing.
    const int32_t state = m_DevState;
    if (state == DEVSTATE_NOT_CONNECTED || state == DEVSTATE_LOST)
        return;
    // Old and new status are zeroed together, so comparing them shows no difference; the flag
    // below reports the change instead. PID, name and parameters are kept for the device's return.
    m_StatusByte = 0;
    m_StatusByteOld = 0;
    m_bStatusHasChanged = 1;
    SetDevState(DEVSTATE_LOST);
    m_bStateChanged1 = 1;
    // A lost backplane goes back to waiting for its rescan, other devices to a lost state of their
    // own.
    SetThreadState(m_nDeviceClass == DEVCLASS_BACKPLANE ? THREAD_STATE_BACKPLANE_OFFLINE_WAIT
                                                        : THREAD_STATE_DEVICE_LOST);
    m_ActionLog.Flush();
    m_DataLog.FlushBuffer();
}

void CZTDevice::DeviceRestart() {
    TraceInst("[CZTDevice::DeviceRestart]", m_nInstance);
    // The unit is read once, so that the range check and the shift use the same value. Unit 1 is
    // bit 0 and unit 15 is bit 14; unit 0 would make the shift negative. The bit is cleared
    // whatever the connection state is.
    const uint8_t unit = m_nUnit;
    if (m_nDeviceClass != DEVCLASS_BACKPLANE && unit >= 1 && unit <= 32)
        Link().Program.Lost.LostDeviceMask.fetch_and(~(1u << (unit - 1)));
    const int32_t state = m_DevState;
    // Only a lost device restarts. Its status is asked for and its control byte sent again, and
    // both timeout counters start at zero so that ticks from before the loss do not count. In
    // other states the call only leaves a trace.
    if (state == DEVSTATE_LOST) {
        SetDevState(DEVSTATE_RESTARTED);
        m_bStateChanged1 = 1;
        m_bGetStatusReq = 1;
        m_bSetControlReq = 1;
        m_DevTimeoutCntr = 0;
        m_nRestartTimeoutCntr = 0;
        SetThreadState(THREAD_STATE_RESTART);
    } else if (state != DEVSTATE_NOT_CONNECTED) {
        TraceInst("[CZTDevice::DeviceRestart][ALREADY_RESTARTED]", m_nInstance);
    } else {
        TraceInst("[CZTDevice::DeviceRestart][STILL_DISCONNECTED]", m_nInstance);
    }
}

// The leading colons pick the free function; without them the name would mean this member.
void CZTDevice::TraceRxTxText(int force) {
    ::TraceRxTxText(LinkSettings(), m_nInstance, force);
}
