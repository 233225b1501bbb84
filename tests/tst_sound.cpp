// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "encoding/CompletionTune.h"
#include "platform/Sound.h"

#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

namespace {

// Checks the completion tune and the beep call beneath it, first through a replaceable tone sink
// and then, with the sink taken out, through the real audio output. A beep that reaches the sink
// is kept as pitch, length and the thread it ran on, so a test can compare the notes as well as
// who played them. A recording sink is put in and the list emptied before each test; tests that
// need real sound or their own sink replace it first.
struct Tone
{
    quint32 Hz;
    quint32 Ms;
    QThread* Thread;
    bool operator==(const Tone&) const = default;
};

} // namespace

class TestSound : public QObject
{
    Q_OBJECT

    QList<Tone> Tones;

private slots:
    void init()
    {
        FailOnAnyWarning();
        Tones.clear();
        // Appends without a lock, which is enough while one thread beeps at a time; the test with
        // two threads puts in a sink that locks.
        SetToneSink([this](quint32 hz, quint32 ms) {
            Tones.append({hz, ms, QThread::currentThread()});
        });
    }
    void cleanup() { SetToneSink({}); }

    void completionTuneIsFourTonesInOrder()
    {
        PlayCompletionTune();
        QThread* self = QThread::currentThread();
        const QList<Tone> expected = {
            {1100, 500, self}, {2400, 200, self}, {1000, 500, self}, {2500, 200, self}};
        QCOMPARE(Tones, expected);
    }

    // A tune asked for while one plays waits for it: two runs that end close together play
    // two whole tunes one after the other, never over each other.
    void aSecondTuneWaitsForTheFirst()
    {
        QMutex lock;
        QSemaphore firstPlays, secondSounded;
        QThread* first = nullptr;
        SetToneSink([&](quint32 hz, quint32 ms) {
            bool wait = false;
            {
                QMutexLocker hold(&lock);
                // The first tone of all decides which thread counts as first. That call waits only
                // after the lock is released, or the other thread could not get in to record its
                // tone.
                if (Tones.isEmpty()) {
                    first = QThread::currentThread();
                    wait = true;
                } else if (QThread::currentThread() != first) {
                    secondSounded.release();
                }
                Tones.append({hz, ms, QThread::currentThread()});
            }
            if (wait) {
                firstPlays.release();
                // Long enough for a second tune that does not wait to sound its first tone.
                secondSounded.tryAcquire(1, 300);
            }
        });
        std::unique_ptr<QThread> a(QThread::create(PlayCompletionTune));
        std::unique_ptr<QThread> b(QThread::create(PlayCompletionTune));
        a->start();
        // Starting the second thread only once the first is inside its first tone fixes who comes
        // first and makes the two requests overlap.
        QVERIFY(firstPlays.tryAcquire(1, 10000));
        b->start();
        QVERIFY(a->wait(10000));
        QVERIFY(b->wait(10000));
        QCOMPARE(Tones.size(), 8);
        const QList<quint32> tune = {1100, 2400, 1000, 2500};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(Tones[i].Hz, tune[i % 4]);
            // A second tune that did not wait would have its first tone at index 1, where the
            // first thread is expected.
            QCOMPARE(Tones[i].Thread, i < 4 ? a.get() : b.get());
        }
    }

    void sinkRunsOnTheCallingThread()
    {
        std::unique_ptr<QThread> worker(QThread::create([] { DosBeep(440, 50); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(Tones.size(), 1);
        QCOMPARE(Tones[0], (Tone{440, 50, worker.get()}));
    }

    void realBeepReturnsQuietly()
    {
        SetToneSink({});
        // Whatever the machine has (a device or none), the sound layer writes nothing on stderr.
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Redirected at the descriptor, so that text from C libraries is caught too, not only Qt's
        // own messages.
        const int saved = dup(STDERR_FILENO);
        QVERIFY(saved >= 0);
        dup2(capture.handle(), STDERR_FILENO);
        DosBeep(880, 30);
        DosBeep(0, 10);
        dup2(saved, STDERR_FILENO);
        close(saved);
        // The descriptors shared the file offset, so read it afresh from the start.
        QFile written(capture.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray());
        QVERIFY(Tones.isEmpty());
    }

    void realToneHasItsPitchAndLength()
    {
        SetToneSink({});
        // ALSA's own file device stands in for a sound card: "default" writes a WAV file.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString wavPath = dir.filePath("tone.wav");
        QFile conf(dir.filePath("asound.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("pcm.!default { type file slave.pcm { type null } format \"wav\" file \"" +
                   wavPath.toUtf8() + "\" }\n");
        conf.close();
        // Must be set before the beep, as ALSA reads its configuration from this path when it
        // opens the device.
        qputenv("ALSA_CONFIG_PATH", conf.fileName().toUtf8());
        DosBeep(1000, 200);
        qunsetenv("ALSA_CONFIG_PATH");

        QFile wav(wavPath);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray data = wav.readAll();
        QVERIFY(data.size() > 44);
        QCOMPARE(data.mid(36, 4), QByteArray("data"));
        const int channels = qFromLittleEndian<quint16>(data.constData() + 22);
        const int rate = qFromLittleEndian<qint32>(data.constData() + 24);
        QCOMPARE(qFromLittleEndian<quint16>(data.constData() + 34), quint16(16));
        QVERIFY(channels > 0);
        const int frames = (data.size() - 44) / (2 * channels);
        QList<qint16> samples;
        // Takes the first channel only: in stereo a frame is 4 bytes, so frame 3 is read at 44 +
        // 12 = 56.
        for (int i = 0; i < frames; ++i)
            samples.append(qFromLittleEndian<qint16>(data.constData() + 44 + 2 * channels * i));

        // 200 ms is a fifth of a second, with 1 ms of leeway: at 48000 Hz, 9600 frames give or
        // take 48.
        QVERIFY2(qAbs(frames - rate / 5) <= rate / 1000, qPrintable(QString::number(frames)));
        int rises = 0, peak = 0;
        for (int i = 1; i < frames; ++i) {
            // One upward zero crossing per period, so 1000 Hz over 0.2 s gives 200; the check
            // below allows one more or less for the ends.
            rises += samples[i - 1] < 0 && samples[i] >= 0;
            peak = qMax(peak, qAbs(int(samples[i])));
        }
        QVERIFY2(qAbs(rises - 200) <= 1, qPrintable(QString::number(rises)));
        QVERIFY(peak > 3000);
        // Faded in and out: no step at either end.
        QVERIFY(qAbs(int(samples.first())) < peak / 50);
        QVERIFY(qAbs(int(samples.last())) < peak / 50);
    }
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
