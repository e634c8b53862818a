#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ftp_test_support.h"
#include "ftpserver/ftpfiles.h"

namespace {

using ftptest::fs::path;

TEST(FtpFiles, NamesMatchWithoutRegardToCase) {
  ftptest::TempPanel panel;
  panel.Write("StorageCard/LogFiles/Data.CSV", "x");
  std::string host;
  ASSERT_TRUE(ftp::HostPath(L"\\STORAGECARD\\logfiles\\data.csv", host));
  EXPECT_EQ(host, (panel.Root() / "StorageCard/LogFiles/Data.CSV").string());
  ASSERT_TRUE(ftp::HostPath(L"\\storagecard\\New.txt", host, true));
  EXPECT_EQ(host, (panel.Root() / "StorageCard/New.txt").string());
  EXPECT_FALSE(ftp::HostPath(L"\\storagecard\\missing\\New.txt", host, true));
  EXPECT_TRUE(ftp::IsDirectory(L"\\storagecard\\LOGFILES"));
  EXPECT_FALSE(ftp::IsDirectory(L"\\StorageCard\\LogFiles\\Data.csv"));
}

TEST(FtpFiles, NothingOutsideTheRoot) {
  ftptest::TempPanel panel;
  panel.Write("StorageCard/in.txt", "in");
  ftptest::fs::create_symlink("/etc", panel.Card() / "etc");
  ftptest::fs::create_symlink(panel.Card() / "in.txt", panel.Card() / "link.txt");
  std::string host;
  const wchar_t* refused[] = {L"\\StorageCard\\..\\..\\etc", L"\\StorageCard\\etc\\passwd", L"\\StorageCard\\etc",
                              L"\\StorageCard\\link.txt", L"\\StorageCard\\.\\in.txt", L"\\StorageCard\\a\x01z"};
  for (const wchar_t* p : refused) {
    EXPECT_FALSE(ftp::HostPath(p, host)) << host;
    EXPECT_FALSE(ftp::HostPath(p, host, true)) << host;
  }
  uint64_t size;
  EXPECT_LT(ftp::OpenFileForRead(L"\\StorageCard\\link.txt", size), 0);
  std::vector<ftp::FtpEntry> entries;
  ASSERT_TRUE(ftp::ListFolder(L"\\StorageCard", entries));
  for (const auto& e : entries) EXPECT_TRUE(e.name == L"in.txt" || e.name == L"LogFiles");
}

TEST(FtpFiles, UploadReplacesTheTargetOnlyOnCommit) {
  ftptest::TempPanel panel;
  panel.Write("StorageCard/f.txt", "old");
  {
    ftp::Upload up;
    ASSERT_TRUE(up.Open(L"\\StorageCard\\F.TXT", 7));
    ASSERT_TRUE(up.Write("partial", 7));
  }  // abandoned: discarded
  EXPECT_EQ(panel.Read("StorageCard/f.txt"), "old");
  ftp::Upload up;
  ASSERT_TRUE(up.Open(L"\\StorageCard\\F.TXT", 7));
  ASSERT_TRUE(up.Write("new", 3));
  ASSERT_TRUE(up.Commit());
  EXPECT_EQ(panel.Read("StorageCard/f.txt"), "new");
  EXPECT_FALSE(panel.Exists("StorageCard/F.TXT"));
  EXPECT_EQ(std::distance(ftptest::fs::directory_iterator(panel.Card()), {}), 2);  // no temporary left

  chmod((panel.Card() / "f.txt").c_str(), 0444);
  EXPECT_FALSE(up.Open(L"\\StorageCard\\f.txt", 7));  // read-only
  EXPECT_FALSE(up.Open(L"\\StorageCard\\LogFiles", 7));
  EXPECT_FALSE(ftp::DeleteFile(L"\\StorageCard\\f.txt"));
  uint64_t size = 0;
  int fd = ftp::OpenFileForRead(L"\\StorageCard\\f.txt", size);  // a read-only file can be read
  EXPECT_GE(fd, 0);
  EXPECT_EQ(size, 3u);
  if (fd >= 0) close(fd);
}

}  // namespace
