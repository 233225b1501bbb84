// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libmp3lame set up the way the lame command sets itself up for "-b KBPS": constant bit rate,
// the library's default quality and ReplayGain analysis, plus what the L3Enc switches ask for.

#include "CommandLine.h"
#include "InputReader.h"
#include "LameState.h"

#include <lame/lame.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

// The serial encode feeds its encoder input in reads of this many frames; libmp3lame analyses
// ReplayGain in the pieces they make, and a parallel encode's analysis reads alike.
constexpr size_t kSerialReadFrames = 8192;

class Mp3Encoder
{
public:
    // Throws Failure(ExitCode::Input) when libmp3lame refuses the input's format.
    Mp3Encoder(const InputReader& input, const Options& options);
    virtual ~Mp3Encoder() = default;
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Samples rates the output keeps; anything else is resampled to 44.1 kHz.
    static int OutputRateFor(int inputRate);

    int outputRate() const { return m_outputRate; }
    int framesWritten() const { return lame_get_frameNum(m_lame.get()); }
    // The size of the info frame that starts the output, once a frame has been encoded; 0 when
    // none fits a frame of the stream's bit rate.
    size_t infoFrameSize() const { return lame_get_lametag_frame(m_lame.get(), nullptr, 0); }

    // Whether stateDigest() can be read from this build's libmp3lame.
    bool stateReadable() const { return LameStateReadable(m_lame.get()) != 0; }
    // The state that decides every frame still to come, after the frames encoded so far.
    LameStateDigest stateDigest() const
    {
        LameStateDigest digest;
        LameStateDigestOf(m_lame.get(), &digest);
        return digest;
    }

    // Interleaved frames in, MP3 bytes out; the span is valid until the next call.
    std::span<const unsigned char> encode(const float* frames, size_t count);
    std::span<const unsigned char> flush();
    // The finished LAME/Xing info frame, to replace the placeholder right after the ID3v2 tag.
    std::vector<unsigned char> infoFrame() const;

    int outputChannels() const { return lame_get_mode(m_lame.get()) == MONO ? 1 : 2; }
    // The library's instance, for what reads its internals (LameState.h).
    lame_global_flags* lame() const { return m_lame.get(); }

protected:
    // An encoder of one segment of the input (SegmentMp3Encoder), set up by `initParams` instead
    // of lame_init_params: it analyses no ReplayGain, no segment knowing the whole file's.
    // Throws std::bad_alloc where the set-up fails.
    using InitParams = std::function<int(lame_global_flags*)>;
    Mp3Encoder(const InputReader& input, const Options& options, const InitParams& initParams);
    std::vector<unsigned char>& buffer() { return m_buffer; }
    static size_t BufferBytesFor(size_t outputSamples);
    // The exception for a negative return of libmp3lame's encoding calls.
    static std::runtime_error LameFault(const char* doing, int code);

private:
    // Samples at the output rate that `inputSamples` of input become.
    size_t OutputSamplesFor(size_t inputSamples) const;

    struct LameCloser
    {
        void operator()(lame_global_flags* lame) const { lame_close(lame); }
    };
    std::unique_ptr<lame_global_flags, LameCloser> m_lame;
    int m_channels = 0;
    int m_inputRate = 0;
    int m_outputRate = 0;
    std::vector<float> m_left, m_right;
    std::vector<unsigned char> m_buffer;
};
