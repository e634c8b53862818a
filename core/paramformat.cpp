// The texts of a parameter value: numbers with their decimals and sign,
// hexadecimal codes, dates, times, running times, password masks, byte lists,
// enumeration names from the text catalogue, and the pair parameters of a few
// device types that hold a negative and a positive reading.
#include <cstdint>

#include "core/catalog.h"
#include "core/param.h"
#include "core/qids.h"
#include "core/settings.h"
#include "core/productid.h"
#include "core/textids.h"

namespace {

// A number split for printing with decimals: the magnitudes of quotient and
// remainder, and whether the number was below zero.
struct Decimal {
    uint32_t whole;
    uint32_t frac;
    bool negative;
};

// Signed division truncated toward zero; the remainder takes the sign of x and
// only its magnitude is printed. Done in 64 bits so the lowest int32 has a
// magnitude too.
Decimal Split(int64_t x, int64_t divisor) {
    // The sign travels separately because a zero quotient can't carry it: -5 divided by 10 gives
    // whole 0, frac 5 and negative true, which prints as -0.5.
    const int64_t q = x / divisor;
    const int64_t r = x % divisor;
    return {static_cast<uint32_t>(q < 0 ? -q : q), static_cast<uint32_t>(r < 0 ? -r : r), x < 0};
}

// VALUE as a number: signed for the signed types, unsigned for every other
// type (so an unsigned value of 2^31 or more shows as itself).
int64_t ValueNumber(const ParamRecord& r) {
    // All 32 bits of VALUE are read, so a negative number has to be stored sign-extended:
    // 0xFFFFFFFB gives -5, but 0x0000FFFB gives 65531.
    if (IsSignedParamType(r.TYPE))
        return static_cast<int32_t>(r.VALUE);
    return r.VALUE;
}

bool IsNegativeValue(const ParamRecord& r) {
    return IsSignedParamType(r.TYPE) && static_cast<int32_t>(r.VALUE) < 0;
}

// "-%lu%c%1lu" when negative, else "%lu%c%1lu" (and the two- and three-decimal
// forms).
void SignedDecimals(CString& out, int64_t x, int decimals, wchar_t dec) {
    // Any count other than 1 or 2 is handled as three decimals, in step with the default case
    // below.
    const Decimal d = Split(x, decimals == 1 ? 10 : decimals == 2 ? 100 : 1000);
    const wchar_t* sign = d.negative ? L"-" : L"";
    switch (decimals) {
    case 1:
        out.Format(L"%s%lu%c%1lu", sign, d.whole, dec, d.frac);
        break;
    case 2:
        // The zero padding keeps the remainder in its decimal place: 1205 becomes 12.05 and not
        // 12.5.
        out.Format(L"%s%lu%c%02lu", sign, d.whole, dec, d.frac);
        break;
    default:
        out.Format(L"%s%lu%c%03lu", sign, d.whole, dec, d.frac);
        break;
    }
}

// A reading of a pair parameter: the sign comes from the caller, whatever the
// sign of the stored number.
void PairReading(CString& out, wchar_t sign, uint32_t raw, int decimals, wchar_t dec) {
    // Split's negative flag is ignored on purpose of the sign argument: with one decimal and a
    // minus sign, a stored 123 and a stored -123 both print as -12.3.
    const Decimal d = Split(static_cast<int32_t>(raw), decimals == 1 ? 10 : 100);
    if (decimals == 1)
        out.Format(L"%c%lu%c%1lu", sign, d.whole, dec, d.frac);
    else
        out.Format(L"%c%lu%c%02lu", sign, d.whole, dec, d.frac);
}

// Negating in 64 bits lets 0x80000000 give 2147483648, which has no positive int32 form.
uint32_t Magnitude(uint32_t raw) {
    const int64_t x = static_cast<int32_t>(raw);
    return static_cast<uint32_t>(x < 0 ? -x : x);
}

// Formats one reading for one FormatValue call. Pair, ByType and ByView are tried in that order,
// and a false return means the next one should write the text. The parameter object and the record
// are held by reference, so both must outlive the formatter.
class Formatter {
public:
    // The decimal character passes through unsigned char so that a code of 0x80 or above widens to
    // the same number instead of being sign-extended.
    Formatter(const CParam& param, const ParamRecord& r, int raw, int translate)
        : param_(param), r_(r), raw_(raw), forceDefault_(translate ? 0 : 1),
          dec_(static_cast<wchar_t>(static_cast<unsigned char>(GetDecimalChar()))) {}

