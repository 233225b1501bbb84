// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Sound.h"

#include "system/Tone.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex SinkMutex;
ToneSink Sink;
} // namespace

void DosBeep(quint32 frequencyHz, quint32 durationMs)
{
    ToneSink sink;
    {
        std::lock_guard lock(SinkMutex);
        sink = Sink;
    }
    if (sink) {
        sink(frequencyHz, durationMs);
        return;
    }
    if (durationMs == 0)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
    PlayTone(frequencyHz, durationMs);
    // After a failure, or on a device that swallows samples at once, the tone still lasts.
    std::this_thread::sleep_until(end);
}

void DosSleep(quint32 ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetToneSink(ToneSink sink)
{
    std::lock_guard lock(SinkMutex);
    Sink = std::move(sink);
}
