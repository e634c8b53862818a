#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "ccom_fixture.h"
#include "device/deviceparts.h"
#include "device/protocol.h"
#include "tests/support/test_program.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using sim::Bytes;
using simtest::CComFixture;

QlxFrame StatusRequest() {
    return sim::MakeFrame(PID_PANEL, 0x75, 1, sim::CMD_GET_STATUS);
}

std::string FrameText(const Bytes& b) {
    std::string t;
    if (b.size() == QLX_FRAME_SIZE)
        AppendQlxFrameText(std::span<const uint8_t, QLX_FRAME_SIZE>(b.data(), QLX_FRAME_SIZE), t);
    else
        AppendBelIoFrameText(std::span<const uint8_t, BELIO_FRAME_SIZE>(b.data(), BELIO_FRAME_SIZE), t);
    return t;
}

// The debug text of bytes [from, to) of a frame, as the receiver writes it.
std::string PartText(const Bytes& frame, std::size_t from, std::size_t to) {
    CFrameAssembler rx;
    std::string all, part;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        std::string t;
        rx.Feed(frame[i], t);
        if (i >= from && i < to)
            part += t;
    }
    return part;
}

bool Contains(const std::vector<std::string>& lines, const std::string& s) {
    return std::find(lines.begin(), lines.end(), s) != lines.end();
}

class CComTest : public CComFixture {};

// What holds on either line the bus can be on: a pseudo-terminal or an
// in-process line of the serial layer.
class CComLineTest : public CComFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool InProcess() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Lines, CComLineTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InProcess" : "Pty"; });

TEST_P(CComLineTest, RequestAndReplyThroughTheSim) {
    // The transmitter reports empty before the reply comes, as on the bus
    // (the peer takes a while to answer).
    bus.SetReplyDelay(20ms);
    const QlxFrame req = StatusRequest();
    EXPECT_EQ(com.SendQlxFrame(req), 1);
    EXPECT_EQ(Wire.FramePending.load(), 1);
    ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
    EXPECT_EQ(Wire.TxBusy.load(), 0);  // the transmitter reported empty
    EXPECT_EQ(Wire.RxFrameError.load(), 0);
    EXPECT_EQ(Wire.FramePending.load(), 1);  // only a reset ends the exchange

    const Bytes reply = sim::ToBytes(sim::MakeFrame(0x75, PID_PANEL, 1, sim::CMD_GET_STATUS, {0x01}));
    EXPECT_EQ(sim::ToBytes(Wire.QlxRxFrame.Get()), reply);
    EXPECT_EQ(Wire.QlxRxFrame[QLX_POS_SRC], 0x75);
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "Rx:" + FrameText(reply));

    const auto rec = bus.Recorded();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].bytes, sim::ToBytes(req));
    EXPECT_TRUE(TraceLines().empty());  // a good exchange traces nothing
}

TEST_F(CComTest, SendAndResetSetTheFlagsAndText) {
    Wire.RxFrameAvailable = 1;
    Wire.RxFrameError = 1;
    QlxFrame junk{};
    junk.fill(0x33);
    Wire.QlxRxFrame.Store(junk);
    bus.AddFault({sim::FaultKind::Drop, -1, -1, -1, 0});

    com.SendQlxFrame(StatusRequest());
    EXPECT_EQ(Wire.FramePending.load(), 1);
    EXPECT_EQ(Wire.RxFrameAvailable.load(), 0);
    EXPECT_EQ(Wire.RxFrameError.load(), 0);
    EXPECT_EQ(Wire.QlxRxFrame.Get(), QlxFrame{});
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "[tx]");
    ASSERT_TRUE(Pump([&] { return Wire.TxBusy.load() == 0; }));
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "Rx:");

    Wire.TxBusy = 1;
    com.ResetQlxLink();
    EXPECT_EQ(Wire.FramePending.load() + Wire.TxBusy.load() + Wire.RxFrameAvailable.load() + Wire.RxFrameError.load(),
              0);
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "[empty]");

    // A remote-I/O send zeroes QlxRxFrame but leaves RxFrameAvailable alone.
    Wire.RxFrameAvailable = 1;
    Wire.QlxRxFrame.Store(junk);
    Wire.BelIoRxFrameAvail = 1;
    BelIoFrame out{};
    BuildBelIoFrame(PID_PANEL, 0x2000, out);
    com.SendBelIoFrame(out);
    EXPECT_EQ(Wire.BelIoFramePending.load(), 1);
    EXPECT_EQ(Wire.BelIoRxFrameAvail.load(), 0);
    EXPECT_EQ(Wire.RxFrameAvailable.load(), 1);
    EXPECT_EQ(Wire.QlxRxFrame.Get(), QlxFrame{});
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "[tx1]");
    com.ResetBelIoLink();
    EXPECT_EQ(Wire.BelIoFramePending.load() + Wire.TxBusy.load() + Wire.BelIoRxFrameAvail.load() +
                  Wire.BelIoRxFrameError.load(),
              0);
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "[empty1]");
}

