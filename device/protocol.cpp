// The application layer of the device bus: the interpretation of every reply
// into the device object (the requests and their data: device/transmit.cpp).
//
// All of it runs on the poll thread inside one link step of the device. The
// reply is read once from QlxRxFrame and judged against m_TxFrame, the last
// frame sent to this device. Nothing here writes outside the device's tables:
// indexes, counts and texts from the bus are bounded before use.
#include "device/protocol.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/catalog.h"
#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/measured.h"
#include "device/refreshlist.h"
#include "device/ztdevice.h"
#include "core/productid.h"

namespace {

// The first data byte of a GET_PARAM reply says which part of a record it carries. TakeParam
// refuses a byte above GET_PARAM_PROPERTIES.
constexpr uint8_t GET_PARAM_VALUE = 0;
constexpr uint8_t GET_PARAM_NAME = 1;
constexpr uint8_t GET_PARAM_UNITS = 2;
constexpr uint8_t GET_PARAM_PROPERTIES = 3;
// Stands in the index byte, not the part byte: the reply names no record but marks the end of the
// device's list.
constexpr uint8_t GET_PARAM_LAST = 255;

// 100 ticks make the one second that ArmFirstMeasurement waits, so a tick is 10 ms.
constexpr uint16_t FIRST_MEASURE_TICKS = 100;

struct ReplyName {
    uint8_t command;
    const wchar_t* name;
};
// This table does two jobs: it names the replies for the mismatch text, and a row here also puts a
// reply under the fit check, because QlxReplyHasFitCheck only looks for a name. A new row
// therefore needs a matching rule in QlxReplyFits unless the request has the same command. The raw
// sensor replies share the names of the plain ones.
constexpr ReplyName kReplyNames[] = {
    {QLX_MSGID_GET_VERSION, L"GET_VERSION"},
    {QLX_MSGID_SET_PARAM, L"SET_PARAM"},
    {QLX_MSGID_GET_PARAM, L"GET_PARAM"},
    {QLX_MSGID_SET_RTC, L"SET_RTC"},
    {QLX_MSGID_GET_DEVICE_NAME, L"GET_DEVICE_NAME"},
    {QLX_MSGID_SET_SYSTEM_IDENT, L"SET_SYSTEM_IDENT"},
    {QLX_MSGID_GET_SYSTEM_IDENT, L"GET_SYSTEM_IDENT"},
    {QLX_MSGID_SET_CONTROL, L"SET_CONTROL"},
    {QLX_MSGID_GET_STATUS, L"GET_STATUS"},
    {QLX_MSGID_GET_MEASURED_DATA_NEG, L"GET_MEASURED_DATA_NEG"},
    {QLX_MSGID_GET_MEASURED_DATA_POS, L"GET_MEASURED_DATA_POS"},
    {QLX_MSGID_GET_SENSOR_DATA0_7, L"GET_SENSOR_DATA0_7"},
    {QLX_MSGID_GET_SENSOR_DATA8_15, L"GET_SENSOR_DATA8_15"},
    {QLX_MSGID_ENGINEERING, L"ENGINEERING"},
    {QLX_MSGID_GET_SENSOR_DATA0_7_RAW, L"GET_SENSOR_DATA0_7"},
    {QLX_MSGID_GET_SENSOR_DATA8_15_RAW, L"GET_SENSOR_DATA8_15"},
    {QLX_TESTPCB_MSGID_MEASURED_DATA, L"QLX_TESTPCB_MSGID_MEASURED_DATA"},
    {QLX_BP_MSGID_SET_SHIFTREG, L"BP_SET_SHIFTREG"},
    {QLX_MSGID_REST_FACT_SET, L"REST_FACT_SET"},
};

// The mismatch event: the text of TID 1920 with the reply's name and the
// request command, traced and recorded at WRN. For GET_PARAM the event is
// recorded once per initialisation, the trace line every time.
void ReportMismatch(CZTDevice& d, uint8_t reply, uint8_t request) {
    if (reply == QLX_MSGID_SET_CONTROL)
        TraceInst("[GHOSTING3???] %S", DeviceParts::Identity(d).m_nInstance,
                  ThreadStateName(DeviceParts::LinkState(d).m_ThreadState.load()));
    // The name is not null here: InterpretRxQlxMsg reports only replies with a row in kReplyNames,
    // and the reconnect path only the version and the device name, which both have one.
    CString text;
    text.FormatRuntime(TIDStringDefault(TID_REPLY_INVALID_MSGID).GetString(), QlxReplyName(reply),
                       static_cast<unsigned>(request));
    TraceInst(" %S", DeviceParts::Identity(d).m_nInstance, text);
    if (reply == QLX_MSGID_GET_PARAM) {
        // The exchange tests and sets the flag in one step: the first mismatch gets 0 back and
        // goes on to the event, later ones get 1 and stop after the trace.
        if (DeviceParts::Params(d).m_bParamErrorLogged.exchange(1) != 0)
            return;
    }
    d.AddEvent(EVENT_WRN, text);
}

// After an initialisation (both countdowns at 0): the first snapshot and the
// first data-log record one second after the device reported its values.
void ArmFirstMeasurement(CZTDevice& d) {
    // Measured replies keep coming and call this again; requiring both counts at 0 keeps them from
    // restarting a countdown that is still running.
    if (DeviceParts::LinkState(d).m_nSnapshotCntr.load() == 0 && DeviceParts::LinkState(d).m_nDataLogCntr.load() == 0) {
        DeviceParts::LinkState(d).m_nSnapshotCntr = FIRST_MEASURE_TICKS;
        DeviceParts::LinkState(d).m_nDataLogCntr = FIRST_MEASURE_TICKS;
    }
}

}  // namespace

