// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress display: on a terminal one line rewritten in place (percent, position, speed);
// without one only the closing summary, so logs stay readable.

#include <chrono>
#include <cstdint>
#include <string>

class Progress
{
public:
    Progress(std::int64_t totalFrames, int sampleRate);
    ~Progress();

    void update(std::int64_t framesDone);
    void finish(const std::string& output, std::int64_t frames, int mp3Frames);
    // Ends an open progress line so an error message starts on a line of its own.
    void abandon();

    static std::string FormatTime(double seconds);

private:
    void show(const std::string& line, bool last);

    std::int64_t m_totalFrames;
    int m_sampleRate;
    bool m_terminal;
    bool m_lineOpen = false;
    size_t m_shownLength = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastShown;
};
