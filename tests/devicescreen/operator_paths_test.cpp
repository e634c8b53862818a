// The operator's paths in the running program, by touch only: the System
// screen's backup of the panel to the USB stick and its restore, the
// versions read again, Standby and Run of all devices and of one, each with
// its effect on the stick's and the panel's files or at the simulated
// devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/settings.h"
#include "popups/settingpickers.h"
#include "popups/valueedit.h"
#include "program_fixture.h"
#include "tests/support/log_text.h"

namespace {

using namespace programtouch;
namespace fs = std::filesystem;

using testsupport::ReadText;

class OperatorPaths : public ProgramTouchTest {
protected:
    // The System screen opened from the Info key, out of a tab's window.
    HWND OpenSystemScreen() {
        if (!WaitFor([&] { return dlg->m_nTabInfoCountdown.load() <= 0; }))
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
    Tap(sys, IDC_DEVSCR_TAB_MAINTENANCE);
    Tap(sys, IDC_DEVSCR_NEXT_PAGE);
    Tap(sys, IDC_DEVSCR_NEXT_PAGE);

    // Save: the settings and the backplane's parameters on the stick.
    Tap(sys, IDC_DEVSCR_ACTION0);
    Acknowledge(sys);  // "Config files copied."
    const std::string backup = root.HostPath("HardDisk/BackupHMI/");
    EXPECT_EQ(ReadText(backup + "main.cfg"), ReadText(root.HostPath("Flash/Config/main.cfg")));
    EXPECT_TRUE(fs::exists(backup + "73_00.par"));

    // Restore, from a backup whose date format differs from the panel's.
    std::string cfg = ReadText(backup + "main.cfg");
    const size_t at = cfg.find("DateFormat=");
    ASSERT_NE(at, std::string::npos);
    const int before = TheSettings().DateFormat.load();
    const int restored = before == 2 ? 1 : 2;
    cfg.replace(at, cfg.find("\r\n", at) - at, "DateFormat=" + std::to_string(restored));
    std::ofstream(backup + "main.cfg", std::ios::binary) << cfg;
    Tap(sys, IDC_DEVSCR_ACTION0 + 1);
    Acknowledge(sys);  // "Config files restored."
    EXPECT_EQ(TheSettings().DateFormat.load(), restored);
    Tap(sys, IDC_DEVSCR_HOME);
    ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    EXPECT_NE(ReadText(root.HostPath("Flash/Config/main.cfg")).find("DateFormat=" + std::to_string(restored) + "\r\n"),
              std::string::npos);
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
    ASSERT_TRUE(WaitFor(
        [this] { return (Tables().PortDevices[1].m_StatusByte.load() & CONTROL_MODE_MASK) == CONTROL_MODE_RUN; }));
    Tap(bar, IDC_DEVSCR_STANDBY_RUN);
    EXPECT_TRUE(WaitFor([&] { return SentMode(0x76, 2) == CONTROL_MODE_STANDBY; }, 30000ms));
    EXPECT_EQ(SentMode(0x89, 3), CONTROL_MODE_RUN) << "the charger keeps running";
    ASSERT_TRUE(WaitFor(
        [this] { return (Tables().PortDevices[1].m_StatusByte.load() & CONTROL_MODE_MASK) == CONTROL_MODE_STANDBY; }));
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

}  // namespace
