/*
 * Logs buzzer tones in a mutex-guarded list and forwards starts and stops to a player, if one is
 * set; ToneOn appends an entry and ToneOff fills in its length.
 */
#include "platform/sound.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace sound {

namespace {

constexpr std::size_t kMaxRecorded = 256;

struct Recorder {
    std::mutex lock;
    std::deque<Tone> tones;
    std::chrono::steady_clock::time_point started;
    bool on = false;
};

Recorder& R() {
    static Recorder r;
    return r;
}

// Only the pointer is kept, so the player must outlive its use here.
std::atomic<const TonePlayer*> g_player{nullptr};

}  // namespace

void SetTonePlayer(const TonePlayer* player) {
    g_player.store(player, std::memory_order_release);
}

void ToneOn(double frequency, double duty) {
    Recorder& r = R();
    {
        std::lock_guard<std::mutex> g(r.lock);
        // Trimming before the push caps the list: tone 257 pushes out tone 1.
        if (r.tones.size() == kMaxRecorded)
            r.tones.pop_front();
        r.tones.push_back({frequency, duty, {}});
        r.started = std::chrono::steady_clock::now();
        r.on = true;
    }
    // Called after the lock is released, so a slow player does not hold up RecordedTones.
    if (const TonePlayer* p = g_player.load(std::memory_order_acquire))
        p->on(frequency, duty);
}

void ToneOff() {
    if (const TonePlayer* p = g_player.load(std::memory_order_acquire))
        p->off();
    Recorder& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    // A repeated ToneOff leaves the measured length alone; the list is empty if ClearRecordedTones
    // ran during the tone.
    if (r.on && !r.tones.empty())
        r.tones.back().length = std::chrono::steady_clock::now() - r.started;
    r.on = false;
}

std::vector<Tone> RecordedTones() {
    Recorder& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    return {r.tones.begin(), r.tones.end()};
}

void ClearRecordedTones() {
    Recorder& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    r.tones.clear();
}

}  // namespace sound
