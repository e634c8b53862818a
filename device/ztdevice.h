// CZTDevice: the object of one unit on the RS-485 bus (a port device, a main
// unit through CZTDeviceBackplane, or the panel's own device object), with
// everything the device layer knows about it, and the static tables of device
// objects.
//
// Threads: a device object is shared by the poll thread (link steps and the
// reply interpreters) and the user-interface thread (timer work, screens)
// without a lock. Every flag, request, countdown and state that both sides
// touch is a std::atomic of the width the data model gives; a request is set
// by the side that wants a service and cleared by the link state machine; the
// change flags go the other way. A composite value handed over (m_PendingWrite,
// m_FwdFrame) is written whole before its request flag is set (release) and
// read after the flag was seen (acquire).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/logs.h"
#include "core/param.h"
#include "core/paramrecord.h"
#include "device/frames.h"
#include "platform/cstring.h"

class CCom;
class CZTDeviceBackplane;
struct DeviceLink;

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

struct PidClassEntry {
    uint32_t pid;
    uint32_t deviceClass;
};
constexpr int PID_CLASS_TABLE_ROWS = 13;
extern const PidClassEntry PidClassTable[PID_CLASS_TABLE_ROWS];
// The class of a PID from PidClassTable (first matching row); 0 when not listed.
int32_t LookupDeviceClass(uint8_t pid, bool* found = nullptr);

// ---- DevState ---------------------------------------------------------------
enum DevState : int32_t {
    DEVSTATE_NOT_CONNECTED = 0,
    DEVSTATE_STANDBY = 1,
    DEVSTATE_RUNNING = 2,
    DEVSTATE_LOST = 3,
    DEVSTATE_RESTARTED = 4,
};

// ---- EventLevel ---------------------------------------------------------------
enum EventLevel : int {
    EVENT_DBG = 0,
    EVENT_INF = 1,
    EVENT_MSG = 2,
    EVENT_WRN = 3,
    EVENT_ALM = 4,
};

