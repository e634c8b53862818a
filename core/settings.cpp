/*
 * Holds the process's panel settings and fills them in a fixed order: table defaults, ReadMainCfg,
 * the language hook, then the version text. Numeric settings are atomics reached through the
 * member pointers in SettingsKeyTable, so loading, storing and resetting work row by row without
 * naming each field. SettingsLoaded makes a CSettings constructor skip the filling once it has
 * been done. Forced serial logging sets two of the switches aside and puts them back later.
 */
#include "core/settings.h"

#include <type_traits>

#include "core/trace.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

// A numeric setting's value at program start, from its row of the table.
template <typename T> consteval T Initial(std::atomic<T> PanelSettings::*member) {
    // Being consteval, the lookup runs at compile time, so a null row here stops the build instead
    // of failing on the panel.
    return static_cast<T>(FindSettingOf(member)->initial);
}

}  // namespace

// ---- the settings, at their values of program start (SettingsKeyTable) ------
// Texts start empty.
namespace settingsdetail {
// One per process: the core services every layer calls (texts, formats, key click, CSV header, trace) read it.
constinit PanelSettings g_settings{
    .SerialNumber{Initial(&PanelSettings::SerialNumber)},
    .DeviceName = "",
    .MachinePostion = "",
    .Logging{Initial(&PanelSettings::Logging)},
    .LogRxData{Initial(&PanelSettings::LogRxData)},
    .LogTxRxData{Initial(&PanelSettings::LogTxRxData)},
    .LogFileTimeInterval{Initial(&PanelSettings::LogFileTimeInterval)},
    .DateFormat{Initial(&PanelSettings::DateFormat)},
    .AdvancedPassword = "",
    .ExpertPassword = "",
    .Buzzer{Initial(&PanelSettings::Buzzer)},
    .BuzzerFrequency{Initial(&PanelSettings::BuzzerFrequency)},
    .BuzzerBeepLength{Initial(&PanelSettings::BuzzerBeepLength)},
    .ActLogLevel{Initial(&PanelSettings::ActLogLevel)},
    .RS485Comport{Initial(&PanelSettings::RS485Comport)},
    .RealtimeScreenRefresh{Initial(&PanelSettings::RealtimeScreenRefresh)},
    .InvalidShutdownPopupScreenTime{Initial(&PanelSettings::InvalidShutdownPopupScreenTime)},
    .RemoteUsername = "",
    .RemotePassword = "",
    .IBusHiSpeedRemIo{Initial(&PanelSettings::IBusHiSpeedRemIo)},
    .LogMemUse{Initial(&PanelSettings::LogMemUse)},
    .ShowMemUse{Initial(&PanelSettings::ShowMemUse)},
    .Language{Initial(&PanelSettings::Language)},
    .StdbyRunUsrLvl{Initial(&PanelSettings::StdbyRunUsrLvl)},
    .RescanExtBoxTimer{Initial(&PanelSettings::RescanExtBoxTimer)},
    .PopupOnDisconnectedBackplane{Initial(&PanelSettings::PopupOnDisconnectedBackplane)},
    .PopupOnDisconnectedExtBox{Initial(&PanelSettings::PopupOnDisconnectedExtBox)},
    .PopupOnDisconnectedDevice{Initial(&PanelSettings::PopupOnDisconnectedDevice)},
    .AutoClosePopup{Initial(&PanelSettings::AutoClosePopup)},
    .SwapStandbyRunColors{Initial(&PanelSettings::SwapStandbyRunColors)},
    .BackplaneTimeout{Initial(&PanelSettings::BackplaneTimeout)},
    .SettingsLoaded{0},
    .ImageVersionText = "",
};
}  // namespace settingsdetail

namespace settingsdetail {
// One per process: the text lookup of every layer reads its user level.
constinit UserSession g_userSession;
}  // namespace settingsdetail

