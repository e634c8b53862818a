// The Information rows: a record's name, value, minimum and maximum texts by
// the page's own rules (device-aware rules first, then the general rules by
// TYPE and VIEW_AS), composed with the unit and drawn in four columns.
#include <cstdlib>
#include <iterator>

#include "core/catalog.h"
#include "core/productid.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/devicekind.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "devicescreen/pagecontent.h"
#include "platform/clock.h"
#include "widgets/paint_nesting.h"
#include "core/textids.h"

namespace {

CString Unknown() {
    return TIDStringLangUpper(TID_UNKNOWN);
}
CString NoneText() {
    return TIDStringLang(TID_NONE);
}

int32_t Signed(uint32_t raw) {
    return static_cast<int32_t>(raw);
}
// Takes 64 bits so that the smallest 32-bit number can be negated without overflow: -2147483648
// becomes 2147483648, which still fits the unsigned result.
uint32_t Magnitude(int64_t v) {
    return static_cast<uint32_t>(v < 0 ? -v : v);
}

// d1(v): |v| / 10, the decimal character, |v| mod 10.
CString D1(int64_t v) {
    // The sign is dropped here and left to the caller, since -5 / 10 is 0 in integer arithmetic
    // and would lose its minus. Both 5 and -5 give "0.5" with a point as decimal character.
    CString out;
    const uint32_t m = Magnitude(v);
    out.Format(L"%lu%c%1lu", m / 10, static_cast<wchar_t>(GetDecimalChar()), m % 10);
    return out;
}

// d1s(v): d1 with a leading "-" for a negative value of a signed type.
CString D1s(const ParamRecord& r, uint32_t raw) {
    const int32_t v = Signed(raw);
    // The type decides whether the top bit is a sign. For a signed type, raw 0xFFFFFFFB is -5 and
    // gives "-0.5".
    const bool negative = IsSignedParamType(r.TYPE) && v < 0;
    return negative ? L"-" + D1(v) : D1(v);
}

// The display name of a user level (fixed texts for the maker's levels).
CString LevelName(uint32_t level) {
    switch (level) {
    case 0:
    case 2:
        return TIDStringLang(TID_BASIC);
    case 1:
        return TIDStringLang(TID_SHUTDOWN);
    case 3:
        return TIDStringLang(TID_ADVANCED);
    case 4:
        return TIDStringLang(TID_EXPERT);
    case 5:
        return L"Dalvo Service";
    case 6:
        return L"Dalvo Factory";
    case 7:
        return L"Dalvo Engineering";
    case 8:
    case 9:
        return L"Dalvo Read-Only";
    case 10:
        return L"Dalvo Engineering++";
    default:
        return Unknown();
    }
}

// An enumeration from (value, TID) pairs; other values give "UNKNOWN" (the
// text catalogue's, upper-cased).
struct Choice {
    uint32_t value;
    WORD tid;
};
// The array size is deduced from the braces, so callers can list their pairs inline. The first
// pair with the value wins.
template <size_t N> CString Choose(uint32_t value, const Choice (&choices)[N]) {
    for (const Choice& c : choices)
        if (c.value == value)
            return TIDStringLang(c.tid);
    return Unknown();
}

CString TableText(int value, const EnumTextEntry* table, int rows) {
    CString out;
    CInfoSettingsDlg::LookupEnumText(value, table, rows, &out);
    return out;
}

CString DeviceNameOf(CZTDevice& dev, int fallback) {
    CString name;
    dev.GetDeviceName(name, fallback);
    return name;
}

// The state of the rules while one row is composed.
struct RowRules {
    // The three references are not owned and must outlive this object. Whatever a rule writes
    // through t lands directly in the caller's row.
    CZTDevice& dev;
    const ParamRecord& r;
    ParamRowTexts& t;
    // Set when a message has replaced the reading; ComposeParamRow then leaves the unit off the
    // value column.
    bool unitSuppressed = false;
    // Members are initialised in the order of declaration, not of the constructor's list. This one
    // must stay ahead of kind and pid, which are read from it, and pid ahead of product, which is
    // looked up by it.
    const DeviceSnapshot facts;  // the device as the row is composed
    const int kind;
    const unsigned pid;
    const uint32_t qid;
    // Loaded once, so the rule that tests the value and the code that formats it work on the same
    // number.
    const uint32_t value;
    const ProductParams* const product;  // nullptr for a product without own rows

    RowRules(CZTDevice& d, const ParamRecord& rec, ParamRowTexts& texts)
        : dev(d), r(rec), t(texts), facts(d.Snapshot()), kind(facts.deviceClass), pid(facts.pid), qid(rec.QID),
          value(rec.LoadValue()), product(FindProductParams(pid)) {}

