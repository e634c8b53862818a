// ostrel-gallery: opens every popup, picker and screen of the panel, one
// after the other, on the headless display and writes what the 800 x 480
// screen shows into <out>/<name>.png, so that a reviewer sees every screen
// at once.
//
//   OSTREL_ROOT=<panel folder> ostrel-gallery <out folder>
//
// Each screen runs modally on a thread of its own, as on the panel; once it
// is shown and its thread is idle the frame is written and the screen is
// cancelled. Add a screen to kShots when it exists.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/catalog.h"
#include "device/globals.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/window.h"
#include "popups/messagepopup.h"
#include "popups/settingpickers.h"

namespace {

std::atomic<uint32_t> g_watchedMask{0x00000014};

// Runs dlg modally on its own thread, writes the frame once it is shown.
bool Shoot(CDialog& dlg, const std::string& path)
{
    std::atomic<DWORD> thread{0};
    std::thread runner([&] {
        thread.store(GetCurrentThreadId());
        dlg.DoModal();
    });
    HWND shown = nullptr;
    for (int i = 0; i < 5000 && !shown; ++i) {
        ui::WaitIdle();
        HWND front = ::GetForegroundWindow();
        if (front && ::GetWindowThreadProcessId(front, nullptr) == thread.load() && ::IsWindowVisible(front))
            shown = front;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ui::WaitIdle();
    const bool ok = shown && ui::DumpFramePng(path);
    if (shown)
        ::PostMessage(shown, WM_COMMAND, IDCANCEL, 0);
    runner.join();
    ui::WaitIdle();
    return ok;
}

template <class Dlg> std::function<bool(const std::string&)> Picker(const wchar_t* title, int32_t value)
{
    return [title, value](const std::string& path) {
        Dlg dlg;
        dlg.m_strTitle = title;
        dlg.m_nValue = value;
        return Shoot(dlg, path);
    };
}

struct Shot {
    const char* name;
    std::function<bool(const std::string&)> shoot;
};

const std::vector<Shot>& Shots()
{
    static const std::vector<Shot> shots = {
        // The message and question popups as the popup thread shows them.
        {"popup-message-sdcard",
         [](const std::string& path) {
             CMessagePopupDlg dlg(300, nullptr);
             dlg.m_strTitle = LoadTIDString(1318, 0, 0);
             return Shoot(dlg, path);
         }},
        {"popup-message-invalid-shutdown",
         [](const std::string& path) {
             CMessagePopupDlg dlg;
             dlg.m_strTitle = LoadTIDString(1300, 0, 0);
             return Shoot(dlg, path);
         }},
        {"popup-message-device-lost",
         [](const std::string& path) {
             CMessagePopupDlg dlg(270, nullptr);
             dlg.m_strTitle = LoadTIDString(1903, 0, 0);
             dlg.Watch(&g_watchedMask);
             return Shoot(dlg, path);
         }},
        {"popup-message-params-not-copied",
         [](const std::string& path) {
             CMessagePopupDlg dlg(350, nullptr);
             dlg.m_strTitle = L"Parameters not copied!!!";
             dlg.m_strSecondText.Format(L"%s %u.", LoadTIDString(1334, 0, 0).GetString(), 7u);
             return Shoot(dlg, path);
         }},
        {"popup-question-restore",
         [](const std::string& path) {
             CQuestionPopupDlg dlg;
             dlg.m_strTitle = LoadTIDString(1328, 0, 0);
             dlg.m_strSecondText.Format(L"%s %u (%S).", LoadTIDString(1334, 0, 0).GetString(), 7u, "SENSOR");
             return Shoot(dlg, path);
         }},
        // The setting pickers, each opened on one of its values.
        {"picker-date-format", Picker<CDateFormatDlg>(L"Date format", 1)},
        {"picker-language", Picker<CLanguageDlg>(L"Language", 0)},
        {"picker-message-level", Picker<CMessageLevelDlg>(L"Action log level", 2)},
        {"picker-delay", Picker<CDelayDlg>(L"Realtime screen refresh", 1)},
        {"picker-user-level", Picker<CUserLevelDlg>(L"Standby/Run user level", 3)},
        {"picker-interval", Picker<CIntervalDlg>(L"Measuring interval", 50)},
        {"picker-timeout", Picker<CTimeoutDlg>(L"Invalid shutdown popup time", 5)},
        {"picker-minutes", Picker<CMinutesDlg>(L"Log file time interval", 15)},
        {"picker-on-off", Picker<COnOffDlg>(L"Buzzer", 1)},
        {"picker-yes-no", Picker<CYesNoDlg>(L"Auto close popup", 0)},
    };
    return shots;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: OSTREL_ROOT=<panel> %s <out folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    ui::InitClock(true);
    CCatalogLibs::Acquire();
    AppRunning = 1;
    AppExitRequest = 0;
    int failed = 0;
    for (const Shot& shot : Shots()) {
        const std::string path = (out / (std::string(shot.name) + ".png")).string();
        if (shot.shoot(path)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "ostrel-gallery: %s was not shown\n", shot.name);
            ++failed;
        }
    }
    AppRunning = 0;
    CCatalogLibs::Release();
    return failed == 0 ? 0 : 1;
}
