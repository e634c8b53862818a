// The panel settings: the settings object, the key table that drives
// reading and writing "\Flash\Config\main.cfg", the date/time/number format
// helpers, the image version text, the forced serial logging and the current
// user level.
//
// Threads: numeric settings are std::atomic (read by the poll and log-export
// threads, written by the user-interface thread with a single store). Text
// settings belong to the user-interface thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/cstring.h"

// ParamType codes used by the settings key table.
constexpr uint32_t SETTING_TYPE_ONOFF = 1;
constexpr uint32_t SETTING_TYPE_YESNO = 2;
constexpr uint32_t SETTING_TYPE_INT8 = 3;
constexpr uint32_t SETTING_TYPE_UINT8 = 4;
constexpr uint32_t SETTING_TYPE_INT16 = 5;
constexpr uint32_t SETTING_TYPE_UINT16 = 6;
constexpr uint32_t SETTING_TYPE_INT32 = 7;
constexpr uint32_t SETTING_TYPE_UINT32 = 8;
constexpr uint32_t SETTING_TYPE_TEXT = 9;
constexpr uint32_t SETTING_TYPE_PASSWORD = 17;

// Widths of the text settings (characters, without the terminator).
constexpr size_t SETTING_NAME_CHARS = 18;      // DeviceName, MachinePostion
constexpr size_t SETTING_PASSWORD_CHARS = 20;  // a password as typed
constexpr size_t SETTING_USERNAME_CHARS = 8;   // RemoteUsername
// A password variable holds the salted hash of the password (or, briefly
// after an edit, the typed text until it is hashed); room for either.
constexpr size_t SETTING_PASSWORD_STORE = 128;
constexpr size_t IMAGE_VERSION_CHARS = 11;

constexpr size_t SETTINGS_KEY_COUNT = 32;

// ---- the settings -----------------------------------------------------------
// The panel's settings: the values main.cfg holds (SettingsKeyTable names each
// member's key), whether they were loaded, and the image version text read
// with them. The settings file, the panel's own parameters and the screens
// read and write it; the main screen hands the program's object to its link
// and its screens.
struct PanelSettings {
    std::atomic<uint32_t> SerialNumber;
    char DeviceName[SETTING_NAME_CHARS + 1] = "";
    char MachinePostion[SETTING_NAME_CHARS + 1] = "";
    std::atomic<int32_t> Logging;  // the keys Logging and DataLogging share it
    std::atomic<int32_t> LogRxData;
    std::atomic<int32_t> LogTxRxData;
    std::atomic<uint8_t> LogFileTimeInterval;
    std::atomic<uint8_t> DateFormat;
    char AdvancedPassword[SETTING_PASSWORD_STORE] = "";
    char ExpertPassword[SETTING_PASSWORD_STORE] = "";
    std::atomic<int32_t> Buzzer;
    std::atomic<uint16_t> BuzzerFrequency;
    std::atomic<uint16_t> BuzzerBeepLength;
    std::atomic<uint8_t> ActLogLevel;
    std::atomic<int32_t> RS485Comport;
    std::atomic<uint32_t> RealtimeScreenRefresh;
    std::atomic<uint32_t> InvalidShutdownPopupScreenTime;
    char RemoteUsername[SETTING_USERNAME_CHARS + 1] = "";
    char RemotePassword[SETTING_PASSWORD_STORE] = "";
    std::atomic<int32_t> IBusHiSpeedRemIo;
    std::atomic<int32_t> LogMemUse;
    std::atomic<int32_t> ShowMemUse;
    std::atomic<uint8_t> Language;
    std::atomic<uint8_t> StdbyRunUsrLvl;
    std::atomic<uint16_t> RescanExtBoxTimer;
    std::atomic<int32_t> PopupOnDisconnectedBackplane;
    std::atomic<int32_t> PopupOnDisconnectedExtBox;
    std::atomic<int32_t> PopupOnDisconnectedDevice;
    std::atomic<int32_t> AutoClosePopup;
    std::atomic<int32_t> SwapStandbyRunColors;
    std::atomic<uint16_t> BackplaneTimeout;

    // Set by LoadDefaultSettings and by the first CSettings.
    std::atomic<int> SettingsLoaded;
    char ImageVersionText[IMAGE_VERSION_CHARS + 1] = "";

    std::atomic<int32_t>& DataLogging() { return Logging; }
};

namespace settingsdetail {
extern PanelSettings g_settings;
}
// The process's settings (their one object; constant-initialized, so static
// objects built before main see the values of program start). It stays one
// per process because the core services (the text lookup and its language,
// the date and number formats, the key click, the CSV header, the trace
// switches) read it; above core, each owner passes it to what it makes.
constexpr PanelSettings& TheSettings() {
    return settingsdetail::g_settings;
}