namespace {

// Stays null until SetLoadLanguageLibHook is called; the constructor skips the step while it is
// null.
void (*g_loadLanguageLib)(const PanelSettings&) = nullptr;

// rx and txrx hold the two log switches as they were before forcing, and mean something only while
// forced is 1.
struct ForcedLogging {
    std::atomic<int> forced{0};
    int32_t rx = 0;
    int32_t txrx = 0;
} g_forced;

}  // namespace

// Null covers two cases: no row for the key, or a row without a range. Otherwise the pointer leads
// into the row itself, not to a copy.
const SettingRange* FindSettingRange(std::string_view key) {
    const SettingsKeyEntry* row = FindSetting(key);
    return row != nullptr && row->range ? &*row->range : nullptr;
}

// std::visit picks the overload for the member's type, so a new type in SettingVar needs one here
// and in SettingStore or the build fails. Signed values come back as their bit pattern: -1 reads
// as 0xFFFFFFFF, and the caller casts it back. Texts read as 0.
uint32_t SettingLoad(const PanelSettings& settings, const SettingVar& var) {
    struct V {
        const PanelSettings& s;
        uint32_t operator()(std::atomic<int32_t> PanelSettings::*p) const {
            return static_cast<uint32_t>((s.*p).load());
        }
        uint32_t operator()(std::atomic<uint32_t> PanelSettings::*p) const { return (s.*p).load(); }
        uint32_t operator()(std::atomic<uint16_t> PanelSettings::*p) const { return (s.*p).load(); }
        uint32_t operator()(std::atomic<uint8_t> PanelSettings::*p) const { return (s.*p).load(); }
        uint32_t operator()(const SettingText&) const { return 0; }
    };
    return std::visit(V{settings}, var);
}

// The value is cut to the member's width without a range check: 300 stored in a uint8_t member
// becomes 44. Any check against the row's range has to come before this call. Text rows are left
// unchanged.
void SettingStore(PanelSettings& settings, const SettingVar& var, uint32_t value) {
    struct V {
        PanelSettings& s;
        uint32_t v;
        void operator()(std::atomic<int32_t> PanelSettings::*p) const { (s.*p).store(static_cast<int32_t>(v)); }
        void operator()(std::atomic<uint32_t> PanelSettings::*p) const { (s.*p).store(v); }
        void operator()(std::atomic<uint16_t> PanelSettings::*p) const { (s.*p).store(static_cast<uint16_t>(v)); }
        void operator()(std::atomic<uint8_t> PanelSettings::*p) const { (s.*p).store(static_cast<uint8_t>(v)); }
        void operator()(const SettingText&) const {}
    };
    std::visit(V{settings, value}, var);
}

namespace {

// Rows to their values of program start: every row, or only those that the
// factory defaults restore.
void PutInitialValues(PanelSettings& settings, bool factoryOnly) {
    for (const SettingsKeyEntry& row : SettingsKeyTable) {
        if (factoryOnly && !row.factoryDefault)
            continue;
        // Texts are emptied here because SettingStore ignores them and their rows' numeric initial
        // value does not apply.
        if (const SettingText* t = std::get_if<SettingText>(&row.var))
            t->In(settings)[0] = '\0';
        else
            SettingStore(settings, row.var, static_cast<uint32_t>(row.initial));
    }
}

}  // namespace

void LoadDefaultSettings(PanelSettings& settings) {
    PutInitialValues(settings, true);
    // Set already here, before the constructor goes on to ReadMainCfg and the hook: a CSettings
    // built on the same settings within those calls returns at once instead of loading again.
    settings.SettingsLoaded = 1;
}

// Resets every row, not just the factory defaults, and also the state outside the table. With
// SettingsLoaded back at 0 the next CSettings loads afresh. The language hook stays installed.
void ResetSettingsForTest() {
    PutInitialValues(TheSettings(), false);
    TheSettings().SettingsLoaded = 0;
    TheSettings().ImageVersionText[0] = '\0';
    TheUserSession().CurrentUserLevel = USER_LEVEL_NONE;
    g_forced.forced = 0;
    g_forced.rx = 0;
    g_forced.txrx = 0;
}

