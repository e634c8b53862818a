// ostrel-kill-writers: kill -9 of every writer of the panel's files at random
// moments, then a fresh start as the panel makes it, then a look at the files:
// each must hold its old or its new whole content, no flushed log line may be
// lost or torn, and no temporary file may stay after the start. Run by
// bench/kill-writers.
//   ostrel-kill-writers BUILD_DIR [N]        N kills per writer (default 200)
//
// The writers that run inside Ostrel.exe on an operator's action or as the
// panel runs (main.cfg, a parameter file, the logs, the backup to the stick
// and the restore) are run by this program itself, as the panel's objects do
// them, in a loop until the kill (--write), traced so that the kill lands at
// the end of a random one of its calls that change files; the fresh start is the real
// Ostrel.exe on the headless display, up to its system log being open (its
// start's clean-up and reads are done then), and for the backup also what the
// next backup or restore does first (--recover-backup). The USB export copies
// a 4 MiB log over the stick's earlier copy, killed mostly inside the copy;
// the stick is looked at right after the kill, then after the next export
// (--export-once). Half of the kills that land on a write across a page
// boundary of its file cut it there, as a kill during the write does; a cut
// line must be the unfinished end of its log or be taken out by the next
// start, never closed into a record. The card's writers (.par and the logs)
// run a second time on a small file system of their own (a tmpfs in the
// harness's own mount namespace) that is full as each run starts and has room
// again from a random call on; the backup and the export on a stick that
// runs out of room at a random call. Then the files must still be old or new
// and whole, and each log that holds anything starts with its header;
// flushed lines may be missing (they could not be kept). The updater's copies
// are the real OstrelUpdater.exe installing a stick folder, its fresh start
// the real Kormast.exe; the FTP server's upload is the real DalFtpSvr.exe
// taking a curl upload, its fresh start the server's next start; these are
// killed at a random time within the span of one whole copy or upload.
//
// Each file that must stay whole has its allowed contents in <root>/refs, one
// file each: the file's panel path with '/' as '%' and a suffix ".A" or ".B".
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/logs.h"
#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/paramfiles.h"
#include "device/programstate.h"
#include "device/sysparams.h"
#include "device/ztdevice.h"
#include "devicescreen/panelbackup.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// ---- the writers inside the panel program (child side) -----------------------

constexpr uint8_t PID_BACKPLANE = 0x73;
constexpr unsigned kRecords = 40;

// Tells the harness something on the standard output, one whole line: "R"
// (ready), "C" (a write done) or "F <seq>" (flushed).
void Say(const std::string& line) {
    if (::write(1, line.data(), line.size()) < 0)
        std::_Exit(3);
}

// The panel's device with its link and the backplane and extension box 2
// reporting, as the System screen holds them.
struct PanelObjects {
    ProgramState program;
    PopupRequests popups;
    DeviceLink link{program, popups, TheSettings(), TheUserSession(), TheServiceValues()};
    CZTDevice panel;

    PanelObjects() {
        for (CZTDeviceBackplane& m : link.Tables.MainDevices)
            m.Init();
        for (CZTDevice& d : link.Tables.PortDevices)
            d.Init();
        CCom* none = nullptr;
        WireUnits(link, none);
        for (int unit : {0, 2}) {
            CZTDevice& m = link.Tables.MainDevices[unit];
            DeviceParts::Identity(m).m_nPID = PID_BACKPLANE;
            DeviceParts::Identity(m).m_nDeviceClass = DEVCLASS_BACKPLANE;
            std::strcpy(DeviceParts::Identity(m).m_szVersion, "V1.2.0");
            m.SetRecordCount(kRecords);
        }
        SetValues(100);
        SetupPanelDevice(panel);
        panel.AttachLink(link);
    }
    void SetValues(uint32_t base) {
        for (int unit : {0, 2}) {
            CZTDevice& m = link.Tables.MainDevices[unit];
            std::lock_guard guard(m.ParamLock());
            for (unsigned k = 0; k < kRecords; ++k) {
                m.EditRecord(k, [&](ParamRecord& rec) { rec = ParamRecord{}; });
                m.EditRecord(k, [&](ParamRecord& rec) { rec.QID = static_cast<uint16_t>(120 + k); });
                m.EditRecord(k, [&](ParamRecord& rec) { rec.RD_WR = 3; });
                m.EditRecord(k, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_UINT16; });
                m.EditRecord(k, [&](ParamRecord& rec) { rec.VALUE = base + k + static_cast<uint32_t>(unit); });
            }
        }
    }
};

// A parameter file's content of a unit with values from base.
bool WriteUnitParams(const CString& path, uint32_t base) {
    static std::vector<ParamRecord> records(PARAM_RECORDS_PER_DEVICE);
    for (unsigned k = 0; k < kRecords; ++k) {
        records[k] = ParamRecord{};
        records[k].QID = static_cast<uint16_t>(120 + k);
        records[k].RD_WR = 3;
        records[k].TYPE = PARAM_TYPE_UINT16;
        records[k].VALUE = base + k;
    }
    const ParamFileSource src{"V1.2.0", "Backplane", kRecords, records.data()};
    return WriteParamFile(path, src);
}

std::string Host(const std::string& rel) {
    return GetPanelRoot() + "/" + rel;
}

// The file as one allowed content (refs/<path with % for />.<tag>).
void Keep(const std::string& rel, const char* tag) {
    std::string name = rel;
    std::replace(name.begin(), name.end(), '/', '%');
    fs::create_directories(Host("refs"));
    fs::copy_file(Host(rel), Host("refs/" + name + "." + tag), fs::copy_options::overwrite_existing);
}

