// The device protocol: the tables the reply interpreters work from, the fit
// rule of a reply to its request, and the helpers the interpreters share with
// the status processing. The interpreters and request builders themselves are
// members of CZTDevice (device/ztdevice.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/frames.h"
#include "device/framerx.h"
#include "platform/cstring.h"
#include "core/textids.h"

class CZTDevice;
class DeviceTables;

// ---- software version options ----
struct VersionOptionEntry {
    uint16_t pid;
    uint16_t letter;
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t reserved;
    uint32_t options;
};
constexpr int VERSION_OPTION_ROWS = 8;
extern const VersionOptionEntry VersionOptionTable[VERSION_OPTION_ROWS];

constexpr uint32_t OPTION_FACTORY_RESTORE = 0x1;  // the device restores its factory settings
constexpr uint32_t OPTION_FIELDBUS_RUN = 0x2;     // the device takes run commands from the fieldbus

// A version text read as "%c%u.%u.%u", else "%c%u_%u_%u"; a text in neither
// form leaves letter '?' and the numbers 0.
struct ParsedVersion {
    char letter = '?';
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
};
ParsedVersion ParseVersionText(const char* text);
// The option bits the table grants a device of this PID and version
// (none for PID 0; letter 'E' takes every row).
uint32_t VersionOptions(uint8_t pid, const ParsedVersion& v);

// ---- warnings and alarms ----
struct StatusBitEntry {
    uint32_t mask;
    uint32_t tid;
    uint32_t enabled;
};
constexpr int STATUS_BIT_ROWS = 33;  // row 0 never matches; row n is bit n-1
extern const std::array<StatusBitEntry, STATUS_BIT_ROWS> WarningBitTable;
extern const std::array<StatusBitEntry, STATUS_BIT_ROWS> AlarmBitTable;

// ---- replies ----
// The name of a reply in the mismatch event ("GET_VERSION", ...); null for a
// command that has no fit check.
const wchar_t* QlxReplyName(uint8_t command);
// Whether a reply of this command has a fit check at all.
bool QlxReplyHasFitCheck(uint8_t command);
// Whether a reply of this command fits a request of that command.
bool QlxReplyFits(uint8_t reply, uint8_t request);

// Reading reply data (data byte i of the frame is frame[QLX_POS_DATA + i]).
inline uint8_t QlxData(const QlxFrame& f, std::size_t i) {
    return i < QLX_DATA_SIZE ? f[QLX_POS_DATA + i] : 0;
}
inline uint32_t QlxDataLE32(const QlxFrame& f, std::size_t i) {
    return static_cast<uint32_t>(QlxData(f, i)) | static_cast<uint32_t>(QlxData(f, i + 1)) << 8 |
           static_cast<uint32_t>(QlxData(f, i + 2)) << 16 | static_cast<uint32_t>(QlxData(f, i + 3)) << 24;
}
inline uint16_t QlxDataBE16(const QlxFrame& f, std::size_t i) {
    return static_cast<uint16_t>(QlxData(f, i) << 8 | QlxData(f, i + 1));
}
// A text of a reply: from data byte `first`, at most `maxChars` characters
// and never beyond the 20 data bytes; copied NUL-terminated into out, which
// has room for maxChars + 1 characters. Returns the length.
std::size_t QlxDataText(const QlxFrame& f, std::size_t first, std::size_t maxChars, char* out);

// ---- status ----
// The device's own status reply (command 11): status byte, warning and alarm
// masks into the device, with its events and requests.
void ProcessOwnStatusReply(CZTDevice& dev, const QlxFrame& reply);

// ---- password values in the wire traces ----
// True for the frames that carry a value of a password parameter (TYPE 17):
// a write to a device, or a device's value reply, for a record of the device
// of the link's tables that the frame's unit names.
// Any thread: the record's type is read under its device's parameter lock.
bool IsPasswordParamFrame(const DeviceTables& tables, uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd,
                          uint8_t data0, uint8_t data1);
// The secret test of a link's port: IsPasswordParamFrame on the link's tables
// (which must outlive the port).
QlxSecretTest PasswordFrameTest(const DeviceTables& tables);
