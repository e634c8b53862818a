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
namespace settingsdetail {
constinit PanelSettings g_settings{
    .SerialNumber{Initial(&g_settings.SerialNumber)},
    .DeviceName = "",
    .MachinePostion = "",
    .Logging{Initial(&g_settings.Logging)},
    .LogRxData{Initial(&g_settings.LogRxData)},
    .LogTxRxData{Initial(&g_settings.LogTxRxData)},
    .LogFileTimeInterval{Initial(&g_settings.LogFileTimeInterval)},
    .DateFormat{Initial(&g_settings.DateFormat)},
    .AdvancedPassword = "",
    .ExpertPassword = "",
    .Buzzer{Initial(&g_settings.Buzzer)},
    .BuzzerFrequency{Initial(&g_settings.BuzzerFrequency)},
    .BuzzerBeepLength{Initial(&g_settings.BuzzerBeepLength)},
    .ActLogLevel{Initial(&g_settings.ActLogLevel)},
    .RS485Comport{Initial(&g_settings.RS485Comport)},
    .RealtimeScreenRefresh{Initial(&g_settings.RealtimeScreenRefresh)},
    .InvalidShutdownPopupScreenTime{Initial(&g_settings.InvalidShutdownPopupScreenTime)},
    .RemoteUsername = "",
    .RemotePassword = "",
    .IBusHiSpeedRemIo{Initial(&g_settings.IBusHiSpeedRemIo)},
    .LogMemUse{Initial(&g_settings.LogMemUse)},
    .ShowMemUse{Initial(&g_settings.ShowMemUse)},
    .Language{Initial(&g_settings.Language)},
    .StdbyRunUsrLvl{Initial(&g_settings.StdbyRunUsrLvl)},
    .RescanExtBoxTimer{Initial(&g_settings.RescanExtBoxTimer)},
    .PopupOnDisconnectedBackplane{Initial(&g_settings.PopupOnDisconnectedBackplane)},
    .PopupOnDisconnectedExtBox{Initial(&g_settings.PopupOnDisconnectedExtBox)},
    .PopupOnDisconnectedDevice{Initial(&g_settings.PopupOnDisconnectedDevice)},
    .AutoClosePopup{Initial(&g_settings.AutoClosePopup)},
    .SwapStandbyRunColors{Initial(&g_settings.SwapStandbyRunColors)},
    .BackplaneTimeout{Initial(&g_settings.BackplaneTimeout)},
    .SettingsLoaded{0},
    .ImageVersionText = "",
};
}  // namespace settingsdetail

namespace settingsdetail {
constinit UserSession g_userSession;
}  // namespace settingsdetail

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
    TheSettings().SettingsLoaded = 1;
}

void ResetSettingsForTest() {
    PutInitialValues(false);
    TheSettings().SettingsLoaded = 0;
    TheSettings().ImageVersionText[0] = '\0';
    TheUserSession().CurrentUserLevel = USER_LEVEL_NONE;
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
        FormatNarrow(TheSettings().ImageVersionText, sizeof TheSettings().ImageVersionText, "%S.%lu",
                     static_cast<const wchar_t*>(version), number);
    }
    RegCloseKey(key);
}

void SetLoadLanguageLibHook(void (*hook)()) {
    g_loadLanguageLib = hook;
}

CSettings::CSettings() {
    if (TheSettings().SettingsLoaded.load())
        return;
    LoadDefaultSettings();
    ReadMainCfg();
    if (g_loadLanguageLib)
        g_loadLanguageLib();
    ReadVersionTexts();
    TheSettings().SettingsLoaded = 1;
}

CSettings::~CSettings() = default;

// ---- forced serial logging -----------------------------------------------------------
void ForceRxTxLogging() {
    if (g_forced.forced.load())
        return;
    g_forced.rx = TheSettings().LogRxData.load();
    g_forced.txrx = TheSettings().LogTxRxData.load();
    g_forced.forced = 1;
    TheSettings().LogRxData = 1;
    TheSettings().LogTxRxData = 1;
}

void RestoreRxTxLogging() {
    if (!g_forced.forced.load())
        return;
    TheSettings().LogRxData = g_forced.rx;
    TheSettings().LogTxRxData = g_forced.txrx;
    g_forced.forced = 0;
}
