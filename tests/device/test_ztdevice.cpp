// The device object's lifecycle and the link's device tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "test_ztdevice_support.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/programstate.h"
#include "tests/support/test_program.h"

using devtest::DeviceTest;

// The tests of the device tables own a link with its tables.
class ZtDeviceTables : public ::testing::Test, protected TestLink {};

// A device's instance number is its place in the tables: the five main units take 0 to 4, and the
// port devices follow, so PortDevices[0] has 5.
TEST_F(ZtDeviceTables, InstanceNumbersFollowConstructionOrder) {
    for (int m = 0; m < MAIN_UNIT_COUNT; ++m) {
        EXPECT_EQ(DeviceParts::Identity(MainDevices[m]).m_nInstance, m);
        EXPECT_EQ(DeviceParts::Identity(MainDevices[m]).m_nDeviceClass.load(), DEVCLASS_BACKPLANE);
    }
    for (int i = 0; i < PORT_DEVICE_COUNT; ++i)
        EXPECT_EQ(DeviceParts::Identity(PortDevices[i]).m_nInstance, MAIN_UNIT_COUNT + i);
    // No device log takes the place of the system log.
    for (const CZTDevice& d : PortDevices)
        EXPECT_NE(TheLogState().SystemLog.load(), &DeviceParts::Logs(d).m_ActionLog);
    EXPECT_NE(TheLogState().SystemLog.load(), &DeviceParts::Logs(MainDevices[0]).m_ActionLog);
}

// Every link has devices of its own, numbered by their places without taking
// numbers from the instance counter; they are made and go with the link.
TEST_F(ZtDeviceTables, EveryLinkHasItsOwnDevicesNumberedByTheirPlaces) {
    // Peeking reads the counter without taking a number. It is compared again once the second link
    // has come and gone.
    const uint16_t next = PeekNextInstance();
    {
        DeviceLink other{TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(), TheServiceValues()};
        // Building the link numbers its devices, and the wiring then ties them to it. The checks
        // of Link() and of the lookup by unit depend on this call.
        WireUnits(other, nullptr);
        for (int m = 0; m < MAIN_UNIT_COUNT; ++m) {
            CZTDeviceBackplane& unit = other.Tables.MainDevices[m];
            EXPECT_NE(&unit, &MainDevices[m]);
            EXPECT_EQ(DeviceParts::Identity(unit).m_nInstance, m);
            EXPECT_EQ(&unit.Link(), &other);
        }
        for (int i = 0; i < PORT_DEVICE_COUNT; ++i) {
            EXPECT_EQ(DeviceParts::Identity(other.Tables.PortDevices[i]).m_nInstance, MAIN_UNIT_COUNT + i);
            EXPECT_EQ(DeviceParts::Params(other.Tables.PortDevices[i]).m_nParams.load(), 0);
        }
        // Port units count from 1 and the array from 0, so unit 7 is element 6.
        EXPECT_EQ(other.Tables.FindPortDeviceByUnit(7), &other.Tables.PortDevices[6]);
        // A port device searches the tables of its own link, so it finds its neighbour there and
        // not in the fixture's tables.
        EXPECT_EQ(other.Tables.PortDevices[6].FindPortDeviceByUnit(8), &other.Tables.PortDevices[7]);
        EXPECT_EQ(FindPortDeviceByUnit(7), nullptr);  // this fixture's link is not wired
    }
    EXPECT_EQ(PeekNextInstance(), next);
    // A device outside the tables does draw on the counter. With no link attached it has no
    // tables, and a lookup through it gives null.
    CZTDevice unwired;
    EXPECT_EQ(DeviceParts::Identity(unwired).m_nInstance, std::min<uint16_t>(next, INSTANCE_COUNTER_LIMIT));
    EXPECT_EQ(unwired.FindPortDeviceByUnit(7), nullptr);
    EXPECT_EQ(unwired.LinkTables(), nullptr);
}

// Starting from 38, four devices get 38, 39, 40 and 40. From the limit on, devices share a number,
// so an instance number does not identify a device built outside the tables.
TEST_F(ZtDeviceTables, InstanceCounterStopsAtForty) {
    // The counter belongs to the process. It is put back at the end so that later tests see the
    // numbers they would have had.
    const uint16_t saved = PeekNextInstance();
    SetNextInstanceForTest(38);
    {
        CZTDevice a, b, c, d;
        EXPECT_EQ(DeviceParts::Identity(a).m_nInstance, 38);
        EXPECT_EQ(DeviceParts::Identity(b).m_nInstance, 39);
        EXPECT_EQ(DeviceParts::Identity(c).m_nInstance, 40);
        EXPECT_EQ(DeviceParts::Identity(d).m_nInstance, 40);
        EXPECT_EQ(PeekNextInstance(), 40);
    }
    SetNextInstanceForTest(saved);
}

