/*
 * Listens for control connections, runs admitted ones as sessions on threads of their own and
 * winds everything down on request. Init comes before Start, Stop only signals, and Release waits
 * until the engine's threads have gone; Start may follow a Stop. The accept thread polls the
 * listener together with an eventfd that stands for the stop request, and asks the session table
 * for a place before it creates a session. A session with a refused login moves to the parking
 * instead of holding a thread, and Resume brings it back.
 */
#include "ftpserver/ftpengine.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftplog.h"
#include "ftpserver/session.h"

namespace ftp {
namespace {

// Held while the sink runs, not just while it is replaced, so a sink must not call Status or
// SetStatusSink itself: the mutex is not recursive.
std::mutex g_sinkLock;
StatusSink g_sink;

}  // namespace

// Once this returns, no call into the previous sink is still running, so what that sink refers to
// may then be destroyed.
void SetStatusSink(StatusSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sink = std::move(sink);
}

std::string LocalAddress() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    return text;
}

FtpClock::TimePoint FtpClock::Now() const {
    return now ? now() : std::chrono::steady_clock::now();
}

void FtpClock::SleepUntil(TimePoint t) const {
    if (sleepUntil)
        sleepUntil(t);
    else
        std::this_thread::sleep_until(t);
}

// The callback given to places_ uses verifier_, which is constructed after it, so it must not be
// called before construction has finished. Both Standing callbacks read the engine's clock at the
// moment of the question.
FtpEngine::FtpEngine(FtpConfig config)
    : config_(std::move(config)), guard_(config_),
      places_(
          config_, [this](uint32_t addr) { return guard_.Standing(addr, config_.clock.Now()); },
          [this] { verifier_.Wake(); }),
      verifier_([this](uint32_t addr) { return guard_.Standing(addr, config_.clock.Now()); }), parking_(*this) {}

// Stop goes first because it wakes the parking, which Release only joins. Release must finish
// before the members go, since the threads work on this object.
FtpEngine::~FtpEngine() {
    Stop();
    Release();
}

bool FtpEngine::Init() {
    if (eventExists_.load())
        return true;
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        FtpLog("[FtpInit][ERROR]");
        return false;
    }
    // No session runs yet: every temporary upload file and listing file is a
    // leftover of a server that ended in the middle of one.
    RemoveLeftovers();
    stopped_.store(false);
    // Published last, with release order: a thread that sees the event as existing also sees its
    // descriptor and the cleared stop flag.
    eventExists_.store(true, std::memory_order_release);
    return true;
}

// True before Init and after Release as well as after Stop, so loops that test it end in each of
// these cases.
bool FtpEngine::StopRequested() const {
    return !eventExists_.load(std::memory_order_acquire) || stopped_.load();
}

bool FtpEngine::Running() const {
    return !StopRequested();
}

// Only signals and does not wait. The flag is set before the write, so a thread woken by the
// descriptor already finds it. The descriptor stays readable until StartServer drains it, which
// lets one write wake several pollers.
void FtpEngine::Stop() {
    if (!eventExists_.load())
        return;
    stopped_.store(true);
    uint64_t one = 1;
    ssize_t n = write(stopFd_, &one, sizeof one);
    (void)n;
    parking_.Wake();
}

void FtpEngine::Release() {
    // The exchange lets a single caller through, and from here on Start refuses to run.
    if (!eventExists_.exchange(false, std::memory_order_acq_rel))
        return;
    stopped_.store(true);
    uint64_t one = 1;
    ssize_t n = write(stopFd_, &one, sizeof one);
    (void)n;
    // The accept thread and the parking end first because both can lead to new session threads;
    // only then can the thread count settle at zero. The descriptor is closed last, as threads may
    // poll it until they end.
    JoinAcceptThread();
    parking_.Join();
    std::unique_lock<std::mutex> lock(threadsLock_);
    threadsDone_.wait(lock, [this] { return threads_ == 0; });
    lock.unlock();
    close(stopFd_);
    stopFd_ = -1;
}

void FtpEngine::SessionEnded() {
    sessions_.fetch_sub(1);
}

void FtpEngine::ThreadEnded() {
    std::lock_guard<std::mutex> lock(threadsLock_);
    // Notified under the lock, so Release cannot wake up and let the engine be destroyed before
    // this call is done with the condition variable.
    if (--threads_ == 0)
        threadsDone_.notify_all();
}

void FtpEngine::Notify(const char* text, int number) {
    char line[300];
    // "accepting" with 2 gives "\r\naccepting(2)"; a longer line is cut to 299 characters.
    std::snprintf(line, sizeof line, "\r\n%s(%d)", text, number);
    Status(line);
}

