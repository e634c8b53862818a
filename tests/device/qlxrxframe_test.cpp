#include "device/devicelink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Frame k (from 1): its number in bytes 0 to 3, every other byte a mix of k
// and the byte's place, so that a read holding bytes of two frames (or of a
// frame and the cleared one) names a k whose other bytes differ.
QlxFrame Numbered(uint32_t k) {
    QlxFrame f{};
    for (std::size_t i = 0; i < 4; ++i)
        f[i] = static_cast<uint8_t>(k >> (8 * i));
    uint32_t mix = k * 2654435761u;
    for (std::size_t i = 4; i < f.size(); ++i) {
        mix = mix * 1103515245u + 12345u + static_cast<uint32_t>(i);
        f[i] = static_cast<uint8_t>(mix >> 24);
    }
    return f;
}

// The frame's number, 0 for the cleared frame, -1 for a read that is
// neither a numbered frame nor the cleared one.
int64_t NumberOf(const QlxFrame& f) {
    if (f == QlxFrame{})
        return 0;
    const uint32_t k = f[0] | (f[1] << 8) | (f[2] << 16) | (static_cast<uint32_t>(f[3]) << 24);
    return k != 0 && f == Numbered(k) ? k : -1;
}

TEST(QlxRxFrame, StoreGetAndClear) {
    CQlxRxFrame frame;
    EXPECT_EQ(frame.Get(), QlxFrame{});
    frame.Store(Numbered(7));
    EXPECT_EQ(frame.Get(), Numbered(7));
    EXPECT_EQ(frame[0], 7);
    EXPECT_EQ(frame[QLX_FRAME_SIZE - 1], Numbered(7)[QLX_FRAME_SIZE - 1]);
    EXPECT_EQ(frame[QLX_FRAME_SIZE], 0);  // past the end
    frame.Store(Numbered(8));
    EXPECT_EQ(frame.Get(), Numbered(8));
    frame.Clear();
    EXPECT_EQ(frame.Get(), QlxFrame{});
}

// The port stores frames on one thread while the sends clear the frame and
// the link steps read it on another: every read is one frame written whole
// (a numbered one or the cleared one), and the numbered frames read never go
// back to an earlier one.
TEST(QlxRxFrame, ReadsDuringStoresAndClearsAreWholeFrames) {
    constexpr uint32_t kFrames = 100000;
    CQlxRxFrame frame;
    std::atomic<bool> stored{false};
    std::atomic<int64_t> clears{0};
    std::thread clearer([&] {
        while (!stored.load()) {
            frame.Clear();
            clears.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread storer([&] {
        // The stores begin once the clearer runs: on a loaded machine the
        // storer may otherwise be done before the clearer was ever scheduled.
        while (clears.load() == 0)
            std::this_thread::yield();
        for (uint32_t k = 1; k <= kFrames; ++k)
            frame.Store(Numbered(k));
        stored = true;
    });
    int64_t torn = 0, reads = 0, latest = 0, backwards = 0;
    do {  // once at least, however late this thread runs
        const int64_t k = NumberOf(frame.Get());
        ++reads;
        if (k < 0) {
            ++torn;
            continue;
        }
        if (k > 0) {
            backwards += k < latest;
            latest = k;
        }
    } while (!stored.load());
    storer.join();
    clearer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(reads, 0);
    EXPECT_GT(clears.load(), 0);
    // The last write of the frame is a store or a clear, and a read after
    // both writers have ended sees it.
    const int64_t last = NumberOf(frame.Get());
    EXPECT_TRUE(last == 0 || last == kFrames) << last;
}

}  // namespace
