// The panel's own parameters: records of the panel's device object filled from
// the settings and the session its link gives it and from other values, and
// written back after editing.
#include "device/sysparams.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "core/password.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/devicekind.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/ztdevice.h"

namespace {

// Used for the table's constant name row and by SetupPanelDevice as the device's name, so both
// stay the same.
constexpr char kPanelName[] = "Ostrel Manager";
// Full range for counters and sizes. It fits the table because the maximum is unsigned, while
// default and minimum are int32_t.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;

// This and the next four getters share the signature of SysParamValue's function alternative, so a
// row can name one and LoadRaw calls it when the value is needed. StoreRaw ignores such rows.
uint32_t MemLoad(const ServiceValues& values) {
    return values.MemoryStats.Get().memoryLoad;
}
uint32_t MemHeapKBytes(const ServiceValues& values) {
    return values.MemoryStats.Get().heapKBytes;
}
uint32_t MemTotal(const ServiceValues& values) {
    return values.MemoryStats.Get().totalMemory;
}
uint32_t MemUsed(const ServiceValues& values) {
    return values.MemoryStats.Get().usedMemory;
}
uint32_t MemFree(const ServiceValues& values) {
    return values.MemoryStats.Get().freeMemory;
}

// Without a variable and a constant, RowText gives an empty text and StoreText writes nothing.
constexpr SysParamText kNoText{{}, 0, nullptr};

// size is the whole array with its terminator; StoreText clears that many bytes and copies at most
// size - 1.
constexpr SysParamText Text(SysParamTextMember var, size_t size) {
    return {var, size, nullptr};
}

// The row has a text but no variable, so it can be shown and StoreText has nothing to write to.
constexpr SysParamText Constant(const char* text) {
    return {{}, 0, text};
}

}  // namespace

namespace {

// A record's row for a non-setting: its cells as given.
constexpr SysParamEntry Own(uint8_t index, uint32_t qid, uint8_t rdwr, uint32_t type, uint32_t viewAs, int32_t elements,
                            SysParamText text, SysParamValue value, int32_t dflt, int32_t min, uint32_t max) {
    // The two null cells are the name and the units, which LoadSysParams turns into empty strings.
    return {index, qid, nullptr, nullptr, rdwr, type, viewAs, elements, text, value, dflt, min, max};
}

// A setting's numeric member as a record's value variable.
template <typename T> using SettingMember = std::atomic<T> PanelSettings::*;
constexpr SysParamValue ValueOf(const SettingVar& var) {
    // holds_alternative and get rather than get_if, as in FindSettingOf.
    if (std::holds_alternative<SettingMember<int32_t>>(var))
        return SysParamValue{std::get<SettingMember<int32_t>>(var)};
    if (std::holds_alternative<SettingMember<uint32_t>>(var))
        return SysParamValue{std::get<SettingMember<uint32_t>>(var)};
    if (std::holds_alternative<SettingMember<uint16_t>>(var))
        return SysParamValue{std::get<SettingMember<uint16_t>>(var)};
    if (std::holds_alternative<SettingMember<uint8_t>>(var))
        return SysParamValue{std::get<SettingMember<uint8_t>>(var)};
    // A setting of another type gives an empty value, for which LoadSysParams shows
    // SYS_PARAM_NO_VALUE.
    return SysParamValue{};
}

// A record's row bound to a setting: the variable, the default, the range and
// a text's width come from the setting's row of SettingsKeyTable.
// `shownDefault` is the record's default where it shows the setting's value
// in another form.
constexpr SysParamEntry Bound(uint8_t index, uint32_t qid, uint8_t rdwr, uint32_t type, uint32_t viewAs,
                              const char* key, std::optional<int32_t> shownDefault = std::nullopt) {
    // The table is constexpr, so the lookup runs during the build. A key missing from
    // SettingsKeyTable reaches the throw, which is not a constant expression, and a misspelt name
    // is a build error instead of an empty row.
    const size_t row = SettingIndex(key);
    if (row >= SETTINGS_KEY_COUNT)
        throw "no such setting";  // stops the build
    const SettingsKeyEntry* setting = &SettingsKeyTable[row];
    if (std::holds_alternative<SettingText>(setting->var)) {
        const SettingText& t = std::get<SettingText>(setting->var);
        // The setting's text variant and SysParamTextMember are different types; the visit
        // converts whichever member pointer is held. The row gets no numeric value, t.chars
        // becomes its element count and t.size the width of the storage.
        const SysParamTextMember member = std::visit([](auto m) -> SysParamTextMember { return m; }, t.member);
        return Own(index, qid, rdwr, type, viewAs, static_cast<int32_t>(t.chars), Text(member, t.size), {}, 0, 0, 0);
    }
    // A numeric setting without a range stops the build as well, since the row's minimum and
    // maximum come from it.
    if (!setting->range)
        throw "a panel parameter needs the setting's range";
    // shownDefault replaces only the record's default, not the range or the variable. RS485Comport
    // passes 2, so its record shows 2 as default whatever the setting's initial value is.
    return Own(index, qid, rdwr, type, viewAs, 1, kNoText, ValueOf(setting->var),
               shownDefault ? *shownDefault : static_cast<int32_t>(setting->initial),
               static_cast<int32_t>(setting->range->min), static_cast<uint32_t>(setting->range->max));
}

}  // namespace