void FtpEngine::Status(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    if (g_sink)
        g_sink(line);
}

void FtpEngine::JoinAcceptThread() {
    if (acceptThread_.joinable())
        acceptThread_.join();
}

bool FtpEngine::Start(uint16_t port) {
    if (!eventExists_.load())
        return false;
    // Still listening and no stop requested: waiting for that accept thread would never end.
    if (acceptThread_.joinable() && !stopped_.load() && boundPort_.load() != 0)
        return false;
    return StartServer(port);
}

bool FtpEngine::StartServer(uint16_t port) {
    // The old accept thread must be gone before the stop signal is cleared; otherwise it could
    // miss the stop and keep running beside the new one.
    JoinAcceptThread();
    uint64_t drained;
    // A read takes the whole eventfd counter and resets it to zero; the next one fails at once
    // because the descriptor does not block, which ends the loop.
    while (read(stopFd_, &drained, sizeof drained) > 0) {
    }
    stopped_.store(false);

    // Non-blocking, because a connection can vanish between poll and accept4, and a blocking
    // accept would then hold the thread past a stop request.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Notify("socket failed", errno);
        return false;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    std::string ip = config_.bindAddress.empty() ? LocalAddress() : config_.bindAddress;
    if (ip.empty() || inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);  // no address of our own: every interface
        ip = "0.0.0.0";
    }
    FtpLog("[StartServer][localIP=%s]", ip.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Notify("bind failed", errno);
        close(fd);
        return false;
    }
    if (listen(fd, config_.listenBacklog) != 0) {
        Notify("listen failed", errno);
        close(fd);
        return false;
    }
    // With port 0 the system picks the port at bind, so the real one is read back from the socket.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort_.store(ntohs(addr.sin_port));
    if (!parking_.Start()) {
        Notify("CreateThread fail", errno);
        close(fd);
        boundPort_.store(0);
        return false;
    }
    {
        // Counted before the thread exists, so that its ThreadEnded cannot run ahead of the count.
        std::lock_guard<std::mutex> lock(threadsLock_);
        ++threads_;
    }
    try {
        acceptThread_ = std::thread([this, fd] { ServerMain(fd); });
    } catch (const std::system_error& e) {
        ThreadEnded();
        Notify("CreateThread fail", e.code().value());
        close(fd);
        return false;
    }
    return true;
}

namespace {

// Answers a connection that gets no session and closes it; the accept thread
// never waits for the client.
void Refuse(int fd, std::string_view reply) {
    // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE, which would by
    // default end the process. The reply is dropped if it cannot be sent at once.
    ssize_t n = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    close(fd);
}

}  // namespace

void FtpEngine::ServerMain(int listenFd) {
    while (!StopRequested()) {
        RemoveLostTemps();
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // The timeout brings the loop round about once a second even without clients, so lost
        // temporary files are tried again; a stop request ends the wait early.
        int r = poll(fds, 2, 1000);
        if (r <= 0 || !(fds[0].revents & POLLIN))
            continue;
        // Counted before the accept, so paths below that end without a session must take it back.
        // With one live connection, fetch_add returns 1 and the status line says 2.
        int count = sessions_.fetch_add(1) + 1;
        Notify("accepting", count);
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            sessions_.fetch_sub(1);
            if (err == EAGAIN || err == EWOULDBLOCK || err == ECONNABORTED || err == EINTR)
                continue;
            Notify("accept failed", err);
            FtpLog("[ServerMain][accept failed(%d)]", err);
            // Polls the stop event alone: the waiting connection keeps the listener readable, so
            // without this pause the loop would spin, and a stop still cuts it short.
            poll(fds + 1, 1, 100);  // out of descriptors or memory: give the sessions time
            continue;
        }
        // The sessions that gave way end within moments; while many still
        // do, the threads stay bounded all the same.
        if (sessionThreads_.load() >= kMaxEndingSessionsFactor * config_.maxSessions) {
            Refuse(fd, "421 Too many connections, try again later.\r\n");
            sessions_.fetch_sub(1);
            continue;
        }
        const uint32_t addr = peer.sin_addr.s_addr;
        // Running out of memory here is treated like a full table: the client is refused and the
        // accept thread goes on.
        std::unique_ptr<SessionPlace> place(new (std::nothrow) SessionPlace(fd, addr));
        const SessionTable::Admission admission = place ? places_.Admit(*place) : SessionTable::Admission::TableFull;
        if (admission != SessionTable::Admission::Admitted) {
            // Every place is held by a session that has logged in or is verified now.
            if (admission == SessionTable::Admission::AddressFull) {
                Refuse(fd, "421 Too many connections from your address.\r\n");
                FtpLog("[ServerMain][TOO MANY SESSIONS] peer=%s", AddressText(addr).c_str());
            } else {
                Refuse(fd, "421 Too many connections, try again later.\r\n");
            }
            sessions_.fetch_sub(1);
            continue;
        }
        SessionPlace& admitted = *place;
        std::unique_ptr<Session> s(new (std::nothrow) Session(*this, fd, ++nextSession_, peer, std::move(place)));
        if (!s) {
            // No session exists to do this, so the place is given back here, and before the close,
            // because it carries a descriptor number that may be reused afterwards.
            places_.Leave(admitted);
            close(fd);
            sessions_.fetch_sub(1);
            continue;
        }
        StartSessionThread(std::move(s), true);
    }
    close(listenFd);
    // Zero tells Start that this listener is gone and a new one may be opened.
    boundPort_.store(0);
    ThreadEnded();
}

