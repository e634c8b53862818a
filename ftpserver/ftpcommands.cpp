// The command interpreter of a session: the command table and the folder
// commands. Transfers are in ftptransfer.cpp, the login in ftplogin.cpp.
#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftplog.h"
#include "ftpserver/ftptext.h"
#include "ftpserver/session.h"

namespace ftp {
namespace {

const char kNotLoggedIn[] = "Not logged in, user or password incorrect!";
const char kNoDir[] = ": can't find the directory.";
const char kNoFile[] = ": can't find the file.";
const char kExists[] = ": can't create a file when that file already exists.";

}  // namespace

// QUIT, USER and PASS are handled before the login check; other lines get 530 until a login has
// succeeded. False comes from QUIT, or from Login for PASS. The remaining branches return true
// even when a command failed, because the failure has gone to the client as a reply.
bool Session::Exec(std::string_view line) {
    if (line == "QUIT") {
        m_bLoggedIn = false;
        SendToClient(221, std::string_view("Goodbye."));
        m_bEnd = true;
        return false;
    }
    if (StartsWith(line, "USER ")) {
        m_szUser.assign(line.substr(5, kMaxUserArg));
        // Naming a user drops an existing login at once, so the session needs a fresh PASS before
        // its next folder or transfer command.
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
        ExecPort(line.substr(5));
    } else if (line == "PWD" || line == "XPWD") {
        ExecPwd();
    } else if (line == "CDUP" || StartsWith(line, "CDUP ")) {
        // A bare CDUP has 4 characters, where substr(5) would throw, so it gets an empty argument;
        // "CDUP x" passes "x".
        ExecCdup(line.size() > 5 ? line.substr(5) : std::string_view());
    } else if (StartsWith(line, "CWD ")) {
        ExecCwd(line.substr(4));
    } else if (StartsWith(line, "LIST")) {
        // Only the prefix is tested and ExecDir receives no text, so whatever follows LIST or NLST
        // is ignored here.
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
        // The X form is one letter longer: 5 characters are skipped for "XMKD a" and 4 for "MKD
        // a", leaving "a" both times.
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

// The result is a path in the session's own tree, whose top is "\"; callers join it to m_wszRoot
// with AbsolutePath before they touch the disk. The current folder is only read, so a failed
// command leaves the session where it was.
bool Session::Resolve(std::wstring_view arg, std::wstring& result) const {
    std::wstring src(arg);
    SlashToBackslash(src);
    return Rel2AbsDir(m_wszCurDir, result, kMaxPath, src);
}

void Session::ExecPwd() {
    std::wstring shown = m_wszCurDir;
    for (auto& c : shown)
        if (c == L'\\')
            c = L'/';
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
            // The prefix is cut off and the rest resolved from the top, not from the current
            // folder: "/storagecard/logs" becomes "/logs" and is looked up against "\". Replies
            // from here on carry the shortened text.
            arg.erase(0, card.size());
            std::wstring src = arg;
            SlashToBackslash(src);
            resolved = Rel2AbsDir(L"\\", result, kMaxPath, src);
            if (!resolved)
                result.clear();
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
    // The top is accepted without looking at the disk; another folder must exist now. The current
    // folder changes only after this test, so a refused CWD keeps the old one.
    if (result == L"\\" || IsDirectory(AbsolutePath(m_wszRoot, result))) {
        m_wszCurDir = result;
        SendToClient(250, std::string_view("CWD command successful."));
    } else {
        SendToClient(550, arg + Widen(kNoDir));
    }
}

// The argument serves only the text of a refusal; the move goes from the current folder to its
// parent.
void Session::ExecCdup(std::string_view rawArg) {
    FtpLog("XXX [Session::exec][CDUP-COMMAND... AND NOW???]");
    std::wstring arg = Widen(rawArg);
    if (m_wszCurDir == L"\\") {
        SendToClient(550, arg + Widen(kNoDir));
        return;
    }
    std::wstring parent = ParentOf(m_wszCurDir);
    // The parent is checked again because it may have been removed since the session went below
    // it.
    if (parent == L"\\" || IsDirectory(AbsolutePath(m_wszRoot, parent))) {
        m_wszCurDir = parent;
        SendToClient(250, std::string_view("CDUP command successful."));
    } else {
        SendToClient(550, arg + Widen(kNoDir));
    }
}

// MakeFolder wants the name itself to be free and the folders above it to exist, so missing
// parents are not created.
bool Session::ExecMkdir(const std::wstring& path) {
    return MakeFolder(path);
}
bool Session::ExecRmdir(const std::wstring& path) {
    return RemoveFolder(path);
}
// RemoveFile refuses a folder, a link and a file without owner write permission, so a read-only
// file survives DELE.
bool Session::ExecDelFile(const std::wstring& path) {
    return RemoveFile(path);
}

}  // namespace ftp
