// SPDX-License-Identifier: GPL-3.0-or-later
// l3enc INPUT OUTPUT [-br BPS] [-mod 2] [-wav] [-crc] [-tfs] [-threads N]
// Reads INPUT (InputReader), encodes it (Mp3Encoder, on several cores ParallelEncoder) into a
// new file beside OUTPUT (PartFile) and puts it in place when complete; a device or FIFO is
// written in place. Exit codes: 0 done, 1 input, 2 usage, 3 output (also a thread, memory or
// descriptor that could not be had).

#include "CommandLine.h"
#include "Failure.h"
#include "InputReader.h"
#include "Interrupt.h"
#include "Mp3Encoder.h"
#if L3ENC_PARALLEL
#include "ParallelEncoder.h"
#include "UsableCores.h"
#endif
#include "PartFile.h"
#include "Progress.h"
#include "Tags.h"

#include <lame/lame.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

bool SameFile(const std::string& path, const struct stat& other)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

// OUTPUT is in place: nothing that follows may turn the success into a failure.
void Succeeded(Progress& progress, const InputReader& input, const std::string& output,
               std::int64_t frames, int mp3Frames)
{
    try {
        progress.finish(output, frames, mp3Frames);
    } catch (...) {
    }
    if (const std::int64_t mended = input.mendedSamples())
        std::fprintf(stderr,
                     "l3enc: %s: %lld samples mended: NaN encoded as silence, infinity and "
                     "beyond full scale as full scale\n",
                     input.path().c_str(), static_cast<long long>(mended));
}

void Encode(const Options& options)
{
    InputReader input(options);
    // Putting the encode in place as OUTPUT would destroy the input.
    if (SameFile(options.output, input.fileStatus()))
        throw InputFailure(options.input, "is the same file as OUTPUT " + options.output);

    Mp3Encoder encoder(input, options);
    PartFile part(options.output);
    const std::vector<unsigned char> tag = Id3v2TagOf(input);
    part.append(tag);

    Progress progress(input.frames(), input.sampleRate());
#if L3ENC_PARALLEL
    const int threads = UsefulThreads(input, options.threads > 0 ? options.threads : UsableCores());
    std::optional<int> parallelFrames;
    JoinStatistics statistics;
    // Without the library's state to compare, no join could be shown exact: serial.
    if (UseParallelPath(input, threads) && encoder.stateReadable())
        parallelFrames = EncodeInParallel(options, input, encoder, part, progress, threads,
                                          tag.size(), &statistics);
    if (parallelFrames) {
        part.commit();
        Succeeded(progress, input, options.output, input.frames(), *parallelFrames);
        // For the benchmark and the notes: how far from each nominal cut the join fell.
        if (const char* path = std::getenv("L3ENC_JOIN_STATISTICS")) {
            if (FILE* file = std::fopen(path, "a")) {
                std::fprintf(file, "joins %d superseded %d refuted %d threads %d distances",
                             statistics.joins, statistics.superseded, statistics.refuted,
                             statistics.threads);
                for (int d : statistics.distance)
                    std::fprintf(file, " %d", d);
                std::fprintf(file, "\n");
                std::fclose(file);
            }
        }
        return;
    }
#endif
    std::vector<float> pcm;
    std::int64_t done = 0;
    while (const size_t got = input.read(pcm, kSerialReadFrames)) {
        part.append(encoder.encode(pcm.data(), got));
        done += std::int64_t(got);
        progress.update(done);
    }
    part.append(encoder.flush());
    part.overwrite(tag.size(), encoder.infoFrame());
    part.commit();
    Succeeded(progress, input, options.output, done, encoder.framesWritten());
}

} // namespace

int main(int argc, char** argv)
{
    InstallInterruptHandlers();
    try {
        const CommandLine commandLine =
            ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (commandLine.action) {
        case CommandLine::Action::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("l3enc %s (LAME %s, %s)\n", L3ENC_VERSION, get_lame_version(),
                        sf_version_string());
            return 0;
        case CommandLine::Action::Encode:
            Encode(commandLine.options);
            return 0;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "l3enc: %s\n", failure.what());
        return int(failure.code());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "l3enc: %s: not enough memory to encode\n",
                     argc > 2 ? argv[2] : "l3enc");
        return int(ExitCode::Output);
    } catch (const std::system_error& e) {
        // A thread that could not be started, or another resource of the system.
        std::fprintf(stderr, "l3enc: %s: %s\n", argc > 2 ? argv[2] : "l3enc", e.what());
        return int(ExitCode::Output);
    } catch (const std::exception& e) {
        // A library failure: no OUTPUT was produced, so it is named.
        std::fprintf(stderr, "l3enc: %s: %s\n", argc > 2 ? argv[2] : "l3enc", e.what());
        return int(ExitCode::Output);
    }
    return 0;
}
