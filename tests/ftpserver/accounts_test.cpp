#include <gtest/gtest.h>

#include "ftp_test_support.h"
#include "ftpserver/ftpaccounts.h"

namespace {

TEST(FtpAccounts, ConfiguredAccountFromSettingsFile) {
  ftptest::TempPanel panel;
  EXPECT_EQ(ftp::ReadRemoteAccount().user, "");  // no file: both empty
  panel.Write("Flash/Config/main.cfg",
              "Language=0\r\nRemoteUsername=first\r\nRemotePassword=p=w d \r\nRemoteUsername=Operator12345\r\n"
              "remoteusername=lower\r\nRemoteUsernameX=prefix\r\nNoEquals RemotePassword\r\n");
  ftp::RemoteAccount acc = ftp::ReadRemoteAccount();
  EXPECT_EQ(acc.user, "prefix");      // the key over its own length; the last line wins; case counts
  EXPECT_EQ(acc.password, "p=w d ");  // behind the first '=', blanks kept, not cut
}

TEST(FtpAccounts, LongLinesAreReadInPieces) {
  ftptest::TempPanel panel;
  std::string longValue(300, 'v');
  panel.Write("Flash/Config/main.cfg", "RemoteUsername=" + longValue + "\nRemotePassword=x\n");
  ftp::RemoteAccount acc = ftp::ReadRemoteAccount();
  EXPECT_EQ(acc.user.size(), ftp::kMaxCfgValue - std::string("RemoteUsername=").size());
  EXPECT_EQ(acc.password, "x");
}

TEST(FtpAccounts, ServiceAccountFromProvisioningFile) {
  ftptest::TempPanel panel;
  panel.Write("Flash/Config/service.cfg",
              "FtpServiceUser=svc\nFtpServicePassword=$argon2id$x\nFtpServiceCardPassword=1234\n");
  ftp::ServiceAccount acc = ftp::ReadServiceAccount();
  EXPECT_EQ(acc.user, "svc");
  EXPECT_EQ(acc.fullPassword, "$argon2id$x");
  EXPECT_EQ(acc.cardPassword, "1234");
}

TEST(FtpAccounts, VerifyAgainstHashOrPlainValue) {
  std::string hash = ftp::HashSecret("Secret@2024xy");
  ASSERT_EQ(hash.rfind("$argon2", 0), 0u);
  EXPECT_EQ(hash.find("Secret"), std::string::npos);
  EXPECT_TRUE(ftp::VerifySecret(hash, "Secret@2024xy"));
  EXPECT_FALSE(ftp::VerifySecret(hash, "Secret@2024x"));
  EXPECT_FALSE(ftp::VerifySecret(hash, "secret@2024xy"));
  EXPECT_FALSE(ftp::VerifySecret(hash, ""));
  std::string twenty = "abcdefghijklmnopqrst";  // compared whole, no cut
  EXPECT_TRUE(ftp::VerifySecret(twenty, twenty));
  EXPECT_FALSE(ftp::VerifySecret(twenty, twenty.substr(0, 11)));
  EXPECT_FALSE(ftp::VerifySecret("", ""));  // an empty value never logs in
  EXPECT_FALSE(ftp::VerifySecret("$argon2id$broken", "x"));
}

}  // namespace
