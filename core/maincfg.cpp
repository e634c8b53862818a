// main.cfg: the settings file read into and written from the settings' rows.
#include "core/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/password.h"
#include "core/trace.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace {

const char kMainCfgPath[] = "\\Flash\\Config\\main.cfg";
const wchar_t kMainCfgPathW[] = L"\\Flash\\Config\\main.cfg";
const wchar_t kConfigFolder[] = L"\\Flash\\Config";

// Longest line the reader takes (bytes before its line end).
constexpr size_t kMaxLine = 255;
// Most bytes of main.cfg that are read; the file is well under 1 KiB.
constexpr size_t kMaxFile = 1u << 20;
// Skipped lines traced one by one per read; the rest are counted.
constexpr size_t kMaxSkipTraces = 8;

}  // namespace

// ---- reading --------------------------------------------------------------------
namespace {

bool IsScanBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Scans a number as the C library does: blanks skipped, a sign accepted, the
// number ends at the first non-digit. The magnitude is held at 2^32 (more than
// any 32-bit value). False when no digit follows.
bool ScanNumber(std::string_view s, bool& negative, uint64_t& magnitude) {
    size_t i = 0;
    while (i < s.size() && IsScanBlank(s[i]))
        ++i;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const size_t first = i;
    magnitude = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(s[i] - '0'), 0x100000000ull);
    return i > first;
}

// "%lu" on a 32-bit long: a magnitude beyond 32 bits gives the largest value,
// a minus sign negates modulo 2^32.
bool ScanUnsigned(std::string_view s, uint32_t& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ScanNumber(s, negative, magnitude))
        return false;
    if (magnitude > 0xFFFFFFFFull)
        out = 0xFFFFFFFFu;
    else
        out = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
    return true;
}

// "%d" on 32 bits; a value beyond the range is held at its end.
bool ScanSigned(std::string_view s, int32_t& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ScanNumber(s, negative, magnitude))
        return false;
    const int64_t value = negative ? -static_cast<int64_t>(std::min<uint64_t>(magnitude, 0x80000000ull))
                                   : static_cast<int64_t>(std::min<uint64_t>(magnitude, 0x7FFFFFFFull));
    out = static_cast<int32_t>(value);
    return true;
}

// A key for a trace line: printable characters only, cut short.
std::string PrintableKey(std::string_view line) {
    std::string key;
    for (char c : line.substr(0, line.find('='))) {
        if (key.size() >= 32)
            break;
        const unsigned char u = static_cast<unsigned char>(c);
        key.push_back(u >= 0x20 && u != 0x7F ? c : '?');
    }
    return key;
}

// A settings set apart from the live variables: one value or text per row of
// the key table, and which rows a file gave.
struct SettingsSet {
    uint32_t values[SETTINGS_KEY_COUNT] = {};
    std::string texts[SETTINGS_KEY_COUNT];
    bool given[SETTINGS_KEY_COUNT] = {};
};

SettingsSet LiveSet(const PanelSettings& settings) {
    SettingsSet set;
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        if (const SettingText* t = std::get_if<SettingText>(&SettingsKeyTable[i].var))
            set.texts[i] = t->In(settings);
        else
            set.values[i] = SettingLoad(settings, SettingsKeyTable[i].var);
    }
    return set;
}

// The rows a file gave go live (a single store each), in table order.
void PutGiven(PanelSettings& settings, const SettingsSet& set) {
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        if (!set.given[i])
            continue;
        if (const SettingText* t = std::get_if<SettingText>(&SettingsKeyTable[i].var))
            std::snprintf(t->In(settings), t->size, "%s", set.texts[i].c_str());
        else
            SettingStore(settings, SettingsKeyTable[i].var, set.values[i]);
    }
}

// Two rows of one numeric member; false for text rows.
bool SameNumericMember(const SettingVar& a, const SettingVar& b) {
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&b](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, SettingText>)
                return false;
            else
                return std::get<P>(b) == p;
        },
        a);
}

// A numeric value into the set; rows that share a member (Logging and
// DataLogging) take it together, so the later line wins.
void SetValue(SettingsSet& set, size_t row, uint32_t value) {
    const SettingVar& var = SettingsKeyTable[row].var;
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        if (i == row || SameNumericMember(SettingsKeyTable[i].var, var)) {
            set.values[i] = value;
            set.given[i] = true;
        }
    }
}

std::string TextValue(const SettingsKeyEntry& row, std::string_view value) {
    const SettingText& t = std::get<SettingText>(row.var);
    value = value.substr(0, value.find('\0'));
    size_t chars = t.chars;
    if (row.type == SETTING_TYPE_PASSWORD && value.size() > t.chars) {
        // A stored hash is kept whole; anything longer that is not one is a
        // damaged hash, kept as it is so that it never matches.
        if (IsPasswordHash(value)) {
            chars = t.size - 1;
        } else if (!value.empty() && value[0] == '$') {
            chars = t.size - 1;
            Trace("[CSettings::ReadMainCfg][BAD_PASSWORD_HASH][%s]", row.key);
        }
    }
    return std::string(value.substr(0, std::min(value.size(), chars)));
}

