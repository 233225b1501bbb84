// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplayGain.h"

#include <stdint.h>

// clang-format off
#include <lame.h>
#include <machine.h>
#include <gain_analysis.h>
// clang-format on

#include <math.h>
#include <stdlib.h>

// Keeps the library's analysis state in one heap object behind an opaque pointer: created for a
// single rate, fed in stream order, then asked for the gain and freed.
struct ReplayGainAnalysis
{
    replaygain_t data;
};

ReplayGainAnalysis* ReplayGainCreate(long rate)
{
    ReplayGainAnalysis* analysis = calloc(1, sizeof *analysis);
    // A rate the analysis refuses ends like a failed allocation, so callers have one null to test.
    if (analysis && InitGainAnalysis(&analysis->data, rate) != INIT_GAIN_ANALYSIS_OK) {
        free(analysis);
        return NULL;
    }
    return analysis;
}

void ReplayGainFree(ReplayGainAnalysis* analysis)
{
    free(analysis);
}

int ReplayGainAnalyze(ReplayGainAnalysis* analysis, const float* left, const float* right,
                      size_t count, int channels)
{
    return AnalyzeSamples(&analysis->data, left, right, count, channels) == GAIN_ANALYSIS_OK;
}

// Ask once, after the last piece: GetTitleGain starts a new title and forgets the samples so far.
int ReplayGainRadio(ReplayGainAnalysis* analysis)
{
    // As lame.c's save_gain_values.
    const FLOAT gain = (FLOAT)GetTitleGain(&analysis->data);
    // Rounds to the nearest tenth, halves upwards: 3.26 dB gives 33, -3.25 dB gives -32.
    return NEQ(gain, GAIN_NOT_ENOUGH_SAMPLES) ? (int)floor(gain * 10.0 + 0.5) : 0;
}
