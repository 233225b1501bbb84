// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/Switches.h"

QString JoinSwitches(const QString& wav, const QString& mode, int bitRate, const QString& crc,
                     const QString& swap)
{
    QString text = wav + mode;
    // For 192 this appends " -br 192000"; widening to qint64 before multiplying keeps large rates
    // from overflowing int.
    if (bitRate != 128)
        text += QStringLiteral(" -br ") + QString::number(qint64(bitRate) * 1000);
    return text + crc + swap;
}
