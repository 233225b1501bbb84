// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Tone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

constexpr unsigned Rate = 48000;
constexpr double Amplitude = 0.3 * 32767;
// Ramps at both ends keep the speaker from clicking when the tone starts and stops.
constexpr std::uint64_t FadeFrames = Rate * 5 / 1000;
constexpr unsigned LatencyUs = 100000;
constexpr int MaxRecoveries = 8;

// ALSA reports every failure (no card, no server) on stderr by default; a missing device is an
// expected condition here and is answered by silence.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser
{
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

} // namespace

void PlayTone(quint32 frequencyHz, quint32 durationMs)
{
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(IgnoreAlsaError); });

    snd_pcm_t* raw = nullptr;
    // Opened non-blocking so that a device held by someone else fails at once instead of hanging.
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return;
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
    if (snd_pcm_nonblock(pcm.get(), 0) < 0)
        return;
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, Rate, 1,
                           LatencyUs) < 0)
        return;

    const std::uint64_t frames = std::uint64_t(Rate) * durationMs / 1000;
    const std::uint64_t fade = std::min(FadeFrames, frames / 2);
    // A frequency the sample rate cannot carry would alias into a different pitch: stay silent.
    const bool audible = frequencyHz > 0 && frequencyHz < Rate / 2;
    const double step = 2 * std::numbers::pi * frequencyHz / Rate;

    std::array<std::int16_t, 1024> block;
    int recoveries = 0;
    for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t count = std::min<std::uint64_t>(block.size(), frames - done);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t n = done + i;
            double gain = 1.0;
            if (n < fade)
                gain = double(n) / fade;
            else if (frames - 1 - n < fade)
                gain = double(frames - 1 - n) / fade;
            block[i] = audible ? std::int16_t(std::lround(Amplitude * gain *
                                                          std::sin(step * double(n % Rate))))
                               : 0;
        }
        std::uint64_t written = 0;
        while (written < count) {
            const snd_pcm_sframes_t n =
                snd_pcm_writei(pcm.get(), block.data() + written, count - written);
            if (n < 0) {
                if (++recoveries > MaxRecoveries || snd_pcm_recover(pcm.get(), int(n), 1) < 0)
                    return;
                continue;
            }
            written += std::uint64_t(n);
        }
        done += count;
    }
    snd_pcm_drain(pcm.get());
}
