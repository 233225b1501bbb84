// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions: real sessions of the test encoder on pseudo-terminals, started the way the encoding
// run starts them, through the session manager's calls.

#include "HostileArguments.h"
#include "ProcessProbes.h"
#include "ProgramFolder.h"
#include "TestSupport.h"
#include "encoding/StartEncoderSession.h"
#include "helpers/FakeEncoderLog.h"
#include "platform/Messages.h"
#include "platform/Sessions.h"
#include "system/CommandLine.h"
#include "system/SessionManager.h"
#include "system/SessionWindow.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the event loop until the condition holds, for up to 30 seconds. Sessions announce their end
// through that loop, so a plain sleep would never see it. As a macro it returns from the test
// function itself on a timeout.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 30000)

namespace {
const QString FakeEncoder = QStringLiteral(WAVQUILL_BIN_DIR "/fake_encoder");
// Compared exactly, including the order of "\n\r"; the tests append the error code in decimal.
const QString Failure = QStringLiteral("Error - Can not execute encoder!\n\rError code:");
// Asks for no change to the session, so that a call with it serves as a question: its return code
// tells whether the session still exists.
const STATUSDATA Unchanged = {6, SET_SESSION_UNCHANGED, SET_SESSION_UNCHANGED};

quint32 Poll(quint32 id)
{
    return DosSetSession(id, &Unchanged);
}

// A start takes one string of parameters, not a list. Each argument is quoted on its own so that
// splitting the string again gives the same list; no arguments give an empty string.
QString Parameters(const QStringList& args)
{
    QStringList quoted;
    for (const QString& a : args)
        quoted << QuoteParameter(a);
    return quoted.join(u' ');
}

// Finds session windows without asking the manager, hidden ones included, so a window left over
// from a failed start is counted too.
QList<SessionWindow*> SessionWindows()
{
    QList<SessionWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* s = qobject_cast<SessionWindow*>(w))
            found << s;
    }
    return found;
}

} // namespace

