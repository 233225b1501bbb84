// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the session manager (SessionManager.h) is asked to start, and why a start fails.

#include <QString>
#include <QStringList>

// What a session starts, and how its window first shows.
struct SessionRequest
{
    QString program; // a path, or a bare name, found as FindProgram finds it (ProgramLookup.h)
    QStringList arguments;
    QString title;           // of its window; empty: the program as named
    bool fullScreen = false; // else a normal 80 x 25 console window
    bool background = false; // shown without taking the focus; else raised and activated
};

// Why a session did not start.
enum class SessionStartError {
    None,
    ProgramNotFound, // no such program, or an empty name
    NotExecutable,   // a folder, or a file without execute permission
    NoResources,     // no pseudo-terminal, or no session identifier left
    NotAProgram,     // found and executable, but exec refused it (format, interpreter)
};