    bool Panel() const { return IsPanelClass(kind); }
    // Whether the row is the product's parameter of that field.
    bool Is(uint32_t ProductParams::*field) const { return product && IsProductQid(product->*field, qid); }
    const ParamRecord* Param(int q) const { return dev.GetParamByQid(q); }
    // A parameter the device does not have counts as no match, even when v is 0.
    bool ParamValueIs(int q, uint32_t v) const {
        const ParamRecord* p = Param(q);
        return p && p->LoadValue() == v;
    }

    // The paired-sensor check of the device's parameter q: a message, or an
    // empty text when there is none.
    CString PairedSensorMessage(int q) const {
        // Three outcomes: a missing parameter, or a unit without a device behind it, gives no
        // message and the caller goes on to show the reading; unit 0 or above 30 reports that no
        // sensor is paired; a device that is found is checked for its connection.
        const ParamRecord* p = Param(q);
        if (!p)
            return CString();
        const uint32_t unit = p->LoadValue();
        if (unit == 0 || unit > 30)
            return TIDStringLang(TID_NO_PAIRED_SENSOR);
        CZTDevice* sensor = dev.FindPortDeviceByUnit(static_cast<int>(unit));
        if (!sensor)
            return CString();
        // Class, state, status and product number are tested on one snapshot, so they describe the
        // same moment. One failed condition is enough to report the sensor as not connected.
        const DeviceSnapshot paired = sensor->Snapshot();
        const int32_t state = paired.devState;
        const bool connected = paired.deviceClass != DEVCLASS_NONE && state != DEVSTATE_NOT_CONNECTED &&
                               state != DEVSTATE_LOST && state != DEVSTATE_RESTARTED &&
                               (paired.status & STATUS_MODE_MASK) != 0 && paired.pid != 0;
        return connected ? CString() : TIDStringLang(TID_PAIRED_NOT_CONNECTED);
    }
    // True when the check gave a message (then it is the whole row's value).
    bool Paired(int q) {
        const CString message = PairedSensorMessage(q);
        if (message.IsEmpty())
            return false;
        // The other two columns are emptied as well, which also keeps ComposeParamRow from adding
        // a unit to them, as it skips empty columns.
        t.value = message;
        t.minimum.Empty();
        t.maximum.Empty();
        unitSuppressed = true;
        return true;
    }

    // Web voltage readings: the measured value, with the downstream
    // reading in the minimum column when the bar runs in mode 1.
    void WebVoltage(int pairedQid, bool minimumShown) {
        if (Paired(pairedQid))
            return;
        // A signed reading of -45 shows as "-4.5". The downstream reading comes from the record's
        // minimum field, which holds a second measurement here and not a limit.
        t.value = D1s(r, value);
        if (minimumShown)
            t.minimum = TIDStringLang(TID_DOWNSTREAM) + L" " + D1s(r, r.LoadMin());
    }
    // Web voltage peaks: the negative and positive peak pair.
    void WebVoltagePeak(int pairedQid) {
        if (Paired(pairedQid))
            return;
        PeakPair();
    }
    // The negative and positive peaks of the record.
    void PeakPair() {
        // The signs belong to the columns and do not come from the numbers, because D1 drops the
        // sign. A minimum of -52 and a maximum of 48 give "-5.2" and "+4.8".
        t.value = L"-" + D1(Signed(r.LoadMin()));
        t.minimum = L"+" + D1(Signed(r.LoadMax()));
    }
    // Ionisation current: the negative and positive pair and their difference.
    void CurrentPair() {
        // Each reading loaded once, so that the difference is the one of the
        // shown pair.
        const int32_t lo = Signed(r.LoadMin());
        const int32_t hi = Signed(r.LoadMax());
        // With lo = -300 and hi = 500 the three columns become "-300", "+500" and "(800".
        t.value.Format(L"-%lu", Magnitude(lo));
        t.minimum.Format(L"+%lu", Magnitude(hi));
        // Subtracted in 64 bits, because the distance between two 32-bit numbers can overflow a
        // signed 32-bit one. The parenthesis stays open until ComposeParamRow has added the unit.
        t.maximum.Format(L"(%ld", static_cast<int32_t>(static_cast<int64_t>(hi) - lo));
    }
    // Efficiency, with the target in the minimum column in mode 1.
    void Efficiency() {
        // The target is taken from the record's maximum field but shown in the minimum column. Its
        // "(" is closed later, after the unit: a target of 95 with the unit "%" ends as "(95 %)".
        t.value.Format(L"%ld", Signed(value));
        if (facts.control == 1)
            t.minimum.Format(L"(%ld", Signed(r.LoadMax()));
    }

