// CZTDevice: the object of one unit on the RS-485 bus (a port device, a main
// unit through CZTDeviceBackplane, or the panel's own device object), with
// everything the device layer knows about it, and the wiring of a link's
// device objects (DeviceTables, device/devicetables.h).
//
// Threads: a device object is shared by the poll thread (link steps and the
// reply interpreters) and the user-interface thread (timer work, screens)
// without a lock. Every flag, request, countdown and state that both sides
// touch is a std::atomic of the width the data model gives; a request is set
// by the side that wants a service and cleared by the link state machine; the
// change flags go the other way.
//
// The data lie in parts, one header each, that say who writes them: what the
// unit is (DeviceIdentity), the link's own state (DeviceLinkState), the reported
// state (DeviceStatus), the requests (DeviceRequests), the parameter records
// (DeviceParams), the measured values (DeviceMeasured) and the logs
// (DeviceLogs). The object owns each part as a protected base: its own
// functions name the members as they are (m_nUnit); the link's steps, reply
// interpreters and timer work outside the object reach a part through
// DeviceParts (device/deviceparts.h), naming the part they touch. The
// screens use none of them: they have the object's interface of their own
// ("what the screens use" below).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "core/logs.h"
#include "core/param.h"
#include "core/qids.h"
#include "core/paramrecord.h"
#include "device/deviceflag.h"
#include "device/deviceidentity.h"
#include "device/devicelinkstate.h"
#include "device/devicelogs.h"
#include "device/devicemeasured.h"
#include "device/deviceparams.h"
#include "device/devicerequests.h"
#include "device/devicestatus.h"
#include "device/frames.h"
#include "device/unitcounts.h"
#include "platform/cstring.h"

class CCom;
class CZTDeviceBackplane;
struct DeviceLink;
class DeviceTables;
struct DeviceSnapshot;
struct SnapshotIntervalSource;
struct PanelSettings;
struct ServiceValues;
struct UserSession;

// ---- DeviceClass ------------------------------------------------------------
enum DeviceClass : int32_t {
    DEVCLASS_NONE = 0,
    DEVCLASS_CHARGER = 1,
    DEVCLASS_NEUTRALISER = 2,
    DEVCLASS_SENSOR = 3,
    DEVCLASS_DETECTOR = 4,
    DEVCLASS_NOZZLE = 5,
    DEVCLASS_BACKPLANE = 6,
    DEVCLASS_PANEL = 7,
    DEVCLASS_ANALOG_CHARGER = 8,
    DEVCLASS_ANALOG_DEVICE = 9,
};
// True for the class of the panel's own device object.
constexpr bool IsPanelClass(int32_t kind) {
    return kind == DEVCLASS_PANEL;
}

struct PidClassEntry {
    uint32_t pid;
    uint32_t deviceClass;
};
constexpr int PID_CLASS_TABLE_ROWS = 13;
extern const PidClassEntry PidClassTable[PID_CLASS_TABLE_ROWS];
// The class of a PID from PidClassTable (first matching row); 0 when not listed.
int32_t LookupDeviceClass(uint8_t pid, bool* found = nullptr);

// ---- EventLevel ---------------------------------------------------------------
enum EventLevel : int {
    EVENT_DBG = 0,
    EVENT_INF = 1,
    EVENT_MSG = 2,
    EVENT_WRN = 3,
    EVENT_ALM = 4,
};