void SetLanguage(int language) {
    TheSettings().Language = language;
    WriteMainCfg(TheSettings());
}

const char kLinePad[] = "abcdefghijklmnopqrstuvwxyz0123456789";

const char* const kParFile = "StorageCard/DevData/73_00.par";

// The export's log: on the card, its next content beside it (swapped in
// between two exports), and the stick's earlier copy.
const char* const kExportLog = "StorageCard/LogFiles/Export_01_20261213.Data.csv";
const char* const kExportNext = "StorageCard/Export_01_20261213.Data.csv.next";
const char* const kExportCopy = "HardDisk/LogFiles/Export_01_20261213.Data.csv";
constexpr std::size_t kExportLogBytes = 4u << 20;  // 256 writes of the copy

std::string ExportLogContent(char tag) {
    std::string text;
    for (unsigned long n = 0; text.size() < kExportLogBytes; ++n)
        text += "13-12-2026;10:00:00;" + std::to_string(n) + ";" + tag + ";" + kLinePad + "\r\n";
    return text;
}

// The first files of a writer and their allowed contents.
int Prepare(const std::string& writer) {
    for (const char* dir : {"Flash/Config", "StorageCard/LogFiles", "StorageCard/DevData", "HardDisk"})
        fs::create_directories(Host(dir));
    CreateLogFolder();
    ProbeStorageCard();
    { CSettings settings(TheSettings()); }
    SetLanguage(5);
    Keep("Flash/Config/main.cfg", "A");
    SetLanguage(2);
    Keep("Flash/Config/main.cfg", "B");
    if (writer == "par") {
        const CString path = ParamFilePath(PID_BACKPLANE, 0, false);
        WriteUnitParams(path, 300);
        Keep(kParFile, "A");
        WriteUnitParams(path, 100);
        Keep(kParFile, "B");
    } else if (writer == "backup" || writer == "restore") {
        PanelObjects objects;
        for (uint32_t base : {200u, 100u}) {
            objects.SetValues(base);
            if (!BackupPanelConfig(objects.panel))
                return 1;
            for (const char* f : {"main.cfg", "73_00.par", "73_02.par"})
                Keep(std::string("HardDisk/BackupHMI/") + f, base == 200 ? "A" : "B");
            // A backup first writes the settings as the System screen holds them.
            Keep("Flash/Config/main.cfg", base == 200 ? "backup-A" : "backup-B");
        }
        if (writer == "restore") {
            // The restore loop's two states of main.cfg: the backup's settings
            // taken, then the language changed again.
            if (!RestorePanelConfig(TheSettings(), objects.panel))
                return 1;
            Keep("Flash/Config/main.cfg", "restored");
            SetLanguage(5);
            Keep("Flash/Config/main.cfg", "restored-then-changed");
        }
        // The operator's own files beside the backup.
        fs::create_directories(Host("HardDisk/BackupHMI/sub"));
        std::ofstream(Host("HardDisk/BackupHMI/notes.txt")) << "the operator's notes\n";
        std::ofstream(Host("HardDisk/BackupHMI/sub/keep.txt")) << "the operator's folder\n";
        Keep("HardDisk/BackupHMI/notes.txt", "A");
        Keep("HardDisk/BackupHMI/sub/keep.txt", "A");
    } else if (writer == "export") {
        // The stick holds the earlier copy (A); the card's log is B, its next
        // content A again, and so on.
        fs::create_directories(Host("HardDisk/LogFiles"));
        std::ofstream(Host(kExportCopy), std::ios::binary) << ExportLogContent('A');
        Keep(kExportCopy, "A");
        std::ofstream(Host(kExportLog), std::ios::binary) << ExportLogContent('B');
        std::ofstream(Host(kExportNext), std::ios::binary) << ExportLogContent('A');
        fs::copy_file(Host(kExportLog), Host("refs/HardDisk%LogFiles%Export_01_20261213.Data.csv.B"));
    }
    return 0;
}

// One export cycle as the log-export thread runs it, from the look for the
// stick to its popup; the manual clock's waits pass at once. The result;
// none when the cycle never ended (no log on the card, no stick).
int32_t ExportCycle(CUsbExport& usb) {
    static PopupRequests requests;
    usb.m_nState = USB_STATE_START;
    for (int pass = 0; pass < 1000; ++pass) {
        LogExportPass(usb, requests, nullptr);
        if (usb.m_nState.load() == USB_STATE_WAIT_REMOVAL)
            return usb.m_nResult.load();
    }
    return USB_RESULT_NONE;
}

void UseExportClock() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    UseManualClock(now);
    SetManualSleepAdvances(true);
}

// What the next export does: one cycle; 0 when it copied the logs, else 10
// and its result.
int ExportOnce() {
    UseExportClock();
    CUsbExport usb(TheUserSession());
    const int32_t result = ExportCycle(usb);
    return result == USB_RESULT_COPIED ? 0 : 10 + result;
}

std::wstring LogLine(unsigned long seq) {
    wchar_t text[96];
    std::swprintf(text, std::size(text), L"kill-writers;%010lu;%s\r\n", seq, kLinePad);
    return text;
}

