// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state of one parallel encode, shared by its threads under one mutex: the segments, the
// workers that encode them (ParallelWorkers.cpp) and the writer that joins their frames
// (ParallelWriter.cpp). Only ParallelEncoder.cpp uses it.

#include "CommandLine.h"
#include "InputReader.h"
#include "JoinSearch.h"
#include "Mp3Encoder.h"
#include "ParallelEncoder.h"
#include "SegmentEncoder.h"
#include "StreamWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PartFile;
class Progress;

namespace parallel {

constexpr std::int64_t kFrameSamples = 1152;
// Agreeing frames prove nothing about the state they do not show (the psychoacoustic history,
// the threshold adjustment, the quantiser's last step): a join needs the encoders' whole state
// to agree (LameState.h). An encoder ahead of the next segment by this many frames waits for it.
constexpr std::int64_t kLead = 16;
// Frames kept before a possible join: main_data_begin reaches 511 bytes back, which is more than
// 8 frames' main data areas at 32 kbps.
constexpr std::int64_t kMargin = 12;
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
    bool started = false;
    bool finished = false;        // the worker is done with it
    bool reachedEnd = false;      // it encoded to the end of the input and flushed
    bool superseded = false;      // the segment before encodes its stretch
    Segment* next = nullptr;      // the following segment of the input
    Segment* successor = nullptr; // the segment it hands over to, once decided
    std::int64_t joinFrame = -1;
    // Its ancillary bits alternate in the other phase than those of the segment before.
    bool otherPhase = false;
    std::int64_t searchFrom = 0; // no join before this frame
    bool joinedInto = false;     // the segment before has decided where it hands over to this one
    size_t tagSize = 0;
    std::vector<unsigned char> placeholder; // the first segment's info frame as it starts out
    // Of the segment that reached the end, for the info frame.
    std::unique_ptr<SegmentMp3Encoder> encoder;
    Clock::time_point began; // when its encoder had been set up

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
    Parallel(const Options& options, const InputReader& input, int threads, const Mp3Encoder& model)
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
    std::unique_ptr<SegmentMp3Encoder> writeJoined(StreamWriter& writer, Progress& progress,
                                                   JoinStatistics* statistics);
    // What the writer takes out under the lock at a time.
    struct WriterBatch
    {
        std::vector<Mp3Frame> frames;
        bool inverted = false; // their ancillary bits are in the other phase than the serial's
        bool done = false;     // the last of the stream
        std::unique_ptr<SegmentMp3Encoder> last;
        size_t tagSize = 0;
        std::vector<unsigned char> placeholder;
    };
    // Waits for frames that can be written and takes them.
    void collect(WriterBatch& batch, JoinStatistics* statistics);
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
    size_t m_firstSegments = 0;    // the segments of the plan; split() appends more
    size_t m_nextSegment = 0;      // the next of them a worker takes
    Segment* m_writer = nullptr;   // the segment being written
    bool m_writerInverted = false; // its ancillary bits are in the other phase than the serial's
    bool m_planned = false;
    std::int64_t m_written = 0; // frames handed to the writer
    size_t m_live = 0;          // segments started and not yet written
    std::exception_ptr m_error;
    std::atomic<bool> m_abort{false};
    std::atomic<std::int64_t> m_samplesDone{0};
    int m_refuted = 0; // states that agreed before frames that did not (guarded by m_mutex)
};

} // namespace parallel