// Outside the device tables (whose storage starts zeroed) a device clears
// its records and log buffers itself.
TEST_F(ZtDeviceTables, ADeviceBuiltOverUsedMemoryStartsWithEmptyTables) {
    const uint16_t saved = PeekNextInstance();
    // Raw memory with the alignment of the class is needed because the device is built in place.
    alignas(CZTDevice) unsigned char storage[sizeof(CZTDevice)];
    // With each byte at 0xA5, a record or buffer the constructor forgets to clear shows as
    // nonzero.
    std::memset(storage, 0xA5, sizeof storage);
    // Without parentheses nothing but the constructor sets the memory. Value initialisation could
    // zero it first and hide a member that was missed.
    auto* d = new (storage) CZTDevice;
    for (const ParamRecord& r : DeviceParts::Params(*d).m_Params)
        ASSERT_TRUE(r.QID == 0 && r.NAME[0] == 0 && r.TEXTVALUE[0] == 0 && r.VALUE == 0 && r.USER_EDIT == 0);
    EXPECT_TRUE(std::all_of(std::begin(DeviceParts::Logs(*d).m_ActionLogBuffer),
                            std::end(DeviceParts::Logs(*d).m_ActionLogBuffer), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(DeviceParts::Logs(*d).m_DataLogBuffer),
                            std::end(DeviceParts::Logs(*d).m_DataLogBuffer), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(d->QueuedParamWrites(), 0);
    // The memory is not from the heap, so the device is ended by calling its destructor; delete
    // must not be used on it.
    d->~CZTDevice();
    SetNextInstanceForTest(saved);
}

// Several PIDs share a class, such as 0x76, 0x77, 0x78 and 0x87 with class 2. An unknown PID gives
// class 0 and reports that it was not found.
TEST_F(ZtDeviceTables, PidClassTable) {
    const struct {
        uint8_t pid;
        int32_t cls;
        bool found;
    } cases[] = {
        {0x75, 3, true}, {0x76, 2, true},  {0x77, 2, true},  {0x78, 2, true},  {0x81, 1, true}, {0x82, 1, true},
        {0x83, 1, true}, {0x84, 4, true},  {0x85, 5, true},  {0x87, 2, true},  {0x89, 1, true}, {0x92, 8, true},
        {0x9C, 9, true}, {0x73, 0, false}, {0x00, 0, false}, {0xFF, 0, false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected answer, so the lookup has to write it in
        // both cases to pass.
        bool found = !c.found;
        // The PID is turned into an int for the message, since a byte would be printed as a
        // character.
        EXPECT_EQ(LookupDeviceClass(c.pid, &found), c.cls) << int(c.pid);
        EXPECT_EQ(found, c.found) << int(c.pid);
    }
}

TEST_F(ZtDeviceTables, ThreadStateNames) {
    EXPECT_STREQ(ThreadStateName(THREAD_STATE_NOT_USED), L"THREAD_STATE_NOT_USED");
    EXPECT_STREQ(ThreadStateName(THREAD_STATE_CHECK_NEW_COMMAND), L"THREAD_STATE_CHECK_NEW_COMMAND");
    EXPECT_STREQ(ThreadStateName(THREAD_STATE_SET_OUTPUTS_BROADCAST), L"THREAD_STATE_SET_OUTPUTS_BROADCAST");
    // The values just below and just above the valid range must get the placeholder name instead
    // of reaching outside the names.
    EXPECT_STREQ(ThreadStateName(-1), L"THREAD_STATE_???");
    EXPECT_STREQ(ThreadStateName(THREAD_STATE_COUNT), L"THREAD_STATE_???");
    for (int s = 0; s < THREAD_STATE_COUNT; ++s) {
        const std::wstring name = ThreadStateName(s);
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix.
        EXPECT_EQ(name.rfind(L"THREAD_STATE_", 0), 0u) << s;
        EXPECT_LE(name.size(), 56u) << s;
    }
}

// The unit table lists the five main units first and then the thirty port devices. Wiring also
// gives each device its unit and parent numbers and fills the child slots of the main units.
TEST_F(ZtDeviceTables, WiringFillsUnitTableAndChildSlots) {
    WireUnits(link, nullptr);
    for (int m = 0; m < MAIN_UNIT_COUNT; ++m) {
        EXPECT_EQ(UnitTable[m].unit, m);
        EXPECT_EQ(UnitTableDevice(m), &MainDevices[m]);
        EXPECT_EQ(DeviceParts::Identity(MainDevices[m]).m_nUnit.load(), m);
        EXPECT_EQ(DeviceParts::Identity(MainDevices[m]).m_nParent.load(), 0);
        // Ports run from 1 to 6, so slots 0 and 7 stay empty on both sides.
        EXPECT_EQ(MainDevices[m].Child(0), nullptr);
        EXPECT_EQ(MainDevices[m].Child(7), nullptr);
    }
    // Port 6 of main unit 4: unit 30, parent 4, the last table entry.
    CZTDevice& last = PortDevices[29];
    // The unit number is parent times 6 plus port: 4 * 6 + 6 = 30. Its table place is the five
    // main units plus array index 29, which makes 34.
    EXPECT_EQ(DeviceParts::Identity(last).m_nUnit.load(), 30);
    EXPECT_EQ(DeviceParts::Identity(last).m_nParent.load(), 4);
    EXPECT_EQ(UnitTable[34].unit, 30);
    EXPECT_EQ(UnitTableDevice(34), &last);
    EXPECT_EQ(MainDevices[4].Child(6), &last);
    EXPECT_EQ(FindPortDeviceByUnit(30), &last);
    EXPECT_EQ(FindPortDeviceByUnit(7), &PortDevices[6]);
    // Port units run from 1 to 30. The numbers on either side, like the first index after the
    // table, give null.
    EXPECT_EQ(FindPortDeviceByUnit(0), nullptr);
    EXPECT_EQ(FindPortDeviceByUnit(31), nullptr);
    EXPECT_EQ(UnitTableDevice(35), nullptr);

    // The entry follows what the slot holds.
    DeviceParts::MainUnit(MainDevices[4]).m_pChildren[6] = nullptr;
    EXPECT_EQ(UnitTableDevice(34), nullptr);
    // The slot gets its device back, and the entry finds it again without new wiring.
    DeviceParts::MainUnit(MainDevices[4]).m_pChildren[6] = &last;
    EXPECT_EQ(UnitTableDevice(34), &last);
}

// For a port the unit number is worked out from port and parent, so port 6 of unit 4 is 30 and
// port 1 of unit 0 is 1. A main unit takes its number as given.
TEST_F(DeviceTest, AttachPortAndAttachMain) {
    auto d = MakeDevice(12);
    d->AttachPort(link, nullptr, 6, 4);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nUnit.load(), 30);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nParent.load(), 4);
    d->AttachPort(link, nullptr, 1, 0);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nUnit.load(), 1);
    // Attaching again replaces the earlier place completely: the unit becomes 3 and the parent
    // goes back to 0.
    d->AttachMain(link, nullptr, 3);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nUnit.load(), 3);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nParent.load(), 0);
}

