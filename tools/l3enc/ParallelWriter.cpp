// SPDX-License-Identifier: GPL-3.0-or-later
// The writer of a parallel encode: the frames in order, each join patched in, the ancillary bits
// of each segment in the serial stream's phase.
#include "ParallelSession.h"

#include "Progress.h"

#include <algorithm>

namespace parallel {

void Parallel::handOver(Segment& s, JoinStatistics* statistics)
{
    Segment& b = *s.successor;
    if (statistics) {
        ++statistics->joins;
        statistics->distance.push_back(int(s.joinFrame - b.start));
        for (Segment* skipped = s.next; skipped != s.successor; skipped = skipped->next)
            ++statistics->superseded;
    }
    // The next segment's frames before the join are the earlier one's work.
    while (!b.frames.empty() && b.first < s.joinFrame) {
        b.frames.pop_front();
        ++b.first;
    }
    s.frames.clear();
    // It and the segments it encoded in their stead free their places.
    for (Segment* freed = &s; freed != s.successor; freed = freed->next) {
        if (freed->started)
            --m_live;
    }
    m_writerInverted = m_writerInverted != b.otherPhase;
    m_writer = s.successor;
    m_changed.notify_all();
}

void Parallel::collect(WriterBatch& batch, JoinStatistics* statistics)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Segment& s = *m_writer;
    auto writable = [&] {
        if (s.joinFrame >= 0)
            return s.joinFrame;
        if (s.reachedEnd)
            return s.last();
        return std::min(s.last(), s.searchFrom) - kMargin;
    };
    m_changed.wait_for(lock, std::chrono::milliseconds(200), [&] {
        return m_error || writable() > m_written + 16 || s.joinFrame >= 0 || s.reachedEnd;
    });
    if (m_error)
        std::rethrow_exception(m_error);
    const std::int64_t limit = writable();
    // Every frame the patch reaches into is still here: none at or after searchFrom - kMargin was
    // written before the join was decided.
    if (s.joinFrame >= 0)
        PatchJoin(s, *s.successor, s.joinFrame, m_writerInverted,
                  m_writerInverted != s.successor->otherPhase);
    while (m_written < limit && !s.frames.empty() && s.first == m_written) {
        batch.frames.push_back(std::move(s.frames.front()));
        s.frames.pop_front();
        ++s.first;
        ++m_written;
    }
    batch.inverted = m_writerInverted;
    if (s.joinFrame >= 0) {
        handOver(s, statistics);
    } else if (s.reachedEnd && s.frames.empty()) {
        batch.last = std::move(s.encoder);
        batch.done = true;
    }
    batch.tagSize = m_segments[0]->tagSize;
    batch.placeholder = m_segments[0]->placeholder;
}

std::unique_ptr<SegmentMp3Encoder> Parallel::writeJoined(StreamWriter& writer, Progress& progress,
                                                         JoinStatistics* statistics)
{
    for (;;) {
        WriterBatch batch;
        collect(batch, statistics);
        // A stream that cannot seek keeps the placeholder as it is.
        if (!writer.begun() && (!batch.frames.empty() || batch.done)) {
            batch.placeholder.resize(batch.tagSize);
            writer.begin(batch.placeholder);
        }
        if (batch.inverted) {
            for (Mp3Frame& frame : batch.frames)
                frame.invertAncillary();
        }
        writer.write(batch.frames);
        progress.update(std::min(m_totalSamples, m_samplesDone.load()));
        if (batch.done)
            return std::move(batch.last);
    }
}

} // namespace parallel