// The tests steer the fake encoder through environment variables, which it inherits when it
// starts; a variable must therefore be set before the start. What it did is read from its log, and
// what the manager announced from the ended spy. init() renews all of this for each test and each
// data row.
class TestSessions : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString savedPath;
    QString savedCurrent;
    QString logPath;
    // Raised by init() and part of the log's and the release file's name, so an encoder still
    // running from an earlier test cannot write into this one's log or be released by it.
    int logNumber = 0;
    // One message as the sink saw it: its text, whether it came on the window thread, and whether
    // the call that caused it had yet to return.
    struct Message
    {
        QString text;
        bool onWindowThread;
        bool callerWaiting;
    };
    QList<Message> messages;
    // Atomic because a worker thread sets it while the sink reads it on the window thread. It is
    // true except while launchFromWorkerThread() has a call under way.
    std::atomic<bool> callerReturned{true};
    // Created anew in init(), so a count of 1 means one announcement within the current test.
    std::unique_ptr<QSignalSpy> ended;

    QString Tmp(const QString& name) const { return tmp.filePath(name); }
    // Looks through all announcements recorded in this test, so it also finds a session that ended
    // before the question was asked. The first signal argument is the session's id.
    bool Ended(quint32 id) const
    {
        for (const QList<QVariant>& args : *ended) {
            if (args.at(0).toUInt() == id)
                return true;
        }
        return false;
    }
    // Reads the log afresh at each call, which lets WAIT_FOR poll it until an encoder has reported
    // itself.
    QList<FakeEncoderRun> Runs() const { return ReadFakeEncoderLog(logPath); }
    // The encoder waits for this file before it ends; each test has its own.
    QString Hold()
    {
        // Only the path is handed out; the file does not exist yet. The encoder therefore stays
        // until Release() creates it or something else ends it.
        const QString path = Tmp(QString("release%1").arg(logNumber));
        qputenv("FAKE_ENCODER_WAIT_FILE", QFile::encodeName(path));
        return path;
    }
    // The file's existence is the signal; it can stay empty.
    static void Release(const QString& path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY(QFile::exists(FakeEncoder));
        savedCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path())); // where a "pwned" file would appear
        // Encoders that crash leave no core files.
        const rlimit noCore = {0, 0};
        QCOMPARE(setrlimit(RLIMIT_CORE, &noCore), 0);
        // A folder on PATH with programs and things that are no programs.
        MakeProgramFolder(QDir(tmp.path()), FakeEncoder);
        // A failed check inside the helper function returns only from that function, so the
        // failure has to be asked for here.
        if (QTest::currentTestFailed())
            return;
        MakeExecutable(Tmp("path/garbage"), "neither a program nor a script\n");
        MakeExecutable(Tmp("path/orphan_script"), "#!/no/such/interpreter\n");
        savedPath = qEnvironmentVariable("PATH");
        // The test's folder comes first, so its programs win over any of the same name on the
        // system.
        qputenv("PATH", QFile::encodeName(Tmp("path") + ":" + savedPath));

        // Warm up what Qt opens once (fonts, the process machinery), so descriptors can be
        // counted later.
        auto* manager = SessionManager::Instance();
        // A spy of its own, since init() has not yet created the shared one.
        QSignalSpy warm(manager, &SessionManager::SessionEnded);
        // Swallows the message about no_such_encoder; without a sink it would open a message box
        // and wait for someone to close it.
        SetMessageSink([](const QString&) {});
        QVERIFY(StartEncoderSession(FakeEncoder, "warm", "warm", false, false) != 0);
        QVERIFY(StartEncoderSession("no_such_encoder", "", "warm", false, false) == 0);
        QVERIFY(warm.wait(30000));
        SetMessageSink({});
    }
    void cleanupTestCase()
    {
        qputenv("PATH", QFile::encodeName(savedPath));
        QDir::setCurrent(savedCurrent);
    }
    void init()
    {
        FailOnAnyWarning();
        // The environment belongs to the process, so a variable left by an earlier test would be
        // inherited by this test's encoders.
        for (const char* name :
             {"FAKE_ENCODER_PRINT", "FAKE_ENCODER_LINES", "FAKE_ENCODER_WAIT_FILE",
              "FAKE_ENCODER_WAIT_MS", "FAKE_ENCODER_SLEEP_MS", "FAKE_ENCODER_TOUCH_ARG",
              "FAKE_ENCODER_DONE", "FAKE_ENCODER_SIGNAL", "FAKE_ENCODER_EXIT",
              "FAKE_ENCODER_LEAVE_WRITER"})
            qunsetenv(name);
        logPath = Tmp(QString("log%1").arg(++logNumber));
        qputenv("FAKE_ENCODER_LOG", QFile::encodeName(logPath));
        messages.clear();
        // Records the thread and the state of the caller at the moment of the message, since
        // neither can be found out afterwards.
        SetMessageSink([this](const QString& text) {
            messages << Message{text, QThread::currentThread() == qApp->thread(),
                                !callerReturned.load()};
        });
        ended =
            std::make_unique<QSignalSpy>(SessionManager::Instance(), &SessionManager::SessionEnded);
    }
    void cleanup()
    {
        // The sink captures this object and writes to its list, so it is taken out before anything
        // else is torn down.
        SetMessageSink({});
        ended.reset();
        // A copy, because closing a window takes it off the manager's list while the loop is
        // running.
        const QList<SessionWindow*> kept = SessionManager::Instance()->KeptWindows();
        for (SessionWindow* window : kept)
            window->close();
    }

    void argumentsArriveExactly()
    {
        // Follows awkward arguments all the way: quoted into one string, split again by the
        // session code and reported by the encoder from its own argv. Quotes and spaces must come
        // through byte for byte.
        QStringList args = HostileArguments;
        args << "/music/My Song \"live\".wav"
             << "/out/My Song \"live\".mp3"
             << "-br"
             << "128000";
        const quint32 id = StartEncoderSession(FakeEncoder, Parameters(args), "t", false, true);
        QVERIFY(id != 0);
        WAIT_FOR(Ended(id));
        const QList<FakeEncoderRun> runs = Runs();
        QCOMPARE(runs.size(), 1);
        // argv[0] is the program's path; the arguments follow in order, so one that was lost,
        // split or joined changes the list.
        QList<QByteArray> expected{QFile::encodeName(FakeEncoder)};
        for (const QString& a : args)
            expected << a.toUtf8();
        QCOMPARE(runs[0].argv, expected);
        QVERIFY(!QFile::exists("pwned")); // no shell ever saw the text
        // Its own session and process group, on a terminal that is its controlling terminal.
        QCOMPARE(runs[0].Number("sid"), runs[0].Number("pid"));
        QCOMPARE(runs[0].Number("pgid"), runs[0].Number("pid"));
        QCOMPARE(runs[0].Number("tty"), 1);
        QCOMPARE(runs[0].Number("ctty"), 1);
        // The ended child has been waited for; otherwise it would remain as a zombie of this
        // process.
        QVERIFY(!ZombieChildLeft());
    }

    void programIsLookedUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("started"); // relative to the temporary folder, or absolute
        QTest::newRow("on PATH") << "wq_on_path"
                                 << "path/wq_on_path";
        QTest::newRow(".exe dropped") << "fake_encoder.exe"
                                      << "path/fake_encoder";
        // The ending is dropped whatever its case, and also from a full path.
        QTest::newRow("path .EXE dropped") << FakeEncoder + ".EXE" << FakeEncoder;
        QTest::newRow("in the home folder") << "~/path/wq_on_path"
                                            << "path/wq_on_path";
    }
    void programIsLookedUp()
    {
        QFETCH(QString, name);
        QFETCH(QString, started);
        const QByteArray home = qgetenv("HOME");
        // HOME matters only while the start looks the name up. It is restored straight after,
        // before a check can return and leave the temporary one set.
        qputenv("HOME", QFile::encodeName(tmp.path()));
        const quint32 id = StartEncoderSession(name, "a", "t", false, true);
        qputenv("HOME", home);
        QVERIFY(id != 0);
        WAIT_FOR(Ended(id));
        const QList<FakeEncoderRun> runs = Runs();
        QCOMPARE(runs.size(), 1);
        // absoluteFilePath() leaves an absolute path as it is, so one expression serves both kinds
        // of row.
        QCOMPARE(runs[0].argv,
                 QList<QByteArray>(
                     {QFile::encodeName(QDir(tmp.path()).absoluteFilePath(started)), "a"}));
    }

    // However its program ends, a session has ended then; only a failure keeps its window.
    void sessionLivesUntilItsProgramEnds_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        // Also decides which half of the test runs: an empty text stands for a window that closes
        // by itself.
        QTest::addColumn<QString>("end"); // the kept window's last line; empty: window closed
        QTest::newRow("exit 0") << QByteArray("FAKE_ENCODER_EXIT") << QByteArray("0") << "";
        QTest::newRow("exit 3") << QByteArray("FAKE_ENCODER_EXIT") << QByteArray("3")
                                << "Ended with exit code 3.";
        QTest::newRow("exit 255") << QByteArray("FAKE_ENCODER_EXIT") << QByteArray("255")
                                  << "Ended with exit code 255.";
        QTest::newRow("killed") << QByteArray("FAKE_ENCODER_SIGNAL") << QByteArray::number(SIGKILL)
                                << "Ended by signal SIGKILL.";
        QTest::newRow("terminated") << QByteArray("FAKE_ENCODER_SIGNAL")
                                    << QByteArray::number(SIGTERM) << "Ended by signal SIGTERM.";
        QTest::newRow("segmentation fault")
            << QByteArray("FAKE_ENCODER_SIGNAL") << QByteArray::number(SIGSEGV)
            << "Ended by signal SIGSEGV.";
        // Real-time signals have no names of their own, so the number is shown. SIGRTMIN is known
        // only at run time with glibc, hence the computed text.
        QTest::newRow("real-time signal")
            << QByteArray("FAKE_ENCODER_SIGNAL") << QByteArray::number(SIGRTMIN + 1)
            << QString("Ended by signal %1.").arg(SIGRTMIN + 1);
    }
    void sessionLivesUntilItsProgramEnds()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, end);
        qputenv(variable.constData(), value);
        // Ends in the middle of a line, to show that the closing line still starts on a line of
        // its own. The escapes reach the encoder as a backslash and a letter, and it expands them.
        qputenv("FAKE_ENCODER_PRINT", "Encoding a.wav\\nhalf a line");
        const QString release = Hold();
        const quint32 id = StartEncoderSession(FakeEncoder, "a", "t", false, true);
        QVERIFY(id != 0);
        WAIT_FOR(Runs().size() == 1); // the program runs
        // Asked while the encoder is held, so the session must be reported as there; without the
        // hold it could already be over.
        QCOMPARE(Poll(id), NO_ERROR);
        // Fetched while the session runs, because the manager no longer gives the window out by id
        // once the session has ended. The QPointer turns null when the window is deleted.
        QPointer<SessionWindow> window = SessionManager::Instance()->Window(id);
        QVERIFY(window);
        Release(release);
        WAIT_FOR(Ended(id));
        QCOMPARE(ended->count(), 1);
        QCOMPARE(Poll(id), ERROR_SMG_SESSION_NOT_FOUND);
        QVERIFY(!SessionManager::Instance()->Window(id));
        QVERIFY(!ZombieChildLeft());
        // Neither 0 nor an id that was not given out finds a session.
        QCOMPARE(Poll(0), ERROR_SMG_SESSION_NOT_FOUND);
        QCOMPARE(Poll(id + 1000), ERROR_SMG_SESSION_NOT_FOUND);
        if (end.isEmpty()) {
            WAIT_FOR(window.isNull());
            QVERIFY(SessionManager::Instance()->KeptWindows().isEmpty());
            return;
        }
        // Kept with its output and how it ended, not modal, until the user closes it.
        QCOMPARE(SessionManager::Instance()->KeptWindows(), QList<SessionWindow*>{window});
        QVERIFY(window->isVisible());
        QCOMPARE(window->Text(), "Encoding a.wav\nhalf a line\n" + end);
        QCOMPARE(window->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        // Lets events already waiting be handled, so a close that was merely postponed would show
        // up in the next check.
        QCoreApplication::processEvents();
        QVERIFY(window && window->isVisible());
        window->close();
        WAIT_FOR(window.isNull());
        QVERIFY(SessionManager::Instance()->KeptWindows().isEmpty());
        // Closing the kept window must not announce the session's end a second time.
        QCOMPARE(ended->count(), 1);
    }

    void keptWindowShowsTheEndBelowItsOutput_data()
    {
        QTest::addColumn<QByteArray>("print");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing printed") << QByteArray() << "Ended with exit code 3.";
        // Output that ends with a line break gets no empty line before the closing one.
        QTest::newRow("ends with a line break")
            << QByteArray("done\\n") << "done\nEnded with exit code 3.";
        // The carriage return goes back to the start of the line, so "55%" overwrites "10%".
        QTest::newRow("progress line") << QByteArray("10%\\r55%") << "55%\nEnded with exit code 3.";
    }
    void keptWindowShowsTheEndBelowItsOutput()
    {
        QFETCH(QByteArray, print);
        qputenv("FAKE_ENCODER_PRINT", print);
        qputenv("FAKE_ENCODER_EXIT", "3");
        // Started full screen on purpose, for the last two checks.
        const quint32 id = StartEncoderSession(FakeEncoder, "", "t", true, false);
        QVERIFY(id != 0);
        WAIT_FOR(Ended(id));
        QCOMPARE(SessionManager::Instance()->KeptWindows().size(), 1);
        SessionWindow* window = SessionManager::Instance()->KeptWindows().constFirst();
        QTEST(window->Text(), "text");
        // A full-screen session's window is kept as a normal console beside the main window.
        QVERIFY(!window->isFullScreen());
        QVERIFY(window->isVisible());
    }

    // A run of failures keeps the latest of them, cascaded so that each title shows.
    void keptWindowsAreBoundedAndCascaded()
    {
        qputenv("FAKE_ENCODER_EXIT", "1");
        // Three more than are kept, so "failure 0" to "failure 2" must go and the list must begin
        // with "failure 3".
        const int failures = SessionManager::MaxKeptWindows + 3;
        QList<QPointer<SessionWindow>> windows;
        for (int i = 0; i < failures; ++i) {
            const quint32 id =
                StartEncoderSession(FakeEncoder, "", QString("failure %1").arg(i), false, true);
            QVERIFY(id != 0);
            windows << SessionManager::Instance()->Window(id);
            // One session at a time, so they end in the order they were started and it is certain
            // which are the latest.
            WAIT_FOR(Ended(id));
        }
        const QList<SessionWindow*> kept = SessionManager::Instance()->KeptWindows();
        QCOMPARE(kept.size(), SessionManager::MaxKeptWindows);
        QStringList titles;
        QSet<QPoint> places;
        for (SessionWindow* w : kept) {
            titles << w->windowTitle();
            // A set holds equal positions once, so its size matches the number of windows only if
            // no two lie at the same place.
            places.insert(w->pos());
            QVERIFY(w->isVisible());
        }
        QStringList latest;
        for (int i = failures - SessionManager::MaxKeptWindows; i < failures; ++i)
            latest << QString("failure %1").arg(i);
        // Compares the order as well: the manager lists kept windows from the oldest to the
        // newest.
        QCOMPARE(titles, latest);
        QCOMPARE(places.size(), SessionManager::MaxKeptWindows);
        for (int i = 0; i < failures - SessionManager::MaxKeptWindows; ++i)
            WAIT_FOR(windows[i].isNull()); // the oldest are closed and freed
        QVERIFY(!ZombieChildLeft());
    }

    void pollReapsAndTheEndIsAnnouncedLater()
    {
        // STARTDATA holds bare pointers, so the encoded name is kept in a variable that lives
        // through the call.
        const QByteArray name = QFile::encodeName(FakeEncoder);
        STARTDATA data = {};
        data.Length = 60;
        data.PgmName = name.constData();
        data.PgmInputs = "";
        data.SessionType = SSF_TYPE_WINDOWABLEVIO;
        data.FgBg = SSF_FGBG_BACK;
        quint32 id = 0;
        quint32 pid = 0;
        QCOMPARE(DosStartSession(&data, &id, &pid), NO_ERROR);
        QVERIFY(id != 0 && pid != 0);
        // Without a pass of the event loop: wait until it has ended, then ask.
        siginfo_t info = {};
        // WNOWAIT waits for the end but leaves the child to be collected, so that the poll below
        // is the one that reaps it.
        QCOMPARE(::waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);
        // No event has been handled since the start, so the poll must find out by itself that the
        // program is gone.
        QCOMPARE(Poll(id), ERROR_SMG_SESSION_NOT_FOUND);
        QVERIFY(!ZombieChildLeft());
        // The announcement comes from the event loop, not from inside the poll.
        QCOMPARE(ended->count(), 0);
        WAIT_FOR(Ended(id));
    }

    // A program that ends while a child of its own goes on writing to the terminal: the end is
    // announced all the same, and the writer is hung up with the terminal.
    void aWriterLeftBehindCannotHoldTheEnd()
    {
        const QString pidFile = Tmp("writer");
        qputenv("FAKE_ENCODER_LEAVE_WRITER", QFile::encodeName(pidFile));
        const quint32 id = StartEncoderSession(FakeEncoder, "", "t", false, true);
        QVERIFY(id != 0);
        QFile file(pidFile);
        // The file can exist before the number is in it, so its size is awaited too.
        WAIT_FOR(file.exists() && file.size() > 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 writer = file.readAll().toLongLong();
        QVERIFY(writer > 0);
        WAIT_FOR(Ended(id));
        // The writer is not this process's child and cannot be waited for here. State 0 means it
        // is gone; Z means it has ended and its parent has yet to collect it.
        WAIT_FOR(ProcessState(writer) == 0 || ProcessState(writer) == 'Z');
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("code");
        QTest::newRow("missing") << "no_such_encoder" << ERROR_FILE_NOT_FOUND;
        QTest::newRow("missing .exe") << "l3enc_nowhere.exe" << ERROR_FILE_NOT_FOUND;
        QTest::newRow("missing folder") << "/no/such/dir/l3enc" << ERROR_FILE_NOT_FOUND;
        QTest::newRow("empty") << "" << ERROR_FILE_NOT_FOUND;
        QTest::newRow("not executable") << "not_exec" << ERROR_ACCESS_DENIED;
        QTest::newRow("folder") << "a_folder" << ERROR_ACCESS_DENIED;
        // This file and the next are found and executable, but the system cannot run them. For a
        // missing interpreter exec itself reports "no such file", which must not be passed on as a
        // missing program.
        QTest::newRow("no program format") << "garbage" << ERROR_BAD_EXE_FORMAT;
        QTest::newRow("interpreter missing") << "orphan_script" << ERROR_BAD_EXE_FORMAT;
    }
    void startFailures()
    {
        QFETCH(QString, name);
        QFETCH(quint32, code);
        // Counted before the start, so the check does not depend on windows that other tests may
        // have left.
        const int windows = SessionWindows().size();
        QCOMPARE(StartEncoderSession(name, "in.wav out.mp3", "t", false, false), 0u);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, Failure + QString::number(code));
        QVERIFY(messages[0].onWindowThread);
        QCOMPARE(SessionWindows().size(), windows);
        // No encoder may have run under any of these names, not even one found by accident
        // elsewhere.
        QVERIFY(Runs().isEmpty());
        QVERIFY(!ZombieChildLeft());
    }

    void failedStartNamesTheProgram()
    {
        // Room for seven characters and the terminating zero, so "no_such_encoder" has to arrive
        // cut to "no_such".
        char buffer[8];
        STARTDATA data = {};
        data.Length = 60;
        data.PgmName = "no_such_encoder";
        data.ObjectBuffer = buffer;
        data.ObjectBuffLen = sizeof buffer;
        // Both start at a value other than 0, so the checks show that a failed start really sets
        // them to 0.
        quint32 id = 7;
        quint32 pid = 7;
        QCOMPARE(DosStartSession(&data, &id, &pid), ERROR_FILE_NOT_FOUND);
        QCOMPARE(id, 0u);
        QCOMPARE(pid, 0u);
        QCOMPARE(QByteArray(buffer), QByteArray("no_such"));
    }

    void identifiersCountUpAndAreNeverReused()
    {
        QList<quint32> ids;
        for (int i = 0; i < 4; ++i) {
            ids << StartEncoderSession(FakeEncoder, "", "t", false, true);
            // The later starts then happen with one session known to be over, which is when a
            // reused number would appear.
            if (i == 1)
                WAIT_FOR(Ended(ids.last())); // an ended session's id is not given again
        }
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QVERIFY(ids[i] != 0);
            // Strictly rising numbers cannot repeat, so this covers reuse as well as order.
            QVERIFY(i == 0 || ids[i] > ids[i - 1]);
        }
        for (quint32 id : ids)
            WAIT_FOR(Ended(id));
    }

    void windowFollowsEachCallsFlags()
    {
        // Holds all six encoders, so each window can be examined while its session is still
        // running.
        const QString release = Hold();
        struct Launch
        {
            bool fullScreen;
            bool background;
        };
        // The flags change back and forth between calls, so a setting carried over from the
        // previous window would show in the next one.
        const QList<Launch> launches = {{false, false}, {true, false}, {false, false},
                                        {false, true},  {true, true},  {false, false}};
        QList<quint32> ids;
        for (const Launch& l : launches) {
            const QString title = QString("Compressing file: %1.wav").arg(ids.size());
            const quint32 id =
                StartEncoderSession(FakeEncoder, "", title, l.fullScreen, l.background);
            QVERIFY(id != 0);
            ids << id;
            SessionWindow* window = SessionManager::Instance()->Window(id);
            QVERIFY(window);
            QVERIFY(window->isVisible());
            QCOMPARE(window->windowTitle(), title);
            QCOMPARE(window->isFullScreen(), l.fullScreen);
            // A background session shows its window without taking the focus from the one in use.
            QCOMPARE(window->testAttribute(Qt::WA_ShowWithoutActivating), l.background);
            if (!l.fullScreen) {
                const QFontMetrics metrics(window->font());
                // Room for at least 80 columns and 25 lines, measured in the window's own font.
                // Full-screen windows take their size from the screen and are left out.
                QVERIFY(window->width() >= metrics.horizontalAdvance(QString(80, u'M')));
                QVERIFY(window->height() >= metrics.lineSpacing() * 25);
            }
        }
        Release(release);
        for (quint32 id : ids)
            WAIT_FOR(Ended(id));
        QVERIFY(!ZombieChildLeft());
    }

    void windowShowsWhatTheProgramPrints()
    {
        // Covers a carriage return that overwrites a line, bold on and off, two UTF-8 characters
        // given as bytes, and a sequence that sets a terminal title. The two kinds of control
        // sequence must leave no trace in the text.
        qputenv("FAKE_ENCODER_PRINT", "Encoding\\nprogress 10%\\rprogress 55%\\n\\e[1mbold\\e[0m "
                                      "done\\n\\xc3\\xbc\\xc3\\x9f\\e]0;title\\x07");
        const QString release = Hold();
        const quint32 id = StartEncoderSession(FakeEncoder, "", "t", false, true);
        QVERIFY(id != 0);
        QPointer<SessionWindow> window = SessionManager::Instance()->Window(id);
        QVERIFY(window);
        // Output arrives in pieces through the event loop, so the comparison is repeated until the
        // whole text is there.
        QTRY_COMPARE_WITH_TIMEOUT(
            window->Text(), QString::fromUtf8("Encoding\nprogress 55%\nbold done\n\u00fc\u00df"),
            30000);
        const QFontMetrics metrics(window->font());
        // The narrowest and the widest letter take the same space only in a font of fixed width.
        QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'M')); // monospace
        Release(release);
        WAIT_FOR(Ended(id));
        // The window is hidden at the end of the session and deleted a little later, so both
        // states are accepted here.
        QVERIFY(window.isNull() || !window->isVisible()); // closed by itself
        WAIT_FOR(window.isNull());
    }

    void windowShowsEverythingBeforeItCloses()
    {
        // Nothing holds the encoder, so it can be gone while much of its output still waits in the
        // terminal; none of that may be lost.
        qputenv("FAKE_ENCODER_LINES", "3000"); // and ends at once
        const quint32 id = StartEncoderSession(FakeEncoder, "", "t", false, true);
        QVERIFY(id != 0);
        SessionWindow* window = SessionManager::Instance()->Window(id);
        QVERIFY(window);
        QString shown;
        // Read at the moment of closing, because the window may be deleted before WAIT_FOR
        // returns.
        connect(window, &SessionWindow::Closed, this, [&] { shown = window->Text(); });
        WAIT_FOR(Ended(id));
        const QStringList lines = shown.split(u'\n');
        QCOMPARE(lines.size(), 3001);
        QCOMPARE(lines.first(), "line 1");
        QCOMPARE(lines.at(2999), "line 3000");
    }

    void closingTheWindowHangsUpTheProgram()
    {
        // The path is not kept: this encoder is never released, so only the hang-up can end it.
        Hold();
        qputenv("FAKE_ENCODER_DONE", QFile::encodeName(Tmp("done")));
        const quint32 id = StartEncoderSession(FakeEncoder, "", "t", false, false);
        QVERIFY(id != 0);
        // The encoder must be running before the window closes, or the hang-up would not be what
        // ended it.
        WAIT_FOR(Runs().size() == 1);
        QCOMPARE(Poll(id), NO_ERROR);
        SessionManager::Instance()->Window(id)->close();
        WAIT_FOR(Ended(id));
        QCOMPARE(Poll(id), ERROR_SMG_SESSION_NOT_FOUND);
        QVERIFY(!QFile::exists(Tmp("done"))); // it did not run on to its end
        QVERIFY(!ZombieChildLeft());
        // Ended by the hang-up the user asked for: its window stays closed.
        QVERIFY(SessionManager::Instance()->KeptWindows().isEmpty());
    }

    // A message shown while a session window is the active window outlives that window: the
    // session may end while the message is open.
    void aMessageOutlivesTheActiveSessionWindow()
    {
        const QString release = Hold();
        const quint32 id = StartEncoderSession(FakeEncoder, "", "t", false, false);
        QVERIFY(id != 0);
        // The session window has to be the active one here, since that is the window a message box
        // could otherwise be tied to and deleted with.
        QTRY_COMPARE(QApplication::activeWindow(), SessionManager::Instance()->Window(id));
        // Without a sink ShowMessage() opens a real box, which this test is about.
        SetMessageSink({});
        // The headless platform says so when a message box is shown.
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
        QPointer<QWidget> box;
        // ShowMessage() does not return while its box is open. The timer fires in the box's own
        // event loop, which is the only time the box can be found and the encoder released.
        QTimer::singleShot(0, [&] {
            box = QApplication::activeModalWidget();
            Release(release); // the session ends while the message is open
        });
        // Closes the box once the session has ended; otherwise ShowMessage() would wait forever.
        // The QPointer is null if the box has already been deleted.
        const auto closer =
            connect(SessionManager::Instance(), &SessionManager::SessionEnded, this, [&] {
                if (box)
                    box->close();
            });
        ShowMessage("the session ends meanwhile");
        disconnect(closer);
        QVERIFY(Ended(id));
    }

    void launchFromWorkerThread_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("starts") << FakeEncoder;
        QTest::newRow("fails") << "no_such_encoder";
    }
    void launchFromWorkerThread()
    {
        QFETCH(QString, name);
        const QString release = Hold();
        // Neither 0 nor an id a test is likely to get, so both rows show that the worker stored
        // the result of its call.
        quint32 id = 12345;
        // Set before the thread starts, so a message that arrives during the call finds the caller
        // still waiting.
        callerReturned = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            id = StartEncoderSession(name, "x", "t", false, true);
            callerReturned = true;
        }));
        worker->start();
        // Keeps the window thread's event loop turning, which the call needs for its window or
        // message. Blocking in wait() at this point could leave both threads waiting for each
        // other.
        WAIT_FOR(worker->isFinished());
        worker->wait();
        if (name == FakeEncoder) {
            QVERIFY(id != 0);
            QVERIFY(messages.isEmpty());
            SessionWindow* window = SessionManager::Instance()->Window(id);
            QVERIFY(window);
            // The window must belong to the application's thread although a worker asked for it,
            // since widgets may be used only there.
            QCOMPARE(window->thread(), qApp->thread());
            QCOMPARE(Poll(id), NO_ERROR);
            Release(release);
            WAIT_FOR(Ended(id));
            QCOMPARE(Runs().size(), 1);
        } else {
            QCOMPARE(id, 0u);
            QCOMPARE(messages.size(), 1);
            // The same code as a missing program gives on the window thread.
            QCOMPARE(messages[0].text, Failure + "2");
            QVERIFY(messages[0].onWindowThread);
            // The worker's call returns only after its message has been dealt with.
            QVERIFY(messages[0].callerWaiting);
        }
    }

    void callersStringsAreUnchanged()
    {
        // One program that starts and two that do not, so the strings are checked after both
        // outcomes.
        for (const QString& program : {FakeEncoder, QString("no_such_encoder"), QString()}) {
            QString name = program;
            QString inputs = "\"/in dir/a.wav\" /out/a.mp3 -br 128000";
            QString title = "Compressing file: a.wav";
            const QString name0 = name, inputs0 = inputs, title0 = title;
            const quint32 id = StartEncoderSession(name, inputs, title, true, false);
            QCOMPARE(name, name0);
            QCOMPARE(inputs, inputs0);
            QCOMPARE(title, title0);
            if (id != 0)
                WAIT_FOR(Ended(id));
        }
    }

    void noDescriptorsLeftAfterSessionsEnd()
    {
        // Counted after the warm-up in initTestCase(), so descriptors that Qt opens once and keeps
        // are already included.
        const int before = OpenDescriptors();
        Hold();
        const quint32 hungUp = StartEncoderSession(FakeEncoder, "", "t", false, true);
        // The first encoder already has its copy of the environment; only the second runs without
        // a hold and ends by itself.
        qunsetenv("FAKE_ENCODER_WAIT_FILE");
        qputenv("FAKE_ENCODER_LINES", "100");
        const quint32 normal = StartEncoderSession(FakeEncoder, "", "t", true, false);
        QVERIFY(hungUp != 0 && normal != 0);
        // The two failures come at different stages: one name is not found, the other is found but
        // cannot be run.
        QCOMPARE(StartEncoderSession("no_such_encoder", "", "t", false, false), 0u);
        QCOMPARE(StartEncoderSession("garbage", "", "t", false, false), 0u);
        WAIT_FOR(Runs().size() == 2);
        SessionManager::Instance()->Window(hungUp)->close();
        WAIT_FOR(Ended(hungUp) && Ended(normal));
        // Awaited, not compared at once, because windows and terminals may be released only after
        // the announcement.
        WAIT_FOR(OpenDescriptors() == before);
    }

    void runningSessionOutlivesTheProgramThatStartedIt()
    {
        const QString demo = QStringLiteral(WAVQUILL_BIN_DIR "/sessiondemo");
        QVERIFY2(QFile::exists(demo), "build the sessiondemo target");
        // The variables set here pass through the starter to its encoder.
        const QString release = Hold();
        qputenv("FAKE_ENCODER_DONE", QFile::encodeName(Tmp("done")));
        QProcess starter;
        starter.setProgram(demo);
        starter.setArguments({"--quit", FakeEncoder, "last file.wav"});
        // Connected before the start, so that even a very quick end is recorded.
        QSignalSpy finished(&starter, &QProcess::finished);
        starter.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(starter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(starter.exitCode(), 0);
        // The starter has gone; its encoder has not.
        const QList<FakeEncoderRun> runs = Runs();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].argv.value(1), QByteArray("last file.wav"));
        // The encoder is not this program's child, so its number comes from its log and its state
        // is looked up by that number.
        const qint64 pid = runs[0].Number("pid");
        QVERIFY(pid > 0);
        // Alive: sleeping, running or, for a moment, in the disk wait of its stat() call.
        QVERIFY(ProcessState(pid) != 0 && ProcessState(pid) != 'Z');
        QVERIFY(!QFile::exists(Tmp("done")));
        Release(release);
        WAIT_FOR(QFile::exists(Tmp("done")));
        QFile done(Tmp("done"));
        QVERIFY(done.open(QIODevice::ReadOnly));
        // The number ties the finished run to the encoder seen alive above; a second encoder would
        // write a different one.
        QCOMPARE(done.readAll(), "done pid=" + QByteArray::number(pid) + "\n");
    }
};

// These tests open widgets, so they need the QApplication that this macro creates.
QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
