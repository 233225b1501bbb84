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
#include "StreamWriter.h"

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
constexpr size_t kStackBytes = size_t(2) << 20;
constexpr size_t kSetUpBytes = size_t(2) << 20;
constexpr size_t kSpareBytes = size_t(8) << 20;

// Whether `bytes` of address space can be had now (mapped, never touched, given back).
bool HaveRoom(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, bytes);
    return true;
}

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
    Parallel(const Options& options, const InputReader& input, int threads)
        : m_options(options), m_input(input), m_threads(threads),
          m_mono(options.mono || input.channels() == 1)
    {
        const std::int64_t inputFrames = input.frames() / kFrameSamples;
        for (const std::int64_t start : PlanSegments(inputFrames, input.sampleRate(), threads)) {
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
        m_totalSamples = input.frames();
        m_inputFrames = inputFrames;
        m_window = size_t(threads) + 2;
    }

    // `started` tells how many threads could be had.
    int run(PartFile& part, Progress& progress, size_t id3TagSize, JoinStatistics* statistics,
            int& started);

private:
    void work();
    // With the lock held: a new segment made of the end of a running one, or null. `pace` is the
    // idle thread's seconds per frame on its last segment, 0 if it has none.
    Segment* split(double pace);
    void encodeSegment(Segment& s);
    // Called with the lock held after `a` published frames; true when `a` may stop.
    bool tryJoin(Segment& a);
    void fail(std::exception_ptr error);

    const Options& m_options;
    const InputReader& m_input;
    const int m_threads;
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
    size_t m_live = 0;           // segments started and not yet written
    std::exception_ptr m_error;
    std::atomic<bool> m_abort{false};
    std::atomic<std::int64_t> m_samplesDone{0};
    int m_refuted = 0; // states that agreed before frames that did not (guarded by m_mutex)
};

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
                return m_abort || m_nextSegment >= m_firstSegments || m_live < m_window;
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