TEST_F(DeviceTest, InitialState) {
    auto d = MakeDevice(0);
    // A fresh device starts with work waiting: the state and chart notices are raised, and sending
    // the control byte is already requested. The edit row is -1 because 0 would be a real row.
    EXPECT_EQ(DeviceParts::Requests(*d).m_nInfoPage.load(), 1);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nDeviceClass.load(), 0);
    EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), 0);
    EXPECT_EQ(DeviceParts::Status(*d).m_bStateChanged1.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_INIT);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_nModeRetryCntr.load(), 500);
    EXPECT_EQ(DeviceParts::Requests(*d).m_ControlByte.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bSetControlReq.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*d).m_nEditRow.load(), -1);
    EXPECT_EQ(DeviceParts::Measured(*d).m_bGraphDataChanged.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_pCom, nullptr);
    EXPECT_EQ(DeviceParts::Identity(*d).m_szDeviceName[0], 0);
    // Instance 0 marks the output word as changed; every Init asks for the fieldbus mode.
    EXPECT_EQ(IoWords.OutputWordChanged.load(), 1);
    EXPECT_EQ(Bus.FieldbusModeReadReq.load(), 1);

    // Init keeps the identity, the rescan countdown, the write cursor and the records.
    DeviceParts::Identity(*d).m_nSystemIdent = 0x1234;
    DeviceParts::LinkState(*d).m_nRescanCntr = 77;
    DeviceParts::Params(*d).m_nWriteIndex = 9;
    devtest::AddParam(*d, 5, 1);
    DeviceParts::Identity(*d).m_nPID = 0x76;
    // Flag and count are set separately here. Init lowers the count only for messages announced
    // through SetMsgPending, as ReInitOfAPortDevice shows from the other side.
    DeviceParts::LinkState(*d).m_bMsgPending = 1;
    Bus.MsgPendingCount = 3;
    d->Init();
    EXPECT_EQ(DeviceParts::Identity(*d).m_nSystemIdent.load(), 0x1234u);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_nRescanCntr.load(), 77);
    EXPECT_EQ(DeviceParts::Params(*d).m_nWriteIndex.load(), 9);
    // The record itself stays while the number of records goes to 0. The count, not the contents
    // of the array, says which records are in use.
    EXPECT_EQ(DeviceParts::Params(*d).m_Params[0].QID, 5u);
    EXPECT_EQ(DeviceParts::Params(*d).m_nParams.load(), 0);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nPID.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_bMsgPending.load(), 0);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 3);  // set directly: the count stays
}

