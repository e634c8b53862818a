#include "core/sysservices.h"

#include "core/settings.h"
#include "core/trace.h"
#include "platform/hwregs.h"
#include "platform/memory.h"
#include "platform/mmtimer.h"
#include "platform/msgqueue.h"
#include "platform/process.h"

#include <mutex>
#include <thread>

namespace sysservicesdetail {
constinit ServiceValues g_values;
}  // namespace sysservicesdetail

namespace {

std::uint8_t g_lastSecond = 0;  // poll thread only

// The two mapped register blocks: none at start and after BuzzerExit.
std::atomic<hw::RegisterBlock*> g_gpio{nullptr};
std::atomic<hw::RegisterBlock*> g_pwm{nullptr};

// The click that sounds now: the one-shot timer that ends it, 0 when none.
// The lock keeps the end of a click, a new click and a change of the
// mappings apart, so a click's end never writes to a released block.
std::mutex g_clickLock;
UINT g_clickEnd = 0;  // under g_clickLock

constexpr std::size_t kGpioBytes = 272;
constexpr std::size_t kPwmBytes = 68;

hw::RegisterBlock* MapOne(std::uint32_t phys, std::size_t bytes) {
    hw::RegisterBlock* b = hw::ReserveBlock(bytes);
    if (!b)
        return nullptr;
    if (!hw::MapBlock(b, phys >> 8, bytes)) {
        hw::ReleaseBlock(b);
        return nullptr;
    }
    return b;
}

}  // namespace

void SoftClockTick() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    TheServiceValues().SoftClock.Set(now);
    const std::uint16_t ms = TheServiceValues().SoftClockMs.load(std::memory_order_relaxed);
    if (ms < 989)
        TheServiceValues().SoftClockMs.store(static_cast<std::uint16_t>(ms + 10), std::memory_order_relaxed);
    if (now.wSecond != g_lastSecond) {
        g_lastSecond = static_cast<std::uint8_t>(now.wSecond);
        TheServiceValues().SoftClockMs.store(0, std::memory_order_relaxed);
        UptimeValue up = TheServiceValues().Uptime.Get();
        if (++up.seconds >= 60) {
            up.seconds = 0;
            if (++up.minutes >= 60) {
                up.minutes = 0;
                if (++up.hours >= 24) {
                    up.hours = 0;
                    ++up.days;
                }
            }
        }
        TheServiceValues().Uptime.Set(up);
    }
}

void ResetSoftClock() {
    g_lastSecond = 0;
    TheServiceValues().SoftClockMs.store(0);
    TheServiceValues().SoftClock.Set(SYSTEMTIME{});
    TheServiceValues().Uptime.Set(UptimeValue{});
}

void WaitPumping(unsigned ms) {
    // Rounds of 10 ms, each dispatching at most one waiting message; rounds
    // without a message pass in one wait on the queue, so an idle thread
    // wakes only when something is posted or its time is up. The wait ends
    // at once when a message is already there, so it looks first: an idle
    // call asks the queue once.
    unsigned rounds = ms / 10;
    while (rounds > 0) {
        const DWORD start = GetTickCount();
        if (!SleepUntilMessage(rounds * 10))
            return;
        const unsigned passed = (GetTickCount() - start) / 10;
        rounds -= passed < rounds ? passed : rounds;
        MSG msg;
        if (rounds > 0 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchTakenMessage(msg);
            Sleep(10);
            --rounds;
        }
    }
}

int BuzzerInit(unsigned frequency, unsigned duty) {
    hw::RegisterBlock* gpio = MapOne(hw::kGpioBase, kGpioBytes);
    if (!gpio)
        return 0;
    hw::RegisterBlock* pwm = MapOne(hw::kPwmBase, kPwmBytes);
    if (!pwm) {
        hw::ReleaseBlock(gpio);
        return 0;
    }
    const std::uint32_t prescaler = hw::Read32(pwm, hw::kTCFG0) & 0xFFu;
    if (prescaler == 0 || frequency == 0) {
        // No defined timer set-up: keep the buzzer silent.
        hw::ReleaseBlock(pwm);
        hw::ReleaseBlock(gpio);
        return 0;
    }
    const std::uint32_t count = (hw::kPwmInputClock / prescaler) / frequency;
    const std::uint32_t compare = (count * duty) / 100;
    hw::Write32(pwm, hw::kTCNTB0, count);
    hw::Write32(pwm, hw::kTCMPB0, compare);
    const std::uint32_t tcon = hw::Read32(pwm, hw::kTCON) & ~0xFu;
    hw::Write32(pwm, hw::kTCON, tcon | 0xAu);  // auto-reload, manual update
    hw::Write32(pwm, hw::kTCON, tcon | 0x9u);  // auto-reload, start
    // A second set-up without BuzzerExit replaces the blocks: the old ones go.
    std::lock_guard lock(g_clickLock);
    if (hw::RegisterBlock* old = g_gpio.exchange(gpio, std::memory_order_acq_rel))
        hw::ReleaseBlock(old);
    if (hw::RegisterBlock* old = g_pwm.exchange(pwm, std::memory_order_acq_rel))
        hw::ReleaseBlock(old);
    return 1;
}