// ---- ThreadState: the link state of a device object ---------------------------
enum ThreadState : int32_t {
    THREAD_STATE_NOT_USED = 0,
    THREAD_STATE_INIT = 1,
    THREAD_STATE_BACKPLANE_OFFLINE_WAIT = 2,
    THREAD_STATE_FIND_BACKPLANE = 3,
    THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY = 4,
    THREAD_STATE_DEVICE_LOST = 5,
    THREAD_STATE_RESTART = 6,
    THREAD_STATE_WAIT_FOR_DEVICE = 7,
    THREAD_STATE_SET_RTC = 8,
    THREAD_STATE_SET_RTC_WAIT4REPLY = 9,
    THREAD_STATE_READ_VERSION = 10,
    THREAD_STATE_READ_VERSION_WAIT4REPLY = 11,
    THREAD_STATE_REREAD_VERSION = 12,
    THREAD_STATE_REREAD_VERSION_WAIT4REPLY = 13,
    THREAD_STATE_CHECK_VERSION = 14,
    THREAD_STATE_CHECK_VERSION_WAIT4REPLY = 15,
    THREAD_STATE_GET_DEVICE_NAME = 16,
    THREAD_STATE_GET_DEVICE_NAME_WAIT4REPLY = 17,
    THREAD_STATE_CHECK_DEVICE_NAME = 18,
    THREAD_STATE_CHECK_DEVICE_NAME_WAIT4REPLY = 19,
    THREAD_STATE_GET_SYSTEM_IDENT = 20,
    THREAD_STATE_GET_SYSTEM_IDENT_WAIT4REPLY = 21,
    THREAD_STATE_SET_SYSTEM_IDENT = 22,
    THREAD_STATE_SET_SYSTEM_IDENT_WAIT4TO = 23,
    THREAD_STATE_SET_SYSTEM_IDENT_WAIT4REPLY = 24,
    THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM = 25,
    THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_FILE = 26,
    THREAD_STATE_POPUP_WND_WAIT4USER_REPLY = 27,
    THREAD_STATE_SET_ALL_PARAMS_INIT = 28,
    THREAD_STATE_SET_PARAMS_INIT = 29,
    THREAD_STATE_SET_PARAMS = 30,
    THREAD_STATE_SET_PARAMS_WAIT4TO = 31,
    THREAD_STATE_SET_PARAMS_WAIT4REPLY = 32,
    THREAD_STATE_GET_PARAMS_INIT = 33,
    THREAD_STATE_GET_PARAMS = 34,
    THREAD_STATE_GET_PARAMS_WAIT4REPLY = 35,
    THREAD_STATE_CHECK_PAIRED_DEVICE = 36,
    THREAD_STATE_PORT_SWAP = 37,
    THREAD_STATE_SET_RUNMODE = 38,
    THREAD_STATE_CHECK_NEW_COMMAND = 39,
    THREAD_STATE_SET_RTC_BROADCAST = 40,
    THREAD_STATE_BROADCAST_WAIT_READY = 41,
    THREAD_STATE_SET_PARAM = 42,
    THREAD_STATE_SET_PARAM_WAIT4TO = 43,
    THREAD_STATE_SET_PARAM_WAIT4REPLY = 44,
    THREAD_STATE_BUMP_MSG = 45,
    THREAD_STATE_BUMP_MSG_WAIT4REPLY = 46,
    THREAD_STATE_FWD_MSG = 47,
    THREAD_STATE_FWD_MSG_WAIT4REPLY = 48,
    THREAD_STATE_FIELDBUS_GET_BUSMODE = 49,
    THREAD_STATE_FIELDBUS_GET_BUSMODE_WAIT4REPLY = 50,
    THREAD_STATE_SET_CONTROL = 51,
    THREAD_STATE_SET_CONTROL_WAIT4REPLY = 52,
    THREAD_STATE_SET_CONTROL_BROADCAST = 53,
    THREAD_STATE_GET_STATUS = 54,
    THREAD_STATE_GET_STATUS_WAIT4REPLY = 55,
    THREAD_STATE_GET_ALL_DEVICE_PID = 56,
    THREAD_STATE_GET_ALL_DEVICE_PID_WAIT4REPLY = 57,
    THREAD_STATE_GET_ALL_DEVICE_STATUS = 58,
    THREAD_STATE_GET_ALL_DEVICE_STATUS_WAIT4REPLY = 59,
    THREAD_STATE_GET_PARAM_REFRESH = 60,
    THREAD_STATE_GET_PARAM_REFRESH_WAIT4REPLY = 61,
    THREAD_STATE_REREAD_PARAM = 62,
    THREAD_STATE_REREAD_PARAM_WAIT4REPLY = 63,
    THREAD_STATE_SEND_ENG_MSG = 64,
    THREAD_STATE_SEND_ENG_MSG_WAIT4REPLY = 65,
    THREAD_STATE_REBOOT_DEVICE = 66,
    THREAD_STATE_RESET_SYSTEM_IDENT = 67,
    THREAD_STATE_RESET_SYSTEM_IDENT_WAIT4TO = 68,
    THREAD_STATE_RESET_SYSTEM_IDENT_WAIT4REPLY = 69,
    THREAD_STATE_RESTORE_FACTORY_SETTINGS = 70,
    THREAD_STATE_RESTORE_FACTORY_SETTINGS_WAIT4TO = 71,
    THREAD_STATE_RESTORE_FACTORY_SETTINGS_WAIT4REPLY = 72,
    THREAD_STATE_SET_OUTPUTS_BROADCAST = 73,
};
constexpr int THREAD_STATE_COUNT = 74;
constexpr int THREAD_STATE_NAME_CHARS = 57;  // 56 characters and the terminator
extern const wchar_t ThreadStateNames[THREAD_STATE_COUNT][THREAD_STATE_NAME_CHARS];
// The trace name of a state; values outside the table give "THREAD_STATE_???".
const wchar_t* ThreadStateName(int32_t state);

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

constexpr int MAIN_UNIT_COUNT = 5;
constexpr int PORTS_PER_UNIT = 6;
constexpr int PORT_DEVICE_COUNT = MAIN_UNIT_COUNT * PORTS_PER_UNIT;   // 30
constexpr int UNIT_TABLE_SIZE = MAIN_UNIT_COUNT + PORT_DEVICE_COUNT;  // 35
constexpr uint16_t INSTANCE_COUNTER_LIMIT = 40;

