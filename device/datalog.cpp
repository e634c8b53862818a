// The Data log of a device: the column header by product id, the data line of
// every periodic record, the daily parameter block, the ring line of every
// record, and the flushes of the log-export thread.
#include "device/datalog.h"

#include <cstring>
#include <span>

#include "core/catalog.h"
#include "core/logs.h"
#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/ztdevice.h"
#include "core/productid.h"
#include "core/textids.h"

const wchar_t* const CsvLeadColumns[2] = {L"Date", L"Time"};
const wchar_t* const CsvTrailColumns[1] = {L"RunMode"};

namespace {

// ---- column tables ----------------------------------------------------------------
constexpr DataLogColumn kColumns75[] = {
    {39, 0, 0},  {40, 1, 0},  {144, 0, 0}, {145, 0, 0}, {146, 0, 0}, {147, 0, 0}, {148, 0, 0}, {149, 0, 0},
    {150, 0, 0}, {151, 0, 0}, {152, 0, 0}, {153, 0, 0}, {154, 0, 0}, {155, 0, 0}, {156, 0, 0}, {157, 0, 0},
    {158, 0, 0}, {159, 0, 0}, {160, 1, 0}, {161, 1, 0}, {162, 1, 0}, {163, 1, 0}, {164, 1, 0}, {165, 1, 0},
    {166, 1, 0}, {167, 1, 0}, {168, 1, 0}, {169, 1, 0}, {170, 1, 0}, {171, 1, 0}, {172, 1, 0}, {173, 1, 0},
    {174, 1, 0}, {175, 1, 0}, {18, 0, 0},  {36, 0, 0},  {19, 0, 0},  {37, 0, 0},
};
// Row order fixes the field numbers SummarizeDataLine reads: date and time are fields 0 and 1, and
// a row takes 1 + extra fields. Here 45 is field 2, 43 is 3, 44 fills 4 and 5, 46 fills 6 to 8, 59
// and 60 are 9 and 10, and 39 is 11. Inserting a row shifts the fields after it.
constexpr DataLogColumn kColumns76V2[] = {
    {45, 0, 0}, {43, 0, 0}, {44, 1, 0}, {46, 2, 0}, {59, 0, 0}, {60, 0, 0}, {39, 0, 0},
    {35, 0, 0}, {37, 0, 0}, {57, 0, 0}, {58, 0, 0}, {27, 0, 1}, {63, 0, 1}, {23, 0, 1},
    {65, 0, 1}, {33, 0, 0}, {43, 0, 0}, {6, 0, 0},  {48, 0, 0}, {49, 0, 0}, {32, 0, 0},
};
constexpr DataLogColumn kColumns76[] = {
    {45, 0, 0}, {43, 0, 0}, {44, 1, 0}, {46, 2, 0}, {55, 0, 0}, {56, 0, 0}, {39, 0, 0}, {35, 0, 0}, {37, 0, 0},
    {57, 0, 0}, {58, 0, 0}, {32, 0, 0}, {33, 0, 0}, {43, 0, 0}, {6, 0, 0},  {48, 0, 0}, {49, 0, 0}, {32, 0, 0},
};
constexpr DataLogColumn kColumns77[] = {{27, 0, 0}};
constexpr DataLogColumn kColumns78[] = {
    {71, 0, 0}, {62, 0, 0}, {63, 1, 0}, {38, 0, 0}, {57, 0, 0},
    {36, 0, 0}, {37, 0, 0}, {27, 0, 1}, {64, 0, 1}, {32, 0, 0},
};
constexpr DataLogColumn kColumns81[] = {
    {60, 0, 0}, {61, 0, 0}, {27, 0, 1}, {49, 0, 1}, {28, 0, 1}, {38, 0, 1}, {32, 0, 0},
};
constexpr DataLogColumn kColumns82[] = {
    {47, 1, 0}, {61, 0, 0}, {39, 0, 0}, {56, 0, 0}, {46, 0, 0}, {60, 0, 0},
    {58, 0, 0}, {59, 1, 0}, {27, 0, 0}, {49, 0, 0}, {32, 0, 0},
};
constexpr DataLogColumn kColumns89[] = {
    {47, 1, 0}, {61, 0, 0}, {39, 0, 0}, {56, 0, 0}, {46, 0, 0},
    {60, 0, 0}, {58, 0, 0}, {59, 1, 0}, {27, 0, 0}, {32, 0, 0},
};

// ---- daily parameter lists ----------------------------------------------------------
constexpr uint16_t kDaily75[] = {
    1,   2,   3,   34,  18, 19,  13,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139,
    140, 141, 142, 143, 11, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125,
    126, 127, 96,  97,  98, 99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
};
static_assert(std::size(kDaily75) == 56);
constexpr uint16_t kDaily76[] = {1, 2, 3, 4, 7, 33, 34, 11, 6, 13};
constexpr uint16_t kDaily77[] = {2, 3, 18, 11, 13};
constexpr uint16_t kDaily78[] = {1, 2, 55, 18, 11, 13};
constexpr uint16_t kDaily81[] = {2, 3, 4, 18, 19, 11, 13};
constexpr uint16_t kDaily82[] = {2, 3, 4, 18, 54, 11, 13};

std::span<const uint16_t> DailyParamList(uint8_t pid) {
    switch (pid) {
    case PID_SENSOR:
        return kDaily75;
    case PID_BAR:
        return kDaily76;
    case PID_EXBAR:
        return kDaily77;
    case PID_DREVAN:
        return kDaily78;
    case PID_CHARGER_81:
        return kDaily81;
    case PID_CHARGER_82:
    case PID_TALMOR:
        return kDaily82;
    default:
        return {};
    }
}

// Name of a parameter with its unit in brackets, from the default catalogue.
CString ColumnName(const CParam& param, uint16_t qid) {
    CString name;
    CString unit;
    param.GetQIDNameAndUnit(qid, name, unit, FALSE);
    if (!unit.IsEmpty()) {
        name += L" [";
        name += unit;
        name += L"]";
    }
    return name;
}

}  // namespace

