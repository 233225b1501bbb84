// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ReplayGain of a whole input as the serial encode finds it, for the info frame of a parallel
// encode: libmp3lame's analysis fed the samples the serial encoder feeds it, in the same order
// and the same pieces, on a thread of its own beside the segments.

#include "InputReader.h"
#include "Mp3Encoder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

struct ReplayGainAnalysis;

class GainAnalysis
{
public:
    // `model`: an encoder of the serial encode's settings, for its input matrix and channels.
    GainAnalysis(const InputReader& input, const Mp3Encoder& model);
    ~GainAnalysis();
    GainAnalysis(const GainAnalysis&) = delete;
    GainAnalysis& operator=(const GainAnalysis&) = delete;

    // Analyses the input on a thread of its own; where none can be had, radioGain() does it.
    void start();
    // Stops the analysis early (the encode has failed).
    void cancel() { m_cancel = true; }
    // The radio gain (tenths of a dB) of the input followed by the padding the serial encoder
    // adds in its flush, for a stream of `frames` frames. Throws what the analysis threw.
    int radioGain(std::int64_t frames);

private:
    void analyseInput();
    void analyse(const float* left, const float* right, size_t count);

    std::unique_ptr<InputReader> m_reader;
    std::array<float, 4> m_transform;
    int m_channelsIn = 0;
    int m_channelsOut = 0;
    ReplayGainAnalysis* m_analysis = nullptr;
    std::int64_t m_samples = 0; // of the input, analysed
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::exception_ptr m_error;
    bool m_done = false;
};
