// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file: ten lines of text in the current folder, read once at start-up and written
// when the settings window is confirmed. Lines are UTF-8; a line that is not valid UTF-8 comes
// from an older single-byte file and is read as Latin-1. Both directions report a failed file
// operation by throwing EInOutError, whose message carries the system's error text.

#include <QString>

// Named without a folder on purpose: it lives in the current folder of the process.
inline constexpr const char* SettingsFileName = "Wavquill.ini";

// The settings window shows this instead of saving when it has no encoder path at all.
inline constexpr const char* NoEncoderPathMessage =
    "You have to set path to at least one encoder!\n\rEncoding probably will not work otherwise!";

// Longest text kept of a line, in QString characters (UTF-16 code units).
inline constexpr int MaxSettingsLineLength = 255;

// Reads the file into the settings variables; FName receives line 1 (the caller passes
// EncoderExe). Lines may end in CR LF, LF or CR, Ctrl-Z ends the file, a file shorter than ten
// lines is fine, and so is a huge one: only its first MiB is read. Lines 2, 3, 4 and 6 fill no
// variable; their bytes are kept for the next save. Throws EInOutError when the file cannot be
// opened or read; variables assigned before the failure keep their new values, and what was
// kept of the file before the failure stays kept (nothing when it could not be opened).
void ReadSettingsFile(QString& FName);

// The same reader on the settings file in the folder open as descriptor `folder` (AT_FDCWD is
// the current folder), so a fuzz run reads its own private file without changing folder.
void ReadSettingsFileAt(int folder, QString& FName);

// What the settings window holds when it is saved. Its other four path fields can never be
// edited: lines 2, 3, 4 and 6 are written as the last reading found them.
struct SettingsFileValues
{
    QString Edit1, Edit5;
    int RadioMode1Index = -1; // 0 = full screen
    int RadioMode2Index = -1; // 0 = background
    bool BeepChecked = false;
    int EncoderIndex = -1; // line 10 is written only for 0..2
};

// Saves the file so that what the user set up survives:
// - as a rule the new contents go to a temporary file beside it, which is synced and renamed
//   over the old one, so a failed save leaves the previous file intact;
// - a symbolic link stays a link: its target is replaced, in the target's folder;
// - a file with further hard links, a file in a folder the user may not write, and a file whose
//   owner or group a new file could not get are written in place and synced (grown first, so a
//   full disk stops the save before the old text is touched);
// - temporary files left by a save that was killed are removed;
// - lines 2, 3, 4 and 6 get the bytes the last reading found in them (empty lines when nothing
//   was read), and a text field read as single-byte text and saved unchanged gets its old bytes
//   back.
// Throws EInOutError when the file cannot be written, and also (before touching any file) when
// a field holds a line break or Ctrl-Z, which would shift the lines after it; the message then
// names the field by its label.
void WriteSettingsFile(const SettingsFileValues& values);

// Forgets what the last reading kept, as if no file had been read.
void ForgetSettingsFile();
