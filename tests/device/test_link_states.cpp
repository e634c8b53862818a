// The idle state's order of priority, the step's outcome rules and the
// restore question, without a bus.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/popuprequests.h"
#include "device/commthread_impl.h"
#include "device/deviceparts.h"
#include "device/programstate.h"
#include "device/refreshlist.h"
#include "platform/testroot.h"

#include "test_link_support.h"
#include "tests/support/test_program.h"

namespace linkunit {
namespace {

// Takes device objects through their link state machine by calling CommThread by hand, then checks
// the state, the request flags and the frame each step leaves behind. A test usually starts from
// Connected, which rests the device in the idle state, then sets flags or the thread state
// directly through DeviceParts and takes a step. Replies are put into Wire by Answer and time-outs
// into Timing by TimeOut, so the outcome of a step depends on what the test prepared just before
// it. Devices attached to the fixture's link share its Bus, Timing, Wire, Counters and Popups,
// which the tests with several devices rely on.
struct Prio {
    const char* what;
    std::function<void(CZTDevice&)> raise;
    int32_t state;
};

// The requests of a port device with valid parameters, highest first.
std::vector<Prio> PortPriorities() {
    // The order of the rows is itself the expectation: the test raises a row together with all
    // rows below it and wants the upper one served. A new request therefore has to go in at its
    // true rank, not at the end. The last row raises nothing and stands for the plain poll.
    return {
        {"restart", [](CZTDevice& d) { DeviceParts::Requests(d).m_bRestartReq = 1; }, THREAD_STATE_SET_RTC},
        {"status", [](CZTDevice& d) { DeviceParts::Requests(d).m_bGetStatusReq = 1; }, THREAD_STATE_GET_STATUS},
        {"forward", [](CZTDevice& d) { DeviceParts::Requests(d).m_bFwdPending = 1; }, THREAD_STATE_FWD_MSG},
        {"identity reset", [](CZTDevice& d) { DeviceParts::Requests(d).m_bResetSystemIdentReq = 1; },
         THREAD_STATE_RESET_SYSTEM_IDENT},
        {"version", [](CZTDevice& d) { DeviceParts::Requests(d).m_bRereadVersionReq = 1; },
         THREAD_STATE_REREAD_VERSION},
        {"factory", [](CZTDevice& d) { DeviceParts::Requests(d).m_bRestoreFactoryReq = 1; },
         THREAD_STATE_RESTORE_FACTORY_SETTINGS},
        {"reboot", [](CZTDevice& d) { DeviceParts::Requests(d).m_bRebootReq = 1; }, THREAD_STATE_REBOOT_DEVICE},
        {"control", [](CZTDevice& d) { DeviceParts::Requests(d).m_bSetControlReq = 1; }, THREAD_STATE_SET_CONTROL},
        {"engineering", [](CZTDevice& d) { DeviceParts::Requests(d).m_bEngMsgReq = 1; }, THREAD_STATE_SEND_ENG_MSG},
        {"port swap", [](CZTDevice& d) { DeviceParts::Requests(d).m_bPortSwapReq = 1; }, THREAD_STATE_PORT_SWAP},
        {"paired check", [](CZTDevice& d) { DeviceParts::LinkState(d).m_bCheckPaired = 1; },
         THREAD_STATE_CHECK_PAIRED_DEVICE},
        {"parameter write", [](CZTDevice& d) { DeviceParts::Requests(d).m_bSetParamReq = 1; }, THREAD_STATE_SET_PARAM},
        {"qid refresh",
         [](CZTDevice& d) {
             // The request in slot 1 goes with a record of QID 113, so one is put at index 5. The
             // count of 6 makes index 5 the last record that belongs to the list.
             d.EditRecord(5, [&](ParamRecord& rec) { rec.QID = 113; });
             d.EditRecord(5, [&](ParamRecord& rec) { rec.INDEX = 5; });
             d.SetRecordCount(6);
             DeviceParts::Requests(d).m_bRefreshQidReq[1] = 1;
         },
         THREAD_STATE_REREAD_PARAM},
        {"screen refresh", [](CZTDevice& d) { DeviceParts::Requests(d).m_bRefreshReq = 1; },
         THREAD_STATE_GET_PARAM_REFRESH},
        {"nothing", [](CZTDevice&) {}, THREAD_STATE_BUMP_MSG},
    };
}

// Round 0 raises everything at once and restart must win; each later round leaves out one more
// request from the top, so every row gets its turn as the highest one pending. In the last round
// nothing is raised and the device goes to the bump.
TEST_F(LinkUnit, IdleStateServesRequestsInOrder) {
    // Port swap and the paired check are passed over until the system is ready, so their two rows
    // would fail without this.
    TestProgram().Run.SystemReady = 1;
    const auto table = PortPriorities();
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].what);
        // A new device for each round, so that no flag or state from the round before takes part
        // in the decision.
        CZTDevice d;
        Connected(d);
        for (std::size_t j = i; j < table.size(); ++j)
            table[j].raise(d);
        EXPECT_NE(d.CommThread(), 0);  // a decision always ends the turn
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, table[i].state);
    }
}

