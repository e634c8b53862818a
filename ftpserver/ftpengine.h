// The FTP server engine: a listener, one accept thread, one thread per
// control connection and the parking's thread (ftpparking.h), which holds
// refused logins until their answer is due and drains ended connections.
// RFC 959 in active mode only; see session.h for the commands.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ftpserver/ftpguard.h"
#include "ftpserver/ftplimits.h"
#include "ftpserver/ftpparking.h"
#include "ftpserver/ftpsessions.h"
#include "ftpserver/ftpturns.h"

namespace ftp {

class Session;

class FtpEngine {
public:
    explicit FtpEngine(FtpConfig config = {});
    ~FtpEngine();
    FtpEngine(const FtpEngine&) = delete;
    FtpEngine& operator=(const FtpEngine&) = delete;

    bool Init();                // creates the stop event (not signalled); removes left-over upload files
    bool Start(uint16_t port);  // listens; true when the accept thread runs
    void Stop();                // signals the stop event
    bool Running() const;       // the stop event exists and is not signalled
    void Release();             // closes the stop event once no engine thread uses it

    uint16_t ListeningPort() const { return boundPort_.load(); }
    int LiveSessions() const { return sessions_.load(); }  // connections being accepted, served or parked
    int SessionThreads() const { return sessionThreads_.load(); }
    const FtpConfig& Config() const { return config_; }
    const FtpClock& Clock() const { return config_.clock; }
    AddressGuard& Guard() { return guard_; }
    SessionTable& Places() { return places_; }
    VerifyQueue& Verifier() { return verifier_; }
    ftp::Parking& Parking() { return parking_; }

    // Engine-thread helpers.
    bool StopRequested() const;
    bool Released() const { return !eventExists_.load(std::memory_order_acquire); }
    int StopFd() const { return stopFd_; }
    void Notify(const char* text, int number);  // "\r\n%s(%d)" to the status sink
    void Status(const std::string& line);
    void SessionEnded();
    void ThreadEnded();
    // A parked session whose refusal was answered: it gets a place and a
    // thread again as a new connection would, or is ended.
    void Resume(std::unique_ptr<Session> session);

private:
    bool StartServer(uint16_t port);
    void ServerMain(int listenFd);
    void JoinAcceptThread();
    // Runs the session on a thread of its own; false (the session ended) when
    // none can be had.
    bool StartSessionThread(std::unique_ptr<Session> session, bool greet);
    void SessionThread(std::unique_ptr<Session> session, bool greet);

    FtpConfig config_;
    AddressGuard guard_;
    SessionTable places_;
    VerifyQueue verifier_;
    ftp::Parking parking_;
    int stopFd_ = -1;  // eventfd: readable while the stop event is signalled
    std::atomic<bool> eventExists_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<int> sessions_{0};
    std::atomic<int> sessionThreads_{0};
    std::atomic<uint32_t> nextSession_{0};
    std::atomic<uint16_t> boundPort_{0};
    std::thread acceptThread_;
    std::mutex threadsLock_;
    std::condition_variable threadsDone_;
    int threads_ = 0;  // engine threads alive (accept and sessions), under threadsLock_
};

// Where status lines go (the window's log); called from any thread, must not wait.
using StatusSink = std::function<void(const std::string&)>;
void SetStatusSink(StatusSink sink);

// The process's engine, for the program's window.
void FtpConfigure(const FtpConfig& config);  // before FtpInit
bool FtpInit();
bool FtpStart(uint16_t port);
void FtpStop();
bool FtpRunning();
void FtpRelease();
FtpEngine& FtpProcessEngine();

// The first IPv4 address of the host name in dotted form ("" when none).
std::string LocalAddress();

}  // namespace ftp
