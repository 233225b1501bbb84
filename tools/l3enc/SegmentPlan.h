// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How one input is shared out among the threads of a parallel encode: the segments it is cut
// into at the start, and where a thread that has run out of work cuts the end off a running one.
// Pure functions of frame counts and paces.

#include <cstdint>
#include <optional>
#include <vector>

// 44.1 kHz frames at any Layer III rate are padded in a pattern that repeats after 49 frames;
// libmp3lame starts the pattern afresh in every instance, so segments start at its multiples.
constexpr std::int64_t kPaddingPeriod = 49;

// The first frames of the segments `inputFrames` whole frames at `rate` are cut into for
// `threads` threads: a whole number per thread, each at the padding period nearest to an even
// share, the last one longer by the expected run-on of the others, so they end close together;
// no shorter than the catching up needs, no longer than memory allows. The first is 0.
std::vector<std::int64_t> PlanSegments(std::int64_t inputFrames, int rate, int threads);

// A segment being encoded, as a thread without work sees it.
struct RunningSegment
{
    std::int64_t from = 0; // the first frame it could still give away
    std::int64_t end = 0;  // where its stretch ends
    bool hasNext = false;  // it runs on past `end` into a following segment
    double pace = 0;       // its seconds per frame
};

struct Split
{
    size_t victim = 0;      // the index of the segment that gives away its end
    std::int64_t start = 0; // the first frame of the new segment
};

// The piece a thread whose pace is `idlePace` (seconds per frame, 0 if it has none) takes: the
// end of the segment expected to finish last, cut where both should finish together, at a
// multiple of the padding period, if that makes the last one finish sooner.
std::optional<Split> ChooseSplit(const std::vector<RunningSegment>& running, double idlePace,
                                 double usualPace);