    bool SegmentList() {
        // The text for an empty list is set first, so the early return below and a value without
        // set bits both leave it standing.
        t.value = NoneText();
        if (product && product->segmentsOfSensor) {
            const CString message = PairedSensorMessage(static_cast<int>(product->pairedSensor));
            if (!message.IsEmpty()) {
                t.value = message;
                unitSuppressed = message == TIDStringLang(TID_NO_PAIRED_SENSOR);
                return true;
            }
        }
        // Is() is true only with a product, so product can be dereferenced in the second half. A
        // mask parameter of 0 shows no segments whatever the value holds.
        if (Is(&ProductParams::segmentList) && ParamValueIs(static_cast<int>(product->segmentMask), 0))
            return true;
        CString list;
        // Bit 0 stands for segment 1, and bits above 15 are ignored. A value of 0x0005 gives
        // "1,3".
        for (int bit = 0; bit < 16; ++bit) {
            if (!(value & (1u << bit)))
                continue;
            if (!list.IsEmpty())
                list += L",";
            list.AppendFormat(L"%u", static_cast<unsigned>(bit + 1));
        }
        if (!list.IsEmpty())
            t.value = list;
        return true;
    }

    CString PanelClock() const {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // A date of all zeros counts as not set, while one that is only partly zero counts as
        // invalid. The order matters, since the second test would also catch the first case.
        if (now.wYear == 0 && now.wMonth == 0 && now.wDay == 0)
            return NoneText();
        if (now.wYear == 0 || now.wMonth == 0 || now.wDay == 0)
            return TIDStringLang(TID_INVALID);
        CString date;
        CString time;
        FormatDate(date, now.wYear, static_cast<uint8_t>(now.wMonth), static_cast<uint8_t>(now.wDay));
        FormatTime(time, static_cast<uint8_t>(now.wHour), static_cast<uint8_t>(now.wMinute),
                   static_cast<uint8_t>(now.wSecond), 0);
        return date + L" " + time;
    }

    CString RunningTime(uint32_t days, unsigned hours, unsigned minutes) const {
        CString out;
        // Only exactly one day takes the singular, so 0 days uses the plural. Hours and minutes
        // are padded to two digits: 1, 5 and 7 end in "05:07".
        const CString unit = TIDStringLang(days == 1 ? TID_DAY : TID_DAYS);
        out.Format(L"%lu %s %02u:%02u", days, unit.GetString(), hours, minutes);
        return out;
    }

    // The live value of a panel variable behind a record with RD_WR bit 3.
    bool PanelLiveValue() {
        // Read once for the row, ahead of the switch. The cases that break share the unsigned
        // format at the end, while memory load and heap kilobytes format their own text and
        // return.
        const MemoryStatistics mem = TheServiceValues().MemoryStats.Get();
        uint32_t number = 0;
        switch (qid) {
        case QID_PANEL_QLX_MESSAGES:
            number = dev.Link().MessageCount(LinkMessageCount::QlxSent);
            break;
        case QID_PANEL_QLX_FRAME_ERRORS:
            number = dev.Link().MessageCount(LinkMessageCount::QlxFrameErrors);
            break;
        case QID_PANEL_QLX_TIMEOUTS:
            number = dev.Link().MessageCount(LinkMessageCount::QlxTimeouts);
            break;
        case QID_PANEL_BELIO_MESSAGES:
            number = dev.Link().MessageCount(LinkMessageCount::BelIoSent);
            break;
        case QID_PANEL_BELIO_RECEIVED:
            number = dev.Link().MessageCount(LinkMessageCount::BelIoReceived);
            break;
        case QID_PANEL_BELIO_FRAME_ERRORS:
            number = dev.Link().MessageCount(LinkMessageCount::BelIoFrameErrors);
            break;
        case QID_PANEL_BELIO_TIMEOUTS:
            number = dev.Link().MessageCount(LinkMessageCount::BelIoTimeouts);
            break;
        case QID_PANEL_MEMORY_TOTAL:
            number = mem.totalMemory;
            break;
        case QID_PANEL_MEMORY_USED:
            number = mem.usedMemory;
            break;
        case QID_PANEL_MEMORY_FREE:
            number = mem.freeMemory;
            break;
        case QID_PANEL_HEAP_BYTES:
            number = mem.heapBytes;
            break;
        case QID_PANEL_MEMORY_LOAD:
            t.value.Format(L"%u", static_cast<unsigned>(mem.memoryLoad));
            return true;
        case QID_PANEL_HEAP_KBYTES:
            t.value.Format(L"%u", static_cast<unsigned>(mem.heapKBytes));
            return true;
        default:
            // The placeholder was put into the value by ComposeParamRow. Returning true keeps
            // General() from replacing it, so a live panel record never shows its stored value.
            return true;  // other QIDs keep "0 or so"
        }
        t.value.Format(L"%lu", number);
        return true;
    }

