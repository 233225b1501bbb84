// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The switch text handed to the encoder after the two paths.

#include <QString>

inline const QString WavSwitchText = QStringLiteral(" -wav");
inline const QString ModeSwitchText = QStringLiteral(" -mod 2");
inline const QString CrcSwitchText = QStringLiteral(" -crc");
inline const QString SwapSwitchText = QStringLiteral(" -tfs");

// Joins the pieces in their fixed order; the bit rate (kbps) is sent in bits per second, and
// not at all at 128 kbps. Empty or beginning with a blank.
QString JoinSwitches(const QString& wav, const QString& mode, int bitRate, const QString& crc,
                     const QString& swap);
