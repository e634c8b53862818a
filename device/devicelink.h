// The state of the panel's one link on the RS-485 bus, in the parts that its
// users read and write: the wire's flags and last frame, the clockwork of the
// turns, the message counters, the output and input words, the remote-I/O
// link, the bus-wide requests, the fieldbus and the main units, and the
// link's device objects (Tables). One DeviceLink belongs to whoever runs the
// link (the main screen; a test's installation); the port writes its wire
// part, and every device object wired to the link reaches the rest through
// CZTDevice::Link().
//
// Every value is one atomic word written whole by one side and cleared by its
// consumer; relaxed order unless a flag hands over data (noted there).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/frames.h"
#include "device/programstate.h"
#include "device/statewatch.h"
#include "device/unitcounts.h"

class DeviceTables;

// The last good QlxFrame (its payload starts at byte 8); zeroed by every send
// and reset. The port stores it on the user-interface thread, the sends clear
// it and the link steps read it on the poll thread, and none of them takes a
// lock: the frame is four atomic words under a sequence count. A writer makes
// the count odd (waiting while another writer has it odd), writes the words
// and makes the count even again; a reader takes the words between two reads
// of the same even count, and reads again otherwise. So a read is always one
// frame written whole, never parts of two.
class CQlxRxFrame {
public:
    QlxFrame Get() const;
    uint8_t operator[](std::size_t i) const;
    void Store(const QlxFrame& f);
    void Clear();

private:
    static constexpr std::size_t kWords = QLX_FRAME_SIZE / sizeof(uint64_t);
    static_assert(kWords == 4 && kWords * sizeof(uint64_t) == QLX_FRAME_SIZE);

    // Odd while a writer is between its first and last word.
    std::atomic<uint64_t> m_sequence{0};
    std::array<std::atomic<uint64_t>, kWords> m_words{};
};

// ---- the wire (all start at 0) ----------------------------------------------------
// What the port hands on to the links: the exchange in flight, the
// transmitter, and the frames received. Owned by the port (ccom.cpp): it
// raises the flags as frames go out and come in; the link steps clear them.
struct WireState {
    std::atomic<int32_t> FramePending{0};       // a request is out, its exchange not finished
    std::atomic<int32_t> TxBusy{0};             // the transmitter has not reported empty
    std::atomic<int32_t> RxFrameAvailable{0};   // a good QlxFrame is in QlxRxFrame
    std::atomic<int32_t> RxFrameError{0};       // a received QlxFrame failed its check
    std::atomic<int32_t> BelIoFramePending{0};  // a BelIoFrame is out, its exchange not finished
    std::atomic<int32_t> BelIoRxFrameAvail{0};  // a good BelIoFrame came: BelIoInputWord
    std::atomic<int32_t> BelIoRxFrameError{0};  // a received BelIoFrame failed its check
    std::atomic<uint16_t> BelIoInputWord{0};    // value of the last good BelIoFrame
    CQlxRxFrame QlxRxFrame;

    // Every flag back to 0 and the frame cleared.
    void Reset();
};

// ---- main units -------------------------------------------------------------------
// Where the main units stand: the backplane's link and port list, and the
// operator's or the timer's request to look for a main unit again. Owned by
// the main units (backplane.cpp, backplane_msgs.cpp); the main screen and the
// scheduler read it, the device screen's rescan and the unit timers raise
// the rescan requests.
struct MainUnitsState {
    std::atomic<int32_t> Backplane0Online{0};      // the backplane's link is established
    std::atomic<int32_t> Backplane0PortsKnown{0};  // the backplane reported its port list
    std::atomic<int32_t> RescanRequest[MAIN_UNIT_COUNT] = {};

    // Every value back to its start value.
    void Reset();
};