    // Whether the product runs in mode 1 (QID 32), where the web voltage
    // shows the downstream reading too.
    bool InMode1() const {
        // Must only be called when product is set, as the last line dereferences it. DeviceRules()
        // ensures this by testing Is() first.
        const ParamRecord* mode = Param(QID_OPERATION_MODE);
        if (!mode || mode->LoadValue() != 1)
            return false;
        // For products flagged modeIsRegulation, a 1 in this parameter counts as mode 1 only if
        // the record is also displayed as an operation mode, which is VIEW_AS 17 in General().
        return !product->modeIsRegulation || mode->VIEW_AS == 17;
    }

    // The rules that depend on the device and the parameter; true when one
    // applied. They run before the general rules.
    bool DeviceRules() {
        // The first rule that matches ends the search, so the order is part of the behaviour. The
        // panel's clock, address and running time come before the live-value rule, which would
        // otherwise answer for such a record if it were live.
        if (Panel() && qid == QID_PANEL_DATE_TIME) {
            t.value = PanelClock();
            return true;
        }
        if (Panel() && qid == QID_PANEL_IP_ADDRESS) {
            CString address;
            // Without a cached address the placeholder "0 or so" stays. The rule still reports
            // success, so the general rules do not format the record's number instead.
            if (CachedPanelAddress(address))
                t.value = address;
            return true;
        }
        if (Panel() && qid == QID_TIME_RUNNING) {
            const UptimeValue up = TheServiceValues().Uptime.Get();
            t.value = RunningTime(up.days, up.hours, up.minutes);
            return true;
        }
        // This takes over each remaining live panel record, including those PanelLiveValue() has
        // no number for.
        if (Panel() && r.IsLive())
            return PanelLiveValue();
        // Zero means "none" only for the parameters the product lists; elsewhere a 0 goes on to
        // the later rules and may be shown as a number.
        if (value == 0 && Is(&ProductParams::noneAtZero)) {
            t.value = NoneText();
            return true;
        }
        if (product && product->calibrateAtZero && qid == QID_LAST_CALIBRATION && value == 0) {
            t.value = TIDStringLangUpper(TID_CALIBRATION_REQUIRED);
            return true;
        }
        if (qid == QID_FAVORITES_SCREENPOS) {
            if (value == 0) {
                t.value = NoneText();
            } else {
                t.value = TIDStringLang(TID_SCREEN_POSITION);
                t.value.AppendFormat(L"%u", value);
            }
            return true;
        }
        // SegmentList() returns true on each of its paths, so VIEW_AS 12 never reaches the general
        // rules.
        if (r.VIEW_AS == 12)
            return SegmentList();
        if (kind == DEVCLASS_SENSOR && IsWebVoltagePeakQid(qid)) {
            PeakPair();
            return true;
        }
        // The comma operator runs the void rule and then returns true. The cast and InMode1() rely
        // on product being set, which Is() has just established.
        if (Is(&ProductParams::webVoltage))
            return WebVoltage(static_cast<int>(product->pairedSensor), InMode1()), true;
        if (Is(&ProductParams::webVoltagePeak))
            return WebVoltagePeak(static_cast<int>(product->pairedSensor)), true;
        if (Is(&ProductParams::currentPair))
            return CurrentPair(), true;
        if (Is(&ProductParams::efficiency))
            return Efficiency(), true;
        return false;
    }

    // The value bytes b0..b6 (VALUE as read once, then VALUE_DFLT's low bytes).
    uint8_t B(int i) const {
        // Bytes 0 to 3 come from the copy in value, lowest byte first, so date and time parts
        // agree with the zero tests made on value. Higher bytes are read from the record at the
        // time of the call.
        if (i < 4)
            return static_cast<uint8_t>(value >> (8 * i));
        return r.GetValueByte(i);
    }
    uint16_t Year(bool highFirst) const {
        // The bytes 0x07 and 0xE8 give 2024 with the high byte first; the same year is stored as
        // 0xE8, 0x07 in the other order.
        return highFirst ? static_cast<uint16_t>(B(0) << 8 | B(1)) : static_cast<uint16_t>(B(1) << 8 | B(0));
    }
    CString DateText(bool highFirst) const {
        CString out;
        FormatDate(out, Year(highFirst), B(2), B(3));
        return out;
    }

