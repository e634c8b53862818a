// The operator's paths in the running program, by touch only: the System
// screen's backup of the panel to the USB stick and its restore, the
// versions read again, Standby and Run of all devices and of one, each with
// its effect on the stick's and the panel's files or at the simulated
// devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <iterator>
#include <string>

#include "core/password.h"
#include "core/qids.h"
#include "platform/files.h"
#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "devicescreen/hmisettingsdlg.h"
#include "popups/devicemodepickers.h"
#include "popups/settingpickers.h"
#include "popups/userlogin.h"
#include "popups/valueedit.h"
#include "program_fixture.h"
#include "tests/support/log_text.h"
#include "tests/support/mainscreen_test_access.h"

namespace {

using namespace programtouch;
namespace fs = std::filesystem;

using testsupport::ReadText;

class OperatorPaths : public ProgramTouchTest {
protected:
    // The System screen opened from the Info key, out of a tab's window.
    HWND OpenSystemScreen() {
        if (!WaitFor([&] { return dlg->TabInfoCountdown() <= 0; }))
            return nullptr;
        const POINT p = Centre(::GetDlgItem(main, IDC_INFO));
        ui::Tap(p.x, p.y);
        return ScreenOpened();
    }
    // The device mode every simulated port device was last sent.
    bool AllSentMode(uint8_t mode) {
        bool all = true;
        int seen = 0;
        script.ForEach([&](sim::SimDevice& d) {
            if (d.pid == 0x73)
                return;
            ++seen;
            all = all && (d.controlByte & CONTROL_MODE_MASK) == mode;
        });
        return all && seen == 3;
    }
    uint8_t SentMode(uint8_t pid, uint8_t unit) {
        uint8_t mode = 0;
        script.Change(pid, unit, [&](sim::SimDevice& d) { mode = d.controlByte & CONTROL_MODE_MASK; });
        return mode;
    }
    // The System screen's Information page that shows the record of a QID,
    // reached by the page keys from `page`; its row there, or -1.
    int ShowRecord(HWND sys, int& page, uint32_t qid) {
        for (int pos = 0; pos < PARAM_RECORDS_PER_DEVICE; ++pos) {
            const ParamRecord* r = TestProgram().Refresh.At(pos);
            if (r == nullptr)
                break;
            if (r->QID != qid)
                continue;
            for (; page < pos / ROWS_PER_PAGE + 1; ++page)
                Tap(sys, IDC_DEVSCR_NEXT_PAGE);
            for (; page > pos / ROWS_PER_PAGE + 1; --page)
                Tap(sys, IDC_DEVSCR_PREV_PAGE);
            return pos % ROWS_PER_PAGE;
        }
        return -1;
    }
    // Types on the keyboard in front of `over`, then OK.
    static void TypeOn(HWND over, const std::string& text) {
        HWND keyboard = PopupOver(over);
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(::GetDlgItem(keyboard, IDC_KEYB_BS), nullptr) << "no keyboard";
        CKeybDlg keys;  // only asked which key types a character
        for (char ch : text)
            Tap(keyboard, keys.KeyFor(ch));
        Tap(keyboard, IDC_POPUP_OK);
        EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == over; }));
    }
    // The System screen's backup page, from its first page.
    static void ToBackupPage(HWND sys) {
        Tap(sys, IDC_DEVSCR_TAB_MAINTENANCE);
        Tap(sys, IDC_DEVSCR_NEXT_PAGE);
        Tap(sys, IDC_DEVSCR_NEXT_PAGE);
    }
    // The backup's main.cfg given the date format the panel does not have;
    // that format.
    static int OtherDateFormatInBackup(const std::string& backup) {
        std::string cfg = ReadText(backup + "main.cfg");
        const size_t at = cfg.find("DateFormat=");
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos)
            return -1;
        const int other = TheSettings().DateFormat.load() == 2 ? 1 : 2;
        cfg.replace(at, cfg.find("\r\n", at) - at, "DateFormat=" + std::to_string(other));
        std::ofstream(backup + "main.cfg", std::ios::binary) << cfg;
        return other;
    }
    // Taps OK of the message the popup thread shows over the screen.
    static void Acknowledge(HWND screen) {
        HWND message = PopupOver(screen);
        ASSERT_NE(message, nullptr);
        Tap(message, IDC_POPUP_MSG_OK);
        EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    }
};

