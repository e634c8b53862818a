// Link timing: the two turns on the bus, the reply countdowns, the hourly tick
// and each device's per-tick timer work (the sending of frames:
// device/transmit.cpp).
#include <algorithm>

#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "core/productid.h"

namespace {

// Counts an unsigned countdown down by one when it is above 0. True when this
// call took it to 0 ("it runs out"). A value the other thread stores in the
// meantime is never lost.
template <class T> bool CountDown(std::atomic<T>& counter) {
    T v = counter.load(std::memory_order_relaxed);
    while (v > 0) {
        if (counter.compare_exchange_weak(v, static_cast<T>(v - 1), std::memory_order_relaxed))
            return v == 1;
    }
    return false;
}

bool IsSettled(int32_t state) {
    return state != DEVSTATE_NOT_CONNECTED && state != DEVSTATE_LOST && state != DEVSTATE_RESTARTED;
}

}  // namespace

void LinkTiming::Reset() {
    for (auto* f : {&CommScanDevCntr, &ScanDevice, &QlxTurnActive, &ReplyWindowOpen, &BcstFramePending, &RxMsgTimeout,
                    &FrameSend, &FrameActive, &FrameTimeout, &BelIoTurnActive, &RtcBroadcastReq})
        f->store(0);
    FrameTOCntr = 0;
    HourTickCount = 0;
}

void LinkCounters::Reset() {
    for (auto* c : {&QlxMsgCount, &QlxMsgFeCount, &QlxMsgToCount, &BelIoMsgCount, &BelIoMsgRxCount, &BelIoMsgFeCount,
                    &BelIoMsgToCount})
        c->store(0);
    QlxFrameErrorCounted = 0;
}

void IoWordState::Reset() {
    OutputWord = 0;
    OutputWordSent = 0;
    OutputWordChanged = 1;
    RemoteInput1 = 0;
    FieldbusInput = 0;
}

// ---- turns of the bus ------------------------------------------------------------------

void ArmReplyTimeout(LinkTiming& timing) {
    timing.CommScanDevCntr = REPLY_COUNTDOWN_TICKS;
    timing.FrameTOCntr = 0;
    timing.RxMsgTimeout = 0;
    timing.ReplyWindowOpen = 0;
    timing.ScanDevice = 1;
    timing.QlxTurnActive = 1;
}

void ArmBelIoTurn(LinkTiming& timing) {
    timing.QlxTurnActive = 0;
    timing.CommScanDevCntr = 0;
    timing.FrameTimeout = 0;
    timing.FrameSend = 1;
    timing.BelIoTurnActive = 1;
}

void CommTimingTick(CZTDevice* device) {
    DeviceLink& link = device->Link();
    const uint16_t instance = DeviceParts::Identity(*device).m_nInstance;

    if (link.Timing.HourTickCount.fetch_add(1) + 1 > HOUR_TICKS) {
        link.Timing.HourTickCount = 0;
        link.Timing.RtcBroadcastReq = 1;
        CleanupOldFiles(L"\\STORAGECARD");
        DeleteOldParFiles();
    }

    if (link.Wire.TxBusy.load() != 0)
        return;

    if (link.Timing.FrameTOCntr.load() != 0) {
        if (CountDown(link.Timing.FrameTOCntr)) {
            link.Counters.BelIoMsgToCount.fetch_add(1);
            link.Timing.FrameSend = 0;
            link.Timing.FrameTimeout = 1;
            link.Timing.BelIoTurnActive = 0;
        }
    } else if (link.Timing.CommScanDevCntr.load() > 0) {
        const int32_t left = link.Timing.CommScanDevCntr.fetch_sub(1) - 1;
        if (left < REPLY_WINDOW_BELOW)
            link.Timing.ReplyWindowOpen = 1;
        if (left == 0) {
            if (link.Wire.RxFrameAvailable.load() != 0 || link.Wire.FramePending.load() == 0) {
                link.Timing.RxMsgTimeout = 1;
            } else if (link.Timing.BcstFramePending.load() == 0) {
                link.Timing.RxMsgTimeout = 1;
                link.Counters.QlxMsgToCount.fetch_add(1);
            }
            link.Timing.QlxTurnActive = 0;
        }
    }

    if (link.Timing.CommScanDevCntr.load() < 0) {
        TraceInst(">>>[COMM_SCAN_DEV_CNTR_ERROR]", instance);
        link.Timing.CommScanDevCntr = 1;
    }
}

