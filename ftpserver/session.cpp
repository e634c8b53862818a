#include "ftpserver/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/service_codes.h"
#include "ftpserver/ftpaccounts.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftplog.h"
#include "ftpserver/ftptext.h"
#include "platform/clock.h"

namespace ftp {
namespace {

const char kNotLoggedIn[] = "Not logged in, user or password incorrect!";
const char kNoDir[] = ": can't find the directory.";
const char kNoFile[] = ": can't find the file.";
const char kExists[] = ": can't create a file when that file already exists.";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Text from a client as it may appear in a log line: printable, bounded.
std::string Printable(std::string_view text, size_t max = 64) {
  std::string out;
  for (char c : text.substr(0, max)) {
    auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  return out;
}

std::string PeerText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}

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
    while (i < field.size() && field[i] == ' ') ++i;
    unsigned long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) value = (value * 10 + static_cast<unsigned long>(field[i] - '0')) % 65536;
    n = value;
  }
  uint32_t host = static_cast<uint32_t>(((v[0] % 256) << 24) | ((v[1] % 256) << 16) | ((v[2] % 256) << 8) | (v[3] % 256));
  addr.sin_addr.s_addr = htonl(host);
  addr.sin_port = htons(static_cast<uint16_t>((v[4] * 256 + v[5]) % 65536));
  return addr;
}

std::wstring LongListLine(const FtpEntry& e, int currentYear) {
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
  if (e.readOnly) perms[2] = perms[5] = perms[8] = '-';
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
  return Widen(head) + e.name;
}

