// Shared helpers of the companion-program tests: a panel folder with the
// splash library, small test programs that note their start, and a dialog run
// modally on a thread of its own (as the program's main thread would).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/testroot.h"
#include "platform/ui/window.h"
#include "startup/frame/programstart.h"
#include "tests/platform/ui/manual_clock_test.h"
#include "tests/support/wait_for.h"
#include "widgets/membmp.h"

namespace companiontest {

namespace fs = std::filesystem;

// A companion-program test: on the manual clock, with the companion
// programs' build set as their application object sets it (picture 20000 is
// the splash picture); both are undone after the test.
class CompanionTest : public ManualClockTest {
protected:
    CompanionTest() {
        SetCompanionBuild(true);
        // For the gallery's texts.csv: the texts each drawn screen shows.
        if (const char* gallery = std::getenv("OSTREL_GALLERY_DIR"); gallery && *gallery)
            ui::KeepScreenTexts(true);
    }
    ~CompanionTest() override {
        SetCompanionBuild(false);
        ui::KeepScreenTexts(false);
    }
};

inline std::string ReadHost(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHost(const std::string& host, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << text;
    chmod(host.c_str(), mode);
}

template <class Pred> bool WaitUntil(Pred pred, std::chrono::milliseconds limit = testsupport::kWaitLimit) {
    return testsupport::WaitFor(pred, limit);
}

class Panel {
public:
    explicit Panel(bool stick = false) {
        if (stick)
            Stick();
        fs::copy_file(fs::path(OSTREL_BINARY_DIR) / "Flash" / "OstrelPIDHMI.dll", Host("Flash/OstrelPIDHMI.dll"));
    }
    // A USB stick: its folder with a file on it (an empty stick counts as none).
    void Stick() { WriteHost(Host("HardDisk/Readme.txt"), "stick"); }
    std::string Host(const std::string& relative) const { return root_.HostPath(relative); }
    // A program that notes "<file name> <show command> <tag>" in started.txt
    // and, with hold, runs until Release().
    void Program(const std::string& relative, const std::string& tag = "", bool hold = false) {
        ProgramScript(relative, tag, hold, "");
    }
    // The same showing a window with the title (in the panel's window table)
    // until Release().
    void WindowProgram(const std::string& relative, const std::string& title, const std::string& tag = "") {
        ProgramScript(relative, tag, true, title);
    }
    void ProgramScript(const std::string& relative, const std::string& tag, bool hold, const std::string& title) {
        std::string script =
            "#!/bin/sh\necho \"$(basename \"$0\") $OSTREL_SHOW " + tag + "\" >> \"$OSTREL_ROOT/started.txt\"\n";
        if (!title.empty())
            script += "stat=$(cat /proc/$$/stat); rest=${stat##*) }; set -- $rest\n"
                      "w=\"$OSTREL_ROOT/.run/windows\"; mkdir -p -m 700 \"$OSTREL_ROOT/.run\" \"$w\"\n"
                      "printf '%s %s\\n%s\\n' $$ \"${20}\" '" +
                      title + "' > \"$w/$$-1.tmp\" && mv \"$w/$$-1.tmp\" \"$w/$$-1\"\n";
        if (hold)
            script += "while [ -e \"$OSTREL_ROOT/hold\" ]; do sleep 0.02; done\n";
        WriteHost(Host(relative), script, 0755);
        if (hold)
            WriteHost(Host("hold"), "x");
    }
    void Release() { fs::remove(Host("hold")); }
    std::vector<std::string> Started() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadHost(Host("started.txt")));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool WaitStarted(std::size_t n) const {
        return WaitUntil([&] { return Started().size() >= n; });
    }
    // The programs a test started end before the next test begins (they would
    // count as still starting there).
    ~Panel() {
        Release();
        WaitUntil([] {
            for (const auto& r : StartsMade())
                if (IsStartedProgramRunning(r.pid))
                    return false;
            return true;
        });
    }

private:
    TempPanelRoot root_{L"\\Flash", L"\\StorageCard"};
};

// The top-level window shown by the dialog's thread.
template <class Dialog> class Running {
public:
    Running() {
        thread_ = std::thread([this] {
            dlg_.DoModal();
            ended_ = true;
        });
        WaitUntil([&] {
            ui::WaitIdle();
            HWND top = ::GetForegroundWindow();
            if (top && ::IsWindowVisible(top))
                hwnd_ = top;
            return hwnd_ != nullptr;
        });
        ui::WaitIdle();
    }
    ~Running() {
        if (!ended_ && ::IsWindow(hwnd_))
            ::PostMessage(hwnd_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    Dialog& Dlg() { return dlg_; }
    HWND Hwnd() const { return hwnd_; }
    bool Ended() const { return ended_; }
    bool WaitEnded() {
        return WaitUntil([&] {
            ui::WaitIdle();
            return ended_.load();
        });
    }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
    RECT Rect(int id) const {
        RECT r{};
        ::GetWindowRect(Item(id), &r);
        return r;
    }
    void TapItem(int id) {
        const RECT r = Rect(id);
        ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ui::WaitIdle();
    }

private:
    Dialog dlg_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    HWND hwnd_ = nullptr;
};

// The starts made since a mark.
class StartsSince {
public:
    StartsSince() : mark_(StartsMade().size()) {}
    std::vector<std::wstring> Titles() const {
        std::vector<std::wstring> t;
        const auto all = StartsMade();
        for (std::size_t i = mark_; i < all.size(); ++i)
            t.push_back(std::wstring(all[i].title));
        return t;
    }
    std::vector<StartRecord> Records() const {
        const auto all = StartsMade();
        return std::vector<StartRecord>(all.begin() + static_cast<long>(mark_), all.end());
    }

private:
    std::size_t mark_;
};

// Writes the screen as a PNG for the gallery: <name>.png in
// OSTREL_GALLERY_DIR (scripts/gallery sets it; its texts go to texts.csv
// there), else in build/gallery.
inline void DumpGallery(const std::string& name) {
    const char* chosen = std::getenv("OSTREL_GALLERY_DIR");
    const fs::path dir = chosen && *chosen ? fs::path(chosen) : fs::path(OSTREL_BINARY_DIR) / "gallery";
    fs::create_directories(dir);
    ui::WaitIdle();
    const std::string png = (dir / (name + ".png")).string();
    if (chosen && *chosen)
        ui::DumpFrameWithTexts(png, (dir / "texts.csv").string());
    else
        ui::DumpFramePng(png);
}

}  // namespace companiontest
