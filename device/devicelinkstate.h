// DeviceLinkState: the link state machine's own state for one device object: the
// serial port, the link state, the frame last sent, the reply counters and
// the countdowns of the device's timer work.
//
// Writers: the poll thread's link steps; the window timer (the device's
// timer work on the user-interface thread) steps the countdowns, which the
// link steps start (TimerCountdown).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "device/deviceflag.h"
#include "device/deviceparams.h"
#include "device/frames.h"

class CCom;
struct DeviceLink;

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
// The trace name of a state, its own name (from its row of the link's
// states, device/commthread_impl.h); a value that is no state gives
// "THREAD_STATE_???".
const wchar_t* ThreadStateName(int32_t state);

// The window timer's ticks between two looks at a device's reported mode (5 s).
constexpr uint16_t MODE_RETRY_TICKS = 500;
// The window timer's ticks between two remote checks of a running device (100 ms).
constexpr uint8_t REM_IO_CHECK_TICKS = 10;
// The window timer's ticks of an extension box's rescan wait of `seconds`
// (the setting RescanExtBoxTimer, taken as main.cfg gives it): a time past
// what the 16-bit countdown holds waits as long as it holds (655.35 s)
// rather than wrapping to a short wait.
constexpr uint16_t ExtBoxRescanTicks(uint32_t seconds) {
    return static_cast<uint16_t>(seconds > 0xFFFFu / 100u ? 0xFFFFu : seconds * 100u);
}

// Where a countdown of a device object's timer work tells the window timer
// that it was started while the window timer has the object aside: the
// object's bit in the timer's mask of objects started (its book of the
// objects aside, TimerAside). The object's TimerStartsRef points to it while
// the object is aside and is null otherwise (a start on an object the timer
// works on anyway is not told). The window timer takes the objects told up
// again on its next tick.
struct TimerStartSink {
    std::atomic<uint64_t>* started = nullptr;
    uint64_t bit = 0;
};
using TimerStartsRef = std::atomic<const TimerStartSink*>;

// A countdown's word: the value in its low half and the number of starts in
// its high half, so that the window timer can tell a value another thread
// stored from the one it left there itself, even when the two are equal.
// What the window timer does with any countdown of an object it sets aside
// and takes up again, whatever the countdown's width.
class CountdownWord {
public:
    CountdownWord(uint32_t initial, const TimerStartsRef& starts) : m_word(initial), m_pStarts(&starts) {}
    CountdownWord(const CountdownWord&) = delete;
    CountdownWord& operator=(const CountdownWord&) = delete;

    // The whole word (value and start count), as the window timer keeps it
    // for an object it sets aside.
    uint64_t Word() const { return m_word.load(std::memory_order_acquire); }
    // Counted down by ticks at once from the word kept, unless it was
    // started since (the started value stands then).
    void CatchUp(uint64_t kept, uint32_t ticks) {
        m_word.compare_exchange_strong(kept, kept - ticks, std::memory_order_relaxed);
    }
    // Run out from the word kept and started again from value by the timer
    // (the start count kept), unless it was started since: false then, and
    // the word is left as it is.
    bool ReloadFrom(uint64_t kept, uint32_t value) {
        return m_word.compare_exchange_strong(kept, (kept & ~kValueMask) | value, std::memory_order_relaxed);
    }
    static uint32_t ValueOf(uint64_t word) { return static_cast<uint32_t>(word & kValueMask); }

protected:
    static constexpr uint64_t kValueMask = 0xFFFFFFFFu;
    static constexpr uint64_t kOneStart = uint64_t{1} << 32;
    std::atomic<uint64_t> m_word;
    const TimerStartsRef* m_pStarts;
};