constexpr int32_t USER_LEVEL_NONE = 0;
constexpr int32_t USER_LEVEL_SHUTDOWN = 1;
constexpr int32_t USER_LEVEL_BASIC = 2;
constexpr int32_t USER_LEVEL_ADVANCED = 3;
constexpr int32_t USER_LEVEL_EXPERT = 4;
constexpr int32_t USER_LEVEL_SERVICE = 5;
constexpr int32_t USER_LEVEL_FACTORY = 6;
constexpr int32_t USER_LEVEL_ENGINEERING = 7;
constexpr int32_t USER_LEVEL_READ_ONLY = 8;  // 9 is Read-Only too
constexpr int32_t USER_LEVEL_ENGINEERING_PLUS = 10;

// The operator's session: the user level the login set, 0 at start; the
// screens compare it with the parameters' view and edit levels.
// UserLevelChosen is set when a login ended with a level chosen or cancelled
// and cleared when the shutdown row is chosen; a login without force shows
// nothing while it is set. The main screen hands the program's session to
// its link and screens.
struct UserSession {
    std::atomic<int32_t> CurrentUserLevel{USER_LEVEL_NONE};
    std::atomic<int32_t> UserLevelChosen{0};
};

namespace settingsdetail {
extern UserSession g_userSession;
}
// One per process too: the text lookup reads its user level.
constexpr UserSession& TheUserSession() {
    return settingsdetail::g_userSession;
}

// ---- the settings table -------------------------------------------------------
// The rows name members of PanelSettings, so that the file's reader and
// writer work on any settings object.
using SettingTextMember =
    std::variant<char (PanelSettings::*)[SETTING_NAME_CHARS + 1], char (PanelSettings::*)[SETTING_USERNAME_CHARS + 1],
                 char (PanelSettings::*)[SETTING_PASSWORD_STORE]>;
struct SettingText {
    SettingTextMember member;  // zero-terminated narrow (Windows-1252) text
    size_t chars;              // characters a value may have
    size_t size;               // bytes of the member

    constexpr char* In(PanelSettings& settings) const {
        return std::visit([&settings](auto m) -> char* { return settings.*m; }, member);
    }
    constexpr const char* In(const PanelSettings& settings) const {
        return std::visit([&settings](auto m) -> const char* { return settings.*m; }, member);
    }
};
using SettingVar =
    std::variant<std::atomic<int32_t> PanelSettings::*, std::atomic<uint32_t> PanelSettings::*,
                 std::atomic<uint16_t> PanelSettings::*, std::atomic<uint8_t> PanelSettings::*, SettingText>;

// The range of a numeric setting as the panel offers it (the System screen's
// limits, and the panel parameter's minimum and maximum). main.cfg's values
// outside it are kept as read and written back as they are: a value that
// would fault is guarded where it is used (a buzzer frequency of 0 leaves the
// buzzer silent, a rescan time past its countdown waits as long as that holds).
struct SettingRange {
    int64_t min;
    int64_t max;
};

// One setting: its key in main.cfg, how the file carries it, its variable,
// its value at program start, whether `LoadDefaultSettings` puts that value
// back, and its range (none for texts and for settings the panel never
// offers for editing).
struct SettingsKeyEntry {
    const char* key;
    uint32_t type;  // ParamType
    SettingVar var;
    int64_t initial;      // texts start empty
    bool factoryDefault;  // restored by LoadDefaultSettings
    std::optional<SettingRange> range;
};

