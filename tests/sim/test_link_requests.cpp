// The requests of a connected bar over the simulated bus, each answered
// once with a reply that does not fit (the bar sends its status instead) and
// each met once by a failure (no reply): a request is given up only where
// its rule says so (the parameter write and the engineering command on a
// failure), never because a reply did not fit.
#include <algorithm>
#include <functional>
#include <string>

#include "delivered_texts.h"
#include "device/deviceparts.h"
#include "device/programstate.h"
#include "device/refreshlist.h"
#include "test_link_fixture.h"
#include "tests/support/test_program.h"

namespace linktest {
namespace {

constexpr int kParam = 3, kSetParam = 2, kCtrl = 10, kEng = 21, kVer = 1, kSetId = 8, kFactory = 0xB2, kReboot = 0xB0;
constexpr uint8_t kUnit = 7;

// The bar of the fixture with its type version (1: a calibration runs
// 130 s) and a record the daily re-read asks for (QID 112).
sim::SimDevice RequestBar() {
    sim::SimDevice bar = Bar(kUnit);
    sim::SimParam p;
    p.qid = 4;
    p.rdwr = 1;
    p.type = 4;
    p.value = 1;
    bar.params.push_back(p);
    p.qid = 112;
    p.value = 9;
    bar.params.push_back(p);
    return bar;
}

class LinkRequests : public LinkFixture {
protected:
    CZTDevice& dev = PortDevices[6];  // unit 7: main unit 1, port 1

    void SetUp() override {
        LinkFixture::SetUp();
        script.Add(RequestBar());
        timed.push_back(&dev);  // its timer counts the waits and the calibration down
        simtest::UseDeliveredTexts(*root);
        Start();
        DeviceParts::Identity(dev).m_nPID = 0x76;
        ASSERT_TRUE(RunUntil(dev, [&] { return Idle(dev); }));
        ASSERT_TRUE(
            RunUntil(dev, [&] { return DeviceParts::Status(dev).m_DevState.load() != DEVSTATE_NOT_CONNECTED; }));
    }
    void TearDown() override {
        TestProgram().Refresh.RefreshParamList[0] = nullptr;
        LinkFixture::TearDown();
    }
    template <class Fn> void AtBar(Fn fn) { script.Change(0x76, kUnit, fn); }
    // The next request of the bar other than a poll or a status request is
    // answered with its status.
    void AnswerNextWrongly() {
        AtBar([](sim::SimDevice& d) { d.wrongReplies = 1; });
    }
    void NoReplyTo(int cmd) { bus.AddFault({sim::FaultKind::Drop, 0x76, cmd, 1, 0}); }
    int Count(const std::vector<int>& sent, int cmd) const {
        return static_cast<int>(std::count(sent.begin(), sent.end(), cmd));
    }
};

// One request: how it is raised, whether it is still asked for, what the bar
// holds once it reached it, and whether its rule gives it up on a failure.
struct RequestCase {
    const char* name;
    int cmd;
    std::function<void(CZTDevice&)> raise;
    std::function<bool(CZTDevice&)> pending;
    std::function<bool(const sim::SimDevice&)> reached;  // null: nothing to see at the bar
    bool droppedOnFailure;
};

TEST_F(LinkRequests, ARequestIsGivenUpOnlyWhereItsRuleSaysNeverForAReplyThatDoesNotFit) {
    const auto& req = [](CZTDevice& d) -> DeviceRequests& { return DeviceParts::Requests(d); };
    uint32_t written = 600;
    const RequestCase cases[] = {
        {"parameter write", kSetParam,
         [&](CZTDevice& d) {
             ParamRecord r = DeviceParts::Params(d).m_Params[1];
             r.VALUE = ++written;
             req(d).m_PendingWrite = r;
             req(d).m_bSetParamReq = 1;
         },
         [&](CZTDevice& d) { return req(d).m_bSetParamReq.load() != 0; },
         [&](const sim::SimDevice& s) { return s.params[1].value == written; }, true},
        {"engineering command", kEng,
         [&](CZTDevice& d) {
             req(d).m_nEngCommand = 4;
             req(d).m_bEngMsgReq = 1;
         },
         [&](CZTDevice& d) { return req(d).m_bEngMsgReq.load() != 0; },
         [](const sim::SimDevice& s) { return s.lastEngCommand == 4; }, true},
        {"control byte", kCtrl, [](CZTDevice& d) { d.SetRunMode(1, 0, 0); },
         [&](CZTDevice& d) { return req(d).m_bSetControlReq.load() != 0; },
         [](const sim::SimDevice& s) { return (s.controlByte & 0x03) == 2; }, false},
        {"screen refresh read", kParam,
         [&](CZTDevice& d) {
             TestProgram().Refresh.RefreshParamList[0] = &DeviceParts::Params(d).m_Params[1];
             req(d).m_nRefreshCount = 1;
             req(d).m_bRefreshReq = 1;
         },
         [&](CZTDevice& d) { return req(d).m_bRefreshReq.load() != 0; }, nullptr, false},
        {"daily re-read", kParam, [&](CZTDevice& d) { req(d).m_bRefreshQidReq[0] = 1; },
         [&](CZTDevice& d) { return req(d).m_bRefreshQidReq[0].load() != 0; }, nullptr, false},
        {"version re-read", kVer, [&](CZTDevice& d) { req(d).m_bRereadVersionReq = 1; },
         [&](CZTDevice& d) { return req(d).m_bRereadVersionReq.load() != 0; }, nullptr, false},
        {"factory settings", kFactory, [&](CZTDevice& d) { req(d).m_bRestoreFactoryReq = 1; },
         [&](CZTDevice& d) { return req(d).m_bRestoreFactoryReq.load() != 0; }, nullptr, false},
        {"identity reset", kSetId, [&](CZTDevice& d) { req(d).m_bResetSystemIdentReq = 1; },
         [&](CZTDevice& d) { return req(d).m_bResetSystemIdentReq.load() != 0; },
         [](const sim::SimDevice& s) { return s.systemIdent == 0; }, false},
    };
    for (const RequestCase& c : cases)
        for (const bool failure : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (failure ? ", no reply" : ", a reply that does not fit"));
            ASSERT_TRUE(RunUntil(dev, [&] { return Idle(dev); }));
            Sent();
            if (failure)
                NoReplyTo(c.cmd);
            else
                AnswerNextWrongly();
            c.raise(dev);
            EXPECT_TRUE(RunUntil(
                dev, [&] { return !c.pending(dev) && Idle(dev); }, 400))
                << "state " << DeviceParts::LinkState(dev).m_ThreadState.load() << " pending " << c.pending(dev)
                << " control " << DeviceParts::Requests(dev).m_bSetControlReq.load() << " valid "
                << DeviceParts::Params(dev).m_bParamsValid.load() << " passes " << passes;
            const std::vector<int> sent = Sent(0x76);
            const bool dropped = failure && c.droppedOnFailure;
            EXPECT_EQ(Count(sent, c.cmd), dropped ? 1 : 2);
            if (c.reached && !dropped)
                AtBar([&](const sim::SimDevice& s) { EXPECT_TRUE(c.reached(s)); });
            EXPECT_NE(DeviceParts::Status(dev).m_DevState.load(), DEVSTATE_LOST);
            bus.ClearFaults();
        }

