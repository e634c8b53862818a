// The panel's backup to and restore from a simulated USB stick folder, with
// a full, read-only and pulled stick and damaged backups; removing a lost
// device.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include "core/logs.h"
#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/globals.h"
#include "device/paramfiles.h"
#include "device/programstate.h"
#include "device/sysparams.h"
#include "devicescreen/lostdevice.h"
#include "devicescreen/panelbackup.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testroot.h"
#include "tests/support/test_link.h"
#include "tests/support/log_text.h"
#include "tests/support/test_program.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadText;

void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class PanelBackup : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        root = std::make_unique<TempPanelRoot>(
            std::initializer_list<const wchar_t*>{L"\\Flash", L"\\Flash\\Config", L"\\StorageCard", L"\\HardDisk"});
        ResetSettingsForTest();
        ResetDeviceGlobalsForTest(TestProgram(), Popups);
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        for (CZTDevice& d : PortDevices)
            d.Init();
        static CCom* none = nullptr;
        WireUnits(link, none);
        // The backplane and extension box 2 answer; the other boxes never did.
        for (int unit : {0, 2}) {
            CZTDevice& m = MainDevices[unit];
            m.m_nPID = 0x73;
            m.m_nDeviceClass = DEVCLASS_BACKPLANE;
            std::strcpy(m.m_szVersion, "V1.2.0");
            m.m_Params[0] = ParamRecord{};
            m.m_Params[0].QID = 120;
            m.m_Params[0].RD_WR = 3;
            m.m_Params[0].TYPE = PARAM_TYPE_UINT16;
            m.m_Params[0].VALUE = 100u + static_cast<uint32_t>(unit);
            m.m_nParams = 1;
        }
        SetupPanelDevice(panel);
        panel.AttachLink(link);  // the panel device reaches the main units through its link
        TheSettings().Language = 2;
        ASSERT_TRUE(WriteMainCfg(TheSettings()));
        live = ReadText(Host("Flash/Config/main.cfg"));
        Popups.ConfigCopiedPopupRequest = 0;
        Popups.ConfigRestoredPopupRequest = 0;
    }
    void TearDown() override {
        SetSyncObserver(nullptr);
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        ResetDeviceGlobalsForTest(TestProgram(), Popups);
        ResetSettingsForTest();
        root.reset();
    }
    std::string Host(const std::string& rel) const { return root->HostPath(rel); }
    std::string Backup(const std::string& name) const { return Host("HardDisk/BackupHMI/" + name); }
    // The panel's events so far (its Action log's recent lines).
    bool EventSays(const wchar_t* part) {
        for (int i = 0; i < LOG_RECENT_LINES; ++i) {
            const auto line = panel.m_ActionLog.GetRecentLine(i);
            if (line && line->find(part) != std::wstring::npos)
                return true;
        }
        return false;
    }
    // A good backup, then the stick's files as they are.
    void MakeGoodBackup() {
        ASSERT_TRUE(BackupPanelConfig(panel));
        Popups.ConfigCopiedPopupRequest = 0;
        good = {ReadText(Backup("main.cfg")), ReadText(Backup("73_00.par")), ReadText(Backup("73_02.par"))};
    }
    bool BackupUnchanged() {
        return fs::exists(Backup("main.cfg")) && ReadText(Backup("main.cfg")) == good[0] &&
               ReadText(Backup("73_00.par")) == good[1] && ReadText(Backup("73_02.par")) == good[2] &&
               !fs::exists(Host("HardDisk/BackupHMI.~new")) && !fs::exists(Host("HardDisk/BackupHMI.~old"));
    }

    std::unique_ptr<TempPanelRoot> root;
    CZTDevice panel;
    std::string live;
    std::vector<std::string> good;
};