Session::Session(FtpEngine& engine, int sockCtrl, uint32_t session, const sockaddr_in& peer)
    : m_engine(engine),
      m_sockCtrl(sockCtrl),
      m_addrPeer(peer),
      m_nSession(session),
      m_bufFile(new char[kFileChunk]),
      m_bufRecv(new char[kRecvChunk]) {
  // Replies to a client that never reads must not hold the thread for ever.
  timeval tv{10, 0};
  setsockopt(m_sockCtrl, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Session::~Session() {
  if (m_sockCtrl >= 0) {
    // A graceful close: bytes the client still sends are read and dropped for
    // a moment, so that its last replies are not lost to a reset.
    shutdown(m_sockCtrl, SHUT_WR);
    for (int i = 0; i < 5; ++i) {
      pollfd p{m_sockCtrl, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) break;
      char tmp[512];
      if (recv(m_sockCtrl, tmp, sizeof tmp, MSG_DONTWAIT) <= 0) break;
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
  const auto loginDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_engine.Config().loginTimeoutSec);
  while (!m_engine.StopRequested() && !m_bEnd) {
    if (!m_bLoggedIn && std::chrono::steady_clock::now() >= loginDeadline) {
      SendToClient(421, std::string_view("Login timeout."));
      break;
    }
    pollfd fds[2] = {{m_sockCtrl, POLLIN, 0}, {m_engine.StopFd(), POLLIN, 0}};
    int r = poll(fds, 2, 1000);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (r == 0 && (idleMs += 1000) >= idleLimit) {
        SendToClient(421, std::string_view("Timeout."));
        break;
      }
      continue;
    }
    idleMs = 0;
    if (!Recv() || !Parse()) break;
  }
}

bool Session::Recv() {
  size_t room = kCmdBufSize - m_nRcvd;
  if (room == 0) return false;
  ssize_t n;
  do {
    n = recv(m_sockCtrl, szRcvdBuf + m_nRcvd, room, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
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
    size_t end = 0;
    while (end < m_nRcvd && szRcvdBuf[end] != '\r' && szRcvdBuf[end] != '\n') ++end;
    if (end == m_nRcvd) return m_nRcvd < kCmdBufSize;  // no line end yet; a full buffer ends the session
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
    if (!Exec(line)) {
      m_nRcvd = 0;
      return false;
    }
  }
}

void Session::SendToClient(int code, std::string_view text) {
  char line[kMaxReply + 1];
  int head = std::snprintf(line, sizeof line, "%03d ", code % 1000);
  size_t room = kMaxReply - static_cast<size_t>(head) - 2;
  size_t len = text.size() < room ? text.size() : room;
  std::memcpy(line + head, text.data(), len);
  std::memcpy(line + head + len, "\r\n", 2);
  SendAll(m_sockCtrl, line, static_cast<size_t>(head) + len + 2, false);
}

void Session::SendToClient(int code, std::wstring_view text) { SendToClient(code, std::string_view(Narrow(text))); }

bool Session::SendAll(int fd, const char* data, size_t len, bool dataConn) {
  int stalledMs = 0;
  while (len > 0) {
    ssize_t n = send(fd, data, len, MSG_NOSIGNAL | (dataConn ? MSG_DONTWAIT : 0));
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
      stalledMs = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (!dataConn || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    // A data connection whose reader stalls: wait, bounded, and give up on release.
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 200);
    stalledMs += 200;
    if (stalledMs >= m_engine.Config().dataTimeoutSec * 1000 || m_engine.Released()) return false;
  }
  return true;
}

void Session::Pause() const {
  int ms = m_engine.Config().transferPauseMs;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Session::Exec(std::string_view line) {
  if (line == "QUIT") {
    m_bLoggedIn = false;
    SendToClient(221, std::string_view("Goodbye."));
    m_bEnd = true;
    return false;
  }
  if (StartsWith(line, "USER ")) {
    m_szUser.assign(line.substr(5, kMaxUserArg));
    m_bLoggedIn = false;
    SendToClient(331, L"Password required for " + Widen(m_szUser) + L".");
    return true;
  }
  if (StartsWith(line, "PASS ")) {
    m_szPass.assign(line.substr(5, kMaxUserArg));
    return Login();
  }
  if (!m_bLoggedIn) {
    SendToClient(530, std::string_view(kNotLoggedIn));
    return true;
  }
  if (StartsWith(line, "PORT ")) {
    std::string_view arg = line.substr(5);
    m_addrData = ParsePortArgument(arg);
    m_engine.Status("\r\nConnecting from: " + Printable(arg));
    SendToClient(200, std::string_view("PORT command successful."));
  } else if (line == "PWD" || line == "XPWD") {
    ExecPwd();
  } else if (line == "CDUP" || StartsWith(line, "CDUP ")) {
    ExecCdup(line.size() > 5 ? line.substr(5) : std::string_view());
  } else if (StartsWith(line, "CWD ")) {
    ExecCwd(line.substr(4));
  } else if (StartsWith(line, "LIST")) {
    ExecDir(true);
  } else if (StartsWith(line, "NLST")) {
    ExecDir(false);
  } else if (StartsWith(line, "RETR ")) {
    ExecGetFile(line.substr(5));
  } else if (StartsWith(line, "STOR ")) {
    ExecPutFile(line.substr(5));
  } else if (line == "TYPE I") {
    m_bBinary = true;
    SendToClient(200, std::string_view("Type set to I"));
  } else if (line == "TYPE A") {
    m_bBinary = false;
    SendToClient(200, std::string_view("Type set to A"));
  } else if (StartsWith(line, "MKD ") || StartsWith(line, "XMKD ")) {
    std::string_view arg = line.substr(line[0] == 'X' ? 5 : 4);
    std::wstring result;
    if (Resolve(Widen(arg), result) && ExecMkdir(AbsolutePath(m_wszRoot, result)))
      SendToClient(257, std::string_view("MKD command successful."));
    else
      SendToClient(550, Widen(arg) + Widen(kExists));
  } else if (StartsWith(line, "RMD ") || StartsWith(line, "XRMD ")) {
    std::string_view arg = line.substr(line[0] == 'X' ? 5 : 4);
    std::wstring result;
    // The top folder itself is never removed.
    if (Resolve(Widen(arg), result) && result != L"\\" && ExecRmdir(AbsolutePath(m_wszRoot, result)))
      SendToClient(250, std::string_view("RMD command successful."));
    else
      SendToClient(550, Widen(arg) + Widen(kNoFile));
  } else if (StartsWith(line, "DELE ")) {
    std::string_view arg = line.substr(5);
    std::wstring result;
    if (Resolve(Widen(arg), result) && result != L"\\" && ExecDelFile(AbsolutePath(m_wszRoot, result)))
      SendToClient(250, std::string_view("DELE command successful."));
    else
      SendToClient(550, Widen(arg) + Widen(kNoFile));
  } else {
    SendToClient(500, L"'" + Widen(line) + L"': command not understood");
  }
  return true;
}

bool Session::Login() {
  RemoteAccount remote = ReadRemoteAccount();
  ReadServiceCfg();
  std::wstring user = Widen(m_szUser);
  std::wstring serviceUser = GetFtpServiceUser().str();
  CString typed(Widen(m_szPass));
  bool serviceNamed = !serviceUser.empty() && EqualNoCase(serviceUser, user);
  int match = -1;  // 0 full access, 1 card only, 2 configured
  if (serviceNamed && VerifyServiceCode(ServiceCode::FtpFullAccess, typed))
    match = 0;
  else if (serviceNamed && VerifyServiceCode(ServiceCode::FtpCardOnly, typed))
    match = 1;
  else if (!remote.user.empty() && EqualNoCase(Widen(remote.user), user) && VerifyRemotePassword(remote.password, m_szPass))
    match = 2;
  typed = CString();
  if (match >= 0) {
    m_wszRoot = match == 0 ? L"" : L"\\StorageCard";
    m_bPrivileged = match == 0;
    m_bLoggedIn = true;
    m_nFailedLogins = 0;
    m_szPass.assign(m_szPass.size(), '\0');
    m_szPass.clear();
    SendToClient(230, L"User " + user + L" logged in.");
    return true;
  }
  m_szPass.assign(m_szPass.size(), '\0');
  m_szPass.clear();
  m_wszRoot = L"\\StorageCard";
  m_bPrivileged = false;
  m_bLoggedIn = false;
  char stamp[64];
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  FtpLog("XXX [Session::exec][INVALID PASSWORD???] %s peer=%s user=%s", stamp, PeerText(m_addrPeer).c_str(),
         Printable(m_szUser).c_str());
  int delay = m_engine.Config().failedLoginDelayMs;
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  SendToClient(530, std::string_view(kNotLoggedIn));
  if (++m_nFailedLogins >= m_engine.Config().maxFailedLogins) {
    m_bEnd = true;
    return false;
  }
  return true;
}

bool Session::Resolve(std::wstring_view arg, std::wstring& result) const {
  std::wstring src(arg);
  SlashToBackslash(src);
  return Rel2AbsDir(m_wszCurDir, result, kMaxPath, src);
}

void Session::ExecPwd() {
  std::wstring shown = m_wszCurDir;
  for (auto& c : shown)
    if (c == L'\\') c = L'/';
  SendToClient(257, L"\"" + shown + L"\" is current directory.");
}

void Session::ExecCwd(std::string_view rawArg) {
  std::wstring arg = Widen(rawArg);
  std::wstring result;
  bool resolved = false;
  if (m_bPrivileged) {
    if (arg == L"/" || arg == L"./") {
      result = L"\\";
      resolved = true;
    } else if (EqualNoCase(arg, L"/Flash") || EqualNoCase(arg, L"./Flash")) {
      result = L"\\Flash";
      arg = L"/Flash";
      resolved = true;
    }
  } else {
    const std::wstring card = L"/StorageCard";
    if (arg == L"/" || arg == L"./" || EqualNoCase(arg, card)) {
      result = L"\\";
      arg = L"/";
      resolved = true;
    } else if (arg.size() >= card.size() && EqualNoCase(std::wstring_view(arg).substr(0, card.size()), card)) {
      arg.erase(0, card.size());
      std::wstring src = arg;
      SlashToBackslash(src);
      resolved = Rel2AbsDir(L"\\", result, kMaxPath, src);
      if (!resolved) result.clear();
      if (!resolved) {
        SendToClient(550, arg + Widen(kNoDir));
        return;
      }
    }
  }
  if (!resolved && !Resolve(arg, result)) {
    SendToClient(550, arg + Widen(kNoDir));
    return;
  }
  if (result == L"\\" || IsDirectory(AbsolutePath(m_wszRoot, result))) {
    m_wszCurDir = result;
    SendToClient(250, std::string_view("CWD command successful."));
  } else {
    SendToClient(550, arg + Widen(kNoDir));
  }
}

void Session::ExecCdup(std::string_view rawArg) {
  FtpLog("XXX [Session::exec][CDUP-COMMAND... AND NOW???]");
  std::wstring arg = Widen(rawArg);
  if (m_wszCurDir == L"\\") {
    SendToClient(550, arg + Widen(kNoDir));
    return;
  }
  std::wstring parent = ParentOf(m_wszCurDir);
  if (parent == L"\\" || IsDirectory(AbsolutePath(m_wszRoot, parent))) {
    m_wszCurDir = parent;
    SendToClient(250, std::string_view("CDUP command successful."));
  } else {
    SendToClient(550, arg + Widen(kNoDir));
  }
}

bool Session::ExecMkdir(const std::wstring& path) { return MakeFolder(path); }
bool Session::ExecRmdir(const std::wstring& path) { return RemoveFolder(path); }
bool Session::ExecDelFile(const std::wstring& path) { return DeleteFile(path); }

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
        if (err != 0) break;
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

bool Session::ControlClosed() const {
  pollfd p{m_sockCtrl, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  char c;
  return recv(m_sockCtrl, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool Session::SendFile(const std::wstring& path, bool binary) {
  uint64_t size = 0;
  int file = OpenFileForRead(path, size);
  if (file < 0) {
    SendToClient(550, path + L": can't find the file");
    return false;
  }
  int data = OpenDataConnection();
  if (data < 0) {
    close(file);
    return false;
  }
  char head[64];
  std::snprintf(head, sizeof head, "(%d bytes).", static_cast<int32_t>(static_cast<uint32_t>(size)));
  SendToClient(150, L"Opening " + std::wstring(binary ? L"BINARY" : L"ASCII") + L" mode data connection for " + path +
                        Widen(head));
  bool readFailed = false, sendFailed = false;
  for (;;) {
    size_t got = 0;
    while (got < kFileChunk) {
      ssize_t n = read(file, m_bufFile + got, kFileChunk - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readFailed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got > 0 && !SendAll(data, m_bufFile, got, true)) {
      sendFailed = true;
      break;
    }
    if (readFailed || got < kFileChunk) break;
    Pause();
  }
  close(file);
  shutdown(data, SHUT_WR);
  close(data);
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
  if (data < 0) return false;  // the old file stays as it was
  SendToClient(150, L"Opening " + std::wstring(binary ? L"BINARY" : L"ASCII") + L" mode data connection for " + path +
                        L".");
  bool failed = false, writeFailed = false;
  int stalledMs = 0;
  for (;;) {
    ssize_t n = recv(data, m_bufRecv, kRecvChunk, MSG_DONTWAIT);
    if (n > 0) {
      stalledMs = 0;
      if (!upload.Write(m_bufRecv, static_cast<size_t>(n))) {
        writeFailed = true;
        break;
      }
      Pause();
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      failed = true;
      break;
    }
    pollfd p{data, POLLIN, 0};
    poll(&p, 1, 200);
    stalledMs += p.revents ? 0 : 200;
    if (stalledMs >= m_engine.Config().dataTimeoutSec * 1000 || m_engine.Released()) {
      failed = true;
      break;
    }
  }
  close(data);
  if (!failed && !writeFailed && ControlClosed()) failed = true;  // the client went away mid-transfer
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
  wchar_t name[32];
  std::swprintf(name, 32, L"\\StorageCard\\%u.FTP", m_nSession);
  std::wstring listing = name;
  int file = CreateFileForWrite(listing);
  if (file < 0) {
    SendToClient(451, std::string_view("can't create the listing."));
    return;
  }
  std::vector<FtpEntry> entries;
  ListFolder(AbsolutePath(m_wszRoot, m_wszCurDir), entries);  // an unreadable folder lists empty
  std::string text;
  for (const auto& e : entries) {
    std::string entry = Narrow(longForm ? LongListLine(e, year) : e.name);
    if (entry.size() > kMaxListLine) entry.resize(kMaxListLine);
    if (entry.empty()) continue;
    text += entry;
    text += "\r\n";
  }
  bool ok = WriteAll(file, text.data(), text.size());
  ok = close(file) == 0 && ok;
  if (ok)
    SendFile(listing, false);
  else
    SendToClient(451, std::string_view("can't create the listing."));
  std::string host;
  if (HostPath(listing, host)) unlink(host.c_str());
}

}  // namespace ftp