// ---- diagnostics ------------------------------------------------------------------------

void DumpCommState(CZTDevice* device, int enabled, int timeoutCount) {
    if (!enabled || device == nullptr)
        return;
    DeviceLink& link = device->Link();
    const uint16_t inst = DeviceParts::Identity(*device).m_nInstance;
    TraceInst("==========", inst);
    TraceInst("  [COMM FramePending     =%d]", inst, link.Wire.FramePending.load());
    TraceInst("  [COMM TxBusy           =%d]", inst, link.Wire.TxBusy.load());
    TraceInst("  [COMM RxFrameAvailable =%d]", inst, link.Wire.RxFrameAvailable.load());
    TraceInst("  [COMM RxFrameError     =%d]", inst, link.Wire.RxFrameError.load());
    TraceInst("  [COMM BelIoFramePending=%d]", inst, link.Wire.BelIoFramePending.load());
    TraceInst("  [COMM BelIoRxFrameAvail=%d]", inst, link.Wire.BelIoRxFrameAvail.load());
    TraceInst("  [COMM BelIoRxFrameError=%d]", inst, link.Wire.BelIoRxFrameError.load());
    TraceInst("  [DEV ThreadState       =%S]", inst,
              ThreadStateName(DeviceParts::LinkState(*device).m_ThreadState.load()));
    TraceInst("  [DEV CommScanDevCntr   =%d]", inst, link.Timing.CommScanDevCntr.load());
    TraceInst("  [DEV ScanDevice        =%d]", inst, link.Timing.ScanDevice.load());
    TraceInst("  [DEV BcstFramePending  =%d]", inst, link.Timing.BcstFramePending.load());
    TraceInst("  [DEV RxMsgTimeout      =%d]", inst, link.Timing.RxMsgTimeout.load());
    TraceInst("  [DEV DevTimeoutCntr    =%d]", inst, timeoutCount);
    TraceInst("  [BELIO ThreadState     =%S]", inst, BelIoStateName(link.RemoteIo.BelIoThreadState.load()));
    TraceInst("  [BELIO FrameSend       =%d]", inst, link.Timing.FrameSend.load());
    TraceInst("  [BELIO FrameActive     =%d]", inst, link.Timing.FrameActive.load());
    TraceInst("  [BELIO FrameTimeout    =%d]", inst, link.Timing.FrameTimeout.load());
    TraceInst("  [BELIO FrameTOCntr     =%d]", inst, static_cast<int>(link.Timing.FrameTOCntr.load()));
    TraceInst("===================", inst);
}

// ---- per-device timer work --------------------------------------------------------------

namespace {

// The snapshot interval: nine ticks per unit of the setting (QID 22), from a
// setting of 5 on; below that, 90 ticks.
constexpr uint32_t kSnapshotTicksPerUnit = 9;
constexpr uint32_t kSnapshotLeastSetting = 5;
constexpr uint16_t kSnapshotDefaultTicks = 90;
constexpr uint16_t kShortestSnapshotTicks = SHORTEST_SNAPSHOT_TICKS;
static_assert(kShortestSnapshotTicks == kSnapshotLeastSetting * kSnapshotTicksPerUnit);
static_assert(kShortestSnapshotTicks <= kSnapshotDefaultTicks);

// The data-log interval: 5400 ticks per minute, 1 to 60 minutes.
constexpr uint32_t kDataLogTicksPerMinute = 5400;
constexpr uint32_t kShortestDataLogTicks = kDataLogTicksPerMinute;

// Whether a countdown needs its interval in this tick: to be cut to it, which
// only a countdown longer than the shortest interval can need, or to start
// again from it when it runs out now. Without it the tick neither cuts nor
// reloads (a countdown at 0 stays at 0), so the interval's lookup is left out.
template <class T> bool NeedsInterval(const TimerCountdown<T>& counter, T shortest) {
    const T v = counter.load(std::memory_order_relaxed);
    return v > shortest || v == 1;
}

// One tick of a countdown that runs out every interval: cut to the interval,
// counted down, and started again from it when it ran out (true then).
template <class T, class Interval> bool IntervalTick(TimerCountdown<T>& counter, T shortest, Interval interval) {
    T value = 0;  // not looked up yet
    if (NeedsInterval(counter, shortest)) {
        value = interval();
        counter.CutTo(value);
    }
    if (!counter.CountDown())
        return false;
    // The other thread may have started the countdown since the look.
    counter.Restart(value != 0 ? value : interval());
    return true;
}

}  // namespace

