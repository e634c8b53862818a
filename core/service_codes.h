// The provisioned access codes that no settings row holds: the maker's access
// codes of the login, the Expert-password reset code and the FTP server's
// service account. They live in "\Flash\Config\service.cfg" (lines key=value,
// CR LF), each code as a salted hash. A plain value put there when the panel is
// provisioned is accepted and written back hashed at the next read. An empty
// or missing code is disabled: it never matches.
//
// Thread-safe: the FTP server checks from one thread per connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cstring.h"

enum class ServiceCode {
    ServiceAccess,  // ServiceAccessCode: level 5
    Maker1,         // MakerAccessCode1: level 8
    Maker2,         // code 2: level 9
    Maker3,         // code 3: level 5
    Maker4,         // code 4: level 6
    Maker5,         // code 5: level 7
    Maker6,         // code 6: level 10
    ExpertReset,    // ExpertResetCode: offers to reset the Expert password
    FtpFullAccess,  // the service account's full-access password
    FtpCardOnly,    // the service account's card-only password
};
constexpr size_t SERVICE_CODE_COUNT = 10;
constexpr int MAKER_ACCESS_CODE_COUNT = 6;

constexpr char SERVICE_CFG_PATH[] = "\\Flash\\Config\\service.cfg";

// The key of a code in service.cfg ("ServiceAccessCode", "MakerAccessCode1", ...).
const char* ServiceCodeKey(ServiceCode code);
// The user level a maker access code opens (index 1 to 6), 0 for another index.
int MakerAccessCodeLevel(int index);
ServiceCode MakerAccessCode(int index);  // index 1 to 6

// Reads service.cfg (plain values are hashed and the file written back). A
// missing file leaves every code disabled and is created with empty values
// for the provisioning. False when the file could not be read.
bool ReadServiceCfg();
bool WriteServiceCfg();
// The text part of the reader and writer. ReadServiceCfgText takes the text
// of a whole file as ReadServiceCfg does (every code and the user replaced)
// and returns true when a plain value was hashed, so the file is due to be
// written back; ApplyServiceCfgText applies lines over the codes held.
bool ReadServiceCfgText(std::string_view bytes);
void ApplyServiceCfgText(std::string_view bytes);
std::string BuildServiceCfgText();
void ResetServiceCodesForTest();

bool IsServiceCodeSet(ServiceCode code);
bool VerifyServiceCode(ServiceCode code, const CString& typed);
// Provisioning: stores the hash of `plain` (empty disables); false when hashing failed.
bool SetServiceCode(ServiceCode code, const CString& plain);

// The FTP service account's user name (not secret; empty: no service account).
CString GetFtpServiceUser();
void SetFtpServiceUser(const CString& user);
