// The panel's backup to and restore from a simulated USB stick folder, with
// a full, read-only and pulled stick and damaged backups; removing a lost
// device.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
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
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/paramfiles.h"
#include "device/programstate.h"
#include "device/sysparams.h"
#include "core/textids.h"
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
            DeviceParts::Identity(m).m_nPID = 0x73;
            DeviceParts::Identity(m).m_nDeviceClass = DEVCLASS_BACKPLANE;
            std::strcpy(DeviceParts::Identity(m).m_szVersion, "V1.2.0");
            m.EditRecord(0, [&](ParamRecord& rec) { rec = ParamRecord{}; });
            m.EditRecord(0, [&](ParamRecord& rec) { rec.QID = 120; });
            m.EditRecord(0, [&](ParamRecord& rec) { rec.RD_WR = 3; });
            m.EditRecord(0, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_UINT16; });
            m.EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 100u + static_cast<uint32_t>(unit); });
            m.SetRecordCount(1);
        }
        TheSettings().Language = 2;
        TheSettings().RS485Comport = 2;  // as the program's start leaves it
        SetupPanelDevice(panel);         // the records show the settings, as the System screen does
        panel.AttachLink(link);          // the panel device reaches the main units through its link
        ASSERT_TRUE(WriteMainCfg(TheSettings()));
        live = ReadText(Host("Flash/Config/main.cfg"));
        Popups.ConfigCopiedPopupRequest = 0;
        Popups.ConfigRestoredPopupRequest = 0;
    }
    void TearDown() override {
        SetSyncObserver(nullptr);
        SetPanelBackupStepHook(nullptr);
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        ResetDeviceGlobalsForTest(TestProgram(), Popups);
        ResetSettingsForTest();
        CloseDeviceLogs();  // into this test's folder, before it goes
        WaitForFileSyncs();
        root.reset();
    }
    std::string Host(const std::string& rel) const { return root->HostPath(rel); }
    std::string Backup(const std::string& name) const { return Host("HardDisk/BackupHMI/" + name); }
    // The panel's events so far (its Action log's recent lines).
    bool EventSays(const wchar_t* part) {
        for (int i = 0; i < LOG_RECENT_LINES; ++i) {
            const auto line = DeviceParts::Logs(panel).m_ActionLog.GetRecentLine(i);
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
    MainDevices[0].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 7; });
    MainDevices[2].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 7; });
    panel.LoadSysParams();
    ASSERT_TRUE(RestorePanelConfig(TheSettings(), panel));
    EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 1);
    EXPECT_EQ(TheSettings().Language.load(), 2);
    EXPECT_EQ(ReadText(Host("Flash/Config/main.cfg")), live);
    EXPECT_EQ(DeviceParts::Params(MainDevices[0]).m_Params[0].VALUE, 100u);
    EXPECT_EQ(DeviceParts::Params(MainDevices[2]).m_Params[0].VALUE, 102u);
    EXPECT_EQ(panel.GetParamByQid(58)->VALUE, 2u);  // the panel's records follow the settings
}

