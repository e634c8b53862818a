// In-memory model of the panel's hardware register blocks.
//
// The panel's key click is programmed straight into the GPIO and PWM timer
// registers of the system-on-chip. On this machine those registers are a
// model: mapping a block gives a pointer to the model's words, and every
// read and write goes through the accessors below, so that the model can see
// a pin's function change and let the sound back-end start or stop a tone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hw {

// Physical base addresses of the blocks the model knows.
constexpr std::uint32_t kGpioBase = 0x56000000u;
constexpr std::uint32_t kPwmBase = 0x51000000u;

// Register offsets inside the blocks.
constexpr std::uint32_t kGPBCON = 0x10;
constexpr std::uint32_t kGPBDAT = 0x14;
constexpr std::uint32_t kTCFG0 = 0x00;
constexpr std::uint32_t kTCFG1 = 0x04;
constexpr std::uint32_t kTCON = 0x08;
constexpr std::uint32_t kTCNTB0 = 0x0C;
constexpr std::uint32_t kTCMPB0 = 0x10;

// Timer input clock of the PWM block before the prescaler, in hertz.
constexpr std::uint32_t kPwmInputClock = 33333333u;

struct RegisterBlock;

// Reserves address space for a block of `bytes` bytes (the first step of a
// mapping). Returns null when the model has no room (failure injection).
RegisterBlock* ReserveBlock(std::size_t bytes);
// Maps the block whose physical address is `phys256` * 256 into a reserved
// block. Returns false when the address is not a known block or mapping was
// made to fail.
bool MapBlock(RegisterBlock* block, std::uint32_t phys256, std::size_t bytes);
// Releases a reserved or mapped block.
void ReleaseBlock(RegisterBlock* block);

std::uint32_t Read32(const RegisterBlock* block, std::uint32_t offset);
void Write32(RegisterBlock* block, std::uint32_t offset, std::uint32_t value);

// The model's state as the hardware would see it.
struct PwmState {
    std::uint32_t tcfg0;
    std::uint32_t tcon;
    std::uint32_t tcntb0;
    std::uint32_t tcmpb0;
};
struct GpioState {
    std::uint32_t gpbcon;
    std::uint32_t gpbdat;
};
PwmState GetPwmState();
GpioState GetGpioState();

// Test hooks: the power-on value of TCFG0 (the platform's prescaler set-up),
// forced failures of the next reservation or mapping, and a reset of every
// register to its power-on value.
void SetBootPrescaler(std::uint32_t tcfg0);
void FailNextReserve();
void FailNextMap();
void ResetModel();

// True while the buzzer pin is connected to a running timer 0.
bool BuzzerSounding();

}  // namespace hw