// ---- command ids of the device protocol ---------------------------------------
enum QlxMsgId : uint8_t {
    QLX_MSGID_GET_VERSION = 1,
    QLX_MSGID_SET_PARAM = 2,
    QLX_MSGID_GET_PARAM = 3,
    QLX_MSGID_SET_RTC = 4,
    QLX_MSGID_GET_DEVICE_NAME = 7,
    QLX_MSGID_SET_SYSTEM_IDENT = 8,
    QLX_MSGID_GET_SYSTEM_IDENT = 9,
    QLX_MSGID_SET_CONTROL = 10,
    QLX_MSGID_GET_STATUS = 11,
    QLX_MSGID_GET_MEASURED_DATA_NEG = 17,
    QLX_MSGID_GET_MEASURED_DATA_POS = 18,
    QLX_MSGID_GET_SENSOR_DATA0_7 = 19,
    QLX_MSGID_GET_SENSOR_DATA8_15 = 20,
    QLX_MSGID_ENGINEERING = 21,
    QLX_MSGID_GET_SENSOR_DATA0_7_RAW = 24,
    QLX_MSGID_GET_SENSOR_DATA8_15_RAW = 25,
    QLX_TESTPCB_MSGID_MEASURED_DATA = 26,
    QLX_MSGID_FIELDBUS_SET_RT_CMD = 27,
    QLX_BP_MSGID_GET_DEVICE_PID = 0x40,
    QLX_BP_MSGID_GET_DEVICE_STATUS = 0x42,
    QLX_BP_MSGID_SET_SHIFTREG = 0x43,
    QLX_BP_MSGID_REMOTE_IO_STATUS = 0x44,
    QLX_BP_MSGID_FIELDBUS_MODE = 0x45,
    QLX_BP_MSGID_FIELDBUS_PORTS = 0x46,
    QLX_BP_MSGID_FIELDBUS_CONTROLS = 0x47,
    QLX_BP_MSGID_FIELDBUS_PORTS_EXT = 0x4D,
    QLX_MSGID_BUMP = 0x99,
    QLX_MSGID_REBOOT = 0xB0,
    QLX_BP_MSGID_REBOOT = 0xB1,
    QLX_MSGID_REST_FACT_SET = 0xB2,
};

// ---- common values --------------------------------------------------------------
// The system identity this panel writes into every device it adopts and
// compares on every connection. Chosen once; never change it, or every device
// already adopted looks new to the panel.
constexpr uint32_t PANEL_SYSTEM_IDENT = 0x4F53544CU;  // on the bus (little-endian): 4C 54 53 4F

constexpr uint16_t INSTANCE_COUNTER_LIMIT = 40;

// Control byte bits (QLX_MSGID_SET_CONTROL).
constexpr uint8_t CONTROL_MODE_MASK = 0x03;
constexpr uint8_t CONTROL_MODE_STANDBY = 0x01;
constexpr uint8_t CONTROL_MODE_RUN = 0x02;
constexpr uint8_t CONTROL_REMOTE1 = 0x04;
constexpr uint8_t CONTROL_FIELDBUS = 0x20;
constexpr uint8_t CONTROL_ACK = 0x80;

// Status byte bits.
constexpr uint8_t STATUS_MODE_MASK = 0x03;
constexpr uint8_t STATUS_WARNING = 0x04;
constexpr uint8_t STATUS_ALARM = 0x08;
constexpr uint8_t STATUS_REMOTE_ON = 0x10;
constexpr uint8_t STATUS_HV_OK = 0x20;
constexpr uint8_t STATUS_CYCLE_OK = 0x40;

// ---- DeviceNotice: the change notices the screens take -----------------------------
// The poll thread raises a notice when something the screens draw changed;
// the screen that draws it takes it (CZTDevice::TakeNotices).
enum DeviceNotice : unsigned {
    NOTICE_STATE = 0x01,      // m_bStateChanged1: connected, lost, restarted
    NOTICE_STATUS = 0x02,     // m_bStatusHasChanged: a new status
    NOTICE_REMOTE_IO = 0x04,  // m_bRemIoStatusHasChanged: the remote inputs
    NOTICE_NAME = 0x08,       // m_bNameHasChanged: the tile's caption
    NOTICE_GRAPH = 0x10,      // m_bGraphDataChanged: the device screen's chart
};
// The notices of a device's tile on the main screen.
constexpr unsigned TILE_NOTICES = NOTICE_STATE | NOTICE_STATUS | NOTICE_REMOTE_IO | NOTICE_NAME;

// ---- CZTDevice ------------------------------------------------------------------
// The place of a device object in its link's tables (DeviceTables): the
// object's instance number, in storage that starts zeroed.
struct TablePlace {
    uint16_t instance;
};

