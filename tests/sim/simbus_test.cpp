/*
 * Exercises the simulated bus from the panel's side: requests go in as raw bytes through a pty, or
 * in the last test through an in-process line, and the replies are parsed with the device layer's
 * own frame assembler. A script of demo devices supplies the answers, and tests alter a device
 * through script.Change or spoil replies with fault rules on the bus. The bus works beside the
 * test's thread, so a test waits for a recorded frame, a byte count or an answer state before it
 * checks one. Silence can only be shown by a read that times out.
 */
#include "sim/simbus.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "device/framerx.h"
#include "platform/serial/inprocessline.h"
#include "../support/wait_for.h"
#include "raw_port.h"
#include "sim/simpeers.h"

namespace {

using namespace std::chrono_literals;
using sim::Bytes;
using simtest::RawPort;

// Builds a complete request with the panel as its source. The check value is already valid, so a
// test that wants a bad frame changes a byte afterwards.
Bytes Request(uint8_t dst, uint8_t unit, uint8_t cmd, Bytes data = {}) {
    return sim::ToBytes(sim::MakeFrame(PID_PANEL, dst, unit, cmd, data));
}

// What a byte stream held, sorted by the assembler's verdict; good keeps whole frames of both
// kinds in order of arrival.
struct Frames {
    std::vector<Bytes> good;
    std::vector<int> bad;  // check codes
};

// One assembler takes the whole stream, so its state carries over from byte to byte. Bytes that
// complete nothing report RX_NONE and leave no trace here, which is why noise ahead of a reply can
// still give one good frame and an empty bad list.
Frames Assemble(const Bytes& stream) {
    Frames out;
    CFrameAssembler rx;
    std::string text;
    for (uint8_t b : stream) {
        const auto r = rx.Feed(b, text);
        if (r.event == CFrameAssembler::RX_QLX_GOOD)
            out.good.emplace_back(rx.QlxFrameBuffer().begin(), rx.QlxFrameBuffer().end());
        else if (r.event == CFrameAssembler::RX_BELIO_GOOD)
            out.good.emplace_back(rx.BelIoFrameBuffer().begin(), rx.BelIoFrameBuffer().end());
        else if (r.event != CFrameAssembler::RX_NONE)
            out.bad.push_back(r.code);
    }
    return out;
}

class SimBusTest : public ::testing::Test {
protected:
    // The peers are installed before the bus opens, so they are there for the first request. The
    // slave path is asked for only after Open() has succeeded.
    void SetUp() override {
        sim::AddDemoInstallation(script);
        script.Install(bus);
        ASSERT_TRUE(bus.Open());
        port = std::make_unique<RawPort>(bus.SlavePath());
        ASSERT_TRUE(port->IsOpen());
    }

