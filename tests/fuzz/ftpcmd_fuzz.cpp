// Fuzz target: bytes from an FTP client's control connection. Byte 0 sets how
// many bytes arrive at a time (1 to 256) and how the session begins: with its
// bit 6 a refused login comes first, with its bit 7 then a login, before the
// rest goes through the session's line assembly and command interpreter on a
// local socket pair, logged in or not as the bytes say (the account "op"
// with password "pw" exists; data connections can go to no host). Every
// input meets a server of its own, so no input is refused for the refusals
// of those before it. Every reply is one well-formed line.
// The replay judges the lines the interpreter answered (fuzz_reach.h); with
// FTPCMD_FUZZ_LOGGED_IN_FLOOR=<replies> in the environment (both replays)
// it also fails at its end unless at least that many of them came after a
// login: a target that stops reaching the logged-in commands fails its tests.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/password.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/session.h"
#include "platform/testroot.h"
#include "tests/fuzz/fuzz_reach.h"

namespace {

void TakeReplies(int fd, std::string& replies) {
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        replies.append(buf, static_cast<std::size_t>(n));
}

// "ddd text\r\n" lines, none longer than a reply may be, no CR or LF inside.
bool WellFormed(const std::string& replies) {
    std::size_t pos = 0;
    while (pos < replies.size()) {
        const std::size_t end = replies.find("\r\n", pos);
        if (end == std::string::npos || end + 2 - pos > ftp::kMaxReply || end - pos < 4)
            return false;
        const std::string line = replies.substr(pos, end - pos);
        if (!std::isdigit(static_cast<unsigned char>(line[0])) || !std::isdigit(static_cast<unsigned char>(line[1])) ||
            !std::isdigit(static_cast<unsigned char>(line[2])) || line[3] != ' ' ||
            line.find_first_of("\r\n") != std::string::npos)
            return false;
        pos = end + 2;
    }
    return true;
}

// The interpreter's replies after a login over all inputs, beside the floor
// of the environment.
struct LoggedInTally {
    std::size_t replies = 0;  // replies after a login's 230
    ~LoggedInTally() {
        const char* floor = std::getenv("FTPCMD_FUZZ_LOGGED_IN_FLOOR");
        unsigned long least = 0;
        if (!floor || std::sscanf(floor, "%lu", &least) != 1)
            return;
        std::printf("ftpcmd: %zu lines answered after a login (goal: at least %lu): %s\n", replies, least,
                    replies >= least ? "met" : "missed");
        std::fflush(stdout);
        if (replies < least)
            std::_Exit(1);
    }
};

LoggedInTally g_loggedIn;

void Count(const std::string& replies) {
    bool loggedIn = false;
    for (std::size_t pos = 0, end; (end = replies.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        ++g_fuzzReach.count;
        g_loggedIn.replies += loggedIn;
        loggedIn = loggedIn || replies.compare(pos, 4, "230 ") == 0;
    }
}

}  // namespace

FuzzReach g_fuzzReach{"lines the interpreter answered", 10000};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static TempPanelRoot root;
    static const bool accounts = [] {
        // A verification as cheap as the tests': every input logs in or is refused.
        SetPasswordHashCost(PasswordHashCost::Test);
        std::filesystem::create_directories(root.HostPath("Flash/Config"));
        std::ofstream(root.HostPath("Flash/Config/main.cfg"), std::ios::binary)
            << "RemoteUsername=op\r\nRemotePassword=pw\r\n";
        return true;
    }();
    (void)accounts;
    if (size < 1)
        return 0;
    // What an earlier input made on the card goes; the log stays (it rotates).
    std::error_code ec;
    std::filesystem::create_directories(root.HostPath("StorageCard/LogFiles"), ec);
    for (const auto& entry : std::filesystem::directory_iterator(root.HostPath("StorageCard"), ec))
        if (entry.path().filename() != "LogFiles")
            std::filesystem::remove_all(entry.path(), ec);

    // A started engine (its stop event exists and is not signalled), as every
    // session of the server has; it listens nowhere. A new one for each
    // input: its book of refused logins and its places start empty.
    ftp::FtpConfig config;
    config.failedLoginDelayMs = 0;
    config.dataTimeoutSec = 0;
    config.transferPauseMs = 0;
    config.uploadGraceMs = 0;
    ftp::FtpEngine engine(config);
    if (!engine.Init())
        std::abort();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = INADDR_BROADCAST;  // no data connection can be made to it
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    std::string replies;
    {
        auto place = std::make_unique<ftp::SessionPlace>(fds[0], peer.sin_addr.s_addr);
        if (engine.Places().Admit(*place) != ftp::SessionTable::Admission::Admitted)
            std::abort();
        ftp::Session session(engine, fds[0], 1, peer, std::move(place));
        const std::size_t chunk = 1 + data[0];
        std::string opening;
        if (data[0] & 0x40)
            opening += "USER op\r\nPASS wrong\r\n";
        if (data[0] & 0x80)
            opening += "USER op\r\nPASS pw\r\n";
        bool open = true;
        if (!opening.empty()) {
            send(fds[1], opening.data(), opening.size(), MSG_NOSIGNAL);
            open = session.Recv() && session.Parse();
            TakeReplies(fds[1], replies);
        }
        for (std::size_t at = 1; open && at < size; at += chunk) {
            send(fds[1], data + at, std::min(chunk, size - at), MSG_NOSIGNAL);
            int pending = 0;
            while (open && ioctl(fds[0], FIONREAD, &pending) == 0 && pending > 0)
                open = session.Recv() && session.Parse();
            TakeReplies(fds[1], replies);
        }
        close(fds[1]);  // the session's close then finds the client gone at once
    }
    if (!WellFormed(replies))
        std::abort();
    Count(replies);
    return 0;
}