// One writer in a loop until it is killed; "R" once it starts writing. The
// logs say "F <seq>" each time a flush returned with the lines up to seq.
int Write(const std::string& writer, unsigned long first) {
    CreateLogFolder();
    ProbeStorageCard();
    { CSettings settings(TheSettings()); }
    if (writer == "maincfg") {
        Say("R\n");
        for (unsigned i = 0;; ++i) {
            SetLanguage(i % 2 ? 2 : 5);
            Say("C\n");
        }
    }
    if (writer == "par") {
        const CString path = ParamFilePath(PID_BACKPLANE, 0, false);
        Say("R\n");
        for (unsigned i = 0;; ++i) {
            WriteUnitParams(path, i % 2 ? 100 : 300);
            Say("C\n");
        }
    }
    if (writer == "backup" || writer == "restore") {
        PanelObjects objects;
        Say("R\n");
        for (unsigned i = 0;; ++i) {
            if (writer == "backup") {
                objects.SetValues(i % 2 ? 100 : 200);
                BackupPanelConfig(objects.panel);
            } else if (i % 2) {
                RestorePanelConfig(TheSettings(), objects.panel);  // main.cfg of the backup: B
            } else {
                SetLanguage(5);
            }
            Say("C\n");
        }
    }
    if (writer == "export") {
        UseExportClock();
        CUsbExport usb(TheUserSession());
        const std::string log = Host(kExportLog), next = Host(kExportNext);
        Say("R\n");
        for (;;) {
            ExportCycle(usb);
            Say("C\n");
            // The card's log takes its next content in one step.
            ::renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, next.c_str(), RENAME_EXCHANGE);
        }
    }
    // The logs: the system log as the program starts it, a device's action
    // or data log beside it.
    static uint8_t systemBuffer[SYSTEM_LOG_BUFFER_SIZE];
    static uint8_t deviceBuffer[ACTION_LOG_BUFFER_SIZE];
    CActionLog system;
    StartSystemLog(system, systemBuffer);
    CActionLog action;
    CDataLog data;
    CLogBase* log = &system;
    if (writer == "action") {
        action.Init(1, deviceBuffer, ACTION_LOG_BUFFER_SIZE, static_cast<const int*>(nullptr));
        log = &action;
    } else if (writer == "data") {
        data.Init(1, deviceBuffer, DATA_LOG_BUFFER_SIZE, static_cast<const int*>(nullptr));
        log = &data;
    } else if (writer != "system") {
        return 2;
    }
    if (log != &system) {
        log->SetName("KillWriter", PID_BACKPLANE, 1);
        log->Open();
    }
    std::minstd_rand random(static_cast<unsigned>(first));
    Say("R\n");
    for (unsigned long seq = first;; ++seq) {
        const std::wstring line = LogLine(seq);
        if (log == &data)
            data.WriteLineEx(line.c_str(), nullptr);  // a data line goes to its own log only
        else
            log->WriteLine(line.c_str());
        if (random() % 6 == 0) {
            // As the export and the shutdown do: the lines are on the card
            // before they are said flushed.
            WaitForLogsOnCard([log] { log->Flush(); });
            Say("F " + std::to_string(seq) + "\n");
        }
    }
}

// ---- the harness ------------------------------------------------------------

std::string g_self, g_build;

// The harness's own reads and writes close on exec: a program that another
// lane starts meanwhile never keeps a file open (a replaced copy on a small
// stick would keep its room).
std::string ReadAll(const fs::path& p) {
    std::string text;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    return text;
}

void Spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) < 0)
        std::fprintf(stderr, "kill-writers: %s could not be written\n", p.c_str());
    if (fd >= 0)
        ::close(fd);
}

// This process's environment with the given variables set.
std::vector<std::string> MergedEnv(const std::vector<std::string>& env) {
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) {
        const std::string s(*e);
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
            return s.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        });
        if (!replaced)
            envs.push_back(s);
    }
    return envs;
}

// A started program with its standard output on a pipe.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::vector<std::string> envs = MergedEnv(env);
        std::vector<char*> a, e;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const std::string& s : envs)
            e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        if (posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        Kill();
        if (out_ >= 0)
            ::close(out_);
    }
    pid_t Pid() const { return pid_; }
    // The exit code once Ended said so (-1 for a signal or before).
    int Status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    // Waits for a line holding text on the output; false at its end or the time-out.
    bool WaitLine(const std::string& text, std::chrono::milliseconds timeout = 20000ms) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            std::size_t at;
            while ((at = pending_.find('\n')) != std::string::npos) {
                const std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                if (line.find(text) != std::string::npos)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || !Read(static_cast<int>(left)))
                return false;
        }
    }
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    bool Ended(std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

private:
    bool Read(int timeoutMs) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string pending_;
};

std::vector<std::string> PanelEnv(const fs::path& root) {
    return {"OSTREL_ROOT=" + root.string(), "OSTREL_DISPLAY=headless", "OSTREL_COM2=/nonexistent-port",
            "OSTREL_CLOCK=offset"};
}

// One writer's run: its kills and the faults found.
struct Tally {
    std::string name;
    int kills = 0;
    int faults = 0;
    double seconds = 0;  // from the harness's start to the writer's last check
    std::vector<std::string> details;
    std::mutex lock;
    void Fault(const std::string& what) {
        std::lock_guard guard(lock);
        ++faults;
        if (details.size() < 5)
            details.push_back(what);
    }
};

// The files of a root that a finished start leaves none of.
bool IsLeftover(const std::string& name) {
    if (name == "BackupHMI.~new" || name == "BackupHMI.~put" || name == "BackupHMI.~old" || name == "~gone.lst")
        return true;
    if (name.rfind(".~ftp", 0) == 0 && name.size() > 9 && name.compare(name.size() - 4, 4, ".tmp") == 0)
        return true;
    if (name.size() > 10 && name.compare(name.size() - 10, 10, ".~copy.tmp") == 0)
        return true;  // a copy to the stick
    const auto at = name.rfind(".tmp");
    if (at == std::string::npos || at == 0)
        return false;
    const std::string rest = name.substr(at + 4);
    const auto cut = rest.find('_');
    return cut != std::string::npos && cut > 0 && cut + 1 < rest.size() &&
           rest.find_first_not_of("0123456789_") == std::string::npos;
}