    CString PairedList() const {
        if (value == 0)
            return NoneText();
        CString text;
        // The value packs up to four unit numbers, one per byte. Entries outside 1 to 30 and units
        // without a device are left out.
        for (int i = 0; i < 4; ++i) {
            const uint8_t unit = B(i);
            if (unit == 0 || unit > 30)
                continue;
            CZTDevice* other = dev.FindPortDeviceByUnit(unit);
            if (!other)
                continue;
            if (i != 0)
                text += L" + ";
            const CString name = DeviceNameOf(*other, 1);
            // The separator is already in text and counts towards the limit. A 20-character name,
            // the 3 characters of " + " and a 17-character name make 40, so the second name is
            // replaced by "..." and the list ends.
            if (text.GetLength() + name.GetLength() > 39) {
                text += L"...";
                break;
            }
            text += name;
        }
        return text;
    }

    CString DeviceMode() const {
        switch (pid) {
        case PID_BAR:
            if (value == 1) {
                // Without a country parameter the mode name is shown. A country of 0 or 2 gives a
                // single space instead.
                const ParamRecord* country = Param(QID_BAR_COUNTRY);
                const bool hidden = country && (country->LoadValue() == 0 || country->LoadValue() == 2);
                return hidden ? CString(L" ") : TIDStringLang(TID_HYBRID);
            }
            return Choose(value, {{0, TID_SPEED}, {2, TID_DISTANCE}});
        case PID_EXBAR:
            if (value == 1)
                return CString();
            return Choose(value, {{0, TID_SPEED}, {2, TID_DISTANCE}});
        case PID_CHARGER_81:
        case PID_CHARGER_82: {
            // Two fields share the value: the low two bits are the polarity and the rest is the
            // mode. A value of 6 is 4 + 2, so it shows special mode 1 with positive polarity.
            const CString mode = Choose(value & ~3u, {{0, TID_STANDARD}, {4, TID_SPECIAL1}, {8, TID_SPECIAL2}});
            const uint32_t polarity = value & 3u;
            const CString pol =
                polarity == 0
                    ? CString(L"None")
                    : Choose(polarity, {{1, TID_POLARITY_NEG}, {2, TID_POLARITY_POS}, {3, TID_POLARITY_BIPOLAR}});
            return mode + L" " + pol;
        }
        default:
            return L"PARAM ERROR";
        }
    }

    CString Number() const {
        // The sign is kept apart from the magnitude m, because the decimal formats split m by
        // division and would lose the minus of a value between -1 and 0.
        const int64_t v = r.Number(value);
        const bool negative = IsSignedParamType(r.TYPE) && v < 0;
        const uint32_t m = Magnitude(v);
        const wchar_t dec = static_cast<wchar_t>(GetDecimalChar());
        CString out;
        // For these types the sign follows from the type, minus for the even and plus for the odd
        // numbers, and not from the value. They are handled before VIEW_AS, which is only passed
        // on to the formatter.
        if (r.TYPE >= 22 && r.TYPE <= 27) {
            const wchar_t sign = (r.TYPE == 22 || r.TYPE == 24 || r.TYPE == 26) ? L'-' : L'+';
            FormatQuantity(out, sign, m, r.VIEW_AS, dec);
            return out;
        }
        const wchar_t* minus = negative ? L"-" : L"";
        switch (r.VIEW_AS) {
        case 33:
        case 38:
            if (value == 0)
                return TIDStringLang(TID_OFF);
            out.Format(L"%ld %s", static_cast<int32_t>(v),
                       TIDStringLang(r.VIEW_AS == 33 ? TID_SECONDS : TID_MINUTES).GetString());
            return out;
        case 4:
        case 15:
            // The remainder is padded to the number of decimals, otherwise 1205 with two decimals
            // would read "12.5" and not "12.05". The three cases divide by 10, 100 and 1000.
            out.Format(L"%s%lu%c%1lu", minus, m / 10, dec, m % 10);
            return out;
        case 5:
            out.Format(L"%s%lu%c%02lu", minus, m / 100, dec, m % 100);
            return out;
        case 6:
            out.Format(L"%s%lu%c%03lu", minus, m / 1000, dec, m % 1000);
            return out;
        case 7:
            // The hexadecimal formats print the raw value without sign handling. The widths are
            // minimums, so 0x1FF still appears in full here.
            out.Format(L"0x%02lX", value);
            return out;
        case 8:
            out.Format(L"0x%04lX", value);
            return out;
        case 9:
            out.Format(L"0x%06lX", value);
            return out;
        case 10:
            out.Format(L"0x%08lX", value);
            return out;
        case 36:
            out.Format(L"%8.8lu", value);
            return out;
        case 19: {
            const unsigned low = static_cast<uint16_t>(value);
            // The value is one share of 100 and the second number is the remainder. A value of 30
            // gives "+ 30/70 -", padded to three places on both sides.
            out.Format(L"+%3u/%-3u-", low, static_cast<unsigned>(static_cast<uint16_t>(100 - low)));
            return out;
        }
        default:
            if (negative)
                out.Format(L"%ld", static_cast<int32_t>(v));
            else
                out.Format(L"%lu", value);
            return out;
        }
    }