// clang-format off
constexpr SysParamEntry SysParamTable[SYS_PARAM_COUNT] = {
    // Own:   INDEX QID RD_WR TYPE VIEW_AS NR text value default min max
    // Bound: INDEX QID RD_WR TYPE VIEW_AS setting
    Bound(0, 1, 3, 9, 3, "DeviceName"),
    Bound(1, 2, 3, 9, 3, "MachinePostion"),
    Own(2, 3, 1, 9, 3, 18, Constant(kPanelName), {}, 0, 0, 0),
    Bound(3, 5, 3, 1, 3, "Logging"),
    Bound(3, 49, 19, 2, 3, "LogRxData"),
    Bound(3, 50, 19, 2, 3, "LogTxRxData"),
    Bound(4, 38, 3, 4, 16, "LogFileTimeInterval"),
    Bound(5, 82, 19, 4, 39, "ActLogLevel"),
    Bound(5, 58, 3, 4, 34, "Language"),
    Own(6, 35, 3, 21, 0, 1, kNoText, {}, 0, 0, 0),
    Own(13, 11, 1, 18, 0, 1, kNoText, {}, 0, 0, 0),
    Bound(8, 34, 3, 4, 22, "DateFormat"),
    Bound(23, 46, 3, 6, 33, "RealtimeScreenRefresh"),
    Own(10, 39, 1, 4, 14, 1, kNoText, &UserSession::CurrentUserLevel, 2, 2, 10),
    Bound(13, 59, 3, 4, 37, "StdbyRunUsrLvl"),
    Bound(11, 32, 3, 17, 3, "AdvancedPassword"),
    Bound(12, 33, 3, 17, 3, "ExpertPassword"),
    Bound(25, 43, 3, 9, 3, "RemoteUsername"),
    Bound(26, 44, 3, 17, 3, "RemotePassword"),
    Own(24, 36, 1, 9, 3, 1, kNoText, {}, 0, 0, 0),
    Bound(19, 40, 3, 1, 0, "Buzzer", 0),  // the record's default is Off
    Bound(20, 41, 3, 6, 11, "BuzzerFrequency"),
    Bound(20, 42, 3, 6, 11, "BuzzerBeepLength"),
    Own(27, 12, 1, 9, 3, 19, Constant(OSTREL_VERSION_TEXT), {}, 0, 0, 0),
    Own(28, 37, 1, 9, 3, 8, Text(&PanelSettings::ImageVersionText, sizeof PanelSettings::ImageVersionText), {}, 0, 0, 0),
    Bound(30, 29, 3, 8, 0, "SerialNumber"),
    Own(26, 62, 9, 6, 0, 1, kNoText, &MemLoad, 0, 0, 100),
    Own(26, 74, 9, 6, 0, 1, kNoText, &MemHeapKBytes, 0, 0, kMax32),
    Own(26, 69, 9, 8, 0, 1, kNoText, &MemTotal, 0, 0, kMax32),
    Own(26, 70, 9, 8, 0, 1, kNoText, &MemUsed, 0, 0, kMax32),
    Own(26, 71, 9, 8, 0, 1, kNoText, &MemFree, 0, 0, kMax32),
    Bound(25, 48, 19, 1, 0, "LogMemUse"),
    Bound(25, 78, 19, 2, 0, "ShowMemUse"),
    Bound(23, 83, 3, 6, 38, "InvalidShutdownPopupScreenTime"),
    Bound(22, 45, 3, 6, 0, "RS485Comport", 2),  // the setting's -1 is port 2
    Bound(26, 60, 3, 6, 0, "RescanExtBoxTimer"),
    Bound(27, 75, 3, 2, 0, "PopupOnDisconnectedBackplane"),
    Bound(27, 76, 3, 2, 0, "PopupOnDisconnectedExtBox"),
    Bound(27, 77, 3, 2, 0, "PopupOnDisconnectedDevice"),
    Bound(27, 72, 3, 2, 0, "AutoClosePopup"),
    Bound(28, 80, 3, 2, 0, "SwapStandbyRunColors"),
    Bound(24, 47, 3, 1, 0, "IBusHiSpeedRemIo"),
    Own(27, 51, 9, 8, 0, 1, kNoText, &LinkCounters::QlxMsgCount, 0, 0, kMax32),
    Own(28, 52, 9, 8, 0, 1, kNoText, &LinkCounters::QlxMsgFeCount, 0, 0, kMax32),
    Own(29, 53, 9, 8, 0, 1, kNoText, &LinkCounters::QlxMsgToCount, 0, 0, kMax32),
    Own(30, 54, 9, 8, 0, 1, kNoText, &LinkCounters::BelIoMsgCount, 0, 0, kMax32),
    Own(31, 55, 9, 8, 0, 1, kNoText, &LinkCounters::BelIoMsgRxCount, 0, 0, kMax32),
    Own(32, 56, 9, 8, 0, 1, kNoText, &LinkCounters::BelIoMsgFeCount, 0, 0, kMax32),
    Own(33, 57, 9, 8, 0, 1, kNoText, &LinkCounters::BelIoMsgToCount, 0, 0, kMax32),
};
// clang-format on