bool FtpEngine::StartSessionThread(std::unique_ptr<Session> session, bool greet) {
    {
        std::lock_guard<std::mutex> lock(threadsLock_);
        ++threads_;
    }
    sessionThreads_.fetch_add(1);
    // Ownership travels as a raw pointer: the new thread wraps it again, and if no thread can be
    // created the catch block deletes it, so it is freed once either way.
    Session* s = session.release();
    try {
        std::thread([this, s, greet] { SessionThread(std::unique_ptr<Session>(s), greet); }).detach();
        return true;
    } catch (const std::system_error& e) {
        sessionThreads_.fetch_sub(1);
        ThreadEnded();
        Notify("CreateThread fail", e.code().value());
        delete s;  // closes the connection
        return false;
    }
}

void FtpEngine::SessionThread(std::unique_ptr<Session> session, bool greet) {
    if (session->Run(greet) == Session::After::Park) {
        // The refusal is due on the engine's clock; the parking waits on the
        // steady clock (a test's clock has its sleep recorded and is due now).
        const FtpClock::TimePoint due = session->RefusalDue();
        // Carries the remaining time from one clock to the other: a refusal due in 3 seconds on
        // the engine's clock is parked until 3 seconds from now on the steady clock.
        auto wait = due - config_.clock.Now();
        if (config_.clock.Manual()) {
            config_.clock.SleepUntil(due);
            wait = wait.zero();
        }
        // Parking frees this thread while the client waits. A session that comes back was not
        // taken, and is refused here instead.
        session = parking_.Park(std::move(session), std::chrono::steady_clock::now() + wait);
        if (session)
            session->Refuse("421 Too many connections, try again later.\r\n");
    }
    // The session is destroyed before the thread is counted off, so Release cannot finish while a
    // session still uses the engine.
    session.reset();
    sessionThreads_.fetch_sub(1);
    ThreadEnded();
}

// Takes ownership: on the paths that start no thread, the session is destroyed on return. It
// restarts without a greeting, as the connection is not new.
void FtpEngine::Resume(std::unique_ptr<Session> session) {
    if (StopRequested())
        return;
    if (sessionThreads_.load() >= kMaxEndingSessionsFactor * config_.maxSessions) {
        session->Refuse("421 Too many connections, try again later.\r\n");
        return;
    }
    // A session that has logged in before kept its place meanwhile.
    const SessionTable::Admission admission =
        places_.Holds(session->Place()) ? SessionTable::Admission::Admitted : places_.Admit(session->Place());
    switch (admission) {
    case SessionTable::Admission::Admitted:
        StartSessionThread(std::move(session), false);
        return;
    case SessionTable::Admission::AddressFull:
        session->Refuse("421 Too many connections from your address.\r\n");
        return;
    case SessionTable::Admission::TableFull:
        session->Refuse("421 Too many connections, try again later.\r\n");
        return;
    }
}

namespace {

FtpConfig g_config;

}  // namespace

// The engine is built on the first call with a copy of g_config, so a later FtpConfigure changes
// nothing. The other Ftp functions below come through here, even FtpRunning, and so fix the
// settings too.
FtpEngine& FtpProcessEngine() {
    static FtpEngine engine(g_config);
    return engine;
}

void FtpConfigure(const FtpConfig& config) {
    g_config = config;
}
bool FtpInit() {
    return FtpProcessEngine().Init();
}
bool FtpStart(uint16_t port) {
    return FtpProcessEngine().Start(port);
}
void FtpStop() {
    FtpProcessEngine().Stop();
}
bool FtpRunning() {
    return FtpProcessEngine().Running();
}
void FtpRelease() {
    FtpProcessEngine().Release();
}

}  // namespace ftp
