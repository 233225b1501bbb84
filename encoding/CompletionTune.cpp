// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/CompletionTune.h"

#include "platform/Sound.h"

#include <mutex>

void PlayCompletionTune()
{
    // One tune at a time: a second one waits until the first has ended, so two runs that end
    // close together play two whole tunes one after the other, never over each other.
    static std::mutex playing;
    const std::lock_guard<std::mutex> lock(playing);
    DosBeep(1100, 500);
    DosBeep(2400, 200);
    DosBeep(1000, 500);
    DosBeep(2500, 200);
}
