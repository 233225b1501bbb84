// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentEncoder.h"

#include "JoinSearch.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Samples per channel in a frame; turns frame numbers such as `start` into positions in the input.
constexpr std::int64_t kFrameSamples = 1152;

} // namespace

// The reader has to be initialised before the encoder, which is built from it; the order of the
// members in the class ensures that.
SegmentEncoder::SegmentEncoder(const InputReader& input, const Options& options,
                               const Mp3Encoder& model, std::int64_t start)
    : m_reader(input.another()),
      m_encoder(std::make_unique<SegmentMp3Encoder>(*m_reader, options, model)), m_start(start),
      m_position(start * kFrameSamples)
{
    if (m_position > 0)
        m_reader->seek(m_position);
}

void SegmentEncoder::record(int made, const DigestWindow& window, SegmentPiece& piece, bool digests)
{
    if (made == 0)
        return;
    // Each frame's drains are read right after it: a frame a call.
    if (made > 1)
        throw std::runtime_error("internal error: libmp3lame made two frames of one frame's input");
    m_drains.push_back(m_encoder->lastDrains());
    // framesWritten() counts from this instance's start: with m_start 100 and three frames
    // written, the last is frame 102 of the serial count.
    const std::int64_t last = m_start + m_encoder->framesWritten() - 1;
    if (!digests || last < window.hashFrom)
        return;
    // From here on each frame adds one entry, so states[i] belongs to frame statesFrom + i. Frames
    // without a wanted digest add a blank one to keep that numbering.
    if (piece.statesFrom < 0)
        piece.statesFrom = last;
    if (DigestWanted(last, window.start, window.end))
        piece.states.emplace_back(true, m_encoder->stateDigest());
    else
        piece.states.emplace_back(false, LameStateDigest{});
}

void SegmentEncoder::encodeFrames(size_t got, const DigestWindow& window, SegmentPiece& piece)
{
    const size_t channels = size_t(m_reader->channels());
    // `at` counts samples per channel, hence the factor for the interleaved buffer. The last piece
    // may be shorter than a frame.
    for (size_t at = 0; at < got; at += size_t(kFrameSamples)) {
        const int before = m_encoder->framesWritten();
        const auto out = m_encoder->encode(m_pcm.data() + at * channels,
                                           std::min(got - at, size_t(kFrameSamples)));
        m_pending.insert(m_pending.end(), out.begin(), out.end());
        record(m_encoder->framesWritten() - before, window, piece, true);
    }
}

void SegmentEncoder::flush(SegmentPiece& piece)
{
    int left = m_encoder->flushBegin();
    if (left < 0)
        throw std::runtime_error("internal error: libmp3lame cannot flush a frame at a time");
    // Never consulted: record() gets digests = false, as flushed frames offer no state to join on.
    const DigestWindow none;
    while (left > 0) {
        const int before = m_encoder->framesWritten();
        const auto out = m_encoder->flushFrame();
        m_pending.insert(m_pending.end(), out.begin(), out.end());
        const int made = m_encoder->framesWritten() - before;
        record(made, none, piece, false);
        // Only frames really made count down; each has left its drains in m_drains for
        // cutFrames().
        left -= made;
    }
    int tailBits = 0;
    const auto out = m_encoder->flushEnd(tailBits);
    m_pending.insert(m_pending.end(), out.begin(), out.end());
    cutFrames();
    // After the flush every byte must belong to a whole frame and every pair of drains to one of
    // those frames.
    if (!m_pending.empty() || !m_drains.empty())
        throw std::runtime_error("internal error: libmp3lame's last frame is incomplete");
    m_ancillary.finish(tailBits);
}

void SegmentEncoder::cutFrames()
{
    if (!m_infoKnown && !m_pending.empty()) {
        // Asked once, when the first bytes are there; a size of 0 means nothing is skipped.
        m_skip = m_infoSize = m_encoder->infoFrameSize();
        m_infoKnown = true;
    }
    // Whole frames only; the info frame placeholder each instance writes first is dropped.
    size_t at = 0;
    if (m_skip > 0) {
        if (m_pending.size() < m_skip)
            return;
        if (m_start == 0)
            m_placeholder.assign(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_skip));
        at = m_skip;
        m_skip = 0;
    }
    // Four bytes make a frame header, the least Mp3FrameSize() needs to tell the size.
    while (m_pending.size() - at >= 4) {
        const int size = Mp3FrameSize(m_pending.data() + at);
        if (size <= 0)
            throw std::runtime_error("internal error: libmp3lame wrote no frame header");
        if (m_pending.size() - at < size_t(size))
            break;
        Mp3Frame frame;
        frame.bytes.assign(m_pending.begin() + std::ptrdiff_t(at),
                           m_pending.begin() + std::ptrdiff_t(at) + size);
        if (!ParseMp3Frame(frame) || m_drains.empty())
            throw std::runtime_error("internal error: libmp3lame wrote a frame l3enc cannot read");
        // The frames' areas are laid end to end, apart from the headers between them, so each
        // starts where the previous one ended.
        frame.areaStart = m_areaEnd;
        m_areaEnd += frame.areaSize();
        // Drains were queued in the order the frames were made, which is the order of their bytes;
        // the front pair is this frame's.
        const auto [before, after] = m_drains.front();
        m_drains.pop_front();
        m_ancillary.push(std::move(frame), before, after);
        at += size_t(size);
    }
    // An incomplete frame stays at the front for the bytes of the next call.
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(at));
}

// Reads a chunk, encodes it frame by frame while record() collects drains and digests, then cuts
// the pending bytes into frames; a read of nothing means the input's end and flushes instead. The
// frames returned may lag behind the samples encoded.
SegmentPiece SegmentEncoder::step(std::int64_t endSample, const DigestWindow& window)
{
    SegmentPiece piece;
    const size_t got =
        m_reader->read(m_pcm, m_position >= endSample ? size_t(kFrameSamples) : kSegmentChunk);
    if (got) {
        encodeFrames(got, window, piece);
        // Counted for the progress line up to where the next segment starts.
        piece.samples = std::max<std::int64_t>(
            0, std::min(m_position + std::int64_t(got), endSample) - m_position);
        // Advances by all that was read, even past endSample, which makes the next step read a
        // single frame.
        m_position += std::int64_t(got);
        cutFrames();
    } else {
        flush(piece);
        piece.reachedEnd = true;
    }
    piece.frames = m_ancillary.take();
    return piece;
}
