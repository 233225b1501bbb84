// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder a start from the desktop keeps Wavquill.ini in: one per user, so the settings are
// found again whatever folder a launcher starts the program in.

#include <QString>

// $XDG_CONFIG_HOME/wavquill; ~/.config/wavquill when XDG_CONFIG_HOME is unset, empty or not an
// absolute path (which the XDG base directory rules say to ignore).
QString UserSettingsFolder();

// Makes UserSettingsFolder() the current folder, creating it (and a missing parent) with mode
// 0700 first when it is missing. An existing folder is used as it is. Returns an empty text when
// done, else a message saying what failed.
QString EnterUserSettingsFolder();
