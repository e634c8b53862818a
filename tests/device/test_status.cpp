// Status, warnings and alarms: sequences of own status replies and port
// status bytes with the events, requests, states and change flags they give.
#include <functional>

#include "device/deviceparts.h"
#include "test_protocol_support.h"

using prototest::ProtocolTest;
using prototest::StatusData;

namespace {

// One message fed to the device and the exact events it must record. The cases use the status byte
// thus: the low two bits are the mode (0 disconnected, 1 standby, 2 run, 3 invalid), 0x04 flags
// warnings, 0x08 alarms, 0x10 remote on, 0x20 high voltage ok and 0x40 cycle ok. So 0x0D is
// standby with both warnings and alarms.
struct Step {
    bool own;  // the device's own status reply, else a main unit's port status byte
    uint8_t status;
    // Both masks are used by own replies only; a port step passes just the status byte.
    uint32_t warnings = 0;
    uint32_t alarms = 0;
    // Compared in full and in order, so an empty list asserts that the step records nothing.
    std::vector<std::string> events = {};
};

// A named sequence of steps run on one device, each step starting from the state the previous one
// left. Either function may be null, and check sees the device after the last step.
struct StatusCase {
    const char* name;
    // Runs after the device is reset and before its pending events are dropped, so events caused
    // by the preparation never count against the first step.
    std::function<void(CZTDevice&)> prepare;
    std::vector<Step> steps;
    std::function<void(const CZTDevice&)> check;
};

// Expected events for a mask of 0xFFFFFFFF, lowest bit first. Bit n-1 takes the n-th text, and
// bits beyond the list take the prefix and the 1-based number: with 21 warning texts, bit 21 gives
// "WRN:WRN22".
std::vector<std::string> EveryBit(const char* level, const char* prefix, const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (std::size_t n = 1; n <= 32; ++n)
        out.push_back(std::string(level) + ":" +
                      (n <= texts.size() ? texts[n - 1] : std::string(prefix) + std::to_string(n)));
    return out;
}

std::vector<StatusCase> StatusCases() {
    std::vector<StatusCase> c;
    // Mask 0x5 has bits 0 and 2, hence the first and third warning texts. The runner zeroes the
    // control request before each step, so the 1 comes from the step that raised the warnings.
    c.push_back({"warnings set",
                 nullptr,
                 {{true, 0x01, 0, 0, {"DBG:Entered standby mode"}},
                  {true, 0x05, 0x5, 0, {"WRN:NEW DEVICE CONNECTED", "WRN:POWER SUPPLY LOW"}}},
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 1);
                     EXPECT_EQ(DeviceParts::Status(d).m_WarningMaskOld.load(), 0x5u);
                     EXPECT_EQ(DeviceParts::Status(d).m_StatusByteOld.load(), 0x05);
                 }});
    // Going from mask 0x1 to 0x3 adds only bit 1, yet the warning of bit 0 is expected again: a
    // changed mask is reported whole, not as a difference.
    c.push_back({"warnings changed: all recorded again",
                 nullptr,
                 {{true, 0x05, 0x1, 0, {"DBG:Entered standby mode", "WRN:NEW DEVICE CONNECTED"}},
                  {true, 0x05, 0x3, 0, {"WRN:NEW DEVICE CONNECTED", "WRN:DEVICE PORT CHANGED"}}},
                 nullptr});
    // The second reply still carries mask 0x4 but its byte drops 0x04, and the flag in the byte
    // decides.
    c.push_back({"warnings cleared whatever the mask",
                 nullptr,
                 {{true, 0x06, 0x4, 0, {"DBG:Entered run mode", "WRN:POWER SUPPLY LOW"}},
                  {true, 0x02, 0x4, 0, {"MSG:Warnings cleared"}}},
                 nullptr});
    // Mask 0x201 has bits 0 and 9, the first and tenth alarm texts.
    c.push_back({"alarms set and cleared",
                 nullptr,
                 {{true, 0x0A, 0, 0x201, {"DBG:Entered run mode", "ALM:HIGH TEMPERATURE", "ALM:DEVICE DISCONNECTED"}},
                  {true, 0x02, 0, 0, {"MSG:Alarms cleared"}}},
                 nullptr});
    // 0x0E is run mode with both flags, but both masks are empty, so there is nothing to name and
    // no control request is made.
    c.push_back({"flag without mask", nullptr, {{true, 0x0E, 0, 0, {"DBG:Entered run mode"}}}, [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 0);
                 }});
    // Only the first reply is news. The change flags are zeroed before each step, so the zeros
    // checked here belong to the last repeat.
    c.push_back({"repeated replies",
                 nullptr,
                 {{true, 0x06, 0x10, 0, {"DBG:Entered run mode", "WRN:LEVEL TOO HIGH"}},
                  {true, 0x06, 0x10, 0, {}},
                  {true, 0x06, 0x10, 0, {}}},
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Status(d).m_bStateChanged1.load(), 0);
                     EXPECT_EQ(DeviceParts::Status(d).m_bStatusHasChanged.load(), 0);
                 }});
    // The event list stays empty here and is filled in by the block below, which reaches this case
    // through c.back(). No other case may be added between the two.
    c.push_back({"every bit of both masks", nullptr, {{true, 0x0D, 0xFFFFFFFF, 0xFFFFFFFF, {}}}, nullptr});
    {
        // Expected order within one reply: the mode, then the 32 warnings, then the 32 alarms, 65
        // events in all.
        std::vector<std::string> all = {"DBG:Entered standby mode"};
        const auto w = EveryBit("WRN", "WRN",
                                {"NEW DEVICE CONNECTED",
                                 "DEVICE PORT CHANGED",
                                 "POWER SUPPLY LOW",
                                 "CLEAN BAR",
                                 "LEVEL TOO HIGH",
                                 "CALIBRATE BAR",
                                 "CALIBRATION IN PROGRESS",
                                 "OVERLOAD HIGH VOLTAGE",
                                 "CHARGEPULSE TOO LONG",
                                 "CALIBRATE SENSOR",
                                 "HIGH TEMPERATURE",
                                 "SENSOR MISSING",
                                 "PAIRED DEVICE MISSING",
                                 "NO COMM PAIRED DEVICE",
                                 "NO ACTIVE SEGMENTS",
                                 "ARC DETECTED",
                                 "LEVEL TOO LOW",
                                 "EEPROM TOO MANY WRITES",
                                 "EEPROM PREVIOUS SETTINGS RESTORED",
                                 "24V OUTPUT OVERLOAD",
                                 "GENERATOR NOT CONNECTED"});
        const auto a = EveryBit("ALM", "ALM",
                                {"HIGH TEMPERATURE", "HIGH PRIM CUR", "OVERLOAD HIGH VOLTAGE", "CHARGEPULSE TOO LONG",
                                 "LEVEL TOO HIGH", "SENSOR MALFUNCTION", "OUT OF RANGE", "ARC DETECTED",
                                 "LEVEL TOO LOW", "DEVICE DISCONNECTED", "EEPROM DEFECTIVE"});
        all.insert(all.end(), w.begin(), w.end());
        all.insert(all.end(), a.begin(), a.end());
        c.back().steps[0].events = all;
    }
    // 0x32 is 0x20, 0x10 and run mode, and both bits share one event. Dropping to 0x22 takes away
    // only the remote bit, so just the remote is reported off.
    c.push_back(
        {"remote on and high voltage ok together",
         nullptr,
         {{true, 0x32, 0, 0, {"DBG:Entered run mode", "MSG:REMOTE ON, HV OK"}}, {true, 0x22, 0, 0, {"MSG:REMOTE OFF"}}},
         [](const CZTDevice& d) {
             EXPECT_EQ(DeviceParts::Status(d).m_bRemote1State.load(), 0);
             EXPECT_EQ(DeviceParts::Status(d).m_bFieldbusState.load(), 0);
             EXPECT_EQ(DeviceParts::Status(d).m_bRemIoStatusHasChanged.load(), 1);
         }});
    c.push_back({"cycle ok is ignored for a bar", nullptr, {{true, 0x42, 0, 0, {"DBG:Entered run mode"}}}, nullptr});
    // Same byte 0x42 as in the case before, but with PID 0x81 the 0x40 bit is reported. The bit is
    // then cleared by a port byte, showing that both sources work on the same stored status.
    c.push_back(
        {"cycle ok of a charger",
         [](CZTDevice& d) { DeviceParts::Identity(d).m_nPID = 0x81; },
         {{true, 0x42, 0, 0, {"DBG:Entered run mode", "MSG:CYCLE OK ON"}}, {false, 0x02, 0, 0, {"MSG:CYCLE OK OFF"}}},
         nullptr});
    // Mode 3 is reported with the mode and the whole byte, 03(0F), and the device keeps the state
    // it had.
    c.push_back({"invalid mode",
                 [](CZTDevice& d) { d.SetDevState(DEVSTATE_RUNNING); },
                 {{true, 0x0F, 0, 0, {"ALM:ERROR: INV. DEV. STATE 03(0F)]"}}},
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_RUNNING); }});
    c.push_back({"own mode 0 with the parameters read",
                 [](CZTDevice& d) { DeviceParts::Params(d).m_bParamsValid = 1; },
                 {{true, 0x02, 0, 0, {"DBG:Entered run mode"}}, {true, 0x00, 0, 0, {"MSG:Disconnected(LOST?)"}}},
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_LOST); }});
    // The event is the same as with the parameters read, but the state stays running; only
    // m_bParamsValid makes the difference.
    c.push_back({"own mode 0 before the parameters",
                 nullptr,
                 {{true, 0x02, 0, 0, {"DBG:Entered run mode"}}, {true, 0x00, 0, 0, {"MSG:Disconnected(LOST?)"}}},
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_RUNNING); }});
    // Once the parameters are read, a port byte of 0 marks the device lost but keeps its identity,
    // as the PID check shows.
    c.push_back({"port mode 0 with the parameters read",
                 [](CZTDevice& d) { DeviceParts::Params(d).m_bParamsValid = 1; },
                 {{false, 0x02, 0, 0, {"DBG:Entered run mode", "MSG:RUN_MODE"}},
                  {false, 0x00, 0, 0, {"MSG:COMMUNICATION LOST", "MSG:DISCONNECTED(DEVLOST)(3)"}}},
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_LOST);
                     EXPECT_EQ(DeviceParts::Identity(d).m_nPID.load(), 0x76);
                 }});
    // Without the parameters the same port byte starts the device over, and its PID is wiped.
    c.push_back({"port mode 0 before the parameters",
                 nullptr,
                 {{false, 0x01, 0, 0, {"DBG:Entered standby mode", "MSG:STANDBY_MODE"}},
                  {false, 0x00, 0, 0, {"MSG:DISCONNECTED", "MSG:DISCONNECTED(DEVREINIT)(3)"}}},
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_NOT_CONNECTED);
                     EXPECT_EQ(DeviceParts::Identity(d).m_nPID.load(), 0);  // re-initialised
                 }});
    // The stored bytes are set to 0x02 so that 0x00 counts as a change; an equal byte would be
    // ignored. A device already lost is re-initialised, with the event marked (3a) instead of (3).
    c.push_back(
        {"port mode 0 of a lost device",
         [](CZTDevice& d) {
             d.SetDevState(DEVSTATE_LOST);
             DeviceParts::Status(d).m_StatusByte = 0x02;
             DeviceParts::Status(d).m_StatusByteOld = 0x02;
         },
         {{false, 0x00, 0, 0, {"MSG:DISCONNECTED", "MSG:DISCONNECTED(DEVREINIT)(3a)"}}},
         [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_NOT_CONNECTED); }});
    c.push_back({"port byte equal to the last one", nullptr, {{false, 0x00, 0, 0, {}}}, [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Status(d).m_bStatusHasChanged.load(), 0);
                 }});
    // The stored byte says standby but the device state was never set, so the disconnect is
    // reported without a re-initialisation and the PID survives.
    c.push_back({"port byte 0 for a device never connected",
                 [](CZTDevice& d) {
                     DeviceParts::Status(d).m_StatusByte = 0x01;
                     DeviceParts::Status(d).m_StatusByteOld = 0x01;
                 },
                 {{false, 0x00, 0, 0, {"MSG:DISCONNECTED"}}},
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Identity(d).m_nPID.load(), 0x76);
                     EXPECT_EQ(DeviceParts::Status(d).m_bStatusHasChanged.load(), 1);
                 }});
    // A port byte tells that there are alarms but not which ones, so the device must ask for its
    // own status to get the masks.
    c.push_back(
        {"port alarm flag asks for the masks",
         nullptr,
         {{false, 0x02, 0, 0, {"DBG:Entered run mode", "MSG:RUN_MODE"}}, {false, 0x0A, 0, 0, {"MSG:HAS_ALARMS"}}},
         [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Requests(d).m_bGetStatusReq.load(), 1); }});
    // The last own reply repeats mask 0x1, which alone would be no news. Because the port reported
    // the warnings cleared and raised again in between, the fourth step must record it once more,
    // and the fifth, with the mark used up, must not.
    c.push_back({"a warning that returns after a port report is recorded",
                 nullptr,
                 {{true, 0x06, 0x1, 0, {"DBG:Entered run mode", "WRN:NEW DEVICE CONNECTED"}},
                  {false, 0x02, 0, 0, {"MSG:WARNINGS_CLEARED"}},
                  {false, 0x06, 0, 0, {"MSG:HAS_WARNINGS"}},
                  {true, 0x06, 0x1, 0, {"WRN:NEW DEVICE CONNECTED"}},
                  {true, 0x06, 0x1, 0, {}}},
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Status(d).m_PortStatusRaised.load(), 0); }});
    // State and stored bytes already say run mode, so 0x22 differs only in the 0x20 bit. That bit
    // gives the event and also replaces the device name.
    c.push_back({"analog charger named by its high-voltage bit",
                 [](CZTDevice& d) {
                     DeviceParts::Identity(d).m_nPID = 0x92;
                     DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_ANALOG_CHARGER;
                     d.SetDevState(DEVSTATE_RUNNING);
                     DeviceParts::Status(d).m_StatusByte = 0x02;
                     DeviceParts::Status(d).m_StatusByteOld = 0x02;
                 },
                 {{false, 0x22, 0, 0, {"MSG:HV OK"}}},
                 [](const CZTDevice& d) {
                     EXPECT_STREQ(DeviceParts::Identity(d).m_szDeviceName, "Analog device");
                     EXPECT_EQ(DeviceParts::Status(d).m_bNameHasChanged.load(), 1);
                 }});
    return c;
}

}  // namespace

