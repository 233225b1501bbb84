// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bit-rate table of the slider: 14 positions, the 14 MPEG-1 Layer III rates.

#include <optional>

inline constexpr int BitRatePositions = 14;

struct BitRateChoice
{
    int bitRate;  // kbps
    int position; // where the slider must stand for it (moved by the clamps)
};

// Mode index 0 ("Stereo") clamps the low end to 64 kbps, index 1 ("Mono") the top to 256 kbps;
// any other index clamps nothing. Nothing for a position outside 0..13.
std::optional<BitRateChoice> BitRateForPosition(int position, int modeIndex);