std::span<const DataLogColumn> DataLogColumnTable(uint8_t pid, bool countryV2) {
    switch (pid) {
    case PID_SENSOR:
        return kColumns75;
    case PID_BAR:
        // The two arrays differ in length, so without the explicit spans the conditional would
        // turn both into plain pointers and lose the size a span needs.
        return countryV2 ? std::span<const DataLogColumn>(kColumns76V2) : std::span<const DataLogColumn>(kColumns76);
    case PID_EXBAR:
        return kColumns77;
    case PID_DREVAN:
        return kColumns78;
    case PID_CHARGER_81:
        return kColumns81;
    case PID_CHARGER_82:
        return kColumns82;
    case PID_TALMOR:
        return kColumns89;
    default:
        return {};
    }
}

namespace {

// The product id is an atomic that another thread may write, so it is read once: the country test
// and the table choice then work on the same id.
std::span<const DataLogColumn> TableOf(CZTDevice& dev) {
    const uint8_t pid = DeviceParts::Identity(dev).m_nPID;
    return DataLogColumnTable(pid, pid == PID_BAR && dev.IsCountryV2() == 1);
}

bool RowUsed(CZTDevice& dev, const DataLogColumn& row) {
    return row.onlyIfPresent == 0 ||
           DeviceParts::Params(dev).m_Param.FindParam(static_cast<uint16_t>(row.qid)) != nullptr;
}

// The one walk over the columns the device logs: cell(row) appends each used
// row's text, with the list separator written between rows.
template <typename Cell> void ForEachUsedRow(CZTDevice& dev, CString& out, wchar_t sep, Cell cell) {
    // The separator goes in before each used row but the first, so a row that is left out leaves
    // no empty cell behind, even at the start of the table.
    bool first = true;
    for (const DataLogColumn& row : TableOf(dev)) {
        if (!RowUsed(dev, row))
            continue;
        if (!first)
            out += sep;
        first = false;
        cell(row);
    }
}

// A device without a record of the parameter counts as not logging.
bool DataLoggingOn(CZTDevice& dev) {
    const ParamRecord* r = dev.GetParamByQid(QID_DATA_LOGGING);
    return r != nullptr && r->LoadValue() != 0;
}

}  // namespace

