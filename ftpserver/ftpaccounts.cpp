#include "ftpserver/ftpaccounts.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "ftpserver/ftpfiles.h"

namespace ftp {
namespace {

std::mutex g_verifyLock;  // hash checks one at a time: bounded memory under many logins

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

void ReadCfgValues(std::wstring_view file, CfgKeyEntry* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) rows[i].value->clear();
  std::string host;
  if (!HostPath(file, host)) return;
  FILE* f = std::fopen(host.c_str(), "r");
  if (!f) return;
  char line[kMaxCfgValue + 1];
  while (std::fgets(line, sizeof line, f)) {
    for (size_t i = 0; i < count; ++i) {
      if (rows[i].type != 9 && rows[i].type != 17) continue;
      size_t keyLen = std::strlen(rows[i].key);
      if (std::strncmp(line, rows[i].key, keyLen) != 0) continue;
      const char* eq = std::strchr(line, '=');
      if (!eq) continue;
      std::string value(eq + 1);
      size_t cut = value.find_first_of("\r\n");
      if (cut != std::string::npos) value.erase(cut);
      *rows[i].value = value;
    }
  }
  std::fclose(f);
}

RemoteAccount ReadRemoteAccount() {
  RemoteAccount acc;
  CfgKeyEntry rows[] = {{"RemoteUsername", 9, &acc.user}, {"RemotePassword", 17, &acc.password}};
  ReadCfgValues(L"\\Flash\\Config\\main.cfg", rows, 2);
  return acc;
}

ServiceAccount ReadServiceAccount() {
  ServiceAccount acc;
  CfgKeyEntry rows[] = {{kServiceUserKey, 9, &acc.user},
                        {kServiceFullPasswordKey, 17, &acc.fullPassword},
                        {kServiceCardPasswordKey, 17, &acc.cardPassword}};
  ReadCfgValues(L"\\Flash\\Config\\service.cfg", rows, 3);
  return acc;
}

bool VerifySecret(const std::string& stored, const std::string& typed) {
  if (stored.empty()) return false;
  if (stored.rfind("$argon2", 0) == 0) {
    if (!SodiumReady()) return false;
    std::lock_guard<std::mutex> lock(g_verifyLock);
    return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0;
  }
  return stored.size() == typed.size() && sodium_memcmp(stored.data(), typed.data(), typed.size()) == 0;
}

std::string HashSecret(const std::string& plain) {
  if (!SodiumReady()) return {};
  char out[crypto_pwhash_STRBYTES];
  // A few MiB and a fraction of a second on the panel.
  if (crypto_pwhash_str(out, plain.data(), plain.size(), 2, 8u << 20) != 0) return {};
  return out;
}

}  // namespace ftp
