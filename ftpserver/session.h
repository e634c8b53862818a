// One FTP control connection, on the session's own thread; while a refused
// login waits for its answer the engine's parking holds the session instead
// (ftpparking.h), and a thread of its own takes it up again. Its jobs live
// in one file each: the session's life (session.cpp), command input and
// replies (ftpinput.cpp), the command interpreter (ftpcommands.cpp), the
// transfers and listings (ftptransfer.cpp) and the login (ftplogin.cpp).
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ftpserver/ftplimits.h"
#include "ftpserver/ftppath.h"
#include "ftpserver/ftpsessions.h"
#include "ftpserver/ftptransfer.h"
#include "platform/hostfiles.h"

namespace ftp {

class FtpEngine;

class Session {
public:
    // `place` holds the session's place in the engine's table (admitted).
    Session(FtpEngine& engine, int sockCtrl, uint32_t session, const sockaddr_in& peer,
            std::unique_ptr<SessionPlace>&& place);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    enum class After { End, Park };
    // The greeting (`greet`), then commands until the session ends, or until
    // a refused login waits for its answer without the thread (Park: the
    // engine parks the session until RefusalDue()).
    After Run(bool greet);
    // On the parking's thread when the refusal is due: sends its 530 at once
    // (a client that does not take it loses the session); true when the
    // session goes on.
    bool AnswerRefusal();
    // The session gets no place or thread again: one reply line as the
    // connection takes it at once, and the session ends.
    void Refuse(std::string_view line);
    FtpClock::TimePoint RefusalDue() const { return m_tRefusalDue; }
    int ControlSocket() const { return m_sockCtrl; }
    SessionPlace& Place() { return *m_place; }

    bool Recv();
    bool Parse();
    bool Exec(std::string_view line);
    void SendToClient(int code, std::string_view text);
    void SendToClient(int code, std::wstring_view text);
    bool Ended() const { return m_bEnd; }

private:
    // Login (ftplogin.cpp).
    bool Login();
    // Commands (ftpcommands.cpp).
    bool Resolve(std::wstring_view arg, std::wstring& result) const;
    void ExecCwd(std::string_view arg);
    void ExecCdup(std::string_view arg);
    void ExecPwd();
    bool ExecMkdir(const std::wstring& path);
    bool ExecRmdir(const std::wstring& path);
    bool ExecDelFile(const std::wstring& path);
    // Transfers (ftptransfer.cpp).
    void ExecPort(std::string_view arg);
    void ExecGetFile(std::string_view arg);
    void ExecPutFile(std::string_view arg);
    void ExecDir(bool longForm);
    enum class SendKind { File, Listing };  // a listing is sent unpaced and removed
    void SendFile(const std::wstring& path, bool binary);
    bool SendOpenFile(hostfs::File& file, uint64_t size, const std::wstring& path, bool binary, SendKind kind);
    bool RecvFile(const std::wstring& path, bool binary);
    int OpenDataConnection();
    // The control connection shows the client gone by the end of the grace.
    bool ClientGone(std::chrono::steady_clock::time_point graceEnd);
    bool QuitPending(std::string_view arrived) const;
    // Input and replies (ftpinput.cpp).
    bool SendAll(int fd, const char* data, size_t len, bool dataConn);
    static size_t FormatReply(char (&line)[kMaxReply + 1], int code, std::string_view text);
    bool LoginTimedOut() const;
    bool KeepGoing();  // false when the session must end: ended, stopped, past the login time-out or gave way

    FtpEngine& m_engine;
    int m_sockCtrl;
    sockaddr_in m_addrData{};
    char szRcvdBuf[kCmdBufSize];
    size_t m_nRcvd = 0;
    bool m_bDropLF = false;               // the last line ended with a lone CR at the end of the buffer
    FtpClock::TimePoint m_tReceived{};    // when the bytes in szRcvdBuf last arrived
    FtpClock::TimePoint m_tRefusalDue{};  // when the last refused PASS was answered
    FtpClock::TimePoint m_tLoginDue{};    // the login time-out, from the accept: when a session without a login ends
    std::string m_szUser;
    std::string m_szPass;
    std::wstring m_wszRoot = L"\\StorageCard";
    std::wstring m_wszCurDir = L"\\";
    bool m_bBinary = true;
    bool m_bPrivileged = false;
    bool m_bLoggedIn = false;
    bool m_bEverLoggedIn = false;  // the login time-out applies until the first login
    bool m_bEnd = false;
    bool m_bPark = false;  // a refused login is answered by the engine's parking
    int m_nFailedLogins = 0;
    sockaddr_in m_addrPeer;
    uint32_t m_nSession;
    std::unique_ptr<SessionPlace> m_place;
    char* m_bufFile;  // kFileChunk
    char* m_bufRecv;  // kRecvChunk
};

}  // namespace ftp