// ---- tables ---------------------------------------------------------------------

const VersionOptionEntry VersionOptionTable[VERSION_OPTION_ROWS] = {
    {PID_CHARGER_81, 'V', 1, 2, 2, 0, OPTION_FACTORY_RESTORE},
    {PID_CHARGER_82, 'V', 1, 0, 2, 0, OPTION_FACTORY_RESTORE},
    {PID_DREVAN, 'V', 2, 0, 6, 0, OPTION_FACTORY_RESTORE},
    {PID_TALMOR, 'V', 0, 0, 0, 0, OPTION_FACTORY_RESTORE},
    {PID_SENSOR, 'V', 1, 0, 3, 0, OPTION_FIELDBUS_RUN},
    {PID_BAR, 'V', 1, 0, 7, 0, OPTION_FIELDBUS_RUN},
    {PID_DREVAN, 'V', 2, 0, 10, 0, OPTION_FIELDBUS_RUN},
    {PID_TALMOR, 'V', 1, 0, 3, 0, OPTION_FIELDBUS_RUN},
};

// Takes a version only when all four fields are read, first with dots and then with underscores:
// "V1.2.10" and "V1_2_10" both give V, 1, 2, 10. A null or unreadable text gives a default
// ParsedVersion, not a half-filled one.
ParsedVersion ParseVersionText(const char* text) {
    ParsedVersion v;
    if (!text)
        return v;
    char letter = '?';
    unsigned major = 0, minor = 0, build = 0;
    if (std::sscanf(text, "%c%u.%u.%u", &letter, &major, &minor, &build) != 4) {
        // On "V1_2_10" the dotted try stops with the letter and major already written, so the
        // second try starts from fresh values.
        letter = '?';
        major = minor = build = 0;
        if (std::sscanf(text, "%c%u_%u_%u", &letter, &major, &minor, &build) != 4)
            return ParsedVersion{};
    }
    v.letter = letter;
    v.major = major;
    v.minor = minor;
    v.build = build;
    return v;
}

// Collects the option bits of the rows that apply, so one product can gain several options from
// separate rows. Letter 'E' gets the options of every row whatever the product id, but a product
// id of 0 gets none.
uint32_t VersionOptions(uint8_t pid, const ParsedVersion& v) {
    uint32_t options = 0;
    if (pid == 0)
        return 0;
    for (const VersionOptionEntry& row : VersionOptionTable) {
        bool applies = v.letter == 'E';
        if (!applies && row.pid == pid && static_cast<unsigned char>(v.letter) == row.letter) {
            // Compares major, minor and build as numbers, in that order: a row for 2.0.6 accepts
            // 2.0.6, 2.0.10 and 2.1.0 but not 2.0.5 or 1.9.9.
            applies = v.major > row.major || (v.major == row.major && v.minor > row.minor) ||
                      (v.major == row.major && v.minor == row.minor && v.build >= row.build);
        }
        if (applies)
            options |= row.options;
    }
    return options;
}

// Returns null for a command without a row, which QlxReplyHasFitCheck reads as "no check".
const wchar_t* QlxReplyName(uint8_t command) {
    for (const ReplyName& r : kReplyNames)
        if (r.command == command)
            return r.name;
    return nullptr;
}

bool QlxReplyHasFitCheck(uint8_t command) {
    return QlxReplyName(command) != nullptr;
}

// Whether a reply answers the request last sent. Status, measured and sensor replies may also
// answer a BUMP, and a raw sensor reply answers the plain sensor request of the same half. A
// command without a row in kReplyNames gives false here, so InterpretRxQlxMsg asks
// QlxReplyHasFitCheck first.
bool QlxReplyFits(uint8_t reply, uint8_t request) {
    switch (reply) {
    case QLX_MSGID_GET_STATUS:
    case QLX_MSGID_GET_MEASURED_DATA_NEG:
    case QLX_MSGID_GET_MEASURED_DATA_POS:
    case QLX_TESTPCB_MSGID_MEASURED_DATA:
        return request == reply || request == QLX_MSGID_BUMP;
    case QLX_MSGID_GET_SENSOR_DATA0_7:
    case QLX_MSGID_GET_SENSOR_DATA0_7_RAW:
        return request == QLX_MSGID_GET_SENSOR_DATA0_7 || request == QLX_MSGID_BUMP;
    case QLX_MSGID_GET_SENSOR_DATA8_15:
    case QLX_MSGID_GET_SENSOR_DATA8_15_RAW:
        return request == QLX_MSGID_GET_SENSOR_DATA8_15 || request == QLX_MSGID_BUMP;
    default:
        return QlxReplyHasFitCheck(reply) && request == reply;
    }
}