    // The pair rules; false when none applies. maxProduced/diffProduced say
    // which further outputs the rule made.
    bool Pair(CString& value, CString& max, CString& diff, bool& maxProduced, bool& diffProduced) const {
        const uint8_t pid = param_.GetPID();
        const uint32_t qid = r_.QID;
        // Takes its two readings from VALUE_MIN and VALUE_MAX and does not look at VALUE or
        // VIEW_AS. It returns true so that each rule can end with it.
        auto peak = [&](int decimals) {
            PairReading(value, L'-', r_.VALUE_MIN, decimals, dec_);
            PairReading(max, L'+', r_.VALUE_MAX, decimals, dec_);
            maxProduced = true;
            return true;
        };
        switch (pid) {
        case PID_SENSOR:
            if (IsWebVoltagePeakQid(qid))
                return peak(1);
            return false;
        case PID_BAR:
        case PID_EXBAR:
            if (qid == QID_BAR_WEB_VOLTAGE_PEAK)
                return peak(1);
            // One decimal is fixed here, whatever VIEW_AS says. Both flags stay false, so zero
            // filling leaves the other two texts empty.
            if (qid == QID_BAR_WEB_VOLTAGE) {
                SignedDecimals(value, ValueNumber(r_), 1, dec_);
                return true;
            }
            if (qid == QID_BAR_CURRENT) {
                // With VALUE_MIN -30 and VALUE_MAX 45 the three texts are -30, +45 and 75.
                value.Format(L"-%lu", Magnitude(r_.VALUE_MIN));
                max.Format(L"+%lu", Magnitude(r_.VALUE_MAX));
                // Widened before subtracting, since two int32 values can lie further apart than an
                // int32 holds: 2147483647 minus -1 is 2147483648.
                const int64_t d =
                    static_cast<int64_t>(static_cast<int32_t>(r_.VALUE_MAX)) - static_cast<int32_t>(r_.VALUE_MIN);
                diff.Format(L"%I64d", d);
                maxProduced = true;
                diffProduced = true;
                return true;
            }
            return false;
        case PID_DREVAN:
            if (qid == QID_DREVAN_WEB_VOLTAGE_PEAK)
                return peak(1);
            return false;
        case PID_CHARGER_82:
        case PID_TALMOR:
            if (qid == QID_CHARGER_WEB_VOLTAGE_PEAK)
                return peak(1);
            if (qid == QID_CHARGER_OUTPUT_CURRENT)
                return peak(2);
            return false;
        default:
            return false;
        }
    }

