// The account the operator configures in the main program's settings
// ("RemoteUsername", "RemotePassword" in "\Flash\Config\main.cfg"), read at
// every login into storage of that login. The maker's service account lives
// in the provisioning file (core/service_codes.h).
#pragma once

#include <string>
#include <string_view>

#include "ftpserver/ftplimits.h"

namespace ftp {

// One row of the table that drives the reading of a settings file.
struct CfgKeyEntry {
    const char* key;
    int type;            // settings value type: 9 text, 17 password
    std::string* value;  // where the value read goes
};

// Reads the rows' values from a settings file (Windows path): a line whose
// text before the first '=' is the key gives the text behind that '=' up to
// the line end; the last line of a key wins; a missing file or key leaves "".
// Lines longer than kMaxCfgValue are read in pieces, each taken as a line.
void ReadCfgValues(std::wstring_view file, CfgKeyEntry* rows, size_t count);

// The configured account, its values cut to kMaxAccountValue characters (a
// password hash, or a value too long to be a plain password, is kept whole).
struct RemoteAccount {
    std::string user;
    std::string password;  // hash, or plain text from an older file
};
RemoteAccount ReadRemoteAccount();

// Whether a typed password opens an account (the stored value is a hash, or
// a plain value from an older file). An empty stored value opens nothing.
bool VerifyRemotePassword(const std::string& stored, const std::string& typed);

}  // namespace ftp
