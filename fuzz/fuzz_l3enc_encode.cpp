// SPDX-License-Identifier: GPL-3.0-or-later
// l3enc's serial encode of a 32-bit float WAV whose samples are any bytes at all: NaN, the
// infinities, subnormal and huge values. The first byte chooses the channels, the sample rate and
// the bit rate; the rest are the samples. libmp3lame asserts on some values (a NaN stops its
// psychoacoustic model, a huge sample its quantisation): whatever the reader delivers lies
// within full scale and is encoded without an abort.

#include "Finding.h"
#include "FuzzFolder.h"
#include "tools/l3enc/Failure.h"
#include "tools/l3enc/InputReader.h"
#include "tools/l3enc/Mp3Encoder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxSampleBytes = 1 << 16; // a second and a half of mono 44.1 kHz

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// A WAVE_FORMAT_IEEE_FLOAT file of the samples.
std::vector<std::uint8_t> FloatWav(int channels, int rate, const std::uint8_t* samples, size_t size)
{
    std::vector<std::uint8_t> out;
    const auto append = [&out](const char* text) { out.insert(out.end(), text, text + 4); };
    append("RIFF");
    Put32(out, std::uint32_t(36 + size));
    append("WAVE");
    append("fmt ");
    Put32(out, 16);
    Put16(out, 3);
    Put16(out, std::uint16_t(channels));
    Put32(out, std::uint32_t(rate));
    Put32(out, std::uint32_t(rate * channels * 4));
    Put16(out, std::uint16_t(channels * 4));
    Put16(out, 32);
    append("data");
    Put32(out, std::uint32_t(size));
    out.insert(out.end(), samples, samples + size);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    static const int kBitRates[] = {32000, 64000, 128000, 320000};
    const std::uint8_t choice = data[0];
    const int channels = choice & 1 ? 2 : 1;
    const int rate = kRates[(choice >> 1) & 7];
    Options options;
    options.bitRate = kBitRates[(choice >> 4) & 3];
    options.mono = choice & 0x40;
    size_t bytes = std::min(size - 1, kMaxSampleBytes);
    bytes -= bytes % size_t(4 * channels);

    FuzzFolder& folder = FuzzFolder::Instance();
    const std::vector<std::uint8_t> wav = FloatWav(channels, rate, data + 1, bytes);
    folder.Write("input.wav", wav.data(), wav.size());
    options.input = folder.PathOf("input.wav");
    try {
        InputReader reader(options);
        Mp3Encoder encoder(reader, options);
        std::vector<float> pcm;
        while (const size_t got = reader.read(pcm, 1152)) {
            for (size_t i = 0; i < got * size_t(reader.channels()); ++i) {
                if (!(std::fabs(pcm[i]) <= 1.0f))
                    Finding("a sample beyond full scale reached the encoder");
            }
            encoder.encode(pcm.data(), got);
        }
        encoder.flush();
        encoder.infoFrame();
    } catch (const Failure& failure) {
        if (failure.code() != ExitCode::Input)
            Finding("encoding failed with an exit code other than the input's");
    }
    return 0;
}