// Puts a device into a connected, running state with identity, requests and values.
static void MakeConnected(DeviceLink& link, CZTDevice& d, uint8_t pid, uint8_t unit) {
    // Turns a unit number back into port and parent: unit 7 gives port 6 % 6 + 1 = 1 on parent 6 /
    // 6 = 1, and unit 9 gives port 3 on parent 1. The unit must be at least 1.
    d.AttachPort(link, nullptr, static_cast<uint8_t>((unit - 1) % 6 + 1), static_cast<uint8_t>((unit - 1) / 6));
    DeviceParts::Identity(d).m_nPID = pid;
    DeviceParts::Identity(d).m_nDeviceClass = LookupDeviceClass(pid);
    d.SetDevState(DEVSTATE_RUNNING);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    DeviceParts::Status(d).m_StatusByte = 0x06;
    DeviceParts::Status(d).m_StatusByteOld = 0x02;
    DeviceParts::Status(d).m_WarningMask = 0x11;
    DeviceParts::Status(d).m_AlarmMask = 0x22;
    DeviceParts::Identity(d).m_nSystemIdent = PANEL_SYSTEM_IDENT;
    DeviceParts::Identity(d).m_nStoredUnit = unit;
    DeviceParts::LinkState(d).m_nCalibCntr = 300;
    // This flag and the next belong to what ReInit keeps, so they are set to 1 to show it.
    DeviceParts::Params(d).m_bParamsTakenOver = 1;
    DeviceParts::Params(d).m_bRestoreFromFile = 1;
    std::strcpy(DeviceParts::Identity(d).m_szDeviceName, "Bar 7");
    std::strcpy(DeviceParts::Identity(d).m_szVersion, "V1.0.7");
    DeviceParts::Identity(d).m_nOptions = 3;
    DeviceParts::Requests(d).m_bRebootReq = 1;
    DeviceParts::Requests(d).m_bSetParamReq = 1;
    DeviceParts::Requests(d).m_bEngMsgReq = 1;
    DeviceParts::Requests(d).m_bRefreshQidReq[15] = 1;
    DeviceParts::Requests(d).m_nEditRow = 2;
    DeviceParts::Requests(d).m_nInfoPage = 3;
    DeviceParts::Requests(d).m_nScreenTab = 2;
    DeviceParts::Measured(d).m_SensorValues[16] = 55;
    DeviceParts::Measured(d).m_Snapshot.VoltPos = 10;
    DeviceParts::Measured(d).m_nSnapshotCount = 4;
    DeviceParts::Measured(d).m_bGraphDataChanged = 0;
    DeviceParts::LinkState(d).m_nModeRetryCntr = 17;
    // The status and name notices are lowered and the remote I/O notice is raised, the reverse of
    // what ReInit leaves behind.
    DeviceParts::Status(d).m_bStatusHasChanged = 0;
    DeviceParts::Status(d).m_bNameHasChanged = 0;
    DeviceParts::Status(d).m_bRemIoStatusHasChanged = 1;
    // Adds one record, which brings the count to 1. ReInit must take the count to 0, and
    // DeviceLost must leave it.
    devtest::AddParam(d, 1, 0);
    DeviceParts::Params(d).m_bParamsValid = 1;
    // Going through this call raises the bus-wide count together with the device's flag, so a
    // later reset has something to take back.
    d.SetMsgPending(1);
}