// The one table of the settings: the reader and writer of main.cfg, the
// defaults, the ranges and the panel's own parameters all take it from here.
// Rows in file order; Logging and DataLogging share their variable.
inline constexpr SettingsKeyEntry SettingsKeyTable[SETTINGS_KEY_COUNT] = {
    // key, type, variable, initial, factory default, range
    {"SerialNumber", SETTING_TYPE_UINT32, &PanelSettings::SerialNumber, 0, false, SettingRange{0, 0xFFFFFFFF}},
    {"DeviceName",
     SETTING_TYPE_TEXT,
     SettingText{&PanelSettings::DeviceName, SETTING_NAME_CHARS, sizeof PanelSettings::DeviceName},
     0,
     true,
     {}},
    {"MachinePostion",
     SETTING_TYPE_TEXT,
     SettingText{&PanelSettings::MachinePostion, SETTING_NAME_CHARS, sizeof PanelSettings::MachinePostion},
     0,
     true,
     {}},
    {"Logging", SETTING_TYPE_ONOFF, &PanelSettings::Logging, 1, true, SettingRange{0, 1}},
    {"DataLogging", SETTING_TYPE_ONOFF, &PanelSettings::Logging, 1, true, {}},
    {"LogRxData", SETTING_TYPE_YESNO, &PanelSettings::LogRxData, 0, true, SettingRange{0, 1}},
    {"LogTxRxData", SETTING_TYPE_YESNO, &PanelSettings::LogTxRxData, 0, true, SettingRange{0, 1}},
    {"LogFileTimeInterval", SETTING_TYPE_UINT8, &PanelSettings::LogFileTimeInterval, 1, true, SettingRange{1, 60}},
    {"DateFormat", SETTING_TYPE_UINT8, &PanelSettings::DateFormat, 0, true, SettingRange{0, 2}},
    {"AdvancedPassword",
     SETTING_TYPE_PASSWORD,
     SettingText{&PanelSettings::AdvancedPassword, SETTING_PASSWORD_CHARS, sizeof PanelSettings::AdvancedPassword},
     0,
     true,
     {}},
    {"ExpertPassword",
     SETTING_TYPE_PASSWORD,
     SettingText{&PanelSettings::ExpertPassword, SETTING_PASSWORD_CHARS, sizeof PanelSettings::ExpertPassword},
     0,
     true,
     {}},
    {"Buzzer", SETTING_TYPE_ONOFF, &PanelSettings::Buzzer, 1, true, SettingRange{0, 1}},
    {"BuzzerFrequency", SETTING_TYPE_UINT16, &PanelSettings::BuzzerFrequency, 2000, true, SettingRange{2000, 5000}},
    {"BuzzerBeepLength", SETTING_TYPE_UINT16, &PanelSettings::BuzzerBeepLength, 70, true, SettingRange{50, 100}},
    {"ActLogLevel", SETTING_TYPE_UINT8, &PanelSettings::ActLogLevel, 2, false, SettingRange{0, 4}},
    // -1 stands for port 2
    {"RS485Comport", SETTING_TYPE_INT16, &PanelSettings::RS485Comport, -1, false, SettingRange{1, 2}},
    {"RealtimeScreenRefresh", SETTING_TYPE_UINT16, &PanelSettings::RealtimeScreenRefresh, 1, true, SettingRange{0, 5}},
    {"InvalidShutdownPopupScreenTime", SETTING_TYPE_UINT16, &PanelSettings::InvalidShutdownPopupScreenTime, 0, true,
     SettingRange{0, 30}},
    {"RemoteUsername",
     SETTING_TYPE_TEXT,
     SettingText{&PanelSettings::RemoteUsername, SETTING_USERNAME_CHARS, sizeof PanelSettings::RemoteUsername},
     0,
     false,
     {}},
    {"RemotePassword",
     SETTING_TYPE_PASSWORD,
     SettingText{&PanelSettings::RemotePassword, SETTING_PASSWORD_CHARS, sizeof PanelSettings::RemotePassword},
     0,
     false,
     {}},
    {"IBusHiSpeedRemIo", SETTING_TYPE_ONOFF, &PanelSettings::IBusHiSpeedRemIo, 0, true, SettingRange{0, 1}},
    {"LogMemUse", SETTING_TYPE_ONOFF, &PanelSettings::LogMemUse, 0, false, SettingRange{0, 1}},
    {"ShowMemUse", SETTING_TYPE_YESNO, &PanelSettings::ShowMemUse, 0, false, SettingRange{0, 1}},
    {"Language", SETTING_TYPE_UINT8, &PanelSettings::Language, 0, false, SettingRange{0, 8}},
    {"StdbyRunUsrLvl", SETTING_TYPE_UINT8, &PanelSettings::StdbyRunUsrLvl, 2, true, SettingRange{2, 4}},
    {"RescanExtBoxTimer", SETTING_TYPE_UINT16, &PanelSettings::RescanExtBoxTimer, 30, true, SettingRange{0, 60}},
    {"PopupOnDisconnectedBackplane", SETTING_TYPE_YESNO, &PanelSettings::PopupOnDisconnectedBackplane, 1, false,
     SettingRange{0, 1}},
    {"PopupOnDisconnectedExtBox", SETTING_TYPE_YESNO, &PanelSettings::PopupOnDisconnectedExtBox, 1, false,
     SettingRange{0, 1}},
    {"PopupOnDisconnectedDevice", SETTING_TYPE_YESNO, &PanelSettings::PopupOnDisconnectedDevice, 1, false,
     SettingRange{0, 1}},
    {"AutoClosePopup", SETTING_TYPE_YESNO, &PanelSettings::AutoClosePopup, 1, false, SettingRange{0, 1}},
    {"SwapStandbyRunColors", SETTING_TYPE_YESNO, &PanelSettings::SwapStandbyRunColors, 0, true, SettingRange{0, 1}},
    {"BackplaneTimeout", SETTING_TYPE_UINT16, &PanelSettings::BackplaneTimeout, 10, true, {}},
};

