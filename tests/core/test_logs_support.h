// Helpers of the log, catalogue and parameter tests: a panel folder of the
// test's own, the manual clock, file contents and the trace text.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/logs.h"
#include "core/settings.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testroot.h"
#include "test_settings_support.h"

// The manual clock at a local time.
inline void SetTestClock(int year, int month, int day, int hour, int minute, int second) {
    const SYSTEMTIME st = testsupport::Time(year, month, day, hour, minute, second);
    if (IsManualClock())
        SetManualClock(st);
    else
        UseManualClock(st);
}

namespace testsupport {

// Files and folders as the card holds them once it has caught up.
inline bool HostFileExists(const std::string& path) {
    WaitForFileSyncs();
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The names of a folder's entries, sorted: a folder's own order depends on
// the file system (tmpfs lists the newest first), the trace files' names
// (Ostrel_<date>_<time>.log) sort in the order they were opened.
inline std::vector<std::string> ListHostDir(const std::string& dir) {
    std::vector<std::string> names;
    WaitForFileSyncs();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// A panel folder of the test's own with a storage card and its log folder,
// the trace on (the card probed), and the settings at program start.
class TempPanel {
public:
    TempPanel() : root_({L"\\Flash", L"\\StorageCard", L"\\StorageCard\\LogFiles"}) {
        ResetTraceForTest();
        ResetSettingsForTest();
        ProbeStorageCard();
    }
    ~TempPanel() {
        CloseTraceFile();
        ResetTraceForTest();
        ResetSettingsForTest();
    }
    const std::string& Root() const { return root_.Host(); }
    std::string LogDir() const { return root_.HostPath("StorageCard/LogFiles"); }
    std::string Log(const std::string& name) const { return ReadHostFile(LogDir() + "/" + name); }
    bool LogExists(const std::string& name) const { return HostFileExists(LogDir() + "/" + name); }
    // Everything traced so far.
    std::string TraceText() const {
        std::string all;
        for (const std::string& n : TraceFileNames())
            all += ReadHostFile(LogDir() + "/" + n);
        return all;
    }
    // What was traced since the last call (since the folder was made at the
    // first), file by file: the bytes of each trace file past those seen of
    // it, whole lines as the trace writes them (each begins with its CR LF),
    // the files in the order they were first seen. Never an offset into all
    // files together: the clock set back a day opens a file that sorts before
    // the one seen, and its lines grow in the middle of them. A file made
    // again at its name is read from its start.
    std::string NewTraceText() {
        std::string fresh;
        const std::vector<std::string> names = TraceFileNames();
        for (const std::string& n : names)
            if (std::none_of(traceSeen_.begin(), traceSeen_.end(), [&](const SeenTrace& s) { return s.name == n; }))
                traceSeen_.push_back({n, 0, 0, {}});
        for (SeenTrace& s : traceSeen_) {
            struct stat st;
            const std::string path = LogDir() + "/" + s.name;
            if (::stat(path.c_str(), &st) != 0)
                continue;
            const std::string text = ReadHostFile(path);
            const bool same = st.st_dev == s.dev && st.st_ino == s.ino && text.compare(0, s.text.size(), s.text) == 0;
            fresh += text.substr(same ? s.text.size() : 0);
            s = {s.name, st.st_dev, st.st_ino, text};
        }
        return fresh;
    }

private:
    // The trace files, once the file layer has written what the trace holds
    // (the file layer's thread traces too).
    std::vector<std::string> TraceFileNames() const {
        WaitForFileSyncs();
        FlushTrace();
        std::vector<std::string> names;
        for (const std::string& n : ListHostDir(LogDir()))  // waits for the flushed lines
            if (n.rfind("Ostrel_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0)
                names.push_back(n);
        return names;
    }
    struct SeenTrace {
        std::string name;
        dev_t dev;
        ino_t ino;
        std::string text;  // what was seen of it
    };

    TempPanelRoot root_;
    std::vector<SeenTrace> traceSeen_;  // in the order first seen
};

// A test's panel folder with the system log named and open on the 13th of
// December 2026, 10:00, the semicolon header the default.
class SystemLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetTestClock(2026, 12, 13, 10, 0, 0);
        TheLogState().SystemLog.store(&system_);
        SetDefaultCsvHeader(ActionCsvHeaderSemicolon);
        system_.Init(SYSTEM_LOG_INSTANCE, systemBuffer_, sizeof(systemBuffer_), static_cast<const int*>(nullptr));
        system_.SetName("System", PID_PANEL, 0);
        system_.Open();
    }
    void TearDown() override {
        system_.Close();
        TheLogState().SystemLog.store(nullptr);
        SetDefaultCsvHeader(L"");
    }
    std::string SystemFile(const char* day = "20261213") {
        return panel_.Log(std::string("System_") + day + ".Action.csv");
    }

    TempPanel panel_;
    uint8_t systemBuffer_[SYSTEM_LOG_BUFFER_SIZE];
    CActionLog system_;
};

}  // namespace testsupport