TEST_F(OperatorPaths, ThePanelIsBackedUpOnTheStickAndRestoredFromIt) {
    { std::ofstream(root.HostPath("HardDisk/Readme.txt")) << "stick"; }
    // A fresh panel has its settings file once the System screen closed.
    HWND sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    Tap(sys, IDC_DEVSCR_HOME);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    ASSERT_TRUE(fs::exists(root.HostPath("Flash/Config/main.cfg")));
    sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    ToBackupPage(sys);

    // Save: the settings and the backplane's parameters on the stick.
    Tap(sys, IDC_DEVSCR_ACTION0);
    Acknowledge(sys);  // "Config files copied."
    const std::string backup = root.HostPath("HardDisk/BackupHMI/");
    EXPECT_EQ(ReadText(backup + "main.cfg"), ReadText(root.HostPath("Flash/Config/main.cfg")));
    EXPECT_TRUE(fs::exists(backup + "73_00.par"));

    // Restore, from a backup whose date format differs from the panel's.
    const int restored = OtherDateFormatInBackup(backup);
    Tap(sys, IDC_DEVSCR_ACTION0 + 1);
    Acknowledge(sys);  // "Config files restored."
    EXPECT_EQ(TheSettings().DateFormat.load(), restored);
    Tap(sys, IDC_DEVSCR_HOME);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    EXPECT_NE(ReadText(root.HostPath("Flash/Config/main.cfg")).find("DateFormat=" + std::to_string(restored) + "\r\n"),
              std::string::npos);
}

// A backup without a main unit's parameter file (made before that unit was
// added): the restore takes the settings, says "Config files restored." and
// the panel's event log names the file not restored.
TEST_F(OperatorPaths, ARestoreWithAUnitFileMissingSaysTheSettingsAreRestoredAndLogsTheFile) {
    { std::ofstream(root.HostPath("HardDisk/Readme.txt")) << "stick"; }
    HWND sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    ToBackupPage(sys);
    Tap(sys, IDC_DEVSCR_ACTION0);
    Acknowledge(sys);  // "Config files copied."
    const std::string backup = root.HostPath("HardDisk/BackupHMI/");
    ASSERT_TRUE(fs::remove(backup + "73_00.par"));
    const int restored = OtherDateFormatInBackup(backup);

    ui::KeepScreenTexts(true);
    Tap(sys, IDC_DEVSCR_ACTION0 + 1);
    HWND message = PopupOver(sys);
    ASSERT_NE(message, nullptr) << "nothing said after the restore";
    auto shows = [](const std::wstring& part) {
        for (const ui::ScreenMark& m : ui::ScreenMarks())
            if (!m.picture && m.text.find(part) != std::wstring::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return shows(L"Config files restored."); }));
    Tap(message, IDC_POPUP_MSG_OK);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == sys; }));
    EXPECT_EQ(TheSettings().DateFormat.load(), restored);
    // The panel's event log names the file not restored.
    CHMISettingsDlg* screen = MainScreenTestAccess::SystemScreen(*dlg);
    ASSERT_NE(screen, nullptr);
    bool logged = false;
    for (int i = 0; i < LOG_RECENT_LINES; ++i)
        logged = logged || screen->PanelDevice().ActionLog().GetRecentLine(i).value_or(L"").find(
                               L"73_00.par (not in the backup)") != std::wstring::npos;
    EXPECT_TRUE(logged);
    ui::KeepScreenTexts(false);
    Tap(sys, IDC_DEVSCR_HOME);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
}