namespace {

// False for rows with an empty value, such as text and password rows; LoadRaw would give 0 for
// them, which looks like a real value.
bool HasValue(const SysParamEntry& e) {
    return !std::holds_alternative<std::monostate>(e.value);
}

// Where the rows' variables are: the settings, the session and the service
// values the panel's device object reads, and its link's counters (none
// without a link).
struct SysParamSources {
    // References only, so the object is built on the stack for one call and must not outlive the
    // settings, session and services.
    PanelSettings& settings;
    UserSession& session;
    const ServiceValues& services;
    // May be null: LoadRaw then gives 0 for the counter rows, and StoreRaw does not use it.
    const LinkCounters* counters;
};

// The variable's bits (an int32 sign-extended to 32 bits).
uint32_t LoadRaw(const SysParamValue& v, const SysParamSources& in) {
    // std::visit needs an overload for every alternative of SysParamValue, so a new kind of
    // variable must be added here and in StoreRaw before it compiles. An int32 of -1 gives
    // 0xFFFFFFFF; the narrower unsigned ones are filled with zeros.
    struct Visitor {
        const SysParamSources& in;
        uint32_t operator()(std::monostate) const { return 0; }
        uint32_t operator()(std::atomic<int32_t> PanelSettings::*m) const {
            return static_cast<uint32_t>((in.settings.*m).load());
        }
        uint32_t operator()(std::atomic<uint32_t> PanelSettings::*m) const { return (in.settings.*m).load(); }
        uint32_t operator()(std::atomic<uint16_t> PanelSettings::*m) const { return (in.settings.*m).load(); }
        uint32_t operator()(std::atomic<uint8_t> PanelSettings::*m) const { return (in.settings.*m).load(); }
        uint32_t operator()(std::atomic<int32_t> UserSession::*m) const {
            return static_cast<uint32_t>((in.session.*m).load());
        }
        uint32_t operator()(uint32_t (*get)(const ServiceValues&)) const { return get(in.services); }
        uint32_t operator()(std::atomic<uint32_t> LinkCounters::*count) const {
            return in.counters ? (in.counters->*count).load() : 0;
        }
    };
    return std::visit(Visitor{in}, v);
}

// The variable := value, cut to the variable's width; getters and counters
// take nothing.
void StoreRaw(const SysParamValue& v, const SysParamSources& in, uint32_t value) {
    // The variable's own type sets the cut: 0x1FF stored in a uint8_t setting leaves 0xFF. The
    // empty overloads let the visit compile for rows that have nothing to write.
    struct Visitor {
        const SysParamSources& in;
        uint32_t value;
        void operator()(std::monostate) const {}
        void operator()(std::atomic<int32_t> PanelSettings::*m) const {
            (in.settings.*m).store(static_cast<int32_t>(value));
        }
        void operator()(std::atomic<uint32_t> PanelSettings::*m) const { (in.settings.*m).store(value); }
        void operator()(std::atomic<uint16_t> PanelSettings::*m) const {
            (in.settings.*m).store(static_cast<uint16_t>(value));
        }
        void operator()(std::atomic<uint8_t> PanelSettings::*m) const {
            (in.settings.*m).store(static_cast<uint8_t>(value));
        }
        void operator()(std::atomic<int32_t> UserSession::*m) const {
            (in.session.*m).store(static_cast<int32_t>(value));
        }
        void operator()(uint32_t (*)(const ServiceValues&)) const {}
        void operator()(std::atomic<uint32_t> LinkCounters::*) const {}
    };
    std::visit(Visitor{in, value}, v);
}

// The settings' text of a text row (null for a constant or no text).
char* TextVar(const SysParamText& text, PanelSettings& settings) {
    // The text members are arrays of different lengths, so the lambda is generic and each array
    // decays to char*. The empty alternative needs if constexpr because it cannot be applied to
    // the settings as a member pointer.
    return std::visit(
        [&settings](auto member) -> char* {
            if constexpr (std::is_same_v<decltype(member), std::monostate>)
                return nullptr;
            else
                return settings.*member;
        },
        text.var);
}

// A number taken to the width of a TYPE: signed widths extended with their
// sign, unsigned ones with zeros.
uint32_t ToWidth(uint32_t raw, uint32_t type) {
    // Example: raw 0xFF becomes 0xFFFFFFFF as Int8 and stays 0xFF as UInt8; raw 0x1234 as UInt8
    // becomes 0x34. Other widths pass unchanged. It is applied both when loading and when storing,
    // so a record and its setting agree on the sign.
    switch (PanelVariableWidth(static_cast<int32_t>(type))) {
    case PanelVarWidth::Int8:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(raw)));
    case PanelVarWidth::UInt8:
        return raw & 0xFFu;
    case PanelVarWidth::Int16:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(raw)));
    case PanelVarWidth::UInt16:
        return raw & 0xFFFFu;
    default:
        return raw;
    }
}

