// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files of a folder and of its subfolders whose names match, as a file manager lists them.

#include <QString>
#include <QStringList>

// Full paths of the files in folder and, depth first, in its subfolders whose names match one of
// namePatterns ("*.wav") in any letter case; in name order within each folder, a subfolder
// where its name falls. Hidden files and folders are left out, and a link to a folder is not
// followed (it could lead back up).
QStringList MatchingFilesUnder(const QString& folder, const QStringList& namePatterns);