void CZTDevice::GetCsvHeader(CString& out) {
    const wchar_t sep = static_cast<wchar_t>(GetListSeparator());
    out = CsvLeadColumns[0];
    out += sep;
    out += CsvLeadColumns[1];
    out += sep;
    ForEachUsedRow(*this, out, sep, [&](const DataLogColumn& row) {
        const CString name = ColumnName(m_Param, static_cast<uint16_t>(row.qid));
        out += name;
        // The name is repeated for each further column, to match the cells GetCsvValues writes:
        // {46, 2, 0} gives it three times.
        for (int32_t i = 0; i < row.extra; ++i) {
            out += sep;
            out += name;
        }
    });
    // With no used rows this leaves one empty column between Time and RunMode, as WriteDataLog
    // does when columns is empty. The separator after the last column is matched there too.
    out += sep;
    out += CsvTrailColumns[0];
    out += sep;
    out += L"\r\n";
}

void CZTDevice::GetCsvValues(CString& out) {
    const wchar_t sep = static_cast<wchar_t>(GetListSeparator());
    out.Empty();
    ForEachUsedRow(*this, out, sep, [&](const DataLogColumn& row) {
        CString value, max, diff;
        m_Param.FormatValue(m_Param.FindParam(static_cast<uint16_t>(row.qid)), value, max, diff, 1, 0, 0);
        out += value;
        // When FormatValue leaves max empty, the value is repeated so that later cells stay under
        // their titles: {46, 2, 0} with the value 5 gives 5, 5, 5. Otherwise the number of cells
        // follows from max and diff, not from extra, so the two must agree for the row.
        if (max.IsEmpty()) {
            for (int32_t i = 0; i < row.extra; ++i) {
                out += sep;
                out += value;
            }
        } else {
            out += sep;
            out += max;
            if (!diff.IsEmpty()) {
                out += sep;
                out += diff;
            }
        }
    });
}

void CZTDevice::OpenDataLog() {
    CString header;
    GetCsvHeader(header);
    m_DataLog.SetHeader(header);
    char name[DEVICE_NAME_CHARS];
    // The name is copied under its lock, since another thread may store a new one meanwhile.
    CopyName(name);
    m_DataLog.SetName(name, m_nPID, m_nUnit);
    if (DataLoggingOn(*this))
        m_DataLog.Open();
}

void CZTDevice::WriteDataLog(CString text, CString columns) {
    const bool logging = DataLoggingOn(*this);
    CString today, time, shortTime;
    GetTodayText(today);
    GetNowTimeText(time, 0);
    GetNowTimeText(shortTime, 1);

    // The ring line is pushed before the logging test, so recent lines are kept even while the
    // file log is off.
    CString ring = shortTime;
    ring += L": ";
    ring += text;
    m_DataLog.PushRecentLine(ring);

    if (!logging)
        return;
    const wchar_t sep = static_cast<wchar_t>(GetListSeparator());
    CString line = today;
    line += sep;
    line += time;
    line += sep;
    line += columns;
    line += sep;
    // The masked status bits are added unshifted to the base text id, so the run state texts need
    // consecutive ids in the order of the mode values: mode 2 loads TID_RUN_STATE_BASE + 2.
    line += LoadTIDString(static_cast<WORD>(TID_RUN_STATE_BASE + (m_StatusByte & STATUS_MODE_MASK)), 0, 1);
    line += sep;
    line += L"\r\n";
    m_DataLog.WriteLineEx(line, nullptr);
}

void CZTDevice::GetDailyParamLine(CString& out) {
    const wchar_t sep = static_cast<wchar_t>(GetListSeparator());
    out.Empty();
    for (const uint16_t qid : DailyParamList(m_nPID)) {
        CString value, max, diff;
        m_Param.FormatValue(m_Param.FindParam(qid), value, max, diff, 1, 0, 0);
        out += ColumnName(m_Param, qid);
        out += sep;
        out += value;
        // Unlike in GetCsvValues, nothing is repeated to fill columns here: a line has two to four
        // cells, depending on max and diff.
        if (!max.IsEmpty()) {
            out += sep;
            out += max;
        }
        if (!diff.IsEmpty()) {
            out += sep;
            out += diff;
        }
        out += L"\r\n";
    }
}