// ReInit takes the device back to its unidentified start. The first group of checks covers what is
// cleared, the second what has to survive.
TEST_F(DeviceTest, ReInitOfAPortDevice) {
    auto d = MakeDevice(11);
    MakeConnected(link, *d, 0x76, 7);
    // Without a count of 1 here, the 0 expected after ReInit would prove nothing.
    ASSERT_EQ(Bus.MsgPendingCount.load(), 1);
    d->ReInit();
    EXPECT_EQ(DeviceParts::Identity(*d).m_nPID.load(), 0);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nDeviceClass.load(), 0);
    EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_INIT);
    EXPECT_EQ(DeviceParts::Status(*d).m_bStateChanged1.load(), 1);
    EXPECT_EQ(DeviceParts::Status(*d).m_bStatusHasChanged.load(), 1);
    EXPECT_EQ(DeviceParts::Status(*d).m_bNameHasChanged.load(), 1);
    EXPECT_EQ(DeviceParts::Status(*d).m_bRemIoStatusHasChanged.load(), 0);
    // The countdown goes from 17 back to its full 500. ReInitComm leaves it at 17.
    EXPECT_EQ(DeviceParts::LinkState(*d).m_nModeRetryCntr.load(), 500);
    EXPECT_EQ(DeviceParts::Status(*d).m_StatusByte.load(), 0);
    EXPECT_EQ(DeviceParts::Status(*d).m_WarningMask.load(), 0u);
    EXPECT_EQ(DeviceParts::Identity(*d).m_szDeviceName[0], 0);
    EXPECT_EQ(DeviceParts::Identity(*d).m_szVersion[0], 0);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nOptions.load(), 0u);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bRebootReq.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bSetParamReq.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bEngMsgReq.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bRefreshQidReq[15].load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*d).m_nEditRow.load(), -1);
    EXPECT_EQ(DeviceParts::Requests(*d).m_nInfoPage.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*d).m_nScreenTab.load(), 0);
    EXPECT_EQ(DeviceParts::Measured(*d).m_SensorValues[16], 0);
    EXPECT_EQ(DeviceParts::Measured(*d).m_Snapshot.VoltPos, 0);
    EXPECT_EQ(DeviceParts::Measured(*d).m_nSnapshotCount.load(), 0u);
    EXPECT_EQ(DeviceParts::Measured(*d).m_bGraphDataChanged.load(), 1);
    // The count and the valid flag are cleared while the record stays in the array, as the check
    // of QID 1 further down shows.
    EXPECT_EQ(DeviceParts::Params(*d).m_nParams.load(), 0);
    EXPECT_EQ(DeviceParts::Params(*d).m_bParamsValid.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_bMsgPending.load(), 0);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*d).m_ControlByte.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bSetControlReq.load(), 1);
    // Kept: place, identity, calibration, restore flags and the records.
    EXPECT_EQ(DeviceParts::Identity(*d).m_nUnit.load(), 7);
    // Unit 7 is port 1 of main unit 1, so the parent stays 1 along with the unit number.
    EXPECT_EQ(DeviceParts::Identity(*d).m_nParent.load(), 1);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nSystemIdent.load(), PANEL_SYSTEM_IDENT);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nStoredUnit.load(), 7);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_nCalibCntr.load(), 300);
    EXPECT_EQ(DeviceParts::Params(*d).m_bParamsTakenOver.load(), 1);
    EXPECT_EQ(DeviceParts::Params(*d).m_bRestoreFromFile.load(), 1);
    EXPECT_EQ(DeviceParts::Params(*d).m_Params[0].QID, 1u);
    EXPECT_EQ(Bus.FieldbusModeReadReq.load(), 1);
}

// The change notices the link raised stay until a screen takes them; each
// take returns what it took of what it asked for and leaves the rest.
TEST_F(DeviceTest, TheScreensTakeTheNoticesTheLinkRaised) {
    auto d = MakeDevice(11);
    MakeConnected(link, *d, 0x76, 7);
    // Everything already raised is taken first, so what is pending afterwards comes from ReInit
    // alone.
    d->TakeNotices(TILE_NOTICES | NOTICE_GRAPH);
    d->ReInit();
    // ReInit raises the chart's notice too, but the default question covers only the notices of
    // the tile and leaves it out.
    EXPECT_EQ(d->PendingNotices(), NOTICE_STATE | NOTICE_STATUS | NOTICE_NAME);
    // A main unit's look at its tab takes the state and the status only.
    EXPECT_EQ(d->TakeNotices(NOTICE_STATE | NOTICE_STATUS), NOTICE_STATE | NOTICE_STATUS);
    // The name was not asked for, so both the pending mask and the underlying flag still show it.
    EXPECT_EQ(d->PendingNotices(), NOTICE_NAME);
    EXPECT_EQ(DeviceParts::Status(*d).m_bNameHasChanged.load(), 1);
    EXPECT_EQ(d->TakeNotices(), NOTICE_NAME);
    // Taking lowers the flags, so a second take straight afterwards finds nothing.
    EXPECT_EQ(d->TakeNotices(), 0u);
    // A screen raises them to have the tile drawn again; the chart's notice
    // is not the tile's.
    d->RaiseNotices(NOTICE_STATUS | NOTICE_REMOTE_IO | NOTICE_GRAPH);
    EXPECT_EQ(DeviceParts::Status(*d).m_bStatusHasChanged.load(), 1);
    EXPECT_EQ(DeviceParts::Status(*d).m_bRemIoStatusHasChanged.load(), 1);
    // The default take returns the two tile notices and leaves the chart's raised until it is
    // asked for by name.
    EXPECT_EQ(d->TakeNotices(), NOTICE_STATUS | NOTICE_REMOTE_IO);
    EXPECT_EQ(DeviceParts::Measured(*d).m_bGraphDataChanged.load(), 1);
    EXPECT_EQ(d->TakeNotices(NOTICE_GRAPH), NOTICE_GRAPH);
    EXPECT_EQ(DeviceParts::Measured(*d).m_bGraphDataChanged.load(), 0);
}