TEST_F(CComTest, RemoteIoExchange) {
    script.SetRemoteInputWord(0x0024);
    BelIoFrame out{};
    BuildBelIoFrame(PID_PANEL, 0x2000, out);
    EXPECT_EQ(com.SendBelIoFrame(out), 1);
    ASSERT_TRUE(Pump([&] { return Wire.BelIoRxFrameAvail.load() == 1; }));
    EXPECT_EQ(Wire.BelIoInputWord.load(), 0x0024);
    EXPECT_EQ(script.LastOutputWord(), 0x2000);
    EXPECT_EQ(Wire.BelIoRxFrameError.load(), 0);
}

TEST_P(CComLineTest, SimFaults) {
    struct Case {
        const char* what;
        sim::FaultRule rule;
        bool good;
        const char* trace;
    } cases[] = {
        {"bad check value", {sim::FaultKind::BadCrc}, false, "[CComm::OnSerialMsg]>>[FRAME_ERROR(06)]"},
        {"noise before the reply", {sim::FaultKind::Noise, -1, -1, 1, 9}, true, nullptr},
        {"reply in 3-byte pieces", {sim::FaultKind::Split, -1, -1, 1, 3}, true, nullptr},
        {"late reply", {sim::FaultKind::Late, -1, -1, 1, 40}, true, nullptr},
    };
    for (const auto& c : cases) {
        ResetLinkState();
        bus.ClearFaults();
        bus.AddFault(c.rule);
        com.SendQlxFrame(StatusRequest());
        ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1 || Wire.RxFrameError.load() == 1; })) << c.what;
        EXPECT_EQ(Wire.RxFrameAvailable.load(), c.good ? 1 : 0) << c.what;
        EXPECT_EQ(Wire.RxFrameError.load(), c.good ? 0 : 1) << c.what;
        const auto lines = TraceLines();
        if (c.trace)
            EXPECT_TRUE(Contains(lines, c.trace)) << c.what;
        else
            EXPECT_TRUE(lines.empty()) << c.what;
    }
    // A missing reply: nothing arrives, the flags stay down.
    ResetLinkState();
    bus.ClearFaults();
    bus.AddFault({sim::FaultKind::Drop});
    com.SendQlxFrame(StatusRequest());
    PumpFor(60ms);
    EXPECT_EQ(Wire.RxFrameAvailable.load() + Wire.RxFrameError.load(), 0);
    EXPECT_EQ(Wire.TxBusy.load(), 0);
}

