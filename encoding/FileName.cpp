#include "encoding/FileName.h"

#include "platform/CommandLine.h"

void SplitFileName(QString entry, QString& folder, QString& name, QString& extension)
{
    folder.clear();
    name.clear();
    extension.clear();
    entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = entry.lastIndexOf(QLatin1Char('/'));
    folder = entry.left(slash + 1);
    const qsizetype dot = entry.indexOf(QLatin1Char('.'), slash + 1);
    if (dot < 0) {
        name = entry.mid(slash + 1);
        return;
    }
    name = entry.mid(slash + 1, dot - slash - 1);
    extension = entry.mid(dot + 1);
}

QString BuildParameterText(const QString& folder, const QString& name, const QString& extension,
                           const QString& outputDir, const QString& switches)
{
    const QString input = folder + name + QLatin1Char('.') + extension;
    const QString output = outputDir + name + QStringLiteral(".mp3");
    return QuoteParameter(input) + QLatin1Char(' ') + QuoteParameter(output) + switches;
}

QString BuildSessionTitle(const QString& name, const QString& extension)
{
    return QStringLiteral("Compressing file: ") + name + QLatin1Char('.') + extension;
}