namespace {

// The end of a click: GPB0 back to a plain output, driven low.
void SilenceLocked() {
    hw::RegisterBlock* gpio = g_gpio.load(std::memory_order_acquire);
    if (!gpio)
        return;
    hw::Write32(gpio, hw::kGPBCON, (hw::Read32(gpio, hw::kGPBCON) & ~3u) | 1u);  // output
    hw::Write32(gpio, hw::kGPBDAT, hw::Read32(gpio, hw::kGPBDAT) & 0x0000FFFEu);
}

// Runs on the timer thread (or, on the manual clock, on the thread that
// moves it) when a click's length has passed.
void EndClick(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    std::lock_guard lock(g_clickLock);
    if (g_clickEnd != id)
        return;  // a newer click or BuzzerExit took this one over
    g_clickEnd = 0;
    SilenceLocked();
}

}  // namespace

// The tone starts here and a one-shot timer ends it after BuzzerBeepLength,
// so the caller (the user-interface thread) goes on at once with the
// touched control's action and its frame. A click while the previous one
// still sounds ends that one first, so every click has its own tone.
void BuzzerBeep() {
    // The process's settings: every control of every screen and popup clicks here.
    if (TheSettings().Buzzer != 1)
        return;
    UINT previous = 0;
    {
        std::lock_guard lock(g_clickLock);
        hw::RegisterBlock* gpio = g_gpio.load(std::memory_order_acquire);
        if (!gpio)
            return;
        previous = g_clickEnd;
        g_clickEnd = 0;
        if (previous)
            SilenceLocked();
        const std::uint32_t con = hw::Read32(gpio, hw::kGPBCON);
        hw::Write32(gpio, hw::kGPBCON, (con & ~3u) | 2u);  // GPB0 = TOUT0
        g_clickEnd = timeSetEvent(TheSettings().BuzzerBeepLength.load(), 1, &EndClick, 0, TIME_ONESHOT);
        if (g_clickEnd == 0)
            SilenceLocked();  // a length of 0 (or no timer): the click ends at once
    }
    // Outside the lock: the kill waits for a running end callback, which
    // takes the lock and then finds itself taken over.
    if (previous)
        timeKillEvent(previous);
}

void BuzzerExit() {
    UINT pending = 0;
    {
        // A click that still sounds ends now: the pin is left a low output.
        std::lock_guard lock(g_clickLock);
        pending = g_clickEnd;
        g_clickEnd = 0;
        if (pending)
            SilenceLocked();
        if (hw::RegisterBlock* pwm = g_pwm.exchange(nullptr))
            hw::ReleaseBlock(pwm);
        if (hw::RegisterBlock* gpio = g_gpio.exchange(nullptr))
            hw::ReleaseBlock(gpio);
    }
    if (pending)
        timeKillEvent(pending);
}

void GetMemoryStatus(WORD* load, DWORD* total, DWORD* used, DWORD* avail) {
    if (!load && !total && !used && !avail)
        return;
    MEMORYSTATUS ms;
    GlobalMemoryStatus(&ms);
    if (load)
        *load = static_cast<WORD>(ms.dwMemoryLoad);
    if (total)
        *total = static_cast<DWORD>(ms.dwTotalPhys);
    if (used)
        *used = static_cast<DWORD>(ms.dwTotalPhys - ms.dwAvailPhys);
    if (avail)
        *avail = static_cast<DWORD>(ms.dwAvailPhys);
}

void LogMemoryStatus(LPCTSTR /*tag*/, unsigned number) {
    MEMORYSTATUS ms;
    GlobalMemoryStatus(&ms);
    Trace("[PHYS:Total=%8lu Avail=%8lu Used=%8lu][PU=%u] [VIRT:Total=%8lu Avail=%8lu Used=%8lu]",
          static_cast<DWORD>(ms.dwTotalPhys), static_cast<DWORD>(ms.dwAvailPhys),
          static_cast<DWORD>(ms.dwTotalPhys - ms.dwAvailPhys), static_cast<unsigned>(number & 0xFFFF),
          static_cast<DWORD>(ms.dwTotalVirtual), static_cast<DWORD>(ms.dwAvailVirtual),
          static_cast<DWORD>(ms.dwTotalVirtual - ms.dwAvailVirtual));
}

DWORD GetHeapBytesUsed(DWORD processId) {
    // Only the own process can be measured here; any other id gives 0.
    if (processId != 0 && processId != GetCurrentProcessId())
        return 0;
    return static_cast<DWORD>(GetHeapBytesInUse());
}
