#pragma once
// A queue entry cut into folder, name and extension, and the encoder's parameter text and
// session title built from them.

#include <QString>

// folder: up to and including the last separator, backslashes turned into slashes (empty for
// a bare name); name: up to the first dot after it; extension: after that dot.
void SplitFileName(QString entry, QString& folder, QString& name, QString& extension);

// "<input> <output><switches>". A path holding a blank or a double quote is quoted so that it
// reaches the encoder as one argument; every other path stands as it is.
QString BuildParameterText(const QString& folder, const QString& name, const QString& extension,
                           const QString& outputDir, const QString& switches);

QString BuildSessionTitle(const QString& name, const QString& extension);