// Every file with allowed contents holds one of them; no leftover anywhere
// (unless the leftovers are not looked for yet: what a kill left before the
// next start removes it).
void CheckWhole(const fs::path& root, Tally& tally, int kill, bool leftovers = true) {
    std::map<std::string, std::vector<std::string>> allowed;
    for (const auto& e : fs::directory_iterator(root / "refs")) {
        std::string name = e.path().filename().string();
        name = name.substr(0, name.rfind('.'));
        std::replace(name.begin(), name.end(), '%', '/');
        allowed[name].push_back(ReadAll(e.path()));
    }
    for (const auto& [rel, contents] : allowed) {
        const fs::path p = root / rel;
        // A damaged file is put right after it is counted, so that each kill
        // is judged on its own.
        if (!fs::exists(p)) {
            tally.Fault("kill " + std::to_string(kill) + ": " + rel + " is gone");
            Spit(p, contents.front());
            continue;
        }
        const std::string now = ReadAll(p);
        if (std::find(contents.begin(), contents.end(), now) == contents.end()) {
            tally.Fault("kill " + std::to_string(kill) + ": " + rel + " is neither its old nor its new content (" +
                        std::to_string(now.size()) + " bytes)");
            Spit(p, contents.front());
        }
    }
    if (!leftovers)
        return;
    std::error_code ec;
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == "refs") {
            it.disable_recursion_pending();
            continue;
        }
        if (IsLeftover(it->path().filename().string())) {
            tally.Fault("kill " + std::to_string(kill) + ": " + fs::relative(it->path(), root).string() +
                        " stays after the next start");
            found.push_back(it->path());
            it.disable_recursion_pending();
        }
    }
    for (const fs::path& p : found)
        fs::remove_all(p, ec);
}

// The panel program started afresh up to its system log being open: its
// start's clean-up and reads are done then.
bool StartPanel(const fs::path& root) {
    Child panel({g_build + "/Flash/Ostrel.exe"}, PanelEnv(root));
    const std::string logs = (root / "StorageCard/LogFiles/System_").string();
    const auto end = Clock::now() + 30s;
    const std::string fdDir = "/proc/" + std::to_string(panel.Pid()) + "/fd";
    while (Clock::now() < end) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fdDir, ec)) {
            std::error_code ec2;
            if (fs::read_symlink(e.path(), ec2).string().rfind(logs, 0) == 0)
                return true;
        }
        if (ec)
            return false;  // it ended
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Lays a panel folder: the build's libraries in Flash.
void LayPanel(const fs::path& root) {
    fs::remove_all(root);
    fs::create_directories(root / "Flash");
    for (const auto& e : fs::directory_iterator(fs::path(g_build) / "Flash"))
        if (e.path().extension() == ".dll")
            fs::create_symlink(e.path(), root / "Flash" / e.path().filename());
}

std::mt19937_64& Random() {
    thread_local std::mt19937_64 random(std::random_device{}());
    return random;
}

std::chrono::microseconds RandomDelay(std::chrono::microseconds upTo) {
    return std::chrono::microseconds(std::uniform_int_distribution<long>(0, upTo.count())(Random()));
}

// The lines of the kill-writers in a log file: each flushed one there once,
// in order, whole; a line cut off only as the file's unfinished end.
struct LogCheck {
    std::vector<std::pair<unsigned long, unsigned long>> flushed;  // first, last of each run
    // On a card that was full: flushed lines may be missing (they could not
    // be kept), but each file that holds anything starts with its header,
    // the first line of a file of its kind that the writer made on a card
    // with room (by the kind: System, Action, Data).
    bool lossAllowed = false;
    std::map<std::string, std::string> headers;
};

std::string LogKind(const std::string& name) {
    if (name.rfind("System_", 0) == 0)
        return "System";
    return name.find(".Action.") != std::string::npos ? "Action" : "Data";
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
}

constexpr std::size_t kWholeLine = 13 + 10 + 1 + sizeof kLinePad - 1;

// A line of the kill-writers' form cut short: "kill-writers;<10 digits>;<pad>".
bool IsCutLine(const std::string& line) {
    static const std::string form = "kill-writers;0000000000;" + std::string(kLinePad);
    if (line.size() >= kWholeLine)
        return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool digit = i >= 13 && i < 23;
        if (digit ? (line[i] < '0' || line[i] > '9') : line[i] != form[i])
            return false;
    }
    return true;
}