// Control, parameter write and screen refresh are all pending, yet without valid parameters the
// idle state passes over them and polls. A reboot request is still served in the same condition.
TEST_F(LinkUnit, WithoutValidParametersOnlyServiceRequestsAndPolls) {
    CZTDevice d;
    Connected(d);
    DeviceParts::Params(d).m_bParamsValid = 0;
    DeviceParts::Requests(d).m_bSetControlReq = 1;
    DeviceParts::Requests(d).m_bSetParamReq = 1;
    DeviceParts::Requests(d).m_bRefreshReq = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
    Connected(d);
    // Connected has just marked the parameters valid again, so the flag must be cleared after that
    // call and not before it.
    DeviceParts::Params(d).m_bParamsValid = 0;
    DeviceParts::Requests(d).m_bRebootReq = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REBOOT_DEVICE);
}

// Both requests are raised as in the priority table, but SystemReady is not set here. The idle
// state then treats them as absent and goes to the poll.
TEST_F(LinkUnit, SwapAndPairedCheckWaitForSystemReady) {
    CZTDevice d;
    Connected(d);
    DeviceParts::Requests(d).m_bPortSwapReq = 1;
    DeviceParts::LinkState(d).m_bCheckPaired = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
}

TEST_F(LinkUnit, BackplaneBroadcastsComeFirstAndWaitForEachOther) {
    // Connected gives the device instance 77, so instance 0 has to be set after it to make this
    // the backplane that handles the bus-wide requests.
    const auto Backplane = [this](CZTDevice& d) {
        Connected(d, PID_BACKPLANE, DEVCLASS_BACKPLANE, 0);
        DeviceParts::Identity(d).m_nInstance = 0;
    };
    CZTDevice d;
    Backplane(d);
    // Init raises the fieldbus mode read; it is cleared so that it does not compete with the clock
    // broadcast under test.
    Bus.FieldbusModeReadReq = 0;
    Timing.RtcBroadcastReq = 1;
    DeviceParts::Requests(d).m_bRestartReq = 1;
    d.CommThread();
    // The device's own restart request is pending too, so this also shows that the bus-wide
    // broadcast goes before it.
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_SET_RTC_BROADCAST);
    Backplane(d);
    Bus.FieldbusModeReadReq = 0;  // raised by every Init
    DeviceParts::Requests(d).m_bRestartReq = 1;
    Timing.BcstFramePending = 1;  // another broadcast is in flight
    d.CommThread();
    // With a broadcast in flight a second one has to wait, so the turn goes to the device's own
    // restart request: SET_RTC, not SET_RTC_BROADCAST.
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_SET_RTC);
    Timing.BcstFramePending = 0;
    Timing.RtcBroadcastReq = 0;
    Backplane(d);
    // Two bus-wide requests at once: the fieldbus mode read is taken before the control broadcast.
    Bus.FieldbusModeReadReq = 1;
    Bus.BcstSetControlRequest = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_FIELDBUS_GET_BUSMODE);
}

