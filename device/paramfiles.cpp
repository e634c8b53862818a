/*
 * Turns parameter records into KEY=value text and back, and moves them between a device object,
 * its file and another device object. A save builds the complete text in memory before anything is
 * written. A load reads the complete file first and then takes it line by line into the device's
 * own records, so keys that are not in the text leave their fields as they were. The delayed path
 * keeps one pending background read per device, used in turn for the version check and for the
 * load itself; it is polled until done. A new device is first matched against the devices in
 * memory, and the file is asked only when none of them can supply the records.
 */
#include "device/paramfiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/qids.h"
#include "core/trace.h"
#include "device/programstate.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"

// Folder of the working files. WriteParamFile creates it and DeleteOldParFiles looks for old files
// in it.
const wchar_t* const DevDataPath = L"\\StorageCard\\DevData";

namespace {

constexpr size_t kMaxLineChars = 254;  // longer lines go on as lines of their own

// Keys of the file, in the order a block writes them.
enum Key : int {
    // The values index kKeyNames and keySeen, so a new key needs its name at the same place in
    // kKeyNames and must stand before K_COUNT.
    K_NR_OF_PARAMS,
    K_INDEX,
    K_QID,
    K_NAME,
    K_UNITS,
    K_RD_WR,
    K_TYPE,
    K_VIEW_AS,
    K_NR_OF_ELEM,
    K_TEXTVALUE,
    K_HEXVALUE,
    K_VALUE,
    K_VALUE_DFLT,
    K_VALUE_MIN,
    K_VALUE_MAX,
    K_USER_VIEW,
    K_USER_EDIT,
    K_COUNT
};

// Indexed by Key. A name left out at the end would be an empty text here and would match a line
// that begins with '='.
constexpr std::string_view kKeyNames[K_COUNT] = {
    "NR_OF_PARAMS", "INDEX",    "QID",   "NAME",       "UNITS",     "RD_WR",     "TYPE",      "VIEW_AS",   "NR_OF_ELEM",
    "TEXTVALUE",    "HEXVALUE", "VALUE", "VALUE_DFLT", "VALUE_MIN", "VALUE_MAX", "USER_VIEW", "USER_EDIT",
};

// Text of at most max characters from a fixed area, cut at its terminator,
// with control characters replaced so the value stays on one line.
std::string CleanText(const char* p, size_t max) {
    // The limit is tested before the character is read, so an area filled to its last byte needs
    // no terminator.
    std::string out;
    for (size_t i = 0; i < max && p[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        // The unsigned copy matters: as a signed char, a byte from 0x80 up would be negative, fall
        // below 0x20 and be replaced, while here it is kept.
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    return out;
}

// Copies at most size - 1 characters and fills the rest with zeros, so the result is terminated
// and no old text stays behind it. The size must be at least 1, because size - 1 would wrap at 0.
void CopyText(char* dst, size_t size, std::string_view value) {
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(dst, value.data(), n);
    std::memset(dst + n, 0, size - n);
}

// An unsigned decimal as "%lu" reads it: blanks, an optional sign, digits;
// a minus sign gives the two's complement. False when no digit follows.
bool ScanUnsigned(std::string_view v, uint32_t& out) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    if (i >= v.size() || v[i] < '0' || v[i] > '9')
        return false;
    uint64_t n = 0;
    // Digits are still passed over once the number is beyond 32 bits, but no longer added, so the
    // 64-bit sum cannot overflow however long the text is.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
        if (n <= 0xFFFFFFFFull)
            n = n * 10 + static_cast<uint64_t>(v[i] - '0');
    if (n > 0xFFFFFFFFull) {
        negative = false;  // out of range reads as the largest value
        n = 0xFFFFFFFFull;
    }
    const uint32_t u = static_cast<uint32_t>(n);
    // "-1" gives 4294967295, which turns back into -1 when the caller casts it to int32_t.
    // NR_OF_ELEM, written with "%d", depends on this for negative values.
    out = negative ? static_cast<uint32_t>(0u - u) : u;
    // What follows the digits is not looked at: "12abc" reads as 12.
    return true;
}

// Up to 20 blank-separated hexadecimal numbers; returns how many were read.
int ScanHexBytes(std::string_view v, uint8_t (&bytes)[PARAM_TEXTVALUE_SIZE]) {
    // Reading ends at the first place without a hexadecimal digit, and the numbers before it
    // count: "0A 1G 02" gives 0A and 01, then stops at the G and returns 2.
    int count = 0;
    size_t i = 0;
    while (count < PARAM_TEXTVALUE_SIZE) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
            ++i;
        uint32_t n = 0;
        size_t digits = 0;
        for (; i < v.size(); ++i, ++digits) {
            const char c = v[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                break;
            n = (n << 4) | static_cast<uint32_t>(d);
        }
        if (digits == 0)
            break;
        // Only the low byte of a longer number is kept: "1FF" gives FF.
        bytes[count++] = static_cast<uint8_t>(n & 0xFF);
    }
    return count;
}

}  // namespace

// The product id is written in hexadecimal and the unit in decimal: pid 0x1A with unit 5 gives
// "1A_05.par". Loading finds a file again only by the same pair.
CString ParamFilePath(uint8_t pid, unsigned unit, bool toBackup) {
    CString path;
    path.Format(L"%s\\%02X_%02u.par", toBackup ? PARAM_BACKUP_PATH : DevDataPath, static_cast<unsigned>(pid), unit);
    return path;
}

// Builds the whole text: the header lines first, then one block for each writable record. The
// order of the keys is free for ReadParamFileText, but the header must come before the first block
// line, since afterwards a key belongs to a record.
std::string BuildParamFileText(const ParamFileSource& src) {
    std::string out;
    out += FormatNarrowString("SOFTWARE_VERSION=%s\n", CleanText(src.version, 20).c_str());
    out += FormatNarrowString("DEVICE_NAME=%s\n", CleanText(src.deviceName, PARAM_TEXT_MAX).c_str());
    out += FormatNarrowString("NR_OF_PARAMS=%u\n", src.nParams);
    // Limits the loop to the record table even if the device reports a larger count.
    const unsigned count = src.nParams < PARAM_RECORDS_PER_DEVICE ? src.nParams : PARAM_RECORDS_PER_DEVICE;
    for (unsigned i = 0; i < count; ++i) {
        const ParamRecord& r = src.records[i];
        // Records that are not writable are left out, so block numbers may have gaps. The reader
        // places a block by its number and not by its position in the file.
        if (!r.IsWritable())
            continue;
        // The number is the place in the table, padded to three digits: record 7 gives
        // "PARAM[007]", which the reader scans as decimal 7.
        out += FormatNarrowString("PARAM[%03d]\n", static_cast<int>(i));
        out += FormatNarrowString("INDEX=%u\n", static_cast<unsigned>(r.INDEX));
        out += FormatNarrowString("QID=%u\n", r.QID);
        // Name and units go to the file only for records with this QID. For the others the reader
        // finds no such keys and leaves both fields alone.
        if (r.QID == QID_UNLISTED) {
            out += FormatNarrowString("NAME=%s\n", CleanText(r.NAME, PARAM_TEXT_MAX).c_str());
            out += FormatNarrowString("UNITS=%s\n", CleanText(r.UNITS, PARAM_TEXT_MAX).c_str());
        }
        out += FormatNarrowString("RD_WR=%u\n", static_cast<unsigned>(r.RD_WR));
        out += FormatNarrowString("TYPE=%u\n", static_cast<uint32_t>(r.TYPE));
        out += FormatNarrowString("VIEW_AS=%u\n", static_cast<uint32_t>(r.VIEW_AS));
        out += FormatNarrowString("NR_OF_ELEM=%d\n", r.NR_OF_ELEM);
        if (r.TYPE == PARAM_TYPE_TEXT || r.TYPE == PARAM_TYPE_PASSWORD) {
            out += FormatNarrowString("TEXTVALUE=%s\n",
                                      CleanText(reinterpret_cast<const char*>(r.TEXTVALUE), PARAM_TEXT_MAX).c_str());
        } else if (r.TYPE == PARAM_TYPE_BYTELIST) {
            out += "HEXVALUE=";
            // Each byte is printed with a blank before it, and substr(1) drops that blank for the
            // first one: 1, 2, 255 become "01 02 FF".
            for (int k = 0; k < PARAM_TEXTVALUE_SIZE; ++k)
                out += FormatNarrowString(" %02X", static_cast<unsigned>(r.TEXTVALUE[k])).substr(k ? 0 : 1);
            out += "\n";
        } else {
            out += FormatNarrowString("VALUE=%lu\n", r.VALUE);
            out += FormatNarrowString("VALUE_DFLT=%lu\n", r.VALUE_DFLT);
            out += FormatNarrowString("VALUE_MIN=%lu\n", r.VALUE_MIN);
            out += FormatNarrowString("VALUE_MAX=%lu\n", r.VALUE_MAX);
        }
        // Only the low 16 bits are written. A load sets the whole field from this number, so the
        // upper bits come back as zero.
        out += FormatNarrowString("USER_VIEW=%u\n", r.USER_VIEW & 0xFFFFu);
        out += FormatNarrowString("USER_EDIT=%u\n", r.USER_EDIT & 0xFFFFu);
    }
    return out;
}

// Builds the text completely before the file is touched and returns what the atomic write reports.
bool WriteParamFile(const CString& path, const ParamFileSource& src) {
    CreateDirectory(DevDataPath, nullptr);  // an existing folder is no error
    const std::string text = BuildParamFileText(src);
    return WriteFileAtomic(path, text.data(), text.size());
}

// Returns false if any line was bad, but does not stop there: the good lines before and after it
// are still stored. A false result therefore does not mean that the target is unchanged.
bool ReadParamFileText(const std::string& text, const ParamFileTarget& t) {
    const uint16_t inst = t.traceInstance;
    // Null while the header is read and also after a bad block line. The lines that follow are
    // then treated as header lines and stored in no record.
    ParamRecord* current = nullptr;
    // Serves the trace lines only: the number of the last block accepted.
    uint32_t lastBlock = 0;
    bool error = false;
    // Blocks are remembered for the whole text, while keySeen starts afresh with each block.
    bool blockSeen[PARAM_RECORDS_PER_DEVICE] = {};
    bool keySeen[K_COUNT] = {};
    bool nameSeen = false;

    size_t pos = 0;
    while (pos < text.size()) {
        // One line as a 255-byte line buffer reads it: up to 254 characters,
        // ending after its line feed.
        size_t end = pos;
        while (end < text.size() && end - pos < kMaxLineChars && text[end] != '\n')
            ++end;
        // The line feed is taken only if it still fits. After exactly 254 characters it is left
        // over and read as an empty line next, which is skipped without an error.
        if (end < text.size() && text[end] == '\n' && end - pos < kMaxLineChars)
            ++end;
        std::string_view line(text.data() + pos, end - pos);
        pos = end;
        // Cutting at the first CR or LF makes files with either line ending read alike.
        if (const size_t lf = line.find_first_of("\r\n"); lf != std::string_view::npos)
            line = line.substr(0, lf);

        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            if (line.empty())
                continue;
            // Searching backwards from position 0 can match only at the start, so this tests
            // whether the line begins with "PARAM[".
            if (line.rfind("PARAM[", 0) != 0) {
                // Neither a key nor a block line: a cut or damaged file.
                TraceInst("[RESTORE][ERROR][LINE[%lu]]", inst, lastBlock);
                error = true;
                continue;
            }
            // Cleared before the number is checked, so that the lines of a rejected block cannot
            // end up in the block before it.
            current = nullptr;
            uint32_t n = 0;
            const std::string_view num = line.substr(6);
            const size_t close = num.find(']');
            // The test of the first character refuses signs and blanks, which ScanUnsigned would
            // accept: "PARAM[+5]" is rejected. The range test must stay ahead of blockSeen[n],
            // which would otherwise be read outside the array.
            if (close == std::string_view::npos || close == 0 || !ScanUnsigned(num.substr(0, close), n) ||
                num[0] < '0' || num[0] > '9' || n >= PARAM_RECORDS_PER_DEVICE || blockSeen[n]) {
                // Unreadable, outside the 150 records, or a block given twice:
                // its lines are skipped up to the next good block line.
                TraceInst("[RESTORE][ERROR][PARAM[%lu]]", inst, lastBlock);
                error = true;
                continue;
            }
            lastBlock = n;
            blockSeen[n] = true;
            current = &t.records[n];
            for (bool& k : keySeen)
                k = false;
            continue;
        }

        // Split at the first '=', so a value may contain more of them: "NAME=a=b" gives the value
        // "a=b".
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        // The version is not compared here; ParamTextHasVersion does that separately. A text of
        // another version is read all the same.
        if (key == "SOFTWARE_VERSION")
            continue;
        // Accepted at any place in the text, even inside a block. The first name wins and a second
        // one counts as an error.
        if (key == "DEVICE_NAME") {
            if (nameSeen) {
                TraceInst("[RESTORE][ERROR][DUPLICATE[DEVICE_NAME]]", inst);
                error = true;
                continue;
            }
            nameSeen = true;
            // A view has no terminator of its own. Without this copy CleanText could run on into
            // the following lines.
            const std::string name(value);
            TraceInst("[RESTORE][DEVICE_NAME=%s]", inst, CleanText(name.c_str(), PARAM_TEXT_MAX).c_str());
            CopyText(t.deviceName, PARAM_NAME_SIZE, value);
            continue;
        }

        int k = -1;
        for (int i = 0; i < K_COUNT; ++i)
            if (key == kKeyNames[i])
                k = i;

        // Outside a block only NR_OF_PARAMS is accepted, so each key line of a skipped block adds
        // a trace line of its own.
        if (current == nullptr) {
            // Header: the record count is checked, never taken.
            if (k != K_NR_OF_PARAMS) {
                TraceInst("[RESTORE][ERROR][UNKOWN_PARAM[%lu]]", inst, lastBlock);
                error = true;
            } else {
                uint32_t n = 0;
                if (!ScanUnsigned(value, n) || n > PARAM_RECORDS_PER_DEVICE) {
                    TraceInst("[RESTORE][ERROR][NR_OF_PARAMS[%lu]]", inst, n);
                    error = true;
                }
            }
            continue;
        }
        // Must come before keySeen[k], since k is -1 for an unknown key.
        if (k < 0) {
            TraceInst("[RESTORE][ERROR][UNKOWN_PARAM[%lu]]", inst, lastBlock);
            error = true;
            continue;
        }
        if (keySeen[k]) {
            TraceInst("[RESTORE][ERROR][DUPLICATE[%lu]]", inst, lastBlock);
            error = true;
            continue;
        }
        // Set before the value is examined: if the first value is unreadable, a second line with
        // the same key is still refused as a duplicate.
        keySeen[k] = true;

        ParamRecord& r = *current;
        // The text keys are finished here, and their continue goes on with the next line of the
        // file. The remaining keys drop out of the switch and share the number scan below.
        switch (k) {
        case K_NAME:
            CopyText(r.NAME, PARAM_NAME_SIZE, value);
            continue;
        case K_UNITS:
            CopyText(r.UNITS, PARAM_NAME_SIZE, value);
            continue;
        case K_TEXTVALUE: {
            char text18[PARAM_TEXTVALUE_SIZE];
            // Fills only the first PARAM_TEXT_MAX + 1 bytes of the buffer. The rest stays
            // uninitialized, which is why the copy below takes no more than that and the field is
            // zeroed beforehand.
            CopyText(text18, PARAM_TEXT_MAX + 1, value);
            std::memset(r.TEXTVALUE, 0, sizeof r.TEXTVALUE);
            std::memcpy(r.TEXTVALUE, text18, PARAM_TEXT_MAX + 1);
            continue;
        }
        case K_HEXVALUE: {
            uint8_t bytes[PARAM_TEXTVALUE_SIZE] = {};
            // A value without a single number leaves the old bytes in place and is not reported. A
            // shorter list sets the bytes it does not name to zero.
            if (ScanHexBytes(value, bytes) > 0)
                std::memcpy(r.TEXTVALUE, bytes, sizeof bytes);
            continue;
        }
        default:
            break;
        }

        uint32_t n = 0;
        // On failure the field keeps its former value.
        if (!ScanUnsigned(value, n)) {
            TraceInst("[RESTORE][ERROR][SCAN_PARAM_VALUE[%lu]]", inst, lastBlock);
            error = true;
            continue;
        }
        switch (k) {
        case K_NR_OF_PARAMS:
            // A count inside a block is stored in the target, unlike one in the header.
            // BuildParamFileText writes it only in the header, so its files leave the target's
            // count as it is.
            if (n > PARAM_RECORDS_PER_DEVICE) {
                TraceInst("[RESTORE][ERROR][NR_OF_PARAMS[%lu]]", inst, n);
                error = true;
            } else {
                *t.nParams = static_cast<uint16_t>(n);
            }
            break;
        case K_INDEX:
            // Checked for range only; it is not compared with the number of the block.
            if (n >= PARAM_RECORDS_PER_DEVICE) {
                TraceInst("[RESTORE][ERROR][INDEX[%lu]]", inst, lastBlock);
                error = true;
            } else {
                r.INDEX = static_cast<uint8_t>(n);
            }
            break;
        case K_QID:
            r.QID = n;
            break;
        case K_RD_WR:
            // Keeps the low 8 bits: 257 is stored as 1.
            r.RD_WR = static_cast<uint8_t>(n);
            break;
        case K_TYPE:
            r.TYPE = static_cast<int32_t>(n);
            break;
        case K_VIEW_AS:
            r.VIEW_AS = static_cast<int32_t>(n);
            break;
        case K_NR_OF_ELEM:
            r.NR_OF_ELEM = static_cast<int32_t>(n);
            break;
        case K_VALUE:
            r.VALUE = n;
            break;
        case K_VALUE_DFLT:
            r.VALUE_DFLT = n;
            break;
        case K_VALUE_MIN:
            r.VALUE_MIN = n;
            break;
        case K_VALUE_MAX:
            r.VALUE_MAX = n;
            break;
        case K_USER_VIEW:
            r.USER_VIEW = n;
            break;
        case K_USER_EDIT:
            r.USER_EDIT = n;
            break;
        default:
            break;
        }
    }
    return !error;
}

