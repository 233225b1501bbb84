// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test input: WAV files written on the spot.

#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>

// A 16-bit stereo PCM WAV holding a tone.
inline bool WriteToneWav(const QString& path, double hz, int seconds)
{
    const quint32 rate = 44100, frames = rate * quint32(seconds);
    QByteArray data;
    // Four bytes a frame, two channels of two bytes each: one second takes 176400.
    data.reserve(int(frames * 4));
    for (quint32 i = 0; i < frames; ++i) {
        // A peak of 12000 stays well inside the 16-bit range, so the conversion cannot overflow.
        const auto s = qint16(std::lround(12000 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < 2; ++c) {
            char le[2];
            qToLittleEndian(s, le);
            data.append(le, 2);
        }
    }
    auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    auto u16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    // PCM, 2 channels, rate, bytes per second, bytes per frame, bits per sample: 16 bytes in all.
    const QByteArray fmt = u16(1) + u16(2) + u32(rate) + u32(rate * 4) + u16(4) + u16(16);
    // The 36 is "WAVE" (4), the fmt chunk with its header (24) and the data chunk's header (8);
    // one second of tone gives 176436.
    const QByteArray wav = "RIFF" + u32(quint32(36 + data.size())) + "WAVEfmt " +
                           u32(quint32(fmt.size())) + fmt + "data" + u32(quint32(data.size())) +
                           data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}
