#include "ftpserver/ftpapp.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftplog.h"
#include "ftpserver/ftpwindow.h"
#include "platform/cp1252.h"

namespace ftp {

namespace {

// A whole decimal number of the environment within [low, high]; `fallback`
// when it is not set or not such a number.
long NumberFromEnvironment(const char* name, long low, long high, long fallback) {
    if (const char* p = std::getenv(name)) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end != p && *end == 0 && v >= low && v <= high)
            return v;
    }
    return fallback;
}

}  // namespace

uint16_t ListenPortFromEnvironment() {
    return static_cast<uint16_t>(NumberFromEnvironment("OSTREL_FTP_PORT", 0, 65535, FTP_PORT));
}

void ConfigureEngineFromEnvironment() {
    FtpConfig config;
    if (const char* addr = std::getenv("OSTREL_FTP_ADDR"))
        config.bindAddress = addr;
    config.loginTimeoutSec =
        static_cast<int>(NumberFromEnvironment("OSTREL_FTP_LOGIN_TIMEOUT_SEC", 1, 3600, config.loginTimeoutSec));
    config.uploadGraceMs =
        static_cast<int>(NumberFromEnvironment("OSTREL_FTP_UPLOAD_GRACE_MS", 0, 10000, config.uploadGraceMs));
    FtpConfigure(config);
}

BOOL CDalFtpSvrApp::InitInstance() {
    CreateLogFolder();
    std::vector<FtpEntry> entries;
    if (!ListFolder(L"\\StorageCard", entries) || entries.empty())
        return FALSE;  // no storage card

    CDalFtpSvrDlg dlg(nullptr, ListenPortFromEnvironment());
    // The server's own steps and its errors are mirrored on the standard
    // output, one whole line each (the program mostly runs hidden); what
    // each connection does stays in the window's log.
    dlg.SetLogEcho([](LPCTSTR text) {
        std::string line = WideToCp1252(text);
        const std::size_t first = line.find_first_not_of("\r\n");
        const std::size_t last = line.find_last_not_of("\r\n");
        if (first == std::string::npos)
            return;
        line = line.substr(first, last - first + 1);
        if (line.rfind("DalFtpSvr", 0) != 0 && line.find("ERROR") == std::string::npos)
            return;
        line += '\n';
        // Where it listens, for a caller that had the system choose the port.
        if (line == "DalFtpSvr started.\n" && FtpRunning())
            line += "DalFtpSvr listening on port " + std::to_string(FtpProcessEngine().ListeningPort()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    });
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

}  // namespace ftp