TEST_F(PanelBackup, AFailedBackupLeavesThePreviousOneWholeAndShowsNoPopup) {
    MakeGoodBackup();
    MainDevices[0].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 555; });  // what a new backup would hold

    {
        SCOPED_TRACE("the settings cannot be written");
        fs::remove_all(Host("Flash/Config"));
        Spit(Host("Flash/Config"), "a file where the folder belongs");
        EXPECT_FALSE(BackupPanelConfig(panel));
        EXPECT_TRUE(BackupUnchanged());
        EXPECT_EQ(Popups.ConfigCopiedPopupRequest.load(), 0);
        EXPECT_TRUE(EventSays(L"Config files not copied: \\Flash\\Config\\main.cfg (error "));
        fs::remove(Host("Flash/Config"));
        fs::create_directories(Host("Flash/Config"));
        Spit(Host("Flash/Config/main.cfg"), live);
    }
    {
        SCOPED_TRACE("full stick");
        // Files may grow to 64 bytes only while the backup writes to the stick.
        std::signal(SIGXFSZ, SIG_IGN);
        static rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        SetPanelBackupStepHook([](const char* step) {
            if (std::strcmp(step, "staging: create the folder") == 0) {
                rlimit small = old;
                small.rlim_cur = 64;
                setrlimit(RLIMIT_FSIZE, &small);
            }
        });
        const bool ok = BackupPanelConfig(panel);
        SetPanelBackupStepHook(nullptr);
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

// A copy that cannot be read, or holds no setting, changes nothing; the
// panel's event names the cause (a system error only where a call failed).
TEST_F(PanelBackup, ARefusedRestoreLeavesTheLiveSettingsWhole) {
    MakeGoodBackup();
    TheSettings().Language = 6;
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    const std::string before = ReadText(Host("Flash/Config/main.cfg"));
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
        const wchar_t* cause;
    };
    const std::vector<Case> cases = {
        {"missing", false, "", L"main.cfg (error 2)"},
        {"empty", true, "", L"main.cfg (no setting in it)"},
        {"binary", true,
         std::string("\x7f"
                     "ELF\0\0\x01\x02",
                     8),
         L"main.cfg (no setting in it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Backup("main.cfg"));
        if (c.present)
            Spit(Backup("main.cfg"), c.bytes);
        Popups.ConfigRestoredPopupRequest = 0;
        DeviceParts::Logs(panel).m_ActionLog.ClearRecentLines();
        EXPECT_FALSE(RestorePanelConfig(TheSettings(), panel));
        EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 0);
        EXPECT_EQ(TheSettings().Language.load(), 6);
        EXPECT_EQ(ReadText(Host("Flash/Config/main.cfg")), before);
        EXPECT_TRUE(EventSays((std::wstring(L"Settings not restored: \\HardDisk\\BackupHMI\\") + c.cause).c_str()));
    }
}

// A copy with two keys restores those two and keeps every other setting,
// as reading main.cfg does; the backup is whole, so the popup is raised.
TEST_F(PanelBackup, ACopyWithSomeKeysRestoresThoseAndKeepsTheRest) {
    MakeGoodBackup();
    TheSettings().BuzzerFrequency = 3000;
    TheSettings().Language = 6;
    Spit(Backup("main.cfg"), "Language=8\r\nDateFormat=2\r\n");
    ASSERT_TRUE(RestorePanelConfig(TheSettings(), panel));
    EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 1);
    EXPECT_EQ(TheSettings().Language.load(), 8);
    EXPECT_EQ(TheSettings().DateFormat.load(), 2);
    EXPECT_EQ(TheSettings().BuzzerFrequency.load(), 3000);
    EXPECT_EQ(ReadText(Host("Flash/Config/main.cfg")), BuildMainCfgText(TheSettings()));
    EXPECT_EQ(panel.GetParamByQid(58)->VALUE, 8u);
}

// A unit's file missing or damaged in the backup is an event, and the
// restore of the settings is still said: this test asserted no popup before,
// though main.cfg was restored and the settings changed (the operator was
// told nothing); a unit file's result does not decide the restore's.
TEST_F(PanelBackup, MissingUnitFileRestoresTheSettingsSaysSoAndLogsTheFile) {
    MakeGoodBackup();
    TheSettings().Language = 6;
    fs::remove(Backup("73_02.par"));
    MainDevices[0].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 7; });
    MainDevices[2].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 7; });
    EXPECT_TRUE(RestorePanelConfig(TheSettings(), panel));
    EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 1);
    EXPECT_EQ(TheSettings().Language.load(), 2);
    EXPECT_EQ(DeviceParts::Params(MainDevices[0]).m_Params[0].VALUE, 100u);
    EXPECT_EQ(DeviceParts::Params(MainDevices[2]).m_Params[0].VALUE, 7u);
    EXPECT_TRUE(EventSays(L"Parameters not restored: \\HardDisk\\BackupHMI\\73_02.par (not in the backup)"));

    // A damaged file: its cause, not a system error that no call set.
    Spit(Backup("73_02.par"), "SOFTWARE_VERSION=V1.2.0\nnot a line of a parameter file\n");
    DeviceParts::Logs(panel).m_ActionLog.ClearRecentLines();
    Popups.ConfigRestoredPopupRequest = 0;
    EXPECT_TRUE(RestorePanelConfig(TheSettings(), panel));
    EXPECT_EQ(Popups.ConfigRestoredPopupRequest.load(), 1);
    EXPECT_TRUE(EventSays(L"Parameters not restored: \\HardDisk\\BackupHMI\\73_02.par (damaged lines in it)"));
    EXPECT_FALSE(EventSays(L"(error"));
}

