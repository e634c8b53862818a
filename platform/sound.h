// Sound back-end of the buzzer model.
//
// The register model calls ToneOn when the buzzer pin starts following the
// running PWM timer and ToneOff when it stops. Every tone is recorded (tests
// read the record); a player installed by the window layer also plays it
// (as a square wave through SDL audio with OSTREL_SOUND=sdl, or in a panel
// shown through SDL, OSTREL_DISPLAY=sdl).
#pragma once

#include <chrono>
#include <vector>

namespace sound {

struct Tone {
    double frequency;                            // hertz
    double duty;                                 // 0..1
    std::chrono::steady_clock::duration length;  // zero while still sounding
};

void ToneOn(double frequency, double duty);
void ToneOff();

// Plays the tones besides recording them; null: record only.
struct TonePlayer {
    void (*on)(double frequency, double duty);
    void (*off)();
};
void SetTonePlayer(const TonePlayer* player);

// The recorded tones, oldest first (at most the last 256).
std::vector<Tone> RecordedTones();
void ClearRecordedTones();

}  // namespace sound