// After a ReInit the backplane waits offline instead of starting afresh. It keeps its class, and
// its port information is marked as no longer known.
TEST_F(DeviceTest, ReInitOfTheBackplaneRaisesItsRescanFiveTicksLater) {
    auto d = MakeDevice(0);
    d->AttachMain(link, nullptr, 0);
    DeviceParts::Identity(*d).m_nDeviceClass = DEVCLASS_BACKPLANE;
    d->SetDevState(DEVSTATE_RUNNING);
    // Both marks are set beforehand so that ReInit has something to withdraw.
    MainUnits.Backplane0Online = 1;
    MainUnits.Backplane0PortsKnown = 1;
    d->ReInit();
    EXPECT_EQ(DeviceParts::Identity(*d).m_nDeviceClass.load(), DEVCLASS_BACKPLANE);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
    EXPECT_EQ(MainUnits.Backplane0Online.load(), 0);
    EXPECT_EQ(MainUnits.Backplane0PortsKnown.load(), 0);
    // The request is checked before each tick, so it must still be absent after four ticks and
    // appear with the fifth.
    for (int tick = 1; tick <= 5; ++tick) {
        EXPECT_EQ(MainUnits.RescanRequest[0].load(), 0) << tick;
        d->TimerDevHandler();
    }
    EXPECT_EQ(MainUnits.RescanRequest[0].load(), 1);
}

// The setting is in seconds and the countdown in ticks, 100 to the second: 30 gives 3000. 1000
// seconds would need 100000 ticks and is held at 65535. A setting of 0 starts no countdown, which
// the table marks with -1.
TEST_F(DeviceTest, ReInitOfAnExtensionBoxWaitsRescanExtBoxTimerSeconds) {
    const struct {
        uint16_t timer;
        int ticks;
    } cases[] = {{30, 3000}, {1, 100}, {0, -1}, {1000, 65535}};  // 1000 s: the countdown's longest wait
    for (const auto& c : cases) {
        TheSettings().RescanExtBoxTimer = c.timer;
        // Both values are shared by all devices and still hold the result of the previous round,
        // so each round sets them again.
        MainUnits.RescanRequest[2] = 0;
        MainUnits.Backplane0Online = 1;
        auto d = MakeDevice(2);
        d->AttachMain(link, nullptr, 2);
        DeviceParts::Identity(*d).m_nDeviceClass = DEVCLASS_BACKPLANE;
        d->ReInit();
        EXPECT_EQ(MainUnits.Backplane0Online.load(), 1);  // only the backplane clears it
        EXPECT_EQ(DeviceParts::LinkState(*d).m_nRescanCntr.load(), c.ticks < 0 ? 0 : c.ticks);
        // With a countdown, the loop stops one tick short, so that the request can be seen to come
        // on the last tick. With none, 5000 ticks must pass without a request.
        const int run = c.ticks < 0 ? 5000 : c.ticks - 1;
        for (int i = 0; i < run; ++i)
            d->TimerDevHandler();
        EXPECT_EQ(MainUnits.RescanRequest[2].load(), 0) << c.timer;
        if (c.ticks > 0) {
            d->TimerDevHandler();
            EXPECT_EQ(MainUnits.RescanRequest[2].load(), 1) << c.timer;
        }
    }
}

// ReInitComm restarts the communication but leaves the device identified. State, pending requests
// and message flag are reset, while class, PID and what the screen was showing stay.
TEST_F(DeviceTest, ReInitCommKeepsIdentityAndLogs) {
    auto d = MakeDevice(13);
    MakeConnected(link, *d, 0x81, 9);
    // The mark is set so that its clearing can be seen, and the countdown on the next line so that
    // its survival can.
    DeviceParts::LinkState(*d).m_bBackplaneLost = 1;
    DeviceParts::LinkState(*d).m_nRescanCntr = 44;
    d->ReInitComm();
    EXPECT_NE(Trace().find("[INST=13][ReInitComm...]"), std::string::npos);
    EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_INIT);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_bBackplaneLost.load(), 0);
    // The pending message raised in MakeConnected is withdrawn from the bus-wide count as well, or
    // the bus would go on counting a message nobody waits for.
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);
    EXPECT_EQ(DeviceParts::Params(*d).m_bParamsValid.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bRebootReq.load(), 0);
    // Kept: class, PID, retry and rescan countdowns, the Info page.
    EXPECT_EQ(DeviceParts::Identity(*d).m_nPID.load(), 0x81);
    EXPECT_EQ(DeviceParts::Identity(*d).m_nDeviceClass.load(), DEVCLASS_CHARGER);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_nModeRetryCntr.load(), 17);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_nRescanCntr.load(), 44);
    EXPECT_EQ(DeviceParts::Requests(*d).m_nInfoPage.load(), 3);
    EXPECT_EQ(DeviceParts::Requests(*d).m_nScreenTab.load(), 2);
}

