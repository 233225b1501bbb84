// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-line rule that turns a parameter text into an argument vector, and back.

#include <QString>
#include <QStringList>

// Blanks (space, tab) separate arguments. A double-quoted part belongs to one argument, without
// its quotes, and joins text next to it ("a"b is ab); inside quotes \" stands for " and \\ for
// \. Any other backslash is literal. "" gives an empty argument.
QStringList SplitParameters(const QString& text);

// The argument as SplitParameters reads it back: unchanged when that is safe, else quoted.
QString QuoteParameter(const QString& arg);