    // The general rules by value type, first match; used when no device rule
    // applied.
    CString General() const {
        // The order is text-like types, then VIEW_AS, then the remaining types, and a plain number
        // last. A record whose VIEW_AS has a matching case therefore never reaches the formatting
        // for its type.
        switch (r.TYPE) {
        case PARAM_TYPE_TEXT: {
            const std::string text = r.TextValue();
            CString out;
            // In a wide format string %S takes a narrow string. The text is cut at 20 characters
            // and padded with blanks to 20; an empty text stays empty and gets no padding.
            if (!text.empty())
                out.Format(L"%-20.20S", text.c_str());
            return out;
        }
        case PARAM_TYPE_PASSWORD:
            // The mask has a fixed length, so it shows that a password is set but not how long it
            // is.
            return r.TEXTVALUE[0] != 0 ? CString(L"********") : CString();
        case PARAM_TYPE_BYTELIST: {
            CString out;
            const int n = r.ByteListLength();
            for (int i = 0; i < n; ++i) {
                if (i > 0)
                    out += L",";
                out.AppendFormat(L"%u", static_cast<unsigned>(r.TEXTVALUE[i]));
            }
            return out;
        }
        default:
            break;
        }
        switch (r.VIEW_AS) {
        case 14:
            // On a panel the level comes from the link session, not from the record. The same
            // holds for VIEW_AS 37, which reads the link settings.
            return LevelName(Panel() ? static_cast<uint32_t>(dev.LinkSession().CurrentUserLevel.load()) : value);
        case 37:
            return LevelName(Panel() ? static_cast<uint32_t>(dev.LinkSettings().StdbyRunUsrLvl.load()) : value);
        case 28:
            // On other device classes the case breaks out, and the record is formatted by its type
            // further down.
            if (kind == DEVCLASS_BACKPLANE)
                return Choose(value, {{0, TID_SERIAL}, {1, TID_ANALOG_IO}});
            break;
        case 29:
            if (kind == DEVCLASS_BACKPLANE)
                return Choose(value, {{0, TID_OE_MODE}, {1, TID_OC_MODE}});
            break;
        case 17:
            // The bound is checked before the table is indexed, so a mode beyond its end gives the
            // unknown text.
            return value < std::size(kOperationModeTids) ? TIDStringLang(kOperationModeTids[value]) : Unknown();
        case 31:
            return Choose(value, {{0, TID_VC_MODE}, {1, TID_CC_MODE}, {2, TID_CLFB}});
        case 21:
            // Handled apart because its text is composed from a catalogue entry and a digit, which
            // a pair for Choose() cannot express.
            if (value == 1)
                return TIDStringLang(TID_REMOTE_INPUT) + L"1";
            return Choose(value, {{0, TID_CONTINUOUS}, {4, TID_FIELDBUS}});
        case 39:
            switch (value) {
            case 1:
                return L"Info Messages";
            case 2:
                return L"System Messages";
            case 3:
                return L"Warnings";
            case 4:
                return L"Alarms";
            // Catches 0 as well as values above 4, so this list has no unknown entry.
            default:
                return L"Debug Messages";
            }
        case 32:
            return Choose(value,
                          {{0, TID_CHARGING}, {1, TID_NEUTRALISATION}, {2, TID_PERF_DETECTOR}, {3, TID_MEASURING}});
        case 40:
            switch (value) {
            case 0:
                return L"KR4 30kV Neg";
            case 1:
                return L"KR4 30kV Pos";
            case 2:
                return L"KR4 60kV Neg";
            case 3:
                return L"KR4 60kV Pos";
            default:
                return Unknown();
            }
        case 26:
            return DeviceMode();
        case 27:
            return TableText(static_cast<int>(value), CountryTextTable, COUNTRY_TEXT_ROWS);
        case 34: {
            CString english;
            CString native;
            // The native name comes first with the English one in parentheses. When no English
            // name is found, the native name stands alone without empty parentheses.
            CInfoSettingsDlg::LookupLanguageText(static_cast<int>(value), &english, &native);
            return english.IsEmpty() ? native : native + L" (" + english + L")";
        }
        case 22:
            return TableText(static_cast<int>(value), DateFormatTextTable, DATEFORMAT_TEXT_ROWS);
        case 23: {
            CString out;
            const uint32_t m = Magnitude(Signed(value));
            // The point is fixed here and does not follow the decimal character setting. A value
            // of 23 gives "V2.3".
            out.Format(L"V%lu.%lu", m / 10, m % 10);
            return out;
        }
        default:
            break;
        }
        if (r.TYPE == PARAM_TYPE_ONOFF)
            return TableText(static_cast<int>(value), OnOffTextTable, ONOFF_TEXT_ROWS);
        if (r.TYPE == PARAM_TYPE_YESNO)
            return TableText(static_cast<int>(value), YesNoTextTable, YESNO_TEXT_ROWS);
        if (r.VIEW_AS == 35)
            return PairedList();
        if (r.VIEW_AS == 24) {
            // Unit numbers run from 1 to 30, and anything else means not paired. A valid unit
            // without a device behind it gets its own text, so the two cases can be told apart.
            if (value == 0 || value > 30)
                return NoneText();
            CZTDevice* other = dev.FindPortDeviceByUnit(static_cast<int>(value));
            return other ? DeviceNameOf(*other, 1) : TIDStringLang(TID_UNKNOWN_DEVICE);
        }
        CString out;
        switch (r.TYPE) {
        case PARAM_TYPE_RUNTIME:
            // The whole value is the number of days; hours and minutes are in bytes 4 and 5,
            // outside the value. The BE variant assembles the days with the highest byte first, so
            // 00 00 01 02 is 258 days.
            return RunningTime(value, B(4), B(5));
        case PARAM_TYPE_RUNTIME_BE:
            return RunningTime(static_cast<uint32_t>(B(0)) << 24 | static_cast<uint32_t>(B(1)) << 16 |
                                   static_cast<uint32_t>(B(2)) << 8 | B(3),
                               B(4), B(5));
        case PARAM_TYPE_TIMESPAN:
            // The first field is a 16-bit number with its low byte first. The bytes 2C 01 05 09
            // give "300:05.09"; the BE type differs only in the order of the first two bytes.
            out.Format(L"%u:%02u.%02u", static_cast<unsigned>(B(1) << 8 | B(0)), static_cast<unsigned>(B(2)),
                       static_cast<unsigned>(B(3)));
            return out;
        case PARAM_TYPE_TIMESPAN_BE:
            out.Format(L"%u:%02u.%02u", static_cast<unsigned>(B(0) << 8 | B(1)), static_cast<unsigned>(B(2)),
                       static_cast<unsigned>(B(3)));
            return out;
        case PARAM_TYPE_DATE:
        case PARAM_TYPE_DATE_BE:
            return DateText(r.TYPE == PARAM_TYPE_DATE_BE);
        case PARAM_TYPE_TIME:
            FormatTime(out, B(0), B(1), B(2), 0);
            return out;
        case PARAM_TYPE_DATETIME:
        case PARAM_TYPE_DATETIME_BE: {
            const bool high = r.TYPE == PARAM_TYPE_DATETIME_BE;
            const uint16_t year = Year(high);
            // Same distinction as in PanelClock(): all zero is not set, partly zero is invalid.
            // The time bytes play no part in it.
            if (year == 0 && B(2) == 0 && B(3) == 0)
                return NoneText();
            if (year == 0 || B(2) == 0 || B(3) == 0)
                return TIDStringLang(TID_INVALID);
            CString time;
            FormatTime(time, B(4), B(5), B(6), 0);
            return DateText(high) + L"  " + time;
        }
        case 29:
            // Byte 0, the lowest byte of the value, is printed first.
            out.Format(L"%u.%u.%u.%u", static_cast<unsigned>(B(0)), static_cast<unsigned>(B(1)),
                       static_cast<unsigned>(B(2)), static_cast<unsigned>(B(3)));
            return out;
        case 30:
            // Six bytes are needed, so the last two come from beyond the 32-bit value.
            out.Format(L"%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(B(0)), static_cast<unsigned>(B(1)),
                       static_cast<unsigned>(B(2)), static_cast<unsigned>(B(3)), static_cast<unsigned>(B(4)),
                       static_cast<unsigned>(B(5)));
            return out;
        default:
            return Number();
        }
    }