constexpr int DEVICE_VERSION_CHARS = 21;  // with the terminator
constexpr int DEVICE_NAME_CHARS = 19;     // 18 characters and the terminator
constexpr int SENSOR_VALUE_COUNT = 17;    // 16 segments and the average
constexpr int SNAPSHOT_RING_SIZE = 11;
constexpr int REFRESH_QID_COUNT = 16;  // QIDs 112 to 127
constexpr uint32_t REFRESH_QID_FIRST = 112;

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

// Common parameter QIDs the device layer reads.
constexpr int QID_DEVICE_NAME = 1;
constexpr int QID_TYPE_VERSION = 4;
constexpr int QID_DATA_LOGGING = 5;
constexpr int QID_MOUNTING_DISTANCE = 6;
constexpr int QID_REMOTE_CHECK = 9;
constexpr int QID_FAVORITES_SCREENPOS = 10;
constexpr int QID_TIME_RUNNING = 11;
constexpr int QID_LAST_WARNING = 18;
constexpr int QID_LAST_ALARM = 19;
constexpr int QID_GRAPHIC_REFRESH = 22;

// ---- MeasuredSnapshot: the current measured values of a charger or bar ----------
struct MeasuredSnapshot {
    int32_t VoltPos;
    int32_t VoltPosMax;
    uint16_t CurrPos;
    uint16_t CurrPosMax;
    uint16_t ExtraPos[2];
    int32_t VoltNeg;
    int32_t VoltNegMax;
    uint16_t CurrNeg;
    uint16_t CurrNegMax;
    uint16_t ExtraNeg[2];
    uint8_t Temperature;
    uint8_t SupplyVoltage;
    uint8_t PrimaryCurrent;
    uint8_t Efficiency;
    int8_t Balance;
    int32_t WebVoltage;
    int32_t WebVoltageMax;
    int32_t WebVoltageMin;
    int32_t WebVoltage2;
    int32_t WebVoltage2Max;
    int32_t WebVoltage2Min;
};

using AFlag = std::atomic<int32_t>;

// ---- CZTDevice ------------------------------------------------------------------
class CZTDevice {
public:
    CZTDevice();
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
    // Unwires the object from the link when it is wired to that one.
    void DetachLink(const DeviceLink& link) {
        if (m_pLink == &link)
            m_pLink = nullptr;
    }
    // The link the object was wired to (wired before any link step or timer
    // work runs on it).
    DeviceLink& Link() const { return *m_pLink; }
    bool HasLink() const { return m_pLink != nullptr; }
    virtual void Init();
    virtual void ReInit();
    virtual void ReInitComm();
    virtual void DeviceLost();
    void DeviceRestart();
    void TraceRxTxText(int force);

    // ---- link steps ----
    virtual int CommThread();
    int CommThreadBelIo();

    // ---- timing and transmit ----
    virtual void TimerDevHandler();
    void TxQlxMsg(uint8_t destination, uint8_t unit, uint8_t command, const uint8_t* data, int length);
    void TxFwdQlxMsg(const QlxFrame& frame);

    // ---- protocol ----
    int InterpretRxQlxMsgOnReconnect();
    int InterpretRxStatusMsg(uint8_t status);
    void SendSetRtc(int broadcast);
    void SendGetVersion();
    void SendGetDeviceName();
    void ClearRefreshList();
    // Requests of the protocol, to m_nPID and m_nUnit unless noted (the data
    // of each: device/protocol.cpp).
    void SendRequest(uint8_t command, const uint8_t* data, int length);
    void SendSetParam(const ParamRecord& record);  // INDEX and TEXTVALUE or VALUE
    void SendGetParam(uint8_t subCommand, uint8_t index);
    void SendSetSystemIdent();    // PID, unit, PANEL_SYSTEM_IDENT, m_nStoredUnit
    void SendResetSystemIdent();  // PID and five 0 bytes
    void SendGetSystemIdent();
    void SendSetControl(uint8_t control, int broadcast);  // broadcast: to 0xFF, unit 0
    void SendGetStatus();
    void SendBump();
    void SendEngineering();  // m_nEngCommand
    void SendReboot();       // QLX_BP_MSGID_REBOOT for PID 0x73
    void SendRestoreFactory();
    void SendSetShiftReg(uint16_t outputWord);  // to 0xFF, low byte first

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
    ParamRecord* GetParamByQid(int qid);
    ParamRecord* GetPairedDeviceParam();
    ParamRecord* GetPairedDevicesParam();
    int IsCountryV2();
    uint16_t GetHighestSegment();
    void ApplyTypeVersionLimits();