TEST_F(LinkUnit, AnalogDevicesAreNeverPolled) {
    CZTDevice d;
    Connected(d, 0x92, DEVCLASS_ANALOG_CHARGER);
    DeviceParts::Requests(d).m_bSetParamReq = 1;
    // Several steps rather than one, to show that the idle state is kept turn after turn, with
    // neither a poll nor the pending parameter write started.
    for (int i = 0; i < 5; ++i)
        d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
    Connected(d, 0x9C, DEVCLASS_ANALOG_DEVICE);
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
    // Even when put into the poll state by hand, an analog device gives up the turn and falls back
    // to the idle state in one step.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BUMP_MSG;
    EXPECT_NE(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
}

// What an empty port leads to depends on whether the device had valid parameters: with them it is
// reported lost, without them its state machine starts over at INIT.
TEST_F(LinkUnit, EmptyPortLosesOrReInitialisesTheDevice) {
    CZTDevice d;
    Connected(d);
    // A PID of 0 is how the idle state learns that the port is empty.
    DeviceParts::Identity(d).m_nPID = 0;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_DEVICE_LOST);
    EXPECT_EQ(DeviceParts::Status(d).m_DevState, DEVSTATE_LOST);
    Connected(d);
    DeviceParts::Params(d).m_bParamsValid = 0;
    DeviceParts::Identity(d).m_nPID = 0;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_INIT);
}

// The return value tells who has the bus next: 0 keeps it with this device, any other value ends
// its turn. One device is taken through each outcome in sequence, so every part starts from the
// state that the part before has left.
TEST_F(LinkUnit, StepOutcomes) {
    CZTDevice d;
    Connected(d);
    // A remote-I/O frame in flight: nothing happens, the device keeps the bus.
    Wire.BelIoFramePending = 1;
    EXPECT_EQ(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
    Wire.BelIoFramePending = 0;
    // A request goes out and the step waits in the reply state.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BUMP_MSG;
    EXPECT_EQ(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG_WAIT4REPLY);
    // The bump is really in the recorded frame, so the state change was not made without building
    // a request.
    EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_CMD], QLX_MSGID_BUMP);
    // Neither reply nor time-out: nothing changes.
    EXPECT_EQ(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG_WAIT4REPLY);
    // The reply ends the turn.
    Answer(d, QLX_MSGID_GET_STATUS, {0x02});
    // The bump was answered with a status message, and that is accepted as its reply.
    EXPECT_NE(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
    // A time-out makes the request state send again at the next turn.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BUMP_MSG;
    d.CommThread();
    TimeOut();
    EXPECT_NE(d.CommThread(), 0);
    // The device goes back from the waiting state to the request state instead of to idle, so the
    // bump is not dropped after a single missing reply.
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
    // An unknown state is retried.
    DeviceParts::LinkState(d).m_ThreadState = 99;
    EXPECT_NE(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, 99);
}

TEST_F(LinkUnit, GhostReplyIsNotInterpreted) {
    CZTDevice d;
    Connected(d);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_GET_STATUS;
    d.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_GET_STATUS_WAIT4REPLY);
    // A status frame from the sensor's address while the bar was asked.
    uint8_t block[QLX_BLOCK_SIZE] = {0, 7, QLX_MSGID_GET_STATUS, 0x0A};
    QlxFrame f{};
    // The frame is in order apart from its sender: it is addressed to the panel and carries unit 7
    // and the command that was asked for, but comes from 0x75 while the device asked has PID 0x76.
    // Only the source address can give it away.
    BuildQlxFrameFrom(0x75, PID_PANEL, std::span<const uint8_t, QLX_BLOCK_SIZE>(block), f);
    Wire.QlxRxFrame.Store(f);
    Wire.RxFrameAvailable = 1;
    Timing.ReplyWindowOpen = 1;
    EXPECT_NE(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_GET_STATUS);  // asked again
    // The status byte 0x0A from the foreign frame was not taken over.
    EXPECT_EQ(DeviceParts::Status(d).m_StatusByte, 0);
}

// The error flag stands over two steps but is one error, so the count goes from before to before +
// 1 and stays there.
TEST_F(LinkUnit, FrameErrorIsCountedOnce) {
    CZTDevice d;
    Connected(d);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_DEVICE_LOST;
    const uint32_t before = Counters.QlxMsgFeCount.load();
    Wire.RxFrameError = 1;
    d.CommThread();
    EXPECT_EQ(Counters.QlxMsgFeCount.load(), before + 1) << "counted on the step that sees it";
    Wire.RxFrameError = 1;  // still the same error on the next step
    d.CommThread();
    EXPECT_EQ(Counters.QlxMsgFeCount.load(), before + 1);
}