TEST_F(PanelBackup, BackupAndRestoreRoundTrip) {
    // An earlier backup with a box that is gone now, and a file of the operator's.
    fs::create_directories(Host("HardDisk/BackupHMI"));
    Spit(Backup("73_04.par"), "SOFTWARE_VERSION=V0\n");
    Spit(Backup("00_01.par"), "SOFTWARE_VERSION=V0\n");
    Spit(Backup("notes.txt"), "keep me");
    ASSERT_TRUE(BackupPanelConfig(panel));
    EXPECT_EQ(Popups.ConfigCopiedPopupRequest.load(), 1);
    EXPECT_EQ(ReadText(Backup("main.cfg")), live);
    EXPECT_TRUE(fs::exists(Backup("73_00.par")));
    EXPECT_TRUE(fs::exists(Backup("73_02.par")));
    for (const char* gone : {"73_04.par", "73_01.par", "00_01.par", "00_03.par"})
        EXPECT_FALSE(fs::exists(Backup(gone))) << gone;
    EXPECT_EQ(ReadText(Backup("notes.txt")), "keep me");

    // Everything changes; the restore brings it back.
    TheSettings().Language = 5;
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    MainDevices[0].m_Params[0].VALUE = 7;
    MainDevices[2].m_Params[0].VALUE = 7;
    panel.LoadSysParams();
    ASSERT_TRUE(RestorePanelConfig(TheSettings(), panel));
    EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 1);
    EXPECT_EQ(TheSettings().Language.load(), 2);
    EXPECT_EQ(ReadText(Host("Flash/Config/main.cfg")), live);
    EXPECT_EQ(MainDevices[0].m_Params[0].VALUE, 100u);
    EXPECT_EQ(MainDevices[2].m_Params[0].VALUE, 102u);
    EXPECT_EQ(panel.GetParamByQid(58)->VALUE, 2u);  // the panel's records follow the settings
}

TEST_F(PanelBackup, AFailedBackupLeavesThePreviousOneWholeAndShowsNoPopup) {
    MakeGoodBackup();
    MainDevices[0].m_Params[0].VALUE = 555;  // what a new backup would hold

    {
        SCOPED_TRACE("live main.cfg missing");
        fs::remove(Host("Flash/Config/main.cfg"));
        EXPECT_FALSE(BackupPanelConfig(panel));
        EXPECT_TRUE(BackupUnchanged());
        EXPECT_EQ(Popups.ConfigCopiedPopupRequest.load(), 0);
        EXPECT_TRUE(EventSays(L"Config files not copied"));
        Spit(Host("Flash/Config/main.cfg"), live);
    }
    {
        SCOPED_TRACE("full stick");
        // Files may grow to 64 bytes only while the backup runs.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        const bool ok = BackupPanelConfig(panel);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(BackupUnchanged());
        EXPECT_EQ(Popups.ConfigCopiedPopupRequest.load(), 0);
    }
    {
        SCOPED_TRACE("stick pulled during the copy");
        static std::string stick, pulled;
        stick = Host("HardDisk");
        pulled = Host("HardDisk.pulled");
        SetSyncObserver([](const char* path, bool) {
            if (std::string(path).find("BackupHMI.~new") != std::string::npos && fs::exists(stick))
                fs::rename(stick, pulled);
        });
        EXPECT_FALSE(BackupPanelConfig(panel));
        SetSyncObserver(nullptr);
        fs::rename(pulled, stick);   // the stick comes back
        RecoverPanelBackupFolder();  // what the next backup or restore does first
        EXPECT_TRUE(BackupUnchanged());
        EXPECT_EQ(Popups.ConfigCopiedPopupRequest.load(), 0);
    }
}