// ---- link timing -------------------------------------------------------------------
// The clockwork of the one bus: whose turn it is, the two reply countdowns and
// the hourly work. Owned by the link timing (linktiming.cpp): it arms the
// turns and counts down once per tick; the link steps read the flags and
// clear the ones they consumed.
struct LinkTiming {
    std::atomic<int32_t> CommScanDevCntr{0};   // reply countdown of the device link, ticks
    std::atomic<int32_t> ScanDevice{0};        // the device link may send its next frame
    std::atomic<int32_t> QlxTurnActive{0};     // the bus belongs to the device link
    std::atomic<int32_t> ReplyWindowOpen{0};   // a received reply may now be taken
    std::atomic<int32_t> BcstFramePending{0};  // the frame in flight is a broadcast
    std::atomic<int32_t> RxMsgTimeout{0};      // the reply countdown has run out
    std::atomic<uint8_t> FrameTOCntr{0};       // reply countdown of the remote-I/O link
    std::atomic<int32_t> FrameSend{0};         // the remote-I/O link may send its frame
    std::atomic<int32_t> FrameActive{0};       // a BelIoFrame is out, its reply awaited
    std::atomic<int32_t> FrameTimeout{0};      // the remote-I/O countdown has run out
    std::atomic<int32_t> BelIoTurnActive{0};   // the bus belongs to the remote-I/O link
    std::atomic<uint32_t> HourTickCount{0};    // ticks since the last hourly work
    std::atomic<int32_t> RtcBroadcastReq{0};   // the hourly clock broadcast is due

    // Every value back to its start value.
    void Reset();
};

constexpr int32_t REPLY_COUNTDOWN_TICKS = 10;
constexpr int32_t REPLY_WINDOW_BELOW = 6;
constexpr int32_t BACKPLANE_BUMP_EXTRA_TICKS = 3;
constexpr uint8_t BELIO_REPLY_TICKS = 4;
constexpr uint32_t HOUR_TICKS = 360000;

// Message counters of the two links (shown as panel parameters). Owned by the
// link timing (linktiming.cpp); the senders, the link step and the remote-I/O
// step count into them.
struct LinkCounters {
    std::atomic<uint32_t> QlxMsgCount{0};      // frames sent by the device link
    std::atomic<uint32_t> QlxMsgFeCount{0};    // device-link frame errors
    std::atomic<uint32_t> QlxMsgToCount{0};    // device-link reply time-outs
    std::atomic<uint32_t> BelIoMsgCount{0};    // remote-I/O frames sent
    std::atomic<uint32_t> BelIoMsgRxCount{0};  // remote-I/O replies received
    std::atomic<uint32_t> BelIoMsgFeCount{0};  // remote-I/O frame errors
    std::atomic<uint32_t> BelIoMsgToCount{0};  // remote-I/O time-outs
    // The wire's present frame error is in QlxMsgFeCount: the link step
    // counts an error once, however many steps see it, and clears this when
    // the wire's error flag is down.
    std::atomic<int32_t> QlxFrameErrorCounted{0};

    // Every count back to 0.
    void Reset();
};
// The message counters by name, as the panel's parameters show them.
enum class LinkMessageCount {
    QlxSent,
    QlxFrameErrors,
    QlxTimeouts,
    BelIoSent,
    BelIoReceived,
    BelIoFrameErrors,
    BelIoTimeouts,
};

// The output word of unit 0 and the remote inputs received back. Owned by the
// link timing (linktiming.cpp), whose per-tick work of unit 0 builds the
// word; the links send it and set the inputs from what comes back. A new
// link sends its word once, whatever it is (the backplane's outputs do not
// know it yet).
constexpr uint16_t OUTPUT_ALARM = 0x1000;
constexpr uint16_t OUTPUT_ALL_RUNNING = 0x2000;
constexpr uint16_t OUTPUT_WARNING = 0x4000;
struct IoWordState {
    std::atomic<uint16_t> OutputWord{0};
    std::atomic<uint16_t> OutputWordSent{0};    // its value at the last change
    std::atomic<int32_t> OutputWordChanged{1};  // to be sent anew
    std::atomic<int32_t> RemoteInput1{0};       // REMOTE1 as last received
    std::atomic<int32_t> FieldbusInput{0};      // FIELDBUS as last received
    // The port devices' alarm and warning bits of the output word, at the
    // count of device changes they were looked at (CZTDevice::PortAlerts).
    KeptAnswer PortAlertsKept;

    // Every value back to its start value.
    void Reset();
};

// ---- remote-I/O link ------------------------------------------------------------------
enum BelIoState : int32_t {
    BELIO_THREAD_STATE_INIT = 0,
    BELIO_THREAD_STATE_WAIT_FOR_BP0 = 1,
    BELIO_THREAD_STATE_TX_MSG = 2,
    BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY = 3,
};
constexpr int BELIO_STATE_COUNT = 4;
// The remote-I/O link's own state, owned by its step (remoteio.cpp).
struct RemoteIoLink {
    std::atomic<int32_t> BelIoThreadState{BELIO_THREAD_STATE_INIT};
    std::atomic<uint16_t> BelIoInputWordTraced{0xFFFF};  // the input word last traced

