// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting a queue entry, and the parameter text and title built from it.

#include "TestSupport.h"
#include "encoding/FileName.h"
#include "encoding/Switches.h"
#include "system/CommandLine.h"

// Checks, row by row, that a queue entry survives the way from listed path to encoder arguments.
// The data function fills a table of entries with expected pieces; the test of the same name
// splits each entry, builds the parameter text and title from the pieces, then splits that text
// again and compares the arguments with the expected input and output. Quoting is thus tested by
// its round trip, not only by its spelling. A separate test covers the switch text that can follow
// the two paths.
class TestEncoding : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so the warning
    // check is set up anew for every row.
    void init() { FailOnAnyWarning(); }

    // Each entry through the splitting, the parameter text and the title: the encoder gets
    // exactly the file that was listed, and an output that takes only its last extension off.
    void splitAndBuild_data()
    {
        // The << chain in row() must follow the order of these columns, and the QFETCH names and
        // types in splitAndBuild() must match them.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("switches");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("parameters"); // empty: not compared as a whole
        QTest::addColumn<QString>("title");
        // Must stay equal to the output folder that splitAndBuild() passes to BuildParameterText,
        // or every expected output is wrong.
        const QString out = "/home/you/mp3/";
        const auto row = [&](const char* tag, const QString& entry, const QString& switches,
                             const QString& folder, const QString& name, const QString& ext,
                             const QString& input, const QString& output, const QString& parameters,
                             const QString& title) {
            // The title's fixed beginning is added here, so a row gives only the name with its
            // extension.
            QTest::newRow(tag) << entry << switches << folder << name << ext << input << output
                               << parameters << "Compressing file: " + title;
        };
        row("plain path", "/home/you/Music/song.wav", "", "/home/you/Music/", "song", ".wav",
            "/home/you/Music/song.wav", out + "song.mp3",
            "/home/you/Music/song.wav /home/you/mp3/song.mp3", "song.wav");
        // Both paths hold a blank, so both are quoted. The switches bring their own leading blank,
        // which separates them from the closing quote.
        row("blanks", "/home/you/My Music/a b.wav", " -mod 2", "/home/you/My Music/", "a b", ".wav",
            "/home/you/My Music/a b.wav", out + "a b.mp3",
            "\"/home/you/My Music/a b.wav\" \"/home/you/mp3/a b.mp3\" -mod 2", "a b.wav");
        // In an entry that starts with a slash, a backslash is an ordinary character of the name,
        // unlike in the drive-letter rows further down.
        row("backslash in the name", "/home/you/Music/AC\\DC - Back In Black.wav", "",
            "/home/you/Music/", "AC\\DC - Back In Black", ".wav",
            "/home/you/Music/AC\\DC - Back In Black.wav", out + "AC\\DC - Back In Black.mp3", "",
            "AC\\DC - Back In Black.wav");
        row("backslash in the folder", "/home/you/AC\\DC/x.wav", "", "/home/you/AC\\DC/", "x",
            ".wav", "/home/you/AC\\DC/x.wav", out + "x.mp3", "", "x.wav");
        row("dot and blank", "/home/you/Music/Vol. 1.wav", "", "/home/you/Music/", "Vol. 1", ".wav",
            "/home/you/Music/Vol. 1.wav", out + "Vol. 1.mp3", "", "Vol. 1.wav");
        row("dot inside a word", "/home/you/Music/Mr. Brightside.wav", "", "/home/you/Music/",
            "Mr. Brightside", ".wav", "/home/you/Music/Mr. Brightside.wav",
            out + "Mr. Brightside.mp3", "", "Mr. Brightside.wav");
        row("several dots", "/home/you/MY.SONG.WAV", "", "/home/you/", "MY.SONG", ".WAV",
            "/home/you/MY.SONG.WAV", out + "MY.SONG.mp3", "", "MY.SONG.WAV");
        row("leading dot", "/home/you/Music/.intro.wav", "", "/home/you/Music/", ".intro", ".wav",
            "/home/you/Music/.intro.wav", out + ".intro.mp3", "", ".intro.wav");
        // A dot at the very start of the name begins no extension: the name is ".intro", the
        // extension is empty, and the output becomes ".intro.mp3".
        row("leading dot only", "/home/you/Music/.intro", "", "/home/you/Music/", ".intro", "",
            "/home/you/Music/.intro", out + ".intro.mp3", "", ".intro");
        row("no extension", "/home/you/Music/take1", "", "/home/you/Music/", "take1", "",
            "/home/you/Music/take1", out + "take1.mp3",
            "/home/you/Music/take1 /home/you/mp3/take1.mp3", "take1");
        // The lone dot counts as the extension, so name plus extension still gives the input
        // "take1.", while the output is "take1.mp3" and not "take1..mp3".
        row("trailing dot", "/home/you/Music/take1.", "", "/home/you/Music/", "take1", ".",
            "/home/you/Music/take1.", out + "take1.mp3", "", "take1.");
        // The only dot lies before the last slash. Looking for it in the whole path would cut the
        // folder at "My" and lose the name.
        row("dot in the folder", "/home/you/My.Dir/take1", "", "/home/you/My.Dir/", "take1", "",
            "/home/you/My.Dir/take1", out + "take1.mp3", "", "take1");
        row("non-ASCII", QString::fromUtf8("/home/jürgen/Musik/Grüße, señor 日本.wav"), "",
            QString::fromUtf8("/home/jürgen/Musik/"), QString::fromUtf8("Grüße, señor 日本"),
            ".wav", QString::fromUtf8("/home/jürgen/Musik/Grüße, señor 日本.wav"),
            out + QString::fromUtf8("Grüße, señor 日本.mp3"), "",
            QString::fromUtf8("Grüße, señor 日本.wav"));
        row("bare name", "song.wav", " -wav", "", "song", ".wav", "song.wav", out + "song.mp3",
            "song.wav /home/you/mp3/song.mp3 -wav", "song.wav");
        // Quotes inside a path are written as \" within the quoted argument, and SplitParameters
        // has to turn them back.
        row("quote in the name", "/m/say \"hi\".wav", "", "/m/", "say \"hi\"", ".wav",
            "/m/say \"hi\".wav", out + "say \"hi\".mp3",
            "\"/m/say \\\"hi\\\".wav\" \"/home/you/mp3/say \\\"hi\\\".mp3\"", "say \"hi\".wav");
        row("shell characters stay as they are", "/m/$(id);*`x`.wav", "", "/m/", "$(id);*`x`",
            ".wav", "/m/$(id);*`x`.wav", out + "$(id);*`x`.mp3",
            "/m/$(id);*`x`.wav /home/you/mp3/$(id);*`x`.mp3", "$(id);*`x`.wav");
        // The old form: backslashes separate folders and become slashes.
        row("old form with CRC", "C:\\MUSIC\\SONG.WAV", " -br 192000 -crc", "C:/MUSIC/", "SONG",
            ".WAV", "C:/MUSIC/SONG.WAV", out + "SONG.mp3",
            "C:/MUSIC/SONG.WAV /home/you/mp3/SONG.mp3 -br 192000 -crc", "SONG.WAV");
        row("old form, no extension", "C:\\MUSIC\\TAKE1", "", "C:/MUSIC/", "TAKE1", "",
            "C:/MUSIC/TAKE1", out + "TAKE1.mp3", "C:/MUSIC/TAKE1 /home/you/mp3/TAKE1.mp3", "TAKE1");
        row("old form, several dots", "C:\\MUSIC\\MY.SONG.WAV", "", "C:/MUSIC/", "MY.SONG", ".WAV",
            "C:/MUSIC/MY.SONG.WAV", out + "MY.SONG.mp3", "", "MY.SONG.WAV");
        row("old form, dot in the folder", "C:\\MY.DIR\\SONG.WAV", "", "C:/MY.DIR/", "SONG", ".WAV",
            "C:/MY.DIR/SONG.WAV", out + "SONG.mp3", "", "SONG.WAV");
    }
    void splitAndBuild()
    {
        QFETCH(QString, entry);
        QFETCH(QString, switches);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, parameters);
        QFETCH(QString, title);
        // Starting from "junk" exposes a result that the split leaves unset where an empty one is
        // expected, such as the folder of "song.wav".
        QString f = "junk", n = "junk", e = "junk";
        const QString original = entry;
        SplitFileName(entry, f, n, e);
        QCOMPARE(entry, original);
        QCOMPARE(f, folder);
        QCOMPARE(n, name);
        QCOMPARE(e, extension);
        const QString text = BuildParameterText(f, n, e, "/home/you/mp3/", switches);
        if (!parameters.isEmpty())
            QCOMPARE(text, parameters);
        QCOMPARE(BuildSessionTitle(n, e), title);
        // The encoder gets the input, the output and the switches as separate arguments.
        const QStringList args = SplitParameters(text);
        // mid() returns a shorter list when arguments are lacking, so that case fails the
        // comparison without reading past the end.
        QCOMPARE(args.mid(0, 2), QStringList({input, output}));
        // With " -br 192000 -crc" three arguments must follow the paths; with no switches, none
        // may.
        QCOMPARE(args.mid(2), SplitParameters(switches));
        // Also after the passage to the session as UTF-8.
        QCOMPARE(SplitParameters(QString::fromUtf8(text.toUtf8().constData())), args);
    }

    // The rate is given in thousands and written out in full: 320 becomes "-br 320000". A rate of
    // 128 adds no switch, so with the other parts empty the whole text is empty.
    void switchText()
    {
        QCOMPARE(JoinSwitches("", "", 128, "", ""), QString());
        QCOMPARE(JoinSwitches(WavSwitchText, "", 320, CrcSwitchText, SwapSwitchText),
                 QString(" -wav -br 320000 -crc -tfs"));
        QCOMPARE(JoinSwitches("", ModeSwitchText, 32, "", ""), QString(" -mod 2 -br 32000"));
    }
};

// Needs no display, as the guiless main creates only a QCoreApplication. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
