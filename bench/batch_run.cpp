// SPDX-License-Identifier: GPL-3.0-or-later
// A batch through the main window (headless, real l3enc, the default 2000 ms poll) against the
// same files encoded by l3enc one after another from a plain loop. Prints both times, their
// ratio and the median gap between the end of one session and the start of the next.
//
//   build/bin/bench_batch [FILES] [SECONDS] [ROUNDS]   (default 20 files of 5 s, 5 rounds)
//
// With --peers, the batch through the main window (one file after another, each on every core)
// against the way of other batch converters: one lame process per core on the same files
// (xargs -P, lame -b 128 as the window's default). Prints both times and their ratio, window
// over peers (aim: at most 0.8 on 8 cores or more, up to 1.1 on 2); run it under taskset for
// fewer cores.
//
//   build/bin/bench_batch --peers [FILES] [SECONDS] [ROUNDS]   (default 12 files of 240 s, 3)
//
// With --album FOLDER, the same against its WAV files instead of generated ones (an album:
// bench/album.sh makes one of real music), and the CPU time of both, l3enc's over lame's.
//
//   build/bin/bench_batch --album FOLDER [ROUNDS]   (default 5 rounds)

#include "platform/Application.h"
#include "platform/Messages.h"
#include "settings/Settings.h"
#include "system/SessionManager.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
bool WriteWav(const QString& path, int seconds, int seed)
{
    const quint32 rate = 44100, frames = rate * quint32(seconds);
    QByteArray wav(44 + int(frames) * 4, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, wav.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, wav.data() + at); };
    memcpy(wav.data(), "RIFF", 4);
    put32(4, quint32(wav.size() - 8));
    memcpy(wav.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    memcpy(wav.data() + 36, "data", 4);
    put32(40, frames * 4);
    quint32 noise = quint32(seed) * 2654435761u + 1;
    for (quint32 i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / rate;
        const auto l = qint16(8000 * std::sin(2 * M_PI * (220 + 20 * seed) * t) + (noise >> 22));
        const auto r = qint16(8000 * std::sin(2 * M_PI * (330 + 10 * seed) * t) - (noise >> 23));
        put16(44 + int(i) * 4, quint16(l));
        put16(46 + int(i) * 4, quint16(r));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// The CPU time of the children waited for so far, in seconds.
double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication qtApp(argc, argv);
    const bool album = argc > 2 && QByteArray(argv[1]) == "--album";
    const bool peers = album || (argc > 1 && QByteArray(argv[1]) == "--peers");
    QStringList albumFiles;
    if (album) {
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        for (const QString& name : folder.entryList({"*.wav"}, QDir::Files, QDir::Name))
            albumFiles << folder.absoluteFilePath(name);
        if (albumFiles.isEmpty()) {
            fprintf(stderr, "no WAV files in %s\n", argv[2]);
            return 1;
        }
        argc -= 2;
        argv += 2;
    } else if (peers) {
        --argc;
        ++argv;
    }
    const int files = album      ? int(albumFiles.size())
                      : argc > 1 ? std::max(1, atoi(argv[1]))
                      : peers    ? 12
                                 : 20;
    const int seconds = album ? 0 : argc > 2 ? std::max(1, atoi(argv[2])) : peers ? 240 : 5;
    const int rounds = album      ? (argc > 1 ? std::max(1, atoi(argv[1])) : 5)
                       : argc > 3 ? std::max(1, atoi(argv[3]))
                       : peers    ? 3
                                  : 5;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    const int cores = CPU_COUNT(&cpus);
    const QString l3enc = QCoreApplication::applicationDirPath() + "/l3enc";

    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("loop");
    QDir(dir.path()).mkpath("window");
    QStringList inputs;
    for (int i = 0; i < files; ++i) {
        inputs << dir.filePath(QString("in/track%1.wav").arg(i, 2, 10, QChar('0')));
        if (album ? !QFile::copy(albumFiles[i], inputs.last())
                  : !WriteWav(inputs.last(), seconds, i)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(inputs.last()));
            return 1;
        }
    }

    QDir::setCurrent(dir.path());
    QFile ini("Wavquill.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write(l3enc.toUtf8() + "\r\n\r\n\r\n\r\n" + dir.filePath("window").toUtf8() +
              "\r\n\r\nW\r\nB\r\nN\r\n0\r\n");
    ini.close();
    SetMessageSink([](const QString& t) { fprintf(stderr, "message: %s\n", qPrintable(t)); });

    QElapsedTimer clock;
    clock.start();
    std::vector<double> ends, starts;
    // Connected before the window's own handler, so an end is stamped before the next start.
    QObject::connect(SessionManager::Instance(), &SessionManager::SessionEnded,
                     [&] { ends.push_back(clock.nsecsElapsed() / 1e6); });

    // One lame per core, as other batch converters run.
    auto runPeers = [&]() -> double {
        clock.restart();
        QProcess xargs;
        xargs.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xargs.setStandardOutputFile(QProcess::nullDevice());
        xargs.start("xargs", {"-P", QString::number(cores), "-I{}", "lame", "--quiet", "-b", "128",
                              "{}", "{}.mp3"});
        if (!xargs.waitForStarted()) {
            fprintf(stderr, "cannot start xargs\n");
            return -1;
        }
        xargs.write(inputs.join('\n').toUtf8() + '\n');
        xargs.closeWriteChannel();
        if (!xargs.waitForFinished(-1) || xargs.exitCode() != 0) {
            fprintf(stderr, "xargs lame failed (is the Debian package lame installed?)\n");
            return -1;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        for (const QString& in : inputs)
            QFile::remove(in + ".mp3");
        return ms;
    };

    // The plain loop, in the order the window takes them (from the bottom).
    auto runLoop = [&]() -> double {
        clock.restart();
        for (int i = files - 1; i >= 0; --i) {
            const QString out = dir.filePath("loop/" + QFileInfo(inputs[i]).baseName() + ".mp3");
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(l3enc, {inputs[i], out});
            if (!p.waitForFinished(-1) || p.exitCode() != 0) {
                fprintf(stderr, "l3enc failed on %s\n", qPrintable(inputs[i]));
                return -1;
            }
        }
        return clock.nsecsElapsed() / 1e6;
    };

    // The same files through the window.
    auto runWindow = [&]() -> double {
        ends.clear();
        starts.clear();
        TApplication app;
        app.CreateForm(MainForm);
        if (!MainForm)
            return -1;
        MainForm->show();
        // The first activation sets up the bit rate and the switches.
        QApplication::setActiveWindow(MainForm);
        while (MainForm->EditBitRate->text().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (const QString& in : inputs)
            MainForm->MemoFiles->Lines().Add(in);
        // A launch has happened when the list has become shorter.
        int remaining = files;
        QObject::connect(MainForm->MemoFiles->document(), &QTextDocument::contentsChanged, [&] {
            const int now = MainForm->MemoFiles->Lines().Count();
            if (now < remaining)
                starts.push_back(clock.nsecsElapsed() / 1e6);
            remaining = now;
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!MainForm->TimerCheck->Running() && MainForm->BitBtnRun->isEnabled())
                loop.quit();
        });
        clock.restart();
        MainForm->BitBtnRun->click();
        poll.start(1);
        loop.exec();
        const double ms = clock.nsecsElapsed() / 1e6;
        MainForm = nullptr;
        return ms;
    };

    auto loadAverage = [] {
        QFile file("/proc/loadavg");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
    };
    if (peers) {
        if (album)
            printf("album: %d files from %s, %d cores, load average before: %s\n", files,
                   qPrintable(QFileInfo(albumFiles[0]).absolutePath()), cores,
                   loadAverage().constData());
        else
            printf("files: %d x %d s, %d cores, load average before: %s\n", files, seconds, cores,
                   loadAverage().constData());
        std::vector<double> peerTimes, windowTimes, pairRatios, peerCpu, windowCpu;
        for (int round = 0; round < rounds; ++round) {
            double cpu = ChildrenCpuSeconds();
            peerTimes.push_back(runPeers());
            peerCpu.push_back(ChildrenCpuSeconds() - cpu);
            cpu = ChildrenCpuSeconds();
            windowTimes.push_back(runWindow());
            windowCpu.push_back(ChildrenCpuSeconds() - cpu);
            if (peerTimes.back() < 0 || windowTimes.back() < 0)
                return 1;
            pairRatios.push_back(windowTimes.back() / peerTimes.back());
            printf("round %d: peers %.1f ms, window %.1f ms, ratio %.3f; load average %s\n",
                   round + 1, peerTimes.back(), windowTimes.back(), pairRatios.back(),
                   loadAverage().constData());
            fflush(stdout);
        }
        const int made = QDir(dir.filePath("window")).entryList({"*.mp3"}).size();
        printf("one lame per core (xargs -P %d): %8.1f ms (median of %d rounds)\n", cores,
               Median(peerTimes), rounds);
        printf("main window, l3enc on %d cores: %8.1f ms (window made %d mp3 files)\n", cores,
               Median(windowTimes), made);
        printf("ratio window/peers: %.3f (aim <= 0.8 on 8 cores or more, <= 1.1 on 2); "
               "median of back-to-back rounds %.3f\n",
               Median(windowTimes) / Median(peerTimes), Median(pairRatios));
        printf("CPU time: lame %.2f s, l3enc %.2f s, l3enc/lame %.3f (aim <= 1.15)\n",
               Median(peerCpu), Median(windowCpu), Median(windowCpu) / Median(peerCpu));
        printf("load average after: %s\n", loadAverage().constData());
        return made == files ? 0 : 1;
    }

    // Alternating rounds, so a drift in the machine's speed hits both alike.
    std::vector<double> loopTimes, windowTimes, pairRatios, gaps;
    for (int round = 0; round < rounds; ++round) {
        loopTimes.push_back(runLoop());
        windowTimes.push_back(runWindow());
        pairRatios.push_back(windowTimes.back() / loopTimes.back());
        for (size_t i = 0; i + 1 < starts.size() && i < ends.size(); ++i)
            gaps.push_back(starts[i + 1] - ends[i]);
    }
    const double loopMs = Median(loopTimes);
    const double windowMs = Median(windowTimes);
    const int made = QDir(dir.filePath("window")).entryList({"*.mp3"}).size();
    printf("files: %d x %d s (window made %d mp3 files)\n", files, seconds, made);
    printf("plain loop:  %8.1f ms (median of %d rounds)\n", loopMs, rounds);
    printf("main window: %8.1f ms\n", windowMs);
    printf("ratio window/loop: %.3f (target <= 1.03)\n", windowMs / loopMs);
    // Steadier where the machine's speed drifts: each round's two runs follow each other.
    printf("median ratio of back-to-back rounds: %.3f\n", Median(pairRatios));
    printf("median gap session end -> next start: %.2f ms (target < 20)\n", Median(gaps));
    return made == files ? 0 : 1;
}
