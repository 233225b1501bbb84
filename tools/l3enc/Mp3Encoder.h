// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libmp3lame set up the way the lame command sets itself up for "-b KBPS": constant bit rate,
// the library's default quality and ReplayGain analysis, plus what the L3Enc switches ask for.

#include "CommandLine.h"
#include "InputReader.h"
#include "LameState.h"

#include <lame/lame.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class Mp3Encoder
{
public:
    // Throws Failure(ExitCode::Input) when libmp3lame refuses the input's format.
    Mp3Encoder(const InputReader& input, const Options& options);
    // An encoder of one segment of the input, with the settings of `model`: it analyses no
    // ReplayGain (no segment knows the whole file's), and its set-up writes nothing the library's
    // instances share, so it may run while others encode. Throws std::bad_alloc.
    Mp3Encoder(const InputReader& input, const Options& options, const Mp3Encoder& model);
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

    // The ID3v2 tag that goes first in the file (empty without tags).
    std::vector<unsigned char> id3v2Tag() const;
    // Interleaved frames in, MP3 bytes out; the span is valid until the next call.
    std::span<const unsigned char> encode(const float* frames, size_t count);
    std::span<const unsigned char> flush();
    // flush() a frame at a time: the frames still to come, then each, then the last bits
    // (`tailBits` of them ancillary).
    int flushBegin();
    std::span<const unsigned char> flushFrame();
    std::span<const unsigned char> flushEnd(int& tailBits);
    // The ancillary bits the last frame drained before and after its main data.
    std::pair<int, int> lastDrains() const
    {
        std::pair<int, int> d;
        LameLastFrameDrains(m_lame.get(), &d.first, &d.second);
        return d;
    }
    // The info frame carries `radioGain` (tenths of a dB) as the ReplayGain the library found.
    void setRadioGain(int radioGain) { LameSetRadioGain(m_lame.get(), radioGain); }
    // left' = t[0] left + t[1] right, right' = t[2] left + t[3] right, as the library takes input.
    std::array<float, 4> inputTransform() const
    {
        std::array<float, 4> t;
        LameInputTransform(m_lame.get(), t.data());
        return t;
    }
    int outputChannels() const { return lame_get_mode(m_lame.get()) == MONO ? 1 : 2; }
    // The finished LAME/Xing info frame, to replace the placeholder right after the ID3v2 tag.
    std::vector<unsigned char> infoFrame() const;

private:
    Mp3Encoder(const InputReader& input, const Options& options, const Mp3Encoder* model);
    void setTags(const InputTags& tags);
    // Samples at the output rate that `inputSamples` of input become.
    size_t OutputSamplesFor(size_t inputSamples) const;
    static size_t BufferBytesFor(size_t outputSamples);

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
