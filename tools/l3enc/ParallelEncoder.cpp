// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParallelEncoder.h"

#include "Failure.h"
#include "GainAnalysis.h"
#include "ParallelSession.h"
#include "PartFile.h"
#include "SegmentPlan.h"
#include "UsableCores.h"
#include "WorkerThreads.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace parallel {

// Encodes one input on several threads, or reports that the serial encoder has to do it.
// EncodeInParallel makes a fresh session for each attempt, and run starts the workers, plans
// segments for those that started, and joins their frames on the calling thread. A shortage
// anywhere in an attempt surfaces there as an exception, which leads to a retry with fewer threads
// once the part file is back to its tag.
std::optional<int> Parallel::run(PartFile& part, Progress& progress, size_t id3TagSize,
                                 JoinStatistics* statistics, int& started)
{
    GainAnalysis gain(m_input, m_model);
    WorkerThreads workers;
    // Declared after gain and workers, so it is destroyed before them on every way out, exceptions
    // included: no worker outlives the session it uses.
    struct Ender
    {
        Parallel& p;
        GainAnalysis& gain;
        WorkerThreads& workers;
        ~Ender()
        {
            gain.cancel();
            {
                // The flag is set under the mutex so that a worker that has just tested its wait
                // condition cannot miss the wake-up and block the join for good.
                std::lock_guard<std::mutex> lock(p.m_mutex);
                p.m_abort = true;
                p.m_changed.notify_all();
            }
            workers.join();
        }
    } ender{*this, gain, workers};
    // The size covers every thread's set-up plus the spare: 4 threads give 4 * 2 + 8 = 16 MiB.
    started = workers.start(m_threads, size_t(m_threads) * kSetUpBytes + kSpareBytes, [this] {
        try {
            work();
        } catch (...) {
            // An exception leaving a thread would end the process; stored instead, it is rethrown
            // by collect() on the writer's thread.
            fail(std::current_exception());
        }
    });
    // Nothing has been written yet. A lone worker still waiting for the plan is released by Ender.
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
    std::unique_ptr<SegmentMp3Encoder> last = writeJoined(writer, progress, statistics);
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

} // namespace parallel

using parallel::kFrameSamples;
using parallel::kMinParallelSeconds;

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
        // Rethrows the exception being handled, so that the clauses below can sort it by type.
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
        // Stays 0 if the attempt throws before its threads are counted, which ends the loop below.
        int started = 0;
        try {
            // Joins counted by a failed attempt must not add to the next one's.
            if (statistics)
                *statistics = {};
            parallel::Parallel session(options, input, threads, model);
            return session.run(part, progress, id3TagSize, statistics, started);
        } catch (...) {
            if (!IsShortage())
                throw;
        }
        // That attempt's threads and memory are given back; the next starts again after the
        // tag, with half the threads it could have.
        if (!part.rewind(id3TagSize))
            throw ResourceFailure(options.output, "not enough memory or threads to go on, and "
                                                  "what was written has gone out already");
        // With 8 asked for and 5 started, the next attempt has 2; if that fails too, 1 is left and
        // the loop ends.
        threads = std::min(threads, started) / 2;
    }
    return std::nullopt;
}
