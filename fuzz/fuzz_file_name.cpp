// SPDX-License-Identifier: GPL-3.0-or-later
// A list entry through SplitFileName, the parameter text and the session title. The input is
// two bytes of switch choices, then the entry, a line break and the output folder as entered.
// The parts put together give the entry back (with slashes for an old-form entry), only the last
// extension is cut off, and the parameter text splits into exactly the input path, the output
// path and the switch words, also after the UTF-8 passage to the session.

#include "Finding.h"
#include "encoding/BitRate.h"
#include "encoding/FileName.h"
#include "encoding/Switches.h"
#include "settings/Settings.h"
#include "system/CommandLine.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace {

[[noreturn]] void Finding(const char* what, const QString& text)
{
    ::Finding(std::string(what) + ": [" + text.toStdString() + "]");
}

QString Switches(std::uint8_t flags, std::uint8_t position)
{
    const int modeIndex = flags & 2 ? 1 : 0;
    const int bitRate = BitRateForPosition(position % BitRatePositions, modeIndex)->bitRate;
    return JoinSwitches(
        flags & 1 ? WavSwitchText : QString(), modeIndex ? ModeSwitchText : QString(), bitRate,
        flags & 4 ? CrcSwitchText : QString(), flags & 8 ? SwapSwitchText : QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QString switches = Switches(data[0], data[1]);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString entry = text.left(cut);
    const QString outputDir = NormalisedOutputDir(cut < 0 ? QString() : text.mid(cut + 1));
    if (outputDir.contains(QLatin1Char('\n')))
        return 0; // an entry or a folder is one line

    QString folder, name, extension;
    SplitFileName(entry, folder, name, extension);
    // A Linux path stands as it is; only an entry without a slash has its backslashes turned.
    QString listed = entry;
    if (!listed.contains(QLatin1Char('/')))
        listed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString input = folder + name + extension;
    if (input != listed)
        Finding("the parts do not make the entry", entry);
    if ((!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) ||
        name.contains(QLatin1Char('/')) ||
        (!extension.isEmpty() &&
         (!extension.startsWith(QLatin1Char('.')) || extension.lastIndexOf(QLatin1Char('.')) != 0 ||
          name.isEmpty())) ||
        (extension.isEmpty() && name.lastIndexOf(QLatin1Char('.')) > 0))
        Finding("the entry is cut in the wrong place", entry);

    if (BuildSessionTitle(name, extension) !=
        QStringLiteral("Compressing file: ") + input.mid(folder.size()))
        Finding("the title is not the file's name", entry);

    const QStringList expected = QStringList{input, outputDir + name + QStringLiteral(".mp3")} +
                                 switches.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString parameters = BuildParameterText(folder, name, extension, outputDir, switches);
    if (SplitParameters(parameters) != expected)
        Finding("the parameter text splits differently", parameters);
    // The session gets the text as a NUL-terminated UTF-8 string.
    if (!parameters.contains(QChar(0)) &&
        SplitParameters(QString::fromUtf8(parameters.toUtf8().constData())) != expected)
        Finding("the parameter text changes on its way to the session", parameters);
    return 0;
}
