// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include "Interrupt.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {
// Keeps one status line on standard output that is redrawn in place, then replaces it with a
// summary. update draws only on a terminal and at most once per interval, while finish prints in
// either case. Both go through show, which records whether a line is still open; abandon, also
// called by the destructor, ends such a line so that later output starts on a fresh one.
constexpr auto kInterval = std::chrono::milliseconds(200);
}

Progress::Progress(std::int64_t totalFrames, int sampleRate)
    : m_totalFrames(totalFrames), m_sampleRate(sampleRate), m_terminal(isatty(STDOUT_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()), m_lastShown(m_start)
{}

Progress::~Progress()
{
    abandon();
}

std::string Progress::FormatTime(double seconds)
{
    // Rounding to tenths before splitting carries correctly: 59.96 s becomes 600 tenths and prints
    // as 1:00.0, not 0:60.0. Minutes are not split into hours.
    const auto tenths = static_cast<long long>(seconds * 10 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60,
                  tenths % 10);
    return text;
}

void Progress::update(std::int64_t framesDone)
{
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastShown < kInterval)
        return;
    m_lastShown = now;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    const double position = double(framesDone) / m_sampleRate;
    char line[128];
    // A total of zero or less counts as unknown, which also keeps the division below from dividing
    // by zero. The percentage stops at 100 even if more frames arrive than announced.
    if (m_totalFrames > 0) {
        std::snprintf(line, sizeof line, "Encoding %3d%%  %s / %s  %.1fx real time",
                      int(std::min<std::int64_t>(100, 100 * framesDone / m_totalFrames)),
                      FormatTime(position).c_str(),
                      FormatTime(double(m_totalFrames) / m_sampleRate).c_str(),
                      elapsed > 0 ? position / elapsed : 0.0);
    } else {
        std::snprintf(line, sizeof line, "Encoding  %s  %.1fx real time",
                      FormatTime(position).c_str(), elapsed > 0 ? position / elapsed : 0.0);
    }
    show(line, false);
}

void Progress::finish(const std::string& output, std::int64_t frames, int mp3Frames)
{
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double length = double(frames) / m_sampleRate;
    char tail[160];
    std::snprintf(tail, sizeof tail, ": %s of audio, %d frames written in %.2f s (%.1fx real time)",
                  FormatTime(length).c_str(), mp3Frames, elapsed,
                  elapsed > 0 ? length / elapsed : 0.0);
    // The name is joined outside the fixed buffer, so a long path is not cut off.
    show(output + tail, true);
}

void Progress::abandon()
{
    if (!m_lineOpen)
        return;
    std::fputc('\n', stdout);
    std::fflush(stdout);
    m_lineOpen = false;
    SetProgressLineOpen(false);
}

void Progress::show(const std::string& line, bool last)
{
    // The carriage return goes back over the open line. A 35-byte line after one of 40 gets 5
    // spaces, which wipe the old ending.
    std::string text = m_lineOpen ? "\r" : "";
    text += line;
    // Blank out what is left of a longer previous line.
    if (line.size() < m_shownLength)
        text.append(m_shownLength - line.size(), ' ');
    std::fputs(text.c_str(), stdout);
    if (last)
        std::fputc('\n', stdout);
    std::fflush(stdout);
    m_shownLength = line.size();
    m_lineOpen = !last;
    SetProgressLineOpen(m_lineOpen);
}
