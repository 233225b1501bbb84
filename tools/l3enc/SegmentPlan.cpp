// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentPlan.h"

#include <algorithm>

namespace {

constexpr std::int64_t kFrameSamples = 1152;
// Segment lengths in seconds: long enough that the next encoder has mostly caught up before the
// end, short enough that memory stays bounded whatever the length of the input. A short input
// gets a segment per thread: a thread left without one would split a segment at once, without
// knowing the paces, into pieces less even than the plan's.
constexpr int kMinSegmentSeconds = 3;
constexpr int kMaxSegmentSeconds = 30;
// A thread without work takes the end of the segment that is expected to finish last, if that
// end is at least this long. Even a short piece shortens the wait for the slowest thread (a busy
// core's); where the earlier encoder has not caught up within it, that one simply encodes it.
constexpr std::int64_t kMinSplitFrames = kPaddingPeriod;
// What the plan and the splits expect: the frames a segment encodes past its end until the next
// one's state has met its own (the join statistics: a median of 46, mostly 20 to 130), and what
// a new worker's set-up costs.
constexpr double kExpectedRunOnFrames = 50;
constexpr double kSetUpSeconds = 0.002;

std::int64_t NearestPeriod(std::int64_t frame)
{
    return (frame + kPaddingPeriod / 2) / kPaddingPeriod * kPaddingPeriod;
}

} // namespace

std::vector<std::int64_t> PlanSegments(std::int64_t inputFrames, int rate, int threads)
{
    const std::int64_t minLength = kMinSegmentSeconds * std::int64_t(rate) / kFrameSamples;
    const std::int64_t maxLength = kMaxSegmentSeconds * std::int64_t(rate) / kFrameSamples;
    const std::int64_t t = std::max(1, threads);
    std::int64_t count = t * ((inputFrames + t * maxLength - 1) / (t * maxLength));
    count = std::clamp<std::int64_t>(count, 1, std::max<std::int64_t>(1, inputFrames / minLength));
    // Every segment but the last runs on past its end: each of them is shorter by that.
    const std::int64_t shared =
        std::max<std::int64_t>(inputFrames / 2, inputFrames - std::int64_t(kExpectedRunOnFrames));
    std::vector<std::int64_t> starts;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t start = NearestPeriod(k * shared / count);
        if (k > 0 && (start <= starts.back() || start + kPaddingPeriod >= inputFrames))
            continue;
        starts.push_back(start);
    }
    return starts;
}

std::optional<Split> ChooseSplit(const std::vector<RunningSegment>& running, double idlePace,
                                 double usualPace)
{
    const double newPace = idlePace > 0 ? idlePace : usualPace;
    // The running segment expected to finish last, at its own pace: a thread on a busy core must
    // not hold up all the others.
    std::optional<size_t> victim;
    double latest = 0;
    double runOn = 0; // past the victim's end, into its successor if it has one
    for (size_t k = 0; k < running.size(); ++k) {
        const RunningSegment& s = running[k];
        if (s.end - s.from <= kMinSplitFrames)
            continue;
        const double sRunOn = s.hasNext ? kExpectedRunOnFrames : 0;
        const double finish = (double(s.end - s.from) + sRunOn) * s.pace;
        if (finish > latest) {
            latest = finish;
            victim = k;
            runOn = sRunOn;
        }
    }
    if (!victim)
        return std::nullopt;
    const RunningSegment& v = running[*victim];
    // The cut where both are expected to finish together: the victim then runs on into the new
    // segment, which takes over the victim's run-on past its old end.
    const double balanced = ((double(v.end) + runOn) * newPace + kSetUpSeconds +
                             (double(v.from) - kExpectedRunOnFrames) * v.pace) /
                            (v.pace + newPace);
    std::int64_t start = NearestPeriod(std::clamp(std::int64_t(balanced), v.from, v.end));
    if (start <= v.from)
        start += kPaddingPeriod;
    if (v.end - start < kMinSplitFrames)
        start -= kPaddingPeriod;
    if (start <= v.from || v.end - start < kMinSplitFrames)
        return std::nullopt;
    const double after = std::max((double(start - v.from) + kExpectedRunOnFrames) * v.pace,
                                  kSetUpSeconds + (double(v.end - start) + runOn) * newPace);
    if (after >= latest)
        return std::nullopt;
    return Split{*victim, start};
}
