// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentMp3Encoder.h"

#include "LameState.h"

// Sets the library up from `model` through the callback the base constructor takes, and opens up
// its flush in steps: flushBegin() for the number of frames left, flushFrame() until they are out,
// flushEnd() for the closing bits. The last two return views of the one shared buffer, so a caller
// must copy the bytes before the next call that fills it.
SegmentMp3Encoder::SegmentMp3Encoder(const InputReader& input, const Options& options,
                                     const Mp3Encoder& model)
    : Mp3Encoder(input, options, [&model](lame_global_flags* lame) {
          return LameInitParamsLike(lame, model.lame());
      })
{}

std::pair<int, int> SegmentMp3Encoder::lastDrains() const
{
    std::pair<int, int> drains;
    LameLastFrameDrains(lame(), &drains.first, &drains.second);
    return drains;
}

int SegmentMp3Encoder::flushBegin()
{
    return LameFlushBegin(lame());
}

std::span<const unsigned char> SegmentMp3Encoder::flushFrame()
{
    std::vector<unsigned char>& out = buffer();
    // Room for the samples still held in the library plus two frames more.
    out.resize(BufferBytesFor(lame_get_mf_samples_to_encode(lame()) + 2 * 1152));
    const int written = LameFlushFrame(lame(), out.data(), int(out.size()));
    if (written < 0)
        throw LameFault("finish", written);
    return {out.data(), size_t(written)};
}

std::span<const unsigned char> SegmentMp3Encoder::flushEnd(int& tailBits)
{
    std::vector<unsigned char>& out = buffer();
    out.resize(BufferBytesFor(1152));
    const int written = LameFlushEnd(lame(), out.data(), int(out.size()), &tailBits);
    // Negative values are the library's errors; 0 is a valid, empty result.
    if (written < 0)
        throw LameFault("finish", written);
    return {out.data(), size_t(written)};
}

void SegmentMp3Encoder::setRadioGain(int radioGain)
{
    LameSetRadioGain(lame(), radioGain);
}
