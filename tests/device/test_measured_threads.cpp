// Measured values handed from the poll thread to the window timer: replies
// are interpreted on one thread while the other takes snapshots into the ring,
// writes the periodic record and reads the records' readings. Every copy holds
// whole replies, every reading one that a reply stored.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "device/deviceparts.h"
#include "test_measured_support.h"
#include "test_protocol_support.h"

using prototest::Bytes;
using prototest::ProtocolTest;

namespace {

constexpr int ROUNDS = 3000;

// One side's measured data of round k: every 16-bit field k, every byte the
// low byte of k, the balance its low 7 bits, the web voltage (raw x 4 / 100)
// k modulo 1024.
Bytes RoundData(int k) {
    Bytes b(19, 0);
    auto be = [&](std::size_t at, int v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    };
    for (std::size_t at : {0u, 2u, 4u, 6u, 14u, 16u})
        be(at, k);
    for (std::size_t at : {8u, 9u, 10u, 11u})
        b[at] = static_cast<uint8_t>(k);
    be(12, (k % 1024) * 25);
    b[18] = static_cast<uint8_t>(k & 0x7F);
    return b;
}

// A snapshot of whole replies: each side's fields are one round; the
// positive side the negative side's round or the one before, or one side none
// (the values were cleared between the two replies of a round); the common
// fields the last reply's round. With an operation mode the negative reply
// carries the web voltage and its extremes grow from 0 (or start again from 0
// after a periodic record).
bool WholeReplies(const MeasuredSnapshot& s, bool web) {
    const int32_t neg = s.VoltNeg;
    const int32_t pos = s.VoltPos;
    const int32_t last = std::max(neg, pos);
    return s.VoltNegMax == neg && s.CurrNeg == neg && s.CurrNegMax == neg && s.ExtraNeg[0] == neg &&
           s.ExtraNeg[1] == neg && s.VoltPosMax == pos && s.CurrPos == pos && s.CurrPosMax == pos &&
           s.ExtraPos[0] == pos && s.ExtraPos[1] == pos && (pos == neg || pos == neg - 1 || pos == 0 || neg == 0) &&
           s.Temperature == static_cast<uint8_t>(last) && s.SupplyVoltage == s.Temperature &&
           s.PrimaryCurrent == s.Temperature && s.Efficiency == s.Temperature && s.Balance == (last & 0x7F) &&
           s.WebVoltage == (web ? neg % 1024 : 0) && s.WebVoltageMin == 0 &&
           (s.WebVoltageMax == 0 || s.WebVoltageMax >= s.WebVoltage);
}

std::string Describe(const MeasuredSnapshot& s) {
    return "negative " + std::to_string(s.VoltNeg) + ", positive " + std::to_string(s.VoltPos) + ", temperature " +
           std::to_string(s.Temperature) + ", web " + std::to_string(s.WebVoltage) + " max " +
           std::to_string(s.WebVoltageMax);
}

struct Reading {
    uint32_t qid;
    int64_t (ParamRecord::*field)() const;
    bool grows;  // never falls between passes
};

TEST_F(ProtocolTest, SnapshotsAndReadingsTakenWhileRepliesArriveHoldWholeReplies) {
    devtest::AddParam(*dev_, 32, 0);  // operation mode 0: the negative reply carries the web voltage
    for (uint32_t qid : {43u, 44u, 45u, 46u})
        devtest::AddParam(*dev_, qid, 0);
    DeviceParts::Requests(*dev_).m_ControlByte = CONTROL_MODE_RUN;
    DeviceParts::Params(*dev_).m_bParamsValid = 1;

    std::atomic<bool> done{false};
    std::thread poll([&] {
        for (int k = 1; k <= ROUNDS; ++k) {
            Exchange(QLX_MSGID_GET_MEASURED_DATA_NEG, QLX_MSGID_GET_MEASURED_DATA_NEG, RoundData(k));
            Exchange(QLX_MSGID_GET_MEASURED_DATA_POS, QLX_MSGID_GET_MEASURED_DATA_POS, RoundData(k));
        }
        done.store(true, std::memory_order_release);
    });

    // The readings of the records: the current pair follows the replies'
    // currents, the peak pair the growing web-voltage maximum (until the
    // periodic record clears it), the efficiency its byte.
    const Reading readings[] = {
        {46, &ParamRecord::Min, true},  {46, &ParamRecord::Max, true},    {44, &ParamRecord::Min, false},
        {44, &ParamRecord::Max, false}, {43, &ParamRecord::Value, false}, {45, &ParamRecord::Value, false},
        {45, &ParamRecord::Max, false},
    };
    int64_t last[std::size(readings)] = {};
    int pass = 0;
    bool failed = false;
    while (!failed && !done.load(std::memory_order_acquire)) {
        ++pass;
        dev_->PushSnapshot();
        const uint32_t at =
            (DeviceParts::Measured(*dev_).m_nSnapshotIndex.load() + SNAPSHOT_RING_SIZE - 1) % SNAPSHOT_RING_SIZE;
        const MeasuredSnapshot s = DeviceParts::Measured(*dev_).m_SnapshotRing[at];
        const bool whole = WholeReplies(s, true);
        EXPECT_TRUE(whole) << "pass " << pass << ": " << Describe(s);
        failed = !whole;

        for (std::size_t i = 0; i < std::size(readings); ++i) {
            const Reading& r = readings[i];
            const int64_t v = (dev_->GetParamByQid(r.qid)->*r.field)();
            const bool stored = v >= 0 && v <= (r.qid == 45 ? 255 : ROUNDS);
            const bool ordered = !r.grows || v >= last[i];
            EXPECT_TRUE(stored && ordered) << "QID " << r.qid << " reading " << i << ": " << v << " after " << last[i];
            failed = failed || !stored || !ordered;
            last[i] = v;
        }
        if (pass % 64 == 0)
            dev_->WriteBarRecord();
    }
    poll.join();
    EXPECT_EQ(dev_->GetParamByQid(46)->Min(), ROUNDS);
    EXPECT_EQ(dev_->GetParamByQid(46)->Max(), ROUNDS);
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_Snapshot.VoltNeg, ROUNDS);
}