// Returns 1 when the text had no error and also when the file cannot be read, in which case the
// target is untouched. 0 means that bad lines were found.
int ReadParamFile(const CString& path, const ParamFileTarget& target) {
    std::string text;
    // A parameter file is a few kilobytes; anything far larger is not one.
    if (!ReadWholeFile(path, text, 1u << 20)) {
        TraceInst("[FILE %S DOES NOT EXIST]", target.traceInstance, path.GetString());
        return 1;
    }
    return ReadParamFileText(text, target) ? 1 : 0;
}

// Reads the file on the caller's own thread. The judgement is shared with the background check
// through ParamTextHasVersion.
int ParamFileHasVersion(const CString& path, const char* version, bool* sawOther, uint16_t inst) {
    std::string text;
    const bool found = ReadWholeFile(path, text, 1u << 20);
    return ParamTextHasVersion(found, text, path, version, sawOther, inst);
}

// Starts a read and returns at once. The work holds its own shared pointer, so the object lives
// until the read ends, even if the device drops its pointer earlier.
std::shared_ptr<ParamFileRead> ParamFileRead::Start(const CString& path) {
    auto read = std::make_shared<ParamFileRead>(path);
    // The parameter files are written in place of the old one by whoever
    // saves them, never through the queue: the read need not wait behind
    // the logs' blocks.
    RunFileWorkFirst([read] {
        read->m_bFound = ReadWholeFile(read->m_Path, read->m_Text, 1u << 20);
        // Must be the last step: the release store makes the result and the text written before it
        // visible to a thread that sees the flag with an acquire load.
        read->m_bDone.store(true, std::memory_order_release);
    });
    return read;
}

