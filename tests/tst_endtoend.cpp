// From the main window to .mp3 files: the bundled encoder, found by the default setting.

#include "MainWindowStart.h"
#include "Mp3Decoder.h"
#include "TestSupport.h"
#include "ToneWav.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QTemporaryDir>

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
        QFile ini("Wavquill.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("l3enc.exe\r\n\r\n\r\n\r\n" + dir.filePath("out").toUtf8() +
                  "\r\n\r\nW\r\nB\r\nN\r\n0\r\n");
        ini.close();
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
        MainForm = nullptr;
        SetMessageSink({});
        QDir::setCurrent(oldCwd);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));

        for (const QString name : {"one", "two", "three"}) {
            const Decoded mp3 = Decode(dir.filePath("out/" + name + ".mp3"));
            QVERIFY2(mp3.error.isEmpty(), qPrintable(name + ": " + mp3.error));
            QCOMPARE(mp3.rate, 44100L);
            QCOMPARE(mp3.channels, 2);
            QVERIFY(!mp3.frames.empty());
            QCOMPARE(mp3.frames.front().bitrate, 128);
            QVERIFY(qAbs(qint64(mp3.sampleFrames()) - 88200) <= 1152);
        }
        QVERIFY(QDir(dir.filePath("out")).entryList({"*.part"}).isEmpty());
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