TEST_P(CComLineTest, FrameSplitAtEveryPositionOverTwoReads) {
    for (const Bytes& frame :
         {sim::ToBytes(sim::MakeFrame(0x76, PID_PANEL, 2, sim::CMD_GET_VERSION, {'V', '1'})), sim::ToBytes([] {
              BelIoFrame f{};
              BuildBelIoFrame(PID_BACKPLANE, 0xA55A, f);
              return f;
          }())}) {
        for (std::size_t cut = 1; cut < frame.size(); ++cut) {
            ResetLinkState();
            bus.Inject(Bytes(frame.begin(), frame.begin() + static_cast<long>(cut)));
            // Every byte of the first part has been read before the rest is sent.
            const std::string firstPart = "Rx:" + PartText(frame, 0, cut);
            ASSERT_TRUE(Pump([&] { return Narrow(CCom::GetDebugData()) == firstPart; })) << "cut " << cut;
            bus.Inject(Bytes(frame.begin() + static_cast<long>(cut), frame.end()));
            ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1 || Wire.BelIoRxFrameAvail.load() == 1; }))
                << "cut " << cut << " of " << frame.size();
            EXPECT_EQ(Wire.RxFrameError.load() + Wire.BelIoRxFrameError.load(), 0);
            if (frame.size() == QLX_FRAME_SIZE)
                EXPECT_EQ(sim::ToBytes(Wire.QlxRxFrame.Get()), frame);
            else
                EXPECT_EQ(Wire.BelIoInputWord.load(), 0xA55A);
        }
    }
}

TEST_F(CComTest, TwoFramesInOneReadKeepTheLast) {
    const Bytes first = sim::ToBytes(sim::MakeFrame(0x75, PID_PANEL, 1, sim::CMD_GET_STATUS, {1}));
    const Bytes second = sim::ToBytes(sim::MakeFrame(0x76, PID_PANEL, 2, sim::CMD_GET_STATUS, {2}));
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    bus.Inject(both);
    ASSERT_TRUE(Pump([&] { return Wire.QlxRxFrame[QLX_POS_SRC] == 0x76; }));
    EXPECT_EQ(sim::ToBytes(Wire.QlxRxFrame.Get()), second);
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "Rx:" + FrameText(first) + FrameText(second));
}

TEST_F(CComTest, EveryCheckCodeIsTracedAndTheLinkRecovers) {
    const Bytes good = sim::ToBytes(sim::MakeFrame(0x75, PID_PANEL, 1, sim::CMD_GET_STATUS, {1}));
    BelIoFrame bel{};
    BuildBelIoFrame(PID_BACKPLANE, 0x0004, bel);
    const Bytes belGood = sim::ToBytes(bel);
    auto spoil = [](Bytes b, std::size_t pos, uint8_t v) {
        b[pos] = v;
        return b;
    };
    Bytes extraQ = good;
    extraQ.insert(extraQ.end() - 1, 0x55);
    Bytes extraB = belGood;
    extraB.insert(extraB.end() - 1, 0x55);
    struct Case {
        Bytes stream;
        bool belIo;
        const char* trace;
    } cases[] = {
        // Codes 1 and 7 cannot come out of the stream: a frame only starts
        // at its own start byte.
        {spoil(good, 1, 0xC1), false, "[CComm::OnSerialMsg]>>[FRAME_ERROR(02)]"},
        {spoil(good, 2, 0x02), false, "[CComm::OnSerialMsg]>>[FRAME_ERROR(03)]"},
        {spoil(good, 30, 0x0E), false, "[CComm::OnSerialMsg]>>[FRAME_ERROR(04)]"},
        {extraQ, false, "[CComm::OnSerialMsg]>>[FRAME_ERROR(05)]"},
        {spoil(good, 20, 0x99), false, "[CComm::OnSerialMsg]>>[FRAME_ERROR(06)]"},
        {spoil(belGood, 4, 0x18), true, "[CComm::OnSerialMsg]>>[BEL_FRAME_ERROR(08)]"},
        {extraB, true, "[CComm::OnSerialMsg]>>[BEL_FRAME_ERROR(09)]"},
        {spoil(belGood, 3, 0x05), true, "[CComm::OnSerialMsg]>>[BEL_FRAME_ERROR(06)]"},
    };
    for (const auto& c : cases) {
        ResetLinkState();
        bus.Inject(c.stream);
        ASSERT_TRUE(Pump([&] { return (c.belIo ? Wire.BelIoRxFrameError : Wire.RxFrameError).load() == 1; }))
            << c.trace;
        EXPECT_EQ(Wire.RxFrameAvailable.load() + Wire.BelIoRxFrameAvail.load(), 0) << c.trace;
        EXPECT_EQ(TraceLines(), std::vector<std::string>{c.trace});
        // The next good frame comes through.
        bus.Inject(c.belIo ? belGood : good);
        ASSERT_TRUE(Pump([&] { return (c.belIo ? Wire.BelIoRxFrameAvail : Wire.RxFrameAvailable).load() == 1; }))
            << c.trace;
    }
}