class CZTDevice : protected DeviceIdentity,
                  protected DeviceLinkState,
                  protected DeviceStatus,
                  protected DeviceRequests,
                  protected DeviceParams,
                  protected DeviceMeasured,
                  protected DeviceLogs {
    // The link's steps reach the parts through DeviceParts
    // (device/deviceparts.h); nothing else outside the object names them.
    friend class DeviceParts;
    friend bool SnapshotIntervalHolds(const CZTDevice& device, const SnapshotIntervalSource& source);

public:
    CZTDevice();
    // An object of a link's device tables, built by DeviceTables.
    explicit CZTDevice(TablePlace place);
    virtual ~CZTDevice();
    CZTDevice(const CZTDevice&) = delete;
    CZTDevice& operator=(const CZTDevice&) = delete;

    // Interprets the frame in QlxRxFrame addressed to this object; 1 when the
    // reply was taken, 0 when not. Main units override it.
    virtual int InterpretRxQlxMsg();
    // A fieldbus frame that the link's screening took off this object's link
    // (the link is reset before the state runs): a main unit interprets the
    // copy; a port device takes none (0).
    virtual int InterpretScreenedFrame(const QlxFrame& frame);

    // ---- what the screens use ------------------------------------------------------
    // The screens (app/, devicescreen/, popups/, widgets/, startup/) reach a
    // device through these and the named services further down (its name,
    // run mode, records by QID, parameter writes), never through its data
    // members; scripts/check-layers holds them to it.
    //
    // What the screens show of the device, copied in one call
    // (device/devicesnapshot.h).
    DeviceSnapshot Snapshot() const;
    // The tiles' look at the time-out count on every tick (relaxed: a count
    // only, drawn at the next change).
    uint8_t TimeoutCount() const { return m_DevTimeoutCntr.load(std::memory_order_relaxed); }
    // The change notices (DeviceNotice bits) raised of which: looked at, not
    // taken. A notice is raised by the poll thread after what it tells of was
    // stored: what a raised one tells of is seen after the look. Inline: the
    // screens ask on every tick, each with its own constant set.
    unsigned PendingNotices(unsigned which = TILE_NOTICES) const {
        constexpr auto a = std::memory_order_acquire;
        return ((which & NOTICE_STATE) != 0 && m_bStateChanged1.load(a) != 0 ? unsigned{NOTICE_STATE} : 0u) |
               ((which & NOTICE_STATUS) != 0 && m_bStatusHasChanged.load(a) != 0 ? unsigned{NOTICE_STATUS} : 0u) |
               ((which & NOTICE_REMOTE_IO) != 0 && m_bRemIoStatusHasChanged.load(a) != 0 ? unsigned{NOTICE_REMOTE_IO}
                                                                                         : 0u) |
               ((which & NOTICE_NAME) != 0 && m_bNameHasChanged.load(a) != 0 ? unsigned{NOTICE_NAME} : 0u) |
               ((which & NOTICE_GRAPH) != 0 && m_bGraphDataChanged.load(a) != 0 ? unsigned{NOTICE_GRAPH} : 0u);
    }
    // Takes the change notices of which: each raised one is cleared and its
    // bit returned; one not raised is only looked at, so a tick without news
    // writes nothing.
    unsigned TakeNotices(unsigned which = TILE_NOTICES) {
        const unsigned raised = PendingNotices(which);
        return raised != 0 ? TakeRaisedNotices(raised) : 0;
    }
    // Raises the notices of which, to have the device's tile drawn again.
    void RaiseNotices(unsigned which);

    // The services a screen asks of the link for the device; the link's
    // state machine serves each and clears its request.
    void RequestReboot();
    void RequestRestoreFactory();
    void RequestResetSystemIdent();
    void RequestRereadVersion();
    // The engineering command goes out with the request (stored before it).
    void RequestEngineering(uint8_t command);
    // One value of the open Information page read again.
    void RequestRefresh();

    // The open device screen: where it stood (its tab and Information
    // page, taken up again when it opens anew), the row an editor is open
    // over (-1: none), and the refresh of the rows it lists.
    int32_t ScreenTab() const;
    void SetScreenTab(int32_t tab);
    int32_t InfoPage() const;
    void SetInfoPage(int32_t page);
    int32_t EditRow() const;
    void SetEditRow(int32_t row);
    // The refresh list starts empty at page (0 the first); the screen lists
    // its rows and counts them with SetRefreshCount (release: each entry is
    // published before it is counted). EndRefresh empties it.
    void StartRefresh(uint8_t page);
    void EndRefresh();
    uint16_t RefreshCount() const;
    void SetRefreshCount(uint16_t listed);
    // The refresh goes on at page (its first row); LimitRefreshPage keeps it
    // at most at last.
    void SetRefreshPage(uint8_t page);
    void LimitRefreshPage(uint8_t last);

    // The records read from the device (m_nParams of them) and the
    // catalogue that names them. The caller holds ParamLock while it
    // looks into the records.
    std::span<const ParamRecord> Records() const;
    const CParam& Catalogue() const { return m_Param; }
    // The writes of the records: each stores the count after it when it
    // changed a QID, so that no look-up kept with the count's word
    // (KeptParamLookup) outlives the list it was made in. The caller holds
    // ParamLock where another thread may look into the records.
    // edit(record) on the record at slot; a slot beyond the records is
    // left alone (traced).
    template <class Edit> void EditRecord(size_t slot, Edit edit) {
        if (slot >= PARAM_RECORDS_PER_DEVICE) {
            TraceNoRecord("slot");
            return;
        }
        ParamRecord& record = m_Params.Slot(slot);
        const uint32_t qid = record.QID;
        edit(record);
        if (record.QID != qid)
            m_nParams.StoreAgain();
    }
    // The same on one of the device's own records (from Records() or a
    // look-up by QID); a record of another object is left alone (traced).
    template <class Edit> void EditRecord(const ParamRecord& record, Edit edit) {
        const ParamRecord* first = m_Params.data();
        if (&record < first || &record >= first + PARAM_RECORDS_PER_DEVICE) {
            TraceNoRecord("record");
            return;
        }
        EditRecord(static_cast<size_t>(&record - first), edit);
    }
    // The first count records are the list.
    void SetRecordCount(uint16_t count) { m_nParams = count; }
    // Every record zeroed, the count 0.
    void ClearRecords();
    // The catalogue of the device class and PID over the first count records.
    void InitCatalogue(int deviceClass, uint8_t pid, uint16_t count) {
        m_Param.Init(deviceClass, pid, m_Params.Data(), count);
    }
    // The parameter file at path written from a copy of the records, the
    // version and the name taken under ParamLock (the poll thread may store
    // a reply meanwhile); the caller does not hold the lock.
    bool SaveParamsCopy(const CString& path);
    // The sensor values and their extremes, copied whole when no reply is
    // being stored and the sensor lock is free at once; false (out
    // untouched) otherwise: the caller looks again a little later.
    bool TryCopySensorValues(int32_t (&value)[SENSOR_VALUE_COUNT], int32_t (&max)[SENSOR_VALUE_COUNT],
                             int32_t (&min)[SENSOR_VALUE_COUNT]);
    // The device's logs (each guards its own buffers).
    CActionLog& ActionLog() { return m_ActionLog; }
    CDataLog& DataLog() { return m_DataLog; }

    // ---- lifecycle and wiring ----
    // Main units (CZTDeviceBackplane) override Init, ReInit, ReInitComm,
    // DeviceLost, CommThread and TimerDevHandler to add their ports and
    // counters. The link steps that every device runs (commthread*.cpp,
    // status.cpp) call the device object's own form, CZTDevice::ReInit and
    // so on, where a main unit takes the same step as a port device.
    // Wires the object to the link it takes part in and to the link's port
    // (null: no port; the object's frames then go nowhere).
    void AttachMain(DeviceLink& link, CCom* port, uint8_t unit);
    void AttachPort(DeviceLink& link, CCom* port, uint8_t portNumber, uint8_t mainIndex);
    // Wires an object without a place on the bus (the panel's own device
    // object, whose records show the link's counters) to a link.
    void AttachLink(DeviceLink& link) { m_pLink = &link; }
    // The link the object was wired to (wired before any link step or timer
    // work runs on it).
    DeviceLink& Link() const { return *m_pLink; }
    bool HasLink() const { return m_pLink != nullptr; }
    // The settings, the operator's session and the service values (the soft
    // clock, the memory figures) of the object's link; an object not wired to
    // a link (one a parameter file or a test holds) reads the process's, the
    // one fallback of the device layer.
    PanelSettings& LinkSettings() const;
    UserSession& LinkSession() const;
    ServiceValues& LinkServices() const;
    // The device of a unit table entry 0 to 34, and the port device of unit
    // 1 to 30, in the tables of the object's link (null when none, out of
    // range or the object has no link).
    CZTDevice* UnitTableDevice(int entry) const;
    CZTDevice* FindPortDeviceByUnit(int unit) const;
    // Those tables (null when the object has no link).
    DeviceTables* LinkTables() const;
    virtual void Init();
    virtual void ReInit();
    virtual void ReInitComm();
    virtual void DeviceLost();
    void DeviceRestart();
    void TraceRxTxText(int force);

    // ---- link steps ----
    virtual int CommThread();
    // Every change of the link state goes through here; while the link's
    // state trace is on (DeviceLink::TraceStates), each is traced by name.
    void SetThreadState(int32_t next);
    // The connection state's one transition (DevState), traced by name in
    // the same way and under the same switch.
    void SetDevState(int32_t next);
    int CommThreadBelIo();

    // ---- timing and transmit ----
    // One 10 ms tick of the device's timer work, at the soft clock's time
    // now (read once a tick for all devices by the device layer); without
    // it, the soft clock is read here.
    virtual void TimerDevHandler(const SYSTEMTIME& now);
    void TimerDevHandler();
    // The remote check of a run-out of its countdown (every
    // REM_IO_CHECK_TICKS): a running device whose remote state does not
    // match the remote inputs gets its control byte sent again (not while
    // the fast remote-I/O link carries the inputs).
    void RemoteCheck();
    // The backplane's (instance 0) sum of the alarms, warnings and
    // all-running state of every device into the output word the remote I/O
    // sends, on every tick.
    void SumOutputWord();
    // The port devices' alarm and warning for it (OUTPUT_ALARM,
    // OUTPUT_WARNING), kept until a watched device field changes.
    uint16_t PortAlerts() const;
    // An object at rest: its calibration countdown (which counts for some
    // device classes only) at 0. Every other part of its timer work waits
    // for one of its waiting countdowns (WaitingCountdowns) to run out, for
    // the daily work's seconds, or for a change of the snapshot or data-log
    // interval that cuts a countdown, but the backplane's sum of the output
    // word, which the window timer makes on every tick (a main unit's adds
    // its own, CZTDeviceBackplane::MainUnitAtRest). The device layer's
    // window timer sets such objects aside and takes each up again when one
    // of those comes (CDeviceLayer::TimerTick). The looks are sequentially
    // consistent, as the starts are (TimerAside::SetAside relies on it).
    bool TimerAtRest() const { return m_nCalibCntr.load() == 0; }
    void TxQlxMsg(uint8_t destination, uint8_t unit, uint8_t command, const uint8_t* data, int length);
    void TxFwdQlxMsg(const QlxFrame& frame);

    // ---- protocol ----
    int InterpretRxQlxMsgOnReconnect();
    int InterpretRxStatusMsg(uint8_t status);
    void SendSetRtc(int broadcast);
    void SendGetVersion();
    void SendGetDeviceName();
    void ClearRefreshList();
    // The other requests of the protocol, one builder each: every frame the
    // link sends is built by one of them. To m_nPID and m_nUnit unless noted
    // (the data of each: device/transmit.cpp).
    void SendSetParam(const ParamRecord& record);  // INDEX and TEXTVALUE or VALUE
    void SendGetParam(uint8_t subCommand, uint8_t index);
    void SendSetSystemIdent();    // PID, unit, PANEL_SYSTEM_IDENT, m_nStoredUnit
    void SendResetSystemIdent();  // PID and five 0 bytes
    void SendGetSystemIdent();
    void SendSetControl(uint8_t control, int broadcast);  // broadcast: to 0xFF, unit 0
    void SendGetStatus();
    void SendBump();
    void SendEngineering(uint8_t command);  // the engineering command, e.g. m_nEngCommand
    void SendReboot();                      // QLX_BP_MSGID_REBOOT for PID 0x73
    void SendRestoreFactory();
    void SendSetShiftReg(uint16_t outputWord);  // to 0xFF, low byte first
    // The requests of a main unit's link: the search (GET_VERSION to 0x73
    // with the unit, whatever PID the object holds yet), the fieldbus mode,
    // and the PIDs and status bytes of its ports.
    void SendFindBackplane();
    void SendGetFieldbusMode();
    void SendGetAllDevicePid();
    void SendGetAllDeviceStatus();

    // ---- measured values and periodic records ----
    // The caller holds m_SensorLock (UpdateSegmentMinMax) or m_SnapshotLock
    // (UpdateMinMax).
    void UpdateSegmentMinMax(int index);
    void UpdateMinMax();
    void PushSnapshot();
    // The ring of snapshots with its write position and fill, copied under
    // m_SnapshotLock (the trend chart draws from the copy).
    void CopySnapshotRing(MeasuredSnapshot (&ring)[SNAPSHOT_RING_SIZE], uint32_t& index, uint32_t& count);
    void WriteSensorRecord();
    void WriteBarRecord();

    // ---- events and logs ----
    void OpenActionLog();
    void AddEvent(int level, const CString& text);
    void OpenDataLog();
    void GetCsvHeader(CString& out);
    void GetCsvValues(CString& out);
    void WriteDataLog(CString text, CString columns);
    void GetDailyParamLine(CString& out);
    void SummarizeDataLine(char* line, wchar_t* out);

    // ---- names, run mode and parameter utilities ----
    void GetDeviceName(CString& out, int fallback);
    void GetDisplayName(CString& out);
    void UpdateDeviceName();
    void RenameLogFileNames();
    void SetRunMode(int run, int broadcast, int skip);
    void SetStandby();
    void SetMsgPending(int pending);
    const ParamRecord* GetParamByQid(int qid) const;
    // The same look-up for the window timer, kept in kept and made again
    // only after the list's count was stored (ParamCount).
    const ParamRecord* TimerParamByQid(int qid, KeptParamLookup& kept);
    const ParamRecord* GetPairedDeviceParam() const;
    const ParamRecord* GetPairedDevicesParam() const;
    int IsCountryV2();
    // The same for the window timer, with its record's look-up kept.
    int TimerIsCountryV2(KeptParamLookup& kept);
    uint16_t GetHighestSegment();
    void ApplyTypeVersionLimits();

    // ---- parameter files ----
    int SaveDeviceParams(int toBackup);
    int LoadDeviceParams(uint8_t unit, int fromBackup);
    // The poll thread's reads of the device's file run on the file layer's
    // thread: the new-device check hands its look over (CheckNewDevice) and
    // FinishParamFileCheck takes the answer at a later turn, false while the
    // card has not given it; LoadDeviceParamsLater is the restore's read of
    // the file, -1 while the card has not answered, else as LoadDeviceParams.
    void CheckForDeviceParamsFile(uint8_t unit);
    bool FinishParamFileCheck();
    int LoadDeviceParamsLater();
    void CheckNewDevice(uint8_t storedUnit);
    void CopyDeviceParams(uint8_t srcUnit, CZTDevice* src);

    // ---- the panel's own parameters ----
    void LoadSysParams();
    void StoreSysParams();
    // The text typed into one of the panel's password rows (the caller holds
    // ParamLock). Only a row typed into since the rows were loaded changes
    // its password when they are stored; every other row keeps it, whatever
    // its record reads (the placeholder, or a text restored from a file).
    void TypeSysParamPassword(const ParamRecord& record, std::string_view typed);

    // ---- parameter writes handed to the link ----
    // A write is never replaced by a later one before the link has it
    // answered: while m_PendingWrite is in hand (m_bSetParamReq set), further
    // records wait in a small queue, in order, and each becomes the pending
    // write when the one before it was answered or dropped. False (traced,
    // nothing queued) when the queue is full.
    bool QueueParamWrite(const ParamRecord& record);
    // The link: a copy of the write in hand, taken under the lock.
    ParamRecord PendingWrite() const;
    // The link: the write in hand was answered or given up; the next queued
    // one becomes pending, or the request ends.
    void FinishParamWrite();
    // Drops the write in hand and every queued one (the device starts anew).
    void DropParamWrites();
    int QueuedParamWrites() const;
    // Guards the records (m_Params) against a reply storing into one while
    // another thread copies or edits it, and the pending write and its queue.
    // Held only for copies and small edits of records, never around a popup,
    // a file or a frame.
    std::mutex& ParamLock() const { return m_ParamLock; }

    static constexpr int PARAM_WRITE_QUEUE_SIZE = 16;

protected:
    // Resets the request and cursor block shared by Init, ReInit and
    // ReInitComm (everything except m_nInfoPage and m_nScreenTab, which Init
    // and ReInit reset themselves).
    void ResetCommon();
    void ClearMeasuredValues();
    // The part of ReInit and ReInitComm after the state change.
    void ResetLinkAndRequests();
    // Sends a built frame: keeps its copy, counts it and clears the time-out
    // flags. False (nothing sent) while no port is wired.
    bool SendFrame(const QlxFrame& frame);

private:
    // Takes the notices of raised (each cleared, its bit returned when it
    // was still raised).
    unsigned TakeRaisedNotices(unsigned raised);
    // A request to m_nPID and m_nUnit.
    void SendRequest(uint8_t command, const uint8_t* data, int length);

    // The trace of an edit refused because what it names is no record of
    // this device.
    void TraceNoRecord(const char* what) const;

    // Both constructors: the records and log buffers are cleared unless the
    // storage starts zeroed.
    CZTDevice(uint16_t instance, bool storageZeroed);

    mutable std::mutex m_ParamLock;
    // Waiting behind m_PendingWrite, oldest first. Cleared like the records
    // (no initialiser, see DeviceParams).
    ParamRecord m_WriteQueue[PARAM_WRITE_QUEUE_SIZE];
    int m_nWriteQueued = 0;
};