// Runs every case on the same device, so whatever a case changes must be put back before the next
// one.
TEST_F(ProtocolTest, StatusSequences) {
    for (const StatusCase& c : StatusCases()) {
        SCOPED_TRACE(c.name);
        dev_->ReInit();
        // Re-initialising can leave the PID at 0, and cases may change PID, class and name, so the
        // identity of the bar is set again each time.
        DeviceParts::Identity(*dev_).m_nPID = 0x76;
        DeviceParts::Identity(*dev_).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        std::strcpy(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar 7");
        // Set by hand so that a flag raised by a port step of an earlier case cannot make a
        // repeated mask look new.
        DeviceParts::Status(*dev_).m_PortStatusRaised = 0;
        // An empty std::function throws when called, so the null entries are skipped.
        if (c.prepare)
            c.prepare(*dev_);
        // Drops the lines of the reset and the preparation.
        Events();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            // Cleared before each step so that a check sees only what the last step raised.
            DeviceParts::Status(*dev_).m_bStateChanged1 = 0;
            DeviceParts::Status(*dev_).m_bStatusHasChanged = 0;
            DeviceParts::Requests(*dev_).m_bSetControlReq = 0;
            if (s.own) {
                // Raised first, so that finding it 0 afterwards proves the reply answered it.
                DeviceParts::Requests(*dev_).m_bGetStatusReq = 1;
                EXPECT_EQ(
                    Exchange(QLX_MSGID_GET_STATUS, QLX_MSGID_GET_STATUS, StatusData(s.status, s.warnings, s.alarms)),
                    1);
                EXPECT_EQ(DeviceParts::Requests(*dev_).m_bGetStatusReq.load(), 0);
                // The masks are stored as received, even when the flag in the byte is off, as in
                // the second reply of "warnings cleared whatever the mask".
                EXPECT_EQ(DeviceParts::Status(*dev_).m_WarningMask.load(), s.warnings);
                EXPECT_EQ(DeviceParts::Status(*dev_).m_AlarmMask.load(), s.alarms);
            } else {
                EXPECT_EQ(dev_->InterpretRxStatusMsg(s.status), 1);
            }
            EXPECT_EQ(DeviceParts::Status(*dev_).m_StatusByte.load(), s.status);
            // Reading the events also moves the read position on, so each step is compared with
            // its own lines only.
            EXPECT_EQ(Events(), s.events);
        }
        if (c.check)
            c.check(*dev_);
    }
}

