// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sine tone on the desktop's sound output: ALSA's "default" device, which reaches PulseAudio or
// PipeWire where they run.

#include <QtGlobal>

// Plays the tone to its end and returns then; gives up at the first failure (no device, a device
// held by someone else, an error it cannot recover from), which may be at once. A frequency of 0,
// or one the sample rate cannot carry, is silence of that length.
void PlayTone(quint32 frequencyHz, quint32 durationMs);
