// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mp3Encoder.h"

#include "Failure.h"

#include <cstdarg>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

// libmp3lame reports through printf-style callbacks; l3enc speaks for itself.
void Silent(const char*, va_list) {}

} // namespace

// A negative return of libmp3lame's encoding calls is a fault of this program or of the library
// (an output buffer too small, no memory), never something the user's input can cause.
std::runtime_error Mp3Encoder::LameFault(const char* doing, int code)
{
    const char* what = code == -1   ? "its output buffer was too small"
                       : code == -2 ? "out of memory"
                       : code == -3 ? "it was not set up"
                       : code == -4 ? "psychoacoustic model failure"
                                    : "unknown failure";
    return std::runtime_error("internal error: libmp3lame failed to " + std::string(doing) +
                              " (code " + std::to_string(code) + ": " + what + ")");
}

int Mp3Encoder::OutputRateFor(int inputRate)
{
    return inputRate == 32000 || inputRate == 44100 || inputRate == 48000 ? inputRate : 44100;
}

Mp3Encoder::Mp3Encoder(const InputReader& input, const Options& options)
    : Mp3Encoder(input, options, InitParams())
{}

Mp3Encoder::Mp3Encoder(const InputReader& input, const Options& options,
                       const InitParams& initParams)
    : m_channels(input.channels()), m_inputRate(input.sampleRate()),
      m_outputRate(OutputRateFor(input.sampleRate()))
{
    {
        // lame_init marks a table of the library's as made, on every call.
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        m_lame.reset(lame_init());
    }
    if (!m_lame)
        throw std::bad_alloc();
    lame_set_errorf(m_lame.get(), Silent);
    lame_set_debugf(m_lame.get(), Silent);
    lame_set_msgf(m_lame.get(), Silent);

    lame_set_num_channels(m_lame.get(), m_channels);
    lame_set_in_samplerate(m_lame.get(), input.sampleRate());
    // Left to itself the library picks an MPEG-2 rate at low bit rates.
    lame_set_out_samplerate(m_lame.get(), m_outputRate);
    if (input.frames() > 0 && input.frames() < 0xFFFFFFFFLL)
        lame_set_num_samples(m_lame.get(), static_cast<unsigned long>(input.frames()));
    lame_set_VBR(m_lame.get(), vbr_off);
    lame_set_brate(m_lame.get(), options.bitRate / 1000);
    lame_set_mode(m_lame.get(), options.mono || m_channels == 1 ? MONO : JOINT_STEREO);
    lame_set_error_protection(m_lame.get(), options.crc ? 1 : 0);
    // The lame command analyses ReplayGain unless told not to; it lands in the info frame.
    const bool segment = bool(initParams);
    lame_set_findReplayGain(m_lame.get(), segment ? 0 : 1);
    lame_set_bWriteVbrTag(m_lame.get(), 1);
    // The tags go in front of the stream from Tags.cpp; the library writes none.
    lame_set_write_id3tag_automatic(m_lame.get(), 0);

    const int setUp = segment ? initParams(m_lame.get()) : lame_init_params(m_lame.get());
    // The whole input's encoder was set up alike already: a segment's can only lack memory.
    if (setUp < 0 && segment)
        throw std::bad_alloc();
    if (setUp < 0 || lame_get_version(m_lame.get()) != 1 ||
        lame_get_out_samplerate(m_lame.get()) != m_outputRate) {
        throw InputFailure(options.input, "cannot be encoded: libmp3lame refuses " +
                                              std::to_string(input.sampleRate()) + " Hz, " +
                                              std::to_string(m_channels) + " channel(s) at " +
                                              std::to_string(options.bitRate) + " bit/s");
    }
}

std::span<const unsigned char> Mp3Encoder::encode(const float* frames, size_t count)
{
    // The 16-bit scale of lame_encode_buffer_float gives bit-identical output to the lame
    // command; the _ieee_float entry points scale by 32767 and do not.
    m_left.resize(count);
    m_right.resize(count);
    for (size_t i = 0; i < count; ++i) {
        m_left[i] = frames[i * size_t(m_channels)] * 32768.0f;
        if (m_channels == 2)
            m_right[i] = frames[i * 2 + 1] * 32768.0f;
    }
    m_buffer.resize(
        BufferBytesFor(lame_get_mf_samples_to_encode(m_lame.get()) + OutputSamplesFor(count)));
    const float* right = m_channels == 2 ? m_right.data() : m_left.data();
    const int written = lame_encode_buffer_float(m_lame.get(), m_left.data(), right, int(count),
                                                 m_buffer.data(), int(m_buffer.size()));
    if (written == -2)
        throw std::bad_alloc();
    if (written < 0)
        throw LameFault("encode", written);
    return {m_buffer.data(), size_t(written)};
}

std::span<const unsigned char> Mp3Encoder::flush()
{
    // What is buffered, padded to whole frames, with one more frame for the resampler's tail.
    m_buffer.resize(BufferBytesFor(lame_get_mf_samples_to_encode(m_lame.get()) + 3 * 1152));
    const int written = lame_encode_flush(m_lame.get(), m_buffer.data(), int(m_buffer.size()));
    if (written < 0)
        throw LameFault("finish", written);
    return {m_buffer.data(), size_t(written)};
}

size_t Mp3Encoder::OutputSamplesFor(size_t inputSamples) const
{
    // Resampling up to 44.1 kHz makes up to 5.5 output samples of each input sample; a frame's
    // worth more covers the resampler's rounding and what it holds back.
    const auto inRate = std::uint64_t(m_inputRate);
    return size_t((std::uint64_t(inputSamples) * std::uint64_t(m_outputRate) + inRate - 1) /
                  inRate) +
           1152;
}

size_t Mp3Encoder::BufferBytesFor(size_t outputSamples)
{
    // The worst case of lame.h, 1.25 bytes per sample plus 7200, in samples at the output rate.
    return outputSamples + outputSamples / 4 + 7200;
}

std::vector<unsigned char> Mp3Encoder::infoFrame() const
{
    std::vector<unsigned char> frame(lame_get_lametag_frame(m_lame.get(), nullptr, 0));
    if (!frame.empty() &&
        lame_get_lametag_frame(m_lame.get(), frame.data(), frame.size()) != frame.size())
        frame.clear();
    return frame;
}
