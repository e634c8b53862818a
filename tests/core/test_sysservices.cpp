#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/sysservices.h"
#include "platform/clock.h"
#include "platform/hwregs.h"
#include "platform/memory.h"
#include "platform/msgqueue.h"
#include "platform/sound.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace {

SYSTEMTIME At(WORD h, WORD m, WORD s, WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = 2026;
    st.wMonth = 3;
    st.wDay = 14;
    st.wHour = h;
    st.wMinute = m;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

class SoftClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseManualClock(At(10, 0, 0));
        ResetSoftClock();
    }
    void TearDown() override { UseRealClock(); }
};

TEST_F(SoftClockTest, MillisecondsCountUpAndStopAt990) {
    AdvanceManualClock(1000);  // a new second: this tick resets the count
    SoftClockTick();
    EXPECT_EQ(TheServiceValues().SoftClockMs.load(), 0);
    for (int i = 0; i < 10; ++i)
        SoftClockTick();
    EXPECT_EQ(TheServiceValues().SoftClockMs.load(), 100);
    for (int i = 0; i < 200; ++i)  // the clock stands still: the count saturates
        SoftClockTick();
    EXPECT_EQ(TheServiceValues().SoftClockMs.load(), 990);
    EXPECT_EQ(TheServiceValues().SoftClock.Get().wSecond, 1);
}

TEST_F(SoftClockTest, UptimeCountsSecondsTheTicksSaw) {
    // 86,400 seconds, one tick per second of clock time.
    for (int s = 0; s < 86400; ++s) {
        AdvanceManualClock(1000);
        SoftClockTick();
    }
    const UptimeValue up = TheServiceValues().Uptime.Get();
    EXPECT_EQ(up.days, 1u);
    EXPECT_EQ(up.hours, 0);
    EXPECT_EQ(up.minutes, 0);
    EXPECT_EQ(up.seconds, 0);
}

TEST_F(SoftClockTest, LateTickLosesSecondsAndClockSetCountsOne) {
    AdvanceManualClock(5000);  // one tick sees five seconds go by
    SoftClockTick();
    EXPECT_EQ(TheServiceValues().Uptime.Get().seconds, 1);
    SetManualClock(At(18, 30, 7));  // setting the clock: one more second
    SoftClockTick();
    EXPECT_EQ(TheServiceValues().Uptime.Get().seconds, 2);
    EXPECT_EQ(TheServiceValues().SoftClock.Get().wHour, 18);
}

