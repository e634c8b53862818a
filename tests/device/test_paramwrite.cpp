// Parameter writes handed to the link: a later write waits behind the one the
// link has in hand, each is sent whole and in order, a failed one is dropped
// without the ones behind it, and a device that starts anew drops them all.
#include <cstring>
#include <thread>
#include <vector>

#include "device/deviceparts.h"
#include "test_link_support.h"

namespace linkunit {
namespace {

class ParamWrites : public LinkUnit {
protected:
    static ParamRecord Record(uint8_t index, uint32_t value) {
        ParamRecord r{};
        r.INDEX = index;
        r.QID = 100u + index;
        r.TYPE = PARAM_TYPE_UINT16;
        r.RD_WR = 3;
        r.VALUE = value;
        return r;
    }
    // Runs the device's turns until it sent a SET_PARAM, answering it (or
    // letting it time out); the index and value it carried.
    struct Sent {
        bool sent = false;
        uint8_t index = 0;
        uint32_t value = 0;
    };
    Sent ServeOneWrite(CZTDevice& d, bool answer) {
        Sent out;
        for (int turn = 0; turn < 20; ++turn) {
            const int32_t state = DeviceParts::LinkState(d).m_ThreadState;
            if (state == THREAD_STATE_SET_PARAM) {
                Timing.ScanDevice = 1;
                d.CommThread();
                const QlxFrame& f = DeviceParts::LinkState(d).m_TxFrame;
                out.sent = f[QLX_POS_CMD] == QLX_MSGID_SET_PARAM;
                out.index = f[QLX_POS_DATA + 1];
                out.value =
                    static_cast<uint32_t>(f[QLX_POS_DATA + 2]) | static_cast<uint32_t>(f[QLX_POS_DATA + 3]) << 8 |
                    static_cast<uint32_t>(f[QLX_POS_DATA + 4]) << 16 | static_cast<uint32_t>(f[QLX_POS_DATA + 5]) << 24;
                continue;
            }
            if (state == THREAD_STATE_SET_PARAM_WAIT4TO || state == THREAD_STATE_SET_PARAM_WAIT4REPLY) {
                if (answer)
                    Answer(d, QLX_MSGID_SET_PARAM);
                else
                    TimeOut();
                d.CommThread();
                continue;
            }
            if (out.sent && state == THREAD_STATE_CHECK_NEW_COMMAND)
                return out;
            DeviceParts::Requests(d).m_bSetControlReq = 0;  // an acknowledged write asks for a control message
            DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
            d.CommThread();
            if (DeviceParts::LinkState(d).m_ThreadState != THREAD_STATE_SET_PARAM && !out.sent)
                return out;  // the link chose something else: no write pending
        }
        return out;
    }
};

TEST_F(ParamWrites, LaterWritesWaitAndAllReachTheDeviceInOrder) {
    CZTDevice d;
    Connected(d);
    ASSERT_TRUE(d.QueueParamWrite(Record(3, 1111)));
    ASSERT_TRUE(d.QueueParamWrite(Record(5, 2222)));
    ASSERT_TRUE(d.QueueParamWrite(Record(3, 3333)));  // the same parameter again: sent again, last
    // The first is the one in hand; the others wait untouched.
    EXPECT_EQ(d.PendingWrite().VALUE, 1111u);
    EXPECT_EQ(d.QueuedParamWrites(), 2);

    const struct {
        uint8_t index;
        uint32_t value;
    } expected[] = {{3, 1111}, {5, 2222}, {3, 3333}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.value);
        const Sent s = ServeOneWrite(d, true);
        ASSERT_TRUE(s.sent);
        EXPECT_EQ(s.index, e.index);
        EXPECT_EQ(s.value, e.value);
    }
    EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 0);
    EXPECT_FALSE(ServeOneWrite(d, true).sent);
}

TEST_F(ParamWrites, AFailedWriteIsDroppedAndTheNextStillGoes) {
    CZTDevice d;
    Connected(d);
    ASSERT_TRUE(d.QueueParamWrite(Record(1, 10)));
    ASSERT_TRUE(d.QueueParamWrite(Record(2, 20)));
    const Sent failed = ServeOneWrite(d, false);
    ASSERT_TRUE(failed.sent);
    EXPECT_EQ(failed.index, 1);
    EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 1);
    const Sent next = ServeOneWrite(d, true);
    ASSERT_TRUE(next.sent);
    EXPECT_EQ(next.index, 2);
    EXPECT_EQ(next.value, 20u);
    EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 0);
}

TEST_F(ParamWrites, ADeviceStartingAnewDropsEveryWriteAndAFullQueueRefuses) {
    CZTDevice d;
    Connected(d);
    int taken = 0;
    while (d.QueueParamWrite(Record(static_cast<uint8_t>(taken % 100), static_cast<uint32_t>(taken))) && taken < 100)
        ++taken;
    EXPECT_EQ(taken, 1 + CZTDevice::PARAM_WRITE_QUEUE_SIZE);  // the one in hand and the queue
    EXPECT_EQ(d.PendingWrite().VALUE, 0u);                    // the refused one changed nothing
    d.ReInit();
    EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 0);
    EXPECT_EQ(d.QueuedParamWrites(), 0);
    Connected(d);
    EXPECT_FALSE(ServeOneWrite(d, true).sent);
}

// A screen queueing writes while the poll thread serves them: every write
// arrives once, whole and in order (run under the thread sanitizer too).
TEST_F(ParamWrites, WritesQueuedFromAnotherThreadArriveWholeAndInOrder) {
    CZTDevice d;
    Connected(d);
    constexpr int kWrites = 40;
    std::thread screen([&d] {
        for (int i = 0; i < kWrites; ++i) {
            ParamRecord r = Record(static_cast<uint8_t>(i), 0xA5000000u | static_cast<uint32_t>(i));
            while (!d.QueueParamWrite(r))
                std::this_thread::yield();
        }
    });
    std::vector<uint32_t> seen;
    for (int guard = 0; guard < 100000 && static_cast<int>(seen.size()) < kWrites; ++guard) {
        const Sent s = ServeOneWrite(d, true);
        if (!s.sent) {
            std::this_thread::yield();
            continue;
        }
        EXPECT_EQ(s.value & 0xFFu, s.index) << "torn write";
        seen.push_back(s.value);
    }
    screen.join();
    ASSERT_EQ(static_cast<int>(seen.size()), kWrites);
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], 0xA5000000u | static_cast<uint32_t>(i));
}

}  // namespace
}  // namespace linkunit
