// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libmp3lame's own ReplayGain analysis (gain_analysis.c), run outside an encoder: fed the samples
// an encoder would analyse, in the same pieces, it finds the gain that encoder puts into its info
// frame.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReplayGainAnalysis ReplayGainAnalysis;

// Null without memory or at a rate the analysis does not know.
ReplayGainAnalysis* ReplayGainCreate(long rate);
void ReplayGainFree(ReplayGainAnalysis* analysis);
// One piece of samples, as the library hands them over (on its 16-bit scale, after its input
// matrix); 0 on failure.
int ReplayGainAnalyze(ReplayGainAnalysis* analysis, const float* left, const float* right,
                      size_t count, int channels);
// The radio gain in tenths of a dB, rounded as the library rounds it (0 if too short).
int ReplayGainRadio(ReplayGainAnalysis* analysis);

#ifdef __cplusplus
}
#endif