    // ---- parameter files ----
    int SaveDeviceParams(int toBackup);
    int LoadDeviceParams(uint8_t unit, int fromBackup);
    int CheckForDeviceParamsFile(uint8_t unit);
    void CheckNewDevice(uint8_t storedUnit);
    void CopyDeviceParams(uint8_t srcUnit, CZTDevice* src);

    // ---- the panel's own parameters ----
    void LoadSysParams();
    void StoreSysParams();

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
    // The device name is written by the poll thread (a name reply, a
    // takeover, a file) and by the user-interface thread (an edited name
    // parameter), and read by both and by the screens: every write and every
    // reading from another thread goes through these two, under m_NameLock.
    void CopyName(char (&out)[DEVICE_NAME_CHARS]) const;
    void StoreName(const char* text);  // at most 18 characters are kept

    // ---- data, in declaration order of the data model ----
    uint16_t m_nInstance = 0;
    std::atomic<int32_t> m_nInfoPage{1};
    std::atomic<int32_t> m_nScreenTab{0};  // the device screen's last tab
    std::atomic<int32_t> m_nDeviceClass{0};
    std::atomic<int32_t> m_DevState{0};
    AFlag m_bStateChanged1{0};
    std::atomic<uint32_t> m_nSystemIdent{0};
    std::atomic<uint8_t> m_nParent{0};
    std::atomic<uint8_t> m_nPID{0};
    std::atomic<uint8_t> m_nUnit{0};
    std::atomic<uint8_t> m_nStoredUnit{0};
    CCom* m_pCom = nullptr;
    DeviceLink* m_pLink = nullptr;
    std::atomic<int32_t> m_ThreadState{THREAD_STATE_INIT};
    AFlag m_bCheckPaired{0};
    AFlag m_bMsgPending{0};
    std::atomic<uint8_t> m_DevTimeoutCntr{0};
    // Replies in a row that the waiting state could not use (see the link step).
    std::atomic<uint8_t> m_nUnusableReplyCntr{0};
    // Requests in a row that found no reply at all (see the link step).
    std::atomic<uint8_t> m_nUnansweredCntr{0};
    AFlag m_bBackplaneLost{0};
    std::atomic<uint16_t> m_nRescanCntr{0};
    std::atomic<uint16_t> m_nModeRetryCntr{500};
    QlxFrame m_TxFrame{};
    QlxFrame m_FwdFrame{};
    AFlag m_bFwdPending{0};
    std::atomic<uint8_t> m_nFwdRetryCntr{0};
    std::atomic<uint8_t> m_ControlByte{1};
    std::atomic<uint8_t> m_StatusByte{0};
    std::atomic<uint8_t> m_StatusByteOld{0};
    std::atomic<uint32_t> m_WarningMask{0};
    std::atomic<uint32_t> m_WarningMaskOld{0};
    std::atomic<uint32_t> m_AlarmMask{0};
    std::atomic<uint32_t> m_AlarmMaskOld{0};
    AFlag m_bRemote1State{0};
    AFlag m_bFieldbusState{0};
    AFlag m_bStatusHasChanged{0};
    AFlag m_bNameHasChanged{0};
    AFlag m_bRemIoStatusHasChanged{0};
    std::atomic<uint8_t> m_nWaitCntr{0};
    std::atomic<uint16_t> m_nCalibCntr{0};
    // The snapshot and data-log countdowns sit with the other countdowns the
    // window timer steps on every tick (the data model lists them with the
    // snapshot ring), so a tick's pass over the devices touches few cache
    // lines of each.
    std::atomic<uint16_t> m_nSnapshotCntr{0};
    std::atomic<uint32_t> m_nDataLogCntr{0};
    AFlag m_bSetControlReq{1};
    std::atomic<uint8_t> m_nRemIoCheckCntr{0};
    // Set when the link gives the device a turn for other work than its
    // control byte, cleared when the device acknowledges a control byte. The
    // remote-input check sends the byte again only after such a turn: on a
    // busy bus its 10 ticks are shorter than the time between two turns of
    // the device, and its re-sends would otherwise take every turn, so that
    // polls, writes and engineering messages never went out.
    AFlag m_bTurnSinceControl{1};
    AFlag m_bGetStatusReq{0};
    AFlag m_bRestartReq{0};
    AFlag m_bSetParamReq{0};
    AFlag m_bRefreshLastWarningReq{0};
    AFlag m_bRefreshLastAlarmReq{0};
    AFlag m_bRefreshTimeRunningReq{0};
    AFlag m_bRefreshQidReq[REFRESH_QID_COUNT] = {};
    AFlag m_bEngMsgReq{0};
    ParamRecord m_PendingWrite{};
    AFlag m_bGetAllDevicePidReq{0};
    AFlag m_bGetAllDeviceStatusReq{0};
    AFlag m_bRebootReq{0};
    AFlag m_bPortSwapReq{0};
    AFlag m_bResetSystemIdentReq{0};
    AFlag m_bRereadVersionReq{0};
    AFlag m_bRestoreFactoryReq{0};
    char m_szVersion[DEVICE_VERSION_CHARS] = {};
    char m_szDeviceName[DEVICE_NAME_CHARS] = {};
    AFlag m_bRestoreFromMem{0};
    AFlag m_bRestoreFromFile{0};
    AFlag m_bParamsRestoring{0};
    std::atomic<uint16_t> m_nWriteIndex{0};
    std::atomic<uint16_t> m_nGetParamsSub{0};
    std::atomic<uint16_t> m_nParamIndex{0};
    std::atomic<uint16_t> m_nParams{0};
    AFlag m_bParamsValid{0};  // also the enable flag of both logs
    // The large tables (the records, the logs' line buffers and the write
    // queue) have no initialiser: the constructor clears them, except in
    // the static device tables, whose storage starts zeroed; their pages
    // there stay untouched until a device uses them.
    ParamRecord m_Params[PARAM_RECORDS_PER_DEVICE];
    CParam m_Param;
    std::atomic<uint8_t> m_nSwapFromUnit{0};
    std::atomic<uint8_t> m_nSwapToUnit{0};
    std::atomic<uint16_t> m_nRefreshCount{0};
    AFlag m_bRefreshReq{0};
    std::atomic<uint8_t> m_nRefreshPage{0};
    std::atomic<uint8_t> m_nRefreshRow{0};
    std::atomic<uint8_t> m_nRefreshPos{0};
    std::atomic<int32_t> m_nEditRow{-1};
    std::atomic<uint32_t> m_nOptions{0};
    // Measured values (written by the poll thread; m_bSensorDataUpdating is
    // set while a sensor-data reply is being stored). The sensor values and
    // their extremes are changed and copied whole under m_SensorLock.
    std::mutex m_SensorLock;
    int32_t m_SensorValues[SENSOR_VALUE_COUNT] = {};
    int32_t m_SensorValuesMax[SENSOR_VALUE_COUNT] = {};
    int32_t m_SensorValuesMin[SENSOR_VALUE_COUNT] = {};
    AFlag m_bSensorDataUpdating{0};
    // The measured-value snapshot is stored by the poll thread and copied into
    // the ring by the window timer; both, and the ring's entries, are changed
    // and copied under m_SnapshotLock.
    std::mutex m_SnapshotLock;
    std::atomic<uint32_t> m_nSnapshotIndex{0};
    std::atomic<uint32_t> m_nSnapshotCount{0};
    MeasuredSnapshot m_Snapshot{};
    MeasuredSnapshot m_SnapshotRing[SNAPSHOT_RING_SIZE]{};
    AFlag m_bGraphDataChanged{1};
    AFlag m_bParamErrorLogged{0};
    std::atomic<uint8_t> m_nEngCommand{0};
    std::atomic<uint16_t> m_nSegmentMask{0};
    // The logs' line buffers come first so they outlive the logs.
    uint8_t m_ActionLogBuffer[ACTION_LOG_BUFFER_SIZE];
    uint8_t m_DataLogBuffer[DATA_LOG_BUFFER_SIZE];
    CActionLog m_ActionLog;
    CDataLog m_DataLog;
    AFlag m_bParamsTakenOver{0};
    // Status bits 2 and 3 that a main unit's port-status report raised since
    // the device's last own status reply: that reply then records the single
    // warnings or alarms even when its byte and masks equal the last ones.
    std::atomic<uint8_t> m_PortStatusRaised{0};