// The step hook of the stopped backups: it stops the backup (or its
// recovery) at the chosen step as a kill would, leaving the stick as it is.
struct BackupStopped {};
int g_backupStepsSeen = 0;
int g_backupStopAt = 0;  // 0: never
std::set<std::string> g_backupStepNames;
void StopBackupAtStep(const char* step) {
    g_backupStepNames.insert(step);
    if (++g_backupStepsSeen == g_backupStopAt)
        throw BackupStopped{};
}
// Runs `run` stopped at step `stopAt`; false when it ended before that step.
template <typename Run> bool StoppedAt(int stopAt, Run run) {
    g_backupStepsSeen = 0;
    g_backupStopAt = stopAt;
    SetPanelBackupStepHook(StopBackupAtStep);
    bool stopped = false;
    try {
        run();
    } catch (const BackupStopped&) {
        stopped = true;
    }
    SetPanelBackupStepHook(nullptr);
    return stopped;
}

// The stick's files that no backup wrote: in the backup folder, in folders
// of their own there, and beside it.
const std::pair<const char*, const char*> kOperatorFiles[] = {
    {"HardDisk/BackupHMI/notes.txt", "keep me"},
    {"HardDisk/BackupHMI/sub/keep.txt", "keep me too"},
    {"HardDisk/BackupHMI/sub/deeper/73_01.par", "an operator's copy"},
    {"HardDisk/Readme.txt", "stick"},
};

class StoppedBackup : public PanelBackup {
protected:
    // The stick as it is, kept under a name, and put back.
    void KeepStick(const std::string& name) {
        const std::string to = Host("kept/" + name);
        fs::remove_all(to);
        fs::create_directories(to);
        fs::copy(Host("HardDisk"), to, fs::copy_options::recursive);
    }
    void PutStick(const std::string& name) {
        fs::remove_all(Host("HardDisk"));
        fs::copy(Host("kept/" + name), Host("HardDisk"), fs::copy_options::recursive);
    }
    // The configuration a new backup saves: the units at 500 and 502 and the
    // language 3 (the previous backup holds 100, 102 and 2).
    void NewConfiguration() {
        MainDevices[0].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 500; });
        MainDevices[2].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 502; });
        TheSettings().Language = 3;
        panel.LoadSysParams();
    }
    std::vector<std::string> BackupFiles() {
        return {ReadText(Backup("main.cfg")), ReadText(Backup("73_00.par")), ReadText(Backup("73_02.par"))};
    }
    // Which backup the stick holds whole: 0 the previous, 1 the new, -1 a mix
    // of both or neither.
    int StickHolds() {
        const bool stale = fs::exists(Backup("73_04.par")) && fs::exists(Backup("00_01.par"));
        const bool none = !fs::exists(Backup("73_04.par")) && !fs::exists(Backup("00_01.par"));
        const std::vector<std::string> files = BackupFiles();
        return files == previous && stale ? 0 : files == next && none ? 1 : -1;
    }
    // A restore, then which backup it restored (-1 as above).
    int RestoredBackup() {
        MainDevices[0].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 7; });
        MainDevices[2].EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 7; });
        TheSettings().Language = 6;
        if (!RestorePanelConfig(TheSettings(), panel))
            return -1;
        const int language = TheSettings().Language.load();
        const uint32_t v0 = DeviceParts::Params(MainDevices[0]).m_Params[0].VALUE,
                       v2 = DeviceParts::Params(MainDevices[2]).m_Params[0].VALUE;
        const int holds = StickHolds();
        if (holds == 0 && language == 2 && v0 == 100 && v2 == 102)
            return 0;
        if (holds == 1 && language == 3 && v0 == 500 && v2 == 502)
            return 1;
        return -1;
    }
    void ExpectOperatorFilesAndNothingAside() {
        for (const auto& [path, text] : kOperatorFiles)
            EXPECT_EQ(ReadText(Host(path)), text) << path;
        for (const char* aside : {"HardDisk/BackupHMI.~new", "HardDisk/BackupHMI.~put", "HardDisk/BackupHMI.~old"})
            EXPECT_FALSE(fs::exists(Host(aside))) << aside;
    }

    std::vector<std::string> previous, next;
};

