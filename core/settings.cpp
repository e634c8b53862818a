#include "core/settings.h"

#include <type_traits>

#include "core/trace.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

// A numeric setting's value at program start, from its row of the table.
template <typename T> consteval T Initial(const std::atomic<T>* var) {
    return static_cast<T>(FindSettingOf(var)->initial);
}

}  // namespace

// ---- the settings, at their values of program start (SettingsKeyTable) ------
// Texts start empty.
constinit std::atomic<uint32_t> SerialNumber{Initial(&SerialNumber)};
char DeviceName[SETTING_NAME_CHARS + 1] = "";
char MachinePostion[SETTING_NAME_CHARS + 1] = "";
constinit std::atomic<int32_t> Logging{Initial(&Logging)};
std::atomic<int32_t>& DataLogging = Logging;
constinit std::atomic<int32_t> LogRxData{Initial(&LogRxData)};
constinit std::atomic<int32_t> LogTxRxData{Initial(&LogTxRxData)};
constinit std::atomic<uint8_t> LogFileTimeInterval{Initial(&LogFileTimeInterval)};
constinit std::atomic<uint8_t> DateFormat{Initial(&DateFormat)};
char AdvancedPassword[SETTING_PASSWORD_STORE] = "";
char ExpertPassword[SETTING_PASSWORD_STORE] = "";
constinit std::atomic<int32_t> Buzzer{Initial(&Buzzer)};
constinit std::atomic<uint16_t> BuzzerFrequency{Initial(&BuzzerFrequency)};
constinit std::atomic<uint16_t> BuzzerBeepLength{Initial(&BuzzerBeepLength)};
constinit std::atomic<uint8_t> ActLogLevel{Initial(&ActLogLevel)};
constinit std::atomic<int32_t> RS485Comport{Initial(&RS485Comport)};
constinit std::atomic<uint32_t> RealtimeScreenRefresh{Initial(&RealtimeScreenRefresh)};
constinit std::atomic<uint32_t> InvalidShutdownPopupScreenTime{Initial(&InvalidShutdownPopupScreenTime)};
char RemoteUsername[SETTING_USERNAME_CHARS + 1] = "";
char RemotePassword[SETTING_PASSWORD_STORE] = "";
constinit std::atomic<int32_t> IBusHiSpeedRemIo{Initial(&IBusHiSpeedRemIo)};
constinit std::atomic<int32_t> LogMemUse{Initial(&LogMemUse)};
constinit std::atomic<int32_t> ShowMemUse{Initial(&ShowMemUse)};
constinit std::atomic<uint8_t> Language{Initial(&Language)};
constinit std::atomic<uint8_t> StdbyRunUsrLvl{Initial(&StdbyRunUsrLvl)};
constinit std::atomic<uint16_t> RescanExtBoxTimer{Initial(&RescanExtBoxTimer)};
constinit std::atomic<int32_t> PopupOnDisconnectedBackplane{Initial(&PopupOnDisconnectedBackplane)};
constinit std::atomic<int32_t> PopupOnDisconnectedExtBox{Initial(&PopupOnDisconnectedExtBox)};
constinit std::atomic<int32_t> PopupOnDisconnectedDevice{Initial(&PopupOnDisconnectedDevice)};
constinit std::atomic<int32_t> AutoClosePopup{Initial(&AutoClosePopup)};
constinit std::atomic<int32_t> SwapStandbyRunColors{Initial(&SwapStandbyRunColors)};
constinit std::atomic<uint16_t> BackplaneTimeout{Initial(&BackplaneTimeout)};

std::atomic<int> SettingsLoaded{0};
char ImageVersionText[IMAGE_VERSION_CHARS + 1] = "";
std::atomic<int32_t> CurrentUserLevel{USER_LEVEL_NONE};

namespace {

void (*g_loadLanguageLib)() = nullptr;

struct ForcedLogging {
    std::atomic<int> forced{0};
    int32_t rx = 0;
    int32_t txrx = 0;
} g_forced;

}  // namespace

const SettingRange* FindSettingRange(std::string_view key) {
    const SettingsKeyEntry* row = FindSetting(key);
    return row != nullptr && row->range ? &*row->range : nullptr;
}

