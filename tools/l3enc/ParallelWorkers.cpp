// SPDX-License-Identifier: GPL-3.0-or-later
// The workers of a parallel encode: which segment each takes, its encode, and where it hands
// over to the next.
#include "ParallelSession.h"

#include "SegmentPlan.h"
#include "WorkerThreads.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace parallel {

void Parallel::plan(int threads)
{
    for (const std::int64_t start : PlanSegments(m_inputFrames, m_input.sampleRate(), threads)) {
        auto segment = std::make_unique<Segment>();
        segment->start = segment->first = start;
        m_segments.push_back(std::move(segment));
    }
    m_segments.front()->joinedInto = true;
    for (size_t k = 0; k < m_segments.size(); ++k) {
        m_segments[k]->end = k + 1 < m_segments.size() ? m_segments[k + 1]->start : kNoEnd;
        m_segments[k]->searchFrom = m_segments[k]->end + 1;
        m_segments[k]->next = k + 1 < m_segments.size() ? m_segments[k + 1].get() : nullptr;
    }
    m_writer = m_segments.front().get();
    m_firstSegments = m_segments.size();
    m_window = size_t(threads) + 2;
    m_planned = true;
}

void Parallel::fail(std::exception_ptr error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_error)
        m_error = error;
    m_abort = true;
    m_changed.notify_all();
}

void Parallel::work()
{
    double pace = 0;
    for (;;) {
        Segment* segment = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Never further ahead of the writer than the window: memory stays bounded.
            m_changed.wait(lock, [&] {
                return m_abort ||
                       (m_planned && (m_nextSegment >= m_firstSegments || m_live < m_window));
            });
            if (m_abort)
                return;
            if (m_nextSegment < m_firstSegments)
                segment = m_segments[m_nextSegment++].get();
            else if (!(segment = split(pace)))
                return;
            if (segment->started) {
                m_error = std::make_exception_ptr(
                    std::logic_error("internal error: a segment was taken twice"));
                m_abort = true;
                m_changed.notify_all();
                return;
            }
            segment->started = true;
            ++m_live;
        }
        try {
            encodeSegment(*segment);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        pace = segment->pace(Clock::now(), pace);
    }
}

Segment* Parallel::split(double idlePace)
{
    const Clock::time_point now = Clock::now();
    // Paces not known yet count as the mean of those known.
    double known = 0;
    int count = 0;
    for (Segment* s = m_segments.front().get(); s; s = s->next) {
        if (s->started && !s->finished && s->last() - s->start >= kPaceFrames) {
            known += s->pace(now, 0);
            ++count;
        }
    }
    const double usual = count > 0 ? known / count : idlePace > 0 ? idlePace : 1.0;
    std::vector<RunningSegment> running;
    std::vector<Segment*> candidates;
    for (Segment* s = m_segments.front().get(); s; s = s->next) {
        if (!s->started || s->finished || s->superseded)
            continue;
        // The encoder is ahead of what it has published by what it has read and what its
        // stuffing eraser holds back.
        const std::int64_t from = s->last() + std::int64_t(kSegmentChunk / kFrameSamples) + 24;
        running.push_back(
            {from, std::min(s->end, m_inputFrames), s->next != nullptr, s->pace(now, usual)});
        candidates.push_back(s);
    }
    const std::optional<Split> chosen = ChooseSplit(running, idlePace, usual);
    if (!chosen)
        return nullptr;
    Segment* victim = candidates[chosen->victim];
    auto segment = std::make_unique<Segment>();
    segment->start = segment->first = chosen->start;
    segment->end = victim->end;
    segment->searchFrom = segment->end + 1;
    segment->next = victim->next;
    victim->end = chosen->start;
    victim->searchFrom = chosen->start + 1;
    victim->next = segment.get();
    m_segments.push_back(std::move(segment));
    return m_segments.back().get();
}

DigestWindow Parallel::digestWindow(const Segment& s) const
{
    // No longer from s.start once the segment before has joined into it.
    return {s.joinedInto ? s.end : s.start, s.joinedInto ? -1 : s.start, s.end};
}

