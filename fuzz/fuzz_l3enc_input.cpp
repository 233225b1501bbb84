// SPDX-License-Identifier: GPL-3.0-or-later
// l3enc's reading of its input on any file: RIFF/WAVE and every other header through libsndfile,
// anything unclaimed as raw PCM. The first byte chooses the switches and the file's name, the
// rest is the file. The reader either refuses the file with an input failure or delivers sound
// that keeps its promises; it never crashes, hangs or ends the process.

#include "Finding.h"
#include "FuzzFolder.h"
#include "tools/l3enc/Failure.h"
#include "tools/l3enc/HeaderSniffer.h"
#include "tools/l3enc/InputReader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Raw input is signed 16-bit PCM, little-endian unless swapped; libsndfile scales by 1/32768.
void CheckRaw(const std::vector<float>& pcm, size_t samples, const std::uint8_t* bytes,
              bool bigEndian)
{
    for (size_t i = 0; i < samples; ++i) {
        const std::uint8_t* p = bytes + 2 * i;
        const auto sample = std::int16_t(bigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
        if (pcm[i] != float(sample) / 32768.0f)
            Finding("a raw sample reads wrong");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const std::uint8_t* file = data + 1;
    const size_t fileSize = size - 1;

    Options options;
    options.mono = choice & 1;
    options.requireWav = choice & 2;
    options.swapBytes = choice & 4;
    const char* name = choice & 8 ? "input.wav" : "input";
    FuzzFolder& folder = FuzzFolder::Instance();
    folder.Write(name, file, fileSize);
    options.input = folder.PathOf(name);

    const HeaderClaim claim =
        SniffHeader(std::vector<std::uint8_t>(file, file + std::min<size_t>(fileSize, 4096)));
    try {
        InputReader reader(options);
        if (reader.channels() < 1 || reader.channels() > 2 || reader.sampleRate() <= 0)
            Finding("a refused layout was accepted");
        if (reader.isRaw() && (!claim.formatName.empty() || options.requireWav))
            Finding("a claimed or required format fell back to raw PCM");
        if (options.requireWav && !claim.riffWave)
            Finding("-wav accepted a file without a RIFF/WAVE header");

        std::vector<float> pcm;
        size_t frames = 0;
        while (const size_t got = reader.read(pcm, 1024)) {
            if (got > 1024)
                Finding("read more frames than asked");
            const size_t samples = got * size_t(reader.channels());
            if (reader.isRaw()) {
                CheckRaw(pcm, samples, file + 2 * frames * size_t(reader.channels()),
                         options.swapBytes);
            }
            frames += got;
        }
        if (reader.isRaw() && frames != fileSize / (2 * size_t(reader.channels())))
            Finding("raw PCM lost or gained frames");
    } catch (const Failure& failure) {
        if (failure.code() != ExitCode::Input)
            Finding("reading failed with an exit code other than the input's");
    }
    return 0;
}