    // The texts that the efficiency and current rows opened with "(".
    bool MinimumClosed() const { return Is(&ProductParams::efficiency); }
    // These two tell ComposeParamRow which column still has an open "(". They use the same product
    // fields as the rules that opened it and must be kept in step with them.
    bool MaximumClosed() const { return Is(&ProductParams::currentPair); }
};

}  // namespace

// Fills the row in a fixed order: placeholders, name and unit, value by DeviceRules() or else
// General(), then units and closing parentheses. False means the row is not to be drawn.
// DrawInfoRows calls it with the device's parameter lock held.
bool ComposeParamRow(CZTDevice& dev, const ParamRecord& rec, ParamRowTexts& out) {
    // Clears texts left from an earlier use, then sets placeholders. They remain when the function
    // returns early or a device rule has nothing to show.
    out = ParamRowTexts{};
    out.name.Format(L"Undefined param (idx=%u)", static_cast<unsigned>(rec.INDEX));
    out.value = L"0 or so";
    if (dev.Snapshot().paramCount == 0 || rec.TYPE == 0)
        return false;
    CString unit;
    dev.Catalogue().GetParamNameAndUnit(rec, out.name, unit, TRUE);
    // The object writes into out through its reference, so the texts set by DeviceRules() are
    // already in place when it returns true. General() only returns a text, which is assigned
    // here.
    RowRules rules(dev, rec, out);
    if (!rules.DeviceRules())
        out.value = rules.General();

    // Runs after the catalogue lookup because it takes the catalogue's name as input and may put
    // another title in its place.
    out.name = ParamTitle(rules.kind, rec.QID, out.name);
    if (!unit.IsEmpty() && !rules.unitSuppressed)
        out.value += L" " + unit;
    // The units go only onto columns that have a text; otherwise an empty column would show a lone
    // unit and take space from the column before it.
    if (!out.minimum.IsEmpty() && !unit.IsEmpty())
        out.minimum += L" " + unit;
    if (!out.maximum.IsEmpty() && !unit.IsEmpty())
        out.maximum += L" " + unit;
    // Must follow the units, so that the unit ends up inside: "(95" becomes "(95 %" and then "(95
    // %)". The test for an empty column avoids a lone ")" when the rule wrote nothing there.
    if (rules.MinimumClosed() && !out.minimum.IsEmpty())
        out.minimum += L")";
    if (rules.MaximumClosed() && !out.maximum.IsEmpty())
        out.maximum += L")";
    return !out.name.IsEmpty();
}

