// Transfers and listings of a session: the data address of PORT, the active
// data connection, RETR, STOR, LIST and NLST.
#include "ftpserver/ftptransfer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftptext.h"
#include "ftpserver/session.h"
#include "platform/clock.h"

namespace ftp {
namespace {

int CurrentYear() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now.wYear;
}

}  // namespace

size_t Take(std::string_view src, size_t pos, std::string& field, char sep) {
    if (pos >= src.size()) {
        field.clear();
        return src.size();
    }
    size_t end = src.find(sep, pos);
    if (end == std::string_view::npos) {
        field.assign(src.substr(pos));
        return src.size();
    }
    field.assign(src.substr(pos, end - pos));
    return end + 1;
}

sockaddr_in ParsePortArgument(std::string_view arg) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    unsigned long v[6] = {};
    size_t pos = 0;
    std::string field;
    for (auto& n : v) {
        pos = Take(arg, pos, field, ',');
        // A decimal number at the front of the field; anything else reads 0.
        size_t i = 0;
        while (i < field.size() && field[i] == ' ')
            ++i;
        unsigned long value = 0;
        for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
            value = (value * 10 + static_cast<unsigned long>(field[i] - '0')) % 65536;
        n = value;
    }
    uint32_t host =
        static_cast<uint32_t>(((v[0] % 256) << 24) | ((v[1] % 256) << 16) | ((v[2] % 256) << 8) | (v[3] % 256));
    addr.sin_addr.s_addr = htonl(host);
    addr.sin_port = htons(static_cast<uint16_t>((v[4] * 256 + v[5]) % 65536));
    return addr;
}

std::wstring LongListLine(const FtpEntry& e, int currentYear) {
    return Widen(LongListHead(e, currentYear)) + e.name;
}

std::string LongListHead(const FtpEntry& e, int currentYear) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string perms;
    if (e.folder) {
        perms = "drwxrwxrwx";
    } else {
        size_t n = e.name.size();
        bool exe = n > 4 && EqualNoCase(std::wstring_view(e.name).substr(n - 4), L".EXE");
        perms = exe ? "-rwxrwxrwx" : "-rw-rw-rw-";
    }
    if (e.readOnly)
        perms[2] = perms[5] = perms[8] = '-';
    char when[16];
    int year = e.written.tm_year + 1900;
    if (year == currentYear)
        std::snprintf(when, sizeof when, "%2d:%02d", e.written.tm_hour, e.written.tm_min);
    else
        std::snprintf(when, sizeof when, " %04d", year);
    int month = e.written.tm_mon >= 0 && e.written.tm_mon < 12 ? e.written.tm_mon : 0;
    char head[160];
    std::snprintf(head, sizeof head, "%s   1 %8s %8s   %-10d %s %2d %s ", perms.c_str(), "owner   ", "group   ",
                  static_cast<int32_t>(static_cast<uint32_t>(e.size)), kMonths[month], e.written.tm_mday, when);
    return head;
}

TransferPacer::TransferPacer(int pauseMs, const FtpClock& clock)
    : clock_(clock), pause_(pauseMs > 0 ? pauseMs : 0), next_(clock.Now()) {}

void TransferPacer::AfterChunk() {
    if (pause_.count() == 0)
        return;
    const auto now = clock_.Now();
    next_ += pause_;
    // Behind the schedule (a sleep overshot, a chunk took long): the next
    // pauses are shorter until the schedule is met again. A stall of many
    // pauses (a slow client) is not made up in one burst: the schedule then
    // starts afresh with a whole pause.
    if (now - next_ > pause_ * kMaxPausesBehind)
        next_ = now + pause_;
    if (next_ > now)
        clock_.SleepUntil(next_);
}

void Session::ExecPort(std::string_view arg) {
    m_addrData = ParsePortArgument(arg);
    m_engine.Status("\r\nConnecting from: " + Printable(arg));
    SendToClient(200, std::string_view("PORT command successful."));
}

void Session::ExecGetFile(std::string_view arg) {
    std::wstring result;
    if (!Resolve(Widen(arg), result)) {
        SendToClient(550, Widen(arg) + L": can't find the file");
        return;
    }
    SendFile(AbsolutePath(m_wszRoot, result), m_bBinary);
}