// Returns 1 if a SOFTWARE_VERSION line equals the version exactly; "1.2" and "1.20" differ.
// sawOther may be null. It is only ever set to true, so the caller must clear it first, and a
// missing file leaves it alone.
int ParamTextHasVersion(bool found, const std::string& text, const CString& path, const char* version, bool* sawOther,
                        uint16_t inst) {
    if (!found) {
        TraceInst("[FILE %S DOES NOT EXIST]", inst, path.GetString());
        return 0;
    }
    TraceInst("[FILE_FOUND]", inst);
    int result = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (const size_t cr = line.find('\r'); cr != std::string_view::npos)
            line = line.substr(0, cr);
        constexpr std::string_view key = "SOFTWARE_VERSION=";
        if (line.rfind(key, 0) != 0)
            continue;
        if (line.substr(key.size()) == std::string_view(version))
            result = 1;
        else if (sawOther)
            *sawOther = true;
    }
    return result;
}

void DeleteOldParFiles() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::wstring folder(DevDataPath);
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((folder + L"\\*.par").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const wchar_t* name = data.cFileName;
        // In a do loop, continue goes to the condition, so FindNextFile still moves on to the next
        // entry.
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0)
            continue;
        FILETIME local{};
        SYSTEMTIME c{};
        // The file time is in UTC and now is local time, so it is converted before the two are
        // compared. The age counts from the creation of the file, not from its last change.
        if (!FileTimeToLocalFileTime(&data.ftCreationTime, &local) || !FileTimeToSystemTime(&local, &c))
            continue;
        const int32_t age = GetFileAgeDays(c, now);
        // A file whose age equals the limit is kept.
        if (age > PARAM_FILE_MAX_AGE_DAYS) {
            Trace(">>> Delete file %S (%04u-%02u-%02u %02u:%02u.%02u) %ld days", name, c.wYear, c.wMonth, c.wDay,
                  c.wHour, c.wMinute, c.wSecond, age);
            DeleteFile((folder + L"\\" + name).c_str());
        }
    } while (FindNextFile(find, &data));
    FindClose(find);
}

