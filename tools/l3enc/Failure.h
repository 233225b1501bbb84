// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// l3enc: an L3Enc-compatible command-line MP3 encoder on libmp3lame and libsndfile.
// Every failure travels up to main() as a Failure carrying the process exit code, so one place
// prints the single stderr line and cleans up.

#include <stdexcept>
#include <string>

enum class ExitCode : int {
    Done = 0,
    Input = 1,
    Usage = 2,
    Output = 3,
};

class Failure : public std::runtime_error
{
public:
    Failure(ExitCode code, const std::string& message) : std::runtime_error(message), m_code(code)
    {}
    ExitCode code() const { return m_code; }

private:
    ExitCode m_code;
};

inline Failure InputFailure(const std::string& file, const std::string& what)
{
    return Failure(ExitCode::Input, file + ": " + what);
}

// A thread, memory or a descriptor that could not be had: never the input's fault. The parallel
// path answers it with fewer threads; where nothing is left to give up, it ends the encode.
class ResourceFailure : public Failure
{
public:
    ResourceFailure(const std::string& file, const std::string& what)
        : Failure(ExitCode::Output, file + ": " + what)
    {}
};

inline Failure OutputFailure(const std::string& file, const std::string& what)
{
    return Failure(ExitCode::Output, file + ": " + what);
}