TEST_F(PanelBackup, ReadOnlyStickKeepsThePreviousBackup) {
    MakeGoodBackup();
    const std::string stick = Host("HardDisk");
    // Immutable for the superuser, else without write permission.
    bool immutable = false;
    int fd = ::open(stick.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        int ro = flags | FS_IMMUTABLE_FL;
        immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &ro) == 0;
    }
    if (!immutable)
        fs::permissions(stick, fs::perms::owner_read | fs::perms::owner_exec);
    const bool readOnly = ::access(stick.c_str(), W_OK) != 0 || immutable;
    const bool ok = BackupPanelConfig(panel);
    if (immutable)
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    else
        fs::permissions(stick, fs::perms::owner_all);
    ::close(fd);
    if (!readOnly)
        GTEST_SKIP() << "this account writes into any folder";
    EXPECT_FALSE(ok);
    EXPECT_TRUE(BackupUnchanged());
    EXPECT_EQ(Popups.ConfigCopiedPopupRequest.load(), 0);
    EXPECT_TRUE(EventSays(L"Config files not copied"));
}

TEST_F(PanelBackup, ARefusedRestoreLeavesTheLiveSettingsWhole) {
    MakeGoodBackup();
    TheSettings().Language = 6;
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    const std::string before = ReadText(Host("Flash/Config/main.cfg"));
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"binary", true,
         std::string("\x7f"
                     "ELF\0\0\x01\x02",
                     8)},
        {"one key only", true, "Language=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Backup("main.cfg"));
        if (c.present)
            Spit(Backup("main.cfg"), c.bytes);
        Popups.ConfigRestoredPopupRequest = 0;
        EXPECT_FALSE(RestorePanelConfig(TheSettings(), panel));
        EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 0);
        EXPECT_EQ(TheSettings().Language.load(), 6);
        EXPECT_EQ(ReadText(Host("Flash/Config/main.cfg")), before);
        EXPECT_TRUE(EventSays(L"Settings not restored"));
    }
}

TEST_F(PanelBackup, MissingUnitFileRestoresTheSettingsButShowsNoPopup) {
    MakeGoodBackup();
    TheSettings().Language = 6;
    fs::remove(Backup("73_02.par"));
    MainDevices[0].m_Params[0].VALUE = 7;
    MainDevices[2].m_Params[0].VALUE = 7;
    EXPECT_FALSE(RestorePanelConfig(TheSettings(), panel));
    EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 0);
    EXPECT_EQ(TheSettings().Language.load(), 2);
    EXPECT_EQ(MainDevices[0].m_Params[0].VALUE, 100u);
    EXPECT_EQ(MainDevices[2].m_Params[0].VALUE, 7u);
    EXPECT_TRUE(EventSays(L"Parameters not restored"));
}

TEST_F(PanelBackup, ALostDeviceIsRemovedAndOneThatCameBackIsLeftAlone) {
    CZTDevice& d = PortDevices[4];  // unit 5
    d.m_nPID = 0x76;
    d.m_nDeviceClass = DEVCLASS_NEUTRALISER;
    std::strcpy(d.m_szVersion, "V1.0.7");
    d.m_Params[0] = MainDevices[0].m_Params[0];
    d.m_nParams = 1;
    d.m_DevState = DEVSTATE_STANDBY;
    TestProgram().Lost.LostDeviceMask = 1u << 4;
    EXPECT_FALSE(RemoveLostDevice(d, true));  // it came back while the question was open
    EXPECT_EQ(d.m_nPID.load(), 0x76);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 1u << 4);
    EXPECT_FALSE(fs::exists(Host("StorageCard/DevData/76_05.par")));

    d.m_DevState = DEVSTATE_LOST;
    EXPECT_TRUE(RemoveLostDevice(d, true));
    EXPECT_TRUE(fs::exists(Host("StorageCard/DevData/76_05.par")));
    EXPECT_EQ(d.m_DevState.load(), DEVSTATE_NOT_CONNECTED);
    EXPECT_EQ(d.m_nPID.load(), 0);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0u);

    // The backplane's bit is its unit; without saving no file is written.
    CZTDevice& bp = MainDevices[0];
    bp.m_DevState = DEVSTATE_LOST;
    TestProgram().Lost.LostBackplaneMask = 1u;
    EXPECT_TRUE(RemoveLostDevice(bp, false));
    EXPECT_EQ(TestProgram().Lost.LostBackplaneMask.load(), 0u);
}

}  // namespace
