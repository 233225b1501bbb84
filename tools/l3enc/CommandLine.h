// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line the front end sends: INPUT OUTPUT followed by switches in any order.

#include <string>
#include <vector>

struct Options
{
    std::string input;
    std::string output;
    int bitRate = 128000; // bits per second
    bool mono = false;    // -mod 2
    bool requireWav = false;
    bool crc = false;
    bool swapBytes = false; // -tfs, raw input only
    int threads = 0;        // -threads N; 0: every core this process may use
};

struct CommandLine
{
    enum class Action { Encode, Help, Version };
    Action action = Action::Encode;
    Options options;
};

// Throws a Failure with ExitCode::Usage on anything it cannot accept.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

// The 14 MPEG-1 Layer III bit rates in bits per second.
bool IsLayer3BitRate(int bitsPerSecond);
