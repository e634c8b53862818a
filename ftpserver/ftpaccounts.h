// Accounts of the FTP server: the maker's service account (user name, a
// full-access password and a card-only password, kept hashed in
// "\Flash\Config\service.cfg") and the account the operator configures in the
// main program's settings ("RemoteUsername", "RemotePassword" in
// "\Flash\Config\main.cfg"). Both files are read at every login.
#pragma once

#include <string>
#include <string_view>

namespace ftp {

// Keys of the service account in the provisioning file.
inline constexpr const char* kServiceUserKey = "FtpServiceUser";
inline constexpr const char* kServiceFullPasswordKey = "FtpServicePassword";
inline constexpr const char* kServiceCardPasswordKey = "FtpServiceCardPassword";

constexpr size_t kMaxCfgValue = 254;  // one read of a settings line

// One row of the table that drives the reading of a settings file.
struct CfgKeyEntry {
  const char* key;
  int type;            // settings value type: 9 text, 17 password
  std::string* value;  // where the value read goes
};

// Reads the rows' values from a settings file (Windows path): lines that begin
// with the key and hold an '=' give the text behind the first '=' up to the
// line end; the last line of a key wins; a missing file or key leaves "".
void ReadCfgValues(std::wstring_view file, CfgKeyEntry* rows, size_t count);

struct RemoteAccount {
  std::string user;
  std::string password;  // hash, or plain text from an older file
};
RemoteAccount ReadRemoteAccount();

struct ServiceAccount {
  std::string user;
  std::string fullPassword;
  std::string cardPassword;
};
ServiceAccount ReadServiceAccount();

// True when `typed` is the secret that `stored` holds: a password hash is
// verified (one check at a time in the process), a plain value is compared
// whole. An empty stored value never matches.
bool VerifySecret(const std::string& stored, const std::string& typed);

// A password hash for provisioning; "" when hashing fails.
std::string HashSecret(const std::string& plain);

}  // namespace ftp
