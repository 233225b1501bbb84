// SPDX-License-Identifier: GPL-3.0-or-later
// The settings reader on any bytes as Wavquill.ini: it never crashes, never fails on a regular
// file, and reads what a plain whole-file reading of the same bytes gives (the reader streams
// through a buffer and cuts long lines early, which must change nothing). An input that begins
// with 0xFF N C is put at the end of the reader's first buffer: the rest of it starts N bytes
// before 64 KiB, after filler made of C.

#include "Finding.h"
#include "FuzzFolder.h"
#include "platform/Exception.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr qsizetype ReaderBufferSize = 65536;

QByteArray FileBytes(const std::uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size < 3 || data[0] != 0xFF)
        return QByteArray(bytes, qsizetype(size));
    QByteArray file(ReaderBufferSize - data[1], char(data[2]));
    file.append(bytes + 3, qsizetype(size - 3));
    return file;
}

// The first ten lines, the only ones the reader looks at. memchr keeps this quick on a padded
// input: a loop of our own over every byte would pay for the fuzzer's instrumentation.
QList<QByteArray> Lines(const QByteArray& file)
{
    const char* p = file.constData();
    const char* end = p + file.size();
    const auto find = [&end](const char* from, char c) {
        const void* at = std::memchr(from, c, size_t(end - from));
        return at ? static_cast<const char*>(at) : end;
    };
    end = find(p, '\x1A');
    QList<QByteArray> lines;
    const char* cr = find(p, '\r');
    const char* lf = find(p, '\n');
    while (p < end && lines.size() < 10) {
        if (cr < p)
            cr = find(p, '\r');
        if (lf < p)
            lf = find(p, '\n');
        const char* q = std::min(cr, lf);
        lines.append(QByteArray(p, q - p));
        p = q + (q + 1 == lf && q == cr ? 2 : 1);
    }
    if (!lines.isEmpty() && lines[0].startsWith("\xEF\xBB\xBF"))
        lines[0].remove(0, 3);
    return lines;
}

QString Kept(const QList<QByteArray>& lines, int index)
{
    // A line is UTF-8 unless the bytes a kept text can need (four per character) are not valid
    // UTF-8, a sequence cut at that limit aside; then it is a single-byte line, read as Latin-1.
    // A byte-order mark inside the file is a character like any other.
    QByteArray bytes = index < lines.size() ? lines[index] : QByteArray();
    const qsizetype limit = 4 * MaxSettingsLineLength;
    const bool cut = bytes.size() > limit;
    bytes.truncate(limit);
    QStringConverter::Flags flags = QStringConverter::Flag::ConvertInitialBom;
    if (!cut)
        flags |= QStringConverter::Flag::Stateless;
    QStringDecoder decoder(QStringConverter::Utf8, flags);
    QString line = decoder.decode(bytes);
    if (decoder.hasError())
        line = QString::fromLatin1(bytes);
    if (line.size() > MaxSettingsLineLength) {
        line.truncate(MaxSettingsLineLength);
        if (line.back().isHighSurrogate())
            line.chop(1);
    }
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray file = FileBytes(data, size);
    FuzzFolder& folder = FuzzFolder::Instance();
    folder.Write(SettingsFileName, reinterpret_cast<const std::uint8_t*>(file.constData()),
                 size_t(file.size()));

    ResetSettingsVariables();
    QString name;
    try {
        ReadSettingsFileAt(folder.Descriptor(), name);
    } catch (const EInOutError& e) {
        Finding(std::string("a regular file failed to read: ") + e.what());
    }

    const QList<QByteArray> lines = Lines(file);
    const QString choice = Kept(lines, 9);
    const quint8 expectedChoice =
        !choice.isEmpty() && choice[0] >= QLatin1Char('0') && choice[0] <= QLatin1Char('2')
            ? quint8(choice[0].unicode() - '0')
            : 0;
    if (name != Kept(lines, 0))
        Finding("line 1 differs");
    if (OutputPath != Kept(lines, 4))
        Finding("line 5 differs");
    if (FullScreenSession != Kept(lines, 6).startsWith(QLatin1Char('F')) ||
        BackgroundSession != Kept(lines, 7).startsWith(QLatin1Char('B')) ||
        BeepWhenDone != Kept(lines, 8).startsWith(QLatin1Char('Y')))
        Finding("a flag differs");
    if (EncoderChoice != expectedChoice)
        Finding("the encoder choice differs");
    return 0;
}