void Session::ExecPutFile(std::string_view arg) {
    std::wstring result;
    if (!Resolve(Widen(arg), result)) {
        SendToClient(550, Widen(arg) + L": can't open the file");
        return;
    }
    RecvFile(AbsolutePath(m_wszRoot, result), m_bBinary);
}

int Session::OpenDataConnection() {
    // Data goes only to the client that holds the control connection, and
    // never to a privileged port.
    if (m_addrData.sin_family != AF_INET || m_addrData.sin_addr.s_addr != m_addrPeer.sin_addr.s_addr ||
        ntohs(m_addrData.sin_port) < 1024) {
        SendToClient(500, std::string_view("can't connect socket"));
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SendToClient(500, std::string_view("can't open socket"));
        return -1;
    }
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&m_addrData), sizeof m_addrData) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int waited = 0;
        while (!ok && waited < m_engine.Config().dataTimeoutSec * 1000 && !m_engine.Released()) {
            int r = poll(&p, 1, 200);
            if (r > 0) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0)
                    break;
                ok = true;
            }
            waited += 200;
        }
    }
    if (!ok) {
        close(fd);
        SendToClient(500, std::string_view("can't connect socket"));
        return -1;
    }
    return fd;
}

bool Session::ClientGone(std::chrono::steady_clock::time_point graceEnd) {
    // A client killed in the middle of an upload has its data connection and
    // its control connection closed by its system one just after the other
    // (the data connection often first), so the end of the data alone does
    // not prove a complete upload: the control connection is looked at for
    // the grace time, and the look ends as soon as it shows something. A
    // client that is still there waits for the reply (the grace passes), or
    // already sends its next command; one that sent QUIT before it closed
    // ended its upload itself.
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(graceEnd - std::chrono::steady_clock::now());
        pollfd p{m_sockCtrl, POLLIN | POLLRDHUP, 0};
        int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return true;
        if (r == 0)
            return false;
        char peek[kCmdBufSize];
        ssize_t n = recv(m_sockCtrl, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
        const bool closed = (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) || n == 0;
        if (closed)
            return !QuitPending(std::string_view(peek, n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0)
            return false;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return true;
    }
}

bool Session::QuitPending(std::string_view arrived) const {
    // The first command behind the upload: bytes already taken from the
    // connection come before those still in it.
    std::string pending(szRcvdBuf, m_nRcvd);
    if (m_bDropLF && pending.empty() && !arrived.empty() && arrived.front() == '\n')
        arrived.remove_prefix(1);
    pending.append(arrived);
    const size_t end = pending.find_first_of("\r\n");
    return end != std::string::npos && std::string_view(pending).substr(0, end) == "QUIT";
}

void Session::SendFile(const std::wstring& path, bool binary) {
    uint64_t size = 0;
    hostfs::File file = OpenFileForRead(path, size);
    if (!file.Valid()) {
        SendToClient(550, path + L": can't find the file");
        return;
    }
    SendOpenFile(file, size, path, binary, SendKind::File);
}

bool Session::SendOpenFile(hostfs::File& file, uint64_t size, const std::wstring& path, bool binary, SendKind kind) {
    int data = OpenDataConnection();
    if (data < 0)
        return false;
    char head[64];
    std::snprintf(head, sizeof head, "(%d bytes).", static_cast<int32_t>(static_cast<uint32_t>(size)));
    SendToClient(150, L"Opening " + std::wstring(binary ? L"BINARY" : L"ASCII") + L" mode data connection for " + path +
                          Widen(head));
    bool readFailed = false, sendFailed = false;
    // A listing is short and made by the server itself: it goes out without
    // the pauses that keep long file transfers from taking the processor.
    TransferPacer pacer(kind == SendKind::File ? m_engine.Config().transferPauseMs : 0, m_engine.Clock());
    for (;;) {
        size_t got = 0;
        while (got < kFileChunk) {
            long n = file.Read(m_bufFile + got, kFileChunk - got);
            if (n < 0)
                readFailed = true;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got > 0 && !SendAll(data, m_bufFile, got, true)) {
            sendFailed = true;
            break;
        }
        if (readFailed || got < kFileChunk)
            break;
        pacer.AfterChunk();
    }
    file.Close();
    shutdown(data, SHUT_WR);
    close(data);
    if (kind == SendKind::Listing)
        RemoveListing(m_nSession);  // gone before the client hears the end
    if (sendFailed) {
        SendToClient(426, std::string_view("Connection closed; transfer aborted."));
        return false;
    }
    if (readFailed) {
        SendToClient(451, std::string_view("Transfer aborted: read error."));
        return false;
    }
    SendToClient(226, std::string_view("Transfer complete."));
    return true;
}

bool Session::RecvFile(const std::wstring& path, bool binary) {
    Upload upload;
    if (!upload.Open(path, m_nSession)) {
        SendToClient(550, path + L": can't open the file");
        return false;
    }
    int data = OpenDataConnection();
    if (data < 0)
        return false;  // the old file stays as it was
    SendToClient(150, L"Opening " + std::wstring(binary ? L"BINARY" : L"ASCII") + L" mode data connection for " + path +
                          L".");
    bool failed = false, writeFailed = false, received = false;
    bool watchControl = true;  // until the control connection ended after a QUIT
    int stalledMs = 0;
    TransferPacer pacer(m_engine.Config().transferPauseMs, m_engine.Clock());
    for (;;) {
        // One pause between two blocks: the end of the data is seen without
        // a pause, so a small file costs none.
        ssize_t n = recv(data, m_bufRecv, kRecvChunk, MSG_DONTWAIT);
        if (n > 0) {
            stalledMs = 0;
            if (received)
                pacer.AfterChunk();
            received = true;
            if (!upload.Write(m_bufRecv, static_cast<size_t>(n))) {
                writeFailed = true;
                break;
            }
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failed = true;
            break;
        }
        // While the data waits, the control connection is watched too: a
        // client that is gone ends its upload at once.
        pollfd p[2] = {{data, POLLIN, 0}, {m_sockCtrl, POLLRDHUP, 0}};
        poll(p, watchControl ? 2 : 1, kSendSliceMs);
        if (watchControl && p[1].revents) {
            if (ClientGone(std::chrono::steady_clock::now())) {
                failed = true;
                break;
            }
            watchControl = false;
        }
        stalledMs += p[0].revents ? 0 : kSendSliceMs;
        if (stalledMs >= m_engine.Config().dataTimeoutSec * 1000 || m_engine.Released()) {
            failed = true;
            break;
        }
    }
    close(data);
    // The file is synced while the control connection is looked at: a
    // complete upload costs the longer of the two, not both.
    const auto graceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_engine.Config().uploadGraceMs);
    if (!failed && !writeFailed && !upload.Sync())
        writeFailed = true;
    if (!failed && !writeFailed && ClientGone(graceEnd))
        failed = true;
    if (writeFailed) {
        upload.Discard();
        SendToClient(451, std::string_view("Transfer aborted: write error."));
        return false;
    }
    if (failed) {
        upload.Discard();
        SendToClient(426, std::string_view("Connection closed; transfer aborted."));
        return false;
    }
    if (!upload.Commit()) {
        SendToClient(451, std::string_view("Transfer aborted: write error."));
        return false;
    }
    SendToClient(226, std::string_view("Transfer complete."));
    return true;
}

void Session::ExecDir(bool longForm) {
    int year = CurrentYear();
    hostfs::File file = CreateListing(m_nSession);
    if (!file.Valid()) {
        SendToClient(451, std::string_view("can't create the listing."));
        return;
    }
    std::vector<FtpEntry> entries;
    ListFolder(AbsolutePath(m_wszRoot, m_wszCurDir), entries);  // an unreadable folder lists empty
    std::string text;
    for (const auto& e : entries) {
        std::string entry = longForm ? LongListHead(e, year) + Narrow(e.name) : Narrow(e.name);
        if (entry.size() > kMaxListLine)
            entry.resize(kMaxListLine);
        if (entry.empty())
            continue;
        text += entry;
        text += "\r\n";
    }
    bool ok = file.WriteAll(text.data(), text.size());
    ok = file.Close() && ok;
    uint64_t size = 0;
    hostfs::File listing = ok ? OpenListing(m_nSession, size) : hostfs::File();
    if (listing.Valid() && SendOpenFile(listing, size, ListingPath(m_nSession), false, SendKind::Listing))
        return;
    if (!listing.Valid())
        SendToClient(451, std::string_view("can't create the listing."));
    RemoveListing(m_nSession);
}

}  // namespace ftp
