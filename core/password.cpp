/*
 * Turns typed passwords into Argon2id strings and checks typed text against what the settings
 * hold. Typed text is first converted to Windows-1252 bytes, both when a password is set and when
 * it is checked, so the two agree. IsPasswordHash decides whether a stored value is verified as a
 * hash or compared as plain text. Hashing and verifying share one lock, while the cost setting
 * affects only new hashes.
 */
#include "core/password.h"

#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/settings.h"
#include "platform/cp1252.h"

namespace {

// One check or hash at a time: each takes PASSWORD_HASH_MEMLIMIT of memory.
std::mutex& HashLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<PasswordHashCost> g_hashCost{PasswordHashCost::Production};

bool SodiumReady() {
    // sodium_init runs once, on the first call. It returns 1 when the library was already set up,
    // so only a negative result is a failure, and that result is kept for the rest of the run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Reads a decimal number at s[pos], moving pos past it.
bool ReadNumber(std::string_view s, size_t& pos, unsigned long& value) {
    size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Tested before the multiplication, so the largest result is 100000000 * 10 + 9 =
        // 1000000009, which fits a 32-bit unsigned long.
        if (value > 100000000ul)
            return false;
        value = value * 10 + static_cast<unsigned long>(s[pos] - '0');
        ++pos;
    }
    return pos > start;
}

bool Expect(std::string_view s, size_t& pos, std::string_view what) {
    // substr throws when pos is beyond the end; pos can reach the end but not pass it, as it moves
    // only over matched characters.
    if (s.substr(pos, what.size()) != what)
        return false;
    pos += what.size();
    return true;
}

}  // namespace

void SetPasswordHashCost(PasswordHashCost cost) {
    g_hashCost.store(cost);
}

PasswordHashCost CurrentPasswordHashCost() {
    return g_hashCost.load();
}

std::string PasswordBytes(const CString& typed) {
    return WideToCp1252(static_cast<LPCTSTR>(typed));
}

bool IsPasswordHash(std::string_view stored) {
    // $argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    size_t pos = 0;
    unsigned long version = 0, mem = 0, passes = 0, lanes = 0;
    if (!Expect(stored, pos, "$argon2id$v=") || !ReadNumber(stored, pos, version) || !Expect(stored, pos, "$m=") ||
        !ReadNumber(stored, pos, mem) || !Expect(stored, pos, ",t=") || !ReadNumber(stored, pos, passes) ||
        !Expect(stored, pos, ",p=") || !ReadNumber(stored, pos, lanes) || !Expect(stored, pos, "$"))
        return false;
    if (version != 19 || mem == 0 || mem > PASSWORD_HASH_MAX_MEM_KIB || passes == 0 || passes > 16 || lanes != 1)
        return false;
    // A 16-byte salt and a 32-byte hash, base64 without padding.
    const std::string_view rest = stored.substr(pos);
    const size_t split = rest.find('$');
    // 16 bytes take 22 base64 characters and 32 bytes take 43. A missing '$' gives npos and fails
    // here; a second one fails in the loop, which exempts only the index split.
    if (split != 22 || rest.size() != 22 + 1 + 43)
        return false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool b64 =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!b64 && i != split)
            return false;
    }
    return true;
}

std::string HashPassword(std::string_view plain) {
    if (!SodiumReady())
        return {};
    // Read once, so both limits belong to the same cost even if SetPasswordHashCost runs
    // meanwhile.
    const bool production = g_hashCost.load() == PasswordHashCost::Production;
    const unsigned long long ops = production ? PASSWORD_HASH_OPSLIMIT : crypto_pwhash_OPSLIMIT_MIN;
    const size_t mem = production ? PASSWORD_HASH_MEMLIMIT : crypto_pwhash_MEMLIMIT_MIN;
    char out[crypto_pwhash_STRBYTES] = {};
    std::lock_guard<std::mutex> guard(HashLock());
    if (crypto_pwhash_str(out, plain.data(), plain.size(), ops, mem) != 0)
        return {};
    return std::string(out);
}