// The backup holds what the System screen shows, edited and not yet saved
// by closing it (the password as its hash); a restore reads a stick's
// main.cfg as a start reads the panel's own: two keys restore those two, a
// value the panel itself accepts restores; after the restore and Home the
// password is still asked.
TEST_F(OperatorPaths, TheBackupHoldsTheShownSettingsAndEveryBackupRestores) {
    { std::ofstream(root.HostPath("HardDisk/Readme.txt")) << "stick"; }
    HWND sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    Tap(sys, IDC_DEVSCR_SETTINGS);
    int page = 1;
    // The buzzer frequency one step up in the value editor.
    const int frequencyRow = ShowRecord(sys, page, 41);
    ASSERT_GE(frequencyRow, 0);
    const uint16_t frequency = TheSettings().BuzzerFrequency.load();
    Tap(sys, IDC_DEVSCR_EDIT0 + frequencyRow);
    HWND editor = PopupOver(sys);
    ASSERT_NE(editor, nullptr);
    Tap(editor, IDC_VALUE_INC);
    Tap(editor, IDC_POPUP_OK);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == sys; }));
    // An Advanced password typed on the keyboard.
    const int passwordRow = ShowRecord(sys, page, 32);
    ASSERT_GE(passwordRow, 0);
    Tap(sys, IDC_DEVSCR_EDIT0 + passwordRow);
    TypeOn(sys, "4711");

    // Save: the backup holds both, before the screen was closed.
    Tap(sys, IDC_DEVSCR_TAB_MAINTENANCE);
    Tap(sys, IDC_DEVSCR_NEXT_PAGE);
    Tap(sys, IDC_DEVSCR_NEXT_PAGE);
    Tap(sys, IDC_DEVSCR_ACTION0);
    Acknowledge(sys);  // "Config files copied."
    const std::string backup = root.HostPath("HardDisk/BackupHMI/main.cfg");
    const std::string saved = ReadText(backup);
    EXPECT_NE(saved.find("BuzzerFrequency=" + std::to_string(frequency + 1) + "\r\n"), std::string::npos) << saved;
    const size_t at = saved.find("AdvancedPassword=");
    ASSERT_NE(at, std::string::npos);
    const std::string hash = saved.substr(at + 17, saved.find("\r\n", at) - at - 17);
    EXPECT_TRUE(IsPasswordHash(hash)) << hash;
    EXPECT_TRUE(VerifyStoredPassword(hash, "4711"));

    // Stick files the panel reads at a start restore too.
    struct StickFile {
        const char* what;
        std::string text;
        std::function<void()> check;
    };
    const int dateFormat = TheSettings().DateFormat.load(), otherDateFormat = dateFormat == 2 ? 1 : 2;
    const int logLevel = TheSettings().ActLogLevel.load(), otherLogLevel = logLevel == 4 ? 3 : 4;
    std::string comport3 = saved;
    const size_t port = comport3.find("RS485Comport=2\r\n");
    ASSERT_NE(port, std::string::npos);
    comport3.replace(port, std::strlen("RS485Comport=2"), "RS485Comport=3");
    const StickFile files[] = {
        {"two keys",
         "DateFormat=" + std::to_string(otherDateFormat) + "\r\nActLogLevel=" + std::to_string(otherLogLevel) + "\r\n",
         [&] {
             EXPECT_EQ(TheSettings().DateFormat.load(), otherDateFormat);
             EXPECT_EQ(TheSettings().ActLogLevel.load(), otherLogLevel);
             EXPECT_EQ(TheSettings().BuzzerFrequency.load(), frequency + 1);  // every other key kept
             EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Advanced, L"4711"));
         }},
        {"a port the panel accepts", comport3, [] { EXPECT_EQ(TheSettings().RS485Comport.load(), 3); }},
        {"the saved backup", saved,
         [&] {
             EXPECT_EQ(TheSettings().DateFormat.load(), dateFormat);
             EXPECT_EQ(TheSettings().ActLogLevel.load(), logLevel);
             EXPECT_EQ(TheSettings().RS485Comport.load(), 2);
             EXPECT_EQ(TheSettings().BuzzerFrequency.load(), frequency + 1);
         }},
    };
    for (const StickFile& f : files) {
        SCOPED_TRACE(f.what);
        std::ofstream(backup, std::ios::binary | std::ios::trunc) << f.text;
        Tap(sys, IDC_DEVSCR_ACTION0 + 1);
        Acknowledge(sys);  // "Config files restored."
        f.check();
    }

    // Home, then the login: Advanced asks for the password.
    Tap(sys, IDC_DEVSCR_HOME);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    Tap(main, IDC_SETTINGS);
    HWND menu = PopupOver(main);
    ASSERT_NE(menu, nullptr);
    Tap(menu, IDC_USER_ADVANCED);
    TypeOn(main, "4711");
    EXPECT_TRUE(WaitFor([] { return TheUserSession().CurrentUserLevel.load() == USER_LEVEL_ADVANCED; }));
}

