#include <gtest/gtest.h>

#include "ftpserver/ftppath.h"
#include "ftpserver/ftptext.h"

namespace {

struct ResolveCase {
    const wchar_t* cur;
    const wchar_t* arg;
    const wchar_t* want;
};

TEST(FtpPath, Rel2AbsDirStaysBelowTheTop) {
    const ResolveCase cases[] = {
        {L"\\", L"LogFiles", L"\\LogFiles"},
        {L"\\LogFiles", L"a.csv", L"\\LogFiles\\a.csv"},
        {L"\\LogFiles", L"\\x", L"\\x"},
        {L"\\LogFiles", L"/x/y", L"\\x\\y"},
        {L"\\", L"..", L"\\"},
        {L"\\", L"..\\..\\..", L"\\"},
        {L"\\", L"../../Windows/x", L"\\Windows\\x"},
        {L"\\A\\B", L"..", L"\\A"},
        {L"\\A\\B", L"../../..", L"\\"},
        {L"\\A", L".//./B\\", L"\\A\\B"},
        {L"\\A", L"", L"\\A"},
        {L"\\A", L"/", L"\\"},
        {L"\\A", L"..x", L"\\A\\..x"},
        {L"\\A", L"B/../../..\\../C", L"\\C"},
    };
    for (const auto& c : cases) {
        std::wstring src = c.arg;
        ftp::SlashToBackslash(src);
        std::wstring dst;
        ASSERT_TRUE(ftp::Rel2AbsDir(c.cur, dst, ftp::kMaxPath, src)) << ftp::ToUtf8(c.arg);
        EXPECT_EQ(dst, c.want) << ftp::ToUtf8(c.cur) << " + " << ftp::ToUtf8(c.arg);
    }
}

TEST(FtpPath, OverlongResultIsRefused) {
    std::wstring dst = L"unchanged";
    std::wstring name(ftp::kMaxPath, L'a');  // "\" + 259 characters
    EXPECT_FALSE(ftp::Rel2AbsDir(L"\\", dst, ftp::kMaxPath, name));
    EXPECT_EQ(dst, L"unchanged");
    EXPECT_TRUE(ftp::Rel2AbsDir(L"\\", dst, ftp::kMaxPath, name.substr(1)));
    EXPECT_EQ(dst.size(), ftp::kMaxPath);
}

TEST(FtpPath, AbsolutePathJoinsTheTopFolder) {
    EXPECT_EQ(ftp::AbsolutePath(L"\\StorageCard", L"\\"), L"\\StorageCard");
    EXPECT_EQ(ftp::AbsolutePath(L"\\StorageCard", L"\\LogFiles"), L"\\StorageCard\\LogFiles");
    EXPECT_EQ(ftp::AbsolutePath(L"", L"\\"), L"\\");
    EXPECT_EQ(ftp::AbsolutePath(L"", L"\\Flash"), L"\\Flash");
    EXPECT_EQ(ftp::ParentOf(L"\\A\\B"), L"\\A");
    EXPECT_EQ(ftp::ParentOf(L"\\A"), L"\\");
}

TEST(FtpText, Windows1252RoundTripAndCaseFolding) {
    std::string bytes = "\x80 caf\xe9 \x9f \x81";
    std::wstring wide = ftp::Widen(bytes);
    EXPECT_EQ(wide[0], L'\u20AC');
    EXPECT_EQ(ftp::Narrow(wide), bytes);
    EXPECT_EQ(ftp::Narrow(L"\u4e2d"), "?");
    EXPECT_EQ(ftp::FromUtf8(ftp::ToUtf8(wide)), wide);
    EXPECT_TRUE(ftp::EqualNoCase(L"StorageCard", L"STORAGECARD"));
    EXPECT_TRUE(ftp::EqualNoCase(L"caf\u00e9", L"CAF\u00c9"));
    EXPECT_FALSE(ftp::EqualNoCase(L"abc", L"abd"));
}

}  // namespace