bool VerifyStoredPassword(std::string_view stored, std::string_view typed) {
    if (stored.empty())
        return typed.empty();
    if (!IsPasswordHash(stored)) {
        // A plain value from an older file, not yet written back hashed; a
        // longer text is a damaged hash and never matches.
        if (stored.size() > SETTING_PASSWORD_CHARS || stored.size() != typed.size())
            return false;
        // The lengths were found equal above, as sodium_memcmp reads the same count from both.
        return sodium_memcmp(stored.data(), typed.data(), stored.size()) == 0;
    }
    if (!SodiumReady())
        return false;
    char str[crypto_pwhash_STRBYTES] = {};
    // The verify call needs a terminated string, which a string_view need not be. IsPasswordHash
    // kept the size below the buffer's, so a zero remains at the end.
    std::memcpy(str, stored.data(), stored.size());
    std::lock_guard<std::mutex> guard(HashLock());
    return crypto_pwhash_str_verify(str, typed.data(), typed.size()) == 0;
}

char* PasswordSettingVar(PanelSettings& settings, PasswordSetting which) {
    switch (which) {
    case PasswordSetting::Advanced:
        return settings.AdvancedPassword;
    case PasswordSetting::Expert:
        return settings.ExpertPassword;
    case PasswordSetting::Remote:
        // Remote leaves the switch for the final return, which also takes any value outside the
        // enum, so the result is never null.
        break;
    }
    return settings.RemotePassword;
}

const char* PasswordSettingVar(const PanelSettings& settings, PasswordSetting which) {
    return PasswordSettingVar(const_cast<PanelSettings&>(settings), which);
}

bool IsSettingPasswordEmpty(const PanelSettings& settings, PasswordSetting which) {
    return PasswordSettingVar(settings, which)[0] == '\0';
}

bool VerifySettingPassword(const PanelSettings& settings, PasswordSetting which, const CString& typed) {
    const std::string stored(PasswordSettingVar(settings, which));
    return VerifyStoredPassword(stored, PasswordBytes(typed));
}

bool SetSettingPassword(PanelSettings& settings, PasswordSetting which, const CString& typed) {
    const std::string plain = PasswordBytes(typed);
    if (plain.size() > SETTING_PASSWORD_CHARS || plain.find_first_of("\r\n") != std::string::npos)
        return false;
    char* var = PasswordSettingVar(settings, which);
    if (plain.empty()) {
        var[0] = '\0';
        return true;
    }
    const std::string hash = HashPassword(plain);
    // Checked before snprintf, which would cut a longer hash short and leave a value that no
    // longer matches the password.
    if (hash.empty() || hash.size() >= SETTING_PASSWORD_STORE)
        return false;
    std::snprintf(var, SETTING_PASSWORD_STORE, "%s", hash.c_str());
    return true;
}

bool HashPlainSettingPassword(PanelSettings& settings, PasswordSetting which) {
    char* var = PasswordSettingVar(settings, which);
    // A value that is already a hash is skipped: hashing it again would make the real password
    // fail. If hashing fails further down, the plain value stays and can still be verified.
    if (var[0] == '\0' || IsPasswordHash(var))
        return false;
    if (std::strlen(var) > SETTING_PASSWORD_CHARS)
        return false;  // a damaged hash: left as it is (it never matches)
    const std::string hash = HashPassword(var);
    if (hash.empty() || hash.size() >= SETTING_PASSWORD_STORE)
        return false;
    std::snprintf(var, SETTING_PASSWORD_STORE, "%s", hash.c_str());
    return true;
}

bool PasswordSettingOfVar(const PanelSettings& settings, const char* var, PasswordSetting& which) {
    for (PasswordSetting w : {PasswordSetting::Advanced, PasswordSetting::Expert, PasswordSetting::Remote}) {
        // Compares addresses, not text: var must point into this same settings object, and the
        // member of a copy is not found.
        if (PasswordSettingVar(settings, w) == var) {
            which = w;
            return true;
        }
    }
    return false;
}

const char* PasswordSettingPlaceholder(const PanelSettings& settings, PasswordSetting which) {
    return IsSettingPasswordEmpty(settings, which) ? "" : PASSWORD_PLACEHOLDER;
}
