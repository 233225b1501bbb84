// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParallelEncoder.h"

#include "Failure.h"
#include "Interrupt.h"
#include "JoinSearch.h"
#include "Mp3Encoder.h"
#include "Mp3Frames.h"
#include "PartFile.h"
#include "Progress.h"
#include "SegmentPlan.h"
#include "SegmentEncoder.h"
#include "StreamWriter.h"
#include "GainAnalysis.h"
#include "UsableCores.h"
#include "WorkerThreads.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

constexpr std::int64_t kFrameSamples = 1152;
// Agreeing frames prove nothing about the state they do not show (the psychoacoustic history,
// the threshold adjustment, the quantiser's last step): a join needs the encoders' whole state
// to agree (LameState.h). An encoder ahead of the next segment by this many frames waits for it.
constexpr std::int64_t kLead = 16;
// Frames kept before a possible join: main_data_begin reaches 511 bytes back, which is more than
// 8 frames' main data areas at 32 kbps.
constexpr std::int64_t kMargin = 12;
constexpr size_t kChunkFrames = 4 * 1152;
constexpr int kMinParallelSeconds = 20;
// How many frames a segment must have made before its own pace counts. Cores differ in pace by
// up to half, as other threads share them.
constexpr std::int64_t kPaceFrames = 32;
using Clock = std::chrono::steady_clock;
// The end of the last segment: the input's, however long.
constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max() / (2 * kFrameSamples);

// Memory: libsndfile and libmp3lame do not all survive an allocation that fails (some dereference
// what they did not get), so no set-up of theirs is let near the limit. Each worker's stack is
// small (its deepest use, in libmp3lame, is far below 64 KiB), and its set-up goes ahead only
// while address space is left for every worker's set-up at once and some to spare.
constexpr size_t kSetUpBytes = size_t(2) << 20;
constexpr size_t kSpareBytes = size_t(8) << 20;

// Its FrameRun, like the rest but `start`, is guarded by Parallel::m_mutex.
struct Segment : FrameRun
{
    std::int64_t start = 0; // the first frame its encoder makes, in the serial frame count

    std::int64_t end = 0; // where the next segment starts (moves when the segment is split)
    std::int64_t areaEnd = 0;
    bool started = false;
    bool finished = false;        // the worker is done with it
    bool reachedEnd = false;      // it encoded to the end of the input and flushed
    bool superseded = false;      // the segment before encodes its stretch
    Segment* next = nullptr;      // the following segment of the input
    Segment* successor = nullptr; // the segment it hands over to, once decided
    std::int64_t joinFrame = -1;
    bool otherPhase = false; // its ancillary bits alternate in the other phase than its predecessor's
    std::int64_t searchFrom = 0; // no join before this frame
    bool joinedInto = false;     // the segment before has decided where it hands over to this one
    size_t tagSize = 0;
    std::vector<unsigned char> placeholder; // the first segment's info frame as it starts out
    std::unique_ptr<Mp3Encoder> encoder; // of the segment that reached the end, for the info frame
    Clock::time_point began;             // when its encoder had been set up

    // Seconds per frame so far, or `otherwise` while too few frames tell.
    double pace(Clock::time_point now, double otherwise) const
    {
        const std::int64_t made = last() - start;
        return made >= kPaceFrames
                   ? std::chrono::duration<double>(now - began).count() / double(made)
                   : otherwise;
    }
};

class Parallel
{
public:
    Parallel(const Options& options, const InputReader& input, int threads,
             const Mp3Encoder& model)
        : m_options(options), m_input(input), m_threads(threads), m_model(model),
          m_mono(options.mono || input.channels() == 1)
    {
        m_totalSamples = input.frames();
        m_inputFrames = input.frames() / kFrameSamples;
    }