TEST_F(ProtocolTest, StatusTraces) {
    Exchange(11, 11, StatusData(0x0F, 0, 0x400));
    // 0x11 is standby with remote on. Coming after 0x0F it drops both flags, hence the two CLEARED
    // words in a single trace line.
    dev_->InterpretRxStatusMsg(0x11);
    const std::string t = NewTrace();
    for (const char* line : {"[INST=7][DEV][STATUS][UNKNOWN_MODE]", "[DEV][STATUS][WARNING][NO_WARNINGS???]",
                             "[DEV][STATUS][ALARM][EEPROM DEFECTIVE]",
                             "[BP(DEV)][STATUS][STANDBY_MODE, WARNINGS_CLEARED, ALARMS_CLEARED, REMOTE ON]"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    // With warning mask 0 the first warning text, which starts with NEW, must not be traced.
    EXPECT_EQ(t.find("[DEV][STATUS][WARNING][NEW"), std::string::npos);
}

TEST_F(ProtocolTest, StatusChangeFlagsAreSetAfterTheValues) {
    DeviceParts::Status(*dev_).m_bStateChanged1 = 0;
    DeviceParts::Status(*dev_).m_bStatusHasChanged = 0;
    // The pending request is 0x99 while the reply is 11, and the status is still expected to be
    // taken over.
    Exchange(0x99, 11, StatusData(0x02));
    EXPECT_EQ(DeviceParts::Status(*dev_).m_StatusByteOld.load(), 0x02);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_bStateChanged1.load(), 1);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_bStatusHasChanged.load(), 1);
    // A status reply of an unconnected device in mode 0 before anything else
    // equals the start values: nothing at all.
    dev_->ReInit();
    DeviceParts::Status(*dev_).m_bStateChanged1 = 0;
    DeviceParts::Status(*dev_).m_bStatusHasChanged = 0;
    // Forgets the lines of the first exchange and of the reset, so that the emptiness check covers
    // the next reply alone.
    Events();
    // Returns 1 although nothing changed: the result says that the reply was handled, not that it
    // brought news. Request and reply both take the PID from the identity, so they still agree
    // after the reset.
    EXPECT_EQ(Exchange(11, 11, StatusData(0x00)), 1);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(DeviceParts::Status(*dev_).m_bStatusHasChanged.load(), 0);
}
