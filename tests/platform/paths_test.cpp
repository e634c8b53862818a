#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testroot.h"

namespace {

TEST(Paths, ResolutionTable) {
    TempPanelRoot root;
    ASSERT_TRUE(CreateDirectory(L"\\StorageCard\\LogFiles", nullptr));
    const std::string r = root.Host();
    struct {
        const wchar_t* win;
        bool ok;
        std::string host;
    } cases[] = {
        {L"\\Flash\\Config\\main.cfg", true, r + "/Flash/Config/main.cfg"},
        {L"\\STORAGECARD\\logfiles\\x.csv", true, r + "/StorageCard/LogFiles/x.csv"},
        {L"/storagecard/LOGFILES", true, r + "/StorageCard/LogFiles"},
        {L"\\\\Flash\\\\.\\a", true, r + "/Flash/a"},
        {L"Flash\\a", true, r + "/Flash/a"},  // relative paths count from the root
        {L"\\Flash\\sub\\..\\b", true, r + "/Flash/b"},
        {L"\\HardDisk\\", true, r + "/HardDisk"},
        {L"\\", true, r},
        {L"", true, r},
        {L"\\..\\etc\\passwd", false, ""},
        {L"..", false, ""},
        {L"\\Flash\\..\\..\\x", false, ""},
        {L"\\Flash/../../x", false, ""},
        {L"\\NoCard\\LogFiles\\..\\..\\Flash", true, r + "/Flash"},
        {L"\\Flash\\Gr\xF6\xDF"
         L"e.txt",
         true,
         r + "/Flash/Gr\xC3\xB6\xC3\x9F"
             "e.txt"},  // host names are UTF-8
    };
    for (const auto& c : cases) {
        std::string host;
        EXPECT_EQ(ResolvePanelPath(c.win, host), c.ok) << c.host;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
        }
    }
    EXPECT_EQ(PanelPathToHost(L"\\..\\x"), "");
    std::string none;
    EXPECT_FALSE(ResolvePanelPath(nullptr, none));
}

TEST(Paths, CaseOfUnicodeNamesAndVolumes) {
    TempPanelRoot root({L"\\Flash"});
    ASSERT_TRUE(CreateDirectory(L"\\Flash\\\xC9t\xE9", nullptr));
    EXPECT_EQ(PanelPathToHost(L"\\FLASH\\\xE9T\xC9\\f"), root.Host() + "/Flash/\xC3\x89t\xC3\xA9/f");
    EXPECT_TRUE(IsPanelFolderPresent(L"\\Flash"));
    EXPECT_TRUE(IsPanelFolderPresent(L"\\flash"));
    EXPECT_FALSE(IsPanelFolderPresent(L"\\StorageCard"));
    ASSERT_TRUE(CreateDirectory(L"\\StorageCard", nullptr));
    EXPECT_TRUE(IsPanelFolderPresent(L"\\STORAGECARD"));
}

TEST(Paths, RootFromEnvironmentDefaultsToPanelFolder) {
    SetPanelRoot("");
    const char* saved = std::getenv("OSTREL_ROOT");
    const std::string keep = saved ? saved : "";
    unsetenv("OSTREL_ROOT");
    SetPanelRoot("");
    const std::string def = GetPanelRoot();
    EXPECT_EQ(def.substr(def.size() - 6), "/panel");
    setenv("OSTREL_ROOT", "/tmp/somewhere/", 1);
    SetPanelRoot("");
    EXPECT_EQ(GetPanelRoot(), "/tmp/somewhere");
    if (saved)
        setenv("OSTREL_ROOT", keep.c_str(), 1);
    else
        unsetenv("OSTREL_ROOT");
    SetPanelRoot("");
}

TEST(Paths, PatternTable) {
    struct {
        const wchar_t* pattern;
        const wchar_t* name;
        bool match;
    } cases[] = {
        {L"*.csv", L"System_20261213.Action.csv", true},
        {L"*.csv", L"X.CSV", true},
        {L"*.csv", L"x.csv.bak", false},
        {L"*.*", L"noext", true},
        {L"*", L"a.b", true},
        {L"Ostrel*.log", L"OSTREL_20261213_101010.LOG", true},
        {L"Ostrel*.log", L"FtpSrv.log", false},
        {L"??.par", L"76.par", true},
        {L"??.par", L"761.par", false},
        {L"*_01.par", L"76_01.par", true},
        {L"a*b*c", L"aXXbYYc", true},
        {L"a*b*c", L"aXXbYY", false},
        {L"name.*", L"name", true},
        {L"\xE9*", L"\xC9t\xE9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
