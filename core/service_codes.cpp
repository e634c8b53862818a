/*
 * Keeps the access codes and the FTP user in one process-wide state under one mutex, and carries
 * them to and from the key=value lines of the config file. The public functions that touch the
 * state take the lock; the helpers ending in Locked expect it to be held already. Parsing hashes
 * plain values and reports that it did, upon which ReadServiceCfg writes the file back. What
 * SetServiceCode and SetFtpServiceUser change stays in memory until WriteServiceCfg runs.
 */
#include "core/service_codes.h"

#include <array>
#include <cstring>
#include <mutex>

#include "core/password.h"
#include "core/trace.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace {

// The position is the ServiceCode value: kKeys[i] belongs to codes[i]. Reordering one without the
// other would attach a stored hash to the wrong code.
constexpr const char* kKeys[SERVICE_CODE_COUNT] = {
    "ServiceAccessCode", "MakerAccessCode1", "MakerAccessCode2", "MakerAccessCode3",   "MakerAccessCode4",
    "MakerAccessCode5",  "MakerAccessCode6", "ExpertResetCode",  "FtpServicePassword", "FtpCardPassword",
};
constexpr char kUserKey[] = "FtpServiceUser";
constexpr wchar_t kPathW[] = L"\\Flash\\Config\\service.cfg";
constexpr int kMakerLevels[MAKER_ACCESS_CODE_COUNT] = {8, 9, 5, 6, 7, 10};

// Longest value taken from the file (a hash is well below it).
constexpr size_t kMaxValue = 127;
constexpr size_t kMaxUser = 127;
constexpr size_t kMaxFile = 64u * 1024u;

// The mutex guards both the codes and the user. An empty string in codes means that code is
// disabled.
struct State {
    std::mutex lock;
    std::array<std::string, SERVICE_CODE_COUNT> codes;
    std::string user;
};

State& S() {
    static State state;
    return state;
}

// A value outside the enum maps to slot 0, which keeps the array accesses within bounds; a
// negative one becomes huge in the cast and takes the same path.
size_t Index(ServiceCode code) {
    const size_t i = static_cast<size_t>(code);
    return i < SERVICE_CODE_COUNT ? i : 0;
}

// Applies the file's lines; returns true when a plain value was hashed.
bool ApplyLocked(State& s, std::string_view bytes) {
    bool upgraded = false;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Either character ends a line. With CR LF the cut falls at the CR, and the LF then yields
        // an empty line that is skipped below, so CR, LF and CR LF all work.
        size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        // Only the first '=' splits the line, so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (line.empty() || eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        value = value.substr(0, value.find('\0'));
        if (key == kUserKey) {
            s.user = std::string(value.substr(0, kMaxUser));
            continue;
        }
        // Unknown keys match nothing and are dropped. When a key is repeated, its last line wins.
        for (size_t i = 0; i < SERVICE_CODE_COUNT; ++i) {
            if (key != kKeys[i])
                continue;
            if (value.size() > kMaxValue) {
                Trace("[ServiceCfg][VALUE_TOO_LONG][%s]", kKeys[i]);
                s.codes[i].clear();
            } else if (value.empty() || IsPasswordHash(value)) {
                s.codes[i] = std::string(value);
            } else if (value[0] == '$') {
                // A leading '$' without a valid hash counts as a damaged hash and disables the
                // code; hashing it would turn the damaged text into a working password. A plain
                // code can therefore not begin with '$'.
                Trace("[ServiceCfg][BAD_HASH][%s]", kKeys[i]);
                s.codes[i].clear();
            } else {
                s.codes[i] = HashPassword(value);
                if (s.codes[i].empty())
                    Trace("[ServiceCfg][HASH_FAILED][%s]", kKeys[i]);
                upgraded = true;
            }
        }
    }
    return upgraded;
}

// The text of the file as the whole of the codes: replaces every code and the
// user; returns true when a plain value was hashed.
bool LoadLocked(State& s, std::string_view bytes) {
    // Cleared first, so that a key absent from the file ends up disabled instead of keeping its
    // earlier hash.
    for (std::string& c : s.codes)
        c.clear();
    s.user.clear();
    return ApplyLocked(s, bytes);
}

