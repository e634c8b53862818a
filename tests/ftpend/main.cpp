// The test program of the FTP server's end on a signal: like DalFtpSvr.exe,
// it routes the outside requests to the server's window before any other
// thread exists, so a SIGTERM sent to the process takes the program's own road.
#include <gtest/gtest.h>

#include "ftpserver/ftpoutside.h"

int main(int argc, char** argv) {
    ftp::ListenForOutsideRequests();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
