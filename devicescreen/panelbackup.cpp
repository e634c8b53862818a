#include "devicescreen/panelbackup.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/globals.h"
#include "device/paramfiles.h"
#include "device/ztdevice.h"
#include "platform/files.h"

namespace {

constexpr wchar_t kLiveMainCfg[] = L"\\Flash\\Config\\main.cfg";
constexpr uint8_t kMainUnitPid = 0x73;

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

// The files a backup writes or removes itself: main.cfg, and the parameter
// files of the five main units under product id 0x73 or 0 (never reported).
bool BackupOwnsFile(const CString& name) {
    if (name.CompareNoCase(L"main.cfg") == 0)
        return true;
    for (unsigned unit = 0; unit < MAIN_UNIT_COUNT; ++unit)
        if (name.CompareNoCase(UnitFileName(kMainUnitPid, unit)) == 0 || name.CompareNoCase(UnitFileName(0, unit)) == 0)
            return true;
    return false;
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

// Removes a folder with everything in it (folders at most a few levels deep).
bool RemoveTree(LPCTSTR folder, int depth = 0) {
    if (!DirectoryExists(folder))
        return true;
    bool ok = true;
    for (const Entry& e : ListFolder(folder)) {
        const CString path = Join(folder, e.name);
        if (e.folder)
            ok = depth < 8 && RemoveTree(path, depth + 1) && ok;
        else
            ok = DeleteFile(path) && ok;
    }
    return RemoveDirectory(folder) && ok;
}

// A unit's parameter file written from a copy of its records taken under
// the device's lock (the poll thread may store a reply meanwhile).
bool WriteUnitFile(CZTDevice& unit, const CString& path) {
    std::vector<ParamRecord> records(PARAM_RECORDS_PER_DEVICE);
    char version[DEVICE_VERSION_CHARS] = {};
    char name[DEVICE_NAME_CHARS] = {};
    unsigned count = 0;
    {
        std::lock_guard guard(unit.ParamLock());
        std::copy(unit.m_Params, unit.m_Params + PARAM_RECORDS_PER_DEVICE, records.begin());
        std::memcpy(version, unit.m_szVersion, sizeof version - 1);
        unit.CopyName(name);
        count = unit.m_nParams.load();
    }
    const ParamFileSource src{version, name, count, records.data()};
    return WriteParamFile(path, src);
}

void Failed(CZTDevice& panel, const wchar_t* what, const CString& detail) {
    CString text;
    text.Format(L"%s: %s (error %u)", what, detail.GetString(), static_cast<unsigned>(GetLastError()));
    Trace("[PANEL_BACKUP][%S]", text.GetString());
    panel.AddEvent(EVENT_WRN, text);
}

}  // namespace

void RecoverPanelBackupFolder() {
    if (!DirectoryExists(PANEL_BACKUP_FOLDER) && DirectoryExists(PANEL_BACKUP_REPLACED)) {
        Trace("[PANEL_BACKUP][PREVIOUS_BACKUP_PUT_BACK]");
        MoveFile(PANEL_BACKUP_REPLACED, PANEL_BACKUP_FOLDER);
    }
    if (DirectoryExists(PANEL_BACKUP_STAGING))
        RemoveTree(PANEL_BACKUP_STAGING);
    if (DirectoryExists(PANEL_BACKUP_FOLDER) && DirectoryExists(PANEL_BACKUP_REPLACED))
        RemoveTree(PANEL_BACKUP_REPLACED);
}

bool BackupPanelConfig(CZTDevice& panel) {
    constexpr const wchar_t* kWhat = L"Config files not copied";
    RecoverPanelBackupFolder();
    const bool hadBackup = DirectoryExists(PANEL_BACKUP_FOLDER);
    if (!CreateDirectory(PANEL_BACKUP_STAGING, nullptr)) {
        Failed(panel, kWhat, PANEL_BACKUP_STAGING);
        return false;
    }
    auto fail = [&](const CString& detail) {
        Failed(panel, kWhat, detail);
        RemoveTree(PANEL_BACKUP_STAGING);
        return false;
    };

    // Files of the previous backup that the panel did not write stay with it.
    if (hadBackup)
        for (const Entry& e : ListFolder(PANEL_BACKUP_FOLDER))
            if (!e.folder && !BackupOwnsFile(e.name) &&
                !CopyFileWhole(Join(PANEL_BACKUP_FOLDER, e.name), Join(PANEL_BACKUP_STAGING, e.name)))
                return fail(e.name);

    if (!CopyFileWhole(kLiveMainCfg, Join(PANEL_BACKUP_STAGING, L"main.cfg")))
        return fail(L"main.cfg");
    for (int i = 0; i < MAIN_UNIT_COUNT; ++i) {
        CZTDevice* unit = panel.UnitTableDevice(i);
        // A main unit that never reported its product id has nothing to back up.
        if (unit == nullptr || unit->m_nPID.load() == 0)
            continue;
        const CString name = UnitFileName(unit->m_nPID.load(), unit->m_nUnit.load());
        if (!WriteUnitFile(*unit, Join(PANEL_BACKUP_STAGING, name)))
            return fail(name);
    }

    // The new backup takes the previous one's place.
    if (hadBackup && !MoveFile(PANEL_BACKUP_FOLDER, PANEL_BACKUP_REPLACED))
        return fail(PANEL_BACKUP_FOLDER);
    if (!MoveFile(PANEL_BACKUP_STAGING, PANEL_BACKUP_FOLDER)) {
        const DWORD err = GetLastError();
        if (hadBackup)
            MoveFile(PANEL_BACKUP_REPLACED, PANEL_BACKUP_FOLDER);
        SetLastError(err);
        return fail(PANEL_BACKUP_FOLDER);
    }
    if (hadBackup) {
        // Folders of the previous backup move along; the rest of it goes.
        for (const Entry& e : ListFolder(PANEL_BACKUP_REPLACED))
            if (e.folder)
                MoveFile(Join(PANEL_BACKUP_REPLACED, e.name), Join(PANEL_BACKUP_FOLDER, e.name));
        RemoveTree(PANEL_BACKUP_REPLACED);
    }
    panel.Link().Popups.PostPopupRequest(POPUP_REQUEST_CONFIG_COPIED);
    return true;
}

bool RestorePanelConfig(PanelSettings& settings, CZTDevice& panel) {
    RecoverPanelBackupFolder();
    bool whole = true;
    const CString cfg = Join(PANEL_BACKUP_FOLDER, L"main.cfg");
    if (!RestoreMainCfgFrom(settings, cfg)) {
        // The live settings and main.cfg stay as they are.
        Failed(panel, L"Settings not restored", cfg);
        whole = false;
    }
    panel.LoadSysParams();

    for (int i = 0; i < MAIN_UNIT_COUNT; ++i) {
        CZTDevice* unit = panel.UnitTableDevice(i);
        if (unit == nullptr || unit->m_nPID.load() == 0)
            continue;
        const CString path = ParamFilePath(unit->m_nPID.load(), static_cast<unsigned>(i), true);
        if (!FileExists(path)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            Failed(panel, L"Parameters not restored", path);
            whole = false;
            continue;
        }
        int read = 0;
        {
            std::lock_guard guard(unit->ParamLock());
            read = unit->LoadDeviceParams(static_cast<uint8_t>(i), 1);
        }
        if (read == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            Failed(panel, L"Parameters not restored", path);
            whole = false;
        }
    }
    if (whole)
        panel.Link().Popups.PostPopupRequest(POPUP_REQUEST_CONFIG_RESTORED);
    return whole;
}