// An error that one link has counted does not hide one on another link.
TEST_F(LinkUnit, EachLinkCountsItsOwnFrameError) {
    // A complete second link with its own Wire, Timing and Counters. It gets the same two
    // preparations that the fixture's SetUp makes for its own link.
    auto other = std::make_unique<TestLink>();
    other->Bus.FieldbusModeReadReq = 0;
    ArmReplyTimeout(other->Timing);
    CZTDevice here;
    CZTDevice there;
    for (CZTDevice* d : {&here, &there}) {
        Connected(*d);
        DeviceParts::LinkState(*d).m_ThreadState = THREAD_STATE_DEVICE_LOST;
    }
    // Connected ties both devices to the fixture's link, so this one is moved over only
    // afterwards.
    there.AttachLink(other->link);
    // The port given by Connected writes to the fixture's Wire. It is taken away so that this
    // device has no way back to the first link.
    DeviceParts::LinkState(there).m_pCom = nullptr;
    Wire.RxFrameError = 1;
    here.CommThread();
    other->Wire.RxFrameError = 1;
    there.CommThread();
    // If the mark for an error already counted were shared, the second link would stay at 0 here.
    EXPECT_EQ(Counters.QlxMsgFeCount.load(), 1u);
    EXPECT_EQ(other->Counters.QlxMsgFeCount.load(), 1u);
}

TEST_F(LinkUnit, ParameterListOfExactly150IsReadWhole) {
    CZTDevice d;
    Connected(d);
    DeviceParts::Params(d).m_bParamsValid = 0;
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_GET_PARAMS_INIT;
    // The guard bounds the loop: a state machine that never gets through the list fails the
    // expectations below instead of hanging the test run.
    for (int guard = 0; guard < 2000 && DeviceParts::LinkState(d).m_ThreadState != THREAD_STATE_CHECK_NEW_COMMAND;
         ++guard) {
        const int32_t s = DeviceParts::LinkState(d).m_ThreadState;
        if (s == THREAD_STATE_GET_PARAMS_WAIT4REPLY) {
            // The sub-command and index are read from the request the device has just built, so
            // each answer fits its question, whatever order the device asks in.
            const uint8_t sub = DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA],
                          index = DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA + 1];
            // Indexes 0 to 149 exist. The request for 150 is the first past the end and is
            // answered with 255 in the place of the index, which closes the list. For the records
            // themselves index + 30 is at most 179 and so fits its byte.
            if (index >= 150)
                Answer(d, QLX_MSGID_GET_PARAM, {3, 255});
            else if (sub == 3)
                Answer(d, QLX_MSGID_GET_PARAM, {3, index, PARAM_TYPE_UINT8, static_cast<uint8_t>(index + 30), 0, 3, 1});
            else
                Answer(d, QLX_MSGID_GET_PARAM, {sub, index, 9});
        }
        // The list is done once the device goes on to its run mode or control states; they are not
        // answered here, so the loop stops.
        if (s == THREAD_STATE_SET_RUNMODE || s == THREAD_STATE_SET_CONTROL || s == THREAD_STATE_SET_CONTROL_WAIT4REPLY)
            break;
        d.CommThread();
        // Each request starts with a fresh turn, so no flag from the answer before is taken for
        // the next one.
        ArmReplyTimeout(Timing);
    }
    EXPECT_EQ(DeviceParts::Params(d).m_nParams, 150);
    EXPECT_EQ(DeviceParts::Params(d).m_bParamsValid.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(d).m_bMsgPending.load(), 0);
    // The last record has its value as well, so the reading did not stop one short.
    EXPECT_EQ(DeviceParts::Params(d).m_Params[149].VALUE, 9u);
    EXPECT_NE(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);  // not the too-many road
}

// Reading the list marks a message as pending, in the device and in a count for the whole bus.
// Losing the device halfway must take back both, or the count would stay at 1 with no device left
// to lower it.
TEST_F(LinkUnit, DeviceLostDuringTheParameterReadGivesTheBusBack) {
    CZTDevice d;
    Connected(d);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_GET_PARAMS_INIT;
    d.CommThread();
    ASSERT_EQ(Bus.MsgPendingCount.load(), 1);
    // Called from outside the device's own steps, while it is in the middle of the reading. The
    // step that follows does the clearing up.
    d.DeviceLost();  // its backplane reported the port empty
    d.CommThread();
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_bMsgPending.load(), 0);
}