namespace {

// The record of QID 22. The window timer asks on most ticks, and a look over
// the records reads a cache line of each, so the look-up is kept while the
// list's count word is the one it was made at (every store of the count
// moves it, also a list read again under the same count) and the record
// there still is QID 22. A fresh look (each reload of the countdown) scans
// anyway.
const ParamRecord* SnapshotIntervalRecord(CZTDevice& dev, bool fresh) {
    KeptParamLookup& kept = DeviceParts::LinkState(dev).m_IntervalLookup;
    if (fresh)
        kept = KeptParamLookup{};
    const ParamRecord* rec = dev.TimerParamByQid(QID_GRAPHIC_REFRESH, kept);
    if (rec != nullptr && rec->QID != QID_GRAPHIC_REFRESH) {
        kept = KeptParamLookup{};
        rec = dev.TimerParamByQid(QID_GRAPHIC_REFRESH, kept);
    }
    return rec;
}

// The interval of the record's raw value (none: the default).
uint16_t SnapshotTicksOf(const ParamRecord* rec, uint32_t raw) {
    const uint32_t value = rec ? static_cast<uint16_t>(raw) : 0;
    if (value < kSnapshotLeastSetting)
        return kSnapshotDefaultTicks;
    // The countdown is 16 bits wide: a larger setting runs at the longest interval.
    return static_cast<uint16_t>(std::min<uint32_t>(value * kSnapshotTicksPerUnit, 0xFFFFu));
}

}  // namespace

uint16_t SnapshotIntervalTicks(CZTDevice& dev, bool fresh) {
    const ParamRecord* rec = SnapshotIntervalRecord(dev, fresh);
    return SnapshotTicksOf(rec, rec ? rec->LoadValue() : 0);
}

SnapshotIntervalSource SnapshotIntervalNow(CZTDevice& dev) {
    SnapshotIntervalSource s;
    // The count word first: a list stored after it is read no longer holds.
    s.listWord = DeviceParts::Params(dev).m_nParams.Word();
    s.record = SnapshotIntervalRecord(dev, false);
    s.value = s.record ? s.record->LoadValue() : 0;
    s.ticks = SnapshotTicksOf(s.record, s.value);
    return s;
}

uint32_t DataLogIntervalTicks(const PanelSettings& settings) {
    const uint32_t minutes = std::clamp<uint32_t>(settings.LogFileTimeInterval.load(), 1, 60);
    return minutes * kDataLogTicksPerMinute;
}

void CZTDevice::TimerDevHandler() {
    TimerDevHandler(LinkServices().SoftClock.Get());
}

