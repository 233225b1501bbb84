// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT, SIGTERM and SIGHUP remove the part file being written, leave OUTPUT as it was and end
// the process by the same signal. Everything the handler touches is set up beforehand.

#include <signal.h>

#include <string>

void InstallInterruptHandlers();

// While set, an interrupt unlinks `partName` in the folder `folderFd` (nothing when the name is
// empty) and prints `message` (one line) on stderr.
void SetInterruptCleanup(int folderFd, const std::string& partName, const std::string& message);
void ClearInterruptCleanup();

// OUTPUT is in place: the encode has succeeded, and a signal from now on changes nothing. Call it
// with the signals blocked; one that is pending is discarded.
void IgnoreInterrupts();

// The progress line is open on the terminal: an interrupt ends it before its message.
void SetProgressLineOpen(bool open);

// Keeps the three signals from arriving while the part file changes hands.
class InterruptBlocker
{
public:
    InterruptBlocker();
    ~InterruptBlocker();
    InterruptBlocker(const InterruptBlocker&) = delete;
    InterruptBlocker& operator=(const InterruptBlocker&) = delete;

private:
    sigset_t m_previous;
};
