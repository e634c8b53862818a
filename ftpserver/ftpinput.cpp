// Command input and replies of a session: line assembly from the control
// connection and the reply lines.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ftpserver/ftpengine.h"
#include "ftpserver/ftptext.h"
#include "ftpserver/session.h"

namespace ftp {

bool Session::Recv() {
    size_t room = kCmdBufSize - m_nRcvd;
    if (room == 0)
        return false;
    ssize_t n;
    do {
        n = recv(m_sockCtrl, szRcvdBuf + m_nRcvd, room, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    m_tReceived = m_engine.Clock().Now();
    m_place->Spoke();
    size_t got = static_cast<size_t>(n);
    if (m_bDropLF) {
        m_bDropLF = false;
        if (szRcvdBuf[m_nRcvd] == '\n') {
            std::memmove(szRcvdBuf + m_nRcvd, szRcvdBuf + m_nRcvd + 1, got - 1);
            --got;
        }
    }
    m_nRcvd += got;
    return true;
}

bool Session::Parse() {
    for (;;) {
        // However many lines are buffered, each is carried out only while the
        // session may go on: a stop and the login time-out end it between two.
        if (!KeepGoing())
            return false;
        size_t end = 0;
        while (end < m_nRcvd && szRcvdBuf[end] != '\r' && szRcvdBuf[end] != '\n')
            ++end;
        if (end == m_nRcvd)
            return m_nRcvd < kCmdBufSize;  // no line end yet; a full buffer ends the session
        size_t next = end + 1;
        if (szRcvdBuf[end] == '\r') {
            if (next < m_nRcvd && szRcvdBuf[next] == '\n')
                ++next;
            else if (next == m_nRcvd)
                m_bDropLF = true;
        }
        std::string line(szRcvdBuf, end);
        std::memmove(szRcvdBuf, szRcvdBuf + next, m_nRcvd - next);
        m_nRcvd -= next;
        if (!Exec(line) || m_bEnd) {
            if (!m_bPark)
                m_nRcvd = 0;  // a parked session goes on with the lines behind its PASS
            return false;
        }
    }
}

size_t Session::FormatReply(char (&line)[kMaxReply + 1], int code, std::string_view text) {
    int head = std::snprintf(line, sizeof line, "%03d ", code % 1000);
    size_t room = kMaxReply - static_cast<size_t>(head) - 2;
    size_t len = text.size() < room ? text.size() : room;
    std::memcpy(line + head, text.data(), len);
    std::memcpy(line + head + len, "\r\n", 2);
    return static_cast<size_t>(head) + len + 2;
}

void Session::SendToClient(int code, std::string_view text) {
    char line[kMaxReply + 1];
    const size_t len = FormatReply(line, code, text);
    // A client that does not take its replies loses the session.
    if (!SendAll(m_sockCtrl, line, len, false))
        m_bEnd = true;
}

void Session::Refuse(std::string_view line) {
    ssize_t n = send(m_sockCtrl, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    m_bEnd = true;
}

void Session::SendToClient(int code, std::wstring_view text) {
    SendToClient(code, std::string_view(Narrow(text)));
}

bool Session::SendAll(int fd, const char* data, size_t len, bool dataConn) {
    // A reply waits for a client that does not read at most its time-out, and
    // never past a stop, the login time-out or the session's giving way; a data connection waits its
    // time-out, a transfer ends on release.
    const int limitMs = dataConn ? m_engine.Config().dataTimeoutSec * 1000 : m_engine.Config().replyTimeoutMs;
    int stalledMs = 0;
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            stalledMs = 0;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (m_engine.Released() || (!dataConn && (m_engine.StopRequested() || LoginTimedOut() || m_place->GaveWay())))
            return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, kSendSliceMs);
        stalledMs += kSendSliceMs;
        if (stalledMs >= limitMs)
            return false;
    }
    return true;
}

}  // namespace ftp
