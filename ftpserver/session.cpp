#include "ftpserver/session.h"

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
}

Session::~Session() {
    m_engine.Places().Leave(*m_place);  // before the socket closes: the table may shut its input until then
    if (m_sockCtrl >= 0) {
        // Replies that a client which does not read never took would hold the
        // connection open behind them after the session: it is reset.
        int unsent = 0;
        if (ioctl(m_sockCtrl, SIOCOUTQNSD, &unsent) == 0 && unsent > 0) {
            linger reset{1, 0};
            setsockopt(m_sockCtrl, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        } else {
            // A graceful close: bytes the client still sends are read and dropped
            // for a moment, so that its last replies are not lost to a reset.
            shutdown(m_sockCtrl, SHUT_WR);
            for (int i = 0; i < 5; ++i) {
                pollfd p{m_sockCtrl, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0)
                    break;
                char tmp[512];
                if (recv(m_sockCtrl, tmp, sizeof tmp, MSG_DONTWAIT) <= 0)
                    break;
            }
        }
        close(m_sockCtrl);
    }
    delete[] m_bufFile;
    delete[] m_bufRecv;
}

void Session::Run() {
    char greeting[64];
    std::snprintf(greeting, sizeof greeting, "DalFtpSvr (V1.%d.%02d).", FTP_VERSION / 100, FTP_VERSION % 100);
    SendToClient(220, std::string_view(greeting));
    int idleMs = 0;
    const int idleLimit = m_engine.Config().idleTimeoutSec * 1000;
    while (KeepGoing()) {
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
    if (m_place->GaveWay() && !m_bEnd)
        SendToClient(421, std::string_view("Too many connections: a session without a login gave way."));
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
