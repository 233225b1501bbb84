// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Properties of a window description that Qt has no property for, stored in the .ui as dynamic
// properties (stdset="0") and applied once the description has loaded:
//   Color      background: a system colour name (clDlgWindow, ...) or a colour name (clRed, ...)
//   FontColor  text colour, same names
// Menu items captioned "-" become separators (without a text).

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

// The one table of colour names. System colours resolve to palette roles of the application
// palette; the others are fixed RGB values. Unknown names give an invalid colour.
QColor ColorByName(const QString& name);

void ApplyStoredProperties(QWidget* root);

// "WarpSans" and "WarpSans Bold" stand for the desktop's sans-serif face.
void InstallFontSubstitutions();
