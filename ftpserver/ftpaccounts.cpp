#include "ftpserver/ftpaccounts.h"

#include <cstdio>
#include <cstring>

#include "core/password.h"
#include "core/settings.h"
#include "ftpserver/ftpfiles.h"

namespace ftp {

void ReadCfgValues(std::wstring_view file, CfgKeyEntry* rows, size_t count) {
    for (size_t i = 0; i < count; ++i)
        rows[i].value->clear();
    std::string host;
    if (!HostPath(file, host))
        return;
    FILE* f = std::fopen(host.c_str(), "r");
    if (!f)
        return;
    char line[kMaxCfgValue + 1];
    while (std::fgets(line, sizeof line, f)) {
        for (size_t i = 0; i < count; ++i) {
            if (rows[i].type != 9 && rows[i].type != 17)
                continue;
            // The key is the whole text before the first '='.
            size_t keyLen = std::strlen(rows[i].key);
            if (std::strncmp(line, rows[i].key, keyLen) != 0 || line[keyLen] != '=')
                continue;
            std::string value(line + keyLen + 1);
            size_t cut = value.find_first_of("\r\n");
            if (cut != std::string::npos)
                value.erase(cut);
            *rows[i].value = value;
        }
    }
    std::fclose(f);
}

RemoteAccount ReadRemoteAccount() {
    RemoteAccount acc;
    CfgKeyEntry rows[] = {{"RemoteUsername", 9, &acc.user}, {"RemotePassword", 17, &acc.password}};
    ReadCfgValues(L"\\Flash\\Config\\main.cfg", rows, 2);
    // The values count with their first characters only. A hash is the stored
    // form of a password and is never cut, nor is a value too long to be a
    // plain password (a damaged hash), which so never matches.
    if (acc.user.size() > kMaxAccountValue)
        acc.user.resize(kMaxAccountValue);
    bool plain = !IsPasswordHash(acc.password) && acc.password.size() <= SETTING_PASSWORD_CHARS;
    if (plain && acc.password.size() > kMaxAccountValue)
        acc.password.resize(kMaxAccountValue);
    return acc;
}

bool VerifyRemotePassword(const std::string& stored, const std::string& typed) {
    return !stored.empty() && VerifyStoredPassword(stored, typed);
}

}  // namespace ftp