// Eight stars typed as the new Expert password are the password: the row
// that shows "********" for the old one tells a typed text by its editor's
// state, not by its text. After Home the old password no longer opens the
// level and the stars do.
TEST_F(OperatorPaths, EightStarsTypedAsTheExpertPasswordAreTheNewPassword) {
    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"old-one")));
    // Eight stars on the keyboard in front of `over`: the upper case of the 8 key.
    const auto typeStars = [](HWND over) {
        HWND keyboard = PopupOver(over);
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(::GetDlgItem(keyboard, IDC_KEYB_BS), nullptr) << "no keyboard";
        Tap(keyboard, IDC_KEYB_CASE);
        for (int i = 0; i < 8; ++i)
            Tap(keyboard, 1086);
        Tap(keyboard, IDC_POPUP_OK);
        ASSERT_TRUE(WaitFor([&] { return !::IsWindow(keyboard) || !::IsWindowVisible(keyboard); }));
    };
    HWND sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    Tap(sys, IDC_DEVSCR_SETTINGS);
    int page = 1;
    const int row = ShowRecord(sys, page, 33);
    ASSERT_GE(row, 0);
    Tap(sys, IDC_DEVSCR_EDIT0 + row);
    typeStars(sys);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == sys; }));
    Tap(sys, IDC_DEVSCR_HOME);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, L"********"));

    // The login: the old password is refused ("Invalid password", and the
    // choice of level again), the stars open the level.
    Tap(main, IDC_SETTINGS);
    HWND menu = PopupOver(main);
    ASSERT_NE(menu, nullptr);
    Tap(menu, IDC_USER_EXPERT);
    HWND keyboard = PopupOver(main);
    ASSERT_NE(keyboard, nullptr);
    CKeybDlg keys;  // only asked which key types a character
    for (char ch : std::string("old-one"))
        Tap(keyboard, keys.KeyFor(ch));
    Tap(keyboard, IDC_POPUP_OK);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(keyboard) || !::IsWindowVisible(keyboard); }));
    HWND refused = PopupOver(main);
    ASSERT_NE(refused, nullptr);
    ASSERT_NE(::GetDlgItem(refused, IDC_POPUP_MSG_OK), nullptr) << "no message";
    EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_NONE);
    Tap(refused, IDC_POPUP_MSG_OK);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(refused) || !::IsWindowVisible(refused); }));
    menu = PopupOver(main);
    ASSERT_NE(menu, nullptr);
    Tap(menu, IDC_USER_EXPERT);
    typeStars(main);
    EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_EXPERT);
}