TEST_F(CComTest, NoiseAloneLeavesNoTraceAndNoFlag) {
    bus.Inject({0x00, 0x0A, 0x0D, 0xFF, 0x04, 0x17, 0xC0, 0x55});
    // The noise read (a fixed 40 ms was too short on a loaded machine), then
    // a while for anything it might still raise.
    ASSERT_TRUE(Pump([&] { return bus.BytesSent() >= 8 && Narrow(CCom::GetDebugData()) == "Rx:"; }));
    PumpFor(40ms);
    EXPECT_EQ(Wire.RxFrameAvailable.load() + Wire.RxFrameError.load() + Wire.BelIoRxFrameAvail.load() +
                  Wire.BelIoRxFrameError.load(),
              0);
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "Rx:");
}

TEST_F(CComTest, EndlessStartBytesAreBoundedAndTheLinkRecovers) {
    bus.Inject(Bytes(5000, QLX_START));
    ASSERT_TRUE(
        Pump([&] { return bus.BytesSent() >= 5000 && CCom::GetDebugData().GetLength() >= COM_DEBUG_TEXT_MAX; }));
    PumpFor(30ms);
    EXPECT_EQ(CCom::GetDebugData().GetLength(), COM_DEBUG_TEXT_MAX);
    EXPECT_EQ(Wire.RxFrameAvailable.load() + Wire.RxFrameError.load(), 0);
    const auto lines = TraceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 5u);  // only while the text grows past 512
    for (const auto& l : lines)
        EXPECT_EQ(l.rfind("[CComm::OnSerialMsg][sm_strDebugData>512][Rx:[16][16]", 0), 0u) << l;

    // The first good frame ends the endless one (and fails); the next is good.
    const Bytes good = sim::ToBytes(sim::MakeFrame(0x75, PID_PANEL, 1, sim::CMD_GET_STATUS, {1}));
    Bytes two = good;
    two.insert(two.end(), good.begin(), good.end());
    bus.Inject(two);
    ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
    EXPECT_EQ(Wire.RxFrameError.load(), 1);
    EXPECT_TRUE(Contains(TraceLines(), "[CComm::OnSerialMsg]>>[FRAME_ERROR(02)]"));
}

