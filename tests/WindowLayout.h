// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What tests that drive the real program on an X server look for: window titles, and centres
// of controls in their windows' client areas, from the window descriptions.

#include <QPoint>
#include <QString>

namespace WindowLayout {
inline const QString MainTitle = QStringLiteral("Wavquill   -  v0.52 alpha");
inline const QString MessageTitle = QStringLiteral("Wavquill");
inline const QString OpenTitle = QStringLiteral("Select a file");
inline const QString SettingsTitle = QStringLiteral("Settings");
inline const QString FolderTitle = QStringLiteral("Set Directory");
inline const QString EncoderTitle = QStringLiteral("Select encoder");
inline const QPoint MemoCentre(5 + 358 / 2, 158 + 86 / 2);
inline const QPoint RunCentre(280 + 80 / 2, 69 + 30 / 2);
inline const QPoint BitRateFieldCentre(270 + 33 / 2, 4 + 22 / 2);
inline const QPoint OkCentre(280 + 146 / 2, 470 + 36 / 2);
} // namespace WindowLayout