void Parallel::publish(Segment& s, SegmentEncoder& encoder, SegmentPiece& piece)
{
    s.tagSize = encoder.infoFrameSize();
    if (s.placeholder.empty() && !encoder.placeholder().empty())
        s.placeholder = encoder.placeholder();
    for (Mp3Frame& frame : piece.frames)
        s.frames.push_back(std::move(frame));
    if (piece.statesFrom >= 0)
        s.addDigests(piece.statesFrom, piece.states);
    m_samplesDone += piece.samples;
}

bool Parallel::waitForNext(Segment& s, std::unique_lock<std::mutex>& lock)
{
    // Far ahead of the segment it may hand over to: wait for it rather than do its work.
    for (;;) {
        if (s.successor)
            return false;
        const Segment* b = s.next;
        while (b && b->superseded)
            b = b->next;
        if (!b || !b->started || b->finished || s.last() < b->last() + kLead || m_abort ||
            s.superseded)
            return false;
        m_changed.wait(lock);
        if (tryJoin(s))
            return true;
    }
}

void Parallel::encodeSegment(Segment& s)
{
    if (!HaveRoom(size_t(m_threads) * kSetUpBytes + kSpareBytes))
        throw std::bad_alloc();
    SegmentEncoder encoder(m_input, m_options, m_model, s.start);
    std::int64_t endSample = 0;
    DigestWindow window;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        endSample = std::min(m_totalSamples, s.end * kFrameSamples);
        window = digestWindow(s);
        s.began = Clock::now();
    }
    for (;;) {
        if (m_abort)
            return;
        SegmentPiece piece = encoder.step(endSample, window);
        std::unique_lock<std::mutex> lock(m_mutex);
        publish(s, encoder, piece);
        endSample = std::min(m_totalSamples, s.end * kFrameSamples);
        window = digestWindow(s);
        if (piece.reachedEnd) {
            s.reachedEnd = true;
            s.finished = true;
            s.encoder = encoder.takeEncoder();
            m_changed.notify_all();
            return;
        }
        m_changed.notify_all();
        if (s.superseded || tryJoin(s) || waitForNext(s, lock)) {
            s.finished = true;
            m_changed.notify_all();
            return;
        }
    }
}

bool Parallel::tryJoin(Segment& a)
{
    for (Segment* next = a.next; next; next = next->next) {
        Segment& b = *next;
        if (b.superseded)
            continue;
        a.searchFrom = std::max(a.searchFrom, b.start + 1);
        const std::int64_t bLimit = b.joinFrame >= 0 ? b.joinFrame : b.last();
        // Where b hands over already, its own join patches up to kMargin frames before that:
        // those must stay b's.
        const std::int64_t lastCandidate = b.joinFrame >= 0 ? b.joinFrame - kMargin : kNoEnd;
        const std::int64_t available = std::min(a.last(), bLimit);
        const JoinSearch found =
            FindJoin(a, b, a.searchFrom, std::min(available, lastCandidate + 1));
        m_refuted += found.refuted;
        a.searchFrom = found.next;
        // Its states before the search are needed no more, unless the segment before may still
        // join into it.
        if (a.joinedInto)
            a.dropDigestsBefore(a.searchFrom - 1);
        if (found.join >= 0) {
            a.joinFrame = found.join;
            a.successor = &b;
            b.otherPhase = found.otherPhase;
            b.joinedInto = true;
            // b's frames before the join are dropped: its own join comes after the frames that
            // one patches.
            b.searchFrom = std::max(b.searchFrom, found.join + kMargin);
            return true;
        }
        // Past everything the next segment has, or will have, to offer: encode its stretch.
        const bool bDone = b.joinFrame >= 0 || b.reachedEnd;
        if (bDone && (a.last() >= bLimit || a.searchFrom > lastCandidate)) {
            b.superseded = true;
            b.joinedInto = true;
            continue;
        }
        return false;
    }
    return false;
}

} // namespace parallel
