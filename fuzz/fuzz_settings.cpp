// The settings reader on any bytes as Wavquill.ini: it never crashes, never fails on a regular
// file, and reads what a plain whole-file reading of the same bytes gives (the reader streams
// through a buffer and cuts long lines early, which must change nothing).

#include "Finding.h"
#include "FuzzFolder.h"
#include "platform/Exception.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <string>

namespace {

QList<QByteArray> Lines(const QByteArray& file)
{
    QByteArray text = file;
    if (const qsizetype ctrlZ = text.indexOf('\x1A'); ctrlZ >= 0)
        text.truncate(ctrlZ);
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        lines.append(text.mid(start, end - start));
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    if (!lines.isEmpty() && lines[0].startsWith("\xEF\xBB\xBF"))
        lines[0].remove(0, 3);
    return lines;
}

QString Kept(const QList<QByteArray>& lines, int index)
{
    // A byte-order mark inside the file is a character like any other.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    QString line = index < lines.size() ? decoder.decode(lines[index]) : QString();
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
    FuzzFolder& folder = FuzzFolder::Instance();
    folder.Write(SettingsFileName, data, size);

    ResetSettingsVariables();
    QString name;
    try {
        ReadSettingsFileAt(folder.Descriptor(), name);
    } catch (const EInOutError& e) {
        Finding(std::string("a regular file failed to read: ") + e.what());
    }

    const QList<QByteArray> lines =
        Lines(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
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
