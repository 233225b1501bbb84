// SPDX-License-Identifier: GPL-3.0-or-later
// From the main window to .mp3 files: the bundled encoder, found by the default setting, also
// straight after a first start with the settings window's defaults.

#include "MainWindowStart.h"
#include "Mp3Decoder.h"
#include "SettingsFiles.h"
#include "TestSupport.h"
#include "ToneWav.h"
#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/Messages.h"
#include "platform/Sound.h"
#include "settings/Settings.h"
#include "ui/MainUnit.h"
#include "ui/SetUnit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

// Runs the bundled encoder from the main window's list to finished .mp3 files and decodes them to
// check that each holds the expected sound. Both tests write tone files into temporary folders,
// start the application in an inner block, click Run and wait until the timer has stopped and the
// button is enabled again. The working folder, the message sink and the form pointers are shared
// by the whole process; they are put back after that block and before the output is checked.
class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init() { FailOnAnyWarning(); }

    void threeWavFilesBecomeMp3Files()
    {
        QTemporaryDir dir;
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QVERIFY(QDir(dir.path()).mkpath("in/with blank"));
        QVERIFY(QDir(dir.path()).mkpath("out"));
        PutFile(RunSettingsFile(dir.filePath("out")));
        // A blank in a folder name and an upper-case extension are part of the test; three.WAV
        // must become three.mp3.
        const QStringList inputs = {dir.filePath("in/one.wav"),
                                    dir.filePath("in/with blank/two.wav"),
                                    dir.filePath("in/three.WAV")};
        for (int i = 0; i < inputs.size(); ++i)
            QVERIFY(WriteToneWav(inputs[i], 440.0 * (i + 1), 2));

        QStringList messages;
        SetMessageSink([&](const QString& t) { messages << t; });
        {
            TApplication app;
            StartMainWindow(app);
            for (const QString& in : inputs)
                MainForm->MemoFiles->Lines().Add(in);
            MainForm->BitBtnRun->click();
            QTRY_VERIFY_WITH_TIMEOUT(
                !MainForm->TimerCheck->Running() && MainForm->BitBtnRun->isEnabled(), 60000);
        }
        // The application, and the window with it, went at the end of the block above, so the
        // pointer must not be used again.
        MainForm = nullptr;
        SetMessageSink({});
        QDir::setCurrent(oldCwd);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));

        for (const QString name : {"one", "two", "three"}) {
            const Decoded mp3 = Decode(dir.filePath("out/" + name + ".mp3"));
            QVERIFY2(mp3.error.isEmpty(), qPrintable(name + ": " + mp3.error));
            QCOMPARE(mp3.rate, 44100L);
            QCOMPARE(mp3.channels, 2);
            // front() below needs at least one frame.
            QVERIFY(!mp3.frames.empty());
            QCOMPARE(mp3.frames.front().bitrate, 128);
            // Two seconds at 44100 Hz are 88200 samples. One MP3 frame of 1152 samples is allowed
            // either way, because the format stores whole frames.
            QVERIFY(qAbs(qint64(mp3.sampleFrames()) - 88200) <= 1152);
        }
        // No partly written output may be left beside the finished files.
        QVERIFY(QDir(dir.filePath("out")).entryList({"*.part"}).isEmpty());
    }

    // A new user accepts the first-start settings and lists files with a backslash, dots and no
    // extension: each becomes an .mp3 of its own in a folder that exists.
    void firstStartDefaultsGiveOneMp3PerFile_data()
    {
        QTest::addColumn<bool>("musicFolder");
        QTest::newRow("music folder") << true;
        QTest::newRow("no music folder") << false;
    }
    void firstStartDefaultsGiveOneMp3PerFile()
    {
        QFETCH(bool, musicFolder);
        QTemporaryDir home, work;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The default folders are looked up from these variables, so the test sees its own home
        // folder and leaves the user's alone.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(work.path()); // no settings file here
        if (musicFolder)
            QVERIFY(QDir(home.path()).mkdir("Music"));
        // The default is the Music folder if there is one, and the home folder otherwise.
        const QString out = musicFolder ? home.filePath("Music") : home.path();
        QVERIFY(QDir(work.path()).mkdir("in"));
        // name -> seconds of sound, so that no file can stand in for another
        const QList<QPair<QString, int>> inputs = {
            {"AC\\DC - Back.wav", 1}, {"Vol. 1.wav", 2}, {"Vol. 2.wav", 3},
            {".intro.wav", 1},        {"take1", 2},      {QString::fromUtf8("Grüße.wav"), 1}};
        for (const auto& [name, seconds] : inputs)
            QVERIFY(WriteToneWav(work.filePath("in/" + name), 440, seconds));

        QStringList messages;
        QString shownFolder;
        SetMessageSink([&](const QString& t) { messages << t; });
        SetToneSink([](quint32, quint32) {}); // the first start asks for the tune
        {
            TApplication app;
            QTimer answer;
            // The settings window opens inside StartMainWindow(), which does not return until it
            // is answered. The timer fires in that window's event loop and accepts the defaults
            // from there.
            connect(&answer, &QTimer::timeout, &answer, [&] {
                if (!SettingsForm || !SettingsForm->isVisible())
                    return;
                // Stopped before the click, so a further tick cannot press the button again while
                // the window closes.
                answer.stop();
                shownFolder = SettingsForm->Edit5->text();
                SettingsForm->Button1->click();
            });
            answer.start(10);
            StartMainWindow(app);
            answer.stop();
            for (const auto& input : inputs) {
                const QString path = work.filePath("in/" + input.first);
                // The path is captured by value, since the stored answer outlives this pass of the
                // loop.
                SetDialogAnswer([path](TComponent*) { return std::optional<QString>(path); });
                MainForm->MenuItem1->trigger(); // "Add To List"
            }
            SetDialogAnswer({});
            QCOMPARE(MainForm->MemoFiles->Lines().Count(), inputs.size());
            // Counted from 0, entry 4 is take1: the list keeps a name without an extension as it
            // is.
            QCOMPARE(MainForm->MemoFiles->Lines().Get(4), work.filePath("in/take1"));
            MainForm->BitBtnRun->click();
            QTRY_VERIFY_WITH_TIMEOUT(
                !MainForm->TimerCheck->Running() && MainForm->BitBtnRun->isEnabled(), 60000);
            // The accepted defaults turned the tune on; the setting is global and would stay on
            // for the next row.
            BeepWhenDone = false;
        }
        MainForm = nullptr;
        SettingsForm = nullptr;
        SetMessageSink({});
        SetToneSink({});
        // A relative name, so it has to be read before the working folder is changed back.
        QFile ini("Wavquill.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray settings = ini.readAll();
        QDir::setCurrent(oldCwd);
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));

        QCOMPARE(shownFolder, out);
        // The output folder is the fifth line. Lines end in CRLF, so splitting at the line feed
        // leaves the carriage return on the value.
        QCOMPARE(settings.split('\n').value(4), out.toUtf8() + "\r");
        // Without the Hidden filter .intro.mp3 would be missing, because its name begins with a
        // dot.
        QStringList made = QDir(out).entryList({"*.mp3"}, QDir::Files | QDir::Hidden);
        made.sort();
        QStringList expected = {"AC\\DC - Back.mp3", "Vol. 1.mp3", "Vol. 2.mp3",
                                ".intro.mp3",        "take1.mp3",  QString::fromUtf8("Grüße.mp3")};
        // Both lists get the same plain sort, as the folder listing has an order of its own.
        expected.sort();
        QCOMPARE(made, expected);
        for (const auto& [name, seconds] : inputs) {
            const QString mp3 = out + "/" + QString(name).replace(".wav", "") + ".mp3";
            const Decoded decoded = Decode(mp3);
            QVERIFY2(decoded.error.isEmpty(), qPrintable(mp3 + ": " + decoded.error));
            // The length tells the files apart: Vol. 1 has 2 seconds or 88200 samples, Vol. 2 has
            // 3 seconds or 132300, far more than the 1152 allowed. One overwriting the other would
            // be noticed.
            QVERIFY2(qAbs(qint64(decoded.sampleFrames()) - 44100 * seconds) <= 1152,
                     qPrintable(mp3));
        }
        QVERIFY(QDir(out).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