    // By TYPE; false when the type leaves it to VIEW_AS.
    bool ByType(CString& out) const {
        // The type takes precedence over VIEW_AS. Of the types handled here, just the signed
        // quantities at the end still use VIEW_AS, to place their decimals.
        switch (r_.TYPE) {
        case PARAM_TYPE_TEXT: {
            // Text is padded and cut to exactly 20 characters, so ABC is followed by 17 spaces.
            // Empty text is left unpadded, which lets FormatValue see it as empty and apply zero
            // filling.
            const std::string text = r_.TextValue();
            if (text.empty())
                out.Empty();
            else
                out.Format(L"%-20.20S", text.c_str());
            return true;
        }
        case PARAM_TYPE_BYTELIST: {
            // Cleared first because the loop appends. Bytes 1, 0 and 255 give 1,0,255, and a
            // length of 0 leaves the text empty.
            out.Empty();
            const int n = r_.ByteListLength();
            for (int i = 0; i < n; ++i) {
                if (i > 0)
                    out += L',';
                out.AppendFormat(L"%u", static_cast<unsigned>(r_.TEXTVALUE[i]));
            }
            return true;
        }
        case PARAM_TYPE_PASSWORD:
            // The first byte decides whether a password is set. The mask has a fixed width, so it
            // doesn't show the stored length.
            if (r_.TEXTVALUE[0] != 0)
                out = L"********";
            else
                out.Empty();
            return true;
        case PARAM_TYPE_ONOFF:
            out = Choice3(TID_OFF, TID_ON);
            return true;
        case PARAM_TYPE_YESNO:
            out = Choice3(TID_NO, TID_YES);
            return true;
        case PARAM_TYPE_RUNTIME:
        case PARAM_TYPE_RUNTIME_BE: {
            // The singular is for exactly one day; 0 days takes the plural text.
            const uint32_t days = r_.RunDays();
            const CString unit = Tid(days == 1 ? TID_DAY : TID_DAYS);
            out.Format(L"%lu %s %02u:%02u", days, unit, static_cast<unsigned>(r_.GetValueByte(4)),
                       static_cast<unsigned>(r_.GetValueByte(5)));
            return true;
        }
        case PARAM_TYPE_TIMESPAN:
        case PARAM_TYPE_TIMESPAN_BE:
            // A number of 12 with bytes 3 and 4 gives 12:03.04.
            out.Format(L"%u:%02u.%02u", static_cast<unsigned>(r_.TimeSpanNumber()),
                       static_cast<unsigned>(r_.GetValueByte(2)), static_cast<unsigned>(r_.GetValueByte(3)));
            return true;
        case PARAM_TYPE_DATE:
        case PARAM_TYPE_DATE_BE:
            FormatDate(out, r_.Year(), r_.GetValueByte(2), r_.GetValueByte(3));
            return true;
        case PARAM_TYPE_TIME:
            FormatTime(out, r_.GetValueByte(0), r_.GetValueByte(1), r_.GetValueByte(2), 0);
            return true;
        case PARAM_TYPE_DATETIME:
        case PARAM_TYPE_DATETIME_BE: {
            const uint16_t year = r_.Year();
            const uint8_t month = r_.GetValueByte(2);
            const uint8_t day = r_.GetValueByte(3);
            // Three zero parts mean no date was set, while a partly zero date such as year 2024,
            // month 0, day 5 is invalid. The time bytes play no part in this test.
            if (year == 0 && month == 0 && day == 0) {
                out = Tid(TID_NONE);
            } else if (year == 0 || month == 0 || day == 0) {
                out = Tid(TID_INVALID);
            } else {
                CString time;
                FormatDate(out, year, month, day);
                FormatTime(time, r_.GetValueByte(4), r_.GetValueByte(5), r_.GetValueByte(6), 0);
                out += L"  ";
                out += time;
            }
            return true;
        }
        // VALUE holds an unsigned magnitude and the type supplies the sign: 15 under view 4 reads
        // -1.5 here and +1.5 for the positive types below.
        case PARAM_TYPE_NEG_UINT8:
        case PARAM_TYPE_NEG_UINT16:
        case PARAM_TYPE_NEG_UINT32:
            Quantity(out, L'-');
            return true;
        case PARAM_TYPE_POS_UINT8:
        case PARAM_TYPE_POS_UINT16:
        case PARAM_TYPE_POS_UINT32:
            Quantity(out, L'+');
            return true;
        default:
            return false;
        }
    }

