// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One segment's encoder in a parallel encode: reads its part of the input through a handle of its
// own, encodes it a frame at a time, cuts the bytes into frames with their ancillary bits marked,
// and takes the state digests a join may be decided on. No locks: the caller publishes what each
// step made.

#include "CommandLine.h"
#include "InputReader.h"
#include "LameState.h"
#include "Mp3Frames.h"
#include "SegmentMp3Encoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

// The samples a segment's encoder reads at a time before its end.
constexpr size_t kSegmentChunk = 4 * 1152;

// Which states are worth a digest (DigestWanted): from `hashFrom` on, near `start` (-1: none)
// and past `end`.
struct DigestWindow
{
    std::int64_t hashFrom = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// What one step made.
struct SegmentPiece
{
    std::vector<Mp3Frame> frames; // final, in stream order
    std::int64_t statesFrom = -1; // the frame the first of `states` follows
    std::vector<std::pair<bool, LameStateDigest>> states;
    std::int64_t samples = 0; // of the input, encoded in this step
    bool reachedEnd = false;  // the input's end, flushed
};

class SegmentEncoder
{
public:
    // Starts at frame `start` of the serial count; `model` is set up with the same settings.
    SegmentEncoder(const InputReader& input, const Options& options, const Mp3Encoder& model,
                   std::int64_t start);

    // Encodes the next chunk, or a single frame once at `endSample`: past its end each frame may
    // be where the next segment takes over.
    SegmentPiece step(std::int64_t endSample, const DigestWindow& window);

    // The size of the info frame placeholder at the start of its stream, once known.
    size_t infoFrameSize() const { return m_infoSize; }
    // The placeholder itself, for the first segment.
    const std::vector<unsigned char>& placeholder() const { return m_placeholder; }
    std::unique_ptr<SegmentMp3Encoder> takeEncoder() { return std::move(m_encoder); }

private:
    void encodeFrames(size_t got, const DigestWindow& window, SegmentPiece& piece);
    void flush(SegmentPiece& piece);
    // The frame just made (made = how many), its drains and, if wanted, its state.
    void record(int made, const DigestWindow& window, SegmentPiece& piece, bool digests);
    void cutFrames();

    std::unique_ptr<InputReader> m_reader;
    std::unique_ptr<SegmentMp3Encoder> m_encoder;
    const std::int64_t m_start;
    std::int64_t m_position = 0;
    std::vector<float> m_pcm;
    std::vector<unsigned char> m_pending;
    std::deque<std::pair<int, int>> m_drains; // of the frames made and not yet cut
    size_t m_skip = 0;                        // the placeholder's bytes still to drop
    bool m_infoKnown = false;
    size_t m_infoSize = 0;
    std::vector<unsigned char> m_placeholder;
    std::int64_t m_areaEnd = 0;
    AncillaryBits m_ancillary;
};