// Three devices want to ask the operator through the one set of popup fields. A device whose turn
// it is not stays in its asking state and tries again at its next step, so no question is lost.
TEST_F(LinkUnit, OneRestoreQuestionAtATime) {
    CZTDevice a, b;
    Connected(a, 0x76, DEVCLASS_NEUTRALISER, 7);
    Connected(b, 0x76, DEVCLASS_NEUTRALISER, 8);
    std::strcpy(DeviceParts::Identity(a).m_szDeviceName, "Bar 7");
    DeviceParts::LinkState(a).m_ThreadState = THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM;
    DeviceParts::LinkState(b).m_ThreadState = THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM;
    EXPECT_NE(a.CommThread(), 0);
    EXPECT_NE(b.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(a).m_ThreadState, THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
    // b has ended its turn without asking and without overwriting a's unit and name, which are
    // checked next.
    EXPECT_EQ(DeviceParts::LinkState(b).m_ThreadState, THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM);
    EXPECT_EQ(Popups.RestoreFromMemPopupRequest.load(), 1);
    EXPECT_EQ(Popups.RestorePromptUnit.load(), 7);
    EXPECT_STREQ(Popups.RestorePromptName, "Bar 7");
    // The popup thread takes the request and answers Yes.
    Popups.RestoreFromMemPopupRequest = 0;
    Popups.RestorePopupAnswer = RESTORE_ANSWER_YES;
    a.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(a).m_ThreadState, THREAD_STATE_SET_ALL_PARAMS_INIT);
    EXPECT_EQ(DeviceParts::Params(a).m_bParamsRestoring.load(), 1);
    // The question is closed in the same step that reads the answer, so b can ask at its very next
    // step.
    EXPECT_EQ(Popups.RestoreQuestionsOpen.load(), 0);
    b.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(b).m_ThreadState, THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
    // b is re-initialised while its question is open: the next device does not wait for ever.
    b.ReInit();
    CZTDevice c;
    Connected(c, 0x76, DEVCLASS_NEUTRALISER, 9);
    DeviceParts::LinkState(c).m_ThreadState = THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_FILE;
    // Plays the popup thread, which takes the request of b's question.
    Popups.RestoreFromMemPopupRequest = 0;
    c.CommThread();  // its file goes to the file layer to be read: c waits for it
    EXPECT_EQ(DeviceParts::LinkState(c).m_ThreadState, THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_FILE);
    // The reading is done by the file layer, outside CommThread. Without this wait the next step
    // could find the file still being read and not ask yet.
    WaitForFileSyncs();
    c.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(c).m_ThreadState, THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
    Popups.RestorePopupAnswer = RESTORE_ANSWER_NO;
    c.CommThread();
    // With No nothing is written back; the device's own parameters are read instead.
    EXPECT_EQ(DeviceParts::LinkState(c).m_ThreadState, THREAD_STATE_GET_PARAMS_INIT);
}

// b's question is released (b re-initialised) while its popup is open and c
// asks next: the answer given to b's popup never reaches c.
TEST_F(LinkUnit, AnswerToAReleasedQuestionNeverReachesTheNextDevice) {
    CZTDevice b, c;
    Connected(b, 0x76, DEVCLASS_NEUTRALISER, 8);
    Connected(c, 0x76, DEVCLASS_NEUTRALISER, 9);
    DeviceParts::LinkState(b).m_ThreadState = THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM;
    b.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(b).m_ThreadState, THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
    // The copy holds the serial number of b's question together with its unit. An answer has to
    // bring that serial along.
    const RestorePromptCopy asked = Popups.CopyRestorePrompt();  // the popup thread takes b's question
    EXPECT_EQ(asked.unit, 8);
    Popups.RestoreFromMemPopupRequest = 0;
    // Releases the question in b's name while the operator still has the popup in front of him.
    b.ReInit();
    DeviceParts::LinkState(c).m_ThreadState = THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM;
    c.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(c).m_ThreadState, THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
    // c's question has a serial of its own, and that is what tells a late answer to b from an
    // answer to c.
    EXPECT_NE(Popups.RestoreQuestionSerial.load(), asked.serial);
    // The operator answers b's popup with Yes: c must not restore b's parameters.
    EXPECT_FALSE(Popups.AnswerRestoreQuestion(asked.serial, RESTORE_ANSWER_YES));
    // A step after the refused answer leaves c waiting, so nothing of it was kept in the shared
    // answer field.
    c.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(c).m_ThreadState, THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
    EXPECT_EQ(DeviceParts::Params(c).m_bParamsRestoring.load(), 0);
    // c's own question is answered as usual.
    const RestorePromptCopy next = Popups.CopyRestorePrompt();
    EXPECT_EQ(next.unit, 9);
    EXPECT_TRUE(Popups.AnswerRestoreQuestion(next.serial, RESTORE_ANSWER_NO));
    c.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(c).m_ThreadState, THREAD_STATE_GET_PARAMS_INIT);
}

