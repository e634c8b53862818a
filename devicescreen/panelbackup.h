// The panel's configuration on the USB stick: the settings file and one
// parameter file per connected main unit in "\HardDisk\BackupHMI".
//
// A backup is written into a folder of its own on the stick and takes the
// place of the previous backup only when every copy succeeded, so a failed
// backup (a full, read-only or pulled stick) leaves the previous one whole.
// A restore takes the settings only from a complete, valid main.cfg (the
// settings layer checks it into a set of its own first) and replaces the
// live file atomically. Failures are events of the panel's log; only a whole
// backup or restore raises its popup.
#pragma once

class CZTDevice;
struct PanelSettings;

inline constexpr wchar_t PANEL_BACKUP_FOLDER[] = L"\\HardDisk\\BackupHMI";
// The folder a backup is written into, and where the previous backup waits
// while the new one takes its place.
inline constexpr wchar_t PANEL_BACKUP_STAGING[] = L"\\HardDisk\\BackupHMI.~new";
inline constexpr wchar_t PANEL_BACKUP_REPLACED[] = L"\\HardDisk\\BackupHMI.~old";

// Saves main.cfg and the parameter files of the main units on the panel
// device's link; true (and the "Config files copied." popup requested from
// the link's popup requests) when all of it reached the stick.
bool BackupPanelConfig(CZTDevice& panel);

// Restores the settings (into `settings`) and the parameter records of the
// main units on the panel device's link, then reloads the panel's records;
// true (and the "Config files restored." popup requested from the link's
// popup requests) when the settings and the file of every connected main
// unit were restored.
bool RestorePanelConfig(PanelSettings& settings, CZTDevice& panel);

// A backup that a power cut or a pulled stick interrupted while it took the
// previous one's place: the previous backup is put back where it belongs,
// and a half-written new one is removed.
void RecoverPanelBackupFolder();