    // A reboot awaits no reply: sent once, whatever the bar answers, and the
    // bar is connected anew.
    AnswerNextWrongly();
    Sent();
    req(dev).m_bRebootReq = 1;
    EXPECT_TRUE(RunUntil(dev, [&] { return req(dev).m_bRebootReq.load() == 0 && Idle(dev); }));
    EXPECT_EQ(Count(Sent(0x76), kReboot), 1);
}

// "Start calibration" answered once with a reply that does not fit reaches
// the bar at its next turn and its countdown runs; given up on a failure, the
// countdown stops and an event says the command was not answered.
TEST_F(LinkRequests, ACalibrationReachesTheBarAfterAReplyThatDoesNotFitAndStopsWhenNeverAnswered) {
    auto& req = DeviceParts::Requests(dev);
    AnswerNextWrongly();
    Sent();
    req.m_nEngCommand = 1;
    req.m_bEngMsgReq = 1;
    ASSERT_TRUE(RunUntil(
        dev, [&] { return req.m_bEngMsgReq.load() == 0 && Idle(dev); }, 400));
    EXPECT_EQ(Count(Sent(0x76), kEng), 2);
    AtBar([](const sim::SimDevice& s) { EXPECT_EQ(s.lastEngCommand, 1); });
    EXPECT_GT(DeviceParts::LinkState(dev).m_nCalibCntr.load(), 12000);  // 130 s in 10-ms ticks
    EXPECT_FALSE(RingHolds(dev, L"ENGINEERING COMMAND 1 NOT ANSWERED"));

    AtBar([](sim::SimDevice& s) { s.lastEngCommand = 0; });
    NoReplyTo(kEng);
    req.m_nEngCommand = 1;
    req.m_bEngMsgReq = 1;
    ASSERT_TRUE(RunUntil(
        dev, [&] { return req.m_bEngMsgReq.load() == 0 && Idle(dev); }, 400));
    EXPECT_EQ(Count(Sent(0x76), kEng), 1);
    EXPECT_EQ(DeviceParts::LinkState(dev).m_nCalibCntr.load(), 0);
    EXPECT_TRUE(RingHolds(dev, L"WRN: ENGINEERING COMMAND 1 NOT ANSWERED")) << [&] {
        std::string all;
        for (int i = 0; i < LOG_RECENT_LINES; ++i)
            if (const auto line = DeviceParts::Logs(dev).m_ActionLog.GetRecentLine(i))
                all += std::string(line->begin(), line->end()) + "\n";
        return all;
    }();
    EXPECT_NE(DeviceParts::Status(dev).m_DevState.load(), DEVSTATE_LOST);
}

}  // namespace
}  // namespace linktest