// The faults found in the file, each counted.
int CheckLogFile(const fs::path& file, const LogCheck& runs, Tally& tally, int kill) {
    const int before = tally.faults;
    const std::string text = ReadAll(file);
    std::vector<unsigned long> seqs;
    std::size_t pos = 0;
    const std::string where = "kill " + std::to_string(kill) + ": " + file.filename().string();
    const auto header = runs.headers.find(LogKind(file.filename().string()));
    if (!text.empty() && header != runs.headers.end() && FirstLine(text) != header->second)
        tally.Fault(where + ": no header before its first line (it begins \"" + FirstLine(text).substr(0, 40) + "\")");
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("kill-writers") == std::string::npos)
            continue;
        const bool whole = line.size() == kWholeLine && IsCutLine(line.substr(0, kWholeLine - 1));
        if (!whole) {
            // Only a line that was never flushed may be cut short, and only
            // as the unfinished end of the file that a killed run left (the
            // next start takes it out); one glued to another is torn, and one
            // that a line end closed is a record of wrong fields.
            if (!IsCutLine(line))
                tally.Fault(where + ": a torn line \"" + line + "\"");
            else if (ended)
                tally.Fault(where + ": a cut line closed into a record \"" + line + "\"");
            continue;
        }
        const unsigned long seq = std::strtoul(line.c_str() + 13, nullptr, 10);
        if (!seqs.empty() && seq <= seqs.back())
            tally.Fault(where + ": line " + std::to_string(seq) + " out of order");
        seqs.push_back(seq);
    }
    std::sort(seqs.begin(), seqs.end());
    if (runs.lossAllowed)
        return tally.faults - before;
    for (const auto& [first, last] : runs.flushed) {
        if (last < first)
            continue;
        const auto from = std::lower_bound(seqs.begin(), seqs.end(), first);
        const auto to = std::upper_bound(seqs.begin(), seqs.end(), last);
        if (static_cast<unsigned long>(to - from) != last - first + 1) {
            tally.Fault(where + ": " + std::to_string(last - first + 1 - static_cast<unsigned long>(to - from)) +
                        " flushed lines of " + std::to_string(first) + ".." + std::to_string(last) + " lost");
            break;
        }
    }
    return tally.faults - before;
}

// A writer of this program run to the exit of its n-th call that changes a
// file (open, write, sync, rename, remove, make or remove a folder, counted
// from its "R" on), where it is killed before its next instruction: a kill
// that lands on each boundary between two steps of a write alike, however
// short the step. n 0: killed at the exit of the call that writes its marks-th line; the calls counted are
// returned, up to its `marks`-th line on the output after "R" (each write
// done or flush). The output lines are kept for the log's flushed mark.
struct TracedRun {
    unsigned long calls = 0;
    unsigned long flushed = 0;
    bool started = false;
};

bool ChangesFiles(long call) {
    switch (call) {
    case SYS_openat:
    case SYS_open:
    case SYS_creat:
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_rmdir:
    case SYS_link:
    case SYS_linkat:
    case SYS_ftruncate:
    case SYS_close:
        return true;
    default:
        return false;
    }
}

// The file position of a descriptor of a process; all ones when unknown.
unsigned long long FilePosition(pid_t pid, int fd) {
    const std::string info = ReadAll("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    return info.rfind("pos:", 0) == 0 ? std::strtoull(info.c_str() + 4, nullptr, 10) : ~0ull;
}

TracedRun RunTraced(const std::vector<std::string>& argv, const std::vector<std::string>& env, unsigned long n,
                    int marks, const std::function<void(unsigned long)>& atCall = nullptr) {
    TracedRun run;
    const std::vector<std::string> envs = MergedEnv(env);
    std::vector<char*> a, e;
    for (const std::string& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string& s : envs)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);  // its threads are waited for as its group
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::dup2(fds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string pending;
    auto drain = [&](int timeoutMs) {
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0) {
            char buf[4096];
            const ssize_t got = ::read(fds[0], buf, sizeof buf);
            if (got <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(got));
            timeoutMs = 0;
        }
        std::size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            if (line == "R")
                run.started = true;
            else if (line.rfind("F ", 0) == 0)
                run.flushed = std::strtoul(line.c_str() + 2, nullptr, 10);
        }
    };
    int status = 0;
    bool alive = ::waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
    if (alive)
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
    // Every thread of the writer is followed (the logs are written on the
    // file layer's own thread): each stop is one thread's, which alone goes
    // on from it; whether a thread is inside a call is its own.
    std::set<pid_t> known{pid}, inCall;
    pid_t tid = pid;
    bool resume = true, ready = false;
    const bool cutInside = Random()() % 2 == 0;
    int marked = 0;
    const auto end = Clock::now() + 30s;
    int signal = 0;
    while (alive) {
        if (resume && ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0 &&
            tid == pid)
            break;
        signal = 0;
        resume = true;
        tid = ::waitpid(-pid, &status, __WALL);
        if (tid <= 0 || (tid == pid && !WIFSTOPPED(status))) {
            alive = false;
            break;
        }
        if (!WIFSTOPPED(status)) {
            inCall.erase(tid);  // a thread that ended
            resume = false;
            continue;
        }
        if ((status >> 16) != 0)
            continue;  // a new thread is told of: the thread that made it goes on
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A new thread's first stop, or a signal the thread gets.
            const bool first = known.insert(tid).second && WSTOPSIG(status) == SIGSTOP;
            signal = WSTOPSIG(status) == SIGTRAP || first ? 0 : WSTOPSIG(status);
            continue;
        }
        known.insert(tid);
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
        const bool exiting = inCall.erase(tid) != 0;
        const long call = static_cast<long>(regs.orig_rax);
        if (!exiting) {
            inCall.insert(tid);
            // Half of the kills that land on a write across a page boundary
            // of its file land inside it: the write ends at the boundary, as a
            // kill during it leaves it.
            if (n > 0 && ready && run.calls + 1 == n && call == SYS_write && regs.rdi != 1 && cutInside) {
                const unsigned long long pos = FilePosition(pid, static_cast<int>(regs.rdi));
                const unsigned long long boundary = (pos / 4096 + 1) * 4096;
                if (pos != ~0ull && pos + regs.rdx > boundary) {
                    regs.rdx = boundary - pos;
                    ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
                }
            }
            continue;
        }
        if (call == SYS_write && regs.rdi == 1) {
            if (ready && n == 0 && ++marked >= marks)
                break;
            ready = true;
        } else if (ready && ChangesFiles(call)) {
            ++run.calls;
            if (n > 0 && run.calls >= n)
                break;
            if (atCall)
                atCall(run.calls);  // the writer waits at the call's exit meanwhile
        }
        if ((run.calls & 63) == 0)
            drain(0);
        if (Clock::now() > end)
            break;
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(-pid, &status, __WALL) > 0) {
    }
    drain(200);
    ::close(fds[0]);
    return run;
}

