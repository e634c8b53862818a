/*
 * Drives CFrameAssembler with byte streams and compares the frames it ends, their codes and its
 * debug text with expected values. The Feed helpers push a stream through byte by byte and gather
 * the results in an RxRun, which the tests then inspect. Passing the same assembler to Feed again
 * continues from its present state, so tests of recovery and endless frames reuse one object while
 * table cases start fresh. The last test uses that byte-wise path as the reference for FeedRun,
 * which takes many bytes per call.
 */
#include "device/framerx.h"

#include <gtest/gtest.h>

#include <random>

#include "frame_streams.h"

namespace {

using namespace frametest;

// One ended frame as the assembler reported it. The code is 0 for a good frame, otherwise it names
// the failed check, such as 4 for a wrong byte at index 30 of a QlxFrame.
struct Ended {
    CFrameAssembler::Event event;
    int code;
    Bytes frame;  // the assembled bytes (32 or 8)
};

// Frames in the order they ended, and the debug text of the whole stream run together, so text of
// a frame that never ended is in it too.
struct RxRun {
    std::vector<Ended> ended;
    std::string text;
};

// The assembler belongs to the caller and keeps any half-received frame when this returns, so a
// following call can finish it.
RxRun Feed(CFrameAssembler& rx, const Bytes& stream) {
    RxRun run;
    for (uint8_t b : stream) {
        const auto r = rx.Feed(b, run.text);
        // The buffer is copied at the moment the frame ends, because the assembler reuses it for
        // later frames. The event decides which of the two buffers holds the finished frame.
        if (r.event == CFrameAssembler::RX_QLX_GOOD || r.event == CFrameAssembler::RX_QLX_BAD)
            run.ended.push_back({r.event, r.code, {rx.QlxFrameBuffer().begin(), rx.QlxFrameBuffer().end()}});
        else if (r.event != CFrameAssembler::RX_NONE)
            run.ended.push_back({r.event, r.code, {rx.BelIoFrameBuffer().begin(), rx.BelIoFrameBuffer().end()}});
    }
    return run;
}

// Starts from an idle assembler with no secret test, so its text hides nothing and no state
// carries over between calls.
RxRun Feed(const Bytes& stream) {
    CFrameAssembler rx;
    return Feed(rx, stream);
}

constexpr auto QG = CFrameAssembler::RX_QLX_GOOD;
constexpr auto QB = CFrameAssembler::RX_QLX_BAD;
constexpr auto BG = CFrameAssembler::RX_BELIO_GOOD;
constexpr auto BB = CFrameAssembler::RX_BELIO_BAD;

TEST(FrameAssembler, GoodQlxFrameAndItsDebugText) {
    const Bytes f = QlxBytes(0x71, 0x75, 1, 11);
    const RxRun run = Feed(f);
    ASSERT_EQ(run.ended.size(), 1u);
    EXPECT_EQ(run.ended[0].event, QG);
    EXPECT_EQ(run.ended[0].frame, f);
    // Dashes split the text before bytes 2, 7, 28 and 30: start and header, type to unit, command
    // and data, check value, end bytes.
    EXPECT_EQ(run.text, "[16][C0]-[01][71][75][00][01]-[0B]"
                        "[00][00][00][00][00][00][00][00][00][00][00][00][00][00][00][00][00][00][00][00]"
                        "-[2B][5C]-[0D][0A]");
}

TEST(FrameAssembler, GoodBelIoFrameAndItsDebugText) {
    CFrameAssembler rx;
    const RxRun run = Feed(rx, BelIoBytes(0x2000, 0x71));
    ASSERT_EQ(run.ended.size(), 1u);
    EXPECT_EQ(run.ended[0].event, BG);
    // The buffer can still be read after the frame has ended. The value goes high byte first, so
    // 0x2000 puts 0x20 here.
    EXPECT_EQ(rx.BelIoFrameBuffer()[BELIO_POS_VALUE_HI], 0x20);
    EXPECT_EQ(run.text, "[07]-[71][20][00]-[17]-[DE][50]-[04]");
    EXPECT_FALSE(rx.BelIoRxActive());
}

// Spoiled streams mostly end with a good frame, which shows that the receiver was idle again and
// lost nothing that followed the bad one.
TEST(FrameAssembler, StreamCases) {
    const Bytes good = StatusReply();
    const Bytes other = QlxBytes(0x73, PID_PANEL, 0, 0x40, {0x75, 0, 0, 0, 0, 0x76});
    // With 31 bytes left, the closing 0x0A moves from index 31 to index 30. There it is not an end
    // byte but a wrong first end byte, hence code 4, and the frame stays open.
    Bytes lostByte = good;
    lostByte.erase(lostByte.begin() + 12);
    // The 0x0D stays at index 30, but 0x55 takes index 31 and pushes the 0x0A to index 32. The
    // frame ends there, and index 31 fails with code 5.
    Bytes extraBeforeEnd = good;
    extraBeforeEnd.insert(extraBeforeEnd.end() - 1, 0x55);
    Bytes badHeader = good;
    badHeader[1] = 0xC1;
    Bytes badType = good;
    badType[2] = 0x02;
    Bytes badCrc = good;
    badCrc[29] ^= 0x80;
    // Inserting shifts the rest by one, so index 30 holds the second check value byte instead of
    // 0x0D. That is found before the check value is compared, giving code 4, not 6.
    Bytes noiseInside = good;
    noiseInside.insert(noiseInside.begin() + 9, 0x33);
    // Overwriting keeps the length, so the end bytes stay in place and only the check value can
    // notice the change.
    Bytes noiseOverData = good;
    noiseOverData[9] = 0x33;
    Bytes belBadSep = BelIoBytes(0x1234);
    belBadSep[4] = 0x18;
    // The extra byte lands at index 7, where 0x04 belongs. The frame runs on to the real 0x04 and
    // then fails with code 9.
    Bytes belExtra = BelIoBytes(0x1234);
    belExtra.insert(belExtra.end() - 1, 0x99);
    Bytes belBadCrc = BelIoBytes(0x1234);
    belBadCrc[5] ^= 1;
    // Data holding the start and end bytes of a BelIoFrame must not open or close one while a
    // QlxFrame is being received.
    Bytes with07 = QlxBytes(0x75, PID_PANEL, 1, 11, {0x07, 0x07, 0x04, 0x07});
    Bytes with0A = QlxBytes(0x75, PID_PANEL, 1, 11, {0x0A, 0x0D, 0x0A});

    struct Case {
        const char* what;
        Bytes stream;
        std::vector<std::pair<CFrameAssembler::Event, int>> expected;
    } cases[] = {
        {"noise before a frame", Cat({{0x00, 0x0A, 0x0D, 0xFF, 0x04, 0x17, 0xC0}, good}), {{QG, 0}}},
        {"noise between frames", Cat({good, {0x01, 0x02, 0x0A}, other}), {{QG, 0}, {QG, 0}}},
        {"two frames back to back", Cat({good, other}), {{QG, 0}, {QG, 0}}},
        {"Qlx and BelIo mixed", Cat({good, BelIoBytes(0x0024), other}), {{QG, 0}, {BG, 0}, {QG, 0}}},
        {"0x07 and 0x04 inside a QlxFrame are data", with07, {{QG, 0}}},
        {"0x0A inside the data does not end the frame", with0A, {{QG, 0}}},
        // A frame that lost a byte absorbs the next one up to its 0x0A: code 4.
        {"lost byte", Cat({lostByte, good, other}), {{QB, 4}, {QG, 0}}},
        {"extra byte before the last end byte", Cat({extraBeforeEnd, good}), {{QB, 5}, {QG, 0}}},
        {"header", Cat({badHeader, good}), {{QB, 2}, {QG, 0}}},
        {"frame type", Cat({badType, good}), {{QB, 3}, {QG, 0}}},
        {"check value", Cat({badCrc, good}), {{QB, 6}, {QG, 0}}},
        {"noise byte inserted inside a frame", Cat({noiseInside, good}), {{QB, 4}, {QG, 0}}},
        {"noise byte over a data byte", Cat({noiseOverData, good}), {{QB, 6}, {QG, 0}}},
        {"BelIo separator", Cat({belBadSep, good}), {{BB, 8}, {QG, 0}}},
        {"BelIo end byte late", Cat({belExtra, good}), {{BB, 9}, {QG, 0}}},
        {"BelIo check value", Cat({belBadCrc, BelIoBytes(1)}), {{BB, 6}, {BG, 0}}},
        {"only noise", Bytes{0x00, 0x0A, 0x04, 0xC0, 0x17}, {}},
        {"incomplete frame stays open", Bytes(good.begin(), good.end() - 1), {}},
    };
    for (const auto& c : cases) {
        const RxRun run = Feed(c.stream);
        // Only events and codes are compared here, in order, so an additional or missing frame
        // fails the case as well.
        std::vector<std::pair<CFrameAssembler::Event, int>> got;
        for (const auto& e : run.ended)
            got.emplace_back(e.event, e.code);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(FrameAssembler, NoiseBetweenFramesLeavesNoText) {
    EXPECT_EQ(Feed(Bytes{0x00, 0x0A, 0x0D, 0xFF, 0x04, 0x17}).text, "");
}

// 200000 bytes is more than a 16-bit count can hold, so a position that wrapped around would show
// up here. No event may come before an end byte, although index 1 is wrong from the second byte
// on.
TEST(FrameAssembler, EndlessStartBytesThenRecovers) {
    CFrameAssembler rx;
    std::string text;
    for (int i = 0; i < 200000; ++i)
        ASSERT_EQ(rx.Feed(QLX_START, text).event, CFrameAssembler::RX_NONE);
    EXPECT_TRUE(rx.QlxRxActive());
    // The first good frame ends the open one (its first 32 bytes are 0x16).
    RxRun run = Feed(rx, Cat({StatusReply(), StatusReply(0x01)}));
    ASSERT_EQ(run.ended.size(), 2u);
    EXPECT_EQ(run.ended[0].event, QB);
    EXPECT_EQ(run.ended[0].code, FRAME_ERR_HEADER);
    EXPECT_EQ(run.ended[1].event, QG);
    // The two replies differ in their status byte, which proves that the second one was received
    // and not the one swallowed by the open frame.
    EXPECT_EQ(run.ended[1].frame, StatusReply(0x01));
}

// The seed is fixed, so a failing round can be repeated. Garbage is 0 to 299 bytes long and may
// leave either kind of frame open at any position.
TEST(FrameAssembler, RandomGarbageThenResyncGivesTheNextGoodFrame) {
    std::mt19937 rng(77);
    const Bytes good = StatusReply();
    for (int round = 0; round < 300; ++round) {
        Bytes garbage(rng() % 300);
        for (auto& b : garbage) {
            // Favour the bytes the receiver cares about.
            static const uint8_t kSpecial[] = {0x16, 0x07, 0x0A, 0x04, 0x0D, 0x17, 0xC0, 0x01};
            b = (rng() % 2) ? kSpecial[rng() % 8] : static_cast<uint8_t>(rng());
        }
        CFrameAssembler rx;
        const RxRun noise = Feed(rx, garbage);
        // Random bytes may happen to form a good frame, so good events are accepted. A bad one
        // must carry a code from 2 to 9.
        for (const auto& e : noise.ended)
            ASSERT_TRUE(e.event == QG || e.event == BG || (e.code >= 2 && e.code <= 9)) << e.code;
        // Forty 0x0A bytes carry an open QlxFrame past index 31 and end it. They also fill an open
        // BelIoFrame, which the final 0x04 then closes. Frames ended here are ignored.
        Feed(rx, Resync());
        ASSERT_FALSE(rx.QlxRxActive());
        ASSERT_FALSE(rx.BelIoRxActive());
        const RxRun run = Feed(rx, good);
        ASSERT_EQ(run.ended.size(), 1u);
        ASSERT_EQ(run.ended[0].event, QG);
    }
}

// Marks command 3 with leading data bytes 0 and 12 as secret. The pointer is not used, so the
// tests can pass nullptr for it.
bool SecretGetParam(const void*, uint8_t, uint8_t, uint8_t, uint8_t cmd, uint8_t data0, uint8_t data1) {
    return cmd == 3 && data0 == 0 && data1 == 12;
}

TEST(FrameAssembler, SecretValueBytesAreHidden) {
    const QlxSecretTest test{SecretGetParam, nullptr};
    const Bytes secret = QlxBytes(0x75, PID_PANEL, 1, 3, {0, 12, '4', '7', '1', '1'});
    // Differs from the secret frame only in the second data byte, 13 instead of 12, so the test
    // must look at that byte to tell them apart.
    const Bytes plain = QlxBytes(0x75, PID_PANEL, 1, 3, {0, 13, '4', '7', '1', '1'});
    CFrameAssembler rx(test);
    const RxRun hidden = Feed(rx, secret);
    // Fed to the same assembler right after the secret frame, so this also shows that hiding does
    // not carry over to the next frame.
    const RxRun shown = Feed(rx, plain);
    const RxRun unasked = Feed(secret);  // an assembler without a test hides nothing
    const std::span<const uint8_t, QLX_FRAME_SIZE> whole(secret.data(), QLX_FRAME_SIZE);
    std::string wholeText;
    AppendQlxFrameText(whole, wholeText, IsQlxFrameSecret(whole, test));

    ASSERT_EQ(hidden.ended.size(), 1u);
    EXPECT_EQ(hidden.ended[0].event, QG);  // hiding changes only the text
    std::string expected = "[16][C0]-[01][75][71][00][01]-[03][00][0C]";
    // The first two of the 20 data bytes select the value and stay readable; the other 18 are
    // masked, unused zeros included.
    for (int i = 0; i < 18; ++i)
        expected += "[**]";
    // The check value is masked too, because it is computed over the hidden bytes and would tell
    // something about them.
    expected += "-[**][**]-[0D][0A]";
    EXPECT_EQ(hidden.text, expected);
    EXPECT_EQ(wholeText, expected);
    EXPECT_NE(shown.text.find("[34][37][31][31]"), std::string::npos);
    EXPECT_NE(unasked.text.find("[34][37][31][31]"), std::string::npos);
}

TEST(FrameAssembler, WholeFrameTextMatchesByteByByteText) {
    const Bytes q = StatusReply();
    const Bytes b = BelIoBytes(0xBEEF);
    std::string text;
    AppendQlxFrameText(std::span<const uint8_t, QLX_FRAME_SIZE>(q.data(), QLX_FRAME_SIZE), text);
    AppendBelIoFrameText(std::span<const uint8_t, BELIO_FRAME_SIZE>(b.data(), BELIO_FRAME_SIZE), text);
    // Both calls append to one string with nothing between the frames, just as the assembler does
    // for back-to-back frames.
    EXPECT_EQ(text, Feed(Cat({q, b})).text);
}

// FeedRun over a stream cut anywhere does what Feed does byte by byte: the
// same debug text of every byte, the same frames ended at the same bytes
// with the same codes and buffers, and the same position and state after
// every run. The streams mix good, spoiled, endless, secret and cut frames
// with noise; the cuts range from single bytes to the whole stream.
TEST(FrameAssembler, RunsCutAnywhereAsByteByByte) {
    const QlxSecretTest test{SecretGetParam, nullptr};
    const Bytes secret = QlxBytes(0x75, PID_PANEL, 1, 3, {0, 12, '4', '7', '1', '1'});
    Bytes badCrc = StatusReply();
    badCrc[29] ^= 0x80;
    Bytes longQlx = StatusReply();
    // Puts 0x55 at index 31 and a start byte inside the open frame, which must not begin a new
    // one.
    longQlx.insert(longQlx.end() - 1, {0x55, 0x0D, 0x16});
    Bytes badBelIo = BelIoBytes(0x1234);
    badBelIo[4] = 0x18;
    // The value puts 0x04, the end byte, at index 3. The bytes inserted below add both start bytes
    // before the real end.
    Bytes longBelIo = BelIoBytes(0x0004);
    longBelIo.insert(longBelIo.end() - 1, {0x07, 0x16, 0x55});
    const Bytes pieces[] = {StatusReply(), secret,    badCrc,         longQlx,         BelIoBytes(0x2000),
                            badBelIo,      longBelIo, Bytes(3, 0x55), Bytes(45, 0x00), {0x16},
                            {0x07},        {0x0A},    {0x04},         Resync()};
    std::mt19937 rng(2026);
    for (int round = 0; round < 400; ++round) {
        Bytes stream;
        for (int n = static_cast<int>(rng() % 12); n >= 0; --n) {
            // A quarter of the picks are cut to a random length, from nothing to the whole piece,
            // so frames break off and run into the next piece.
            const Bytes& p = pieces[rng() % std::size(pieces)];
            // A piece whole or cut short.
            const std::size_t len = rng() % 4 == 0 ? rng() % (p.size() + 1) : p.size();
            stream.insert(stream.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(len));
        }
        if (rng() % 8 == 0)  // an endless frame's run past the saturation
            stream.insert(stream.end(), 300, 0x55);
        // Both get the same secret test and the same bytes: one by single Feed calls as the
        // reference, run by FeedRun.
        CFrameAssembler one(test), run(test);
        std::size_t at = 0;
        while (at < stream.size()) {
            // Every fifth round offers all the rest at once; the others offer 1 to 40 bytes,
            // limited to what is left.
            const std::size_t cut =
                round % 5 == 0 ? stream.size() - at : 1 + rng() % std::min<std::size_t>(40, stream.size() - at);
            std::size_t done = 0;
            // FeedRun stops after a byte that ends a frame, so one cut may need several calls,
            // each starting where the last one stopped.
            while (done < cut) {
                // The filler is not 0, so a noise byte whose mark was left unwritten is noticed.
                std::vector<uint8_t> marks(cut - done, 0xEE);
                CFrameAssembler::Result ended;
                const std::span<const uint8_t> bytes(stream.data() + at + done, cut - done);
                const std::size_t taken = run.FeedRun(bytes, marks.data(), ended);
                // A call that took nothing would keep this loop running forever, so it fails at
                // once.
                ASSERT_GE(taken, 1u);
                ASSERT_LE(taken, bytes.size());
                for (std::size_t i = 0; i < taken; ++i) {
                    const auto r = one.Feed(bytes[i]);
                    const uint8_t want = r.shown
                                             ? static_cast<uint8_t>(CFrameAssembler::RX_MARK_SHOWN |
                                                                    (r.dash ? CFrameAssembler::RX_MARK_DASH : 0) |
                                                                    (r.hidden ? CFrameAssembler::RX_MARK_HIDDEN : 0))
                                             : 0;
                    ASSERT_EQ(marks[i], want) << "round " << round << " byte " << at + done + i;
                    // A frame ends only at the run's last byte.
                    ASSERT_EQ(r.event != CFrameAssembler::RX_NONE,
                              i + 1 == taken && ended.event != CFrameAssembler::RX_NONE)
                        << "round " << round << " byte " << at + done + i;
                    if (i + 1 == taken) {
                        ASSERT_EQ(ended.event, r.event) << "round " << round;
                        ASSERT_EQ(ended.code, r.code) << "round " << round;
                    }
                }
                // The whole buffers are compared after each call, also in the middle of a frame,
                // so a difference is found before it can change an event.
                ASSERT_EQ(run.QlxFrameBuffer(), one.QlxFrameBuffer()) << "round " << round;
                ASSERT_EQ(run.BelIoFrameBuffer(), one.BelIoFrameBuffer()) << "round " << round;
                ASSERT_EQ(run.Position(), one.Position()) << "round " << round;
                ASSERT_EQ(run.QlxRxActive(), one.QlxRxActive()) << "round " << round;
                ASSERT_EQ(run.BelIoRxActive(), one.BelIoRxActive()) << "round " << round;
                done += taken;
            }
            at += cut;
        }
    }
}

}  // namespace
