// One FTP control connection: line assembly, the command interpreter and the
// transfers, all on the session's own thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ftpserver/ftppath.h"

namespace ftp {

class FtpEngine;

constexpr size_t kCmdBufSize = 1024;
constexpr size_t kMaxReply = 256;     // whole reply line with CR LF
constexpr size_t kMaxUserArg = 127;   // user name and password as typed
constexpr size_t kFileChunk = 32768;
constexpr size_t kRecvChunk = 2048;
constexpr size_t kMaxListLine = 259;

// Splits at `sep`: copies the text up to the separator (or the end) into
// `field` and returns the position behind the separator (the end at the end).
size_t Take(std::string_view src, size_t pos, std::string& field, char sep);

// Parses a PORT argument "h1,h2,h3,h4,p1,p2" (fields that are no number read 0).
sockaddr_in ParsePortArgument(std::string_view arg);

// One line of a long listing (without CR LF).
struct FtpEntry;
std::wstring LongListLine(const FtpEntry& entry, int currentYear);

class Session {
 public:
  Session(FtpEngine& engine, int sockCtrl, uint32_t session, const sockaddr_in& peer);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Run();  // greeting, then commands until the session ends

  bool Recv();
  bool Parse();
  bool Exec(std::string_view line);
  void SendToClient(int code, std::string_view text);
  void SendToClient(int code, std::wstring_view text);
  bool Ended() const { return m_bEnd; }

 private:
  bool Login();
  bool Resolve(std::wstring_view arg, std::wstring& result) const;
  void ExecCwd(std::string_view arg);
  void ExecCdup(std::string_view arg);
  void ExecPwd();
  bool ExecMkdir(const std::wstring& path);
  bool ExecRmdir(const std::wstring& path);
  bool ExecDelFile(const std::wstring& path);
  void ExecGetFile(std::string_view arg);
  void ExecPutFile(std::string_view arg);
  void ExecDir(bool longForm);
  bool SendFile(const std::wstring& path, bool binary);
  bool RecvFile(const std::wstring& path, bool binary);
  int OpenDataConnection();
  bool SendAll(int fd, const char* data, size_t len, bool dataConn);
  bool ControlClosed() const;
  void Pause() const;

  FtpEngine& m_engine;
  int m_sockCtrl;
  sockaddr_in m_addrData{};
  char szRcvdBuf[kCmdBufSize];
  size_t m_nRcvd = 0;
  bool m_bDropLF = false;  // the last line ended with a lone CR at the end of the buffer
  std::string m_szUser;
  std::string m_szPass;
  std::wstring m_wszRoot = L"\\StorageCard";
  std::wstring m_wszCurDir = L"\\";
  bool m_bBinary = true;
  bool m_bPrivileged = false;
  bool m_bLoggedIn = false;
  bool m_bEnd = false;
  int m_nFailedLogins = 0;
  sockaddr_in m_addrPeer;
  uint32_t m_nSession;
  char* m_bufFile;  // kFileChunk
  char* m_bufRecv;  // kRecvChunk
};

}  // namespace ftp
