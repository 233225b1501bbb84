// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a segment's stream may hand over to the next one's, and the patch that joins them: pure
// functions over the frames and encoder states two libmp3lame instances have recorded.

#include "LameState.h"
#include "Mp3Frames.h"

#include <cstdint>
#include <deque>
#include <vector>

// What one encoder has made: its frames and the states it had after them, numbered in the frame
// count of the serial encode.
struct FrameRun
{
    std::deque<Mp3Frame> frames; // areaStart counted over this encoder's own stream
    std::int64_t first = 0;      // the number of frames.front()
    // The states after frames digestFirst, digestFirst + 1, ...; false where none was taken.
    std::deque<std::pair<bool, LameStateDigest>> digests;
    std::int64_t digestFirst = -1;

    std::int64_t last() const { return first + std::int64_t(frames.size()); }
    const Mp3Frame* frame(std::int64_t n) const
    {
        return n >= first && n < last() ? &frames[size_t(n - first)] : nullptr;
    }
    Mp3Frame* frame(std::int64_t n)
    {
        return n >= first && n < last() ? &frames[size_t(n - first)] : nullptr;
    }
    const LameStateDigest* digest(std::int64_t n) const;
    // Appends the states after frames from, from + 1, ...; a gap starts the record afresh.
    void addDigests(std::int64_t from, const std::vector<std::pair<bool, LameStateDigest>>& states);
    // Forgets the states after frames before `n`.
    void dropDigestsBefore(std::int64_t n);
};

// Whether the state after frame `n` is worth a digest in the encoder of the segment that starts
// at `start` (-1 once the segment before has joined into it) and ends at `end`: a join is decided
// on the frames near the start, where the segment before may catch up with it, and on those past
// the end, where it catches up with the next. Further on, every kDigestStride-th frame of the
// serial count: states that have met stay the same, so a late join is only put off a little,
// and both encoders take those same frames whichever segments they are.
constexpr std::int64_t kDenseDigestFrames = 64;
constexpr std::int64_t kDigestStride = 4;
bool DigestWanted(std::int64_t n, std::int64_t start, std::int64_t end);

bool SameState(const LameStateDigest& a, const LameStateDigest& b);

// Whether frame `n` of both decodes from the same bits: header, side information and main data
// (the bits after the main data in its last byte are stuffing, and do not count).
bool SameFrame(const FrameRun& a, const FrameRun& b, std::int64_t n);

struct JoinSearch
{
    std::int64_t join = -1;  // the frame b takes over at, if one was found
    std::int64_t next = 0;   // the first frame not yet searched
    int refuted = 0;         // agreeing states followed by differing frames
    bool otherPhase = false; // b's ancillary bits alternate in the other phase than a's
};

// The first frame n in [from, to) at which b may take over from a: the states of both after
// frame n - 1 agree, and so do their frames n (a check: agreeing states make agreeing frames).
// Frames n of both must be there, for the patch.
JoinSearch FindJoin(const FrameRun& a, const FrameRun& b, std::int64_t from, std::int64_t to);

// Joins b at frame n onto a: what b's stream holds from frame n's main data on up to frame n's
// own area goes over a's bytes there, a's stream keeping what precedes (its frame n - 1's data and
// the ancillary bits drained after it and before frame n). `aInverted`, `bInverted`: whether the
// ancillary bits of a and b are in the other phase than the serial stream's (the writer inverts
// a's frames as it writes them). Nothing in a frame's header or side information changes. Throws
// std::runtime_error if a's frames n - 1 and n or b's frame n are missing, or the room is short.
void PatchJoin(FrameRun& a, const FrameRun& b, std::int64_t n, bool aInverted = false,
               bool bInverted = false);