uint32_t SettingLoad(const SettingVar& var) {
    struct V {
        uint32_t operator()(std::atomic<int32_t>* p) const { return static_cast<uint32_t>(p->load()); }
        uint32_t operator()(std::atomic<uint32_t>* p) const { return p->load(); }
        uint32_t operator()(std::atomic<uint16_t>* p) const { return p->load(); }
        uint32_t operator()(std::atomic<uint8_t>* p) const { return p->load(); }
        uint32_t operator()(const SettingText&) const { return 0; }
    };
    return std::visit(V{}, var);
}

void SettingStore(const SettingVar& var, uint32_t value) {
    struct V {
        uint32_t v;
        void operator()(std::atomic<int32_t>* p) const { p->store(static_cast<int32_t>(v)); }
        void operator()(std::atomic<uint32_t>* p) const { p->store(v); }
        void operator()(std::atomic<uint16_t>* p) const { p->store(static_cast<uint16_t>(v)); }
        void operator()(std::atomic<uint8_t>* p) const { p->store(static_cast<uint8_t>(v)); }
        void operator()(const SettingText&) const {}
    };
    std::visit(V{value}, var);
}

namespace {

// Rows to their values of program start: every row, or only those that the
// factory defaults restore.
void PutInitialValues(bool factoryOnly) {
    for (const SettingsKeyEntry& row : SettingsKeyTable) {
        if (factoryOnly && !row.factoryDefault)
            continue;
        if (const SettingText* t = std::get_if<SettingText>(&row.var))
            t->text[0] = '\0';
        else
            SettingStore(row.var, static_cast<uint32_t>(row.initial));
    }
}

}  // namespace

void LoadDefaultSettings() {
    PutInitialValues(true);
    SettingsLoaded = 1;
}

void ResetSettingsForTest() {
    PutInitialValues(false);
    SettingsLoaded = 0;
    ImageVersionText[0] = '\0';
    CurrentUserLevel = USER_LEVEL_NONE;
    g_forced.forced = 0;
    g_forced.rx = 0;
    g_forced.txrx = 0;
}

void ReadVersionTexts() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"HMI\\NKINFO", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // VERSION: a text of up to 31 characters (63 bytes of UTF-16 on the panel).
    wchar_t version[32] = {};
    DWORD type = 0;
    DWORD size = static_cast<DWORD>((std::size(version) - 1) * sizeof(wchar_t));
    const bool textOk =
        RegQueryValueEx(key, L"VERSION", nullptr, &type, reinterpret_cast<BYTE*>(version), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    const bool numberOk = RegQueryValueEx(key, L"Number", nullptr, &type, reinterpret_cast<BYTE*>(&number),
                                          &numberSize) == ERROR_SUCCESS &&
                          type == REG_DWORD;
    if (textOk && numberOk) {
        version[std::size(version) - 1] = L'\0';
        // "%S.%lu", cut to the width of the text.
        FormatNarrow(ImageVersionText, sizeof ImageVersionText, "%S.%lu", static_cast<const wchar_t*>(version), number);
    }
    RegCloseKey(key);
}

void SetLoadLanguageLibHook(void (*hook)()) {
    g_loadLanguageLib = hook;
}

CSettings::CSettings() {
    if (SettingsLoaded.load())
        return;
    LoadDefaultSettings();
    ReadMainCfg();
    if (g_loadLanguageLib)
        g_loadLanguageLib();
    ReadVersionTexts();
    SettingsLoaded = 1;
}

CSettings::~CSettings() = default;

// ---- forced serial logging -----------------------------------------------------------
void ForceRxTxLogging() {
    if (g_forced.forced.load())
        return;
    g_forced.rx = LogRxData.load();
    g_forced.txrx = LogTxRxData.load();
    g_forced.forced = 1;
    LogRxData = 1;
    LogTxRxData = 1;
}

void RestoreRxTxLogging() {
    if (!g_forced.forced.load())
        return;
    LogRxData = g_forced.rx;
    LogTxRxData = g_forced.txrx;
    g_forced.forced = 0;
}