    sim::CSimScript script;
    sim::CSimBus bus;  // after the peers it calls: it stops first
    std::unique_ptr<RawPort> port;
};

TEST_F(SimBusTest, AnswersAndRecordsTheRequest) {
    const auto before = sim::Clock::now();
    ASSERT_TRUE(port->Write(Request(0x75, 1, sim::CMD_GET_VERSION)));
    const Bytes reply = port->Read(32, 2s);
    const Frames f = Assemble(reply);
    ASSERT_EQ(f.good.size(), 1u);
    EXPECT_EQ(f.good[0][QLX_POS_SRC], 0x75);
    EXPECT_EQ(f.good[0][QLX_POS_DST], PID_PANEL);
    EXPECT_EQ(f.good[0][QLX_POS_UNIT], 1);
    EXPECT_EQ(f.good[0][QLX_POS_CMD], sim::CMD_GET_VERSION);
    // Compares up to the first zero byte of the data field, so the padding behind the text does
    // not matter.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.good[0][QLX_POS_DATA])), "V1.0.3");

    ASSERT_TRUE(bus.WaitForFrames(1, 1s));
    const auto rec = bus.Recorded();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_FALSE(rec[0].belIo);
    EXPECT_EQ(rec[0].check, FRAME_OK);
    EXPECT_EQ(rec[0].bytes, Request(0x75, 1, sim::CMD_GET_VERSION));
    // The time was taken before the write, which makes it a lower bound for the record's time
    // stamp.
    EXPECT_GE(rec[0].time, before);
}

TEST_F(SimBusTest, StatusBumpAndBackplanePorts) {
    script.Change(0x75, 1, [](sim::SimDevice& d) {
        d.status = 0x06;  // run with a warning
        d.warningMask = 0x80000001;
    });
    ASSERT_TRUE(port->Write(Request(0x75, 1, sim::CMD_BUMP)));
    Frames f = Assemble(port->Read(32, 2s));
    ASSERT_EQ(f.good.size(), 1u);
    // The reply to a bump carries the status command's code, not the bump's own.
    EXPECT_EQ(f.good[0][QLX_POS_CMD], sim::CMD_GET_STATUS);
    EXPECT_EQ(f.good[0][QLX_POS_DATA], 0x06);
    // The mask goes out low byte first: 0x80000001 puts 0x01 at data offset 9 and 0x80 at offset
    // 12.
    EXPECT_EQ(f.good[0][QLX_POS_DATA + 9], 0x01);
    EXPECT_EQ(f.good[0][QLX_POS_DATA + 12], 0x80);

    ASSERT_TRUE(port->Write(Request(PID_BACKPLANE, 0, sim::CMD_BP_GET_DEVICE_PID)));
    f = Assemble(port->Read(32, 2s));
    ASSERT_EQ(f.good.size(), 1u);
    // One byte per port in port order: the demo devices 0x75 and 0x76 fill the first two, and the
    // third reads zero.
    EXPECT_EQ(f.good[0][QLX_POS_DATA], 0x75);
    EXPECT_EQ(f.good[0][QLX_POS_DATA + 1], 0x76);
    EXPECT_EQ(f.good[0][QLX_POS_DATA + 2], 0x00);
}

TEST_F(SimBusTest, BroadcastSetControlHasNoReplyButChangesEveryMode) {
    ASSERT_TRUE(port->Write(Request(ADDR_BROADCAST, 0, sim::CMD_SET_CONTROL, {0x02})));
    // Read returns as soon as one byte arrives, so an empty result means the line stayed quiet for
    // the full 100 ms. That wait also gives the bus time to apply the command before the status is
    // read.
    EXPECT_TRUE(port->Read(1, 100ms).empty());
    uint8_t status = 0;
    script.Change(0x76, 2, [&](sim::SimDevice& d) { status = d.status; });
    // The mode sits in the low two bits; the other status bits are masked out.
    EXPECT_EQ(status & 0x03, 2);
}

// The gallery's devices stand in their modes: Run and Standby leave them.
TEST_F(SimBusTest, ADeviceOfFixedModeKeepsItWhateverSetControlAsks) {
    // Mode 3 differs from both modes requested below, 2 and 1, so a change by either command would
    // show.
    script.Change(0x75, 1, [](sim::SimDevice& d) {
        d.status = 0x03;
        d.fixedMode = true;
    });
    ASSERT_TRUE(port->Write(Request(ADDR_BROADCAST, 0, sim::CMD_SET_CONTROL, {0x02})));
    ASSERT_TRUE(port->Write(Request(0x75, 1, sim::CMD_SET_CONTROL, {0x01})));
    // Neither command is checked through a reply, so the test waits until both frames are recorded
    // before it looks at the devices.
    ASSERT_TRUE(bus.WaitForFrames(2, 2s));
    uint8_t fixed = 0, other = 0;
    script.Change(0x75, 1, [&](sim::SimDevice& d) { fixed = d.status; });
    script.Change(0x76, 2, [&](sim::SimDevice& d) { other = d.status; });
    EXPECT_EQ(fixed & 0x03, 3);
    // The device without a fixed mode did follow the broadcast, which proves that the command
    // reached the bus.
    EXPECT_EQ(other & 0x03, 2);
}

TEST_F(SimBusTest, BadFramesAreRecordedButNotAnswered) {
    Bytes bad = Request(0x75, 1, sim::CMD_GET_STATUS);
    // Flips one bit after the check value was computed, so the length stays right and only the
    // check fails.
    bad[20] ^= 1;
    ASSERT_TRUE(port->Write(bad));
    ASSERT_TRUE(bus.WaitForFrames(1, 1s));
    EXPECT_EQ(bus.Recorded()[0].check, FRAME_ERR_CRC);
    EXPECT_TRUE(port->Read(1, 50ms).empty());
}

TEST_F(SimBusTest, RemoteIoExchange) {
    script.SetRemoteInputWord(0x0024);
    BelIoFrame out{};
    BuildBelIoFrame(PID_PANEL, 0x2000, out);
    ASSERT_TRUE(port->Write(sim::ToBytes(out)));
    const Frames f = Assemble(port->Read(8, 2s));
    ASSERT_EQ(f.good.size(), 1u);
    // The input word 0x0024 comes back high byte first, as 0x00 and then 0x24.
    EXPECT_EQ(f.good[0][BELIO_POS_VALUE_HI], 0x00);
    EXPECT_EQ(f.good[0][BELIO_POS_VALUE_LO], 0x24);
    // Read after the reply has arrived, so the bus has already handled the frame that carried this
    // word.
    EXPECT_EQ(script.LastOutputWord(), 0x2000);
    ASSERT_TRUE(bus.WaitForFrames(1, 1s));
    EXPECT_TRUE(bus.Recorded()[0].belIo);
}

TEST_F(SimBusTest, Faults) {
    // A rule lists kind, destination, command, count and a parameter; -1 matches any destination
    // or command. For noise the parameter is the number of extra bytes, so 7 makes 32 + 7 = 39
    // bytes. For a split it is the piece size. A minBytes of 0 marks the case that expects no
    // reply.
    struct Case {
        const char* what;
        sim::FaultRule rule;
        std::size_t expectGood;
        std::vector<int> expectBad;
        std::size_t minBytes;
    } cases[] = {
        {"bad check value", {sim::FaultKind::BadCrc, 0x75, -1, 1, 0}, 0, {FRAME_ERR_CRC}, 32},
        {"noise before the reply", {sim::FaultKind::Noise, 0x75, -1, 1, 7}, 1, {}, 39},
        {"split into pieces", {sim::FaultKind::Split, -1, sim::CMD_GET_STATUS, 1, 5}, 1, {}, 32},
        {"missing reply", {sim::FaultKind::Drop, 0x75, sim::CMD_GET_STATUS, 1, 0}, 0, {}, 0},
        {"other destination unaffected", {sim::FaultKind::Drop, 0x76, -1, 1, 0}, 1, {}, 32},
    };
    // The bus counts a write once it returned, which can be after the reader
    // has its bytes: a count is taken when the bus has counted all it sent.
    std::size_t received = bus.BytesSent();
    auto settledWrites = [&] {
        EXPECT_TRUE(testsupport::WaitFor([&] { return bus.BytesSent() >= received; }));
        return bus.WritesSent();
    };
    for (const auto& c : cases) {
        // A rule that a case did not use up must not reach the next one, such as the one for
        // destination 0x76, which no request here matches.
        bus.ClearFaults();
        bus.AddFault(c.rule);
        // Taken before the request goes out, so the difference further down counts this reply's
        // writes alone.
        const std::size_t writes = settledWrites();
        ASSERT_TRUE(port->Write(Request(0x75, 1, sim::CMD_GET_STATUS)));
        // With a reply expected, the read ends once minBytes are in, and 2 s is only the upper
        // limit. For the missing reply it waits 80 ms for a single byte.
        const Bytes got = port->Read(c.minBytes == 0 ? 1 : c.minBytes, c.minBytes == 0 ? 80ms : 2s);
        received += got.size();
        const Frames f = Assemble(got);
        EXPECT_EQ(f.good.size(), c.expectGood) << c.what;
        EXPECT_EQ(f.bad, c.expectBad) << c.what;
        EXPECT_GE(got.size(), c.minBytes) << c.what;
        // The pieces went out one by one (a reader that slept through their
        // 2 ms gaps may still take them in one read).
        if (c.rule.kind == sim::FaultKind::Split) {
            // Rounds up to whole pieces: a 32-byte frame in pieces of 5 gives 36 / 5 = 7 writes,
            // six of 5 bytes and one of 2.
            EXPECT_EQ(settledWrites() - writes, (QLX_FRAME_SIZE + 4) / 5) << c.what;
        }
        // A fault with a count of 1 is used up: the next reply is clean.
        ASSERT_TRUE(port->Write(Request(0x75, 1, sim::CMD_GET_STATUS)));
        const Bytes next = port->Read(32, 2s);
        received += next.size();
        EXPECT_EQ(Assemble(next).good.size(), 1u) << c.what;
    }
}

TEST_F(SimBusTest, LateReply) {
    bus.AddFault({sim::FaultKind::Late, -1, -1, 1, 150});
    const auto start = sim::Clock::now();
    ASSERT_TRUE(port->Write(Request(0x75, 1, sim::CMD_GET_STATUS)));
    // Must time out well before the 150 ms delay is over; the next read then collects the same
    // reply.
    EXPECT_TRUE(port->Read(1, 60ms).empty());
    EXPECT_EQ(Assemble(port->Read(32, 2s)).good.size(), 1u);
    // The clock started before the write, so a slow machine can only lengthen the measured time.
    EXPECT_GE(sim::Clock::now() - start, 150ms);
}

// For a test that steps the panel on its own clock: whether the bus has
// dealt with the panel's last frame of each kind, and whether an answer to it
// goes out on time, late or not at all.
TEST_F(SimBusTest, TellsWhetherTheAnswerToTheLastFrameIsOnTime) {
    using Answer = sim::CSimBus::Answer;
    BelIoFrame belIo{};
    BuildBelIoFrame(PID_PANEL, 0x2000, belIo);
    Bytes spoiled = Request(0x75, 1, sim::CMD_GET_STATUS);
    spoiled[20] ^= 1;
    // One frame with the fault or silent device that applies to it, and the verdict expected from
    // the bus. Split and spoiled replies count as on time, because bytes still go out without
    // delay. The rule for the remote-I/O frame names destination 0 and command 0.
    struct Case {
        const char* what;
        std::optional<sim::FaultRule> rule;
        bool silent;
        Bytes frame;
        Answer expected;
    } cases[] = {
        {"plain reply", {}, false, Request(0x75, 1, sim::CMD_GET_STATUS), Answer::OnTime},
        {"split reply", sim::FaultRule{sim::FaultKind::Split, -1, -1, 1, 5}, false,
         Request(0x75, 1, sim::CMD_GET_STATUS), Answer::OnTime},
        {"spoiled reply", sim::FaultRule{sim::FaultKind::BadCrc, -1, -1, 1, 0}, false,
         Request(0x75, 1, sim::CMD_GET_STATUS), Answer::OnTime},
        {"late reply", sim::FaultRule{sim::FaultKind::Late, -1, -1, 1, 40}, false,
         Request(0x75, 1, sim::CMD_GET_STATUS), Answer::Late},
        {"dropped reply", sim::FaultRule{sim::FaultKind::Drop, -1, -1, 1, 0}, false,
         Request(0x75, 1, sim::CMD_GET_STATUS), Answer::None},
        {"silent peer", {}, true, Request(0x75, 1, sim::CMD_GET_STATUS), Answer::None},
        {"unreadable frame", {}, false, spoiled, Answer::None},
        {"remote-I/O reply", {}, false, sim::ToBytes(belIo), Answer::OnTime},
        {"dropped remote-I/O reply", sim::FaultRule{sim::FaultKind::Drop, 0, 0, 1, 0}, false, sim::ToBytes(belIo),
         Answer::None},
    };
    // The bus numbers the frames of each kind separately, starting from 1, so each kind has its
    // own count.
    std::size_t sent[2] = {0, 0};  // QlxFrames, BelIoFrames
    // Starts as None because the early cases ask about remote-I/O frame 0, before one was sent,
    // and the bus answers None to that.
    Answer last[2] = {Answer::None, Answer::None};
    for (const auto& c : cases) {
        bus.ClearFaults();
        if (c.rule)
            bus.AddFault(*c.rule);
        // Set in every case, also to false, so that the silent peer's case does not carry over
        // into the next.
        script.Change(0x75, 1, [&](sim::SimDevice& d) { d.silent = c.silent; });
        // The two kinds of frame are told apart by their size alone.
        const bool isBelIo = c.frame.size() == BELIO_FRAME_SIZE;
        const std::size_t n = ++sent[isBelIo ? 1 : 0];
        // The frame numbered n has not been written yet, so the bus cannot have dealt with it.
        EXPECT_EQ(bus.AnswerTo(isBelIo, n), Answer::NotTaken) << c.what;
        ASSERT_TRUE(port->Write(c.frame));
        EXPECT_TRUE(testsupport::WaitFor([&] { return bus.AnswerTo(isBelIo, n) != Answer::NotTaken; })) << c.what;
        EXPECT_EQ(bus.AnswerTo(isBelIo, n), c.expected) << c.what;
        last[isBelIo ? 1 : 0] = c.expected;
        // The other kind's last answer stands.
        EXPECT_EQ(bus.AnswerTo(!isBelIo, sent[isBelIo ? 0 : 1]), last[isBelIo ? 0 : 1]) << c.what;
        // A reply is as long as its request, so that many bytes empty the line for the next case.
        // Where no reply is due, the zero timeout makes Read return without polling.
        port->Read(c.frame.size(), c.expected == Answer::None ? 0ms : 2s);  // the reply out of the way
    }
}

TEST_F(SimBusTest, InjectSendsUnasked) {
    const Bytes frame = sim::ToBytes(sim::MakeFrame(ADDR_FIELDBUS, 0x75, 1, 27, {1, 2, 3}));
    bus.Inject(frame);
    // Compared byte for byte with no request sent: an injected frame leaves the bus unchanged.
    EXPECT_EQ(port->Read(32, 2s), frame);
}

TEST_F(SimBusTest, SilentPeerAndUnknownPeer) {
    script.Change(0x75, 1, [](sim::SimDevice& d) { d.silent = true; });
    ASSERT_TRUE(port->Write(Request(0x75, 1, sim::CMD_GET_STATUS)));
    ASSERT_TRUE(port->Write(Request(0x81, 3, sim::CMD_GET_STATUS)));
    // One quiet period covers both requests, the one to the silent device and the one to an
    // address without a device. The count below shows that the bus did take both in.
    EXPECT_TRUE(port->Read(1, 80ms).empty());
    ASSERT_TRUE(bus.WaitForFrames(2, 1s));
}

// On an in-process line the bus tells, per kind of frame, that it left the
// last one unanswered: a waiter for a reply knows at once that none comes,
// however slow the machine, and keeps waiting while one is on its way.
TEST(SimBusInProcess, TellsWhetherTheLastFrameOfEachKindIsLeftUnanswered) {
    // Declared before the bus, as in the fixture, so that the bus is destroyed first and does not
    // call into a script that is gone.
    sim::CSimScript script;
    sim::AddDemoInstallation(script);
    sim::CSimBus bus;
    script.Install(bus);
    ASSERT_TRUE(bus.OpenInProcess());
    const auto line = FindInProcessLine(bus.SlavePath());
    ASSERT_TRUE(line && line->Attach());
    // Polls every millisecond for up to 5 s. The condition is tested before the deadline, so one
    // that already holds returns at once.
    auto until = [](const std::function<bool()>& done) {
        for (const auto end = std::chrono::steady_clock::now() + 5s; !done();)
            if (std::chrono::steady_clock::now() >= end)
                return false;
            else
                std::this_thread::sleep_for(1ms);
        return true;
    };
    auto send = [&](const Bytes& b) { return line->Write(b.data(), b.size()); };
    // Takes what is waiting in a single read and gives 0 if that read fails; the buffer is larger
    // than the replies used here.
    auto readAll = [&] {
        uint8_t buf[256];
        std::size_t got = 0;
        return line->Read(buf, sizeof buf, &got) ? got : 0;
    };
    // With no frame sent yet, nothing counts as left unanswered.
    EXPECT_FALSE(bus.LastOfKindUnanswered(false));
    // A request to an address nobody answers, then a remote-I/O frame the bus answers.
    BelIoFrame io{};
    BuildBelIoFrame(PID_PANEL, 0x2000, io);
    ASSERT_TRUE(send(Request(0x81, 3, sim::CMD_GET_STATUS)));
    ASSERT_TRUE(send(sim::ToBytes(io)));
    EXPECT_TRUE(until([&] { return bus.LastOfKindUnanswered(false); }));
    // Exactly one remote-I/O frame is waiting, so the request to 0x81 has added no bytes.
    EXPECT_TRUE(until([&] { return line->Unread() == sizeof io; }));
    EXPECT_FALSE(bus.LastOfKindUnanswered(true));
    // Empties the line, so that unread bytes after the next request can only be its reply.
    EXPECT_EQ(readAll(), sizeof io);
    // A request the bus answers: no longer left unanswered.
    ASSERT_TRUE(send(Request(0x75, 1, sim::CMD_GET_VERSION)));
    EXPECT_TRUE(until([&] { return line->Unread() > 0; }));
    // The flag was true for this kind after the request to 0x81; an answered request of the same
    // kind clears it.
    EXPECT_FALSE(bus.LastOfKindUnanswered(false));
    line->Detach();
}

}  // namespace
