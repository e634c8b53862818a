/*
 * Drives the buzzer through the register model: switching the pin to the timer output and back
 * must leave exactly one recorded sound at the timer's frequency.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/hwregs.h"

namespace {

TEST(HwRegs, BuzzerPinOnTimerOutputSoundsAtTimerFrequency) {
  ResetRegisterModel();
  volatile std::uint32_t* gpio = MapPhysicalRegisters(kGpioBase, kGpioBytes);
  volatile std::uint32_t* pwm = MapPhysicalRegisters(kPwmBase, kPwmBytes);
  ASSERT_NE(gpio, nullptr);
  ASSERT_NE(pwm, nullptr);
  EXPECT_EQ(MapPhysicalRegisters(0x12345678, 4), nullptr);
  EXPECT_EQ(MapPhysicalRegisters(kPwmBase, 4096), nullptr);
  // Offsets are in bytes but the mapping is indexed in 32-bit words, so 0x0C becomes word 3.
  pwm[0x00 / 4] = 1;       // prescaler 1
  pwm[0x0C / 4] = 16666;   // TCNTB0
  EXPECT_EQ(BuzzerFrequencyFromRegisters(), 2000u);
  TakeRecordedBuzzerSounds();
  gpio[0x10 / 4] = (gpio[0x10 / 4] & ~3u) | 2u;  // GPB0 = TOUT0
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  gpio[0x10 / 4] = (gpio[0x10 / 4] & ~3u) | 1u;  // plain output: silent
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  UnmapPhysicalRegisters(pwm);
  UnmapPhysicalRegisters(gpio);
  const auto sounds = TakeRecordedBuzzerSounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].frequencyHz, 2000u);
  // The pin stayed on the timer for at least 40 ms, which leaves 10 ms of slack.
  EXPECT_GE(sounds[0].milliseconds, 30u);
}

}  // namespace
