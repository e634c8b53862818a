// Module-wide flags, masks, counters and requests of the device layer, and
// those of the main screen that the device layer reads or raises. Every value
// is one atomic word written whole by one side and cleared by its consumer;
// relaxed order unless a flag hands over data (noted there).
#pragma once

#include <atomic>
#include <cstdint>

#include "device/devicelink.h"
#include "device/ztdevice.h"

// The program's run flags, lost masks and refresh list are its ProgramState
// (device/programstate.h), reached through the link.

// What the operator is to be shown is posted as a popup request
// (core/popuprequests.h); the popup service opens it.

// The restore question (one at a time across all devices). RestorePromptUnit
// and RestorePromptName are written before its request is posted (release);
// the popup thread reads them after it saw the request (acquire).
extern std::atomic<uint8_t> RestorePromptUnit;
extern char RestorePromptName[DEVICE_NAME_CHARS];
extern std::atomic<uint8_t> RestorePopupAnswer;    // 0 none yet, 2 restore, other no
extern std::atomic<uint8_t> RestoreQuestionsOpen;  // 0 or 1
// Changes whenever a question is asked or released (its device was
// re-initialised, lost or removed while it was open). The popup thread takes
// it with the request, closes its popup when it changes and hands the answer
// over only through AnswerRestoreQuestion, so an answer never reaches the
// next device that asks.
extern std::atomic<uint32_t> RestoreQuestionSerial;
// Writes the answer of the question that had this serial; false (nothing
// written) when that question was released or another one asked since.
bool AnswerRestoreQuestion(uint32_t serial, uint8_t answer);
// The prompt values and the question's serial, copied together (the popup
// thread takes them when it serves a request).
struct RestorePromptCopy {
    uint8_t unit;
    char name[DEVICE_NAME_CHARS];
    uint32_t serial;
};
RestorePromptCopy CopyRestorePrompt();
constexpr uint8_t RESTORE_ANSWER_YES = 2;
constexpr uint8_t RESTORE_ANSWER_NO = 1;

// The main screen's command for all devices (0 all standby, 1 all run); does
// nothing until the main screen registers its handler.
using SetStateAllDevicesFn = void (*)(int run);
void SetStateAllDevicesHandler(SetStateAllDevicesFn fn);
void SetStateAllDevicesCallback(int run);

// What the run-source picker reads when it opens: its Fieldbus choice is
// enabled only when a main unit reported a fieldbus parameter and the edited
// device's software takes part in fieldbus control (option bit 1).
constexpr uint32_t DEVICE_OPTION_FACTORY_RESTORE = 0x1;
constexpr uint32_t DEVICE_OPTION_FIELDBUS = 0x2;
inline int FieldbusRunSourceAllowed(const CZTDevice& device) {
    return device.HasLink() && device.Link().Fieldbus.FieldbusParamsPresent.load() != 0 &&
           (device.m_nOptions.load() & DEVICE_OPTION_FIELDBUS) != 0;
}

// Whether the fieldbus module has control of the link the device is wired to
// (the device screen's run keys then do nothing); false without a device.
inline bool FieldbusHasControl(const CZTDevice* device) {
    return device && device->HasLink() && device->Link().Fieldbus.FieldbusActive.load() != 0;
}

// Every value above and the program's state back to their start values
// (tests and the benchmark); a link's state is its owner's (DeviceLink::Reset).
void ResetDeviceGlobalsForTest(ProgramState& program);
