#include "devicescreen/panelbackup.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/paramfiles.h"
#include "device/sysparams.h"
#include "device/ztdevice.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "core/productid.h"

namespace {

constexpr wchar_t kLiveMainCfg[] = L"\\Flash\\Config\\main.cfg";
constexpr wchar_t kMainCfgName[] = L"main.cfg";
// The file of a staged backup that names the previous backup's files that go.
constexpr wchar_t kRemovalList[] = L"~gone.lst";

std::atomic<PanelBackupStepHook> g_stepHook{nullptr};

void Step(const char* step) {
    if (PanelBackupStepHook hook = g_stepHook.load(std::memory_order_acquire))
        hook(step);
}

CString Join(LPCTSTR folder, LPCTSTR name) {
    CString path;
    path.Format(L"%s\\%s", folder, name);
    return path;
}

CString UnitFileName(uint8_t pid, unsigned unit) {
    CString name;
    name.Format(L"%02X_%02u.par", static_cast<unsigned>(pid), unit);
    return name;
}

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

// A name of the backup's own files: main.cfg and the parameter files of the
// five main units ("%02X_%02u.par", units 0..4).
bool IsBackupFileName(const CString& name) {
    if (name.CompareNoCase(kMainCfgName) == 0)
        return true;
    return name.GetLength() == 9 && IsHexDigit(name[0]) && IsHexDigit(name[1]) && name[2] == L'_' && name[3] == L'0' &&
           name[4] >= L'0' && name[4] < L'0' + MAIN_UNIT_COUNT && name.Mid(5).CompareNoCase(L".par") == 0;
}

// What a file of the staging or ready folder is; `stopped` when it is the
// temporary file of a write that was stopped.
enum class Staged { Other, BackupFile, RemovalList };
Staged StagedKind(CString name, bool& stopped) {
    stopped = IsAtomicTempName(name);
    if (stopped)
        name = name.Left(static_cast<int>(name.view().rfind(L".tmp")));
    if (name.CompareNoCase(kRemovalList) == 0)
        return Staged::RemovalList;
    return IsBackupFileName(name) ? Staged::BackupFile : Staged::Other;
}

struct Entry {
    CString name;
    bool folder;
};

std::vector<Entry> ListFolder(LPCTSTR folder) {
    std::vector<Entry> out;
    WIN32_FIND_DATA fd{};
    HANDLE h = FindFirstFile(Join(folder, L"*.*"), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do {
        out.push_back({CString(fd.cFileName), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFile(h, &fd));
    FindClose(h);
    return out;
}

bool Exists(LPCTSTR path) {
    return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool SameContent(LPCTSTR a, LPCTSTR b) {
    std::string x, y;
    return ReadWholeFile(a, x) && ReadWholeFile(b, y) && x == y;
}

// The first failure of a sequence of steps: what failed and the system's code.
struct FirstFailure {
    CString detail;
    DWORD error = 0;
    bool failed = false;

    void Note(const CString& what) {
        const DWORD e = GetLastError();
        if (!failed)
            *this = {what, e, true};
    }
};

// A staging folder that did not become a backup: its files (those the
// backup wrote and any write stopped in it) go, then the folder when it is
// empty. The previous backup was never touched.
void RemoveStaged(LPCTSTR folder) {
    for (const Entry& e : ListFolder(folder)) {
        bool stopped = false;
        if (e.folder || StagedKind(e.name, stopped) == Staged::Other)
            continue;
        Step("staging: remove a file");
        DeleteFile(Join(folder, e.name));
    }
    Step("staging: remove the folder");
    RemoveDirectory(folder);
}

// The previous backup's files that the ready backup's list names go, then
// the list.
bool RemoveListed(const CString& list, FirstFailure& failure) {
    std::string text;
    if (!ReadWholeFile(list, text, 4096)) {
        failure.Note(list);
        return false;
    }
    bool whole = true;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const CString name(Cp1252ToWide(std::string_view(text).substr(pos, end - pos)));
        pos = end + 1;
        const CString path = Join(PANEL_BACKUP_FOLDER, name);
        if (!IsBackupFileName(name) || !FileExists(path))
            continue;
        Step("ready: remove a previous file");
        if (!DeleteFile(path)) {
            failure.Note(path);
            whole = false;
        }
    }
    if (!whole)
        return false;
    Step("ready: remove the list");
    if (!DeleteFile(list)) {
        failure.Note(list);
        return false;
    }
    return true;
}

// The ready backup takes the previous one's place, file by file: each file
// replaces the previous backup's file of its name, and the files its list
// names go. Every step can be done again, so a stopped one is finished by
// running this again. The backup folder's other files and folders stay.
bool PutReadyInPlace(FirstFailure& failure) {
    Step("ready: create the backup folder");
    if (!CreateDirectory(PANEL_BACKUP_FOLDER, nullptr) && !DirectoryExists(PANEL_BACKUP_FOLDER)) {
        failure.Note(PANEL_BACKUP_FOLDER);
        return false;
    }
    bool whole = true;
    for (const Entry& e : ListFolder(PANEL_BACKUP_READY)) {
        bool stopped = false;
        const Staged kind = e.folder ? Staged::Other : StagedKind(e.name, stopped);
        if (kind == Staged::Other)
            continue;
        const CString from = Join(PANEL_BACKUP_READY, e.name);
        if (stopped) {
            Step("ready: remove a stopped write");
            DeleteFile(from);
            continue;
        }
        if (kind == Staged::RemovalList) {
            whole = RemoveListed(from, failure) && whole;
            continue;
        }
        const CString to = Join(PANEL_BACKUP_FOLDER, e.name);
        if (FileExists(to)) {
            Step("ready: remove the previous file");
            if (!DeleteFile(to)) {
                failure.Note(to);
                whole = false;
                continue;
            }
        }
        Step("ready: move the file");
        if (!MoveFile(from, to)) {
            failure.Note(to);
            whole = false;
        }
    }
    if (!whole)
        return false;
    Step("ready: remove the folder");
    if (!RemoveDirectory(PANEL_BACKUP_READY)) {
        failure.Note(PANEL_BACKUP_READY);
        return false;
    }
    return true;
}

// The previous backup that an earlier program moved aside while a new backup
// took the folder's place: put back when the folder is missing, else its
// files and folders move into the new backup, except the previous backup's
// own files (replaced by the new ones) and files the new backup holds the
// same; whatever would replace something of the new backup stays aside.
void PutReplacedBack() {
    if (!DirectoryExists(PANEL_BACKUP_FOLDER)) {
        Trace("[PANEL_BACKUP][PREVIOUS_BACKUP_PUT_BACK]");
        Step("aside: put the folder back");
        MoveFile(PANEL_BACKUP_REPLACED, PANEL_BACKUP_FOLDER);
        return;
    }
    for (const Entry& e : ListFolder(PANEL_BACKUP_REPLACED)) {
        const CString from = Join(PANEL_BACKUP_REPLACED, e.name);
        const CString to = Join(PANEL_BACKUP_FOLDER, e.name);
        if (!e.folder && IsBackupFileName(e.name)) {
            Step("aside: remove a previous file");
            DeleteFile(from);
        } else if (!Exists(to)) {
            Step("aside: move into the backup");
            MoveFile(from, to);
        } else if (!e.folder && SameContent(from, to)) {
            Step("aside: remove a copy");
            DeleteFile(from);
        } else {
            Trace("[PANEL_BACKUP][KEPT_ASIDE][%S]", e.name.GetString());
        }
    }
    Step("aside: remove the folder");
    RemoveDirectory(PANEL_BACKUP_REPLACED);
}

CString SystemError(DWORD error) {
    CString cause;
    cause.Format(L"error %u", static_cast<unsigned>(error));
    return cause;
}

// The event of a failure: what was not done, the file, and why.
void Failed(CZTDevice& panel, const wchar_t* what, const CString& detail, const CString& cause) {
    CString text;
    text.Format(L"%s: %s (%s)", what, detail.GetString(), cause.GetString());
    Trace("[PANEL_BACKUP][%S]", text.GetString());
    panel.AddEvent(EVENT_WRN, text);
}

CString RestoreCause(const MainCfgRestoreResult& result) {
    switch (result.outcome) {
    case MainCfgRestoreOutcome::Unreadable:
    case MainCfgRestoreOutcome::NotWritten:
        return SystemError(result.error);
    case MainCfgRestoreOutcome::TooLarge:
        return L"larger than a settings file";
    case MainCfgRestoreOutcome::NoSettings:
        return L"no setting in it";
    case MainCfgRestoreOutcome::HashFailed:
        return L"a password could not be hashed";
    case MainCfgRestoreOutcome::Restored:
        break;
    }
    return CString();
}

}  // namespace

void SetPanelBackupStepHook(PanelBackupStepHook hook) {
    g_stepHook.store(hook, std::memory_order_release);
}

void RecoverPanelBackupFolder() {
    if (DirectoryExists(PANEL_BACKUP_READY)) {
        Trace("[PANEL_BACKUP][READY_BACKUP_PUT_IN_PLACE]");
        FirstFailure failure;
        PutReadyInPlace(failure);
    }
    if (DirectoryExists(PANEL_BACKUP_STAGING))
        RemoveStaged(PANEL_BACKUP_STAGING);
    if (DirectoryExists(PANEL_BACKUP_REPLACED))
        PutReplacedBack();
}

bool BackupPanelConfig(CZTDevice& panel) {
    panel.StoreSysParams();
    return BackupPanelConfigFiles(panel);
}

bool BackupPanelConfigFiles(CZTDevice& panel) {
    constexpr const wchar_t* kWhat = L"Config files not copied";
    // The backup holds the settings the screen shows, as closing it writes them.
    Step("settings: write main.cfg");
    if (!WriteMainCfg(panel.LinkSettings())) {
        Failed(panel, kWhat, kLiveMainCfg, SystemError(GetLastError()));
        return false;
    }
    RecoverPanelBackupFolder();
    Step("staging: create the folder");
    if (!CreateDirectory(PANEL_BACKUP_STAGING, nullptr)) {
        Failed(panel, kWhat, PANEL_BACKUP_STAGING, SystemError(GetLastError()));
        return false;
    }
    auto fail = [&panel](const CString& detail) {
        const DWORD error = GetLastError();
        Failed(panel, kWhat, detail, SystemError(error));
        RemoveStaged(PANEL_BACKUP_STAGING);
        return false;
    };

    Step("staging: copy main.cfg");
    if (!CopyFileWhole(kLiveMainCfg, Join(PANEL_BACKUP_STAGING, kMainCfgName)))
        return fail(kMainCfgName);
    std::vector<CString> written{kMainCfgName};
    for (int i = 0; i < MAIN_UNIT_COUNT; ++i) {
        CZTDevice* unit = panel.UnitTableDevice(i);
        // A main unit that never reported its product id has nothing to back up.
        if (unit == nullptr || unit->Snapshot().pid == 0)
            continue;
        const DeviceSnapshot shown = unit->Snapshot();
        const CString name = UnitFileName(shown.pid, shown.unit);
        Step("staging: write a unit's file");
        if (!unit->SaveParamsCopy(Join(PANEL_BACKUP_STAGING, name)))
            return fail(name);
        written.push_back(name);
    }
    // No file of an earlier configuration stays behind: the previous backup's
    // files of the main units (product id 0x73, or 0 for units that were not
    // connected) that this one has not written go, by its list.
    std::string removals;
    for (unsigned unit = 0; unit < MAIN_UNIT_COUNT; ++unit) {
        for (uint8_t pid : {PID_BACKPLANE, uint8_t{0}}) {
            const CString name = UnitFileName(pid, unit);
            if (std::none_of(written.begin(), written.end(),
                             [&name](const CString& w) { return w.CompareNoCase(name) == 0; }))
                removals += WideToCp1252(name.view()) + "\r\n";
        }
    }
    Step("staging: write the removal list");
    if (!WriteFileAtomic(Join(PANEL_BACKUP_STAGING, kRemovalList), removals.data(), removals.size()))
        return fail(kRemovalList);

    // Whole: the staging folder becomes the ready backup, then takes the
    // previous one's place (a stop from here on is finished by the recovery).
    Step("staging: ready");
    if (!MoveFile(PANEL_BACKUP_STAGING, PANEL_BACKUP_READY))
        return fail(PANEL_BACKUP_READY);
    FirstFailure failure;
    if (!PutReadyInPlace(failure)) {
        Failed(panel, kWhat, failure.detail, SystemError(failure.error));
        return false;
    }
    panel.Link().ProgramPopups().PostPopupRequest(POPUP_REQUEST_CONFIG_COPIED);
    return true;
}

bool RestorePanelConfig(PanelSettings& settings, CZTDevice& panel) {
    const bool whole = RestorePanelConfigFiles(settings, panel);
    panel.LoadSysParams();
    return whole;
}

bool RestorePanelConfigFiles(PanelSettings& settings, CZTDevice& panel) {
    RecoverPanelBackupFolder();
    bool whole = true;
    const CString cfg = Join(PANEL_BACKUP_FOLDER, kMainCfgName);
    const MainCfgRestoreResult restored = RestoreMainCfgFrom(settings, cfg);
    if (restored.outcome != MainCfgRestoreOutcome::Restored) {
        // The live settings and main.cfg stay as they are.
        const bool live = restored.outcome == MainCfgRestoreOutcome::NotWritten;
        Failed(panel, L"Settings not restored", live ? CString(kLiveMainCfg) : cfg, RestoreCause(restored));
        whole = false;
    }

    // A unit's file missing or damaged in the backup (one made before an
    // extension box was added) is an event of its own: the settings were
    // restored all the same, and the popup says so.
    for (int i = 0; i < MAIN_UNIT_COUNT; ++i) {
        CZTDevice* unit = panel.UnitTableDevice(i);
        if (unit == nullptr || unit->Snapshot().pid == 0)
            continue;
        const CString path = ParamFilePath(unit->Snapshot().pid, static_cast<unsigned>(i), true);
        if (!FileExists(path)) {
            Failed(panel, L"Parameters not restored", path, L"not in the backup");
            continue;
        }
        int read = 0;
        {
            std::lock_guard guard(unit->ParamLock());
            read = unit->LoadDeviceParams(static_cast<uint8_t>(i), 1);
        }
        if (read == 0)
            Failed(panel, L"Parameters not restored", path, L"damaged lines in it");
    }
    if (whole)
        panel.Link().ProgramPopups().PostPopupRequest(POPUP_REQUEST_CONFIG_RESTORED);
    return whole;
}