// A lost device's values are cleared by the poll thread while the window timer
// takes snapshots and the trend chart copies the ring.
TEST_F(ProtocolTest, TheRingStaysWholeWhileThePollThreadClearsTheValues) {
    std::atomic<bool> done{false};
    std::thread poll([&] {
        for (int k = 1; k <= ROUNDS; ++k) {
            Exchange(QLX_MSGID_GET_MEASURED_DATA_NEG, QLX_MSGID_GET_MEASURED_DATA_NEG, RoundData(k));
            if (k % 7 == 0)
                dev_->ReInitComm();
            Exchange(QLX_MSGID_GET_MEASURED_DATA_POS, QLX_MSGID_GET_MEASURED_DATA_POS, RoundData(k));
        }
        done.store(true, std::memory_order_release);
    });
    bool failed = false;
    while (!failed && !done.load(std::memory_order_acquire)) {
        dev_->PushSnapshot();
        MeasuredSnapshot ring[SNAPSHOT_RING_SIZE];
        uint32_t index = 0;
        uint32_t count = 0;
        dev_->CopySnapshotRing(ring, index, count);
        EXPECT_LE(index, static_cast<uint32_t>(SNAPSHOT_RING_SIZE));
        EXPECT_LE(count, static_cast<uint32_t>(SNAPSHOT_RING_SIZE));
        for (const MeasuredSnapshot& s : ring) {
            const bool whole = WholeReplies(s, false);
            EXPECT_TRUE(whole) << Describe(s);
            failed = failed || !whole;
        }
    }
    poll.join();
}

}  // namespace