// The syncs of a settings file held until let go (a slow stick or card).
class SettingsWriteGate {
public:
    SettingsWriteGate() { SetBeforeSyncHook(&Hook); }
    ~SettingsWriteGate() {
        Release();
        SetBeforeSyncHook(nullptr);
    }
    void Hold() {
        std::lock_guard lock(s_lock);
        s_held = true;
    }
    void Release() {
        {
            std::lock_guard lock(s_lock);
            s_held = false;
        }
        s_changed.notify_all();
    }

private:
    static void Hook(const char* hostPath, bool folder) {
        if (folder || std::strstr(hostPath, "main.cfg") == nullptr)
            return;
        std::unique_lock lock(s_lock);
        s_changed.wait(lock, [] { return !s_held; });
    }
    static inline std::mutex s_lock;
    static inline std::condition_variable s_changed;
    static inline bool s_held = false;
};

// Save and Restore HMI settings leave the stick and the settings file to the
// file layer: while the settings file's write is held, the System screen's
// thread goes on (its touches are handled, Home keeps the screen until the
// work is done), and the result's popup comes once the write is let go.
TEST_F(OperatorPaths, SaveAndRestoreLeaveTheScreenGoingWhileTheSettingsAreWritten) {
    { std::ofstream(root.HostPath("HardDisk/Readme.txt")) << "stick"; }
    HWND sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    Tap(sys, IDC_DEVSCR_TAB_MAINTENANCE);
    Tap(sys, IDC_DEVSCR_NEXT_PAGE);
    Tap(sys, IDC_DEVSCR_NEXT_PAGE);
    SettingsWriteGate gate;
    struct Case {
        const char* what;
        int key;
    };
    for (const Case& c :
         {Case{"Save HMI settings", IDC_DEVSCR_ACTION0}, Case{"Restore HMI settings", IDC_DEVSCR_ACTION0 + 1}}) {
        SCOPED_TRACE(c.what);
        gate.Hold();
        const POINT p = Centre(::GetDlgItem(sys, c.key));
        ui::Tap(p.x, p.y);
        EXPECT_TRUE(ui::WaitIdle(3000)) << "the screen's thread waits for the settings file";
        const unsigned frames = ui::FrameSerial();
        Tap(sys, IDC_DEVSCR_HOME);
        EXPECT_TRUE(WaitFor([&] { return ui::FrameSerial() != frames; })) << "the screen draws no more";
        EXPECT_EQ(ui::ModalTop(), sys) << "Home closed the screen while its work ran";
        gate.Release();
        Acknowledge(sys);  // "Config files copied." or "Config files restored."
    }
    EXPECT_TRUE(fs::exists(root.HostPath("HardDisk/BackupHMI/main.cfg")));
    Tap(sys, IDC_DEVSCR_HOME);
    EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
}

TEST_F(OperatorPaths, RereadVersionAsksEveryDeviceForItsVersionAgain) {
    HWND sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    Tap(sys, IDC_DEVSCR_TAB_MAINTENANCE);
    Tap(sys, IDC_DEVSCR_NEXT_PAGE);
    bus.ClearRecorded();
    Tap(sys, IDC_DEVSCR_ACTION0 + 4);
    EXPECT_TRUE(WaitFor(
        [&] {
            return Sent(0x75, QLX_MSGID_GET_VERSION) && Sent(0x76, QLX_MSGID_GET_VERSION) &&
                   Sent(0x89, QLX_MSGID_GET_VERSION);
        },
        30000ms));
}

