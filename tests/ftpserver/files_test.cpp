#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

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
                                L"\\StorageCard\\link.txt",    L"\\StorageCard\\.\\in.txt",   L"\\StorageCard\\a\x01z"};
    for (const wchar_t* p : refused) {
        EXPECT_FALSE(ftp::HostPath(p, host)) << host;
        EXPECT_FALSE(ftp::HostPath(p, host, true)) << host;
    }
    uint64_t size;
    EXPECT_FALSE(ftp::OpenFileForRead(L"\\StorageCard\\link.txt", size).Valid());
    std::vector<ftp::FtpEntry> entries;
    ASSERT_TRUE(ftp::ListFolder(L"\\StorageCard", entries));
    for (const auto& e : entries)
        EXPECT_TRUE(e.name == L"in.txt" || e.name == L"LogFiles");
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
    EXPECT_FALSE(ftp::RemoveFile(L"\\StorageCard\\f.txt"));
    uint64_t size = 0;
    EXPECT_FALSE(ftp::OpenFileForRead(L"\\StorageCard\\f.txt", size).Valid());  // a read-only file is not served
    chmod((panel.Card() / "f.txt").c_str(), 0644);
    hostfs::File file = ftp::OpenFileForRead(L"\\StorageCard\\f.txt", size);
    EXPECT_TRUE(file.Valid());
    EXPECT_EQ(size, 3u);
}

// The panel's top folders may be links to folders (a card mounted elsewhere);
// a link anywhere below them, and a top link to a file, stay refused.
TEST(FtpFiles, TopFoldersMayBeLinks) {
    ftptest::TempPanel panel;
    path elsewhere = MakeTempFolder("ftpcard.");
    ftptest::fs::create_directories(elsewhere / "card" / "LogFiles");
    std::ofstream(elsewhere / "card" / "LogFiles" / "a.csv") << "a";
    std::ofstream(elsewhere / "plain.txt") << "p";
    ftptest::fs::remove_all(panel.Card());
    ftptest::fs::create_symlink(elsewhere / "card", panel.Card());
    ftptest::fs::create_symlink(elsewhere / "card" / "LogFiles", elsewhere / "card" / "inner");
    ftptest::fs::create_symlink(elsewhere / "plain.txt", panel.Root() / "Plain");
    std::string host;
    EXPECT_TRUE(ftp::IsDirectory(L"\\StorageCard"));
    EXPECT_TRUE(ftp::IsDirectory(L"\\storagecard\\LogFiles"));
    EXPECT_TRUE(ftp::HostPath(L"\\StorageCard\\LogFiles\\a.csv", host));
    EXPECT_TRUE(ftp::HostPath(L"\\StorageCard\\new.txt", host, true));
    EXPECT_FALSE(ftp::HostPath(L"\\StorageCard\\inner", host));
    EXPECT_FALSE(ftp::HostPath(L"\\StorageCard\\inner\\a.csv", host));
    EXPECT_FALSE(ftp::HostPath(L"\\Plain", host));
    std::vector<ftp::FtpEntry> entries;
    ASSERT_TRUE(ftp::ListFolder(L"\\StorageCard", entries));
    ASSERT_EQ(entries.size(), 1u);  // the inner link is not listed
    EXPECT_EQ(entries[0].name, L"LogFiles");
    ASSERT_TRUE(ftp::ListFolder(L"\\", entries));
    std::vector<std::wstring> names;
    for (const auto& e : entries)
        names.push_back(e.name + (e.folder ? L"/" : L""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Flash/", L"StorageCard/"}));
    EXPECT_FALSE(ftp::RemoveFolder(L"\\StorageCard"));
    EXPECT_FALSE(ftp::RemoveFile(L"\\StorageCard"));
    EXPECT_TRUE(ftptest::fs::exists(elsewhere / "card" / "LogFiles" / "a.csv"));
    std::error_code ec;
    ftptest::fs::remove_all(elsewhere, ec);
}

TEST(FtpFiles, NamesOfTheServersOwnFiles) {
    struct Case {
        const char* name;
        bool temp;
        bool listing;
    } cases[] = {{".~ftp1.tmp", true, false},   {".~ftp4294967295.tmp", true, false},
                 {".~ftp.tmp", false, false},   {".~ftpx.tmp", false, false},
                 {"a.~ftp1.tmp", false, false}, {".~ftp1.tmpx", false, false},
                 {".~FTP1.TMP", true, false},   {"x.tmp", false, false},
                 {".~ftp1.lst", false, true},   {".~FTP12.LST", false, true},
                 {".~ftp.lst", false, false},   {"4242.FTP", false, false},
                 {"1.ftp", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ftp::IsUploadTempName(c.name), c.temp) << c.name;
        EXPECT_EQ(ftp::IsListingName(c.name), c.listing) << c.name;
    }
    EXPECT_TRUE(ftp::IsUploadTempName(ftp::UploadTempName(42)));
    EXPECT_EQ(ftp::ListingPath(42), L"\\StorageCard\\42.FTP");  // what the client is told
}

}  // namespace