TEST_F(StoppedBackup, ABackupStoppedAtAnyStepIsFinishedOrUndoneAndKeepsTheOperatorsFiles) {
    // The previous backup, with files of a box that is gone since, and the
    // operator's files.
    MakeGoodBackup();
    Spit(Backup("73_04.par"), "SOFTWARE_VERSION=V0\n");
    Spit(Backup("00_01.par"), "SOFTWARE_VERSION=V0\n");
    for (const auto& [path, text] : kOperatorFiles) {
        fs::create_directories(fs::path(Host(path)).parent_path());
        Spit(Host(path), text);
    }
    previous = BackupFiles();
    KeepStick("previous");
    // The new backup whole, its steps counted.
    NewConfiguration();
    g_backupStepNames.clear();
    ASSERT_FALSE(StoppedAt(0, [this] { EXPECT_TRUE(BackupPanelConfig(panel)); }));
    const int steps = g_backupStepsSeen;
    next = BackupFiles();
    ASSERT_NE(next, previous);
    for (const char* step : {"staging: write a unit's file", "staging: write the removal list", "staging: ready",
                             "ready: remove the previous file", "ready: move the file", "ready: remove a previous file",
                             "ready: remove the list", "ready: remove the folder"})
        EXPECT_EQ(g_backupStepNames.count(step), 1u) << step;

    for (int stopAt = 1; stopAt <= steps && !HasFailure(); ++stopAt) {
        SCOPED_TRACE("backup stopped at step " + std::to_string(stopAt));
        PutStick("previous");
        NewConfiguration();
        ASSERT_TRUE(StoppedAt(stopAt, [this] { BackupPanelConfig(panel); }));
        // A write stopped in the staging folder leaves its temporary file.
        if (fs::exists(Host("HardDisk/BackupHMI.~new")))
            Spit(Host("HardDisk/BackupHMI.~new/73_02.par.tmp4000000_7"), "half a file");
        KeepStick("stopped");

        // The recovery stopped at each of its steps in turn: the next one
        // finishes or undoes the backup all the same.
        int holds = -1;
        for (int again = 1; again < 64; ++again) {
            SCOPED_TRACE("recovery stopped at step " + std::to_string(again));
            PutStick("stopped");
            const bool stopped = StoppedAt(again, [] { RecoverPanelBackupFolder(); });
            if (stopped)
                RecoverPanelBackupFolder();
            const int now = StickHolds();
            EXPECT_NE(now, -1) << "a mix of the two backups";
            EXPECT_TRUE(holds == -1 || now == holds);
            holds = now;
            ExpectOperatorFilesAndNothingAside();
            if (!stopped)
                break;
        }
        // A restore finds that backup; then the next backup and restore.
        PutStick("stopped");
        EXPECT_EQ(RestoredBackup(), holds);
        ExpectOperatorFilesAndNothingAside();
        NewConfiguration();
        EXPECT_TRUE(BackupPanelConfig(panel));
        EXPECT_EQ(RestoredBackup(), 1);
        ExpectOperatorFilesAndNothingAside();
    }
}