TEST_P(CComLineTest, AReadOfExactly100BytesIsFollowedByAnother) {
    // 218 noise bytes, then a frame: one event must read 100 + 100 + 50.
    Bytes s(218, 0x00);
    const Bytes good = sim::ToBytes(sim::MakeFrame(0x75, PID_PANEL, 1, sim::CMD_GET_STATUS, {1}));
    s.insert(s.end(), good.begin(), good.end());
    bus.Inject(s);
    // Every byte waits in the port's input before the event is handled.
    if (InProcess()) {
        EXPECT_TRUE(testsupport::WaitFor([&] { return bus.UnreadByPanel() >= s.size(); }));
    } else {
        const int port = ::open(linkPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(port, 0);
        EXPECT_TRUE(testsupport::WaitFor([&] {
            int waiting = 0;
            return ::ioctl(port, FIONREAD, &waiting) == 0 && waiting >= static_cast<int>(s.size());
        }));
        ::close(port);
    }
    ASSERT_TRUE(HandleOne());
    EXPECT_EQ(Wire.RxFrameAvailable.load(), 1);
}

TEST_F(CComTest, ErrorBitsTable) {
    struct Case {
        WORD errors;
        std::vector<std::string> lines;
    } cases[] = {
        {COM_CE_FRAME, {}},
        {COM_CE_BREAK, {}},
        {COM_CE_FRAME | COM_CE_OVERRUN,
         {"[CComm::OnSerialMsg][An internal error occurred(10)]", "[CE_FRAME]", "[CE_OVERRUN]"}},
        {COM_CE_RXOVER, {"[CComm::OnSerialMsg][An internal error occurred(1)]", "[CE_RXOVER]"}},
        {0xFFFF,
         {"[CComm::OnSerialMsg][An internal error occurred(65535)]", "[CE_BREAK]", "[CE_FRAME]", "[CE_IOE]",
          "[CE_MODE]", "[CE_OVERRUN]", "[CE_RXOVER]", "[CE_TXFULL]"}},
    };
    for (const auto& c : cases) {
        Wire.TxBusy = 1;
        EXPECT_EQ(com.OnSerialMsg(MAKELONG(COM_EV_ERR, c.errors), 0), 0);
        EXPECT_EQ(TraceLines(), c.lines) << c.errors;
        EXPECT_EQ(Wire.TxBusy.load(), 1);  // errors change no state
    }
}

TEST_F(CComTest, OpenFailuresAreTraced) {
    CCom other{Wire};
    ::setenv("OSTREL_COM9", "/nonexistent/port", 1);
    EXPECT_EQ(other.OpenComport(L"COM9", nullptr), 0);
    EXPECT_FALSE(other.IsPortOpen());
    EXPECT_EQ(TraceLines(),
              (std::vector<std::string>{
                  "[CCom::OpenComport(COM9)]", "[CCom::OpenComport][Unable to open the serial port (COM9)!]",
                  "[CCom::OpenComport][COM9: OSTREL_COM9=/nonexistent/port: no such file or device]"}));
    ::unsetenv("OSTREL_COM9");
    // The panel's own port is taken: a second owner cannot open it.
    EXPECT_EQ(other.OpenComport(L"COM5", nullptr), 0);
    // Writes on a port that never opened fail, are traced once, and leave TxBusy clear.
    EXPECT_EQ(other.SendQlxFrame(StatusRequest()), 0);
    EXPECT_EQ(other.SendQlxFrame(StatusRequest()), 0);
    EXPECT_EQ(Wire.TxBusy.load(), 0);
    EXPECT_EQ(Wire.FramePending.load(), 1);
    int writeLines = 0;
    for (const auto& l : TraceLines())
        writeLines += l.rfind("[CCom::SendQlxFrame][Unable to write to Comport(", 0) == 0;
    EXPECT_EQ(writeLines, 1);
}

// A port opened again by a new port object (a main screen made again, as
// the benchmarks do) traces every failure but tells the terminal once.
TEST_F(CComTest, AnOpenFailureIsToldOnceAProcess) {
    ::setenv("OSTREL_COM9", "/nonexistent/told-once", 1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        CCom port{Wire};
        EXPECT_EQ(port.OpenComport(L"COM9", nullptr), 0);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv("OSTREL_COM9");
    EXPECT_EQ(err, "Ostrel: serial port COM9: OSTREL_COM9=/nonexistent/told-once: no such file or device\n");
    int traced = 0;
    for (const auto& l : TraceLines())
        traced += l == "[CCom::OpenComport][COM9: OSTREL_COM9=/nonexistent/told-once: no such file or device]";
    EXPECT_EQ(traced, 3);
}

TEST_P(CComLineTest, VanishedPeerIsTracedAndThePortComesBack) {
    CCom::SetReopenIntervalForTest(0);
    bus.Close();
    ASSERT_TRUE(Pump([&] {
        const auto l = TraceLines();
        return Contains(l, "[CE_IOE]");
    }));
    // Writes fail now: traced, TxBusy left clear so the time-out runs.
    EXPECT_EQ(com.SendQlxFrame(StatusRequest()), 0);
    EXPECT_EQ(Wire.TxBusy.load(), 0);
    // The peer is back behind the same name: the next send reopens the port.
    ASSERT_TRUE(OpenBus());
    ResetLinkState();
    EXPECT_EQ(com.SendQlxFrame(StatusRequest()), 1);
    ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
    EXPECT_TRUE(com.IsPortOpen());
    EXPECT_TRUE(Contains(TraceLines(), "[CCom::ReopenComport][Serial port open again]"));
    CCom::SetReopenIntervalForTest(CCom::kReopenIntervalMs);
}

TEST_F(CComTest, ReopenKeepsNameAndQueue) {
    EXPECT_EQ(com.ReopenComport(), 1);
    EXPECT_EQ(Narrow(CCom::GetPortName()), "COM5");
    com.SendQlxFrame(StatusRequest());
    ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
}

TEST_F(CComTest, ResetsLeaveAFrameInAssemblyOpen) {
    const Bytes good = sim::ToBytes(sim::MakeFrame(0x75, PID_PANEL, 1, sim::CMD_GET_STATUS, {1}));
    bus.Inject(Bytes(good.begin(), good.begin() + 10));
    ASSERT_TRUE(Pump([&] { return com.QlxRxActive(); }));
    com.ResetQlxLink();
    com.ResetBelIoLink();
    bus.Inject(Bytes(good.begin() + 10, good.end()));
    ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
    const std::string text = "[empty1]" + PartText(good, 10, good.size());
    EXPECT_EQ(Narrow(CCom::GetDebugData()), text);
    // The received bytes are kept as they came: a look for a part finds it
    // as in the written-out text, in the head, across it and the bytes, or
    // in the bytes alone.
    for (const std::string& part : {text.substr(0, 6), text.substr(3, 9), text.substr(5, 4), text.substr(8, 12),
                                    text.substr(21, 9), text.substr(text.size() - 6), std::string("[empty]"),
                                    std::string("y1]-["), std::string("[**]"), text + "["}) {
        const std::wstring wide(part.begin(), part.end());
        EXPECT_EQ(CCom::DebugDataHas(wide.c_str()), text.find(part) != std::string::npos) << part;
    }
    EXPECT_FALSE(CCom::DebugDataHasEmptyMarker());
}

// The look for the device link's reset marker without the text's lock
// answers as the look for it in the text, through the sends and resets of
// both links, received bytes (a frame's, alone and after a marker) and texts
// set whole.
TEST_F(CComTest, TheResetMarkerIsFoundAsInTheText) {
    const Bytes good = sim::ToBytes(sim::MakeFrame(0x75, PID_PANEL, 1, sim::CMD_GET_STATUS, {1}));
    const auto same = [](const char* after) {
        const bool inText = Narrow(CCom::GetDebugData()).find("[empty]") != std::string::npos;
        EXPECT_EQ(CCom::DebugDataHas(L"[empty]"), inText) << after;
        EXPECT_EQ(CCom::DebugDataHasEmptyMarker(), inText) << after;
    };
    bus.AddFault({sim::FaultKind::Drop, -1, -1, -1, 0});
    same("start");
    com.ResetQlxLink();
    same("reset");
    bus.Inject(Bytes(good.begin(), good.begin() + 10));
    ASSERT_TRUE(Pump([&] { return com.QlxRxActive(); }));
    same("reset, bytes");
    com.ResetBelIoLink();
    same("remote-I/O reset");
    com.ResetQlxLink();
    bus.Inject(Bytes(good.begin() + 10, good.end()));
    ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
    same("reset, frame");
    com.SendQlxFrame(StatusRequest());
    same("send");
    ASSERT_TRUE(Pump([&] { return Wire.TxBusy.load() == 0; }));
    same("sent");
    for (const wchar_t* text : {L"x[empty]y", L"[empty1]", L"[empt", L""}) {
        CCom::SetDebugData(text);
        same("set");
    }
    BelIoFrame out{};
    BuildBelIoFrame(PID_PANEL, 0x2000, out);
    com.ResetQlxLink();
    com.SendBelIoFrame(out);
    same("remote-I/O send after a reset");
}

TEST_F(CComTest, RxTxTraceLines) {
    const QlxFrame req = StatusRequest();
    CCom::SetDebugData(L"Rx:[16]");
    TheSettings().LogRxData = 0;
    TheSettings().LogTxRxData = 0;
    TraceTxQlxFrame(TheSettings(), 3, req);
    TraceRxTxText(TheSettings(), 3, 0);
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(Narrow(CCom::GetDebugData()), "Rx:[16]");  // kept
    TraceRxTxText(TheSettings(), 3, 1);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"[INST=3] Rx:[16]"});
    EXPECT_EQ(CCom::GetDebugData().GetLength(), 0);

    TheSettings().LogRxData = 1;
    CCom::SetDebugData(L"[tx]");
    TraceRxTxText(TheSettings(), 4, 0);
    TraceTxQlxFrame(TheSettings(), 4, req);  // needs LogTxRxData
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"[INST=4] [tx]"});

    TheSettings().LogTxRxData = 1;
    BelIoFrame bel{};
    BuildBelIoFrame(PID_PANEL, 0x2000, bel);
    TraceTxQlxFrame(TheSettings(), 5, req);
    TraceTxQlxFrame(TheSettings(), 5, req, true);
    TraceTxBelIoFrame(TheSettings(), 0, bel);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"[INST=5] Tx:" + FrameText(sim::ToBytes(req)),
                                                      "[INST=5] FwdTx:" + FrameText(sim::ToBytes(req)),
                                                      "[INST=0] Tx:[07]-[71][20][00]-[17]-[DE][50]-[04]"}));
}

