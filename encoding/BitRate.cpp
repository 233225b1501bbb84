// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/BitRate.h"

namespace {
// The step doubles after positions 4 and 8, from 8 to 16 to 32 kbps: 4 gives 64, 5 gives 80, 9
// gives 160.
int unclampedRate(int position)
{
    if (position <= 4)
        return (position + 4) * 8;
    if (position <= 8)
        return position * 16;
    if (position <= 12)
        return (position - 4) * 32;
    return 320;
}
} // namespace

std::optional<BitRateChoice> BitRateForPosition(int position, int modeIndex)
{
    if (position < 0 || position >= BitRatePositions)
        return std::nullopt;
    // Position 4 is where the table itself gives 64, so rate and slider agree.
    if (modeIndex == 0 && position < 4)
        return BitRateChoice{64, 4};
    if (modeIndex == 1 && position == 13)
        return BitRateChoice{256, 12};
    return BitRateChoice{unclampedRate(position), position};
}