// Copies text from the data area, starting at byte first, up to a zero byte, maxChars characters
// or the end of the area, whichever comes first. The terminator is written even for an empty text,
// so out needs room for maxChars + 1 characters. Returns the length without the terminator.
std::size_t QlxDataText(const QlxFrame& f, std::size_t first, std::size_t maxChars, char* out) {
    std::size_t n = 0;
    while (n < maxChars && first + n < QLX_DATA_SIZE) {
        const uint8_t c = f[QLX_POS_DATA + first + n];
        if (c == 0)
            break;
        out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    return n;
}

// ---- the reply interpreter ----------------------------------------------------------

namespace {

// Reply 1: the version text and the option bits it grants.
void TakeVersion(CZTDevice& d, const QlxFrame& f) {
    // Only the answer to the reread itself ends the operator's request: a
    // version read on the way to connecting, answered after the operator
    // asked, leaves it for the command loop.
    if (DeviceParts::LinkState(d).m_ThreadState.load() == THREAD_STATE_REREAD_VERSION_WAIT4REPLY)
        DeviceParts::Requests(d).m_bRereadVersionReq = 0;
    // Holds the whole data area plus a terminator for the trace; the text stored below is cut to
    // PARAM_TEXT_MAX.
    char wire[QLX_DATA_SIZE + 1];
    QlxDataText(f, 0, QLX_DATA_SIZE, wire);
    TraceInst("DEV[%02X][VERSION][%s]%S", DeviceParts::Identity(d).m_nInstance, f[QLX_POS_UNIT], wire, L"");
    QlxDataText(f, 0, PARAM_TEXT_MAX, DeviceParts::Identity(d).m_szVersion);
    const ParsedVersion v = ParseVersionText(DeviceParts::Identity(d).m_szVersion);
    // The options follow from the stored version and the product id together, so the product id
    // must be known before this reply is taken.
    const uint32_t options = VersionOptions(DeviceParts::Identity(d).m_nPID.load(), v);
    DeviceParts::Identity(d).m_nOptions = options;
    TraceInst("[PID=%02X][VERSION=%c%u.%u.%u][OPTIONS==0x%08lX]", DeviceParts::Identity(d).m_nInstance,
              DeviceParts::Identity(d).m_nPID.load(), v.letter, v.major, v.minor, v.build, options);
}

// Reply 7: the device name.
void TakeName(CZTDevice& d, const QlxFrame& f) {
    char wire[QLX_DATA_SIZE + 1];
    QlxDataText(f, 0, QLX_DATA_SIZE, wire);
    TraceInst("DEV[%02X][DEV_NAME][%s]%S", DeviceParts::Identity(d).m_nInstance, f[QLX_POS_UNIT], wire, L"");
    // The text is completed and terminated in a local buffer before StoreName gets it, so the
    // stored name is not built up from the frame character by character.
    char name[DEVICE_NAME_CHARS] = {};
    QlxDataText(f, 0, PARAM_TEXT_MAX, name);
    DeviceParts::Identity(d).StoreName(name);
    DeviceParts::Status(d).m_bStateChanged1 = 1;
    DeviceParts::Status(d).m_bStatusHasChanged = 1;
}

// Closes the reading of the parameter list, on a properties reply with index 255. The thread state
// moves on to setting the run mode last, after the records are marked valid, the limits are
// applied and an analog device has its running state.
void EndOfParamList(CZTDevice& d) {
    DeviceLink& link = d.Link();
    DeviceParts::Params(d).m_bParamsValid = 1;
    DeviceParts::Status(d).m_bNameHasChanged = 1;
    d.ApplyTypeVersionLimits();
    if (DeviceParts::Identity(d).m_nDeviceClass.load() == DEVCLASS_BACKPLANE)
        link.IoWords.OutputWordChanged = 1;
    d.SetMsgPending(0);
    if (DeviceParts::Identity(d).m_nDeviceClass.load() == DEVCLASS_ANALOG_DEVICE) {
        // An analog device reports no mode of its own: it runs once it is read.
        d.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Status(d).m_StatusByte = CONTROL_MODE_RUN;
        DeviceParts::Status(d).m_bStateChanged1 = 1;
        DeviceParts::Status(d).m_bStatusHasChanged = 1;
    }
    TraceInst("[COMM_THREAD][RD_PARAMS][READY]\n", DeviceParts::Identity(d).m_nInstance);
    d.SetThreadState(THREAD_STATE_SET_RUNMODE);
}

// An end mark on a name, units or value reply is only recorded as a debug event and ends the
// pending message. Unlike EndOfParamList, it neither marks the records valid nor moves the thread
// state.
void LastParamOnText(CZTDevice& d, uint16_t tid) {
    const CString text = TIDStringDefault(tid);
    TraceInst(" %S", DeviceParts::Identity(d).m_nInstance, text);
    d.AddEvent(EVENT_DBG, text);
    d.SetMsgPending(0);
}

// Fills the describing fields of one record and counts it. The caller has already checked that
// index is below 150 and not counted before.
void TakeProperties(CZTDevice& d, const QlxFrame& f, uint8_t index) {
    // A reference to the stored record, not a copy: the checks after the edit see the new QID and
    // TYPE.
    const ParamRecord& r = DeviceParts::Params(d).m_Params[index];
    {
        std::lock_guard guard(d.ParamLock());
        d.EditRecord(index, [&f, index](ParamRecord& p) {
            p.INDEX = index;
            p.TYPE = QlxData(f, 2);
            p.QID = QlxData(f, 3);
            p.VIEW_AS = QlxData(f, 4);
            p.RD_WR = QlxData(f, 5);
            p.NR_OF_ELEM = QlxData(f, 6);
            // Default, minimum and maximum are 32-bit values with the low byte first: data bytes
            // 10 27 00 00 (hex) give 10000. Data byte 7 is not read.
            p.StoreDefault(QlxDataLE32(f, 8));
            p.StoreMin(QlxDataLE32(f, 12));
            p.StoreMax(QlxDataLE32(f, 16));
        });
    }
    // On a sensor, the running time and the records in the refresh range must have one of four
    // time types. Another type gives a warning event, but the record is kept and counted all the
    // same.
    if (DeviceParts::Identity(d).m_nPID.load() == PID_SENSOR &&
        (r.QID == QID_TIME_RUNNING || (r.QID >= REFRESH_QID_FIRST && r.QID < REFRESH_QID_FIRST + REFRESH_QID_COUNT))) {
        const int32_t t = r.TYPE;
        if (t != PARAM_TYPE_RUNTIME && t != PARAM_TYPE_TIMESPAN && t != PARAM_TYPE_RUNTIME_BE &&
            t != PARAM_TYPE_TIMESPAN_BE) {
            CString text;
            text.FormatRuntime(TIDStringDefault(TID_CONFLICTING_SETTINGS).GetString(), static_cast<unsigned>(index),
                               static_cast<unsigned>(r.QID), static_cast<unsigned>(r.VIEW_AS),
                               static_cast<unsigned>(r.TYPE));
            TraceInst("DEV[%02X].Param %S", DeviceParts::Identity(d).m_nInstance, f[QLX_POS_UNIT], text);
            d.AddEvent(EVENT_WRN, text);
        }
    }
    // Raised by one for each accepted properties reply, after the fields are stored. TakeParam
    // compares the next index with this count.
    d.SetRecordCount(static_cast<uint16_t>(DeviceParts::Params(d).m_nParams.load() + 1));
}

// The record's own TYPE decides how the bytes are read, so the properties reply must have been
// taken before the value. The value starts at data byte 2, behind the part and index bytes. Runs
// under the record lock, inside EditRecord.
void TakeValue(ParamRecord& r, const QlxFrame& f) {
    const int32_t t = r.TYPE;
    if (IsTextParamType(t)) {
        // A text has no number, so the numeric value gets a fixed mark and the characters go to
        // TEXTVALUE.
        r.StoreValue(PARAM_TEXT_VALUE_MARK);
        // The element count came from the device in the properties reply; it is held between 0 and
        // PARAM_TEXT_MAX so that the copy stays inside TEXTVALUE.
        int n = r.NR_OF_ELEM;
        if (n < 0)
            n = 0;
        if (n > PARAM_TEXT_MAX)
            n = PARAM_TEXT_MAX;
        for (int i = 0; i < n; ++i)
            r.TEXTVALUE[i] = QlxData(f, 2 + static_cast<std::size_t>(i));
        // Ends a text that fills all PARAM_TEXT_MAX characters.
        r.TEXTVALUE[PARAM_TEXT_MAX] = 0;
    } else if (IsTime7ParamType(t)) {
        // Time values are kept as single bytes in the order of the wire and not joined into a
        // number.
        for (int i = 0; i < PARAM_VALUE_BYTES; ++i)
            r.SetValueByte(i, QlxData(f, 2 + static_cast<std::size_t>(i)));
    } else if (IsTime4ParamType(t)) {
        // This kind of time has only four bytes; the value bytes behind them are not written.
        for (int i = 0; i < 4; ++i)
            r.SetValueByte(i, QlxData(f, 2 + static_cast<std::size_t>(i)));
    } else {
        r.StoreValue(QlxDataLE32(f, 2));
    }
}

// Reply 3. S and I come from the reply itself. An index that names no record
// (150 to 254) and a properties reply that would count a record twice or
// beyond the 150 are refused (result 0) and traced; nothing is stored.
int TakeParam(CZTDevice& d, const QlxFrame& f) {
    DeviceLink& link = d.Link();
    const uint8_t sub = QlxData(f, 0);
    const uint8_t index = QlxData(f, 1);
    if (sub > GET_PARAM_PROPERTIES)
        return 0;
    // 255 passes although it is above 149, because it is the end mark and is handled in each case
    // before it could be used as an index.
    if (index != GET_PARAM_LAST && index >= PARAM_RECORDS_PER_DEVICE) {
        TraceInst("DEV[%02X][GET_PARAM(%u)][INDEX=%u][NO_SUCH_RECORD]", DeviceParts::Identity(d).m_nInstance,
                  f[QLX_POS_UNIT], static_cast<unsigned>(sub), static_cast<unsigned>(index));
        return 0;
    }
    switch (sub) {
    case GET_PARAM_PROPERTIES:
        if (index == GET_PARAM_LAST) {
            EndOfParamList(d);
            return 1;
        }
        // An index below the count was stored already. With 12 records counted, a reply for index
        // 11 is refused and one for index 12 is taken; at 150 counted records each further one is
        // refused.
        if (index < DeviceParts::Params(d).m_nParams.load() ||
            DeviceParts::Params(d).m_nParams.load() >= PARAM_RECORDS_PER_DEVICE) {
            TraceInst("DEV[%02X][GET_PARAM(3)][INDEX=%u][COUNT=%u][REPEATED]", DeviceParts::Identity(d).m_nInstance,
                      f[QLX_POS_UNIT], static_cast<unsigned>(index),
                      static_cast<unsigned>(DeviceParts::Params(d).m_nParams.load()));
            return 0;
        }
        TakeProperties(d, f, index);
        return 1;
    case GET_PARAM_NAME:
    case GET_PARAM_UNITS:
        if (index == GET_PARAM_LAST) {
            // The part byte chooses the message text; both cases otherwise end in the same way.
            LastParamOnText(d, sub == GET_PARAM_NAME ? TID_LAST_PARAM_ON_GET_NAME : TID_LAST_PARAM_ON_GET_UNITS);
            return 1;
        }
        {
            std::lock_guard guard(d.ParamLock());
            d.EditRecord(index, [&f, sub](ParamRecord& r) {
                // Name and units differ only in the field they fill; the text is cut to
                // PARAM_TEXT_MAX and ends at the first zero byte.
                QlxDataText(f, 2, PARAM_TEXT_MAX, sub == GET_PARAM_NAME ? r.NAME : r.UNITS);
            });
        }
        return 1;
    default:  // value
        if (index == GET_PARAM_LAST) {
            LastParamOnText(d, TID_LAST_PARAM_ON_GET_VALUE);
        } else if (DeviceParts::Params(d).m_bParamsRestoring.load()) {
            TraceInst("[WR_PENDING][SKIP_PARAM_RD(%u)]", DeviceParts::Identity(d).m_nInstance,
                      static_cast<unsigned>(index));
        } else {
            std::lock_guard guard(d.ParamLock());
            d.EditRecord(index, [&f](ParamRecord& r) { TakeValue(r, f); });
        }
        // Looked up at each value reply of a backplane: one record in the fieldbus range is enough
        // to raise the flag, and nothing here lowers it again.
        if (DeviceParts::Identity(d).m_nDeviceClass.load() == DEVCLASS_BACKPLANE) {
            for (int qid = QID_FIELDBUS_FIRST; qid <= QID_FIELDBUS_LAST; ++qid)
                if (d.GetParamByQid(qid)) {
                    link.Fieldbus.FieldbusParamsPresent = 1;
                    break;
                }
        }
        return 1;
    }
}

// Replies 17 and 18: one side's measured data into the snapshot.
void TakeMeasuredData(CZTDevice& d, const QlxFrame& f, bool negative) {
    // Held until the minimum and maximum values and the side bits are updated too, so that a
    // reader who takes the lock does not meet a half-written side. UpdateMinMax therefore runs
    // with this mutex held.
    std::unique_lock<std::mutex> guard(DeviceParts::Measured(d).m_SnapshotLock);
    MeasuredSnapshot& s = DeviceParts::Measured(d).m_Snapshot;
    // Voltages are signed and currents are not: the bytes FF 9C give -100 as a voltage but 65436
    // as a current.
    const int32_t volt = static_cast<int16_t>(QlxDataBE16(f, 0));
    const uint16_t curr = QlxDataBE16(f, 2);
    const int32_t voltMax = static_cast<int16_t>(QlxDataBE16(f, 4));
    const uint16_t currMax = QlxDataBE16(f, 6);
    uint16_t* extra = negative ? s.ExtraNeg : s.ExtraPos;
    if (negative) {
        s.VoltNeg = volt;
        s.CurrNeg = curr;
        s.VoltNegMax = voltMax;
        s.CurrNegMax = currMax;
    } else {
        s.VoltPos = volt;
        s.CurrPos = curr;
        s.VoltPosMax = voltMax;
        s.CurrPosMax = currMax;
    }
    // Both sides report these four values and the balance, so the snapshot holds those of
    // whichever side came last. The extra values are kept for each side.
    s.Temperature = QlxData(f, 8);
    s.SupplyVoltage = QlxData(f, 9);
    s.PrimaryCurrent = QlxData(f, 10);
    s.Efficiency = QlxData(f, 11);
    extra[0] = QlxDataBE16(f, 14);
    extra[1] = QlxDataBE16(f, 16);
    s.Balance = static_cast<int8_t>(QlxData(f, 18));

    // Multiplied before the division so that small readings are not lost: 2500 gives 100, -2500
    // gives -100 and 30 gives 1. A 16-bit reading times 4 fits well into 32 bits.
    const int32_t web = static_cast<int32_t>(static_cast<int16_t>(QlxDataBE16(f, 12))) * 4 / 100;
    const uint8_t pid = DeviceParts::Identity(d).m_nPID.load();
    // A web charger takes the web voltage from either side. A bar needs its operation mode record:
    // the negative side then fills WebVoltage, and the positive side fills WebVoltage2 only in
    // mode 1. Other products leave both as they were.
    if (IsWebCharger(pid)) {
        s.WebVoltage = web;
    } else if (IsBar(pid)) {
        const ParamRecord* mode = d.GetParamByQid(QID_OPERATION_MODE);
        if (negative && mode)
            s.WebVoltage = web;
        else if (!negative && mode && mode->LoadValue() == 1)
            s.WebVoltage2 = web;
    }
    d.UpdateMinMax();
    // The device has reported its values once both sides came, or once a
    // side came again (a device that reports one side only): the first
    // snapshot and record wait for that, so that they hold no side at 0
    // that was never measured.
    const uint8_t side = negative ? MEASURED_SIDE_NEGATIVE : MEASURED_SIDE_POSITIVE;
    const uint8_t before = DeviceParts::Measured(d).m_nMeasuredSides;
    DeviceParts::Measured(d).m_nMeasuredSides = static_cast<uint8_t>(before | side);
    // For a device with two sides, negative then positive counts as reported at the second reply;
    // for one that sends only the negative side, the second negative reply does.
    const bool reported = (before & side) != 0 || DeviceParts::Measured(d).m_nMeasuredSides ==
                                                      (MEASURED_SIDE_NEGATIVE | MEASURED_SIDE_POSITIVE);
    // Released before the countdowns are started, which use only the link state and not the
    // snapshot.
    guard.unlock();
    if (reported)
        ArmFirstMeasurement(d);
}

// Replies 19, 20, 24 and 25: half of the segment mask and nine values.
void TakeSensorData(CZTDevice& d, const QlxFrame& f, uint8_t command) {
    const bool high = command == QLX_MSGID_GET_SENSOR_DATA8_15 || command == QLX_MSGID_GET_SENSOR_DATA8_15_RAW;
    const uint16_t mask = DeviceParts::Identity(d).m_nSegmentMask.load();
    // Each reply carries 8 bits of the 16-bit mask and keeps the other half: with 0x1234 stored, a
    // byte 0xAB gives 0xAB34 from the high reply and 0x12AB from the low one.
    DeviceParts::Identity(d).m_nSegmentMask = high ? static_cast<uint16_t>((mask & 0x00FF) | QlxData(f, 0) << 8)
                                                   : static_cast<uint16_t>((mask & 0xFF00) | QlxData(f, 0));
    // Raw values are stored as they come, others are scaled by 4/100. A raw command or a country
    // setting of 2 makes them raw; without a country record a plain reply is scaled.
    bool raw = command == QLX_MSGID_GET_SENSOR_DATA0_7_RAW || command == QLX_MSGID_GET_SENSOR_DATA8_15_RAW;
    if (!raw) {
        const ParamRecord* country = d.GetParamByQid(QID_SENSOR_COUNTRY);
        raw = country && country->LoadValue() == 2;
    }
    std::lock_guard<std::mutex> guard(DeviceParts::Measured(d).m_SensorLock);
    uint32_t taken = 0;
    for (int k = 0; k < 9; ++k) {
        // Nine signed 16-bit values with the high byte first, from data byte 2 on; the last one
        // lies in bytes 18 and 19.
        int32_t v = static_cast<int16_t>(QlxDataBE16(f, 2 + 2 * static_cast<std::size_t>(k)));
        if (!raw)
            v = v * 4 / 100;
        // The high reply fills entries 8 to 16. The low reply fills 0 to 7, and its ninth value
        // goes to the last entry, clear of the high half.
        const int e = high ? 8 + k : (k < 8 ? k : SENSOR_VALUE_COUNT - 1);
        DeviceParts::Measured(d).m_SensorValues[e] = v;
        // One bit per entry written, so that UpdateSegmentsMinMax can tell which values are new:
        // the high reply gives 0x1FF00.
        taken |= 1u << e;
    }
    UpdateSegmentsMinMax(d, taken);
    // A sensor starts the first countdowns after a single reply and does not wait for the other
    // half.
    ArmFirstMeasurement(d);
}

}  // namespace

int CZTDevice::InterpretScreenedFrame(const QlxFrame&) {
    return 0;
}

// Judges the received reply against the last request and hands it to the function for its command.
// Returns 1 when the reply was used; a reply that does not fit, is refused or is unknown gives 0.
int CZTDevice::InterpretRxQlxMsg() {
    DeviceLink& link = Link();
    const QlxFrame f = link.Wire.QlxRxFrame.Get();
    const uint8_t command = f[QLX_POS_CMD];
    const uint8_t request = m_TxFrame[QLX_POS_CMD];
    const bool sensor = command == QLX_MSGID_GET_SENSOR_DATA0_7 || command == QLX_MSGID_GET_SENSOR_DATA8_15 ||
                        command == QLX_MSGID_GET_SENSOR_DATA0_7_RAW || command == QLX_MSGID_GET_SENSOR_DATA8_15_RAW;
    // Raised for the whole interpretation and lowered at the end. The code in between leaves only
    // by break, so the flag can't be left standing; a return added there would break that.
    if (sensor)
        m_bSensorDataUpdating = 1;

    int result = 0;
    if (QlxReplyHasFitCheck(command) && !QlxReplyFits(command, request)) {
        ReportMismatch(*this, command, request);
    } else {
        switch (command) {
        case QLX_MSGID_GET_VERSION:
            TakeVersion(*this, f);
            result = 1;
            break;
        case QLX_MSGID_SET_PARAM:
            // Brings the next queued write into hand, if there is one, and leaves the request
            // raised for it; otherwise the request is cleared.
            FinishParamWrite();
            m_bSetControlReq = 1;  // every acknowledged write is followed by a control message
            result = 1;
            break;
        case QLX_MSGID_GET_PARAM:
            result = TakeParam(*this, f);
            break;
        // These replies only confirm their request: once the command fits, nothing in their data
        // is stored.
        case QLX_MSGID_SET_RTC:
        case QLX_MSGID_SET_SYSTEM_IDENT:
        case QLX_TESTPCB_MSGID_MEASURED_DATA:
        case QLX_BP_MSGID_SET_SHIFTREG:
        case QLX_MSGID_REST_FACT_SET:
            result = 1;
            break;
        case QLX_MSGID_GET_DEVICE_NAME:
            TakeName(*this, f);
            result = 1;
            break;
        case QLX_MSGID_GET_SYSTEM_IDENT:
            m_nSystemIdent = QlxDataLE32(f, 2);
            result = 1;
            break;
        case QLX_MSGID_SET_CONTROL:
            // The request is done for the mode this frame carried. A mode
            // asked for while it was on its way is sent next: the request is
            // cleared first and raised again when a mode was asked for since
            // the frame was built, so that a change made meanwhile is never lost.
            m_bSetControlReq = 0;
            if (m_nModeAsks.load() != m_nModeAsksSent)
                m_bSetControlReq = 1;
            m_bTurnSinceControl = 0;
            m_nRemIoCheckCntr = REM_IO_CHECK_TICKS;
            m_bRemote1State = link.IoWords.RemoteInput1.load();
            m_bFieldbusState = link.IoWords.FieldbusInput.load();
            result = 1;
            break;
        case QLX_MSGID_GET_STATUS:
            // Cleared before the reply is processed, so that a status request raised during the
            // processing is not wiped out.
            m_bGetStatusReq = 0;
            ProcessOwnStatusReply(*this, f);
            result = 1;
            break;
        case QLX_MSGID_GET_MEASURED_DATA_NEG:
        case QLX_MSGID_GET_MEASURED_DATA_POS:
            TakeMeasuredData(*this, f, command == QLX_MSGID_GET_MEASURED_DATA_NEG);
            result = 1;
            break;
        case QLX_MSGID_GET_SENSOR_DATA0_7:
        case QLX_MSGID_GET_SENSOR_DATA8_15:
        case QLX_MSGID_GET_SENSOR_DATA0_7_RAW:
        case QLX_MSGID_GET_SENSOR_DATA8_15_RAW:
            TakeSensorData(*this, f, command);
            result = 1;
            break;
        case QLX_MSGID_ENGINEERING:
            m_bEngMsgReq = 0;
            result = 1;
            break;
        // Known commands with nothing to take. They are listed to keep them out of the default
        // case, which would trace them as unknown and clear m_bEngMsgReq. The result stays 0.
        case 22:
        case 23:
        case QLX_MSGID_BUMP:
            break;
        case QLX_BP_MSGID_GET_DEVICE_STATUS:
            TraceInst("[DEV][QLX_BP_MSGID_GET_DEVICE_STATUS]???", m_nInstance);
            break;
        case QLX_MSGID_FIELDBUS_SET_RT_CMD:
            TraceInst(">>>>>DEV[%01X].FieldbusSetRTCmd<<<<<.%S", m_nInstance, f[QLX_POS_UNIT], L"");
            m_bFwdPending = 0;
            break;
        default:
            TraceInst("DEV[%02X].UnknownCmd(0x%02X).%S", m_nInstance, f[QLX_POS_UNIT], command, L"");
            // An unknown command also ends a waiting engineering request.
            m_bEngMsgReq = 0;
            break;
        }
    }
    if (sensor)
        m_bSensorDataUpdating = 0;
    return result;
}

// Checks after a reconnect whether the same device answers, by its version and its name. Stored
// values are only compared, not replaced. Returns 1 for an equal text; a different one raises the
// popup for this unit and gives 0, as does any other command.
int CZTDevice::InterpretRxQlxMsgOnReconnect() {
    DeviceLink& link = Link();
    const QlxFrame f = link.Wire.QlxRxFrame.Get();
    const uint8_t command = f[QLX_POS_CMD];
    const uint8_t request = m_TxFrame[QLX_POS_CMD];
    if (command != QLX_MSGID_GET_VERSION && command != QLX_MSGID_GET_DEVICE_NAME)
        return 0;
    // Stricter than QlxReplyFits: here the reply must have the very command of the last request.
    if (request != command) {
        ReportMismatch(*this, command, request);
        return 0;
    }
    char text[PARAM_TEXT_MAX + 1];
    QlxDataText(f, 0, PARAM_TEXT_MAX, text);
    const bool version = command == QLX_MSGID_GET_VERSION;
    char ownName[DEVICE_NAME_CHARS];
    // The name is compared from a copy taken through CopyName, while the version is read in place.
    CopyName(ownName);
    const char* stored = version ? m_szVersion : ownName;
    // Both sides are cut to PARAM_TEXT_MAX, the length at which TakeVersion and TakeName store
    // them, so a longer text on the wire still equals its stored form.
    if (std::strncmp(text, stored, PARAM_TEXT_MAX) == 0) {
        if (version)
            TraceInst("[CZTDevice::InterpretRxQlxMsgOnReconnect][SoftwareVersion=SAME]", m_nInstance);
        else
            TraceInst("[CZTDevice::InterpretRxQlxMsgOnReconnect][DeviceName=SAME]", m_nInstance);
        return 1;
    }
    if (version)
        TraceInst("[CZTDevice::InterpretRxQlxMsgOnReconnect][SoftwareVersion=DIFFERENT]", m_nInstance);
    else
        TraceInst("[CZTDevice::InterpretRxQlxMsgOnReconnect][DeviceName=DIFFERENT]", m_nInstance);
    Link().Popups.RaiseParamsNotCopied(m_nUnit.load());
    return 0;
}

// ---- the device screen's refresh list -------------------------------------------------

void CZTDevice::ClearRefreshList() {
    // The device's own request and position go first; the program's shared list is reached through
    // the link, so a device without one clears only its own part.
    m_bRefreshReq = 0;
    m_nRefreshPage = 0;
    m_nRefreshRow = 0;
    m_nRefreshPos = 0;
    if (HasLink())
        Link().Program.Refresh.Clear();
}

// ---- password values in the wire traces ---------------------------------------------

bool IsPasswordParamFrame(const DeviceTables& tables, uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd,
                          uint8_t data0, uint8_t data1) {
    // Must come first, because data1 is used below as the index into the 150 records.
    if (data1 >= PARAM_RECORDS_PER_DEVICE)
        return false;
    // A password value travels in two ways: in a write sent by the panel, and in a value reply
    // sent to it. Name, units and properties replies carry no value and are not matched.
    const bool write = cmd == QLX_MSGID_SET_PARAM && src == PID_PANEL;
    const bool valueReply = cmd == QLX_MSGID_GET_PARAM && dst == PID_PANEL && data0 == GET_PARAM_VALUE;
    if (!write && !valueReply)
        return false;
    // The device is the far end from the panel: the receiver of a write, the sender of a reply.
    const uint8_t pid = write ? dst : src;
    for (int entry = 0; entry < UNIT_TABLE_SIZE; ++entry) {
        const CZTDevice* d = tables.UnitTableDevice(entry);
        // Unit and product id must both match, since a unit number alone does not settle which
        // device is meant; empty table entries are skipped.
        if (d && DeviceParts::Identity(*d).m_nUnit.load() == unit && DeviceParts::Identity(*d).m_nPID.load() == pid) {
            std::lock_guard guard(d->ParamLock());
            return DeviceParts::Params(*d).m_Params[data1].TYPE == PARAM_TYPE_PASSWORD;
        }
    }
    return false;
}

// Pairs a plain function with the address of the tables as its context; the lambda captures
// nothing, so it can serve as a function pointer. Only the address is kept, so the tables must
// outlive the returned test.
QlxSecretTest PasswordFrameTest(const DeviceTables& tables) {
    return {[](const void* context, uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd, uint8_t data0, uint8_t data1) {
                return IsPasswordParamFrame(*static_cast<const DeviceTables*>(context), src, dst, unit, cmd, data0,
                                            data1);
            },
            &tables};
}