void DrawInfoRows(HDC dc, CZTDevice& dev, const ParamRecord* const (&rows)[PAGE_ROWS]) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    for (int row = 0; row < PAGE_ROWS; ++row) {
        const ParamRecord* rec = rows[row];
        // An empty slot leaves its line blank; the rows below keep their positions.
        if (!rec)
            continue;
        // The texts are composed from the records while a reply cannot store
        // into them; the drawing runs after.
        ParamRowTexts t;
        bool shown = false;
        {
            // The lock covers only the composing and is released at the end of this block. The
            // texts in t are copies owned by this loop, so drawing needs no access to the record.
            std::lock_guard guard(dev.ParamLock());
            shown = ComposeParamRow(dev, *rec, t);
        }
        if (!shown)
            continue;
        // A column's text may run up to the next column that shows something.
        const int minRight = !t.maximum.IsEmpty() ? PAGE_MAX_X : PAGE_ROW_RIGHT;
        // The minimum column limits the value if it is shown, else the maximum column, else the
        // right edge. A long message with both columns empty can thus use the full width.
        const int valueRight = !t.minimum.IsEmpty() ? PAGE_MIN_X : !t.maximum.IsEmpty() ? PAGE_MAX_X : PAGE_ROW_RIGHT;
        DrawParamCell(dc, PAGE_NAME_X, row, PAGE_TEXT_HEIGHT, t.name, PAGE_NAME_RIGHT);
        DrawParamCell(dc, PAGE_VALUE_X, row, PAGE_TEXT_HEIGHT, t.value, valueRight);
        if (!t.minimum.IsEmpty())
            DrawParamCell(dc, PAGE_MIN_X, row, PAGE_TEXT_HEIGHT, t.minimum, minRight);
        if (!t.maximum.IsEmpty())
            DrawParamCell(dc, PAGE_MAX_X, row, PAGE_TEXT_HEIGHT, t.maximum, PAGE_ROW_RIGHT);
    }
}
