// Salted password hashes for the panel's passwords and access codes.
//
// Stored values are libsodium crypto_pwhash_str strings (Argon2id) with limits
// sized for the panel: a few MiB and well under a second per check. Hashing and
// checking run one at a time (one mutex), so many logins at once cannot
// exhaust memory. An empty stored value means "not set"; an older file may
// still hold a plain value, which is accepted until it is written back hashed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cstring.h"

struct PanelSettings;

// Limits of a hash made here.
constexpr unsigned long long PASSWORD_HASH_OPSLIMIT = 3;
constexpr size_t PASSWORD_HASH_MEMLIMIT = 4u * 1024u * 1024u;
// The cost of the hashes made from now on. The panel's programs hash at the
// production limits above; test programs choose the lowest cost the hash
// allows (one pass over 8 KiB), so that their many logins take microseconds.
// A stored hash names its own cost: a check costs what its hash was made with.
enum class PasswordHashCost { Production, Test };
void SetPasswordHashCost(PasswordHashCost cost);
PasswordHashCost CurrentPasswordHashCost();
// The largest memory cost a stored hash may ask for before it is refused.
constexpr unsigned long PASSWORD_HASH_MAX_MEM_KIB = 64u * 1024u;

// The text of a password as it is hashed: Windows-1252 bytes of the typed text.
std::string PasswordBytes(const CString& typed);

// True when `stored` has the form of a hash this panel accepts (an Argon2id
// string whose costs are within the panel's limits).
bool IsPasswordHash(std::string_view stored);

// A new salted hash of `plain`; empty on failure (out of memory).
std::string HashPassword(std::string_view plain);

// Checks `typed` against a stored value: a hash is verified, a plain (older)
// value is compared whole, in constant time. An empty stored value matches
// only an empty typed text. A malformed hash never matches.
bool VerifyStoredPassword(std::string_view stored, std::string_view typed);

// ---- the password settings of main.cfg ------------------------------------------
enum class PasswordSetting { Advanced, Expert, Remote };

// The member behind a password setting (AdvancedPassword, ...).
char* PasswordSettingVar(PanelSettings& settings, PasswordSetting which);
const char* PasswordSettingVar(const PanelSettings& settings, PasswordSetting which);
// The password settings below are those of the settings object given.
// No password set: the level is not protected (Advanced, Expert).
bool IsSettingPasswordEmpty(const PanelSettings& settings, PasswordSetting which);
// Checks a typed password against the setting (the login and the FTP server).
bool VerifySettingPassword(const PanelSettings& settings, PasswordSetting which, const CString& typed);
// Sets a new password: stored hashed at once; empty clears it. False when the
// text is longer than the setting allows or hashing failed (value unchanged).
bool SetSettingPassword(PanelSettings& settings, PasswordSetting which, const CString& typed);
// Replaces a plain value in the member by its hash; true when it changed.
bool HashPlainSettingPassword(PanelSettings& settings, PasswordSetting which);

// ---- password rows of the panel's own parameters -----------------------------
// A parameter record never carries the stored hash: it shows a placeholder
// ("" while no password is set, else eight '*'). Whether a row was edited is
// the editor's own state, never a comparison with the placeholder: eight
// stars typed are a password like any other.
constexpr char PASSWORD_PLACEHOLDER[] = "********";
// Which password setting a variable is (AdvancedPassword, ...); false for others.
bool PasswordSettingOfVar(const PanelSettings& settings, const char* var, PasswordSetting& which);
const char* PasswordSettingPlaceholder(const PanelSettings& settings, PasswordSetting which);
