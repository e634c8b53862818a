// Every limit of the FTP server in one place: the fixed sizes of the protocol
// and the tunable limits of an engine (FtpConfig), with the program's values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ftp {

constexpr uint16_t FTP_PORT = 21;
constexpr int FTP_VERSION = 301;

// ---- fixed sizes --------------------------------------------------------------
constexpr size_t kCmdBufSize = 1024;           // received bytes not yet taken as command lines
constexpr size_t kMaxReply = 256;              // whole reply line with CR LF
constexpr size_t kMaxUserArg = 127;            // user name and password as typed
constexpr size_t kMaxPath = 259;               // longest top folder, current folder or resolved path
constexpr size_t kFileChunk = 32768;           // one read of a file being sent
constexpr size_t kRecvChunk = 2048;            // one receive of a file being stored
constexpr size_t kMaxListLine = 259;           // one line of a listing, without CR LF
constexpr size_t kMaxCfgValue = 254;           // one read of a settings line
constexpr size_t kMaxAccountValue = 11;        // configured user name and plain password
constexpr size_t kMaxTrackedAddresses = 4096;  // client addresses the address guard remembers
constexpr size_t kMaxLostTemps = 256;          // upload temporaries kept to be removed once their card is back
constexpr int kCtrlSendBuffer = 16384;         // replies a control connection holds for its client (the system
                                               // doubles it): a client that stops reading stalls its session within
                                               // a few hundred replies, and the reply time-out runs from then on
constexpr int kSendSliceMs = 200;              // a stalled send looks at the stop and the time-outs this often
constexpr int kMaxEndingSessionsFactor = 2;    // session threads, those that gave way included: this many maxSessions
constexpr size_t kMaxParkedSessions = 4096;    // refused sessions waiting for their answer without a thread
constexpr int kClosingDrainMs = 500;           // an ended connection's late bytes are read and dropped this long

// The time source of an engine: the steady clock, or a test's clock.
struct FtpClock {
    using TimePoint = std::chrono::steady_clock::time_point;
    std::function<TimePoint()> now;             // empty: std::chrono::steady_clock::now
    std::function<void(TimePoint)> sleepUntil;  // empty: std::this_thread::sleep_until
    TimePoint Now() const;
    void SleepUntil(TimePoint t) const;
    // A test's clock: its sleeps return at once, so a wait of the engine
    // hands its target to SleepUntil and is over.
    bool Manual() const { return static_cast<bool>(sleepUntil); }
};

// ---- tunable limits of one engine ----------------------------------------------
struct FtpConfig {
    std::string bindAddress;          // dotted IPv4; empty: the first IPv4 address of the host name
    int listenBacklog = 64;           // connections waiting to be accepted
    int maxSessions = 64;             // beyond it a session without a login gives way, or the connection gets 421
    int maxSessionsPerAddress = 8;    // likewise for the connections of one client address
    int idleTimeoutSec = 600;         // a control connection silent this long is closed
    int loginTimeoutSec = 60;         // a connection without any login after this long is closed
    int dataTimeoutSec = 30;          // a data connection that stalls this long fails
    int replyTimeoutMs = 10000;       // a reply the client does not take this long ends the session
    int failedLoginDelayMs = 1000;    // a refused PASS is answered this long after it arrived
    int maxFailedLogins = 3;          // refused PASSes after which the session is closed
    int addressFailuresToBlock = 10;  // refused logins of one address within the window ...
    int addressFailureWindowSec = 600;
    int addressBlockSec = 600;  // ... refuse that address's logins this long
    int transferPauseMs = 1;    // pause per chunk of a transfer
    int uploadGraceMs = 15;     // after an upload's data ends: how long the control connection may take to show the
                                // client is gone; ended at once by the client's next command or its close
    FtpClock clock;
};

}  // namespace ftp