TEST_F(OperatorPaths, StandbyAndRunOfAllDevicesAndOfOne) {
    HWND sys = OpenSystemScreen();
    ASSERT_NE(sys, nullptr);
    Tap(sys, IDC_DEVSCR_STANDBY);
    EXPECT_TRUE(WaitFor([&] { return AllSentMode(CONTROL_MODE_STANDBY); }, 30000ms)) << "all to standby";
    Tap(sys, IDC_DEVSCR_RUN);
    EXPECT_TRUE(WaitFor([&] { return AllSentMode(CONTROL_MODE_RUN); }, 30000ms)) << "all to run";
    Tap(sys, IDC_DEVSCR_HOME);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));

    // The bar alone, from its own screen's key: to standby and back.
    HWND bar = OpenTile(1);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(WaitFor([this] {
        return (DeviceParts::Status(Tables().PortDevices[1]).m_StatusByte.load() & CONTROL_MODE_MASK) ==
               CONTROL_MODE_RUN;
    }));
    Tap(bar, IDC_DEVSCR_STANDBY_RUN);
    EXPECT_TRUE(WaitFor([&] { return SentMode(0x76, 2) == CONTROL_MODE_STANDBY; }, 30000ms));
    EXPECT_EQ(SentMode(0x89, 3), CONTROL_MODE_RUN) << "the charger keeps running";
    ASSERT_TRUE(WaitFor([this] {
        return (DeviceParts::Status(Tables().PortDevices[1]).m_StatusByte.load() & CONTROL_MODE_MASK) ==
               CONTROL_MODE_STANDBY;
    }));
    Tap(bar, IDC_DEVSCR_STANDBY_RUN);
    EXPECT_TRUE(WaitFor([&] { return SentMode(0x76, 2) == CONTROL_MODE_RUN; }, 30000ms));
}

// The bar's records for the editors: the value editor (display type 4), the
// keyboard (a plain number) and the on/off picker.
class EditPaths : public OperatorPaths {
protected:
    enum Row { ROW_VALUE, ROW_NUMBER, ROW_SWITCH };
    sim::SimDevice MakeBar() override {
        sim::SimDevice bar = SimDevice(0x76, "Bar 2", 0x02, 0);
        const struct {
            uint8_t type, viewAs;
            uint32_t max, value;
        } records[] = {{PARAM_TYPE_UINT16, 4, 100, 50}, {PARAM_TYPE_UINT16, 0, 1000, 7}, {PARAM_TYPE_ONOFF, 0, 1, 0}};
        std::vector<sim::SimParam> params;
        for (int i = 0; i < 3; ++i) {
            sim::SimParam p;
            p.qid = static_cast<uint8_t>(200 + i);  // unknown to the description library
            p.type = records[i].type;
            p.viewAs = records[i].viewAs;
            p.max = records[i].max;
            p.value = records[i].value;
            params.push_back(p);
        }
        params.insert(params.end(), bar.params.begin(), bar.params.end());  // the remote check last
        bar.params = params;
        return bar;
    }
    uint32_t BarValue(int index) {
        uint32_t v = 0;
        script.Change(0x76, 2, [&](sim::SimDevice& d) { v = d.params[static_cast<size_t>(index)].value; });
        return v;
    }
    HWND Editor(HWND screen) { return PopupOver(screen); }
};

TEST_F(EditPaths, ValueEditorKeyboardAndPickerEachReachTheBar) {
    HWND screen = OpenTile(1);
    ASSERT_NE(screen, nullptr);
    Tap(screen, IDC_DEVSCR_SETTINGS);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(screen, IDC_DEVSCR_EDIT0 + ROW_SWITCH)); }));

    // The value editor: three steps up, then OK.
    Tap(screen, IDC_DEVSCR_EDIT0 + ROW_VALUE);
    HWND editor = Editor(screen);
    ASSERT_NE(editor, nullptr);
    for (int i = 0; i < 3; ++i)
        Tap(editor, IDC_VALUE_INC);
    Tap(editor, IDC_POPUP_OK);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    EXPECT_TRUE(WaitFor([&] { return BarValue(ROW_VALUE) == 53; }, 30000ms)) << BarValue(ROW_VALUE);

    // The keyboard: its input cleared, "250" typed, OK.
    Tap(screen, IDC_DEVSCR_EDIT0 + ROW_NUMBER);
    HWND keyboard = Editor(screen);
    ASSERT_NE(keyboard, nullptr);
    Tap(keyboard, IDC_KEYB_CLR);
    CKeybDlg keys;  // only asked which key types a character
    for (char ch : std::string("250"))
        Tap(keyboard, keys.KeyFor(ch));
    Tap(keyboard, IDC_POPUP_OK);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    EXPECT_TRUE(WaitFor([&] { return BarValue(ROW_NUMBER) == 250; }, 30000ms)) << BarValue(ROW_NUMBER);

    // The on/off picker: On.
    Tap(screen, IDC_DEVSCR_EDIT0 + ROW_SWITCH);
    HWND picker = Editor(screen);
    ASSERT_NE(picker, nullptr);
    Tap(picker, COnOffDlg::TheLayout().rows[1].id);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    EXPECT_TRUE(WaitFor([&] { return BarValue(ROW_SWITCH) == 1; }, 30000ms));
}

