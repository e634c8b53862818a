/*
 * Keeps the GPIO and PWM timer registers as arrays of words in one model shared by the whole
 * process, every access under its mutex. A block is reserved, then mapped to a physical address,
 * and only then do reads and writes reach the model's words. Each write that lands on a word
 * re-evaluates the buzzer, and the sound back-end is called only when the tone starts or stops.
 */
#include "platform/hwregs.h"

#include "platform/sound.h"

#include <array>
#include <mutex>

namespace hw {

struct RegisterBlock {
    std::size_t bytes = 0;
    std::uint32_t phys = 0;  // 0 while only reserved
};

namespace {

struct Model {
    std::mutex lock;
    std::array<std::uint32_t, 272 / 4> gpio{};
    std::array<std::uint32_t, 68 / 4> pwm{};
    std::uint32_t bootTcfg0 = 0x0000000F;
    bool failReserve = false;
    bool failMap = false;
    bool sounding = false;
};

Model& M() {
    static Model m;
    return m;
}

void PowerOn(Model& m) {
    m.gpio.fill(0);
    m.pwm.fill(0);
    m.pwm[kTCFG0 / 4] = m.bootTcfg0;
    m.gpio[kGPBCON / 4] = 1;  // GPB0 an output
    m.sounding = false;
}

struct Init {
    Init() { PowerOn(M()); }
} g_init;

// Finds the model's word for an offset, or null when the block is unmapped or the offset is
// misaligned or out of range. GPIO offset 0x10 gives word 4. The array-size tests also stop
// 0xFFFFFFFC, whose + 4 wraps to 0.
std::uint32_t* Word(Model& m, const RegisterBlock* b, std::uint32_t offset) {
    if (!b || b->phys == 0 || offset % 4 != 0 || offset + 4 > b->bytes)
        return nullptr;
    if (b->phys == kGpioBase && offset / 4 < m.gpio.size())
        return &m.gpio[offset / 4];
    if (b->phys == kPwmBase && offset / 4 < m.pwm.size())
        return &m.pwm[offset / 4];
    return nullptr;
}

// Works out whether the buzzer sounds now and tells the sound back-end when
// that changes: it sounds while GPB0 is TOUT0 and timer 0 runs.
void UpdateTone(Model& m) {
    const bool pinIsTout0 = (m.gpio[kGPBCON / 4] & 3u) == 2u;
    const bool timerRuns = (m.pwm[kTCON / 4] & 1u) != 0;
    const bool now = pinIsTout0 && timerRuns;
    // A change of count or prescaler during a tone ends here, so those registers must be written
    // before the write that starts it.
    if (now == m.sounding)
        return;
    m.sounding = now;
    if (now) {
        // With TCFG0 = 0x0F and TCNTB0 = 2082 this is 33333333 / 16 / 2083, about 1000 Hz. The
        // sound calls run with the model locked, so they must not call back into these functions.
        const std::uint32_t prescaler = (m.pwm[kTCFG0 / 4] & 0xFFu) + 1u;
        const std::uint32_t count = m.pwm[kTCNTB0 / 4] + 1u;
        const double freq = static_cast<double>(kPwmInputClock) / prescaler / count;
        const double duty = m.pwm[kTCNTB0 / 4] ? static_cast<double>(m.pwm[kTCMPB0 / 4]) / m.pwm[kTCNTB0 / 4] : 0.5;
        sound::ToneOn(freq, duty);
    } else {
        sound::ToneOff();
    }
}

}  // namespace

RegisterBlock* ReserveBlock(std::size_t bytes) {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    // An injected failure is used up by the one call it spoils.
    if (m.failReserve) {
        m.failReserve = false;
        return nullptr;
    }
    auto* b = new RegisterBlock;
    b->bytes = bytes;
    return b;
}

bool MapBlock(RegisterBlock* block, std::uint32_t phys256, std::size_t bytes) {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    if (!block || m.failMap) {
        m.failMap = false;
        return false;
    }
    const std::uint32_t phys = phys256 << 8;
    // The limit is 272 bytes for GPIO, 68 for PWM and 0 for an unknown address, which is refused.
    const std::size_t limit = phys == kGpioBase ? m.gpio.size() * 4 : phys == kPwmBase ? m.pwm.size() * 4 : 0;
    if (limit == 0 || bytes > limit || bytes > block->bytes)
        return false;
    block->phys = phys;
    return true;
}

// The registers belong to the model, not the block, so their values and a running tone outlast it.
void ReleaseBlock(RegisterBlock* block) {
    delete block;
}

std::uint32_t Read32(const RegisterBlock* block, std::uint32_t offset) {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    const std::uint32_t* w = Word(m, block, offset);
    return w ? *w : 0;
}

void Write32(RegisterBlock* block, std::uint32_t offset, std::uint32_t value) {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    std::uint32_t* w = Word(m, block, offset);
    if (!w)
        return;
    *w = value;
    UpdateTone(m);
}

PwmState GetPwmState() {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    return {m.pwm[kTCFG0 / 4], m.pwm[kTCON / 4], m.pwm[kTCNTB0 / 4], m.pwm[kTCMPB0 / 4]};
}

GpioState GetGpioState() {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    return {m.gpio[kGPBCON / 4], m.gpio[kGPBDAT / 4]};
}

void SetBootPrescaler(std::uint32_t tcfg0) {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    m.bootTcfg0 = tcfg0;
    // Takes effect at once as well as at later resets, but does not retune a tone already
    // sounding.
    m.pwm[kTCFG0 / 4] = tcfg0;
}

void FailNextReserve() {
    std::lock_guard<std::mutex> g(M().lock);
    M().failReserve = true;
}

void FailNextMap() {
    std::lock_guard<std::mutex> g(M().lock);
    M().failMap = true;
}

void ResetModel() {
    Model& m = M();
    std::lock_guard<std::mutex> g(m.lock);
    // Must come before PowerOn, which clears the sounding flag without telling the back-end.
    if (m.sounding)
        sound::ToneOff();
    m.failReserve = m.failMap = false;
    PowerOn(m);
}

bool BuzzerSounding() {
    std::lock_guard<std::mutex> g(M().lock);
    return M().sounding;
}

}  // namespace hw
