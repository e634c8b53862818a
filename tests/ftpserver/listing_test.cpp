#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftptext.h"
#include "ftpserver/session.h"

namespace {

ftp::FtpEntry Entry(const wchar_t* name, bool folder, bool readOnly, uint64_t size, int year, int mon, int day,
                    int hour, int min) {
    ftp::FtpEntry e;
    e.name = name;
    e.folder = folder;
    e.readOnly = readOnly;
    e.size = size;
    e.written.tm_year = year - 1900;
    e.written.tm_mon = mon - 1;
    e.written.tm_mday = day;
    e.written.tm_hour = hour;
    e.written.tm_min = min;
    return e;
}

TEST(FtpListing, LongLinesByteForByte) {
    struct Case {
        ftp::FtpEntry entry;
        const char* want;
    } cases[] = {
        {Entry(L"LogFiles", true, false, 0, 2026, 3, 5, 9, 7),
         "drwxrwxrwx   1 owner    group      0          Mar  5  9:07 LogFiles"},
        {Entry(L"Setup.exe", false, true, 1234, 2026, 12, 24, 23, 59),
         "-r-xr-xr-x   1 owner    group      1234       Dec 24 23:59 Setup.exe"},
        {Entry(L"x.exe", false, false, 5, 2025, 1, 31, 0, 0),
         "-rwxrwxrwx   1 owner    group      5          Jan 31  2025 x.exe"},
        {Entry(L".EXE", false, false, 5, 2026, 6, 1, 12, 30),
         "-rw-rw-rw-   1 owner    group      5          Jun  1 12:30 .EXE"},
        {Entry(L"big.bin", false, false, 0x1'8000'0000ull, 1999, 7, 10, 1, 2),
         "-rw-rw-rw-   1 owner    group      -2147483648 Jul 10  1999 big.bin"},
        {Entry(L"ro", true, true, 0, 2026, 2, 2, 2, 2),
         "dr-xr-xr-x   1 owner    group      0          Feb  2  2:02 ro"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::Narrow(ftp::LongListLine(c.entry, 2026)), c.want);
}

TEST(FtpListing, PortArgumentFields) {
    struct Case {
        const char* arg;
        const char* ip;
        int port;
    } cases[] = {
        {"127,0,0,1,4,1", "127.0.0.1", 1025},
        {"10,1,2,3,255,255", "10.1.2.3", 65535},
        {"383,256,0,1,256,1", "127.0.0.1", 1},  // fields taken modulo 256, port modulo 65536
        {"1,2,3", "1.2.3.0", 0},                // missing fields read 0
        {"a,b,c,d,e,f", "0.0.0.0", 0},
        {"", "0.0.0.0", 0},
        {"99999999999999999999,0,0,1,0,21", "255.0.0.1", 21},
    };
    for (const auto& c : cases) {
        sockaddr_in a = ftp::ParsePortArgument(c.arg);
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
        EXPECT_EQ(a.sin_family, AF_INET);
        EXPECT_STREQ(ip, c.ip) << c.arg;
        EXPECT_EQ(ntohs(a.sin_port), c.port) << c.arg;
    }
}

TEST(FtpListing, TakeSplitsAndRunsOutEmpty) {
    std::string f;
    std::string_view src = "a,,b";
    size_t pos = ftp::Take(src, 0, f, ',');
    EXPECT_EQ(f, "a");
    pos = ftp::Take(src, pos, f, ',');
    EXPECT_EQ(f, "");
    pos = ftp::Take(src, pos, f, ',');
    EXPECT_EQ(f, "b");
    EXPECT_EQ(pos, src.size());
    EXPECT_EQ(ftp::Take(src, pos, f, ','), src.size());
    EXPECT_EQ(f, "");
}

}  // namespace
