// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleMending.h"

#include <cmath>
#include <iterator>
#include <vector>

// Repairs the samples in place without the lock, which it takes only if something was mended.
// Under the lock it counts the mended samples whose frames lie outside the ranges already counted,
// then adds this whole range to them.
void MendedSamples::mend(float* samples, std::size_t frames, int channels, std::int64_t firstFrame)
{
    const std::size_t count = frames * std::size_t(channels);
    std::vector<std::int64_t> mendedFrames;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::fabs(samples[i]) <= 1.0f) // false for NaN
            continue;
        samples[i] = std::isnan(samples[i]) ? 0.0f : std::copysign(1.0f, samples[i]);
        // One entry per sample, not per frame: two bad channels of one frame count as two.
        mendedFrames.push_back(firstFrame + std::int64_t(i / std::size_t(channels)));
    }
    if (mendedFrames.empty())
        return;

    const std::int64_t end = firstFrame + std::int64_t(frames);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::int64_t frame : mendedFrames) {
        auto after = m_counted.upper_bound(frame);
        // Ranges are half-open: 1000→2000 covers frame 1999 but not 2000.
        const bool counted = after != m_counted.begin() && std::prev(after)->second > frame;
        if (!counted)
            ++m_count;
    }
    // This range is counted now, merged with those it touches.
    std::int64_t first = firstFrame, last = end;
    // Steps back to an earlier range that reaches `first`, so 0→100 and 100→200 become 0→200 and
    // the map's ranges stay disjoint.
    auto it = m_counted.upper_bound(first);
    if (it != m_counted.begin() && std::prev(it)->second >= first)
        --it;
    while (it != m_counted.end() && it->first <= last) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = m_counted.erase(it);
    }
    m_counted.emplace(first, last);
}

std::int64_t MendedSamples::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}
