// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux services under the stand-ins, each on its own: the command-line rule, the console
// view of a terminal's output, the session window's scroll-back and the program lookup.

#include "HostileArguments.h"
#include "ProgramFolder.h"
#include "TestSupport.h"
#include "system/CommandLine.h"
#include "system/ConsoleStream.h"
#include "system/ProgramLookup.h"
#include "system/SessionWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {
// Runs mostly table-driven checks: each slot ending in _data fills rows, and Qt Test then calls
// the slot of the same name once per row. The tests share one temporary folder, which is made the
// current folder and whose path subfolder is put at the front of PATH before the first test. The
// lookup rows rely on both settings, while the parser and window tests work on objects of their
// own.
const QString FakeEncoder = QStringLiteral(WAVQUILL_BIN_DIR "/fake_encoder");
} // namespace

// Lets the enum travel in a QVariant, which is how the test table stores a column and hands it
// back to QFETCH.
Q_DECLARE_METATYPE(ProgramSearch)

class TestSystem : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString savedPath;
    QString savedCurrent;

    QString Tmp(const QString& name) const { return tmp.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY(QFile::exists(FakeEncoder));
        savedCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path()));
        // A folder on PATH with programs and things that are no programs.
        MakeProgramFolder(QDir(tmp.path()), FakeEncoder);
        // A check that fails inside a called function leaves only that function, so the failure
        // has to be asked for here.
        if (QTest::currentTestFailed())
            return;
        savedPath = qEnvironmentVariable("PATH");
        // Put in front, so that a program here wins over one of the same name elsewhere on PATH.
        qputenv("PATH", QFile::encodeName(Tmp("path") + ":" + savedPath));
    }
    void cleanupTestCase()
    {
        qputenv("PATH", QFile::encodeName(savedPath));
        QDir::setCurrent(savedCurrent);
    }
    void init() { FailOnAnyWarning(); }

    void splitParameters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("blanks only") << " \t  " << QStringList();
        QTest::newRow("blanks separate") << " a b\t\tc  " << QStringList{"a", "b", "c"};
        QTest::newRow("quotes group") << "\"a b\" c" << QStringList{"a b", "c"};
        // Quotes switch grouping on and off without ending the argument: x, the quoted a b, y, an
        // empty pair and z all join into one.
        QTest::newRow("quotes join") << "x\"a b\"y\"\"z" << QStringList{"xa byz"};
        // An empty pair of quotes is an argument of its own, whereas extra blanks yield none.
        QTest::newRow("empty quoted") << "a \"\" b" << QStringList{"a", "", "b"};
        QTest::newRow("escaped quote") << "\"a\\\"b\"" << QStringList{"a\"b"};
        // The doubled backslash gives one backslash, so the quote after it is not escaped and
        // closes the group; b is then a separate argument.
        QTest::newRow("escaped backslash") << "\"a\\\\\" b" << QStringList{"a\\", "b"};
        QTest::newRow("other backslash in quotes") << "\"a\\b\"" << QStringList{"a\\b"};
        QTest::newRow("backslashes outside quotes")
            << "C:\\dir\\f.wav a\\\"b c\"" << QStringList{"C:\\dir\\f.wav", "a\\b c"};
        QTest::newRow("unclosed quote") << "a \"b c" << QStringList{"a", "b c"};
        // Unquoted paths with blanks fall apart: two file names and an option with its value
        // become six arguments.
        QTest::newRow("front end's text")
            << "/music/Track 1.wav /out/Track 1.mp3 -br 128000"
            << QStringList{"/music/Track", "1.wav", "/out/Track", "1.mp3", "-br", "128000"};
    }
    void splitParameters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QCOMPARE(SplitParameters(text), args);
    }

    void quoteParameter_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/music/a.wav"
                               << "/music/a.wav";
        // Nothing here calls for quotes, and outside them a backslash stands for itself, so
        // doubling it would change the argument.
        QTest::newRow("backslash alone") << "a\\b"
                                         << "a\\b";
        // Without the quotes an empty argument would vanish when the text is split again.
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("blank") << "my song.wav"
                               << "\"my song.wav\"";
        QTest::newRow("tab") << "a\tb"
                             << "\"a\tb\"";
        QTest::newRow("quote") << "a\"b"
                               << "\"a\\\"b\"";
        // Inside quotes each backslash is doubled; a single one at the end would escape the
        // closing quote.
        QTest::newRow("backslash with blank") << "a\\ b\\"
                                              << "\"a\\\\ b\\\\\"";
    }
    void quoteParameter()
    {
        QFETCH(QString, arg);
        QFETCH(QString, quoted);
        QCOMPARE(QuoteParameter(arg), quoted);
    }

    void quotedPairsSplitBack()
    {
        // Pairs rather than single arguments, because a quoting mistake in the first can swallow
        // the blank and run on into the second.
        for (const QString& a : HostileArguments) {
            for (const QString& b : HostileArguments) {
                const QStringList pair{a, b};
                if (SplitParameters(QuoteParameter(a) + " " + QuoteParameter(b)) != pair)
                    QFAIL(qPrintable(QString("pair [%1] [%2]").arg(a, b)));
            }
        }
    }

    void consoleStream_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("current");
        QTest::newRow("text") << QByteArray("hello") << QStringList() << "hello";
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << "";
        // A line feed alone also returns to the left edge, so b is not indented.
        QTest::newRow("bare LF") << QByteArray("a\nb") << QStringList{"a"} << "b";
        // The carriage return only moves the cursor: X replaces a, and bc stays.
        QTest::newRow("CR overwrites") << QByteArray("abc\rX") << QStringList() << "Xbc";
        QTest::newRow("progress") << QByteArray("10%\r55%\r100%\r\n") << QStringList{"100%"} << "";
        // Backspace moves without erasing and stops at column 0. Two steps back from column 3 put
        // X over b; four more from column 2 end at 0, where Y replaces a.
        QTest::newRow("backspace") << QByteArray("abc\b\bX\b\b\b\bY") << QStringList() << "YXc";
        // Tab stops are 8 columns apart. After the carriage return two tabs pass over a and b
        // without wiping them, and c lands in column 16.
        QTest::newRow("tab") << QByteArray("a\tb\r\t\tc") << QStringList() << "a       b       c";
        QTest::newRow("colours") << QByteArray("\x1b[1;31mred\x1b[0m plain") << QStringList()
                                 << "red plain";
        QTest::newRow("private mode") << QByteArray("\x1b[?25lx\x1b[?25h") << QStringList() << "x";
        QTest::newRow("title, BEL") << QByteArray("\x1b]0;title\atext") << QStringList() << "text";
        QTest::newRow("title, ST") << QByteArray("\x1b]2;t\x1b\\text") << QStringList() << "text";
        // The literal is split because 7c would otherwise be read as part of the hex escape. Both
        // escape sequences, the one with a bracket and the one with 7, leave no text.
        QTest::newRow("charset") << QByteArray("\x1b(Bab\x1b"
                                               "7c")
                                 << QStringList() << "abc";
        QTest::newRow("erase to end")
            << QByteArray("progress 10%\r\x1b[Kdone") << QStringList() << "done";
        QTest::newRow("erase line") << QByteArray("abcdef\x1b[2K\rxy") << QStringList() << "xy";
        // The length is given because the text holds a zero byte, at which a plain literal would
        // end.
        QTest::newRow("controls dropped")
            << QByteArray("be\al\x00l\x7f!", 8) << QStringList() << "bell!";
        QTest::newRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xf0\x9f\x8e\xb5")
                               << QStringList()
                               << QString::fromUtf8("gr\u00fc\u00df \u65e5") +
                                      QString::fromUcs4(U"\U0001F3B5");
        QTest::newRow("invalid UTF-8") << QByteArray("a\xff"
                                                     "b")
                                       << QStringList() << QString("a\ufffdb");
        // A line that reaches the limit is handed out as finished, and the remaining 10 characters
        // start the next one.
        QTest::newRow("overlong line")
            << QByteArray(ConsoleStream::MaxLineLength + 10, 'x')
            << QStringList{QString(ConsoleStream::MaxLineLength, u'x')} << QString(10, u'x');
    }
    void consoleStream()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, lines);
        QFETCH(QString, current);
        ConsoleStream whole;
        QCOMPARE(whole.Feed(output), lines);
        QCOMPARE(whole.CurrentLine(), current);
        // Read by read, down to single bytes: sequences split across reads change nothing.
        ConsoleStream bytewise;
        QStringList done;
        // A call returns only the lines it finished, so they are gathered; a half-read sequence
        // has to survive in the stream between calls.
        for (char c : output)
            done += bytewise.Feed(QByteArrayView(&c, 1));
        QCOMPARE(done, lines);
        QCOMPARE(bytewise.CurrentLine(), current);
    }

    void sessionWindowKeepsBoundedScrollBack()
    {
        SessionWindow window("t");
        for (int chunk = 0; chunk < 20; ++chunk) {
            QByteArray bytes;
            for (int i = 1; i <= 1000; ++i)
                bytes += "line " + QByteArray::number(chunk * 1000 + i) + "\r\n";
            window.Feed(bytes);
        }
        // Left without a line end, so the last block is the line still being written, with 75%
        // over 50%.
        window.Feed("50%\r75%");
        const QTextDocument* doc = window.document();
        QCOMPARE(doc->blockCount(), SessionWindow::ScrollBackLines);
        QCOMPARE(doc->lastBlock().text(), "75%");
        QCOMPARE(doc->lastBlock().previous().text(), "line 20000");
        QCOMPARE(doc->firstBlock().text(), "line 15002");
    }

    void findProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ProgramSearch>("found");
        QTest::addColumn<QString>("path"); // relative to the temporary folder, or absolute
        QTest::newRow("on PATH") << "wq_on_path" << ProgramSearch::Found << "path/wq_on_path";
        QTest::newRow("PATH before own folder")
            << "fake_encoder" << ProgramSearch::Found << "path/fake_encoder";
        QTest::newRow("own folder")
            << "tst_system" << ProgramSearch::Found << QCoreApplication::applicationFilePath();
        QTest::newRow(".exe dropped")
            << "wq_on_path.exe" << ProgramSearch::Found << "path/wq_on_path";
        QTest::newRow(".EXE dropped")
            << "wq_on_path.EXE" << ProgramSearch::Found << "path/wq_on_path";
        QTest::newRow("absolute") << FakeEncoder << ProgramSearch::Found << FakeEncoder;
        QTest::newRow("absolute .exe")
            << FakeEncoder + ".exe" << ProgramSearch::Found << FakeEncoder;
        // A name with a slash is taken from the current folder, here the temporary one, and comes
        // back as an absolute path.
        QTest::newRow("relative with slash")
            << "./path/wq_on_path" << ProgramSearch::Found << "path/wq_on_path";
        QTest::newRow("empty") << "" << ProgramSearch::NotFound << "";
        QTest::newRow("missing") << "no_such_encoder" << ProgramSearch::NotFound << "";
        QTest::newRow("missing .exe") << "no_such_encoder.exe" << ProgramSearch::NotFound << "";
        QTest::newRow("missing folder") << "/no/such/dir/l3enc" << ProgramSearch::NotFound << "";
        QTest::newRow("not from the current folder") << "in_cwd" << ProgramSearch::NotFound << "";
        QTest::newRow("not executable") << "not_exec" << ProgramSearch::NotExecutable << "";
        QTest::newRow("not executable .exe")
            << "not_exec.exe" << ProgramSearch::NotExecutable << "";
        // A folder does exist, so the answer differs from that for a missing name.
        QTest::newRow("folder") << "a_folder" << ProgramSearch::NotExecutable << "";
        QTest::newRow("folder by path") << tmp.path() << ProgramSearch::NotExecutable << "";
        // The home folder is the temporary folder here.
        QTest::newRow("in the home folder")
            << "~/path/wq_on_path" << ProgramSearch::Found << "path/wq_on_path";
        QTest::newRow("in the home folder, .exe dropped")
            << "~/path/wq_on_path.exe" << ProgramSearch::Found << "path/wq_on_path";
        QTest::newRow("home folder alone") << "~" << ProgramSearch::NotExecutable << "";
        // Only a tilde alone or before a slash means the home folder.
        QTest::newRow("another user's home is a name")
            << "~nobody/wq_on_path" << ProgramSearch::NotFound << "";
    }
    void findProgram()
    {
        QFETCH(QString, name);
        QFETCH(ProgramSearch, found);
        QFETCH(QString, path);
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(tmp.path()));
        // Starts with a value so that a failed lookup has to clear it; the rows that find nothing
        // expect an empty path.
        QString program = "stale";
        const ProgramSearch result = FindProgram(name, &program);
        // Put back before the comparisons, because a failing one leaves the function at once.
        qputenv("HOME", home);
        QCOMPARE(result, found);
        // An absolute path in the table passes through unchanged. An empty one is kept apart,
        // since resolving it would give the folder itself.
        QCOMPARE(program, path.isEmpty() ? QString() : QDir(tmp.path()).absoluteFilePath(path));
    }
};

QTEST_MAIN(TestSystem)
#include "tst_system.moc"
