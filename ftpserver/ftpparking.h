// The connections an engine holds without a session thread, all on one
// thread of its own:
// - refused logins waiting for their answer: the refusal delay costs the
//   session neither its thread nor its place; when it is due the session is
//   answered and handed back to the engine, which gives it a place and a
//   thread again as it would a new connection (FtpEngine::Resume);
// - ended connections, drained for a moment before their close so that
//   their last replies are not lost to a reset.
// A parked session whose client closes is dropped at once; a stop drops every
// parked session.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ftp {

class FtpEngine;
class Session;

class Parking {
public:
    explicit Parking(FtpEngine& engine);
    ~Parking();
    Parking(const Parking&) = delete;
    Parking& operator=(const Parking&) = delete;

    bool Start();  // the thread (once); false when it cannot run
    void Wake();   // the thread looks at the stop and the release now
    void Join();   // after the release: the thread has dropped and closed everything and ended

    // Takes the session until `due`; when it cannot (no room, no thread) it
    // gives the session back, and the caller ends it.
    std::unique_ptr<Session> Park(std::unique_ptr<Session> session, std::chrono::steady_clock::time_point due);
    // Closes an ended control connection: with a reset when replies are left
    // unsent, else after the client's late bytes are read for a moment, and
    // then with a reset when the client has still not taken its replies.
    void Close(int fd);
    size_t Parked() const;

private:
    using Time = std::chrono::steady_clock::time_point;
    struct ParkedSession {
        std::unique_ptr<Session> session;
        std::multimap<Time, int>::iterator due;
    };
    void Main();
    void Watch(int fd, unsigned events);
    void Forget(int fd);       // out of the epoll set
    void EndDraining(int fd);  // under lock_

    FtpEngine& engine_;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    mutable std::mutex lock_;
    bool running_ = false;                           // under lock_: the thread takes work
    std::unordered_map<int, ParkedSession> parked_;  // under lock_, by control connection
    std::multimap<Time, int> dues_;                  // under lock_: when each parked session is answered
    std::unordered_map<int, std::multimap<Time, int>::iterator> draining_;  // under lock_: ended connections
    std::multimap<Time, int> closes_;  // under lock_: when each draining connection closes at the latest
};

}  // namespace ftp
