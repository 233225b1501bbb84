// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's own folders, as a Linux desktop names them.

#include <QString>

// The home folder ($HOME).
QString HomeFolder();

// The XDG music folder (XDG_MUSIC_DIR of user-dirs.dirs) when it exists, else the home folder.
QString MusicFolder();

// A leading "~" alone or "~/" means the home folder; any other text is returned as it is
// ("~user" and a "~" further in are ordinary characters here).
QString ExpandHome(const QString& path);
