// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One input encoded on several cores: the input is cut into segments that start at multiples of
// 49 frames (where the padding pattern of a 44.1 kHz stream repeats, so every frame keeps the
// serial encode's size); each segment is encoded by a libmp3lame instance of its own, reading its
// part through a libsndfile handle of its own. A segment runs on past its end until its encoder's
// whole state (LameState.h) is the state the next segment's fresh encoder has after the same
// frame; from there on both make the same frames, so the next segment takes over and the joined
// stream decodes to the serial encode's samples. Where the states never meet, the earlier
// segment simply goes on, encoding that stretch serially. The handles all read the input's one
// open file.

#include "CommandLine.h"
#include "InputReader.h"

#include <cstdint>
#include <optional>
#include <vector>

class PartFile;
class Progress;

class Mp3Encoder;

// The threads that can help to encode `input` when `threads` are asked for: no more than the
// cores this process may use at once (UsableCores.h), nor than the segments the input has.
int UsefulThreads(const InputReader& input, int threads);

// Whether `input` is encoded in parallel with `threads` threads: a seekable PCM or FLAC file at
// an output rate (32, 44.1, 48 kHz) of at least 20 seconds.
bool UseParallelPath(const InputReader& input, int threads);

struct JoinStatistics
{
    int joins = 0;             // segments that took over from the one before
    int superseded = 0;        // segments never joined: the one before encoded their stretch
    std::vector<int> distance; // frames from each join's nominal cut to its join frame
    int refuted = 0;           // agreeing states followed by frames that did not agree
    int threads = 0;           // the threads that encoded
};

// Encodes the audio of `input` into `part` after the ID3v2 tag `id3Tag`, which has been appended
// already, and writes the info frame: the bytes of the serial encode by `model`, which has been
// set up and has encoded nothing. Returns the number of audio frames written. The segments are
// planned for the threads that could be started; where threads, memory or descriptors run short
// later it starts again with half the threads; with fewer than two it returns nothing, `part`
// holding the tag alone, for the serial encoder to go on.
std::optional<int> EncodeInParallel(const Options& options, const InputReader& input,
                                    const Mp3Encoder& model, PartFile& part, Progress& progress,
                                    int threads, size_t id3TagSize,
                                    JoinStatistics* statistics = nullptr);