    // Null where fewer than two threads could be had; `started` tells how many.
    std::optional<int> run(PartFile& part, Progress& progress, size_t id3TagSize,
                           JoinStatistics* statistics, int& started);

private:
    // The segments for `threads` threads; the workers wait for them.
    void plan(int threads);
    void work();
    // With the lock held: a new segment made of the end of a running one, or null. `pace` is the
    // idle thread's seconds per frame on its last segment, 0 if it has none.
    Segment* split(double pace);
    void encodeSegment(Segment& s);
    DigestWindow digestWindow(const Segment& s) const;
    // With the lock held: what a step of s's encoder made becomes visible.
    void publish(Segment& s, SegmentEncoder& encoder, SegmentPiece& piece);
    // With the lock held: waits while s is far ahead of the segment it may hand over to; true
    // once s has handed over.
    bool waitForNext(Segment& s, std::unique_lock<std::mutex>& lock);
    // Called with the lock held after `a` published frames; true when `a` may stop.
    bool tryJoin(Segment& a);
    void fail(std::exception_ptr error);
    // The frames in order into `writer`, until the last; the encoder that made them.
    std::unique_ptr<Mp3Encoder> writeJoined(StreamWriter& writer, Progress& progress,
                                            JoinStatistics* statistics);
    // With the lock held: the writer's segment s hands over to its successor.
    void handOver(Segment& s, JoinStatistics* statistics);

    const Options& m_options;
    const InputReader& m_input;
    const int m_threads;
    const Mp3Encoder& m_model;
    const bool m_mono;
    std::vector<std::unique_ptr<Segment>> m_segments;
    std::int64_t m_totalSamples = 0;
    std::int64_t m_inputFrames = 0; // whole frames of input
    size_t m_window = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_firstSegments = 0;  // the segments of the plan; split() appends more
    size_t m_nextSegment = 0;    // the next of them a worker takes
    Segment* m_writer = nullptr; // the segment being written
    bool m_writerInverted = false; // its ancillary bits are in the other phase than the serial's
    bool m_planned = false;
    size_t m_live = 0;           // segments started and not yet written
    std::exception_ptr m_error;
    std::atomic<bool> m_abort{false};
    std::atomic<std::int64_t> m_samplesDone{0};
    int m_refuted = 0; // states that agreed before frames that did not (guarded by m_mutex)
};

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
        const std::int64_t from = s->last() + std::int64_t(kChunkFrames / kFrameSamples) + 24;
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

void Parallel::handOver(Segment& s, JoinStatistics* statistics)
{
    Segment& b = *s.successor;
    const bool bInverted = m_writerInverted != b.otherPhase;
    // Every frame the patch reaches into is still here: none at or after searchFrom - kMargin was
    // written before the join was decided.
    PatchJoin(s, b, s.joinFrame, m_writerInverted, bInverted);
    if (statistics) {
        ++statistics->joins;
        statistics->distance.push_back(int(s.joinFrame - b.start));
        for (Segment* skipped = s.next; skipped != s.successor; skipped = skipped->next)
            ++statistics->superseded;
    }
}

std::unique_ptr<Mp3Encoder> Parallel::writeJoined(StreamWriter& writer, Progress& progress,
                                                  JoinStatistics* statistics)
{
    std::vector<Mp3Frame> batch;
    std::int64_t next = 0;
    for (;;) {
        std::unique_ptr<Mp3Encoder> last;
        bool done = false;
        bool inverted = false;
        size_t tagSize = 0;
        std::vector<unsigned char> placeholder;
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
                return m_error || writable() > next + 16 || s.joinFrame >= 0 || s.reachedEnd;
            });
            if (m_error)
                std::rethrow_exception(m_error);
            const std::int64_t limit = writable();
            if (s.joinFrame >= 0)
                handOver(s, statistics);
            batch.clear();
            while (next < limit && !s.frames.empty() && s.first == next) {
                batch.push_back(std::move(s.frames.front()));
                s.frames.pop_front();
                ++s.first;
                ++next;
            }
            inverted = m_writerInverted;
            if (s.joinFrame >= 0) {
                Segment& b = *s.successor;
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
            } else if (s.reachedEnd && s.frames.empty()) {
                last = std::move(s.encoder);
                done = true;
            }
            if (!writer.begun()) {
                tagSize = m_segments[0]->tagSize;
                placeholder = m_segments[0]->placeholder;
            }
        }
        // A stream that cannot seek keeps the placeholder as it is.
        if (!writer.begun() && (!batch.empty() || done)) {
            placeholder.resize(tagSize);
            writer.begin(placeholder);
        }
        if (inverted) {
            for (Mp3Frame& frame : batch)
                frame.invertAncillary();
        }
        writer.write(batch);
        progress.update(std::min(m_totalSamples, m_samplesDone.load()));
        if (done)
            return last;
    }
}

