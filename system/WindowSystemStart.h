// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's first connection to the window system. Qt ends a failed one with an abort (exit
// code 134, a core file where they are kept) after several lines about its platform plugins;
// here it ends with one line that names the cause, and exit code 1.

// From construction until Connected(), Qt's messages are held back. A fatal one, which is how
// the application object reports a window system it cannot connect to, prints
// "PROGRAM: cannot open a window: CAUSE" on stderr and ends the process with exit code 1.
class WindowSystemStart
{
public:
    explicit WindowSystemStart(const char* program);
    ~WindowSystemStart();
    WindowSystemStart(const WindowSystemStart&) = delete;
    WindowSystemStart& operator=(const WindowSystemStart&) = delete;

    // The application object exists: the held messages go on as they would have, and later ones
    // go straight to the handler that was there before.
    void Connected();
};