// ---- the device object's parameter files ------------------------------------------

#include "core/popuprequests.h"
#include "core/settings.h"
#include "device/globals.h"
#include "device/ztdevice.h"

// Saves to the working or the backup file of this device's own unit. Returns 1 on success and 0 if
// the write failed.
int CZTDevice::SaveDeviceParams(int toBackup) {
    const CString path = ParamFilePath(m_nPID, m_nUnit, toBackup != 0);
    char name[DEVICE_NAME_CHARS];
    CopyName(name);
    const ParamFileSource src{m_szVersion, name, m_nParams.load(), m_Params.data()};
    if (!WriteParamFile(path, src)) {
        TraceInst("[CZTDevice::SaveDeviceParams][WRITE_ERROR][%S]", m_nInstance, path.GetString());
        return 0;
    }
    return 1;
}

// Copies records, version, name and count under one lock, so they belong together, and writes the
// file after releasing it. Screens and other users of the records do not wait for the card.
bool CZTDevice::SaveParamsCopy(const CString& path) {
    std::vector<ParamRecord> records(PARAM_RECORDS_PER_DEVICE);
    char version[DEVICE_VERSION_CHARS] = {};
    char name[DEVICE_NAME_CHARS] = {};
    unsigned count = 0;
    {
        std::lock_guard guard(ParamLock());
        std::copy(m_Params.begin(), m_Params.end(), records.begin());
        // Copies one character less than the zeroed buffer holds, so the version is terminated in
        // any case.
        std::memcpy(version, m_szVersion, sizeof version - 1);
        CopyName(name);
        count = m_nParams.load();
    }
    const ParamFileSource src{version, name, count, records.data()};
    return WriteParamFile(path, src);
}

