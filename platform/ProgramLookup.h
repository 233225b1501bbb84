// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the program a session starts.

#include <QString>

// A leading "~" or "~/" is the home folder. A name with a '/' is then used as it is (relative to
// the current folder); a bare name is looked up in the folders of PATH, then in the folder of the
// running program. A name ending in ".exe" (any case) that finds no executable is also tried
// without it. Returns 0 and sets *path to the absolute path found; else ERROR_ACCESS_DENIED when
// only a folder or a file without execute permission was found, and ERROR_FILE_NOT_FOUND
// otherwise (also for an empty name).
quint32 FindProgram(const QString& setting, QString* path);