// ---- the device tables ----------------------------------------------------------------
struct UnitTableEntry {
    uint8_t unit = 0;
    // A main unit, or the address of a main unit's child slot (so the entry
    // follows what the slot holds). Null while not wired.
    CZTDevice* mainUnit = nullptr;
    WatchedAtomic<CZTDevice*>* slot = nullptr;
    CZTDevice* Device() const { return slot ? slot->load(std::memory_order_acquire) : mainUnit; }
};

// The main screen's wiring of the five main units and their ports of the
// link's tables (DeviceTables, device/devicetables.h) to the link and its
// port: UnitTable, AttachMain, the child slots and AttachPort.
void WireUnits(DeviceLink& link, CCom* port);

// ---- module-wide operations of the link timing -------------------------------------
void CommTimingTick(CZTDevice* device);
void TxBelIoMsg(CZTDevice* device, uint16_t value);
void DumpCommState(CZTDevice* device, int enabled, int timeoutCount);
// The device timer's intervals in ticks: the snapshot interval from QID 22
// (9 times its value, 90 below 5, at most 65535) and the Data-log record
// interval from the settings' LogFileTimeInterval (1 to 60 times 5400). Not
// fresh, the snapshot interval may take QID 22's record where it was found
// last (the window timer's ticks between two reloads of the countdown).
uint16_t SnapshotIntervalTicks(CZTDevice& device, bool fresh = true);
// The shortest snapshot interval (a setting of 5): a countdown no longer
// than it is never cut.
constexpr uint16_t SHORTEST_SNAPSHOT_TICKS = 45;
// What the timer work's snapshot interval is read from between two reloads:
// the list's count word (ParamCount::Word) and QID 22's record as the window
// timer finds them, and that record's value then (the interval they give in
// ticks beside it).
// While they hold, the interval is the same, so a countdown no longer than
// it is not cut (the window timer watches them for an object aside).
struct SnapshotIntervalSource {
    uint32_t listWord = 0;
    const ParamRecord* record = nullptr;
    uint32_t value = 0;
    uint16_t ticks = 0;
};
SnapshotIntervalSource SnapshotIntervalNow(CZTDevice& device);
inline bool SnapshotIntervalHolds(const CZTDevice& device, const SnapshotIntervalSource& source) {
    return device.m_nParams.Word() == source.listWord &&
           (source.record == nullptr ||
            (source.record->QID == QID_GRAPHIC_REFRESH && source.record->LoadValue() == source.value));
}
// The seconds of the soft clock at which the timer work does its daily work
// (23:55:00 and 23:57:00), whatever the countdowns.
constexpr bool IsDailyWorkSecond(const SYSTEMTIME& now) {
    return now.wHour == 23 && now.wSecond == 0 && (now.wMinute == 55 || now.wMinute == 57);
}
uint32_t DataLogIntervalTicks(const PanelSettings& settings);

// ---- utilities ----------------------------------------------------------------------
// Distinct non-zero units in ascending order, then zeros.
void SortPairedList(uint8_t list[4]);
// One stored Action-log line back into the display form of the ring.
void SplitLogLine(char* line, wchar_t* out, size_t outChars = 128);
// Deletes parameter files in the storage card's device data folder older than 15 days.
void DeleteOldParFiles();

// The instance counter (for tests: the number the next object gets).
uint16_t PeekNextInstance();
void SetNextInstanceForTest(uint16_t next);