// Writes every known key, empty ones included, so the file also serves as a form to fill in. Lines
// with other keys do not survive a rewrite.
std::string BuildLocked(const State& s) {
    std::string out;
    out += kUserKey;
    out += '=';
    // A line break inside the name would end its line early, and the rest would be parsed as a
    // line of its own.
    for (char c : s.user)
        if (c != '\r' && c != '\n')
            out += c;
    out += "\r\n";
    for (size_t i = 0; i < SERVICE_CODE_COUNT; ++i) {
        out += kKeys[i];
        out += '=';
        out += s.codes[i];
        out += "\r\n";
    }
    return out;
}

bool WriteLocked(const State& s) {
    // The result is ignored because the call also fails when the directory already exists; a
    // directory that is really absent shows up as a failed write.
    CreateDirectory(L"\\Flash\\Config", nullptr);
    const std::string text = BuildLocked(s);
    if (!WriteFileAtomic(kPathW, text.data(), text.size(), true)) {  // holds code hashes
        Trace("[ServiceCfg][WRITE_FAILED]");
        return false;
    }
    return true;
}

}  // namespace

const char* ServiceCodeKey(ServiceCode code) {
    return kKeys[Index(code)];
}

int MakerAccessCodeLevel(int index) {
    return index >= 1 && index <= MAKER_ACCESS_CODE_COUNT ? kMakerLevels[index - 1] : 0;
}

ServiceCode MakerAccessCode(int index) {
    if (index < 1 || index > MAKER_ACCESS_CODE_COUNT)
        index = 1;
    // Relies on Maker1 to Maker6 being consecutive: index 4 gives 1 + 4 - 1 = 4, which is Maker4.
    return static_cast<ServiceCode>(static_cast<int>(ServiceCode::Maker1) + index - 1);
}

void ApplyServiceCfgText(std::string_view bytes) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ApplyLocked(s, bytes);
}

bool ReadServiceCfgText(std::string_view bytes) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return LoadLocked(s, bytes);
}

std::string BuildServiceCfgText() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return BuildLocked(s);
}

void ResetServiceCodesForTest() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    for (std::string& c : s.codes)
        c.clear();
    s.user.clear();
}

bool ReadServiceCfg() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string bytes;
    if (!FileExists(kPathW)) {
        for (std::string& c : s.codes)
            c.clear();
        WriteLocked(s);
        return false;
    }
    // On a failed read both the codes in memory and the file stay as they were; only a missing
    // file is replaced by a fresh one.
    if (!ReadWholeFile(kPathW, bytes, kMaxFile)) {
        Trace("[ServiceCfg][READ_FAILED]");
        return false;
    }
    // Rewritten only if a plain value was met, so an ordinary read causes no write to flash.
    if (LoadLocked(s, bytes))
        WriteLocked(s);
    return true;
}

bool WriteServiceCfg() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return WriteLocked(s);
}

bool IsServiceCodeSet(ServiceCode code) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return !s.codes[Index(code)].empty();
}

bool VerifyServiceCode(ServiceCode code, const CString& typed) {
    State& s = S();
    std::string stored;
    {
        // The hash is copied out under the lock and checked after its release, so other threads
        // need not wait for the password check.
        std::lock_guard<std::mutex> guard(s.lock);
        stored = s.codes[Index(code)];
    }
    if (stored.empty())
        return false;  // disabled
    return IsPasswordHash(stored) && VerifyStoredPassword(stored, PasswordBytes(typed));
}

bool SetServiceCode(ServiceCode code, const CString& plain) {
    const std::string bytes = PasswordBytes(plain);
    std::string hash;
    if (!bytes.empty()) {
        // Hashed before the lock is taken. If hashing fails, the code held so far stays in force.
        hash = HashPassword(bytes);
        if (hash.empty())
            return false;
    }
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.codes[Index(code)] = hash;
    return true;
}

CString GetFtpServiceUser() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return CString(Cp1252ToWide(s.user));
}

void SetFtpServiceUser(const CString& user) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // The cut is made after conversion to one byte a character, so the limit is 127 characters.
    s.user = WideToCp1252(user.view()).substr(0, kMaxUser);
}
