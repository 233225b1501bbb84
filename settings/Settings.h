// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program-wide settings: one variable each, no settings object. The settings file
// (SettingsFile.h) and the settings window's take-over fill them; the encoding run reads them
// whenever it starts a file. They are touched on the window thread only.

#include <QString>

extern QString EncoderExe;   // encoder program, exactly as entered
extern QString OutputPath;   // output folder as entered, with the user's separators
extern QString OutputDir;    // OutputPath normalised; only NormaliseOutputDir writes it
extern quint8 EncoderChoice; // 0..2, stored and shown, chooses nothing
extern bool FullScreenSession;
extern bool BackgroundSession;
extern bool BeepWhenDone;

// The folder as the encoder gets it. One written in the old form (backslashes and no slash)
// has its backslashes turned into slashes; in a Linux path a backslash is part of a name. A
// leading "~" or "~/" is the home folder, and a trailing slash is added. An empty folder stays
// empty, so output lands in the encoder's working folder instead of the root of the file system.
QString NormalisedOutputDir(const QString& outputPath);

// OutputDir = NormalisedOutputDir(OutputPath).
void NormaliseOutputDir();

// Back to the start-up state: empty strings, false flags, EncoderChoice 0.
void ResetSettingsVariables();
