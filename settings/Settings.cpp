#include "settings/Settings.h"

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
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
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