// An earlier program moved the previous backup aside while the new one took
// the folder's place; stopped there, the previous backup's own files go and
// the operator's files and folders join the new backup; what would replace a
// file of the new backup stays aside.
TEST_F(StoppedBackup, APreviousBackupLeftAsideJoinsTheNewOne) {
    MakeGoodBackup();
    const std::string aside = Host("HardDisk/BackupHMI.~old/");
    fs::create_directories(aside + "sub");
    Spit(aside + "main.cfg", "Language=1\r\n");
    Spit(aside + "73_04.par", "SOFTWARE_VERSION=V0\n");
    Spit(aside + "sub/keep.txt", "keep me too");
    Spit(aside + "notes.txt", "keep me");
    Spit(Backup("notes.txt"), "keep me");  // the new backup's copy
    Spit(aside + "todo.txt", "only here");
    Spit(aside + "clash.txt", "older");
    Spit(Backup("clash.txt"), "newer");
    ASSERT_TRUE(BackupPanelConfig(panel));
    EXPECT_EQ(ReadText(Backup("sub/keep.txt")), "keep me too");
    EXPECT_EQ(ReadText(Backup("notes.txt")), "keep me");
    EXPECT_EQ(ReadText(Backup("todo.txt")), "only here");
    EXPECT_EQ(ReadText(Backup("clash.txt")), "newer");
    EXPECT_EQ(ReadText(Backup("main.cfg")), live);
    EXPECT_FALSE(fs::exists(Backup("73_04.par")));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(aside))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"clash.txt"});

    // Stopped before the new backup took the folder's place: the previous
    // one is put back whole.
    fs::remove_all(aside);
    fs::rename(Host("HardDisk/BackupHMI"), Host("HardDisk/BackupHMI.~old"));
    ASSERT_TRUE(RestorePanelConfig(TheSettings(), panel));
    EXPECT_EQ(ReadText(Backup("sub/keep.txt")), "keep me too");
    EXPECT_FALSE(fs::exists(aside));
}

TEST_F(PanelBackup, ALostDeviceIsRemovedAndOneThatCameBackIsLeftAlone) {
    CZTDevice& d = PortDevices[4];  // unit 5
    DeviceParts::Identity(d).m_nPID = 0x76;
    DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_NEUTRALISER;
    std::strcpy(DeviceParts::Identity(d).m_szVersion, "V1.0.7");
    d.EditRecord(0, [&](ParamRecord& rec) { rec = DeviceParts::Params(MainDevices[0]).m_Params[0]; });
    d.SetRecordCount(1);
    TestProgram().Lost.LostDeviceMask = 1u << 4;
    // It came back, or went, while the question was open: left alone, with
    // the reason to tell and an event (its text is the running program's,
    // whose catalogue this fixture has not loaded).
    const struct {
        int32_t state;
        uint16_t why;
    } cameBack[] = {{DEVSTATE_STANDBY, TID_DEVICE_COMM_REESTABLISHED},
                    {DEVSTATE_RUNNING, TID_DEVICE_COMM_REESTABLISHED},
                    {DEVSTATE_RESTARTED, TID_DEVICE_COMM_REESTABLISHED},
                    {DEVSTATE_NOT_CONNECTED, TID_DEVICE_DISCONNECTED}};
    for (const auto& c : cameBack) {
        SCOPED_TRACE(c.state);
        d.SetDevState(c.state);
        d.ActionLog().ClearRecentLines();
        uint16_t why = 0;
        EXPECT_FALSE(RemoveLostDevice(d, true, &why));
        EXPECT_EQ(why, c.why);
        int events = 0;
        for (int i = 0; i < LOG_RECENT_LINES; ++i)
            events += d.ActionLog().GetRecentLine(i).value_or(L"").empty() ? 0 : 1;
        EXPECT_EQ(events, 1);
        EXPECT_EQ(DeviceParts::Identity(d).m_nPID.load(), 0x76);
        EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 1u << 4);
        EXPECT_FALSE(fs::exists(Host("StorageCard/DevData/76_05.par")));
    }

    d.SetDevState(DEVSTATE_LOST);
    EXPECT_TRUE(RemoveLostDevice(d, true));
    EXPECT_TRUE(fs::exists(Host("StorageCard/DevData/76_05.par")));
    EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_NOT_CONNECTED);
    EXPECT_EQ(DeviceParts::Identity(d).m_nPID.load(), 0);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0u);

    // The backplane's bit is its unit; without saving no file is written.
    CZTDevice& bp = MainDevices[0];
    bp.SetDevState(DEVSTATE_LOST);
    TestProgram().Lost.LostBackplaneMask = 1u;
    EXPECT_TRUE(RemoveLostDevice(bp, false));
    EXPECT_EQ(TestProgram().Lost.LostBackplaneMask.load(), 0u);
}

}  // namespace