    void ByView(CString& out) const {
        // The decimal views use this number, which follows the signedness of the type. The
        // hexadecimal views print the stored bits of VALUE instead.
        const int64_t x = ValueNumber(r_);
        switch (r_.VIEW_AS) {
        case 4:
        case 15:
            SignedDecimals(out, x, 1, dec_);
            break;
        case 5:
            SignedDecimals(out, x, 2, dec_);
            break;
        case 6:
            SignedDecimals(out, x, 3, dec_);
            break;
        case 23: {
            // The point is fixed here and does not follow dec_: 105 gives V10.5.
            const Decimal d = Split(x, 10);
            out.Format(L"V%lu.%lu", d.whole, d.frac);
            break;
        }
        case 7:
            // The widths in these four views are minimums: 0x5 shows as 0x05, and 0x1234 still
            // shows in full under this view.
            out.Format(L"0x%02lX", r_.VALUE);
            break;
        case 8:
            out.Format(L"0x%04lX", r_.VALUE);
            break;
        case 9:
            out.Format(L"0x%06lX", r_.VALUE);
            break;
        case 10:
            out.Format(L"0x%08lX", r_.VALUE);
            break;
        case 36:
            out.Format(L"%8.8lu", r_.VALUE);
            break;
        case 19:
            // The plain form prints VALUE as a signed number. The balance form pairs it with its
            // complement to 100, each padded to three places: 30 gives "+ 30/70 -".
            if (raw_)
                out.Format(L"%ld", static_cast<int32_t>(r_.VALUE));
            else
                out.Format(L"+%3u/%-3u-", static_cast<unsigned>(static_cast<uint16_t>(r_.VALUE)),
                           static_cast<unsigned>(static_cast<uint16_t>(100u - r_.VALUE)));
            break;
        case 17:
            out = Enum(r_.VALUE, kOperationModeTids);
            break;
        case 31:
            // The position in the list is the value: 0 selects the first text, 2 the last, and 3
            // or more gives the unknown text.
            out = Enum(r_.VALUE, {TID_VC_MODE, TID_CC_MODE, TID_CLFB});
            break;
        case 21:
            // The values named here are not contiguous, so Enum doesn't fit: 2 and 3 are unknown.
            // The digit 1 is added to the catalogue text.
            if (r_.VALUE == 0)
                out = Tid(TID_CONTINUOUS);
            else if (r_.VALUE == 1)
                out = Tid(TID_REMOTE_INPUT) + L"1";
            else if (r_.VALUE == 4)
                out = Tid(TID_FIELDBUS);
            else
                out = Unknown();
            break;
        case 39:
            // These names are fixed, so the translate argument has no effect on them. Any value
            // outside 1 to 4, including 0, takes the default text instead of the unknown one.
            switch (r_.VALUE) {
            case 1:
                out = L"Info Messages";
                break;
            case 2:
                out = L"System Messages";
                break;
            case 3:
                out = L"Warnings";
                break;
            case 4:
                out = L"Alarms";
                break;
            default:
                out = L"Debug Messages";
                break;
            }
            break;
        case 26:
            DeviceMode(out);
            break;
        case 40:
            // The names belong to this one device type. For others the text stays empty, and
            // FormatValue may turn it into 0.
            if (param_.GetPID() != PID_TALMOR) {
                out.Empty();
                break;
            }
            switch (r_.VALUE) {
            case 0:
                out = L"KR4 30kV Neg";
                break;
            case 1:
                out = L"KR4 30kV Pos";
                break;
            case 2:
                out = L"KR4 60kV Neg";
                break;
            case 3:
                out = L"KR4 60kV Pos";
                break;
            default:
                out = Unknown();
                break;
            }
            break;
        default:  // 25 and every other view: a whole number
            // The format has to match the signedness: 0xFFFFFFFF prints as -1 for a signed type
            // and as 4294967295 for an unsigned one.
            if (IsNegativeValue(r_))
                out.Format(L"%ld", static_cast<int32_t>(r_.VALUE));
            else
                out.Format(L"%lu", r_.VALUE);
            break;
        }
    }

private:
    // The catalogue lookups of this class pass through here, so that forceDefault_ applies to them
    // alike.
    CString Tid(WORD tid, int upper = 0) const { return LoadTIDString(tid, upper, forceDefault_); }
    CString Unknown() const { return Tid(TID_UNKNOWN, 1); }

    // 0 and 1 of an On/Off or Yes/No value; any other value is unknown.
    CString Choice3(WORD zero, WORD one) const {
        if (r_.VALUE == 0)
            return Tid(zero);
        if (r_.VALUE == 1)
            return Tid(one);
        return Unknown();
    }

    // N comes from the array itself, so the bounds check follows when entries are added. Their
    // order must match the device's values.
    template <size_t N> CString Enum(uint32_t v, const uint16_t (&tids)[N]) const {
        if (v < N)
            return Tid(tids[v]);
        return Unknown();
    }

    void Quantity(CString& out, wchar_t sign) const { FormatQuantity(out, sign, r_.VALUE, r_.VIEW_AS, dec_); }

