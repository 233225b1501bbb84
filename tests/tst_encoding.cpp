// Splitting a queue entry, and the parameter text and title built from it.

#include "TestSupport.h"
#include "encoding/FileName.h"
#include "encoding/Switches.h"
#include "platform/CommandLine.h"

class TestEncoding : public QObject
{
    Q_OBJECT
private slots:
    void init() { FailOnAnyWarning(); }

    void splitAndBuild_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("switches");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("title");
        QTest::newRow("192 kbps with CRC") << "C:\\MUSIC\\SONG.WAV"
                                           << " -br 192000 -crc"
                                           << "C:/MUSIC/"
                                           << "SONG"
                                           << "WAV"
                                           << "C:/MUSIC/SONG.WAV d:/mp3/SONG.mp3 -br 192000 -crc"
                                           << "Compressing file: SONG.WAV";
        QTest::newRow("no extension") << "C:\\MUSIC\\TAKE1"
                                      << ""
                                      << "C:/MUSIC/"
                                      << "TAKE1"
                                      << ""
                                      << "C:/MUSIC/TAKE1. d:/mp3/TAKE1.mp3"
                                      << "Compressing file: TAKE1.";
        QTest::newRow("several dots") << "C:\\MUSIC\\MY.SONG.WAV"
                                      << ""
                                      << "C:/MUSIC/"
                                      << "MY"
                                      << "SONG.WAV"
                                      << "C:/MUSIC/MY.SONG.WAV d:/mp3/MY.mp3"
                                      << "Compressing file: MY.SONG.WAV";
        QTest::newRow("dot in the folder") << "C:\\MY.DIR\\SONG.WAV"
                                           << ""
                                           << "C:/MY.DIR/"
                                           << "SONG"
                                           << "WAV"
                                           << "C:/MY.DIR/SONG.WAV d:/mp3/SONG.mp3"
                                           << "Compressing file: SONG.WAV";
        QTest::newRow("trailing dot") << "/m/A."
                                      << ""
                                      << "/m/"
                                      << "A"
                                      << ""
                                      << "/m/A. d:/mp3/A.mp3"
                                      << "Compressing file: A.";
        QTest::newRow("bare name") << "song.wav"
                                   << " -wav"
                                   << ""
                                   << "song"
                                   << "wav"
                                   << "song.wav d:/mp3/song.mp3 -wav"
                                   << "Compressing file: song.wav";
        QTest::newRow("blank in the path")
            << "/home/me/My Music/a b.wav"
            << " -mod 2"
            << "/home/me/My Music/"
            << "a b"
            << "wav"
            << "\"/home/me/My Music/a b.wav\" \"d:/mp3/a b.mp3\" -mod 2"
            << "Compressing file: a b.wav";
        QTest::newRow("quote in the name")
            << "/m/say \"hi\".wav"
            << ""
            << "/m/"
            << "say \"hi\""
            << "wav"
            << "\"/m/say \\\"hi\\\".wav\" \"d:/mp3/say \\\"hi\\\".mp3\""
            << "Compressing file: say \"hi\".wav";
        QTest::newRow("shell characters stay as they are")
            << "/m/$(id);*`x`.wav"
            << ""
            << "/m/"
            << "$(id);*`x`"
            << "wav"
            << "/m/$(id);*`x`.wav d:/mp3/$(id);*`x`.mp3"
            << "Compressing file: $(id);*`x`.wav";
    }
    void splitAndBuild()
    {
        QFETCH(QString, entry);
        QFETCH(QString, switches);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, parameters);
        QFETCH(QString, title);
        QString f = "junk", n = "junk", e = "junk";
        const QString original = entry;
        SplitFileName(entry, f, n, e);
        QCOMPARE(entry, original);
        QCOMPARE(f, folder);
        QCOMPARE(n, name);
        QCOMPARE(e, extension);
        const QString text = BuildParameterText(f, n, e, "d:/mp3/", switches);
        QCOMPARE(text, parameters);
        QCOMPARE(BuildSessionTitle(n, e), title);
        // The encoder gets the input, the output and the switches as separate arguments.
        const QStringList args = SplitParameters(text);
        QCOMPARE(args.mid(0, 2), QStringList({f + n + "." + e, "d:/mp3/" + n + ".mp3"}));
        QCOMPARE(args.mid(2), SplitParameters(switches));
    }

    void switchText()
    {
        QCOMPARE(JoinSwitches("", "", 128, "", ""), QString());
        QCOMPARE(JoinSwitches(WavSwitchText, "", 320, CrcSwitchText, SwapSwitchText),
                 QString(" -wav -br 320000 -crc -tfs"));
        QCOMPARE(JoinSwitches("", ModeSwitchText, 32, "", ""), QString(" -mod 2 -br 32000"));
    }
};

QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
