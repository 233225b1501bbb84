// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/FileName.h"

#include "system/CommandLine.h"

void SplitFileName(QString entry, QString& folder, QString& name, QString& extension)
{
    // entry is a copy, so clearing these first does no harm when the caller passes one string as
    // both.
    folder.clear();
    name.clear();
    extension.clear();
    if (!entry.contains(QLatin1Char('/')))
        entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a separator lastIndexOf gives -1, so start is 0 and folder stays empty.
    const qsizetype start = entry.lastIndexOf(QLatin1Char('/')) + 1;
    folder = entry.left(start);
    // The last dot, unless it is the file name's first character.
    const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
    // Also holds for no dot (-1) and for a dot in a folder: in /a.b/song the dot is at 2, start at
    // 5.
    if (dot <= start) {
        name = entry.mid(start);
        return;
    }
    name = entry.mid(start, dot - start);
    extension = entry.mid(dot);
}

QString BuildParameterText(const QString& folder, const QString& name, const QString& extension,
                           const QString& outputDir, const QString& switches)
{
    const QString input = folder + name + extension;
    // Joined as they stand: outputDir must end in its separator, and switches must begin with a
    // blank.
    const QString output = outputDir + name + QStringLiteral(".mp3");
    return QuoteParameter(input) + QLatin1Char(' ') + QuoteParameter(output) + switches;
}

QString BuildSessionTitle(const QString& name, const QString& extension)
{
    return QStringLiteral("Compressing file: ") + name + extension;
}