std::optional<int> Parallel::run(PartFile& part, Progress& progress, size_t id3TagSize,
                                 JoinStatistics* statistics, int& started)
{
    GainAnalysis gain(m_input, m_model);
    WorkerThreads workers;
    struct Ender
    {
        Parallel& p;
        GainAnalysis& gain;
        WorkerThreads& workers;
        ~Ender()
        {
            gain.cancel();
            {
                std::lock_guard<std::mutex> lock(p.m_mutex);
                p.m_abort = true;
                p.m_changed.notify_all();
            }
            workers.join();
        }
    } ender{*this, gain, workers};
    started = workers.start(m_threads, size_t(m_threads) * kSetUpBytes + kSpareBytes, [this] {
        try {
            work();
        } catch (...) {
            fail(std::current_exception());
        }
    });
    if (started < 2)
        return std::nullopt;
    {
        // The plan follows the threads that could be had.
        std::lock_guard<std::mutex> lock(m_mutex);
        plan(started);
        m_changed.notify_all();
    }
    gain.start();

    StreamWriter writer(part, id3TagSize, m_mono);
    std::unique_ptr<Mp3Encoder> last = writeJoined(writer, progress, statistics);
    if (last) {
        last->setRadioGain(gain.radioGain(writer.frames()));
        writer.finish(last->infoFrame());
    }
    if (statistics) {
        statistics->refuted = m_refuted;
        statistics->threads = started;
    }
    return int(writer.frames());
}

} // namespace

bool UseParallelPath(const InputReader& input, int threads)
{
    const int rate = input.sampleRate();
    return threads > 1 && !input.isRaw() && Mp3Encoder::OutputRateFor(rate) == rate &&
           input.frames() >= std::int64_t(kMinParallelSeconds) * rate && input.canSeekExactly();
}

namespace {

// Called in a handler: whether the exception is a thread, memory or descriptor not had.
bool IsShortage()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const ResourceFailure&) {
        return true;
    } catch (const std::system_error& e) {
        return e.code() == std::errc::resource_unavailable_try_again ||
               e.code() == std::errc::not_enough_memory;
    } catch (...) {
        return false;
    }
}

} // namespace

int UsefulThreads(const InputReader& input, int threads)
{
    const std::int64_t frames = input.frames() / kFrameSamples;
    const int cores = UsableCores();
    threads = std::clamp(threads, 1, cores);
    return int(std::min<size_t>(size_t(threads),
                                PlanSegments(frames, input.sampleRate(), threads).size()));
}

std::optional<int> EncodeInParallel(const Options& options, const InputReader& input,
                                    const Mp3Encoder& model, PartFile& part, Progress& progress,
                                    int threads, size_t id3TagSize, JoinStatistics* statistics)
{
    while (threads >= 2) {
        int started = 0;
        try {
            if (statistics)
                *statistics = {};
            Parallel parallel(options, input, threads, model);
            return parallel.run(part, progress, id3TagSize, statistics, started);
        } catch (...) {
            if (!IsShortage())
                throw;
        }
        // That attempt's threads and memory are given back; the next starts again after the
        // tag, with half the threads it could have.
        if (!part.rewind(id3TagSize))
            throw ResourceFailure(options.output, "not enough memory or threads to go on, and "
                                                  "what was written has gone out already");
        threads = std::min(threads, started) / 2;
    }
    return std::nullopt;
}