// The unit chooses the file only; the records always go into this device. The call waits for the
// file, whereas LoadDeviceParamsLater does not.
int CZTDevice::LoadDeviceParams(uint8_t unit, int fromBackup) {
    const CString path = ParamFilePath(m_nPID, unit, fromBackup != 0);
    TraceInst("[CZTDevice::LoadDeviceParams][%u][%S]", m_nInstance, static_cast<unsigned>(unit), path.GetString());
    // Count and name start with the present values, so storing them back changes nothing when the
    // file is missing or does not set them.
    uint16_t count = m_nParams;
    char name[DEVICE_NAME_CHARS];
    CopyName(name);
    const ParamFileTarget target{name, &count, m_Params.Data(), m_nInstance};
    const int result = ReadParamFile(path, target);
    StoreName(name);
    m_nParams = count;
    return result;
}

void CZTDevice::CheckForDeviceParamsFile(uint8_t unit) {
    const CString path = ParamFilePath(m_nPID, unit, false);
    TraceInst("[CZTDevice::CheckForDeviceParamsFile][%u][%S]", m_nInstance, static_cast<unsigned>(unit),
              path.GetString());
    m_pFileRead = ParamFileRead::Start(path);
    // Marks the pending read as a version check. LoadDeviceParamsLater uses the same pointer with
    // false, and the flag decides who may take the answer.
    m_bFileReadIsCheck = true;
}

