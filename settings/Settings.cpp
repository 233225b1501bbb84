// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Settings.h"

#include "system/UserFolders.h"

// Holds the settings with their start-up values. OutputDir is derived, so NormaliseOutputDir has
// to run after each change of OutputPath.
QString EncoderExe;
QString OutputPath;
QString OutputDir;
quint8 EncoderChoice = 0;
bool FullScreenSession = false;
bool BackgroundSession = false;
bool BeepWhenDone = false;

QString NormalisedOutputDir(const QString& outputPath)
{
    QString dir = outputPath;
    if (!dir.contains(QLatin1Char('/')))
        dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Comes after the slashes are turned: "~\mp3" is "~/mp3" by now, so its "~" is recognised as
    // the home folder.
    dir = ExpandHome(dir);
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void NormaliseOutputDir()
{
    OutputDir = NormalisedOutputDir(OutputPath);
}

void ResetSettingsVariables()
{
    EncoderExe.clear();
    OutputPath.clear();
    OutputDir.clear();
    EncoderChoice = 0;
    FullScreenSession = false;
    BackgroundSession = false;
    BeepWhenDone = false;
}