    static constexpr int PARAM_WRITE_QUEUE_SIZE = 16;

protected:
    // Resets the request and cursor block shared by ReInit and ReInitComm
    // (everything except m_nInfoPage, which only ReInit resets).
    void ResetCommon();
    void ClearMeasuredValues();
    // The part of ReInit and ReInitComm after the state change.
    void ResetLinkAndRequests();
    // Sends a built frame: keeps its copy, counts it and clears the time-out
    // flags. False (nothing sent) while no port is wired.
    bool SendFrame(const QlxFrame& frame);

private:
    mutable std::mutex m_ParamLock;
    mutable std::mutex m_NameLock;                     // innermost: nothing else is taken while it is held
    ParamRecord m_WriteQueue[PARAM_WRITE_QUEUE_SIZE];  // waiting behind m_PendingWrite, oldest first
    int m_nWriteQueued = 0;
};

// ---- static tables ------------------------------------------------------------------
struct UnitTableEntry {
    uint8_t unit = 0;
    // A main unit, or the address of a main unit's child slot (so the entry
    // follows what the slot holds). Null while not wired.
    CZTDevice* mainUnit = nullptr;
    std::atomic<CZTDevice*>* slot = nullptr;
    CZTDevice* Device() const { return slot ? slot->load(std::memory_order_acquire) : mainUnit; }
};