// Returns false only while a version check is still being read, so the caller asks again later.
// With no check pending it returns true at once.
bool CZTDevice::FinishParamFileCheck() {
    if (!m_pFileRead || !m_bFileReadIsCheck)
        return true;
    if (!m_pFileRead->Done())
        return false;
    const std::shared_ptr<ParamFileRead> read = std::move(m_pFileRead);
    m_pFileRead.reset();
    const uint16_t inst = m_nInstance;
    bool other = false;
    if (ParamTextHasVersion(read->Found(), read->Text(), read->Path(), m_szVersion, &other, inst) != 0) {
        m_bRestoreFromFile = 1;
        TraceInst("[PAR_FILE_EXISTS]", inst);
    } else {
        TraceInst("[PAR_FILE_DOES_NOT_EXIST_or_DIFFERENT_SW_VERSION]", inst);
    }
    // Raised when the file names another version; a missing file gives no message.
    if (other)
        Link().Popups.RaiseParamsNotCopied(m_nUnit);
    return true;
}

// To be called repeatedly: -1 means not finished, 1 loaded without error or no file, 0 loaded with
// bad lines. With a check pending, the calls return -1 until it is answered; the call that
// finishes it also starts the load and returns -1, and a later call reads the text into the
// records.
int CZTDevice::LoadDeviceParamsLater() {
    if (m_pFileRead && m_bFileReadIsCheck && !FinishParamFileCheck())
        return -1;
    if (!m_pFileRead) {
        const uint8_t unit = m_nUnit;
        const CString path = ParamFilePath(m_nPID, unit, false);
        TraceInst("[CZTDevice::LoadDeviceParams][%u][%S]", m_nInstance, static_cast<unsigned>(unit), path.GetString());
        m_pFileRead = ParamFileRead::Start(path);
        m_bFileReadIsCheck = false;
        return -1;
    }
    if (!m_pFileRead->Done())
        return -1;
    const std::shared_ptr<ParamFileRead> read = std::move(m_pFileRead);
    m_pFileRead.reset();
    if (!read->Found()) {
        TraceInst("[FILE %S DOES NOT EXIST]", m_nInstance, read->Path().GetString());
        return 1;
    }
    // The records are read from the text under their lock: a screen may be
    // composing rows from them at the same time.
    std::lock_guard lock(ParamLock());
    uint16_t count = m_nParams;
    char name[DEVICE_NAME_CHARS];
    CopyName(name);
    const ParamFileTarget target{name, &count, m_Params.Data(), m_nInstance};
    const int result = ReadParamFileText(read->Text(), target) ? 1 : 0;
    StoreName(name);
    m_nParams = count;
    return result;
}