// A countdown of the timer work: started (a value stored) by the link steps,
// a reset or a test, counted down by the window timer. Each start counts in
// the word's high half and is told to the object's TimerStartsRef. The
// timer's own restarts (a reload when the countdown ran out, a cut to its
// interval) keep the start count.
template <class T> class TimerCountdown : public CountdownWord {
public:
    static_assert(sizeof(T) <= sizeof(uint32_t));
    TimerCountdown(T initial, const TimerStartsRef& starts) : CountdownWord(initial, starts) {}

    T load(std::memory_order order = std::memory_order_seq_cst) const {
        return static_cast<T>(m_word.load(order) & kValueMask);
    }
    operator T() const { return load(); }
    // A start: the value with the next start count, and the window timer
    // told when it has the object aside. Returns the value, as an atomic's
    // store does.
    T operator=(T value) {
        // Sequentially consistent, as the window timer's store of where to
        // tell and its look at the countdowns when it sets the object
        // aside: either it sees this value, or this sees where to tell.
        uint64_t w = m_word.load(std::memory_order_relaxed);
        while (!m_word.compare_exchange_weak(w, ((w & ~kValueMask) + kOneStart) | value)) {
        }
        if (const TimerStartSink* sink = m_pStarts->load())
            sink->started->fetch_or(sink->bit, std::memory_order_release);
        return value;
    }

    // ---- the window timer's own ----
    // One tick down when above 0; true when this call took it to 0. A start
    // of the other thread meanwhile is never lost.
    bool CountDown() {
        uint64_t w = m_word.load(std::memory_order_relaxed);
        while ((w & kValueMask) != 0) {
            if (m_word.compare_exchange_weak(w, w - 1, std::memory_order_relaxed))
                return (w & kValueMask) == 1;
        }
        return false;
    }
    // The value set again (a reload, a cut), the start count kept.
    void Restart(T value) {
        uint64_t w = m_word.load(std::memory_order_relaxed);
        while (!m_word.compare_exchange_weak(w, (w & ~kValueMask) | value, std::memory_order_relaxed)) {
        }
    }
    // Cut to interval when longer.
    void CutTo(T interval) {
        uint64_t w = m_word.load(std::memory_order_relaxed);
        while ((w & kValueMask) > interval &&
               !m_word.compare_exchange_weak(w, (w & ~kValueMask) | interval, std::memory_order_relaxed)) {
        }
    }
};

struct DeviceLinkState {
    CCom* m_pCom = nullptr;
    DeviceLink* m_pLink = nullptr;  // the panel's link the device is wired to
    std::atomic<int32_t> m_ThreadState{THREAD_STATE_INIT};
    AFlag m_bCheckPaired{0};
    AFlag m_bMsgPending{0};
    std::atomic<uint8_t> m_DevTimeoutCntr{0};
    // Replies in a row that the waiting state could not use (see the link step).
    std::atomic<uint8_t> m_nUnusableReplyCntr{0};
    // Time-outs of a restarted device since the last frame it sent: its
    // requests, which start m_DevTimeoutCntr anew, leave this one counting.
    std::atomic<uint8_t> m_nRestartTimeoutCntr{0};
    AFlag m_bBackplaneLost{0};
    QlxFrame m_TxFrame{};
    // Set when the link gives the device a turn for other work than its
    // control byte, cleared when the device acknowledges a control byte. The
    // remote-input check sends the byte again only after such a turn: on a
    // busy bus its 10 ticks are shorter than the time between two turns of
    // the device, and its re-sends would otherwise take every turn, so that
    // polls, writes and engineering messages never went out.
    AFlag m_bTurnSinceControl{1};
    // Where a countdown start is told to the window timer while it has the
    // object aside (set by the device layer that times the object), before
    // the countdowns that tell it.
    TimerStartsRef m_pTimerStarts{nullptr};
    // The countdowns the window timer steps on every tick sit together, so
    // a tick's pass over the devices touches few cache lines of each.
    TimerCountdown<uint16_t> m_nRescanCntr{0, m_pTimerStarts};
    TimerCountdown<uint16_t> m_nModeRetryCntr{MODE_RETRY_TICKS, m_pTimerStarts};
    TimerCountdown<uint8_t> m_nFwdRetryCntr{0, m_pTimerStarts};
    TimerCountdown<uint8_t> m_nWaitCntr{0, m_pTimerStarts};
    TimerCountdown<uint16_t> m_nCalibCntr{0, m_pTimerStarts};
    TimerCountdown<uint16_t> m_nSnapshotCntr{0, m_pTimerStarts};
    TimerCountdown<uint32_t> m_nDataLogCntr{0, m_pTimerStarts};
    TimerCountdown<uint8_t> m_nRemIoCheckCntr{0, m_pTimerStarts};
    // The countdowns whose part of the timer work waits for them to run out:
    // every one but the calibration's, which counts for some device classes
    // only. The window timer keeps their words while it has the object aside.
    // The remote check's is the last: the window timer runs its check in
    // place for an object aside (TimerAside::CheckInPlace).
    static constexpr int kWaitingCountdowns = 7;
    static constexpr int kRemoteCheckCountdown = kWaitingCountdowns - 1;
    std::array<CountdownWord*, kWaitingCountdowns> WaitingCountdowns() {
        return {&m_nRescanCntr,   &m_nModeRetryCntr, &m_nFwdRetryCntr,  &m_nWaitCntr,
                &m_nSnapshotCntr, &m_nDataLogCntr,   &m_nRemIoCheckCntr};
    }
    // The window timer's look-up of the snapshot interval's record (QID 22),
    // its own.
    KeptParamLookup m_IntervalLookup;
    // The remote check's look-ups of its records (the remote-check switch,
    // QID 63 and the country version's), the window timer's own.
    KeptParamLookup m_RemoteCheckLookups[3];
};