// A restore from file reads the records while a screen may be composing
// rows from them: the reading holds the records' lock, so a row is composed
// either before or after the file's values, never from half of them.
TEST_F(LinkUnit, RestoreFromFileReadsTheRecordsUnderTheirLock) {
    // The file written by the first device and read by the second lies under this temporary root.
    TempPanelRoot root;
    CZTDevice saved;
    Connected(saved, 0x76, DEVCLASS_NEUTRALISER, 9);
    // Both devices get the same version, unit, class and record QID, so that the file saved by the
    // first one fits the second.
    std::strcpy(DeviceParts::Identity(saved).m_szVersion, "V1.0.7");
    saved.SetRecordCount(2);
    saved.EditRecord(1, [&](ParamRecord& rec) { rec.QID = 30; });
    saved.EditRecord(1, [&](ParamRecord& rec) { rec.RD_WR = 3; });
    saved.EditRecord(1, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_UINT16; });
    saved.EditRecord(1, [&](ParamRecord& rec) { rec.VALUE = 640; });
    ASSERT_EQ(saved.SaveDeviceParams(0), 1);

    CZTDevice d;
    Connected(d, 0x76, DEVCLASS_NEUTRALISER, 9);
    std::strcpy(DeviceParts::Identity(d).m_szVersion, "V1.0.7");
    d.SetRecordCount(2);
    d.EditRecord(1, [&](ParamRecord& rec) { rec.QID = 30; });
    // The value before the restore is 1 and the one in the file is 640. These are the only two a
    // reader holding the lock may see.
    d.EditRecord(1, [&](ParamRecord& rec) { rec.VALUE = 1; });
    std::atomic<bool> stop{false};
    std::thread screen([&] {
        while (!stop.load()) {
            // Taken anew in each pass, so that the restore gets its chance at the lock in between.
            // Any value other than 1 or 640, such as a 0 from a record being cleared, fails here.
            std::lock_guard lock(d.ParamLock());
            const uint32_t v = DeviceParts::Params(d).m_Params[1].VALUE;
            EXPECT_TRUE(v == 1 || v == 640) << v;
        }
    });
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_FILE;
    d.CommThread();  // the file goes to the file layer to be read
    WaitForFileSyncs();
    d.CommThread();
    stop = true;
    // The thread uses d and stop by reference and has to end before either goes out of scope.
    screen.join();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
    {
        std::lock_guard lock(d.ParamLock());
        EXPECT_EQ(DeviceParts::Params(d).m_Params[1].VALUE, 640u);
    }
    // Answers the question, so that it is not left open when the device goes.
    Popups.RestorePopupAnswer = RESTORE_ANSWER_NO;
    d.CommThread();
}

// With each record counted as calibration, the restore finds nothing it may write. It ends in one
// step, drops the restoring mark and goes on to read the device's own list.
TEST_F(LinkUnit, RestoreWithoutDescriptionsWritesNothingAndReads) {
    CZTDevice d;
    Connected(d);
    d.SetRecordCount(2);
    d.EditRecord(0, [&](ParamRecord& rec) { rec.QID = 30; });
    d.EditRecord(0, [&](ParamRecord& rec) { rec.RD_WR = 3; });
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_SET_ALL_PARAMS_INIT;
    DeviceParts::Params(d).m_bParamsRestoring = 1;
    d.CommThread();
    // No description library is loaded here: every record counts as calibration.
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_GET_PARAMS_INIT);
    EXPECT_EQ(DeviceParts::Params(d).m_bParamsRestoring.load(), 0);
    EXPECT_NE(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_CMD], QLX_MSGID_SET_PARAM);
}

