#include "ftpserver/ftpapp.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftplog.h"
#include "ftpserver/ftpwindow.h"
#include "platform/cp1252.h"

namespace ftp {

uint16_t ListenPortFromEnvironment() {
    if (const char* p = std::getenv("OSTREL_FTP_PORT")) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end != p && *end == 0 && v > 0 && v < 65536)
            return static_cast<uint16_t>(v);
    }
    return FTP_PORT;
}

void ConfigureEngineFromEnvironment() {
    FtpConfig config;
    if (const char* addr = std::getenv("OSTREL_FTP_ADDR"))
        config.bindAddress = addr;
    FtpConfigure(config);
}

BOOL CDalFtpSvrApp::InitInstance() {
    CreateLogFolder();
    std::vector<FtpEntry> entries;
    if (!ListFolder(L"\\StorageCard", entries) || entries.empty())
        return FALSE;  // no storage card

    CDalFtpSvrDlg dlg(nullptr, ListenPortFromEnvironment());
    // The log is mirrored on the standard output (the program mostly runs hidden).
    dlg.SetLogEcho([](LPCTSTR text) {
        std::string narrow = WideToCp1252(text);
        std::fwrite(narrow.data(), 1, narrow.size(), stdout);
        std::fflush(stdout);
    });
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    std::fputs("\n", stdout);
    return FALSE;
}

}  // namespace ftp