void ReadVersionTexts(PanelSettings& settings) {
    HKEY key = nullptr;
    if (const LONG err = RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"HMI\\NKINFO", 0, KEY_READ, &key); err != ERROR_SUCCESS) {
        // A missing key is accepted silently; other errors are traced. Either way the version text
        // keeps its present content.
        if (err != ERROR_FILE_NOT_FOUND)
            Trace("[CSettings::ReadVersionTexts][UNREADABLE][\\Registry\\HKLM.txt][%ld]", static_cast<long>(err));
        return;
    }
    // VERSION: a text of up to 31 characters (63 bytes of UTF-16 on the panel).
    wchar_t version[32] = {};
    DWORD type = 0;
    // The size offered leaves out the last element, because a registry text may be stored without
    // its terminator. That element stays zero and ends the string.
    DWORD size = static_cast<DWORD>((std::size(version) - 1) * sizeof(wchar_t));
    const bool textOk =
        RegQueryValueEx(key, L"VERSION", nullptr, &type, reinterpret_cast<BYTE*>(version), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    // This query overwrites type, which is why the REG_SZ check was already folded into textOk
    // above.
    const bool numberOk = RegQueryValueEx(key, L"Number", nullptr, &type, reinterpret_cast<BYTE*>(&number),
                                          &numberSize) == ERROR_SUCCESS &&
                          type == REG_DWORD;
    // Both parts are needed, otherwise the old text stays. VERSION "2.1" with Number 7 gives
    // "2.1.7".
    if (textOk && numberOk) {
        version[std::size(version) - 1] = L'\0';
        // "%S.%lu", cut to the width of the text.
        FormatNarrow(settings.ImageVersionText, sizeof settings.ImageVersionText, "%S.%lu",
                     static_cast<const wchar_t*>(version), number);
    }
    RegCloseKey(key);
}

// Has to be called before the first CSettings loads the settings; later ones return early and do
// not reach the hook.
void SetLoadLanguageLibHook(void (*hook)(const PanelSettings&)) {
    g_loadLanguageLib = hook;
}

CSettings::CSettings() : CSettings(TheSettings()) {}

CSettings::CSettings(PanelSettings& settings) {
    if (settings.SettingsLoaded.load())
        return;
    // Defaults go first, since run later they would wipe out what ReadMainCfg has read. The hook
    // follows the configuration so that it is handed the settings as read, the language among
    // them.
    LoadDefaultSettings(settings);
    ReadMainCfg(settings);
    if (g_loadLanguageLib)
        g_loadLanguageLib(settings);
    ReadVersionTexts(settings);
    settings.SettingsLoaded = 1;
}

CSettings::~CSettings() = default;

// ---- forced serial logging -----------------------------------------------------------
// The process's settings: the trace they switch is one per process.
void ForceRxTxLogging() {
    // Forcing does not nest. A second call would otherwise save the forced 1s as the original
    // values, and the restore would leave logging on. One restore ends it, however many times it
    // was forced.
    if (g_forced.forced.load())
        return;
    g_forced.rx = TheSettings().LogRxData.load();
    g_forced.txrx = TheSettings().LogTxRxData.load();
    g_forced.forced = 1;
    TheSettings().LogRxData = 1;
    TheSettings().LogTxRxData = 1;
}

void RestoreRxTxLogging() {
    // Without a preceding force the saved values are stale or still 0, and writing them would
    // overwrite the current switches.
    if (!g_forced.forced.load())
        return;
    // A change made to either switch while logging was forced is lost here, as the values from
    // before the forcing return.
    TheSettings().LogRxData = g_forced.rx;
    TheSettings().LogTxRxData = g_forced.txrx;
    g_forced.forced = 0;
}