    // Every value back to its start value.
    void Reset();
};
const wchar_t* BelIoStateName(int32_t state);

// ---- the bus-wide requests and the fieldbus ---------------------------------------------
// The requests of the whole bus that the backplane's link serves, and the
// devices that hold the bus for their parameter list. Owned by the link step
// (commthread.cpp).
struct BusRequests {
    std::atomic<int32_t> FieldbusModeReadReq{1};    // served by unit 0
    std::atomic<int32_t> BcstSetControlRequest{0};  // one broadcast set-control is wanted
    std::atomic<uint8_t> MsgPendingCount{0};        // devices whose m_bMsgPending is set

    // Every value back to its start value.
    void Reset();
};

// The fieldbus module as the main units report it: whether it takes part and
// has control, and its controls as last received and as last applied. Owned
// by the main units' interpreter (backplane_msgs.cpp); the device screen and
// the run-source picker read whether it has control.
struct FieldbusState {
    std::atomic<int32_t> FieldbusParamsPresent{0};  // a main unit reported a fieldbus parameter
    std::atomic<int32_t> FieldbusActive{0};         // the fieldbus module has control
    std::atomic<uint8_t> FbGlobal{0};
    std::atomic<uint8_t> FbGlobalPrev{0};
    std::atomic<uint32_t> FbDevCtrl{0};
    std::atomic<uint32_t> FbDevCtrlPrev{0};
    std::atomic<uint32_t> FbResetAlarms{0};

    // Every value back to its start value.
    void Reset();
};

// ---- the link ---------------------------------------------------------------------------
class DeviceLayerAccess;

struct DeviceLink {
    // The link serves the program whose state it is given: the devices wired
    // to it read and write the program's run, lost masks and refresh list
    // through Program, and its settings and the operator's session through
    // Settings and Session.
    // The devices post what the operator is to be shown to the program's
    // popup requests (Popups), and read the soft clock and the memory figures
    // from the service values it is given (Services).
    DeviceLink(ProgramState& program, PopupRequests& popups, PanelSettings& settings, UserSession& session,
               ServiceValues& services);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    WireState Wire;
    LinkTiming Timing;
    LinkCounters Counters;
    IoWordState IoWords;
    RemoteIoLink RemoteIo;
    BusRequests Bus;
    FieldbusState Fieldbus;
    MainUnitsState MainUnits;
    ProgramState& Program;
    PopupRequests& Popups;
    // The settings and the operator's session of the program that runs the
    // link, as its owner gives them; the devices wired to it read them here.
    PanelSettings& Settings;
    UserSession& Session;
    // The system services' values of that program: the soft clock that the
    // time-set frame and the daily work read, the memory figures that the
    // panel's own parameters show.
    ServiceValues& Services;

private:
    // Where the link keeps its device objects.
    std::unique_ptr<DeviceTables> m_pTables;

public:
    // The link's device objects (made and gone with it, the first to go).
    DeviceTables& Tables;
    // The link's state trace: while set, every change of a device's link
    // state and of its device state is traced with both names (a diagnostic
    // switch, off unless whoever runs the link sets it).
    std::atomic<int32_t> TraceStates{0};
    // The device layer's owner that runs the link (device/devicelayer.h),
    // whose all-devices command the link's devices give; set by the owner for
    // the link's life (null: a link without one).
    DeviceLayerAccess* Owner = nullptr;

    // Every part of its own back to its start value.
    void Reset();

    // ---- what the screens use ----
    // The screens name none of the parts above: they reach the program's
    // state, read the link's figures and give its requests through these, so
    // the parts can change without them.
    ProgramState& ServedProgram() const { return Program; }
    PopupRequests& ProgramPopups() const { return Popups; }
    PanelSettings& ProgramSettings() const { return Settings; }
    UserSession& OperatorSession() const { return Session; }
    DeviceTables& Devices() { return Tables; }
    // Whether the backplane's link is established and the backplane has
    // reported its port list.
    bool BackplaneReady() const;
    // Every main unit is looked for again (the System screen's rescan).
    void RequestRescanAllUnits();
    // One of the two links' message counters.
    uint32_t MessageCount(LinkMessageCount which) const;
};

// The device link's turn: its reply countdown armed and its next frame allowed.
void ArmReplyTimeout(LinkTiming& timing);
// The remote-I/O link's turn: its frame allowed, the device link's countdown stopped.
void ArmBelIoTurn(LinkTiming& timing);
