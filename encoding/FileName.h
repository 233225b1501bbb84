// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A queue entry cut into folder, name and extension, and the encoder's parameter text and
// session title built from them.
//
// An entry that holds a "/" is a Linux path: only "/" separates its folders, a backslash is an
// ordinary character, and folder + name + extension is the entry itself. An entry without a "/"
// but with backslashes (C:\MUSIC\SONG.WAV) is taken as the old form: its backslashes become
// slashes. Nothing is ever added to the input path, so it names the file that was listed.

#include <QString>

// folder: up to and including the last separator (empty for a bare name); name: the file name
// without its last extension; extension: that extension with its dot (".wav"), "." for a name
// ending in a dot, empty for none. A dot that begins the file name (".intro") starts no
// extension.
void SplitFileName(QString entry, QString& folder, QString& name, QString& extension);

// "<input> <output><switches>": the input is folder + name + extension, the output the name with
// ".mp3" in outputDir. A path holding a blank or a double quote is quoted so that it reaches the
// encoder as one argument; every other path stands as it is.
QString BuildParameterText(const QString& folder, const QString& name, const QString& extension,
                           const QString& outputDir, const QString& switches);

// "Compressing file: " and the whole file name.
QString BuildSessionTitle(const QString& name, const QString& extension);
