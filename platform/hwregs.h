// The register blocks of the panel's system-on-chip that the program writes
// directly (the buzzer's GPIO pin and PWM timer), as an in-memory model: a
// mapping gives a pointer to the model's words instead of the hardware.
// While the GPIO block is mapped, a sampler watches the buzzer pin: when pin
// GPB0 is switched to the timer output (function 2) the buzzer sounds at the
// timer-0 frequency, and each sound goes to the sound sink (a recorder unless
// a back-end installs its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr std::uint32_t kGpioBase = 0x56000000;
constexpr std::uint32_t kPwmBase = 0x51000000;
constexpr std::uint32_t kGpioBytes = 272;
constexpr std::uint32_t kPwmBytes = 68;
constexpr std::uint32_t kPclkHz = 66'666'666;  // the peripheral clock the timers count

// A pointer to the model of the block at that physical address (the start of
// a known block, at most its size), or null.
volatile std::uint32_t* MapPhysicalRegisters(std::uint32_t physical, std::size_t bytes);
void UnmapPhysicalRegisters(volatile std::uint32_t* mapped);
// Sets every register of both blocks to 0 (tests).
void ResetRegisterModel();

// The frequency the buzzer sounds at with the present timer settings
// (0 when the timer is not programmed).
unsigned BuzzerFrequencyFromRegisters();

struct BuzzerSound {
  unsigned frequencyHz;
  unsigned milliseconds;
};
// Where sounds go: called on the sampler thread when the buzzer starts
// (milliseconds 0) and when it stops (with its length).
using BuzzerSink = std::function<void(const BuzzerSound&)>;
void SetBuzzerSink(BuzzerSink sink);  // empty: the recorder
// The recorder: every sound that ended since the last take.
std::vector<BuzzerSound> TakeRecordedBuzzerSounds();