// The port of a link hides the values of its devices' password records, as
// the main screen's port does: in the trace line of a write a device sends
// and in the debug text of a device's value reply; other records and other
// devices show their bytes.
TEST_F(CComTest, PasswordBytesAreHiddenInTraceAndDebugText) {
    com.SetSecretTest(PasswordFrameTest(Tables));
    WireUnits(link, &com);
    CZTDevice* dev = FindPortDeviceByUnit(7);
    ASSERT_NE(dev, nullptr);
    DeviceParts::Identity(*dev).m_nPID = 0x76;
    dev->EditRecord(4, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_PASSWORD; });
    dev->EditRecord(5, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_TEXT; });
    TheSettings().LogTxRxData = 1;
    const uint8_t secret[] = {0, 4, 's', 'e', 'c', 'r', 'e', 't'};
    const uint8_t plain[] = {0, 5, 's', 'e', 'c', 'r', 'e', 't'};
    dev->TxQlxMsg(0x76, 7, QLX_MSGID_SET_PARAM, secret, sizeof secret);
    dev->TxQlxMsg(0x76, 7, QLX_MSGID_SET_PARAM, plain, sizeof plain);
    PumpFor(200ms);  // whatever the bus answers is taken before the replies below
    std::vector<std::string> lines;
    for (const std::string& line : TraceLines())
        if (line.find(" Tx:") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("[73][65][63]"), std::string::npos);
    EXPECT_NE(lines[0].find("[02][00][04][**]"), std::string::npos);
    EXPECT_NE(lines[1].find("[02][00][05][73][65][63]"), std::string::npos);

    const struct {
        uint8_t src, unit, index;
        bool hidden;
    } replies[] = {{0x76, 7, 4, true}, {0x76, 7, 5, false}, {0x77, 7, 4, false}, {0x76, 8, 4, false}};
    for (const auto& r : replies) {
        SCOPED_TRACE(testing::Message() << "source " << int(r.src) << " unit " << int(r.unit) << " index "
                                        << int(r.index));
        CCom::SetDebugData(L"");
        Wire.RxFrameAvailable = 0;
        bus.Inject(
            sim::ToBytes(sim::MakeFrame(r.src, PID_PANEL, r.unit, sim::CMD_GET_PARAM, {0, r.index, 's', 'e', 'c'})));
        ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
        const std::string text = Narrow(CCom::GetDebugData());
        EXPECT_EQ(text.find("[73][65][63]") == std::string::npos, r.hidden) << text;
        EXPECT_EQ(Wire.QlxRxFrame[QLX_POS_DATA + 2], 's');  // the frame itself is untouched
    }
    dev->EditRecord(4, [&](ParamRecord& rec) { rec.TYPE = 0; });
    dev->EditRecord(5, [&](ParamRecord& rec) { rec.TYPE = 0; });
}

}  // namespace

