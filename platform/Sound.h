// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tones and pauses of the control program.

#include <QtGlobal>
#include <functional>

// Sounds a sine tone on the default audio device and returns when it has been heard. Without a
// usable device it waits just as long in silence, so a tune always takes its time.
void DosBeep(quint32 frequencyHz, quint32 durationMs);

// Blocks the calling thread for ms milliseconds.
void DosSleep(quint32 ms);

// Tests: a sink that receives each tone instead of playing it, called at once on the thread that
// called DosBeep. An empty sink restores the real sound. Safe to set from any thread.
using ToneSink = std::function<void(quint32 hz, quint32 ms)>;
void SetToneSink(ToneSink sink);
