// The panel's configuration on the USB stick: the settings file and one
// parameter file per connected main unit in "\HardDisk\BackupHMI".
//
// A backup first writes the settings as the System screen shows them into
// main.cfg, then stages its files in a folder of its own on the stick; only
// when every file is there whole does that folder become the ready backup,
// whose files then replace those of the previous backup one by one (a file
// of the ready folder named "<name>.~gone" stands for a file of the previous
// backup that goes). A failed backup (a full, read-only or pulled stick)
// leaves the previous one whole; a backup stopped at any moment is finished
// or undone by the next backup or restore. Nothing else in the backup folder
// is touched: the operator's own files and folders there stay as they are.
// A restore reads the settings as the panel reads main.cfg, into a set of
// its own first (the settings layer), and replaces the live file atomically.
// Failures are events of the panel's log naming their cause; only a whole
// backup or restore raises its popup.
#pragma once

class CZTDevice;
struct PanelSettings;

inline constexpr wchar_t PANEL_BACKUP_FOLDER[] = L"\\HardDisk\\BackupHMI";
// The folder a backup is written into, and the same folder once it holds the
// whole backup, while its files take the places of the previous backup's.
inline constexpr wchar_t PANEL_BACKUP_STAGING[] = L"\\HardDisk\\BackupHMI.~new";
inline constexpr wchar_t PANEL_BACKUP_READY[] = L"\\HardDisk\\BackupHMI.~put";
// Where an earlier program left the previous backup while a new one took
// the backup folder's place.
inline constexpr wchar_t PANEL_BACKUP_REPLACED[] = L"\\HardDisk\\BackupHMI.~old";

// Writes main.cfg from the panel device's records, then saves it and the
// parameter files of the main units on the panel device's link; true (and
// the "Config files copied." popup requested from the link's popup requests)
// when all of it reached the stick.
bool BackupPanelConfig(CZTDevice& panel);

// Restores the settings (into `settings`) and the parameter records of the
// main units on the panel device's link, then reloads the panel's records;
// true (and the "Config files restored." popup requested from the link's
// popup requests) when the settings and the file of every connected main
// unit were restored.
bool RestorePanelConfig(PanelSettings& settings, CZTDevice& panel);

// The two in the parts that a screen's thread splits between itself and the
// file layer's thread (it never waits for the stick): the parts above
// without the panel's records, which the screen's thread takes into the
// settings before a backup (CZTDevice::StoreSysParams) and reloads from them
// after a restore (CZTDevice::LoadSysParams). Each raises its popup as above.
bool BackupPanelConfigFiles(CZTDevice& panel);
bool RestorePanelConfigFiles(PanelSettings& settings, CZTDevice& panel);

// A backup that a kill, a power cut or a pulled stick stopped: a ready one
// is put in place, a half-written one is removed (its own files only), and
// a previous backup an earlier program left aside is put back with the
// operator's files and folders. Each backup and restore does it first.
void RecoverPanelBackupFolder();

// Called with the step's name before each change a backup or its recovery
// makes on the stick (tests stop the backup there); null for none.
using PanelBackupStepHook = void (*)(const char* step);
void SetPanelBackupStepHook(PanelBackupStepHook hook);