// ---- summary of a stored data line ---------------------------------------------------

namespace {

// Cuts `line` at its first `count` ';' characters; the fields found.
int CutFields(char* line, const char* fields[], int count) {
    int n = 0;
    fields[n++] = line;
    // With count 5 at most six fields come out, and the sixth keeps the rest of the line uncut.
    // Two separators in a row give an empty field, so the numbering holds: "a;;b" gives three
    // fields. The fields point into line, which must outlive them.
    for (char* p = line; *p != 0 && n <= count; ++p) {
        if (*p == ';') {
            *p = 0;
            fields[n++] = p + 1;
        }
    }
    return n;
}

void Put(wchar_t* out, const CString& text) {
    const int n = std::min(text.GetLength(), DATALOG_SUMMARY_CHARS - 1);
    std::wmemcpy(out, text.GetString(), static_cast<size_t>(n));
    out[n] = 0;
}

}  // namespace

// Picks fields by position from a line of the shape WriteDataLog builds. The line is cut in place,
// so the caller must pass a writable buffer and no longer has the whole line afterwards.
void CZTDevice::SummarizeDataLine(char* line, wchar_t* out) {
    const uint8_t pid = m_nPID;
    int last = 0;  // the highest field the summary reads
    switch (pid) {
    case PID_SENSOR:
        last = 4;
        break;
    case PID_BAR:
        last = 21;
        break;
    case PID_DREVAN:
        last = 8;
        break;
    case PID_CHARGER_81:
        last = 4;
        break;
    case PID_CHARGER_82:
    case PID_TALMOR:
        last = 10;
        break;
    case PID_EXBAR:
        if (out != nullptr)
            Put(out, CString(L"[EXBAR::NotImplementedYet]"));
        return;
    default:
        return;
    }
    // Cleared before the line is looked at, so that a null or too short line yields an empty text.
    if (out != nullptr)
        out[0] = 0;
    if (line == nullptr)
        return;
    const char* f[32] = {};
    // One cut more than the fields read need, so that the last of them ends at its own separator.
    // The highest value of last is 21, so at most 23 of the 32 places are filled.
    const int n = CutFields(line, f, last + 1);
    if (n <= last || out == nullptr)
        return;
    CString s;
    switch (pid) {
    case PID_SENSOR:
        // The precision keeps the first five characters of the time, 12:34 of 12:34:56. Field 2 is
        // parameter 39, and fields 3 and 4 are the two readings of 40.
        s.Format(L"%5.5S: Uavg=%SkV Upeak+=%SkV Upeak-=%SkV", f[1], f[2], f[3], f[4]);
        break;
    case PID_BAR: {
        // Field 12 is parameter 35 in both column tables of this product. When its text starts
        // with 0, NPD takes the place of the voltage and its unit.
        const bool npd = f[12][0] == '0';
        s.Format(L"%5.5S: Bal=%S I-=%S\u00B5A I+=%S\u00B5A Eff.=%S%% UwebDown=%S%S", f[1], f[11], f[6], f[7], f[2],
                 npd ? "NPD" : f[21], npd ? "" : "kV");
        break;
    }
    case PID_DREVAN:
        // Balance offset, web voltage peak (negative and positive reading), efficiency.
        s.Format(L"%5.5S: Bal=%S U-=%SkV U+=%SkV Eff.=%S%%", f[1], f[8], f[4], f[5], f[2]);
        break;
    case PID_CHARGER_81:
        s.Format(L"%5.5S: Umax-=%S%s Imax-=%S%s t=%S%s", f[1], f[2], TIDStringLang(TID_UNIT_KV), f[3],
                 TIDStringLang(TID_UNIT_MA), f[4], TIDStringLang(TID_UNIT_DEGC));
        break;
    default:  // 0x82, 0x89
        s.Format(L"%5.5S: Umax-=%S%s Imax-=%S%s t=%S%s", f[1], f[7], TIDStringLang(TID_UNIT_KV), f[2],
                 TIDStringLang(TID_UNIT_MA), f[10], TIDStringLang(TID_UNIT_DEGC));
        break;
    }
    Put(out, s);
}