bool IsTextRow(const SysParamEntry& e) {
    return e.TYPE == PARAM_TYPE_TEXT || e.TYPE == PARAM_TYPE_PASSWORD;
}

// The text a record shows for a row; a password row never carries the stored hash.
std::string RowText(const SysParamEntry& e, PanelSettings& settings) {
    // A constant comes first because such a row has no variable. Then the password test has to
    // come before the plain copy, since the variable of a password row holds the hash.
    if (e.text.constant != nullptr)
        return e.text.constant;
    const char* var = TextVar(e.text, settings);
    if (var == nullptr)
        return {};
    PasswordSetting which;
    if (PasswordSettingOfVar(settings, var, which))
        return PasswordSettingPlaceholder(settings, which);
    // strnlen stops at the storage's width, so a text that fills it without a terminator is not
    // read past its end.
    return std::string(var, strnlen(var, e.text.size));
}

// The text of a record as the editor left it (a typed password may fill the
// whole text area).
std::string RecordText(const ParamRecord& r, bool password) {
    // A plain text goes through TextValue. A password is read up to the full area, because
    // TypeSysParamPassword may fill it without leaving a terminator.
    if (!password)
        return r.TextValue();
    const char* p = reinterpret_cast<const char*>(r.TEXTVALUE);
    return std::string(p, strnlen(p, sizeof(r.TEXTVALUE)));
}

// The enumerator is the bit number: 0 gives 0x1, 1 gives 0x2. The mask is one byte, so values
// above 7 would be lost.
uint8_t PasswordBit(PasswordSetting which) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(which));
}

