#include <gtest/gtest.h>

#include "ftp_test_support.h"
#include "ftpserver/ftplog.h"

namespace {

TEST(FtpLogFile, RecordsAppendAndRollOver) {
    ftptest::TempPanel panel;
    ftp::FtpLog("[IP=%s]", "1.2.3.4");
    ftp::FtpLog("second %d", 2);
    EXPECT_EQ(panel.Read("StorageCard/LogFiles/FtpSrv.log"), "\r\n: [IP=1.2.3.4]\r\n: second 2");
    panel.Write("StorageCard/LogFiles/FtpSrv.log", std::string(ftp::kFtpLogLimit, 'x'));
    ftp::FtpLog("after");
    EXPECT_EQ(panel.Read("StorageCard/LogFiles/FtpSrv.log"), "\r\n: after");
    EXPECT_EQ(panel.Read("StorageCard/LogFiles/FtpSrv.old").size(), ftp::kFtpLogLimit);
}

TEST(FtpLogFile, NoCardNoRecordNoFolder) {
    ftptest::TempPanel panel;
    ftptest::fs::remove_all(panel.Card());
    EXPECT_FALSE(ftp::CreateLogFolder());
    ftp::FtpLog("dropped");
    EXPECT_FALSE(panel.Exists("StorageCard"));
}

}  // namespace