// The index of a key's row; SETTINGS_KEY_COUNT when the table has none.
constexpr size_t SettingIndex(std::string_view key) {
    size_t i = 0;
    while (i < SETTINGS_KEY_COUNT && key != SettingsKeyTable[i].key)
        ++i;
    return i;
}

// The row of a key; null when the table has none.
inline const SettingsKeyEntry* FindSetting(std::string_view key) {
    const size_t i = SettingIndex(key);
    return i < SETTINGS_KEY_COUNT ? &SettingsKeyTable[i] : nullptr;
}

// The row that a numeric member belongs to (the first of the rows that share
// it).
template <typename T> constexpr const SettingsKeyEntry* FindSettingOf(std::atomic<T> PanelSettings::*member) {
    using Member = std::atomic<T> PanelSettings::*;
    for (const SettingsKeyEntry& row : SettingsKeyTable) {
        // holds_alternative and get rather than get_if: constant evaluation
        // with the sanitizers' pointer checks takes no address tests.
        if (std::holds_alternative<Member>(row.var) && std::get<Member>(row.var) == member)
            return &row;
    }
    return nullptr;
}

// A numeric variable's value as 32 bits (sign-extended for int32) and a store
// cut to the variable's width. Text variables give 0 and ignore the store.
uint32_t SettingLoad(const PanelSettings& settings, const SettingVar& var);
void SettingStore(PanelSettings& settings, const SettingVar& var, uint32_t value);

// The range of a key's setting; null for a key without one.
const SettingRange* FindSettingRange(std::string_view key);

// ---- loading and saving -------------------------------------------------------
// Building one loads the settings object it is given (the process's by
// default) when that was not loaded yet.
class CSettings {
public:
    CSettings();
    explicit CSettings(PanelSettings& settings);
    virtual ~CSettings();
};

void LoadDefaultSettings(PanelSettings& settings);
void ReadMainCfg(PanelSettings& settings);
// Writes all 32 settings through a temporary file renamed over main.cfg.
// false (and a trace line) when the file could not be written; the last
// error is then the write's.
bool WriteMainCfg(PanelSettings& settings);
void ReadVersionTexts(PanelSettings& settings);

// Restores the settings from a backup copy of main.cfg (the System screen's
// restore from the USB stick). The copy is read as ReadMainCfg reads the
// panel's own file (at most 1 MiB; keys it lacks keep their values, values
// are only cut to their variables' widths) into a settings set of its own, and plain
// passwords are hashed there. Only then do the settings take its values and
// main.cfg is replaced (through a temporary file). Any other outcome changes
// neither the settings nor main.cfg.
enum class MainCfgRestoreOutcome {
    Restored,
    Unreadable,  // the copy could not be read: `error` is the system's code
    TooLarge,    // larger than a settings file is ever read
    NoSettings,  // not one line of the copy is a setting
    HashFailed,  // a plain password of the copy could not be hashed
    NotWritten,  // main.cfg could not be written: `error` is the system's code
};
struct MainCfgRestoreResult {
    MainCfgRestoreOutcome outcome;
    DWORD error = 0;
};
MainCfgRestoreResult RestoreMainCfgFrom(PanelSettings& settings, LPCTSTR backupPath);

// The text part of the loader, for a file's bytes already read: applies every
// line to the settings; counts the lines taken and those skipped (traced),
// and the keys no line gave.
struct MainCfgLines {
    size_t taken = 0;
    size_t skipped = 0;
    size_t missing = 0;                        // keys of the table no line gave
    size_t firstMissing = SETTINGS_KEY_COUNT;  // the first of them in table order
};
MainCfgLines ApplyMainCfgText(PanelSettings& settings, std::string_view bytes);
// The 32 lines of the file as they would be written (passwords as stored).
std::string BuildMainCfgText(const PanelSettings& settings);

// The language catalogue is loaded by the text lookup; it registers its loader
// here so the first CSettings can load the language of the settings it read.
void SetLoadLanguageLibHook(void (*hook)(const PanelSettings& settings));

// ---- format helpers (follow DateFormat) ---------------------------------------
char GetDecimalChar();
char GetListSeparator();
void FormatDate(CString& out, uint16_t year, uint8_t month, uint8_t day);
void GetTodayText(CString& out);
void GetTodayStamp(CString& out);
void FormatTime(CString& out, uint8_t hour, uint8_t minute, uint8_t second, int omitSeconds);
void GetNowTimeText(CString& out, int omitSeconds);

// ---- forced serial logging ----------------------------------------------------
void ForceRxTxLogging();
void RestoreRxTxLogging();

// Every variable back to its value at program start (tests).
void ResetSettingsForTest();