// Whether the harness has a mount namespace of its own (OwnMountNamespace).
bool g_ownMounts = false;

// A mount namespace of the harness's own, taken before any thread starts: the
// small file systems it mounts are seen by it and its children only, and go
// when it ends, however it ends. Without root, in a user namespace of its own.
bool OwnMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " + uid + " 1";
        std::ofstream("/proc/self/gid_map") << "0 " + gid + " 1";
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A small file system in place of a panel folder (a tmpfs with a size
// limit), which the lane fills to its last page and empties again.
class SmallMedium {
public:
    bool Mount(const fs::path& folder, const std::string& size) {
        fs::create_directories(folder);
        const std::string options = "size=" + size + ",mode=0755";
        if (!g_ownMounts || ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return false;
        at_ = folder;
        return true;
    }
    // A filler file takes every free page.
    void Fill() {
        const int fd = ::open((at_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        static const std::string chunk(64 * 1024, 'f');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    void Free() { ::unlink((at_ / kFiller).c_str()); }
    uint64_t FreeBytes() const {
        struct statvfs v {};
        return ::statvfs(at_.c_str(), &v) == 0 ? static_cast<uint64_t>(v.f_bavail) * v.f_frsize : 0;
    }
    // What it holds is copied beside it for a look (keep), then it goes.
    void Unmount(bool keep) {
        if (at_.empty())
            return;
        std::error_code ec;
        if (keep)
            fs::copy(at_, at_.string() + "-at-end", fs::copy_options::recursive, ec);
        ::umount2(at_.c_str(), MNT_DETACH);
        at_.clear();
    }
    ~SmallMedium() { Unmount(false); }

private:
    static constexpr const char* kFiller = "filler.bin";
    fs::path at_;
};

// A writer inside the panel program: main.cfg, par, backup, restore, action,
// data, system, export. With `full`, the medium it writes is a small file
// system: the card, full as the writer starts and with room again from a
// random one of its calls on; for the backup and the export the stick, which
// runs out of room at a random call (the export's mostly while it copies).
// The room is back for the fresh start after each kill.
void RunPanelWriter(const std::string& writer, const fs::path& root, int kills, Tally& tally, bool full) {
    LayPanel(root);
    const bool stick = writer == "export" || writer == "backup";
    SmallMedium medium;
    if (full && !medium.Mount(root / (stick ? "HardDisk" : "StorageCard"), stick ? "12m" : "8m")) {
        tally.Fault("no small file system could be mounted (root or user namespaces are needed)");
        return;
    }
    const std::vector<std::string> env = PanelEnv(root);
    {
        Child prepare({g_self, "--prepare", writer}, env);
        if (!prepare.Ended(60s)) {
            tally.Fault("the writer's first files were not laid");
            return;
        }
    }
    const bool isLog = writer == "action" || writer == "data" || writer == "system";
    const fs::path logs = root / "StorageCard/LogFiles";
    auto mine = [&](const std::string& name) {
        const bool ofWriter = writer == "system" ? name.rfind("System_", 0) == 0
                                                 : name.find("KillWriter") != std::string::npos ||
                                                       (writer == "action" && name.rfind("System_", 0) == 0);
        return ofWriter && name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0;
    };
    LogCheck runs;
    runs.lossAllowed = full;
    // The calls of a run of a few of its writes set the range of the kills'
    // points; its files, made with room on the card, show the headers.
    const TracedRun calibration = RunTraced({g_self, "--write", writer, "1"}, env, 0, isLog ? 12 : 3);
    const unsigned long range = std::max(calibration.calls, 1ul);
    if (std::getenv("KILL_WRITERS_VERBOSE"))
        std::fprintf(stderr, "kill-writers: %s: kills after 1 to %lu calls that change files\n", writer.c_str(), range);
    if (isLog) {
        for (const auto& e : fs::directory_iterator(logs))
            if (mine(e.path().filename().string()))
                runs.headers.emplace(LogKind(e.path().filename().string()), FirstLine(ReadAll(e.path())));
        fs::remove_all(logs);
        fs::create_directories(logs);
    }
    for (int k = 1; k <= kills; ++k) {
        const unsigned long first = static_cast<unsigned long>(k) * 1000000ul;
        const unsigned long at = std::uniform_int_distribution<unsigned long>(1, range)(Random());
        const unsigned long turn = std::uniform_int_distribution<unsigned long>(1, at)(Random());
        std::function<void(unsigned long)> atCall;
        if (full) {
            if (!stick)
                medium.Fill();
            atCall = [&](unsigned long call) {
                if (call == turn)
                    stick ? medium.Fill() : medium.Free();
            };
        }
        const TracedRun run = RunTraced({g_self, "--write", writer, std::to_string(first)}, env, at, 0, atCall);
        if (full)
            medium.Free();
        if (!run.started) {
            tally.Fault("kill " + std::to_string(k) + ": the writer did not start");
            continue;
        }
        ++tally.kills;
        if (isLog)
            runs.flushed.emplace_back(first, run.flushed ? run.flushed : first - 1);
        // The fresh start: the panel program, and the device's log opened again
        // by the next writer's run; the backup's folder put right by what
        // the next backup or restore does first.
        if (writer == "export") {
            // The stick right after the kill, then what the next export makes of it.
            CheckWhole(root, tally, k, false);
            Child next({g_self, "--export-once"}, env);
            if (!next.Ended(60s))
                tally.Fault("kill " + std::to_string(k) + ": the next export did not end");
            else if (next.Status() != 0)
                tally.Fault("kill " + std::to_string(k) + ": the next export did not copy the logs (result " +
                            std::to_string(next.Status() - 10) + ")");
        } else if (writer != "action" && writer != "data" && !StartPanel(root)) {
            tally.Fault("kill " + std::to_string(k) + ": the panel did not start");
        }
        if (writer == "backup") {
            Child recover({g_self, "--recover-backup"}, env);
            if (!recover.Ended(30s))
                tally.Fault("kill " + std::to_string(k) + ": the backup's recovery did not end");
        }
        // A damaged log is counted once: it goes, and the lines of the runs
        // to come are looked for anew.
        std::vector<fs::path> damaged;
        if (isLog)
            for (const auto& e : fs::directory_iterator(logs))
                if (mine(e.path().filename().string()) && CheckLogFile(e.path(), runs, tally, k) > 0)
                    damaged.push_back(e.path());
        for (const fs::path& p : damaged) {
            fs::rename(p, p.string() + ".damaged");
            runs.flushed.clear();
        }
        CheckWhole(root, tally, k);
        // A small card keeps room for the runs to come: the logs start anew
        // when half of it is taken.
        if (full && isLog && medium.FreeBytes() < (4u << 20)) {
            for (const auto& e : fs::directory_iterator(logs))
                fs::remove(e.path());
        }
    }
    medium.Unmount(tally.faults > 0);
}

// The updater installing a stick's Update folder into Flash, killed; the next
// boot's starter. Several lanes (panel folders) run side by side: each run
// waits for the stick a while first.
std::string Pattern(char tag, std::size_t size) {
    std::string s(size, tag);
    for (std::size_t i = 0; i < size; i += 97)
        s[i] = static_cast<char>('0' + (i / 97) % 10);
    return s;
}

void RunUpdaterLane(const fs::path& root, int kills, Tally& tally) {
    fs::remove_all(root);
    fs::create_directories(root / "Flash");
    fs::create_symlink(fs::path(g_build) / "Flash/OstrelPIDHMI.dll", root / "Flash/OstrelPIDHMI.dll");
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"Ostrel.exe", 6u << 20}, {"Tools/Table.dat", 1u << 20}, {"Notes.txt", 300}};
    for (const auto& [rel, size] : files)
        for (char tag : {'A', 'B'}) {
            std::string name = "Flash/" + rel;
            std::replace(name.begin(), name.end(), '/', '%');
            Spit(root / "refs" / (name + "." + tag), Pattern(tag, size));
        }
    const std::vector<std::string> env = PanelEnv(root);
    auto stick = [&](char tag) {
        for (const auto& [rel, size] : files)
            Spit(root / "HardDisk/Update" / rel, Pattern(tag, size));
    };
    // A whole first install; its copy time sets the window of the kills.
    stick('A');
    auto window = 200000us;
    {
        Child updater({g_build + "/Flash/OstrelUpdater.exe"}, env);
        if (!updater.WaitLine("Install")) {
            tally.Fault("the updater did not install");
            return;
        }
        const auto t0 = Clock::now();
        updater.WaitLine("Start OstrelLaunch");
        window = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0) * 12 / 10;
    }
    for (int k = 1; k <= kills; ++k) {
        stick(k % 2 ? 'B' : 'A');
        {
            Child updater({g_build + "/Flash/OstrelUpdater.exe"}, env);
            if (!updater.WaitLine("Install")) {
                tally.Fault("kill " + std::to_string(k) + ": the updater did not install");
                continue;
            }
            std::this_thread::sleep_for(RandomDelay(window));
            updater.Kill();
            ++tally.kills;
        }
        // The next boot: the starter clears what a copy left before it looks for the stick.
        Child starter({g_build + "/Flash/Kormast.exe"}, env);
        if (!starter.WaitLine("HardDisk found"))
            tally.Fault("kill " + std::to_string(k) + ": the starter did not boot");
        starter.Kill();
        CheckWhole(root, tally, k);
    }
}

// The FTP server taking an upload, killed during it; its next start.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

bool Listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

void RunFtp(const fs::path& root, int kills, Tally& tally) {
    fs::remove_all(root);
    fs::create_directories(root / "StorageCard/LogFiles");
    const std::string server = g_build + "/ftpserver/DalFtpSvr.exe";
    const std::string password = "kill-writers-pass";
    std::string hash;
    {
        // The password's stored form, as the server itself makes it.
        Spit(root / "password.txt", password + "\n");
        const std::string cmd = "'" + server + "' --hash-password < '" + (root / "password.txt").string() + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[512] = {};
        if (p && std::fgets(buf, sizeof buf, p))
            hash = buf;
        if (p)
            ::pclose(p);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
            hash.pop_back();
    }
    Spit(root / "Flash/Config/main.cfg", "Language=0\r\nRemoteUsername=oper\r\nRemotePassword=" + hash + "\r\n");
    for (char tag : {'A', 'B'})
        Spit(root / "refs" / (std::string("StorageCard%upload.bin.") + tag), Pattern(tag, 1u << 20));
    const int port = FreePort();
    std::vector<std::string> env = PanelEnv(root);
    env.push_back("OSTREL_FTP_PORT=" + std::to_string(port));
    env.push_back("OSTREL_FTP_ADDR=127.0.0.1");
    auto start = [&] {
        auto s = std::make_unique<Child>(std::vector<std::string>{server}, env);
        const auto end = Clock::now() + 20s;
        while (!Listening(port) && Clock::now() < end)
            std::this_thread::sleep_for(2ms);
        return s;
    };
    auto upload = [&](char tag) {
        const std::string from = (root / "refs" / (std::string("StorageCard%upload.bin.") + tag)).string();
        return std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/curl", "-sS", "--ftp-port", "-", "--disable-eprt", "--max-time", "30",
                                     "--user", "oper:" + password, "-T", from,
                                     "ftp://127.0.0.1:" + std::to_string(port) + "/upload.bin"},
            std::vector<std::string>{});
    };
    auto running = start();
    const auto t0 = Clock::now();
    if (!upload('A')->Ended(30s) || !fs::exists(root / "StorageCard/upload.bin")) {
        tally.Fault("the first upload did not arrive");
        return;
    }
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0) * 12 / 10;
    for (int k = 1; k <= kills; ++k) {
        auto client = upload(k % 2 ? 'B' : 'A');
        std::this_thread::sleep_for(RandomDelay(window));
        running->Kill();
        ++tally.kills;
        client->Kill();  // a client left waiting for its data connection would wait out its time-out
        running = start();
        if (!Listening(port))
            tally.Fault("kill " + std::to_string(k) + ": the server did not start again");
        CheckWhole(root, tally, k);
    }
}