// Standby for all wins over the device's own mode, and individual control keeps that mode. Run for
// all switches the device to run unless its autorun parameter is 0, in which case it stays in
// standby.
TEST_F(LinkUnit, RunModeFollowsTheGlobalStateAndAutorun) {
    struct Case {
        int32_t global;
        uint8_t control;
        int autorunParam;  // -1: none
        uint8_t mode;
    } cases[] = {
        {GLOBAL_RUN_ALL_STANDBY, CONTROL_MODE_RUN, -1, CONTROL_MODE_STANDBY},
        {GLOBAL_RUN_INDIVIDUAL, CONTROL_MODE_RUN, -1, CONTROL_MODE_RUN},
        {GLOBAL_RUN_INDIVIDUAL, CONTROL_MODE_STANDBY, -1, CONTROL_MODE_STANDBY},
        {GLOBAL_RUN_ALL_RUN, CONTROL_MODE_STANDBY, -1, CONTROL_MODE_RUN},
        {GLOBAL_RUN_ALL_RUN, CONTROL_MODE_STANDBY, 0, CONTROL_MODE_STANDBY},
    };
    for (const Case& c : cases) {
        CZTDevice d;
        Connected(d);
        TestProgram().Run.GlobalRunState = c.global;
        DeviceParts::Requests(d).m_ControlByte = c.control;
        if (c.autorunParam >= 0) {
            // The autorun setting is the record with QID 8. Cases with -1 leave the list without
            // it, which must not hold the device back.
            d.EditRecord(0, [&](ParamRecord& rec) { rec.QID = 8; });
            d.EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = static_cast<uint32_t>(c.autorunParam); });
            d.SetRecordCount(1);
        }
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_SET_RUNMODE;
        d.CommThread();
        // Only the mode bits are compared, since the byte has room for other bits as well.
        EXPECT_EQ(DeviceParts::Requests(d).m_ControlByte & CONTROL_MODE_MASK, c.mode)
            << c.global << " " << int(c.control);
        // This state settles the mode and raises the request; the frame itself goes out later from
        // the idle state.
        EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 1);
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
    }
}

// The frame is put together from the stored mode, the inputs and the acknowledge bit. With a
// warning standing and only remote input 1 on, it carries the run mode, CONTROL_REMOTE1 and
// CONTROL_ACK.
TEST_F(LinkUnit, ControlByteCarriesInputsAndAcknowledge) {
    CZTDevice d;
    Connected(d);
    DeviceParts::Requests(d).m_ControlByte = CONTROL_MODE_RUN;
    DeviceParts::Status(d).m_WarningMask = 0x02;
    IoWords.RemoteInput1 = 1;
    IoWords.FieldbusInput = 0;
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_SET_CONTROL;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_CMD], QLX_MSGID_SET_CONTROL);
    EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA], CONTROL_MODE_RUN | CONTROL_REMOTE1 | CONTROL_ACK);
    // The added bits go into the frame only. If they were kept in the stored byte, they would be
    // sent again after the input had gone off.
    EXPECT_EQ(DeviceParts::Requests(d).m_ControlByte, CONTROL_MODE_RUN);
}

// The operator asks for run while the frame asking for standby is on its way:
// its answer ends the standby request only, and run is sent next.
TEST_F(LinkUnit, AModeAskedForWhileTheControlFrameIsAnsweredIsSentNext) {
    CZTDevice d;
    Connected(d);
    d.SetRunMode(0, 0, 0);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_SET_CONTROL;
    d.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_SET_CONTROL_WAIT4REPLY);
    EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA] & CONTROL_MODE_MASK, CONTROL_MODE_STANDBY);
    // Comes after the standby frame was built and before its answer, which is the moment under
    // test.
    d.SetRunMode(1, 0, 0);
    Answer(d, QLX_MSGID_SET_CONTROL);
    d.CommThread();
    EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 1) << "run is still to be sent";
    // A few steps are needed to get from the answer through idle to the next control frame. The
    // limit makes a lost request fail at the assertion below instead of looping without end.
    for (int i = 0; i < 4 && DeviceParts::LinkState(d).m_ThreadState != THREAD_STATE_SET_CONTROL_WAIT4REPLY; ++i)
        d.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_SET_CONTROL_WAIT4REPLY);
    EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA] & CONTROL_MODE_MASK, CONTROL_MODE_RUN);
    // Answered with nothing changed meanwhile, the request is done.
    Answer(d, QLX_MSGID_SET_CONTROL);
    d.CommThread();
    EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 0);
}