extern CZTDeviceBackplane MainDevices[MAIN_UNIT_COUNT];
extern CZTDevice PortDevices[PORT_DEVICE_COUNT];
extern UnitTableEntry UnitTable[UNIT_TABLE_SIZE];

// The main screen's wiring of the five main units and their ports to its
// link and port: UnitTable, AttachMain, the child slots and AttachPort.
void WireUnits(DeviceLink& link, CCom* port);
// The device of a unit number 0 to 34's table entry (null when none).
CZTDevice* UnitTableDevice(int entry);
// The port device of unit 1 to 30 through UnitTable (null when none or out of range).
CZTDevice* FindPortDeviceByUnit(int unit);

// ---- module-wide operations of the link timing -------------------------------------
void CommTimingTick(CZTDevice* device);
void TxBelIoMsg(CZTDevice* device, uint16_t value);
void DumpCommState(CZTDevice* device, int enabled, int timeoutCount);
// The device timer's intervals in ticks: the snapshot interval from QID 22
// (9 times its value, 90 below 5, at most 65535) and the Data-log record
// interval from LogFileTimeInterval (1 to 60 times 5400).
uint16_t SnapshotIntervalTicks(CZTDevice& device);
uint32_t DataLogIntervalTicks();

// ---- utilities ----------------------------------------------------------------------
// Copies the remote inputs into bits 2 and 5 of every port device's control byte.
void ApplyRemoteInputs(int remote1, int fieldbus);
// Distinct non-zero units in ascending order, then zeros.
void SortPairedList(uint8_t list[4]);
// One stored Action-log line back into the display form of the ring.
void SplitLogLine(char* line, wchar_t* out, size_t outChars = 128);
// Deletes parameter files in the storage card's device data folder older than 15 days.
void DeleteOldParFiles();

// The instance counter (for tests: the number the next object gets).
uint16_t PeekNextInstance();
void SetNextInstanceForTest(uint16_t next);
