#include "platform/hwregs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The model: plain words, written by the program through the mapping and read
// by the sampler, hence atomic.
std::atomic<std::uint32_t> g_gpio[kGpioBytes / 4];
std::atomic<std::uint32_t> g_pwm[kPwmBytes / 4];
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

constexpr std::size_t kGpbcon = 0x10 / 4;
constexpr std::size_t kTcfg0 = 0x00 / 4;
constexpr std::size_t kTcntb0 = 0x0C / 4;

std::mutex g_lock;
std::condition_variable g_cv;
int g_gpioMaps = 0;
bool g_samplerRunning = false;
BuzzerSink g_sink;
std::vector<BuzzerSound> g_recorded;

void Emit(const BuzzerSound& s) {
  BuzzerSink sink;
  {
    std::lock_guard lock(g_lock);
    sink = g_sink;
    if (!sink && s.milliseconds) g_recorded.push_back(s);
  }
  if (sink) sink(s);
}

void Sampler() {
  using Clock = std::chrono::steady_clock;
  bool on = false;
  unsigned freq = 0;
  Clock::time_point since;
  std::unique_lock lock(g_lock);
  while (g_gpioMaps > 0) {
    lock.unlock();
    const bool nowOn = (g_gpio[kGpbcon].load(std::memory_order_relaxed) & 3u) == 2u;
    if (nowOn != on) {
      on = nowOn;
      if (on) {
        since = Clock::now();
        freq = BuzzerFrequencyFromRegisters();
        Emit({freq, 0});
      } else {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
        Emit({freq, static_cast<unsigned>(ms > 0 ? ms : 1)});
      }
    }
    lock.lock();
    g_cv.wait_for(lock, std::chrono::milliseconds(on ? 1 : 2));
  }
  if (on) {
    lock.unlock();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    Emit({freq, static_cast<unsigned>(ms > 0 ? ms : 1)});
    lock.lock();
  }
  g_samplerRunning = false;
  g_cv.notify_all();
}

}  // namespace

volatile std::uint32_t* MapPhysicalRegisters(std::uint32_t physical, std::size_t bytes) {
  if (physical == kGpioBase && bytes <= kGpioBytes) {
    std::unique_lock lock(g_lock);
    if (g_gpioMaps++ == 0) {
      g_cv.wait(lock, [] { return !g_samplerRunning; });
      g_samplerRunning = true;
      std::thread(Sampler).detach();
    }
    return reinterpret_cast<volatile std::uint32_t*>(g_gpio);
  }
  if (physical == kPwmBase && bytes <= kPwmBytes) return reinterpret_cast<volatile std::uint32_t*>(g_pwm);
  return nullptr;
}

void UnmapPhysicalRegisters(volatile std::uint32_t* mapped) {
  if (mapped != reinterpret_cast<volatile std::uint32_t*>(g_gpio)) return;
  std::unique_lock lock(g_lock);
  if (g_gpioMaps > 0 && --g_gpioMaps == 0) {
    g_cv.notify_all();
    g_cv.wait(lock, [] { return !g_samplerRunning; });
  }
}

void ResetRegisterModel() {
  for (auto& r : g_gpio) r.store(0);
  for (auto& r : g_pwm) r.store(0);
}

unsigned BuzzerFrequencyFromRegisters() {
  const std::uint32_t prescaler = g_pwm[kTcfg0].load() & 0xFF;
  const std::uint32_t count = g_pwm[kTcntb0].load() & 0xFFFF;
  if (count == 0) return 0;
  return kPclkHz / (prescaler + 1) / count;
}

void SetBuzzerSink(BuzzerSink sink) {
  std::lock_guard lock(g_lock);
  g_sink = std::move(sink);
}

std::vector<BuzzerSound> TakeRecordedBuzzerSounds() {
  std::lock_guard lock(g_lock);
  std::vector<BuzzerSound> out;
  out.swap(g_recorded);
  return out;
}
