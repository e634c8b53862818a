#include "ftpserver/session.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "ftpserver/ftpengine.h"

namespace ftp {

Session::Session(FtpEngine& engine, int sockCtrl, uint32_t session, const sockaddr_in& peer,
                 std::unique_ptr<SessionPlace>&& place)
    : m_engine(engine), m_sockCtrl(sockCtrl),
      m_tLoginDue(engine.Clock().Now() + std::chrono::seconds(engine.Config().loginTimeoutSec)), m_addrPeer(peer),
      m_nSession(session), m_place(std::move(place)), m_bufFile(new char[kFileChunk]), m_bufRecv(new char[kRecvChunk]) {
    // Every reply goes out whole in one send: a second reply (226 behind 150)
    // must not wait for the client's delayed acknowledgement of the first.
    int on = 1;
    setsockopt(m_sockCtrl, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The system would grow the send buffer to megabytes for a client that
    // never reads: its session would carry out every command it sends while
    // the replies pile up unread, a thread at work and the memory of tens of
    // thousands of replies per connection, and the reply time-out would only
    // start once that buffer is full. Replies are short lines, so a small
    // fixed buffer holds all a client that reads will ever have waiting.
    int sendBuffer = kCtrlSendBuffer;
    setsockopt(m_sockCtrl, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
}

Session::~Session() {
    m_engine.Places().Leave(*m_place);  // before the socket closes: the table may shut its input until then
    if (m_sockCtrl >= 0)
        m_engine.Parking().Close(m_sockCtrl);
    delete[] m_bufFile;
    delete[] m_bufRecv;
    m_engine.SessionEnded();
}

Session::After Session::Run(bool greet) {
    // A parked session gave its transfer buffers back; it takes them again.
    if (!m_bufFile)
        m_bufFile = new char[kFileChunk];
    if (!m_bufRecv)
        m_bufRecv = new char[kRecvChunk];
    bool open = true;
    if (greet) {
        char greeting[64];
        std::snprintf(greeting, sizeof greeting, "DalFtpSvr (V1.%d.%02d).", FTP_VERSION / 100, FTP_VERSION % 100);
        SendToClient(220, std::string_view(greeting));
    } else {
        open = Parse();  // the lines that arrived behind the refused PASS
    }
    int idleMs = 0;
    const int idleLimit = m_engine.Config().idleTimeoutSec * 1000;
    while (open && KeepGoing()) {
        pollfd fds[2] = {{m_sockCtrl, POLLIN, 0}, {m_engine.StopFd(), POLLIN, 0}};
        int r = poll(fds, 2, 1000);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (r == 0 && (idleMs += 1000) >= idleLimit) {
                SendToClient(421, std::string_view("Timeout."));
                break;
            }
            continue;
        }
        idleMs = 0;
        if (!Recv() || !Parse())
            break;
    }
    if (m_bPark) {
        m_bPark = false;
        delete[] m_bufFile;
        delete[] m_bufRecv;
        m_bufFile = m_bufRecv = nullptr;
        return After::Park;
    }
    if (m_place->GaveWay() && !m_bEnd)
        SendToClient(421, std::string_view("Too many connections: a session without a login gave way."));
    return After::End;
}

bool Session::LoginTimedOut() const {
    // Until the first login; a later USER/PASS pair is covered by the idle time-out.
    return !m_bEverLoggedIn && m_engine.Clock().Now() >= m_tLoginDue;
}

bool Session::KeepGoing() {
    if (m_bEnd || m_engine.StopRequested() || m_place->GaveWay())
        return false;
    if (LoginTimedOut()) {
        SendToClient(421, std::string_view("Login timeout."));
        return false;
    }
    return true;
}

}  // namespace ftp
