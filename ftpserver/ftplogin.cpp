#include "ftpserver/ftplogin.h"

#include <sys/socket.h>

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

const char kRefused[] = "Not logged in, user or password incorrect!";

// A hash made once per process from a value of no account, with the panel's
// hash limits, so that a verification against it costs what a real one does.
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

bool DummyVerify(const std::string& typed) {
    return VerifyStoredPassword(DummyHash(), typed);
}

LoginPlan PlanLogin(const std::string& user) {
    LoginPlan plan;
    ReadServiceCfg();
    const std::wstring wideUser = Widen(user);
    const std::wstring serviceUser = GetFtpServiceUser().str();
    size_t serviceChecks = 0;
    for (auto [code, account] : {std::pair{ServiceCode::FtpFullAccess, FtpAccount::FullAccess},
                                 std::pair{ServiceCode::FtpCardOnly, FtpAccount::CardOnly}}) {
        if (serviceUser.empty() || !IsServiceCodeSet(code))
            continue;
        ++serviceChecks;
        if (EqualNoCase(serviceUser, wideUser))
            plan.checks.push_back(
                {account, [code = code](const std::string& typed) { return ServiceCheck(code, typed); }});
    }
    const RemoteAccount remote = ReadRemoteAccount();
    const bool remoteSet = !remote.user.empty() && !remote.password.empty();
    if (remoteSet && EqualNoCase(Widen(remote.user), wideUser)) {
        plan.checks.push_back({FtpAccount::Configured, [stored = remote.password](const std::string& typed) {
                                   // A plain value from an older file costs a verification all the same.
                                   if (!IsPasswordHash(stored))
                                       DummyVerify(typed);
                                   return VerifyRemotePassword(stored, typed);
                               }});
    }
    const bool sameName = remoteSet && !serviceUser.empty() && EqualNoCase(Widen(remote.user), serviceUser);
    const size_t remoteChecks = remoteSet ? 1 : 0;
    plan.verifications = std::max<size_t>({1, remoteChecks, serviceChecks + (sameName ? 1 : 0)});
    return plan;
}

FtpAccount MatchLogin(const std::vector<LoginCheck>& checks, const std::string& typed, size_t verifications,
                      const std::function<bool(const std::string& typed)>& dummy) {
    for (const auto& c : checks)
        if (c.verify(typed))
            return c.account;
    for (size_t done = checks.size(); done < verifications && dummy; ++done)
        dummy(typed);
    return FtpAccount::None;
}

FtpAccount CheckLogin(const std::string& user, const std::string& typed) {
    LoginPlan plan = PlanLogin(user);
    return MatchLogin(plan.checks, typed, plan.verifications, DummyVerify);
}

bool Session::Login() {
    const FtpConfig& config = m_engine.Config();
    const FtpClock& clock = m_engine.Clock();
    SessionTable& places = m_engine.Places();
    const uint32_t addr = m_addrPeer.sin_addr.s_addr;
    const bool blocked = m_engine.Guard().Blocked(addr, clock.Now());
    FtpAccount account = FtpAccount::None;
    bool gaveWay = false;
    if (!blocked) {
        // Every verification takes its turn by client address, and holds the
        // session's place while it runs: a password that matches keeps it.
        // A session that gives way while it waits leaves the queue at once
        // and verifies nothing more.
        LoginPlan plan = PlanLogin(m_szUser);
        auto inTurn = [this, addr, &places, &gaveWay](const std::function<bool(const std::string&)>& verify,
                                                      bool opens) {
            return [this, addr, &places, &gaveWay, verify, opens](const std::string& typed) {
                if (gaveWay)
                    return false;
                VerifyQueue::Turn turn(m_engine.Verifier(), addr, [this] { return m_place->GaveWay(); });
                if (!turn.Granted() || !places.Pin(*m_place)) {
                    gaveWay = true;
                    return false;
                }
                if (opens && verify(typed))
                    return places.LoggedIn(*m_place);
                if (!opens)
                    verify(typed);
                places.Unpin(*m_place);
                return false;
            };
        };
        for (auto& c : plan.checks)
            c.verify = inTurn(c.verify, true);
        account = MatchLogin(plan.checks, m_szPass, plan.verifications, inTurn(DummyVerify, false));
    }
    m_szPass.assign(m_szPass.size(), '\0');
    m_szPass.clear();
    if (gaveWay)
        return false;  // the session ends with its 421
    std::wstring user = Widen(m_szUser);
    if (account != FtpAccount::None) {
        m_wszRoot = account == FtpAccount::FullAccess ? L"" : L"\\StorageCard";
        m_bPrivileged = account == FtpAccount::FullAccess;
        m_bLoggedIn = true;
        m_bEverLoggedIn = true;
        m_nFailedLogins = 0;
        m_engine.Guard().LoginAccepted(addr, clock.Now());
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
    // so its timing tells nothing about the user name. Until then the session
    // holds no thread, nor a place unless it has logged in before (such a
    // session keeps its place): the engine's parking answers it
    // (AnswerRefusal) and hands it back.
    if (config.failedLoginDelayMs > 0) {
        m_tRefusalDue = std::max(m_tReceived, m_tRefusalDue) + std::chrono::milliseconds(config.failedLoginDelayMs);
        if (!m_bEverLoggedIn)
            places.Leave(*m_place);
        m_bPark = true;
        return false;
    }
    SendToClient(530, std::string_view(kRefused));
    if (++m_nFailedLogins >= config.maxFailedLogins) {
        m_bEnd = true;
        return false;
    }
    return true;
}

bool Session::AnswerRefusal() {
    char line[kMaxReply + 1];
    const size_t len = FormatReply(line, 530, std::string_view(kRefused));
    if (send(m_sockCtrl, line, len, MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(len))
        m_bEnd = true;  // a client that does not take its replies loses the session
    if (++m_nFailedLogins >= m_engine.Config().maxFailedLogins)
        m_bEnd = true;
    return !m_bEnd;
}

}  // namespace ftp