void Parallel::encodeSegment(Segment& s)
{
    if (!HaveRoom(size_t(m_threads) * kSetUpBytes + kSpareBytes))
        throw std::bad_alloc();
    // The input's own open file, read at a position of this segment's.
    std::unique_ptr<InputReader> reader = m_input.another();
    std::unique_ptr<Mp3Encoder> encoder;
    // libmp3lame's set-up is not serialised: the tables its instances share were filled by the
    // first instance, before any worker started, and each later set-up stores the same values
    // into them again, as it did while other instances were already encoding from them.
    // A millisecond each: serialised, the workers' set-ups would queue instead of overlapping.
    encoder = std::make_unique<Mp3Encoder>(*reader, m_options, true);
    const std::int64_t startSample = s.start * kFrameSamples;
    std::int64_t endSample = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        endSample = std::min(m_totalSamples, s.end * kFrameSamples);
        s.began = Clock::now();
    }
    if (startSample > 0)
        reader->seek(startSample);
    std::int64_t position = startSample;

    std::vector<float> pcm;
    std::vector<unsigned char> pending;
    std::vector<unsigned char> placeholder;
    size_t skip = 0;
    size_t tagSize = 0;
    bool tagKnown = false;
    std::int64_t areaEnd = 0;
    std::vector<Mp3Frame> ready;
    // Frames with stuffing of this instance's own would make the bytes depend on where the joins
    // fell, and those on the threads' paces.
    StuffingEraser eraser;
    std::vector<std::pair<bool, LameStateDigest>> states;
    std::int64_t statesFrom = -1;
    std::int64_t hashFrom = 0;
    std::int64_t digestStart = 0; // no longer s.start once the segment before has joined into it
    std::int64_t digestEnd = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hashFrom = s.joinedInto ? s.end : s.start;
        digestStart = s.joinedInto ? -1 : s.start;
        digestEnd = s.end;
    }
    const size_t channels = size_t(reader->channels());
    for (;;) {
        if (m_abort)
            return;
        // Past its end a frame at a time: each may be where the next segment takes over, and
        // every frame encoded after that is work thrown away.
        const size_t got =
            reader->read(pcm, position >= endSample ? size_t(kFrameSamples) : kChunkFrames);
        if (got) {
            // A frame at a time, so that the state after each frame can be taken.
            for (size_t at = 0; at < got; at += size_t(kFrameSamples)) {
                const int before = encoder->framesWritten();
                const auto out = encoder->encode(pcm.data() + at * channels,
                                                 std::min(got - at, size_t(kFrameSamples)));
                pending.insert(pending.end(), out.begin(), out.end());
                const int made = encoder->framesWritten() - before;
                const std::int64_t last = s.start + encoder->framesWritten() - 1;
                if (made > 0 && last >= hashFrom) {
                    if (statesFrom < 0)
                        statesFrom = last - made + 1;
                    for (int k = 0; k + 1 < made; ++k)
                        states.emplace_back(false, LameStateDigest{});
                    if (DigestWanted(last, digestStart, digestEnd))
                        states.emplace_back(true, encoder->stateDigest());
                    else
                        states.emplace_back(false, LameStateDigest{});
                }
            }
        } else {
            const auto out = encoder->flush();
            pending.insert(pending.end(), out.begin(), out.end());
        }
        if (got) {
            // Counted for the progress line up to where the next segment starts.
            const std::int64_t counted =
                std::max<std::int64_t>(0, std::min(position + std::int64_t(got), endSample) -
                                              std::max(position, startSample));
            position += std::int64_t(got);
            m_samplesDone += counted;
        }
        if (!tagKnown && (!pending.empty() || !got)) {
            skip = encoder->infoFrameSize();
            tagKnown = true;
        }
        // Whole frames only; the info frame placeholder each instance writes first is dropped.
        size_t at = 0;
        if (skip > 0 && pending.size() >= skip) {
            at = skip;
            tagSize = skip;
            skip = 0;
            if (s.start == 0)
                placeholder.assign(pending.begin(), pending.begin() + std::ptrdiff_t(at));
        }
        while (skip == 0 && pending.size() - at >= 4) {
            const int size = Mp3FrameSize(pending.data() + at);
            if (size <= 0)
                throw std::runtime_error("internal error: libmp3lame wrote no frame header");
            if (pending.size() - at < size_t(size))
                break;
            Mp3Frame frame;
            frame.bytes.assign(pending.begin() + std::ptrdiff_t(at),
                               pending.begin() + std::ptrdiff_t(at) + size);
            if (!ParseMp3Frame(frame))
                throw std::runtime_error("internal error: libmp3lame wrote a frame l3enc cannot "
                                         "read");
            frame.areaStart = areaEnd;
            areaEnd += frame.areaSize();
            eraser.push(std::move(frame));
            at += size_t(size);
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
        if (!got)
            eraser.finish();
        ready = eraser.take();

        std::unique_lock<std::mutex> lock(m_mutex);
        endSample = std::min(m_totalSamples, s.end * kFrameSamples);
        s.tagSize = tagSize;
        if (!placeholder.empty())
            s.placeholder = std::move(placeholder);
        for (Mp3Frame& frame : ready)
            s.frames.push_back(std::move(frame));
        s.areaEnd = areaEnd;
        if (statesFrom >= 0) {
            s.addDigests(statesFrom, states);
            states.clear();
            statesFrom = -1;
        }
        hashFrom = s.joinedInto ? s.end : s.start;
        digestStart = s.joinedInto ? -1 : s.start;
        digestEnd = s.end;
        if (!got) {
            s.reachedEnd = true;
            s.finished = true;
            s.encoder = std::move(encoder);
            m_changed.notify_all();
            return;
        }
        m_changed.notify_all();
        if (s.superseded || tryJoin(s)) {
            s.finished = true;
            m_changed.notify_all();
            return;
        }
        // Far ahead of the segment it may hand over to: wait for it rather than do its work.
        for (;;) {
            if (s.successor)
                break;
            const Segment* b = s.next;
            while (b && b->superseded)
                b = b->next;
            if (!b || !b->started || b->finished || s.last() < b->last() + kLead || m_abort ||
                s.superseded)
                break;
            m_changed.wait(lock);
            if (tryJoin(s)) {
                s.finished = true;
                m_changed.notify_all();
                return;
            }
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

int Parallel::run(PartFile& part, Progress& progress, size_t id3TagSize, JoinStatistics* statistics,
                  int& started)
{
    std::vector<std::thread> workers;
    workers.reserve(size_t(m_threads));
    struct Joiner
    {
        Parallel& p;
        std::vector<std::thread>& workers;
        ~Joiner()
        {
            p.m_abort = true;
            {
                std::lock_guard<std::mutex> lock(p.m_mutex);
                p.m_changed.notify_all();
            }
            for (std::thread& t : workers)
                t.join();
        }
    } joiner{*this, workers};
    {
        // Interrupts go to this thread; the workers inherit the blocked mask.
        InterruptBlocker block;
        // The workers allocate little, and each arena of their own would reserve 64 MiB of
        // address space.
        mallopt(M_ARENA_MAX, 1);
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            if (pthread_attr_setstacksize(&attributes, kStackBytes) == 0)
                pthread_setattr_default_np(&attributes);
            pthread_attr_destroy(&attributes);
        }
        try {
            for (int i = 0; i < m_threads; ++i) {
                if (!HaveRoom(kStackBytes + size_t(m_threads) * kSetUpBytes + kSpareBytes))
                    break;
                workers.emplace_back([this] {
                    try {
                        work();
                    } catch (...) {
                        fail(std::current_exception());
                    }
                });
            }
        } catch (const std::system_error&) {
            // Fewer threads than planned: any number of them works through the plan.
        } catch (const std::bad_alloc&) {
        }
    }
    started = int(workers.size());
    if (workers.empty())
        throw ResourceFailure(m_options.output, "cannot start a thread");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_window = workers.size() + 2;
    }

    StreamWriter writer(part, id3TagSize, m_mono);
    size_t tagSize = 0;
    std::unique_ptr<Mp3Encoder> finalEncoder;
    std::vector<unsigned char> placeholder;
    std::vector<Mp3Frame> batch;
    std::int64_t next = 0;
    for (;;) {
        bool done = false;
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
            if (s.joinFrame >= 0) {
                Segment& b = *s.successor;
                // Every frame the patch reaches into is still here: none at or after
                // searchFrom - kMargin was written before the join was decided.
                PatchJoin(s, b, s.joinFrame);
                if (statistics) {
                    ++statistics->joins;
                    statistics->distance.push_back(int(s.joinFrame - b.start));
                    for (Segment* skipped = s.next; skipped != s.successor; skipped = skipped->next)
                        ++statistics->superseded;
                }
            }
            batch.clear();
            while (next < limit && !s.frames.empty() && s.first == next) {
                batch.push_back(std::move(s.frames.front()));
                s.frames.pop_front();
                ++s.first;
                ++next;
            }
            if (s.joinFrame >= 0) {
                Segment& b = *s.successor;
                // The next segment's frames before the join are the earlier one's work.
                while (!b.frames.empty() && b.first < s.joinFrame) {
                    b.frames.pop_front();
                    ++b.first;
                }
                s.frames.clear();
                // It and the segments it encoded in their stead free their places.
                for (Segment* done = &s; done != s.successor; done = done->next) {
                    if (done->started)
                        --m_live;
                }
                m_writer = s.successor;
                m_changed.notify_all();
            } else if (s.reachedEnd && s.frames.empty()) {
                finalEncoder = std::move(s.encoder);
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
        writer.write(batch);
        progress.update(std::min(m_totalSamples, m_samplesDone.load()));
        if (done)
            break;
    }
    if (finalEncoder)
        writer.finish(finalEncoder->infoFrame());
    if (statistics)
        statistics->refuted = m_refuted;
    return int(writer.frames());
}

} // namespace

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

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

std::optional<int> EncodeInParallel(const Options& options, const InputReader& input,
                                    PartFile& part, Progress& progress, int threads,
                                    size_t id3TagSize, JoinStatistics* statistics)
{
    while (threads >= 2) {
        int started = 0;
        try {
            if (statistics)
                *statistics = {};
            Parallel parallel(options, input, threads);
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