int Harness(int kills) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-kill-writers-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        return 2;
    const fs::path top = tmpl;
    struct Writer {
        const char* name;
        std::string id;
        bool full = false;  // on a small medium that is full for a while
    };
    const std::vector<Writer> panelWriters = {
        {"main.cfg", "maincfg"},
        {"parameter file (.par)", "par"},
        {"action log", "action"},
        {"data log", "data"},
        {"system log", "system"},
        {"backup to the stick", "backup"},
        {"restore from the stick", "restore"},
        {"USB export over a copy", "export"},
        {".par, full card", "par", true},
        {"action log, full card", "action", true},
        {"data log, full card", "data", true},
        {"system log, full card", "system", true},
        {"backup, full stick", "backup", true},
        {"USB export, full stick", "export", true},
    };
    std::vector<std::unique_ptr<Tally>> tallies;
    for (const Writer& w : panelWriters) {
        tallies.push_back(std::make_unique<Tally>());
        tallies.back()->name = w.name;
    }
    for (const char* name : {"updater's copies into Flash", "FTP server's upload"}) {
        tallies.push_back(std::make_unique<Tally>());
        tallies.back()->name = name;
    }
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    // The panel's writers four at a time (each start of the panel is a
    // second of a processor), the updater's lanes and the FTP server beside them.
    std::atomic<std::size_t> next{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < panelWriters.size();) {
                const Writer& w = panelWriters[i];
                RunPanelWriter(w.id, top / (w.id + (w.full ? "-full" : "")), kills, *tallies[i], w.full);
                tallies[i]->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            }
        });
    Tally& updater = *tallies[panelWriters.size()];
    constexpr int kLanes = 8;
    for (int lane = 0; lane < kLanes; ++lane) {
        const int share = kills / kLanes + (lane < kills % kLanes ? 1 : 0);
        threads.emplace_back([&, lane, share] {
            if (share > 0)
                RunUpdaterLane(top / ("updater" + std::to_string(lane)), share, updater);
            std::lock_guard guard(updater.lock);
            updater.seconds = std::max(updater.seconds, std::chrono::duration<double>(Clock::now() - t0).count());
        });
    }
    threads.emplace_back([&] {
        RunFtp(top / "ftp", kills, *tallies.back());
        tallies.back()->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    });
    for (std::thread& t : threads)
        t.join();
    int faults = 0;
    for (const auto& t : tallies) {
        std::printf("%-30s %5d kills %5d faults  (%.0f s)\n", t->name.c_str(), t->kills, t->faults, t->seconds);
        for (const std::string& d : t->details)
            std::printf("    %s\n", d.c_str());
        faults += t->faults;
    }
    std::printf("kill-writers: %d kills per writer in %.0f s, %d faults (goal: none: %s)\n", kills,
                std::chrono::duration<double>(Clock::now() - t0).count(), faults, faults == 0 ? "met" : "missed");
    if (faults == 0)
        fs::remove_all(top);
    else
        std::printf("kill-writers: the panel folders stay in %s\n", top.c_str());
    return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--prepare") == 0)
        return Prepare(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--write") == 0)
        return Write(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc >= 2 && std::strcmp(argv[1], "--export-once") == 0)
        return ExportOnce();
    if (argc >= 2 && std::strcmp(argv[1], "--recover-backup") == 0) {
        RecoverPanelBackupFolder();
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: ostrel-kill-writers BUILD_DIR [N]\n");
        return 2;
    }
    g_ownMounts = OwnMountNamespace();
    g_self = fs::canonical("/proc/self/exe").string();
    g_build = fs::canonical(argv[1]).string();
    const int kills = argc > 2 ? std::atoi(argv[2]) : 200;
    ::signal(SIGPIPE, SIG_IGN);
    return Harness(kills > 0 ? kills : 200);
}