// A bar of the country version 2 with its operation mode: the control-mode
// picker offers TestMode there from the service level on.
class ModePaths : public OperatorPaths {
protected:
    sim::SimDevice MakeBar() override {
        sim::SimDevice bar = SimDevice(0x76, "Bar 2", 0x02, 0);
        sim::SimParam mode;
        mode.qid = 200;  // unknown to the description library
        mode.type = PARAM_TYPE_UINT8;
        mode.viewAs = 17;
        mode.max = 4;
        mode.value = 0;
        sim::SimParam country;
        country.qid = QID_BAR_COUNTRY;
        country.type = PARAM_TYPE_UINT8;
        country.max = 2;
        country.value = 2;
        bar.params.insert(bar.params.begin(), {mode, country});
        return bar;
    }
    uint32_t BarMode() {
        uint32_t v = 0;
        script.Change(0x76, 2, [&](sim::SimDevice& d) { v = d.params.front().value; });
        return v;
    }
    // The texts drawn on the line of an edit key, the key's own face left out.
    static std::wstring LineOf(HWND screen, int key) {
        RECT k{};
        ::GetWindowRect(::GetDlgItem(screen, key), &k);
        const LONG y = (k.top + k.bottom) / 2;
        std::wstring line;
        for (const ui::ScreenMark& m : ui::ScreenMarks())
            if (!m.picture && m.box.top <= y && y < m.box.bottom && m.box.right <= k.left)
                line += m.text + L"|";
        return line;
    }
    static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
};

TEST_F(ModePaths, ABarSetToTestModeShowsTestModeOnItsRow) {
    ui::KeepScreenTexts(true);
    HWND screen = OpenTile(1);
    ASSERT_NE(screen, nullptr);
    Tap(screen, IDC_DEVSCR_SETTINGS);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(screen, IDC_DEVSCR_EDIT0)); }));
    EXPECT_TRUE(WaitFor([&] { return LineOf(screen, IDC_DEVSCR_EDIT0).find(L"|Fixed|") != std::wstring::npos; }))
        << Narrow(LineOf(screen, IDC_DEVSCR_EDIT0));

    Tap(screen, IDC_DEVSCR_EDIT0);
    HWND picker = PopupOver(screen);
    ASSERT_NE(picker, nullptr);
    const ChoicePickerLayout& rows = CControlModeDlg::TheLayout();
    ASSERT_EQ(rows.rows[4].code, 4);
    Tap(picker, rows.rows[4].id);  // TestMode
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    EXPECT_TRUE(WaitFor([&] { return BarMode() == 4; }, 30000ms)) << BarMode();
    EXPECT_TRUE(WaitFor([&] { return LineOf(screen, IDC_DEVSCR_EDIT0).find(L"|TestMode|") != std::wstring::npos; }))
        << Narrow(LineOf(screen, IDC_DEVSCR_EDIT0));
    ui::KeepScreenTexts(false);
}

}  // namespace