void CZTDevice::TimerDevHandler(const SYSTEMTIME& now) {
    // A main unit whose rescan countdown runs out asks its link for its port
    // list again.
    if (m_nRescanCntr.CountDown()) {
        const uint8_t unit = m_nUnit;
        if (unit < MAIN_UNIT_COUNT)
            Link().MainUnits.RescanRequest[unit] = 1;
    }

    // A fieldbus frame that could not be forwarded is tried again when its
    // retry countdown runs out.
    if (m_nFwdRetryCntr.CountDown())
        m_bFwdPending = 1;

    const int32_t cls = m_nDeviceClass;
    const int32_t state = m_DevState;

    // Every 5 s, once the system is ready, a settled port device whose
    // reported mode differs from the requested one is asked again (to Run
    // only while the remote inputs allow it).
    if (m_nModeRetryCntr.CountDown()) {
        m_nModeRetryCntr.Restart(MODE_RETRY_TICKS);
        if (Link().Program.Run.SystemReady.load() != 0 && cls != DEVCLASS_BACKPLANE && IsSettled(state) &&
            m_bParamsValid.load() != 0) {
            const uint8_t requested = m_ControlByte & CONTROL_MODE_MASK;
            const uint8_t reported = m_StatusByte & STATUS_MODE_MASK;
            if (requested == CONTROL_MODE_STANDBY && reported != CONTROL_MODE_STANDBY) {
                TraceInst("[RETRY_SET_STANDBY_MODE]", m_nInstance);
                SetRunMode(0, 0, 0);
            } else if (requested == CONTROL_MODE_RUN && reported != CONTROL_MODE_RUN) {
                if (IsCountryV2() ||
                    (Link().IoWords.RemoteInput1.load() != 0 && Link().IoWords.FieldbusInput.load() != 0)) {
                    TraceInst("[RETRY_SET_RUN_MODE]", m_nInstance);
                    SetRunMode(1, 0, 0);
                }
            }
        }
    }

    // The daily work by the soft clock: at 23:55 the parameters of the last
    // warning, the last alarm and the running time are read again, at 23:57
    // the data log gets its end-of-day line.
    if (IsDailyWorkSecond(now)) {
        // Only a connected device has parameters to refresh; an empty port's
        // object keeps none for the device that is found there later.
        if (now.wMinute == 55 && IsSettled(state) && !m_bRefreshLastWarningReq.load() &&
            !m_bRefreshLastAlarmReq.load() && !m_bRefreshTimeRunningReq.load()) {
            m_bRefreshLastWarningReq = 1;
            m_bRefreshLastAlarmReq = 1;
            m_bRefreshTimeRunningReq = 1;
            if (m_nPID == PID_SENSOR) {
                for (AFlag& r : m_bRefreshQidReq)
                    r = 1;
            }
        } else if (now.wMinute == 57) {
            const ParamRecord* logging = GetParamByQid(QID_DATA_LOGGING);
            if (logging != nullptr && logging->LoadValue() != 0 && m_DataLog.IsEndOfDayLineEmpty()) {
                CString line;
                GetDailyParamLine(line);
                m_DataLog.SetEndOfDayLine(line);
            }
        }
    }

    // The backplane (instance 0) sums the output word on every tick.
    if (m_nInstance == 0)
        SumOutputWord();

    // Every 100 ms, the remote check.
    if (m_nRemIoCheckCntr.CountDown()) {
        m_nRemIoCheckCntr.Restart(REM_IO_CHECK_TICKS);
        RemoteCheck();
    }

    // The calibration countdown that the device screen's progress shows.
    if (cls == DEVCLASS_CHARGER || cls == DEVCLASS_NEUTRALISER)
        m_nCalibCntr.CountDown();

    // The trend's measured-value snapshot. A device without its link (lost, restarted
    // after a loss, or gone) sends no readings: its trend takes no snapshot
    // then, so that the last reading is not drawn on as if it were measured.
    // The interval's record is looked for afresh when the countdown reloads.
    const bool reload = m_nSnapshotCntr.load(std::memory_order_relaxed) == 1;
    if (IntervalTick(m_nSnapshotCntr, kShortestSnapshotTicks,
                     [this, reload] { return SnapshotIntervalTicks(*this, reload); })) {
        if (cls == DEVCLASS_SENSOR)
            m_bGraphDataChanged = 1;
        else if ((cls == DEVCLASS_CHARGER || cls == DEVCLASS_NEUTRALISER) && IsSettled(state))
            PushSnapshot();
    }

    // A data-log record at the interval of the settings, for a sensor or a
    // bar that is heard (neither lost nor restarted).
    if (IntervalTick(m_nDataLogCntr, kShortestDataLogTicks, [this] { return DataLogIntervalTicks(LinkSettings()); })) {
        const int32_t ds = m_DevState;
        if (ds != DEVSTATE_LOST && ds != DEVSTATE_RESTARTED) {
            if (cls == DEVCLASS_SENSOR)
                WriteSensorRecord();
            else if (cls == DEVCLASS_CHARGER || cls == DEVCLASS_NEUTRALISER)
                WriteBarRecord();
        }
    }

    // The countdown of the link states that wait a while before they go on.
    m_nWaitCntr.CountDown();
}

