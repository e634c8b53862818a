#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testroot.h"
#include "platform/utf8.h"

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

// The entry a name resolves to when no entry is spelt as the name: every
// entry decoded (a byte sequence that is not UTF-8 as Windows-1252), compared
// character by character in upper case, the first in byte order; none: the
// name as given.
std::string EntryMatching(const std::vector<std::string>& entries, const std::wstring& name) {
    std::string best;
    for (const std::string& e : entries) {
        const std::wstring wide = Utf8ToWide(e);
        bool same = wide.size() == name.size();
        for (std::size_t i = 0; same && i < wide.size(); ++i)
            same = UpperWide(wide[i]) == UpperWide(name[i]);
        if (same && (best.empty() || e < best))
            best = e;
    }
    return best.empty() ? WideToUtf8(name) : best;
}

TEST(Paths, NamesOfOtherCaseResolveAsTheirDecodedEntries) {
    TempPanelRoot root({L"\\Box"});
    // ASCII names of every case and near lengths beside names that are not
    // ASCII, valid UTF-8 or not: an ASCII name is matched on the bytes alone,
    // any other through the decoded entries.
    const std::vector<std::string> entries = {
        "HARDDISK",
        "harddisk",
        "HardDisk2",
        "HardDis",
        "HARDD\xC4\xB0SK",
        "HardDis\xC3\xAB",
        "Caf\xE9",
        "CAF\xC3\x89",
        "x\xFFy",
        "Stra\xC3\x9F"
        "e",
    };
    for (const std::string& e : entries)
        ASSERT_EQ(mkdir(root.HostPath("Box/" + e).c_str(), 0755), 0) << e;
    const std::wstring names[] = {
        L"HardDisk",
        L"HARDDISK2",
        L"harddis",
        L"HardDisk3",
        L"HardDi",
        L"HARDDIS\xCB",
        L"hardd\x130sk",
        L"caf\xE9",
        L"CAF\xC9",
        L"X\xFFY",
        L"x\x178y",
        L"STRA\xDF"
        L"E",
        L"missing",
        L"harddis\xEB",
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(PanelPathToHost((L"\\box\\" + name).c_str()), root.HostPath("Box/" + EntryMatching(entries, name)));
        // Below the match (or the name as given, which does not exist) nothing exists.
        EXPECT_EQ(PanelPathToHost((L"\\box\\" + name + L"\\SUB\\..\\f").c_str()),
                  root.HostPath("Box/" + EntryMatching(entries, name) + "/f"));
    }
    // An entry spelt as the name is taken before any of other case.
    EXPECT_EQ(PanelPathToHost(L"\\Box\\harddisk"), root.HostPath("Box/harddisk"));
    // Stepping back out of folders that do not exist looks names up again.
    EXPECT_EQ(PanelPathToHost(L"\\none\\deeper\\..\\..\\BOX\\hardDISK"), root.HostPath("Box/HARDDISK"));
    EXPECT_EQ(PanelPathToHost(L"\\box\\none\\..\\HARDDISK2"), root.HostPath("Box/HardDisk2"));
    EXPECT_EQ(PanelPathToHost(L"\\box\\harddis\\..\\HARDDISK2"), root.HostPath("Box/HardDisk2"));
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