// A password row changes its password only when it was typed into (bit set
// in typed); its text then becomes the password, an empty one clears it.
void StoreText(const SysParamEntry& e, const ParamRecord& r, PanelSettings& settings, uint8_t typed) {
    // Writes a text record back to its setting; rows without a variable are left out.
    char* var = TextVar(e.text, settings);
    if (var == nullptr)
        return;
    PasswordSetting which;
    if (PasswordSettingOfVar(settings, var, which)) {
        // An untouched record still shows the placeholder; storing that would make the placeholder
        // the password.
        if ((typed & PasswordBit(which)) == 0)
            return;
        // A refused password is traced and the caller goes on with the remaining rows.
        if (!SetSettingPassword(settings, which, CString(RecordText(r, true).c_str())))
            Trace("[ERROR::SysPar][%u][%u][PASSWORD_REFUSED]", static_cast<unsigned>(e.INDEX),
                  static_cast<unsigned>(e.QID));
        return;
    }
    const std::string text = RecordText(r, false);
    // The shorter limit wins: storage of 20 and 18 elements cut a 30-character text to 18. An
    // element count of 0 or less sets no limit, and size - 1 then still leaves room for the
    // terminator.
    size_t n = std::min(text.size(), e.text.size - 1);
    if (e.NR_OF_ELEM > 0)
        n = std::min(n, static_cast<size_t>(e.NR_OF_ELEM));
    // Clearing the whole storage first ends the new text with a zero and removes the rest of a
    // longer old one.
    std::memset(var, 0, e.text.size);
    std::memcpy(var, text.data(), n);
}

}  // namespace

// Fills record i from table row i. StoreSysParams and TypeSysParamPassword rely on this pairing by
// position, so records must not be reordered. Does nothing on a device that is not the panel.
void CZTDevice::LoadSysParams() {
    if (!IsPanelDevice(*this))
        return;
    // Without a link there are no counters, and their rows show 0.
    const SysParamSources in{LinkSettings(), LinkSession(), LinkServices(), HasLink() ? &Link().Counters : nullptr};
    for (int i = 0; i < SYS_PARAM_COUNT; ++i) {
        const SysParamEntry& e = SysParamTable[i];
        ParamRecord& r = m_Params.Slot(i);
        r.INDEX = e.INDEX;
        r.QID = e.QID;
        r.SetName(e.name ? e.name : "");
        r.SetUnits(e.units ? e.units : "");
        r.RD_WR = e.RD_WR;
        r.TYPE = static_cast<int32_t>(e.TYPE);
        r.VIEW_AS = static_cast<int32_t>(e.VIEW_AS);
        r.NR_OF_ELEM = e.NR_OF_ELEM;
        // Cleared for numeric rows too, so no text from an earlier use of the slot remains.
        std::memset(r.TEXTVALUE, 0, sizeof(r.TEXTVALUE));
        if (IsTextRow(e)) {
            const std::string text = RowText(e, in.settings);
            // The copy stops one byte short of the area, so the terminator from the clearing
            // stays.
            std::memcpy(r.TEXTVALUE, text.data(), std::min(text.size(), sizeof(r.TEXTVALUE) - 1));
        }
        // A row without a variable is marked as having no value. A row of the date/time type that
        // has one is passed over here, and VALUE keeps what it held.
        if (!HasValue(e))
            r.VALUE = SYS_PARAM_NO_VALUE;
        else if (e.TYPE != PARAM_TYPE_DATETIME_BE)
            r.VALUE = ToWidth(LoadRaw(e.value, in), e.TYPE);
        // A negative default or minimum keeps its bits: -1 becomes 0xFFFFFFFF in the record.
        r.VALUE_DFLT = static_cast<uint32_t>(e.VALUE_DFLT);
        r.VALUE_MIN = static_cast<uint32_t>(e.VALUE_MIN);
        r.VALUE_MAX = e.VALUE_MAX;
    }
    // Set after the rows are filled: following ClearRecords, Records() stays empty until the
    // loading is finished.
    m_nParams = SYS_PARAM_COUNT;
    m_bParamsValid = 1;
    // The password records show placeholders again, so marks of earlier typing no longer apply.
    m_PasswordsTyped = 0;
}

// Puts a typed password into its record and marks it as typed; the setting itself changes in
// StoreSysParams.
void CZTDevice::TypeSysParamPassword(const ParamRecord& record, std::string_view typed) {
    if (!IsPanelDevice(*this))
        return;
    const ParamRecord* first = m_Params.data();
    // The record must be one of this device's table-backed records, because its distance from the
    // first one picks the table row. That position is not INDEX: the record at position 15 belongs
    // to "AdvancedPassword", whose INDEX is 11.
    if (&record < first || &record >= first + SYS_PARAM_COUNT)
        return;
    const SysParamEntry& e = SysParamTable[&record - first];
    PasswordSetting which;
    const char* var = TextVar(e.text, LinkSettings());
    // Rows without a text variable and ordinary text rows are turned away, so only a password
    // record can be marked.
    if (var == nullptr || !PasswordSettingOfVar(LinkSettings(), var, which))
        return;
    EditRecord(record, [typed](ParamRecord& r) {
        std::memset(r.TEXTVALUE, 0, sizeof r.TEXTVALUE);
        // May fill the whole area without a terminator; RecordText reads it with that limit. A
        // longer input is cut.
        std::memcpy(r.TEXTVALUE, typed.data(), std::min(typed.size(), sizeof r.TEXTVALUE));
    });
    // Marked after the text is in place, so a store that takes the bit finds the typed password in
    // the record.
    m_PasswordsTyped.fetch_or(PasswordBit(which));
}