// Decides where a newly found device can get its parameters. A valid device of the same unit and
// version in memory is preferred; otherwise a file check is started, whose answer
// FinishParamFileCheck sets later.
void CZTDevice::CheckNewDevice(uint8_t storedUnit) {
    const uint16_t inst = m_nInstance;
    const uint8_t unit = m_nUnit;
    TraceInst("[CHECK1][=BRAND_NEW_DEVICE][%u][%u]", inst, static_cast<unsigned>(unit),
              static_cast<unsigned>(storedUnit));
    m_bRestoreFromMem = 0;
    m_bRestoreFromFile = 0;
    // Entries below MAIN_UNIT_COUNT are not considered, and the search ends at the first entry
    // with this unit, whether its data is valid or not.
    for (int e = MAIN_UNIT_COUNT; e < UNIT_TABLE_SIZE; ++e) {
        CZTDevice* d = UnitTableDevice(e);
        if (d == nullptr || d->m_nUnit != unit)
            continue;
        char otherName[DEVICE_NAME_CHARS];
        char ownName[DEVICE_NAME_CHARS];
        d->CopyName(otherName);
        CopyName(ownName);
        TraceInst("[CHECK1][%u][%u][%u][%u](%u)[%s][%s][%s][%s]", inst, static_cast<unsigned>(e),
                  static_cast<unsigned>(d->m_nUnit.load()), static_cast<unsigned>(unit),
                  static_cast<unsigned>(storedUnit), static_cast<unsigned>(d->m_bParamsValid.load()), d->m_szVersion,
                  m_szVersion, otherName, ownName);
        if (d->m_bParamsValid.load() != 0) {
            TraceInst("[DATA_IS_IN_MEMORY]", inst);
            if (std::strcmp(d->m_szVersion, m_szVersion) == 0) {
                TraceInst("[SW_VER=EQUAL]", inst);
                m_bRestoreFromMem = 1;
            } else {
                TraceInst("[SW_VER=DIFF]", inst);
                Link().Popups.RaiseParamsNotCopied(unit);
            }
        } else {
            TraceInst("[DATA_IS_IN_NOT_MEMORY]", inst);
        }
        break;
    }
    // The look for the file is answered at a later turn (FinishParamFileCheck,
    // before the identity is set): the card may take its time.
    m_pFileRead.reset();
    if (m_bRestoreFromMem.load() == 0)
        CheckForDeviceParamsFile(unit);
    // The unit is no longer lost, so its bit is cleared: unit 5 clears bit 4, the mask 0x10. The
    // limits of 1 and 32 keep the shift within 0 to 31. The atomic fetch_and leaves changes made
    // to other bits at the same time intact.
    if (m_nDeviceClass == DEVCLASS_BACKPLANE) {
        if (unit == 0)
            Link().Program.Lost.LostBackplaneMask.fetch_and(~1u);
        else if (unit <= 32)
            Link().Program.Lost.LostExtBoxMask.fetch_and(~(1u << (unit - 1)));
    } else if (unit >= 1 && unit <= 32) {
        Link().Program.Lost.LostDeviceMask.fetch_and(~(1u << (unit - 1)));
    }
}

