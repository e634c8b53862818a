// DalFtpSvr.exe: the panel's FTP server. Runs only while the storage card is
// present; its window hides itself and lives as a tray icon. Its log is also
// written to the standard output.
//   OSTREL_FTP_PORT, OSTREL_FTP_ADDR  listening port (21; 0: one the system chooses, said as
//                                     "DalFtpSvr listening on port N") and address (the host's first IPv4)
//   OSTREL_FTP_LOGIN_TIMEOUT_SEC      the login time-out (60 s)
//   OSTREL_FTP_UPLOAD_GRACE_MS        the look at the control connection after an upload's data
//   SIGTERM, SIGINT, SIGHUP           close the window: stop the engine and end
//   SIGUSR1, SIGUSR2                  press Stop and Start
//   DalFtpSvr.exe --hash-password     prints the hash of the password read from stdin,
//                                     (a value for main.cfg or service.cfg)
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/password.h"
#include "ftpserver/ftpapp.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpoutside.h"
#include "platform/outsiderequests.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--hash-password") == 0) {
        std::string plain;
        std::getline(std::cin, plain);
        std::string hash = HashPassword(plain);
        if (hash.empty())
            return 1;
        std::printf("%s\n", hash.c_str());
        return 0;
    }

    ftp::ListenForOutsideRequests();  // before any other thread exists
    IgnoreBrokenPipes();

    ftp::ConfigureEngineFromEnvironment();
    ftp::CDalFtpSvrApp app;
    return AfxRunApplication();
}