namespace {

// The poll thread sends and resets while the user-interface thread (this
// one) receives, as in the panel: every exchange gets its reply.
TEST_P(CComLineTest, ExchangesFromThePollThread) {
    std::atomic<bool> done{false};
    std::atomic<int> good{0};
    std::thread poll([&] {
        for (int i = 0; i < 60; ++i) {
            com.ResetQlxLink();
            const uint8_t unit = (i % 2) ? 1 : 2;
            const uint8_t pid = (i % 2) ? 0x75 : 0x76;
            com.SendQlxFrame(sim::MakeFrame(PID_PANEL, pid, unit, sim::CMD_GET_STATUS));
            testsupport::WaitFor([&] { return Wire.RxFrameAvailable.load(std::memory_order_acquire) != 0; }, 2s);
            const QlxFrame f = Wire.QlxRxFrame.Get();
            good += f[QLX_POS_SRC] == pid && f[QLX_POS_UNIT] == unit && CheckQlxFrame(f) == FRAME_OK;
        }
        done = true;
    });
    Pump([&] { return done.load(); }, 30s);
    poll.join();
    EXPECT_EQ(good.load(), 60);
    EXPECT_EQ(bus.Recorded().size(), 60u);
}

}  // namespace

namespace {

// The news of received bytes waits for the receiver's next tick only while
// the reply they may carry could not be taken before that tick anyway: a
// request of the device link is out and its window stays shut for one more
// tick. Any other news, and every news of a port that follows no link's
// turns, wakes the receiver at once.
TEST(CComNewsTest, ReceivedBytesWaitOnlyWhileTheReplyWindowStaysShutForAnotherTick) {
    DeviceLink link{TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(), TheServiceValues()};
    CCom port{link.Wire, link.Timing};  // never opened: a send fails, so TxBusy is clear again at once
    CCom plain{link.Wire};
    CZTDevice ticker;
    ticker.AttachLink(link);
    ArmReplyTimeout(link.Timing);
    port.SendQlxFrame(StatusRequest());

    std::vector<DWORD> byTick;
    for (int tick = 0; tick < 6; ++tick) {
        byTick.push_back(port.NewsMaxDelayMs(COM_EV_RXCHAR));
        CommTimingTick(&ticker);
    }
    constexpr DWORD kWait = CSerialWnd::kSendNewsMaxDelayMs;
    EXPECT_EQ(byTick, (std::vector<DWORD>{kWait, kWait, kWait, kWait, INFINITE, INFINITE}));
    EXPECT_NE(link.Timing.ReplyWindowOpen.load(), 0);

    ArmReplyTimeout(link.Timing);
    port.SendQlxFrame(StatusRequest());
    const struct {
        const CCom& port;
        WORD events;
        DWORD within;
    } kCases[] = {
        {port, COM_EV_RXCHAR | COM_EV_TXEMPTY, kWait},
        {port, COM_EV_RXCHAR | COM_EV_ERR, INFINITE},
        {port, COM_EV_ERR, INFINITE},
        {port, COM_EV_TXEMPTY, kWait},
        {plain, COM_EV_RXCHAR, INFINITE},
        {plain, COM_EV_TXEMPTY, kWait},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.port.NewsMaxDelayMs(c.events), c.within) << "events " << c.events;

    // Nothing out on the device link, or the remote-I/O link's turn.
    port.ResetQlxLink();
    EXPECT_EQ(port.NewsMaxDelayMs(COM_EV_RXCHAR), INFINITE);
    ArmBelIoTurn(link.Timing);
    port.SendBelIoFrame(BelIoFrame{});
    EXPECT_EQ(port.NewsMaxDelayMs(COM_EV_RXCHAR), INFINITE);
}

}  // namespace
