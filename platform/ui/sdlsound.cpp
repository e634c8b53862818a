// The buzzer's tones as a square wave through SDL audio, with
// OSTREL_SOUND=sdl or in a panel shown through SDL (OSTREL_DISPLAY=sdl).
#include "platform/ui/sdlapi.h"

#include <glob.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/sound.h"
#include "platform/ui/internal.h"

namespace ui::detail {
namespace {

// The square wave generator, read by SDL's audio thread.
std::atomic<double> g_freq{0.0};
std::atomic<double> g_duty{0.5};
std::atomic<bool> g_playing{false};
double g_phase = 0.0;  // audio thread only

void AudioCallback(void*, Uint8* stream, int len) {
    auto* out = reinterpret_cast<Sint16*>(stream);
    const int n = len / static_cast<int>(sizeof(Sint16));
    const bool playing = g_playing.load(std::memory_order_acquire);
    const double step = g_freq.load(std::memory_order_relaxed) / 44100.0;
    const double duty = g_duty.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (!playing) {
            out[i] = 0;
            continue;
        }
        out[i] = g_phase < duty ? 6000 : -6000;
        g_phase += step;
        if (g_phase >= 1.0)
            g_phase -= std::floor(g_phase);
    }
}

// Says once why the buzzer stays silent (the tones are still recorded).
void NoSound(const char* why) {
    std::fprintf(stderr, "%s: no sound device (%s): the buzzer is silent\n", program_invocation_short_name,
                 why && *why ? why : "SDL gives no reason");
}

bool WantSdlAudio() {
    const char* s = std::getenv("OSTREL_SOUND");
    if (s)
        return std::strcmp(s, "sdl") == 0;
    const char* d = std::getenv("OSTREL_DISPLAY");
    return d && std::strcmp(d, "sdl") == 0;
}

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Whether SDL's audio may find a device to play on: a sound card's playback
// device, a sound server's socket, an ALSA configuration of the system's or
// the user's (which may name devices of its own), or a driver named in
// SDL_AUDIODRIVER. Where none can exist the sound stack is not started at
// all: its start-up reads ALSA's whole configuration only to find no device,
// and the process would keep what that took.
bool SoundDeviceMayExist() {
    for (const char* name : {"SDL_AUDIODRIVER", "PULSE_SERVER", "PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "AUDIODEV"})
        if (Set(name))
            return true;
    glob_t cards{};
    const bool card = ::glob("/dev/snd/pcmC*D*p", GLOB_NOSORT, nullptr, &cards) == 0 && cards.gl_pathc > 0;
    ::globfree(&cards);
    if (card)
        return true;
    std::vector<std::string> paths = {"/dev/dsp", "/run/pulse/native", "/var/run/pulse/native", "/etc/asound.conf"};
    if (Set("XDG_RUNTIME_DIR")) {
        const std::string run = std::getenv("XDG_RUNTIME_DIR");
        paths.push_back(run + "/pulse/native");
        paths.push_back(run + "/pipewire-0");
    }
    if (Set("HOME"))
        paths.push_back(std::string(std::getenv("HOME")) + "/.asoundrc");
    for (const std::string& path : paths)
        if (Exists(path))
            return true;
    return false;
}

// Opens the audio device once, on the first tone; a machine without audio
// stays with the recorder alone, and nothing of SDL's sound stack stays
// running there (its device watch would wake the process for good).
bool EnsureAudio() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        if (!WantSdlAudio())
            return;
        if (!SoundDeviceMayExist()) {
            NoSound("no sound card and no sound server");
            return;
        }
        if (!LoadSdl())
            return;
        // SDL links the whole sound stack, whose start-up reads much of it:
        // those pages go back to the system once the device is open (what
        // the audio and window threads keep using comes back at once).
        struct PageOut {
            ~PageOut() { PageOutFilesMappedSince(FilesMappedBeforeSdl()); }
        } pageOut;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            NoSound(SDL_GetError());
            return;
        }
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = AudioCallback;
        SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (dev == 0) {
            NoSound(SDL_GetError());
            // Ends the driver's threads (the device watch among them) and
            // unloads it.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        SDL_PauseAudioDevice(dev, 0);
        ok = true;
    });
    return ok;
}

void PlayOn(double frequency, double duty) {
    if (!EnsureAudio())
        return;
    g_freq.store(frequency, std::memory_order_relaxed);
    g_duty.store(duty > 0.0 && duty < 1.0 ? duty : 0.5, std::memory_order_relaxed);
    g_playing.store(true, std::memory_order_release);
}

void PlayOff() {
    g_playing.store(false, std::memory_order_release);
}

constexpr sound::TonePlayer kSdlPlayer{PlayOn, PlayOff};

}  // namespace

void InstallSdlSound() {
    sound::SetTonePlayer(&kSdlPlayer);
}

}  // namespace ui::detail
