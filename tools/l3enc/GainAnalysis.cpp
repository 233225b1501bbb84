// SPDX-License-Identifier: GPL-3.0-or-later
#include "GainAnalysis.h"

#include "Interrupt.h"
#include "LameState.h"
#include "ReplayGain.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// As libmp3lame copies input into its buffer: 1152 samples at most a piece.
constexpr size_t kPiece = 1152;
// libmp3lame 3.100's buffer for MPEG-1 Layer III: it starts with this many samples, encodes a
// frame when it holds kNeeded and keeps kNeeded - kPiece after that.
constexpr std::int64_t kStartSamples = 528;
constexpr std::int64_t kNeeded = 1904;

// left' = t[0] left + t[1] right, right' = t[2] left + t[3] right, as libmp3lame takes input.
std::array<float, 4> InputTransform(const Mp3Encoder& model)
{
    std::array<float, 4> t;
    LameInputTransform(model.lame(), t.data());
    return t;
}

} // namespace

GainAnalysis::GainAnalysis(const InputReader& input, const Mp3Encoder& model)
    : m_reader(input.another()), m_transform(InputTransform(model)), m_channelsIn(input.channels()),
      m_channelsOut(model.outputChannels())
{
    m_analysis = ReplayGainCreate(model.outputRate());
    if (!m_analysis)
        throw std::bad_alloc();
}

GainAnalysis::~GainAnalysis()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    ReplayGainFree(m_analysis);
}

void GainAnalysis::start()
{
    // Interrupts go to the main thread: the analysis inherits them blocked, as the workers do.
    InterruptBlocker block;
    try {
        m_thread = std::thread([this] {
            try {
                analyseInput();
            } catch (...) {
                m_error = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
    }
}

void GainAnalysis::analyse(const float* left, const float* right, size_t count)
{
    if (!ReplayGainAnalyze(m_analysis, left, right, count, m_channelsOut))
        throw std::runtime_error("internal error: the ReplayGain analysis failed");
}

void GainAnalysis::analyseInput()
{
    std::vector<float> pcm, left, right;
    while (!m_cancel) {
        const size_t got = m_reader->read(pcm, kSerialReadFrames);
        if (got == 0)
            break;
        // As Mp3Encoder::encode and libmp3lame's input copy compute them, in float.
        left.resize(got);
        right.resize(got);
        const size_t channels = size_t(m_channelsIn);
        for (size_t i = 0; i < got; ++i) {
            const float l = pcm[i * channels] * 32768.0f;
            const float r = channels == 2 ? pcm[i * 2 + 1] * 32768.0f : l;
            left[i] = l * m_transform[0] + r * m_transform[1];
            right[i] = l * m_transform[2] + r * m_transform[3];
        }
        for (size_t at = 0; at < got; at += kPiece)
            analyse(left.data() + at, right.data() + at, std::min(kPiece, got - at));
        m_samples += std::int64_t(got);
    }
    m_done = !m_cancel;
}

int GainAnalysis::radioGain(std::int64_t frames)
{
    if (m_thread.joinable())
        m_thread.join();
    else if (!m_done && !m_cancel)
        analyseInput();
    if (m_error)
        std::rethrow_exception(m_error);
    // The flush pads with zeros: first up to a full buffer, then a frame's worth for each frame
    // still to come, until the stream has `frames` frames.
    const std::int64_t n = m_samples;
    const std::int64_t before =
        (n + kStartSamples - (kNeeded - std::int64_t(kPiece))) / std::int64_t(kPiece);
    std::int64_t first = kNeeded - (kStartSamples + n - before * std::int64_t(kPiece));
    std::int64_t padding =
        std::int64_t(kPiece) * frames + (kNeeded - std::int64_t(kPiece)) - kStartSamples - n;
    if (first < 1 || padding < first || (padding - first) % std::int64_t(kPiece) != 0)
        throw std::runtime_error("internal error: the stream's length does not match the input's");
    const std::vector<float> zeros(kPiece, 0.0f);
    for (std::int64_t piece = first; padding > 0; padding -= piece, piece = std::int64_t(kPiece))
        analyse(zeros.data(), zeros.data(), size_t(piece));
    return ReplayGainRadio(m_analysis);
}