// A device that is not connected or already lost must ignore the call apart from its trace line.
// From standby, running or restarted it becomes lost.
TEST_F(DeviceTest, DeviceLostOnlyFromAConnectedState) {
    for (int32_t state : {DEVSTATE_NOT_CONNECTED, DEVSTATE_LOST}) {
        auto d = MakeDevice(14);
        d->SetDevState(state);
        DeviceParts::Status(*d).m_StatusByte = 0x0A;
        // Lowered after SetDevState, so a notice seen later could only come from DeviceLost.
        DeviceParts::Status(*d).m_bStateChanged1 = 0;
        DeviceParts::LinkState(*d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
        d->DeviceLost();
        EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), state);
        EXPECT_EQ(DeviceParts::Status(*d).m_StatusByte.load(), 0x0A);
        EXPECT_EQ(DeviceParts::Status(*d).m_bStateChanged1.load(), 0);
        EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_CHECK_NEW_COMMAND);
    }
    // The call is traced even when it changes nothing: one line for each of the two states.
    EXPECT_EQ(testsupport::CountOf(Trace(), "[INST=14][CZTDevice::DeviceLost]"), 2u);

    for (int32_t state : {DEVSTATE_STANDBY, DEVSTATE_RUNNING, DEVSTATE_RESTARTED}) {
        auto d = MakeDevice(15);
        MakeConnected(link, *d, 0x76, 7);
        // MakeConnected leaves the device running, so the state under test has to be set after it.
        d->SetDevState(state);
        d->DeviceLost();
        EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), DEVSTATE_LOST);
        // The current and the previous status byte are both cleared, and the status notice is
        // raised so that a screen picks up the change.
        EXPECT_EQ(DeviceParts::Status(*d).m_StatusByte.load(), 0);
        EXPECT_EQ(DeviceParts::Status(*d).m_StatusByteOld.load(), 0);
        EXPECT_EQ(DeviceParts::Status(*d).m_bStatusHasChanged.load(), 1);
        EXPECT_EQ(DeviceParts::Status(*d).m_bStateChanged1.load(), 1);
        EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_DEVICE_LOST);
        // The tile still shows the lost device.
        EXPECT_STREQ(DeviceParts::Identity(*d).m_szDeviceName, "Bar 7");
        EXPECT_EQ(DeviceParts::Status(*d).m_WarningMask.load(), 0x11u);
        // Unlike after ReInit, the record count stays at 1.
        EXPECT_EQ(DeviceParts::Params(*d).m_nParams.load(), 1);
    }

    // A main unit takes another path when lost: its thread goes to the offline wait, not to the
    // state for a lost device.
    auto main = MakeDevice(16);
    DeviceParts::Identity(*main).m_nDeviceClass = DEVCLASS_BACKPLANE;
    main->SetDevState(DEVSTATE_STANDBY);
    main->DeviceLost();
    EXPECT_EQ(DeviceParts::LinkState(*main).m_ThreadState.load(), THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
}

