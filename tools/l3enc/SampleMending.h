// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Samples that are no numbers, and huge ones, stop libmp3lame (an assertion in its
// psychoacoustic model or its quantisation): NaN is encoded as silence, an infinity and any
// sample beyond full scale (only floating-point formats have them) as full scale of its sign,
// as the lame command's own reader clips. Every handle on one input shares one count, and a
// sample read twice (the parallel path's segments overlap, and an attempt given up reads
// again) counts once.

#include <cstdint>
#include <map>
#include <mutex>

class MendedSamples
{
public:
    // Mends `frames` interleaved frames of `channels` samples, the input's from `firstFrame` on.
    void mend(float* samples, std::size_t frames, int channels, std::int64_t firstFrame);
    std::int64_t count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::int64_t, std::int64_t> m_counted; // frame ranges counted: first → end
    std::int64_t m_count = 0;
};