    void DeviceMode(CString& out) const {
        const uint32_t v = r_.VALUE;
        switch (param_.GetPID()) {
        case PID_BAR: {
            // The country is looked up in the device's record list, not in the reading being
            // formatted. Values 0 and 2 hide the hybrid text; a missing record leaves it visible.
            const ParamRecord* country = param_.FindParam(QID_BAR_COUNTRY);
            const bool hideHybrid = country != nullptr && (country->LoadValue() == 0 || country->LoadValue() == 2);
            if (v == 0)
                out = Tid(TID_SPEED);
            else if (v == 1)
                out = hideHybrid ? CString(L" ") : Tid(TID_HYBRID);
            else if (v == 2)
                out = Tid(TID_DISTANCE);
            else
                out = Unknown();
            break;
        }
        case PID_EXBAR:
            if (v == 0)
                out = Tid(TID_SPEED);
            else if (v == 1)
                out.Empty();
            else if (v == 2)
                out = Tid(TID_DISTANCE);
            else
                out = Unknown();
            break;
        case PID_CHARGER_81:
        case PID_CHARGER_82: {
            // The low two bits hold the polarity and the bits above them the mode. VALUE 6 splits
            // into mode 4, TID_SPECIAL1, and polarity 2, TID_POLARITY_POS.
            const uint32_t mode = v & ~3u;
            // Every bit above the polarity takes part, so 12 or 16 is an unknown mode. The upper
            // flag is then set for both halves of the text.
            const bool known = mode == 0 || mode == 4 || mode == 8;
            const int upper = known ? 0 : 1;
            const WORD modeTid = mode == 0   ? TID_STANDARD
                                 : mode == 4 ? TID_SPECIAL1
                                 : mode == 8 ? TID_SPECIAL2
                                             : TID_UNKNOWN;
            // Indexed by the masked value, which is 0 to 3, so the table needs exactly these four
            // entries in bit order.
            static constexpr WORD kPolarity[4] = {TID_NONE, TID_POLARITY_NEG, TID_POLARITY_POS, TID_POLARITY_BIPOLAR};
            out = Tid(modeTid, upper);
            out += L' ';
            out += Tid(kPolarity[v & 3u], upper);
            break;
        }
        case PID_TALMOR:
            out = L"PARAM ERROR";
            break;
        default:
            out.Empty();
            break;
        }
    }

    const CParam& param_;
    const ParamRecord& r_;
    int raw_;
    int forceDefault_;
    wchar_t dec_;
};

}  // namespace

void CParam::FormatValue(const ParamRecord* record, CString& valueText, CString& maxText, CString& diffText, int raw,
                         int zeroFill, int translate) const {
    valueText.Empty();
    maxText.Empty();
    diffText.Empty();
    // Pair sets these when it makes the extra texts. They let zero filling tell an output that
    // came out empty from one the parameter doesn't have.
    bool maxProduced = false;
    bool diffProduced = false;
    if (record != nullptr) {
        // The texts of one reading, though the poll thread may store new
        // values while they are made.
        const ParamRecord reading = record->Reading();
        // The formatter refers to the local copy, so both must stay within this block.
        const Formatter f(*this, reading, raw, translate);
        // Panel devices skip the pair rules altogether, and their values go straight to ByType.
        const bool paired =
            m_nDeviceClass != DEVICE_CLASS_PANEL && f.Pair(valueText, maxText, diffText, maxProduced, diffProduced);
        if (!paired && !f.ByType(valueText))
            f.ByView(valueText);
    }
    // The value is filled whenever it is empty, even for a null record. The other two are filled
    // just when a pair rule made them.
    if (zeroFill == 1) {
        if (valueText.IsEmpty())
            valueText = L"0";
        if (maxProduced && maxText.IsEmpty())
            maxText = L"0";
        if (diffProduced && diffText.IsEmpty())
            diffText = L"0";
    }
}

void CParam::FormatParamValue(uint16_t qid, CString& valueText, BOOL translate) const {
    const ParamRecord* record = FindParam(qid);
    if (record == nullptr)
        return;
    // These two texts are required by FormatValue and then dropped, so a peak parameter yields its
    // negative reading alone.
    CString maxText;
    CString diffText;
    FormatValue(record, valueText, maxText, diffText, 0, 0, translate ? 1 : 0);
}

// Since value is unsigned, the sign comes entirely from the caller, and zero is signed too. 1205
// with a plus sign and view 5 gives +12.05. View 15 prints a whole number here, although ByView
// gives it one decimal.
void FormatQuantity(CString& out, wchar_t sign, uint32_t value, int viewAs, wchar_t dec) {
    switch (viewAs) {
    case 4:
        out.Format(L"%c%lu%c%1lu", sign, value / 10, dec, value % 10);
        break;
    case 5:
        out.Format(L"%c%lu%c%02lu", sign, value / 100, dec, value % 100);
        break;
    case 6:
        out.Format(L"%c%lu%c%03lu", sign, value / 1000, dec, value % 1000);
        break;
    default:  // 25 and any other view
        out.Format(L"%c%lu", sign, value);
        break;
    }
}
