// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the program a session starts.

#include <QString>

// What a search found.
enum class ProgramSearch {
    Found,         // an executable file
    NotExecutable, // only a folder, or a file without execute permission
    NotFound,      // nothing of that name (also for an empty name)
};

// A leading "~" or "~/" is the home folder. A name with a '/' is then used as it is (relative to
// the current folder); a bare name is looked up in the folders of PATH, then in the folder of the
// running program. A name ending in ".exe" (any case) that finds no executable is also tried
// without it. When found, *path is the absolute path found; else it is empty.
ProgramSearch FindProgram(const QString& setting, QString* path);