// Takes over identity, version, name and records from src, while this device keeps its own class,
// product id and unit.
void CZTDevice::CopyDeviceParams(uint8_t srcUnit, CZTDevice* src) {
    TraceInst("[CZTDevice::CopyDeviceParams][SrcPortId=%d]", m_nInstance, static_cast<int>(srcUnit));
    // Copying from itself must end here, since the scoped_lock below would otherwise take the same
    // lock twice.
    if (src == nullptr || src == this)
        return;
    char ownName[DEVICE_NAME_CHARS];
    CopyName(ownName);
    // The logs are renamed with the old name, so this has to happen before StoreName replaces it.
    m_ActionLog.RenameIfDated(ownName, m_nPID, m_nUnit, srcUnit);
    m_DataLog.RenameIfDated(ownName, m_nPID, m_nUnit, srcUnit);
    m_nSystemIdent = src->m_nSystemIdent.load();
    m_ControlByte = src->m_ControlByte.load();
    std::memcpy(m_szVersion, src->m_szVersion, sizeof m_szVersion);
    char srcName[DEVICE_NAME_CHARS];
    src->CopyName(srcName);
    StoreName(srcName);
    {
        // Takes both locks without a fixed order but free of deadlock, even if two devices copy
        // from each other at once.
        std::scoped_lock guard(ParamLock(), src->ParamLock());
        std::memcpy(static_cast<void*>(m_Params.Data()), src->m_Params.data(), sizeof m_Params);
    }
    m_nParams = src->m_nParams.load();
    m_bParamsValid = src->m_bParamsValid.load();
    // Comes after the records and the count are in place, because it is given the new count.
    InitCatalogue(m_nDeviceClass, m_nPID, m_nParams);
    m_nSnapshotCntr = 100;
    m_nDataLogCntr = 100;
}
