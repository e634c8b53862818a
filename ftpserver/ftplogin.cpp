#include "ftpserver/ftplogin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/password.h"
#include "core/service_codes.h"
#include "ftpserver/ftpaccounts.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/ftplog.h"
#include "ftpserver/ftptext.h"
#include "ftpserver/session.h"
#include "platform/clock.h"

namespace ftp {
namespace {

// A hash made once per process from a value of no account.
const std::string& DummyHash() {
    static const std::string hash = HashPassword("no account has this password");
    return hash;
}

bool ServiceCheck(ServiceCode code, const std::string& typed) {
    CString text(Widen(typed));
    bool ok = VerifyServiceCode(code, text);
    text = CString();
    return ok;
}

}  // namespace

std::vector<LoginCheck> LoginChecks(const std::string& user) {
    std::vector<LoginCheck> checks;
    ReadServiceCfg();
    std::wstring wideUser = Widen(user);
    std::wstring serviceUser = GetFtpServiceUser().str();
    if (!serviceUser.empty() && EqualNoCase(serviceUser, wideUser)) {
        for (auto [code, account] : {std::pair{ServiceCode::FtpFullAccess, FtpAccount::FullAccess},
                                     std::pair{ServiceCode::FtpCardOnly, FtpAccount::CardOnly}}) {
            if (IsServiceCodeSet(code))
                checks.push_back(
                    {account, [code = code](const std::string& typed) { return ServiceCheck(code, typed); }});
        }
    }
    RemoteAccount remote = ReadRemoteAccount();
    if (!remote.user.empty() && !remote.password.empty() && EqualNoCase(Widen(remote.user), wideUser)) {
        checks.push_back({FtpAccount::Configured, [stored = remote.password](const std::string& typed) {
                              return VerifyRemotePassword(stored, typed);
                          }});
    }
    return checks;
}

FtpAccount MatchLogin(const std::vector<LoginCheck>& checks, const std::string& typed,
                      const std::function<bool(const std::string& typed)>& dummy) {
    if (checks.empty()) {
        if (dummy)
            dummy(typed);
        return FtpAccount::None;
    }
    for (const auto& c : checks)
        if (c.verify(typed))
            return c.account;
    return FtpAccount::None;
}

FtpAccount CheckLogin(const std::string& user, const std::string& typed) {
    return MatchLogin(LoginChecks(user), typed,
                      [](const std::string& t) { return VerifyStoredPassword(DummyHash(), t); });
}

bool Session::Login() {
    const FtpConfig& config = m_engine.Config();
    const FtpClock& clock = m_engine.Clock();
    const uint32_t addr = m_addrPeer.sin_addr.s_addr;
    const bool blocked = m_engine.Guard().Blocked(addr, clock.Now());
    FtpAccount account = blocked ? FtpAccount::None : CheckLogin(m_szUser, m_szPass);
    m_szPass.assign(m_szPass.size(), '\0');
    m_szPass.clear();
    std::wstring user = Widen(m_szUser);
    if (account != FtpAccount::None) {
        m_wszRoot = account == FtpAccount::FullAccess ? L"" : L"\\StorageCard";
        m_bPrivileged = account == FtpAccount::FullAccess;
        m_bLoggedIn = true;
        m_bEverLoggedIn = true;
        m_nFailedLogins = 0;
        SendToClient(230, L"User " + user + L" logged in.");
        return true;
    }
    m_wszRoot = L"\\StorageCard";
    m_bPrivileged = false;
    m_bLoggedIn = false;
    char stamp[64];
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    const std::string peer = AddressText(addr);
    FtpLog("XXX [Session::exec][INVALID PASSWORD???] %s peer=%s user=%s%s", stamp, peer.c_str(),
           Printable(m_szUser).c_str(), blocked ? " (address blocked)" : "");
    if (!blocked && m_engine.Guard().LoginRefused(addr, clock.Now()))
        FtpLog("[Session::exec][ADDRESS BLOCKED] %s peer=%s: %d refused logins within %d s, logins refused for %d s",
               stamp, peer.c_str(), config.addressFailuresToBlock, config.addressFailureWindowSec,
               config.addressBlockSec);
    // The refusal is answered a fixed time after the PASS arrived (and no
    // sooner than that after the previous refusal), whatever the checks cost,
    // so its timing tells nothing about the user name.
    if (config.failedLoginDelayMs > 0) {
        m_tRefusalDue = std::max(m_tReceived, m_tRefusalDue) + std::chrono::milliseconds(config.failedLoginDelayMs);
        clock.SleepUntil(m_tRefusalDue);
    }
    SendToClient(530, std::string_view("Not logged in, user or password incorrect!"));
    if (++m_nFailedLogins >= config.maxFailedLogins) {
        m_bEnd = true;
        return false;
    }
    return true;
}

}  // namespace ftp
