/*
 * Copies an update tree from the stick to the panel on a worker thread, logs each entry it
 * installs or skips, and then starts the launcher. OnInitDialog builds the screen and starts the
 * worker, whose passes arrive in WorkStep. WorkStep looks for the stick, lets InstallTree walk the
 * folders recursively, and launches when m_nStepCounter equals its limit, so the launcher starts
 * with or without a stick. The Start button calls StartLauncher directly, without waiting for the
 * install or arming the close timer.
 */
#include "startup/updater/updaterdlg.h"

#include <sys/stat.h>

#include <cwctype>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/ui/window.h"
#include "startup/frame/programstart.h"

namespace {

const wchar_t kSourceRoot[] = L"\\HardDisk\\Update";
const wchar_t kDestinationRoot[] = L"\\Flash";

// A name from the stick becomes part of a path under "\Flash": it must name
// one entry of this folder, nothing above or beside it.
bool IsPlainName(const wchar_t* name) {
    // Refuses "", "." and ".."; a longer name such as "..a" passes. Each character is read only
    // after the one before it proved not to be the terminator.
    if (!name[0] || (name[0] == L'.' && (!name[1] || (name[1] == L'.' && !name[2]))))
        return false;
    for (const wchar_t* p = name; *p; ++p)
        if (*p == L'\\' || *p == L'/' || *p == L':' || *p < 0x20)
            return false;
    return true;
}

// A name as the log shows it: control characters as '?'.
CString ShownName(const wchar_t* name) {
    CString shown(name);
    for (int i = 0; i < shown.GetLength(); ++i)
        if (shown[i] < 0x20 || shown[i] == 0x7F)
            shown.SetAt(i, L'?');
    return shown;
}

// True when the panel path is a symbolic link (not followed).
bool IsLinkOnPanel(LPCTSTR path) {
    // lstat examines the link itself, where stat would report its target. False also covers a path
    // without a host path and an entry that cannot be read, so it does not prove that the entry
    // exists.
    const std::string host = PanelPathToHost(path);
    struct stat st;
    return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool IsUpdaterOwnFile(LPCTSTR name) {
    static const wchar_t own[] = L"OstrelUpdater.exe";
    std::size_t i = 0;
    for (; name[i] && own[i]; ++i)
        if (std::towupper(name[i]) != std::towupper(own[i]))
            return false;
    // Both strings must end together: "OstrelUpdater.ex" leaves the loop with an "e" still unread
    // in own and does not match.
    return !name[i] && !own[i];
}

BEGIN_MESSAGE_MAP(COstrelUpdaterDlg, CCompanionDlg)
ON_BN_CLICKED(IDC_UPDATER_START, OnStartSpot)
ON_BN_CLICKED(IDC_UPDATER_EXIT, OnExitSpot)
END_MESSAGE_MAP()

COstrelUpdaterDlg::COstrelUpdaterDlg()
    : CCompanionDlg(L"OstrelUpdater", L"Ostrel Manager - Updater", UPDATER_LOG_LINES) {}

COstrelUpdaterDlg::~COstrelUpdaterDlg() = default;

void COstrelUpdaterDlg::DoDataExchange(CDataExchange* dx) {
    CCompanionDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_UPDATER_START, m_btnStart);
    DDX_Control(dx, IDC_UPDATER_EXIT, m_btnExit);
}

BOOL COstrelUpdaterDlg::OnInitDialog() {
    InitFrame(false);
    CreateLabelButton(m_btnStart, 5, 2, L"", 18);
    CreateLabelButton(m_btnExit, 735, 2, L"", 18);
    ShowWindow(SW_SHOWNORMAL);
    AddLogLine(L"Wait for HardDisk...");
    // Started last, so that the buttons and the first log line are there before WorkStep can add
    // its own lines.
    StartWorker();
    return TRUE;
}

void COstrelUpdaterDlg::WorkStep() {
    if (!m_bStickFound && PanelPatternMatches(L"\\HardDisk\\*.*")) {
        // The pause counts from before the line is shown: whoever sees the
        // line and moves the clock on moves it past the pause.
        const DWORD found = ui::Now();
        AddLogLine(L"HardDisk found...");
        // When the pause returns false, the pass ends with nothing installed and m_bStickFound
        // still false.
        if (!PauseWorker(UPDATER_STICK_PAUSE_MS, found))
            return;
        // InstallTree checks only the entries it finds inside a folder, so the root itself has to
        // be checked here.
        if (IsLinkOnPanel(kSourceRoot))
            AddLogLine(L"Skip \\HardDisk\\Update (a link): nothing installed");
        else
            InstallTree(L"");
        m_bStickFound = true;
        // Makes the test below true in this same pass, so the launcher follows the install at
        // once.
        m_nStepCounter = UPDATER_STICK_WAIT_PASSES;
    }
    if (m_nStepCounter == UPDATER_STICK_WAIT_PASSES) {
        StartLauncher();
        ArmCloseTimer();
    }
}

// relative is empty for the root and otherwise starts with a backslash. With relative "\App" and
// name "a.dll", from is "\HardDisk\Update\App\a.dll" and to is "\Flash\App\a.dll".
int COstrelUpdaterDlg::InstallTree(const CString& relative, int depth) {
    CString pattern;
    pattern.Format(L"%s%s\\*.*", kSourceRoot, static_cast<LPCTSTR>(relative));
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;  // no update folder: nothing to install
    int installed = 0;
    do {
        // Leaves by break, not return, so that FindClose still runs and the files installed so far
        // are counted.
        if (!Running())
            break;
        const wchar_t* name = data.cFileName;
        CString line;
        if (!IsPlainName(name)) {
            line.Format(L"Skip %s\\%s (name not allowed)", static_cast<LPCTSTR>(relative),
                        static_cast<LPCTSTR>(ShownName(name)));
            AddLogLine(line);
            continue;
        }
        CString from, to, sub;
        from.Format(L"%s%s\\%s", kSourceRoot, static_cast<LPCTSTR>(relative), name);
        to.Format(L"%s%s\\%s", kDestinationRoot, static_cast<LPCTSTR>(relative), name);
        sub.Format(L"%s\\%s", static_cast<LPCTSTR>(relative), name);
        if (IsUpdaterOwnFile(name)) {
            line.Format(L"Skip %s (the updater's own file)", static_cast<LPCTSTR>(sub));
            AddLogLine(line);
            continue;
        }
        // Comes before the folder test, so that a link to a folder is never entered.
        if (IsLinkOnPanel(from)) {
            line.Format(L"Skip %s (a link)", static_cast<LPCTSTR>(sub));
            AddLogLine(line);
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The root is depth 0, so a folder found at depth 15 is still entered as depth 16.
            // Files in that one are installed, but its subfolders are skipped.
            if (depth >= UPDATER_MAX_DEPTH) {
                line.Format(L"Skip %s (too deep)", static_cast<LPCTSTR>(sub));
                AddLogLine(line);
                continue;
            }
            // Every folder the install enters is made as the update has it,
            // an empty one too (an existing folder is fine).
            CreateDirectory(to, nullptr);
            installed += InstallTree(sub, depth + 1);
            continue;
        }
        line.Format(L"Install %s...", static_cast<LPCTSTR>(sub));
        AddLogLine(line);
        CString label;
        label.Format(L"Install %s", static_cast<LPCTSTR>(sub));
        // A file that fails is not counted, and the walk goes on with the next entry.
        if (InstallFromStick(kSourceRoot, sub, to, label))
            ++installed;
    } while (FindNextFile(find, &data));
    FindClose(find);
    return installed;
}

void COstrelUpdaterDlg::StartLauncher() {
    AddLogLine(L"Start OstrelLaunch...");
    StartProgram(L"OstrelLaunch", L"\\Flash\\OstrelLaunch.exe", SW_SHOWNORMAL);
}
