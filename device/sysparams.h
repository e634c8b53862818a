// The panel's own parameters: the table that binds each record of the panel's
// device object to a member of the settings, of the operator's session or of
// the link, or to a figure of the link's service values (device/sysparams.cpp), and the
// System screen's set-up and apply steps as far as those records go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/settings.h"

class CZTDevice;
struct DeviceLink;
struct LinkCounters;
struct ServiceValues;

// The variable behind a text row: a text member of the settings (var, bytes
// of the member), or a constant text. The settings are those the panel's
// device object reads (CZTDevice::LinkSettings).
using SysParamTextMember =
    std::variant<std::monostate, char (PanelSettings::*)[SETTING_NAME_CHARS + 1],
                 char (PanelSettings::*)[SETTING_USERNAME_CHARS + 1], char (PanelSettings::*)[SETTING_PASSWORD_STORE],
                 char (PanelSettings::*)[IMAGE_VERSION_CHARS + 1]>;
struct SysParamText {
    SysParamTextMember var;
    size_t size;
    const char* constant;
};

// The variable behind a number row: a member of those settings or of the
// operator's session, a getter of a figure of the service values (the memory
// figures), or a message counter of the link the panel's device object is
// wired to (read-only rows only).
using SysParamValue = std::variant<std::monostate, std::atomic<int32_t> PanelSettings::*,
                                   std::atomic<uint32_t> PanelSettings::*, std::atomic<uint16_t> PanelSettings::*,
                                   std::atomic<uint8_t> PanelSettings::*, std::atomic<int32_t> UserSession::*,
                                   uint32_t (*)(const ServiceValues&), std::atomic<uint32_t> LinkCounters::*>;

struct SysParamEntry {
    uint8_t INDEX;
    uint32_t QID;
    const char* name;   // null: the library names the parameter
    const char* units;  // null likewise
    uint8_t RD_WR;
    uint32_t TYPE;
    uint32_t VIEW_AS;
    int32_t NR_OF_ELEM;
    SysParamText text;
    SysParamValue value;
    int32_t VALUE_DFLT;
    int32_t VALUE_MIN;
    uint32_t VALUE_MAX;
};

constexpr int SYS_PARAM_COUNT = 49;
extern const SysParamEntry SysParamTable[SYS_PARAM_COUNT];

// The marker VALUE of a record without a value variable.
constexpr uint32_t SYS_PARAM_NO_VALUE = 0xDEADBEAF;

// The current value of a row's variable as a record's VALUE holds it (read with
// the width of the row's TYPE); false for a row without a value variable. The
// device screen shows it for the panel's records whose RD_WR has bit 3 (the
// memory figures and the message counters keep changing after a load). The
// counters, the settings and the session are those of the given link.
bool GetSysParamLiveValue(const DeviceLink& link, uint32_t qid, uint32_t& value);

// The System screen's set-up of the panel's device object before each
// showing: name "Ostrel Manager", class 7, PID 0x71, options 1, the records
// cleared and loaded from the table, the parameter view bound to them, status
// byte 2.
void SetupPanelDevice(CZTDevice& panel);
// The records back into the variables, then main.cfg written (passwords
// hashed): the settings as the System screen shows them reach the file.
// False when main.cfg could not be written (the last error is the write's).
bool WritePanelSettings(CZTDevice& panel);
// When the System screen closes: WritePanelSettings, then the buzzer set up
// again. False when main.cfg could not be written.
bool ApplyPanelSettings(CZTDevice& panel);