// Applies one line to the set; false when no row took it.
bool ApplyLine(SettingsSet& set, std::string_view line) {
    bool taken = false;
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        const SettingsKeyEntry& row = SettingsKeyTable[i];
        const size_t klen = std::strlen(row.key);
        if (line.size() <= klen || line.compare(0, klen, row.key) != 0 || line[klen] != '=')
            continue;
        const std::string_view value = line.substr(klen + 1);
        switch (row.type) {
        case SETTING_TYPE_TEXT:
        case SETTING_TYPE_PASSWORD:
            set.texts[i] = TextValue(row, value);
            set.given[i] = true;
            taken = true;
            continue;
        case SETTING_TYPE_INT16: {  // "%d", 32 bits
            int32_t v = 0;
            if (!ScanSigned(value, v))
                continue;
            SetValue(set, i, static_cast<uint32_t>(v));
            taken = true;
            continue;
        }
        case SETTING_TYPE_ONOFF:
        case SETTING_TYPE_YESNO:
        case SETTING_TYPE_UINT8:
        case SETTING_TYPE_UINT16:
        case SETTING_TYPE_UINT32:
            break;
        default:
            continue;
        }
        uint32_t v = 0;
        if (!ScanUnsigned(value, v))
            continue;
        if (row.type == SETTING_TYPE_UINT8)
            v &= 0xFFu;
        else if (row.type == SETTING_TYPE_UINT16)
            v &= 0xFFFFu;
        SetValue(set, i, v);
        taken = true;
    }
    return taken;
}

// Every line of a file's bytes into the set; counts the lines taken and those
// skipped (traced).
MainCfgLines ApplyText(SettingsSet& set, std::string_view bytes) {
    MainCfgLines count;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // A line ends at CR, LF or both (in either order); blank lines are nothing.
        size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        bool taken = false;
        if (line.size() > kMaxLine) {
            if (count.skipped < kMaxSkipTraces)
                Trace("[CSettings::ReadMainCfg][LINE_TOO_LONG][%s][%u]", PrintableKey(line).c_str(),
                      static_cast<uint32_t>(line.size()));
        } else {
            taken = ApplyLine(set, line);
            if (!taken && count.skipped < kMaxSkipTraces)
                Trace("[CSettings::ReadMainCfg][SKIPPED][%s]", PrintableKey(line).c_str());
        }
        if (taken)
            ++count.taken;
        else
            ++count.skipped;
    }
    if (count.skipped > kMaxSkipTraces)
        Trace("[CSettings::ReadMainCfg][SKIPPED][%u lines]", static_cast<uint32_t>(count.skipped));
    return count;
}

}  // namespace

MainCfgLines ApplyMainCfgText(PanelSettings& settings, std::string_view bytes) {
    SettingsSet set = LiveSet(settings);
    MainCfgLines count = ApplyText(set, bytes);
    PutGiven(settings, set);
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        if (set.given[i])
            continue;
        if (count.missing++ == 0)
            count.firstMissing = i;
    }
    return count;
}

std::string BuildMainCfgText(const PanelSettings& settings) {
    std::string out;
    char value[SETTING_PASSWORD_STORE + 16];
    for (const SettingsKeyEntry& row : SettingsKeyTable) {
        const uint32_t v = SettingLoad(settings, row.var);
        switch (row.type) {
        case SETTING_TYPE_ONOFF:
        case SETTING_TYPE_YESNO:
            std::snprintf(value, sizeof value, "%u", v & 0xFFFFu);
            break;
        case SETTING_TYPE_UINT8:
            std::snprintf(value, sizeof value, "%u", v & 0xFFu);
            break;
        case SETTING_TYPE_UINT16:
            std::snprintf(value, sizeof value, "%u", v & 0xFFFFu);
            break;
        case SETTING_TYPE_INT16:
            std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(v));
            break;
        case SETTING_TYPE_UINT32:
            std::snprintf(value, sizeof value, "%u", v);
            break;
        case SETTING_TYPE_TEXT:
        case SETTING_TYPE_PASSWORD: {
            const SettingText& t = std::get<SettingText>(row.var);
            const char* text = t.In(settings);
            size_t n = 0;
            for (const char* p = text; p < text + t.size && *p && n + 1 < sizeof value; ++p)
                if (*p != '\r' && *p != '\n')
                    value[n++] = *p;
            value[n] = '\0';
            break;
        }
        default:
            std::snprintf(value, sizeof value, "<unsupported format>\n");
            break;
        }
        out += row.key;
        out += '=';
        out += value;
        out += "\r\n";
    }
    return out;
}