// Copies the writable records back into the variables; WritePanelSettings then writes the
// configuration. Does nothing on a device that is not the panel.
void CZTDevice::StoreSysParams() {
    if (!IsPanelDevice(*this))
        return;
    // No counters are given, since StoreRaw does not write them.
    const SysParamSources in{LinkSettings(), LinkSession(), LinkServices(), nullptr};
    // Stored once: the rows hold the placeholder again only when loaded anew.
    const uint8_t typed = m_PasswordsTyped.exchange(0);
    for (int i = 0; i < SYS_PARAM_COUNT; ++i) {
        const SysParamEntry& e = SysParamTable[i];
        const ParamRecord& r = m_Params[i];
        // Rows without the write bit are passed over, so a read-only record cannot change its
        // variable, for instance the session's user level.
        if ((e.RD_WR & PARAM_RDWR_WRITE) == 0)
            continue;
        if (IsTextRow(e)) {
            StoreText(e, r, in.settings, typed);
        } else if (e.QID == QID_PANEL_DATE_TIME) {
            // Date/time: the System screen sets the clock itself.
        } else if (!HasValue(e)) {
            Trace("[ERROR::SysPar][%u][%u][%s]", static_cast<unsigned>(e.INDEX), static_cast<unsigned>(e.QID), e.name);
        } else if (e.TYPE != PARAM_TYPE_DATETIME_BE) {
            // Widening by TYPE comes before the cut to the variable: with a signed 8-bit TYPE, a
            // record value of 0xFF reaches an int32_t setting as -1, not 255.
            StoreRaw(e.value, in, ToWidth(r.VALUE, e.TYPE));
        }
    }
}

// Reads the variable itself, not the panel's record, so it gives the present value between two
// loads. The first row with the QID decides; value is left untouched when the result is false.
bool GetSysParamLiveValue(const DeviceLink& link, uint32_t qid, uint32_t& value) {
    const SysParamSources in{link.Settings, link.Session, link.Services, &link.Counters};
    for (const SysParamEntry& e : SysParamTable) {
        if (e.QID != qid)
            continue;
        if (!HasValue(e))
            return false;
        value = ToWidth(LoadRaw(e.value, in), e.TYPE);
        return true;
    }
    return false;
}

// The order matters: class and product id come before LoadSysParams, which returns at once unless
// IsPanelDevice accepts the device, and InitCatalogue comes after it because it needs the record
// count set there.
void SetupPanelDevice(CZTDevice& panel) {
    DeviceParts::Identity(panel).StoreName(kPanelName);
    DeviceParts::Identity(panel).m_nDeviceClass = DEVCLASS_PANEL;
    DeviceParts::Identity(panel).m_nPID = PID_PANEL;
    DeviceParts::Identity(panel).m_nOptions = 1;
    panel.ClearRecords();
    panel.LoadSysParams();
    panel.InitCatalogue(DEVCLASS_PANEL, PID_PANEL, DeviceParts::Params(panel).m_nParams);
    // Mode 2, which the status code treats as running, with no warning, alarm or remote bit set.
    DeviceParts::Status(panel).m_StatusByte = 2;
}

// The records go into the settings before the configuration is written from them. If the write
// fails, the settings in memory have still changed; the result tells only about the write.
bool WritePanelSettings(CZTDevice& panel) {
    panel.StoreSysParams();
    return WriteMainCfg(panel.LinkSettings());
}

// The buzzer is restarted after the settings are stored, so it gets the new frequency, and this
// happens even when the write failed. The result is that of the write alone.
bool ApplyPanelSettings(CZTDevice& panel) {
    const bool written = WritePanelSettings(panel);
    const PanelSettings& settings = panel.LinkSettings();
    BuzzerExit();
    BuzzerInit(settings.BuzzerFrequency.load(), 50);
    return written;
}
