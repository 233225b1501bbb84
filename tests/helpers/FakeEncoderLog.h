// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the records fake_encoder appends to its FAKE_ENCODER_LOG file.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>

// The log is read as records laid end to end, each a line of space-separated key=value fields
// followed by NUL-terminated arguments. The header's argc says how many arguments to take, so they
// may be empty or contain newlines without upsetting the split. A record cut short ends the
// reading, and the complete ones before it are still returned.
struct FakeEncoderRun
{
    QMap<QByteArray, QByteArray> header; // pid, sid, pgid, tty, ctty, argc
    QList<QByteArray> argv;              // argv[0] first
    // A missing key or a value that is no number gives 0.
    qint64 Number(const char* key) const { return header.value(key).toLongLong(); }
};

inline QList<FakeEncoderRun> ReadFakeEncoderLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<FakeEncoderRun> runs;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype lineEnd = bytes.indexOf('\n', pos);
        if (lineEnd < 0)
            break;
        FakeEncoderRun run;
        for (const QByteArray& field : bytes.mid(pos, lineEnd - pos).split(' ')) {
            const qsizetype eq = field.indexOf('=');
            run.header.insert(field.left(eq), field.mid(eq + 1));
        }
        pos = lineEnd + 1;
        for (qint64 i = 0; i < run.Number("argc"); ++i) {
            const qsizetype end = bytes.indexOf('\0', pos);
            if (end < 0)
                return runs; // a torn record: stop
            run.argv << bytes.mid(pos, end - pos);
            pos = end + 1;
        }
        runs << run;
    }
    return runs;
}