void ReadMainCfg(PanelSettings& settings) {
    std::string bytes;
    if (!ReadWholeFile(kMainCfgPathW, bytes, kMaxFile)) {
        if (GetFileAttributes(kMainCfgPathW) != INVALID_FILE_ATTRIBUTES)  // there, but no file to read
            Trace("[CSettings::ReadMainCfg][UNREADABLE][%s]", kMainCfgPath);
        LoadDefaultSettings(settings);
        return;
    }
    // A file cut short or emptied (a power cut while it was replaced by a
    // tool that does not write through a temporary file) leaves keys to
    // their defaults: said once per read.
    const MainCfgLines lines = ApplyMainCfgText(settings, bytes);
    if (lines.taken == 0 && lines.skipped == 0)
        Trace("[CSettings::ReadMainCfg][EMPTY][%s][defaults taken]", kMainCfgPath);
    else if (lines.missing > 0)
        Trace("[CSettings::ReadMainCfg][KEYS_MISSING][%s][%u of %u, first %s][defaults taken]", kMainCfgPath,
              static_cast<uint32_t>(lines.missing), static_cast<uint32_t>(SETTINGS_KEY_COUNT),
              SettingsKeyTable[lines.firstMissing].key);
    // Passwords of an older file are plain: written back hashed.
    bool upgraded = false;
    for (PasswordSetting which : {PasswordSetting::Advanced, PasswordSetting::Expert, PasswordSetting::Remote})
        upgraded = HashPlainSettingPassword(settings, which) || upgraded;
    if (upgraded)
        WriteMainCfg(settings);
}

bool WriteMainCfg(PanelSettings& settings) {
    for (PasswordSetting which : {PasswordSetting::Advanced, PasswordSetting::Expert, PasswordSetting::Remote})
        HashPlainSettingPassword(settings, which);
    CreateDirectory(kConfigFolder, nullptr);  // an existing folder is no error
    const std::string text = BuildMainCfgText(settings);
    if (!WriteFileAtomic(kMainCfgPathW, text.data(), text.size(), true)) {  // holds password hashes
        // The caller names the cause: the trace line keeps the write's error.
        const DWORD error = GetLastError();
        Trace("[CSettings::WriteMainCfg][ERROR][%s][%lu]", kMainCfgPath, error);
        SetLastError(error);
        return false;
    }
    return true;
}

MainCfgRestoreResult RestoreMainCfgFrom(PanelSettings& settings, LPCTSTR backupPath) {
    // A copy is read as the panel reads its own file at a start: the same
    // size limit and the same rules for each line.
    ULONGLONG size = 0;
    if (backupPath != nullptr && GetFileSizeByPath(backupPath, &size) && size > kMaxFile) {
        Trace("[CSettings::RestoreMainCfg][TOO_LARGE][%lu]", static_cast<uint32_t>(std::min<ULONGLONG>(size, ~0u)));
        return {MainCfgRestoreOutcome::TooLarge};
    }
    std::string bytes;
    if (backupPath == nullptr || !ReadWholeFile(backupPath, bytes, kMaxFile)) {
        const DWORD error = backupPath == nullptr ? ERROR_INVALID_NAME : GetLastError();
        Trace("[CSettings::RestoreMainCfg][UNREADABLE][%lu]", error);
        return {MainCfgRestoreOutcome::Unreadable, error};
    }
    // Into a set of its own first: the live settings and main.cfg change only
    // when the whole copy was taken. Keys the copy lacks keep their values.
    SettingsSet set = LiveSet(settings);
    if (ApplyText(set, bytes).taken == 0) {
        Trace("[CSettings::RestoreMainCfg][NO_SETTINGS]");
        return {MainCfgRestoreOutcome::NoSettings};
    }
    // Plain passwords of an older copy never go live or to the file unhashed.
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        std::string& text = set.texts[i];
        if (!set.given[i] || SettingsKeyTable[i].type != SETTING_TYPE_PASSWORD || text.empty() ||
            IsPasswordHash(text) || text.size() > SETTING_PASSWORD_CHARS)
            continue;
        const std::string hash = HashPassword(text);
        if (hash.empty() || hash.size() >= SETTING_PASSWORD_STORE) {
            Trace("[CSettings::RestoreMainCfg][HASH_FAILED][%s]", SettingsKeyTable[i].key);
            return {MainCfgRestoreOutcome::HashFailed};
        }
        text = hash;
    }
    // The file first: a copy that cannot be written changes nothing.
    const SettingsSet live = LiveSet(settings);
    PutGiven(settings, set);
    if (!WriteMainCfg(settings)) {
        const DWORD error = GetLastError();
        SettingsSet back = live;
        std::fill(std::begin(back.given), std::end(back.given), true);
        PutGiven(settings, back);
        return {MainCfgRestoreOutcome::NotWritten, error};
    }
    return {MainCfgRestoreOutcome::Restored};
}
