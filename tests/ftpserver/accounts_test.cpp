#include <gtest/gtest.h>

#include "ftp_test_support.h"
#include "core/password.h"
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

TEST(FtpAccounts, VerifyAgainstHashOrPlainValue) {
  std::string hash = HashPassword("Secret@2024xy");
  ASSERT_EQ(hash.rfind("$argon2", 0), 0u);
  EXPECT_EQ(hash.find("Secret"), std::string::npos);
  EXPECT_TRUE(ftp::VerifyRemotePassword(hash, "Secret@2024xy"));
  EXPECT_FALSE(ftp::VerifyRemotePassword(hash, "Secret@2024x"));
  EXPECT_FALSE(ftp::VerifyRemotePassword(hash, "secret@2024xy"));
  EXPECT_FALSE(ftp::VerifyRemotePassword(hash, ""));
  std::string twenty = "abcdefghijklmnopqrst";  // compared whole, no cut
  EXPECT_TRUE(ftp::VerifyRemotePassword(twenty, twenty));
  EXPECT_FALSE(ftp::VerifyRemotePassword(twenty, twenty.substr(0, 11)));
  EXPECT_FALSE(ftp::VerifyRemotePassword("", ""));  // an empty value never logs in
  std::string damaged = hash.substr(0, hash.size() - 5);  // a damaged hash never matches, not even itself
  EXPECT_FALSE(ftp::VerifyRemotePassword(damaged, "Secret@2024xy"));
  EXPECT_FALSE(ftp::VerifyRemotePassword(damaged, damaged));
}

}  // namespace