void CZTDevice::RemoteCheck() {
    const int32_t cls = m_nDeviceClass;
    const int32_t state = m_DevState;
    const uint8_t status = m_StatusByte;
    if (cls == DEVCLASS_NONE || cls == DEVCLASS_SENSOR || cls == DEVCLASS_BACKPLANE || cls == DEVCLASS_PANEL ||
        cls == DEVCLASS_ANALOG_DEVICE || !IsSettled(state) || (status & STATUS_MODE_MASK) != CONTROL_MODE_RUN ||
        m_bParamsValid.load() == 0)
        return;
    const uint8_t pid = m_nPID;
    KeptParamLookup* kept = m_RemoteCheckLookups;
    const ParamRecord* remoteCheck = TimerParamByQid(QID_REMOTE_CHECK, kept[0]);
    const ParamRecord* singleShot =
        pid == PID_CHARGER_81 ? TimerParamByQid(QID_CHARGE_PULSE_SINGLE_SHOT, kept[1]) : nullptr;
    const bool skip =
        (remoteCheck != nullptr && remoteCheck->LoadValue() == 0) ||
        (singleShot != nullptr && singleShot->LoadValue() != 0) || (pid == PID_SENSOR && !TimerIsCountryV2(kept[2])) ||
        ((status & STATUS_ALARM) && (m_AlarmMask & 0x4u)) || ((status & STATUS_WARNING) && (m_WarningMask & 0x80u));
    if (skip)
        return;
    const bool expected = (IsBarOrExBar(pid) && !TimerIsCountryV2(kept[2])) ||
                          (status & (STATUS_REMOTE_ON | STATUS_HV_OK)) == (STATUS_REMOTE_ON | STATUS_HV_OK);
    if (((Link().IoWords.RemoteInput1.load() != 0) != expected || Link().IoWords.FieldbusInput.load() != 0) &&
        Link().Settings.IBusHiSpeedRemIo.load() == 0 && m_bTurnSinceControl.load() != 0)
        m_bSetControlReq = 1;
}

void CZTDevice::SumOutputWord() {
    // The alarm and warning of the port devices, but alarm alone while any
    // device is on the lost list; all-running when neither is set and the
    // backplane is online with its port list known, the system ready and
    // not exiting. The word's other bits stay as they are.
    DeviceLink& link = Link();
    uint16_t alerts = PortAlerts();
    if (link.Program.Lost.AnyLost())
        alerts = OUTPUT_ALARM;
    const bool allRunning = alerts == 0 && link.MainUnits.Backplane0Online.load() &&
                            link.MainUnits.Backplane0PortsKnown.load() && link.Program.Run.SystemReady.load() &&
                            !link.Program.Run.AppExitRequest.load();
    const uint16_t others = link.IoWords.OutputWord.load() & ~(OUTPUT_ALARM | OUTPUT_WARNING | OUTPUT_ALL_RUNNING);
    const auto word = static_cast<uint16_t>(others | alerts | (allRunning ? OUTPUT_ALL_RUNNING : 0));
    link.IoWords.OutputWord = word;
    if (word != link.IoWords.OutputWordSent.load()) {
        link.IoWords.OutputWordSent = word;
        link.IoWords.OutputWordChanged = 1;
    }
}

uint16_t CZTDevice::PortAlerts() const {
    // The walk reads only watched fields (the units' port slots, each port
    // device's state and status): its answer is kept with the count of
    // device changes it was made at, and walked again only after the count
    // moved. On most ticks nothing changed, and the answer costs two loads.
    KeptAnswer& keptAlerts = Link().IoWords.PortAlertsKept;
    const uint32_t changes = DeviceStateChanges().load(std::memory_order_acquire);
    if (const int kept = keptAlerts.At(changes); kept >= 0)
        return static_cast<uint16_t>(kept);
    // In the unit table's order, the first port device that is lost or
    // alarming gives the alarm, the first that restarted the warning, and
    // either ends the walk; a warning bit before it gives the warning too.
    uint16_t alerts = 0;
    const DeviceTables& tables = Link().Tables;
    for (int e = MAIN_UNIT_COUNT; e < UNIT_TABLE_SIZE; ++e) {
        const CZTDevice* d = tables.UnitTable[e].Device();
        if (d == nullptr)
            continue;
        const int32_t state = d->m_DevState;
        const uint8_t status = d->m_StatusByte;
        if (state == DEVSTATE_LOST || (status & STATUS_ALARM)) {
            alerts |= OUTPUT_ALARM;
            break;
        }
        if (state == DEVSTATE_RESTARTED) {
            alerts |= OUTPUT_WARNING;
            break;
        }
        if (status & STATUS_WARNING)
            alerts |= OUTPUT_WARNING;
    }
    keptAlerts.Keep(changes, alerts);
    return alerts;
}