// The soft clock's fields at every tick are the full conversion of the local
// time: over the ends of a second, minute, hour, day, month and year (a leap
// day too), with steps of a tick, odd steps, whole seconds, and clock sets
// back and forth (an hour back within the same second, as a change from
// summer time shows to the local time; the same second of another day).
TEST_F(SoftClockTest, FieldsAtEveryTickAreTheFullConversion) {
    auto fieldsOf = [](const SYSTEMTIME& start, std::int64_t elapsedMs) {
        FILETIME ft;
        EXPECT_TRUE(SystemTimeToFileTime(&start, &ft));
        const FILETIME moved = U64ToFileTime(FileTimeToU64(ft) + static_cast<ULONGLONG>(elapsedMs) * 10'000);
        SYSTEMTIME st{};
        EXPECT_TRUE(FileTimeToSystemTime(&moved, &st));
        return st;
    };
    auto date = [](WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms) {
        return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
    };
    const SYSTEMTIME starts[] = {
        date(2026, 12, 31, 23, 59, 59, 940),  // the year's end
        date(2028, 2, 28, 23, 59, 58, 995),   // into a leap day
        date(2028, 2, 29, 23, 59, 59, 1),     // out of it
        date(2027, 2, 28, 23, 59, 59, 990),   // no leap day
        date(2026, 6, 30, 23, 59, 59, 999),   // a month's end
        date(2026, 3, 29, 1, 59, 59, 500),    // where summer time starts in much of Europe
        date(2026, 10, 25, 2, 59, 59, 500),   // and where it ends
        date(1999, 12, 31, 23, 59, 59, 0),
    };
    const DWORD steps[] = {10, 10, 10, 7, 10, 993, 10, 1000, 10, 1, 999, 10, 10};
    for (const SYSTEMTIME& start : starts) {
        SetManualClock(start);
        std::int64_t elapsed = 0;
        auto check = [&](const char* what) {
            SoftClockTick();
            const SYSTEMTIME want = fieldsOf(start, elapsed);
            const SYSTEMTIME got = TheServiceValues().SoftClock.Get();
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << what << " " << start.wYear << "-" << start.wMonth << "-" << start.wDay << " +" << elapsed
                << " ms: got " << got.wYear << "-" << got.wMonth << "-" << got.wDay << " " << got.wHour << ":"
                << got.wMinute << ":" << got.wSecond << "." << got.wMilliseconds << " day " << got.wDayOfWeek;
        };
        check("start");
        for (int round = 0; round < 40; ++round) {
            const DWORD step = steps[static_cast<std::size_t>(round) % std::size(steps)];
            AdvanceManualClock(step);
            elapsed += step;
            check("step");
        }
        // An hour back and forth again within the same second.
        for (const std::int64_t jump : {-3'600'000LL, 3'600'000LL, 86'400'000LL, -86'400'000LL * 366}) {
            elapsed += jump;
            const SYSTEMTIME set = fieldsOf(start, elapsed);
            SetManualClock(set);
            check("set");
            AdvanceManualClock(10);
            elapsed += 10;
            check("after the set");
        }
    }
}

TEST(WaitPumping, ShortWaitReturnsAtOnceLongWaitPumpsPerRound) {
    using clk = std::chrono::steady_clock;
    auto t0 = clk::now();
    WaitPumping(5);
    EXPECT_LT(clk::now() - t0, std::chrono::milliseconds(5));

    EnsureMessageQueue();
    for (int i = 0; i < 30; ++i)
        PostThreadMessage(GetCurrentThreadId(), WM_USER + 1, i, 0);
    t0 = clk::now();
    WaitPumping(200);  // 20 rounds: at most 20 messages taken
    EXPECT_GE(clk::now() - t0, std::chrono::milliseconds(195));
    int left = 0;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        ++left;
    EXPECT_EQ(left, 10);
}

std::atomic<int> g_dispatched{0};

// An idle wait looks at the queue when it starts and when its time is up,
// not every round; a message posted meanwhile by another thread is taken and
// dispatched before the wait ends.
TEST(WaitPumping, IdleThreadWakesForAPostedMessageOnly) {
    EnsureMessageQueue();
    MSG stale;
    while (PeekMessage(&stale, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_dispatched = 0;
    SetMessageDispatcher([](const MSG& m) {
        if (m.message == WM_USER + 7)
            ++g_dispatched;
    });
    std::atomic<int> looks{0};
    SetThreadMessageHook([&]() -> DWORD {
        ++looks;
        return INFINITE;
    });
    WaitPumping(300);
    const int idleLooks = looks.load();
    EXPECT_LE(idleLooks, 4);  // 30 rounds, looked at a few times

    looks = 0;
    const DWORD me = GetCurrentThreadId();
    std::thread poster([&] {
        while (looks.load() == 0)
            std::this_thread::yield();
        PostThreadMessage(me, WM_USER + 7, 0, 0);
    });
    WaitPumping(2000);
    poster.join();
    EXPECT_EQ(g_dispatched.load(), 1);
    SetThreadMessageHook(nullptr);
    SetMessageDispatcher(nullptr);
}

class BuzzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hw::ResetModel();
        sound::ClearRecordedTones();
        TheSettings().Buzzer = 1;
        TheSettings().BuzzerBeepLength = 1;
    }
    void TearDown() override {
        BuzzerExit();
        hw::SetBootPrescaler(0x0F);
        hw::ResetModel();
        TheSettings().Buzzer = 1;
        TheSettings().BuzzerBeepLength = 70;
    }
};

TEST_F(BuzzerTest, InitProgramsTimerFromPrescaler) {
    hw::SetBootPrescaler(1);
    ASSERT_EQ(BuzzerInit(2000, 50), 1);
    const hw::PwmState pwm = hw::GetPwmState();
    EXPECT_EQ(pwm.tcntb0, 16666u);
    EXPECT_EQ(pwm.tcmpb0, 8333u);
    EXPECT_EQ(pwm.tcon & 0xFu, 0x9u);  // auto-reload and start
    EXPECT_FALSE(hw::BuzzerSounding());
}

TEST_F(BuzzerTest, InitKeepsOtherTconBits) {
    hw::SetBootPrescaler(1);
    ASSERT_EQ(BuzzerInit(4000, 50), 1);
    EXPECT_EQ(hw::GetPwmState().tcon & ~0xFu, 0u);
}

// The click on the manual clock: the caller gets back at once with the tone
// sounding, the tone ends when its length has passed, and the pin is then a
// low output; a click while one sounds ends that one and sounds anew.
class BuzzerClickTest : public BuzzerTest {
protected:
    void SetUp() override {
        BuzzerTest::SetUp();
        UseManualClock(At(10, 0, 0));
        TheSettings().BuzzerBeepLength = 70;
        ASSERT_EQ(BuzzerInit(2000, 50), 1);
    }
    void TearDown() override {
        BuzzerTest::TearDown();
        UseRealClock();
    }
    static bool PinIsLowOutput() {
        const hw::GpioState gpio = hw::GetGpioState();
        return (gpio.gpbcon & 3u) == 1u && (gpio.gpbdat & 1u) == 0u;
    }
};

TEST_F(BuzzerClickTest, TheCallerGoesOnWhileTheClickSoundsItsLength) {
    const ULONGLONG start = GetTickCount64();
    BuzzerBeep();
    EXPECT_EQ(GetTickCount64(), start);
    EXPECT_TRUE(hw::BuzzerSounding());
    EXPECT_EQ(hw::GetGpioState().gpbcon & 3u, 2u);  // GPB0 = TOUT0
    AdvanceManualClock(69);
    EXPECT_TRUE(hw::BuzzerSounding());
    AdvanceManualClock(1);
    EXPECT_FALSE(hw::BuzzerSounding());
    EXPECT_TRUE(PinIsLowOutput());
    const auto tones = sound::RecordedTones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_GT(tones[0].frequency, 0.0);
}

TEST_F(BuzzerClickTest, AClickDuringAClickSoundsAnewForItsWholeLength) {
    BuzzerBeep();
    AdvanceManualClock(40);
    BuzzerBeep();
    EXPECT_EQ(sound::RecordedTones().size(), 2u);
    AdvanceManualClock(69);
    EXPECT_TRUE(hw::BuzzerSounding());
    AdvanceManualClock(1);
    EXPECT_FALSE(hw::BuzzerSounding());
    EXPECT_TRUE(PinIsLowOutput());
}

TEST_F(BuzzerClickTest, ExitDuringAClickSilencesItAndItsEndComesNoMore) {
    BuzzerBeep();
    BuzzerExit();
    EXPECT_FALSE(hw::BuzzerSounding());
    EXPECT_TRUE(PinIsLowOutput());
    // Set up again, with the tone connected from outside the click: the
    // ended click's timer must not silence it.
    ASSERT_EQ(BuzzerInit(2000, 50), 1);
    hw::RegisterBlock* gpio = hw::ReserveBlock(272);
    ASSERT_TRUE(hw::MapBlock(gpio, hw::kGpioBase >> 8, 272));
    hw::Write32(gpio, hw::kGPBCON, 2u);
    AdvanceManualClock(100);
    EXPECT_TRUE(hw::BuzzerSounding());
    hw::ReleaseBlock(gpio);
}

TEST_F(BuzzerTest, SilentCases) {
    struct Case {
        const char* what;
        int buzzer;
        bool init;
        std::uint32_t prescaler;
        unsigned freq;
        bool failReserve;
        bool failMap;
    };
    const Case cases[] = {
        {"Buzzer setting 2", 2, true, 0x0F, 2000, false, false},
        {"Buzzer setting 0", 0, true, 0x0F, 2000, false, false},
        {"never initialised", 1, false, 0x0F, 2000, false, false},
        {"reservation fails", 1, true, 0x0F, 2000, true, false},
        {"mapping fails", 1, true, 0x0F, 2000, false, true},
        {"prescaler 0", 1, true, 0x00, 2000, false, false},
        {"frequency 0", 1, true, 0x0F, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuzzerExit();
        hw::SetBootPrescaler(c.prescaler);
        hw::ResetModel();
        sound::ClearRecordedTones();
        TheSettings().Buzzer = c.buzzer;
        if (c.failReserve)
            hw::FailNextReserve();
        if (c.failMap)
            hw::FailNextMap();
        if (c.init) {
            const int ok = BuzzerInit(c.freq, 50);
            EXPECT_EQ(ok, (c.failReserve || c.failMap || c.prescaler == 0 || c.freq == 0) ? 0 : 1);
        }
        BuzzerBeep();
        EXPECT_TRUE(sound::RecordedTones().empty());
    }
}

TEST_F(BuzzerTest, ExitThenBeepIsSilent) {
    ASSERT_EQ(BuzzerInit(3000, 50), 1);
    BuzzerExit();
    BuzzerBeep();
    EXPECT_TRUE(sound::RecordedTones().empty());
}

TEST(MemoryStatus, OptionalOutputsAndConsistentFigures) {
    GetMemoryStatus(nullptr, nullptr, nullptr, nullptr);  // nothing to do, no crash
    WORD load = 0;
    DWORD total = 0, used = 0, avail = 0;
    GetMemoryStatus(&load, &total, &used, &avail);
    EXPECT_LE(load, 100);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(used, total - avail);
    DWORD onlyTotal = 0;
    GetMemoryStatus(nullptr, &onlyTotal, nullptr, nullptr);
    EXPECT_EQ(onlyTotal, total);
}

TEST(MemoryStatus, HeapBytesOfOwnProcessOnly) {
    // The allocator's own figure (0 under a sanitizer, which has its own heap).
    EXPECT_EQ(GetHeapBytesUsed(static_cast<DWORD>(getpid())), static_cast<DWORD>(GetHeapBytesInUse()));
    EXPECT_EQ(GetHeapBytesUsed(static_cast<DWORD>(getpid()) + 100000u), 0u);
}

TEST(SharedValue, ReadersSeeWholeValues) {
    SharedValue<UptimeValue> v;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::uint32_t i = 0; !stop.load(); ++i) {
            const std::uint8_t b = static_cast<std::uint8_t>(i);
            v.Set(UptimeValue{i, b, b, b});
        }
    });
    for (int i = 0; i < 100000; ++i) {
        const UptimeValue u = v.Get();
        ASSERT_EQ(u.hours, static_cast<std::uint8_t>(u.days));
        ASSERT_EQ(u.minutes, u.hours);
        ASSERT_EQ(u.seconds, u.hours);
    }
    stop = true;
    writer.join();
}

}  // namespace