// The operator asks for the versions while a device's version is being read
// on its way to connecting: that answer leaves the request, which the command
// loop then serves; the reread's own answer ends it.
TEST_F(LinkUnit, AVersionReadOnTheWayLeavesTheOperatorsRereadStanding) {
    CZTDevice d;
    Connected(d);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_READ_VERSION;
    d.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_READ_VERSION_WAIT4REPLY);
    // Raised while the version frame is already waiting for its answer, so that this answer could
    // be mistaken for the one the operator wants.
    DeviceParts::Requests(d).m_bRereadVersionReq = 1;
    Answer(d, QLX_MSGID_GET_VERSION, {'V', '1', '.', '0', '.', '3'});
    d.CommThread();
    EXPECT_EQ(DeviceParts::Requests(d).m_bRereadVersionReq.load(), 1);
    // Skips the rest of the way to connecting and goes straight to the state that serves requests.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    d.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_VERSION);
    d.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_VERSION_WAIT4REPLY);
    Answer(d, QLX_MSGID_GET_VERSION, {'V', '1', '.', '0', '.', '3'});
    d.CommThread();
    EXPECT_EQ(DeviceParts::Requests(d).m_bRereadVersionReq.load(), 0);
}

TEST_F(LinkUnit, RefreshRestsOnTheEditedRow) {
    CZTDevice d;
    Connected(d);
    // The refresh list belongs to the whole program and here points into this device's own
    // records, so it must be emptied again before the device goes.
    for (int i = 0; i < 8; ++i)
        TestProgram().Refresh.RefreshParamList[i] = &DeviceParts::Params(d).m_Params[i];
    DeviceParts::Requests(d).m_nRefreshCount = 8;
    DeviceParts::Requests(d).m_nRefreshPage = 0;
    DeviceParts::Requests(d).m_nRefreshRow = 4;
    // The cursor stands on the row being edited. The refresh must leave that row alone: the
    // request ends, nothing is awaited and the cursor stays at 4.
    DeviceParts::Requests(d).m_nEditRow = 4;
    DeviceParts::Requests(d).m_bRefreshReq = 1;
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_GET_PARAM_REFRESH;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
    EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshReq.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(d).m_nRefreshRow, 4);
    // Past the end of the list the cursor goes back to the page's first row.
    DeviceParts::Requests(d).m_nEditRow = -1;
    DeviceParts::Requests(d).m_nRefreshPage = 1;
    DeviceParts::Requests(d).m_nRefreshRow = 3;  // position 9 of 8
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_GET_PARAM_REFRESH;
    d.CommThread();
    // A page has 6 rows, so page 1 and row 3 give 1 * 6 + 3 = 9, past the last position 7. The
    // cursor goes to row 0 of the page, position 6, and that record is asked for.
    EXPECT_EQ(DeviceParts::Requests(d).m_nRefreshPos, 6);
    EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_CMD], QLX_MSGID_GET_PARAM);
    // The records go with the device at the end of this test, so no pointer to them may stay in
    // the shared list.
    for (auto& e : TestProgram().Refresh.RefreshParamList)
        e = nullptr;
}

// Every state has its one row, found under its own number; a value that is
// no state has none.
TEST_F(LinkUnit, EveryStateHasOneRow) {
    int rows[THREAD_STATE_COUNT] = {};
    for (const auto group : {linkstep::ConnectStates(), linkstep::ParamsStates(), linkstep::RequestStates()}) {
        for (const linkstep::LinkStateRow& row : group) {
            // Assertions rather than expectations, because the state is used as an index into rows
            // right below.
            ASSERT_GE(row.state, 0);
            ASSERT_LT(row.state, THREAD_STATE_COUNT);
            ++rows[row.state];
            EXPECT_NE(row.run, nullptr) << row.state;
        }
    }
    // A count of 0 shows a state without a row, and 2 or more show one that stands in several
    // places or groups.
    for (int32_t state = 0; state < THREAD_STATE_COUNT; ++state) {
        EXPECT_EQ(rows[state], 1) << state;
        ASSERT_NE(linkstep::StateRow(state), nullptr) << state;
        EXPECT_EQ(linkstep::StateRow(state)->state, state);
    }
    // The values just outside both ends of the range, which must be turned away before they are
    // used for a look-up.
    EXPECT_EQ(linkstep::StateRow(-1), nullptr);
    EXPECT_EQ(linkstep::StateRow(THREAD_STATE_COUNT), nullptr);
}

}  // namespace
}  // namespace linkunit
