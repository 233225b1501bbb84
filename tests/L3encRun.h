// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the freshly built l3enc and the files around it, for the tests of the encoder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sndfile.h>

#include <functional>
#include <utility>
#include <vector>

// These helpers start the encoder as a child process, collect its exit and output, and handle the
// files around it: audio through libsndfile, raw bytes through QFile, and a listing of part files.
// A file made by WriteAudio() or WriteBytes() can be named in the arguments of RunEncoder(), and
// ReadBytes() fetches what came out. Failures show in the return values.
inline const QString kEncoder = QStringLiteral(WAVQUILL_BIN_DIR "/l3enc");

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QByteArray out;
    QByteArray err;
    // "a\n" passes; empty output, "a" without its newline and "a\nb\n" do not.
    bool errIsOneLine() const { return err.count('\n') == 1 && err.endsWith('\n'); }
};

// How a finished process ended, and what it wrote.
inline Run Collected(QProcess& process)
{
    Run run;
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline Run RunEncoder(const QStringList& args, const std::function<void()>& inChild = {})
{
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(kEncoder, args);
    return process.waitForFinished(120000) ? Collected(process) : Run{};
}

// `tags` are libsndfile's string fields (SF_STR_TITLE and the like) with their UTF-8 texts.
inline bool WriteAudio(const QString& path, int format, int rate, int channels,
                       const std::vector<float>& pcm,
                       const std::vector<std::pair<int, const char*>>& tags = {})
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    for (const auto& [field, text] : tags)
        sf_set_string(file, field, text);
    // `pcm` is interleaved: 88200 floats in 2 channels are 44100 frames.
    const sf_count_t frames = sf_count_t(pcm.size()) / channels;
    const bool ok = sf_writef_float(file, pcm.data(), frames) == frames;
    // sf_close comes first in the condition so that the file is closed even after a short write.
    return sf_close(file) == 0 && ok;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // An empty file and one that cannot be opened give the same empty result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The size of the file that process `pid` writes an encode into (an unnamed file, or a part
// file), or -1 while it has none open.
inline qint64 BytesBeingWritten(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    qint64 size = -1;
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const bool unnamed =
            target.contains(QLatin1String("/#")) && target.endsWith(QLatin1String(" (deleted)"));
        if (unnamed || target.endsWith(QLatin1String(".part")))
            size = qMax(size, QFileInfo(fds.filePath(fd)).size());
    }
    return size;
}

// The part files an encode to `output` writes beside it: OUTPUT's name, a tag, ".part".
inline QStringList PartFilesOf(const QString& output)
{
    const QFileInfo info(output);
    QDir folder = info.dir();
    QStringList parts;
    // For "out.mp3" this matches "out.mp3.x.part" but not "out.mp3.part", which has no tag.
    for (const QString& name :
         folder.entryList({info.fileName() + ".*.part"}, QDir::Files | QDir::Hidden | QDir::System))
        parts << folder.filePath(name);
    return parts;
}