// Only a lost device is restarted. A running or unconnected one keeps its state, though a running
// port device still has its bit in the lost mask cleared.
TEST_F(DeviceTest, DeviceRestart) {
    auto d = MakeDevice(17);
    MakeConnected(link, *d, 0x76, 7);
    d->SetDevState(DEVSTATE_LOST);
    DeviceParts::LinkState(*d).m_DevTimeoutCntr = 12;
    // Both requests are lowered so that the restart has to raise them itself.
    DeviceParts::Requests(*d).m_bGetStatusReq = 0;
    DeviceParts::Requests(*d).m_bSetControlReq = 0;
    // The bit for a port unit is its number less one: unit 1 has bit 0 and unit 7 has bit 6,
    // together 0x41. Restarting unit 7 must leave 0x01.
    TestProgram().Lost.LostDeviceMask = 0x41;  // units 1 and 7
    d->DeviceRestart();
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0x01u);
    EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), DEVSTATE_RESTARTED);
    EXPECT_EQ(DeviceParts::Status(*d).m_bStateChanged1.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bGetStatusReq.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*d).m_bSetControlReq.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_DevTimeoutCntr.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_RESTART);

    // A running device: the bit is still cleared; nothing else changes.
    TestProgram().Lost.LostDeviceMask = 0x40;
    d->SetDevState(DEVSTATE_RUNNING);
    DeviceParts::LinkState(*d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    d->DeviceRestart();
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0u);
    EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), DEVSTATE_RUNNING);
    EXPECT_EQ(DeviceParts::LinkState(*d).m_ThreadState.load(), THREAD_STATE_CHECK_NEW_COMMAND);

    // An unconnected device was never lost, so a restart must not make it look connected.
    d->SetDevState(DEVSTATE_NOT_CONNECTED);
    d->DeviceRestart();
    EXPECT_EQ(DeviceParts::Status(*d).m_DevState.load(), DEVSTATE_NOT_CONNECTED);

    // Main units have no bit in the device mask; unit 0 none at all.
    TestProgram().Lost.LostDeviceMask = 0xFFFFFFFF;
    auto main = MakeDevice(1);
    main->AttachMain(link, nullptr, 1);
    DeviceParts::Identity(*main).m_nDeviceClass = DEVCLASS_BACKPLANE;
    main->DeviceRestart();
    auto unit0 = MakeDevice(18);
    unit0->DeviceRestart();
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0xFFFFFFFFu);

    const std::string trace = Trace();
    // Three calls, two of them with a second line that starts the same way.
    EXPECT_EQ(testsupport::CountOf(trace, "[INST=17][CZTDevice::DeviceRestart]"), 5u);
    // The running device and the unconnected one each add one second line, with different marks.
    EXPECT_EQ(testsupport::CountOf(trace, "[INST=17][CZTDevice::DeviceRestart][ALREADY_RESTARTED]"), 1u);
    EXPECT_EQ(testsupport::CountOf(trace, "[INST=17][CZTDevice::DeviceRestart][STILL_DISCONNECTED]"), 1u);
}

// The search must find the part at any position, and must not count a text that merely begins like
// it.
TEST_F(DeviceTest, DebugTextFindsAPartAnywhere) {
    const struct {
        const wchar_t* text;
        const wchar_t* part;
        bool found;
    } cases[] = {
        {L"[empty]", L"[empty]", true},
        {L"Rx:[16]-[C0]-[01][empty]", L"[empty]", true},  // at the end
        {L"[empty][16]-[C0]", L"[empty]", true},          // at the start
        {L"[e[empty]", L"[empty]", true},                 // after a false start
        {L"e[empty]", L"[empty]", true},
        {L"[empty1]", L"[empty]", false},
        {L"[empt", L"[empty]", false},
        {L"empty]", L"[empty]", false},
        {L"Rx:[16]-[C0]-[**]-[0E]", L"[empty]", false},
        {L"", L"[empty]", false},
        {L"[16]", L"[", true},
        {L"[16]", L"", true},
        {L"", L"", true},
    };
    // In the case with a false start, "[e" matches and the next "[" does not. The search has to
    // try again from that "[", or it would miss the part beginning there.
    for (const auto& c : cases) {
        // The distance from the start of the table gives the number of the failing case.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The debug text is static and shared, so each case replaces what the one before left.
        CCom::SetDebugData(c.text);
        EXPECT_EQ(CCom::DebugDataHas(c.part), c.found);
        // The look for the reset marker without the lock answers the same.
        if (std::wcscmp(c.part, L"[empty]") == 0) {
            EXPECT_EQ(CCom::DebugDataHasEmptyMarker(), c.found);
        }
    }
    // A null part is never found, while an empty part is found in each text, even an empty one.
    EXPECT_FALSE(CCom::DebugDataHas(nullptr));
    // The static text outlives the test, so it is emptied for the next one.
    CCom::SetDebugData(L"");
}

// Without force and with both settings off, the call writes nothing and keeps the collected text.
// With force it writes the text under the device's instance number and then empties it.
TEST_F(DeviceTest, TraceRxTxTextNeedsForceOrASetting) {
    auto d = MakeDevice(19);
    TheSettings().LogRxData = 0;
    TheSettings().LogTxRxData = 0;
    CCom::SetDebugData(L"[16][C0]");
    d->TraceRxTxText(0);
    EXPECT_EQ(Trace().find("[16][C0]"), std::string::npos);
    // The text must still be there, because the forced call below writes this same text.
    EXPECT_EQ(CCom::GetDebugData(), CString(L"[16][C0]"));
    d->TraceRxTxText(1);
    EXPECT_NE(Trace().find("[INST=19] [16][C0]"), std::string::npos);
    // Emptying after writing keeps the same data from being traced again with the next exchange.
    EXPECT_TRUE(CCom::GetDebugData().IsEmpty());
}
