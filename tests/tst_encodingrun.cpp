// SPDX-License-Identifier: GPL-3.0-or-later
// The encoding run through the real main window and real sessions of the test encoder.

#include "MainWindowStart.h"
#include "SettingsFiles.h"
#include "TestSupport.h"
#include "helpers/FakeEncoderLog.h"
#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/Messages.h"
#include "platform/Sound.h"
#include "settings/Settings.h"
#include "system/SessionManager.h"
#include "system/SessionWindow.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <mutex>
#include <sys/resource.h>

namespace {
const QString FakeEncoder = QStringLiteral(WAVQUILL_BIN_DIR "/fake_encoder");

// Records the title and kind of every session window when it is shown.
class SessionWindowWatcher : public QObject
{
public:
    struct Shown
    {
        QString title;
        bool fullScreen;
        bool background;
    };
    QList<Shown> shown;

protected:
    // Installed on the application object, so it sees the events of the widgets without knowing
    // the session windows beforehand. The state is copied at the moment of showing, which keeps
    // the record valid after a window has closed.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            auto* w = qobject_cast<QWidget*>(o);
            // A session window's child widgets get Show events too; isWindow() and the class name
            // keep the record to one entry per showing.
            if (w && w->isWindow() && w->inherits("SessionWindow"))
                shown.append({w->windowTitle(), bool(w->windowState() & Qt::WindowFullScreen),
                              w->testAttribute(Qt::WA_ShowWithoutActivating)});
        }
        // False passes the event on, so watching does not keep a window from being shown.
        return false;
    }
};
// A desktop's notification server, on the test's own session bus: it keeps what it is told.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note
    {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Note> notes;
public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int)
    {
        notes.append({app, icon, summary, body, hints});
        return uint(notes.size());
    }
    // The last answer is the version of the notification protocol the server speaks.
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion)
    {
        vendor = "test";
        version = "1";
        protocolVersion = "1.2";
        return "fake";
    }
};

} // namespace

class TestEncodingRun : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString oldCwd;
    TApplication* app = nullptr;
    QStringList messages;
    std::function<void(const QString&)> onMessage;
    SessionWindowWatcher watcher;
    std::mutex toneLock;
    QList<QPair<quint32, quint32>> tones;
    QProcess bus; // the session bus of the test's own
    FakeNotificationServer notifications;
    QString noBus; // why there is none

    // What the server has been told once everything the program sent before has reached it:
    // a call on the program's own connection arrives after them.
    QList<FakeNotificationServer::Note> notesSoFar()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "GetServerInformation");
        // The server is served by this thread's event loop.
        const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::BlockWithGui);
        if (answer.type() != QDBusMessage::ReplyMessage)
            qInfo() << "no answer:" << answer.errorMessage();
        return notifications.notes;
    }
    bool serve(bool on)
    {
        QDBusConnection server = QDBusConnection(QStringLiteral("notification-server"));
        if (!on) {
            server.unregisterService("org.freedesktop.Notifications");
            return !server.interface()->isServiceRegistered("org.freedesktop.Notifications");
        }
        return server.registerService("org.freedesktop.Notifications");
    }

    QString log() const { return dir.filePath("args.log"); }
    QString gate() const { return dir.filePath("gate"); }
    // Reads the log afresh on each call, so it can be polled during a run. One list per launch, in
    // launch order, without the program name: index 0 is the input file, index 1 the output file,
    // and switches follow. A launch counts once the encoder has logged its start, even if that
    // session is still waiting at the gate.
    QList<QStringList> launchedArgs() const
    {
        QList<QStringList> all;
        for (const FakeEncoderRun& run : ReadFakeEncoderLog(log())) {
            QStringList args;
            for (const QByteArray& a : run.argv.mid(1))
                args << QString::fromUtf8(a);
            all << args;
        }
        return all;
    }
    // The returned object is a handle on the memo's text: add() calls Add() on a temporary and the
    // entry still lands in the window.
    TMemoLines lines() const { return MainForm->MemoFiles->Lines(); }
    // Both halves are needed. Between the click and the first timer start the timer is not running
    // although a run is under way; the disabled button tells that moment from the real end.
    bool idle() const
    {
        return !MainForm->TimerCheck->Running() && MainForm->BitBtnRun->isEnabled();
    }
    void add(const QStringList& entries)
    {
        for (const QString& e : entries)
            lines().Add(e);
    }
    // Returns while the run is still going, so a test can check the run state right after it.
    // Clicking a disabled button does nothing.
    void run() { MainForm->BitBtnRun->click(); }
    // A new main window, as at the program's first moments: nothing set up yet, never activated.
    void startAfresh()
    {
        // The old application goes before the new one is built, and the global form pointer is
        // cleared so that nothing reaches the old window through it.
        delete app;
        MainForm = nullptr;
        // The bit rate and the switches are globals that the window from init() may already have
        // filled. Without the reset, a run could pass on those leftovers and the test would not
        // show where its values came from.
        BitRate = 0;
        BitRatePosition = 0;
        BitRateText.clear();
        WavSwitch.clear();
        ModeSwitch.clear();
        CrcSwitch.clear();
        SwapSwitch.clear();
        // CreateForm() is used directly in place of StartMainWindow(), which leaves the window in
        // the unactivated state these tests are about.
        app = new TApplication;
        app->CreateForm(MainForm);
        // A failure here leaves this helper but not the test, so callers ask currentTestFailed()
        // before they touch the form.
        QVERIFY(MainForm);
        MainForm->TimerCheck->setInterval(20);
    }
    // Keeps the event loop turning while it waits, which the timer and the session ends depend on.
    // A timeout marks the test as failed but returns just from this helper, so the lines after the
    // call still run.
    void waitForIdle(int timeoutMs = 20000) { QTRY_VERIFY_WITH_TIMEOUT(idle(), timeoutMs); }
    // Creates the empty file the waiting encoder looks for. It stays until the next init(), so one
    // call also lets the later sessions of the same test through.
    void openGate()
    {
        QFile f(gate());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        PutFile(FakeEncoder.toUtf8() + "\r\n\r\n\r\n\r\nd:\\mp3\r\n\r\nW\r\nB\r\nN\r\n0\r\n");
        qputenv("FAKE_ENCODER_LOG", log().toUtf8());
        // Encoders that crash leave no core files.
        const rlimit noCore = {0, 0};
        QCOMPARE(setrlimit(RLIMIT_CORE, &noCore), 0);
        qApp->installEventFilter(&watcher);

        // The notification server lives on a session bus of the test's own, which the program
        // reaches by the address it finds in the environment.
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus.waitForStarted()) {
            noBus = "no dbus-daemon (Debian package 'dbus')";
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 20000);
            const QByteArray address = bus.readLine().trimmed();
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
            QDBusConnection server = QDBusConnection::connectToBus(
                QString::fromUtf8(address), QStringLiteral("notification-server"));
            QVERIFY(server.isConnected());
            QVERIFY(server.registerObject("/org/freedesktop/Notifications", &notifications,
                                          QDBusConnection::ExportAllSlots));
        }
        SetToneSink([this](quint32 hz, quint32 ms) {
            std::lock_guard<std::mutex> hold(toneLock);
            tones.append({hz, ms});
        });
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        bus.terminate();
        bus.waitForFinished();
        SetToneSink({});
        QDir::setCurrent(oldCwd);
    }

    void init()
    {
        FailOnAnyWarning();
        // Launches are counted from the log, so one left by an earlier test would add to this
        // test's count.
        QFile::remove(log());
        // A gate file left from the test before would let the first session through without
        // waiting.
        QFile::remove(gate());
        qunsetenv("FAKE_ENCODER_WAIT_FILE");
        qunsetenv("FAKE_ENCODER_EXIT");
        messages.clear();
        onMessage = nullptr;
        watcher.shown.clear();
        {
            std::lock_guard<std::mutex> hold(toneLock);
            tones.clear();
        }
        // In place before the window starts, so messages from the start-up are recorded as well.
        SetMessageSink([this](const QString& t) {
            messages << t;
            if (onMessage)
                onMessage(t);
        });
        app = new TApplication;
        StartMainWindow(*app);
        // Polling every 20 ms keeps the runs short. Tests that must show the run does not depend
        // on the poll set a long interval instead.
        MainForm->TimerCheck->setInterval(20);
    }
    void cleanup()
    {
        // A test may end, or fail, with its run still going. The form and the application are
        // deleted below, so the run has to finish first.
        waitForIdle();
        qunsetenv("FAKE_ENCODER_PLAN");
        // Works on a copy, because closing a window can change the manager's own list during the
        // loop. Windows of failed encoders stay open by design and would otherwise reach the next
        // test.
        const QList<SessionWindow*> kept = SessionManager::Instance()->KeptWindows();
        for (SessionWindow* window : kept)
            window->close();
        delete app;
        MainForm = nullptr;
        SetMessageSink({});
        SetDialogAnswer({});
    }

    // Shows the order of the launches, how an entry becomes an input and an output name, and the
    // window's state during and after the run.
    void launchesFromTheBottomWithTheirTextsAndTitles()
    {
        // Position 10 is 192 kbit/s, which the encoder receives as -br 192000.
        MainForm->TrackBarBR->setPosition(10);
        MainForm->CheckBoxCRC->click();
        // The entries cover the naming rules. Backslashes turn into slashes in the entries with a
        // drive letter, while the one in AC\DC belongs to the name and stays. Just the last
        // extension goes: MY.SONG.WAV gives MY.SONG.mp3. A dot in a folder name, as in MY.DIR,
        // does not count, and TAKE1 without an extension simply gains .mp3.
        add({"C:\\MUSIC\\SONG.WAV", "C:\\MUSIC\\TAKE1", "C:\\MUSIC\\MY.SONG.WAV",
             "C:\\MY.DIR\\SONG.WAV", "/home/me/My Music/a b.wav", "/home/me/AC\\DC - Back.wav",
             "/home/me/Vol. 1.wav", "/home/me/.intro.wav", "/home/me/take1"});
        QVERIFY(!MainForm->Led1->LedCondition());
        run();
        // The run state, with the lamp lit.
        QVERIFY(!MainForm->BitBtnRun->isEnabled());
        QVERIFY(!MainForm->MemoFiles->isEnabled());
        QVERIFY(!MainForm->TrackBarBR->isEnabled());
        QVERIFY(!MainForm->RadioGroupMode->isEnabled());
        // No mode is selected while the run lasts, yet the chosen switch must still reach the
        // encoder.
        QCOMPARE(MainForm->RadioGroupMode->ItemIndex(), -1);
        QVERIFY(MainForm->Led1->LedCondition());
        waitForIdle();
        const QStringList sw = {"-br", "192000", "-crc"};
        // The list is worked from its last line up, so the expected launches are the entries in
        // reverse.
        QCOMPARE(launchedArgs(),
                 QList<QStringList>(
                     {QStringList{"/home/me/take1", "d:/mp3/take1.mp3"} + sw,
                      QStringList{"/home/me/.intro.wav", "d:/mp3/.intro.mp3"} + sw,
                      QStringList{"/home/me/Vol. 1.wav", "d:/mp3/Vol. 1.mp3"} + sw,
                      QStringList{"/home/me/AC\\DC - Back.wav", "d:/mp3/AC\\DC - Back.mp3"} + sw,
                      QStringList{"/home/me/My Music/a b.wav", "d:/mp3/a b.mp3"} + sw,
                      QStringList{"C:/MY.DIR/SONG.WAV", "d:/mp3/SONG.mp3"} + sw,
                      QStringList{"C:/MUSIC/MY.SONG.WAV", "d:/mp3/MY.SONG.mp3"} + sw,
                      QStringList{"C:/MUSIC/TAKE1", "d:/mp3/TAKE1.mp3"} + sw,
                      QStringList{"C:/MUSIC/SONG.WAV", "d:/mp3/SONG.mp3"} + sw}));
        QStringList titles;
        for (const auto& s : watcher.shown)
            titles << s.title;
        // Titles carry the file name with its extension but without its folder, in launch order.
        QCOMPARE(titles,
                 QStringList({"Compressing file: take1", "Compressing file: .intro.wav",
                              "Compressing file: Vol. 1.wav", "Compressing file: AC\\DC - Back.wav",
                              "Compressing file: a b.wav", "Compressing file: SONG.WAV",
                              "Compressing file: MY.SONG.WAV", "Compressing file: TAKE1",
                              "Compressing file: SONG.WAV"}));
        // The idle state: lamp dark, Stereo selected, the list empty, no tune.
        QVERIFY(!MainForm->Led1->LedCondition());
        QCOMPARE(MainForm->RadioGroupMode->ItemIndex(), 0);
        QVERIFY(MainForm->MemoFiles->isEnabled());
        QVERIFY(!MainForm->CheckBoxApllayALL->isEnabled());
        QCOMPARE(lines().Count(), 0);
        QVERIFY(messages.isEmpty());
        // Gives queued events a turn, so that a tone on its way would be recorded before its
        // absence is checked.
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> hold(toneLock);
        QVERIFY(tones.isEmpty());
    }

    // Whatever a file name holds, it reaches the encoder as one argument, and nothing but the
    // encoder runs: no shell ever sees the text.
    void hostileFileNamesReachTheEncoderAsOneArgument_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("blanks") << "/m/a  b c.wav"
                                << "/m/a  b c.wav"
                                << "d:/mp3/a  b c.mp3";
        QTest::newRow("tab") << "/m/a\tb.wav"
                             << "/m/a\tb.wav"
                             << "d:/mp3/a\tb.mp3";
        QTest::newRow("double quotes") << "/m/say \"hi\".wav"
                                       << "/m/say \"hi\".wav"
                                       << "d:/mp3/say \"hi\".mp3";
        QTest::newRow("quote without blank") << "/m/a\"b.wav"
                                             << "/m/a\"b.wav"
                                             << "d:/mp3/a\"b.mp3";
        QTest::newRow("quote at the end, no extension") << "/m/end \""
                                                        << "/m/end \""
                                                        << "d:/mp3/end \".mp3";
        QTest::newRow("single quotes") << "/m/it's.wav"
                                       << "/m/it's.wav"
                                       << "d:/mp3/it's.mp3";
        QTest::newRow("command substitution") << "/m/$(touch pwned).wav"
                                              << "/m/$(touch pwned).wav"
                                              << "d:/mp3/$(touch pwned).mp3";
        QTest::newRow("back quotes") << "/m/`touch pwned`.wav"
                                     << "/m/`touch pwned`.wav"
                                     << "d:/mp3/`touch pwned`.mp3";
        QTest::newRow("semicolon") << "/m/a;touch pwned;.wav"
                                   << "/m/a;touch pwned;.wav"
                                   << "d:/mp3/a;touch pwned;.mp3";
        QTest::newRow("pipe and ampersand") << "/m/a|touch pwned&.wav"
                                            << "/m/a|touch pwned&.wav"
                                            << "d:/mp3/a|touch pwned&.mp3";
        QTest::newRow("wildcards") << "/m/*.wav"
                                   << "/m/*.wav"
                                   << "d:/mp3/*.mp3";
        QTest::newRow("redirection") << "/m/a>pwned.wav"
                                     << "/m/a>pwned.wav"
                                     << "d:/mp3/a>pwned.mp3";
        QTest::newRow("leading dash") << "/m/-br 8000.wav"
                                      << "/m/-br 8000.wav"
                                      << "d:/mp3/-br 8000.mp3";
        QTest::newRow("leading dash, no folder") << "-rf.wav"
                                                 << "-rf.wav"
                                                 << "d:/mp3/-rf.mp3";
        QTest::newRow("non-ASCII letters") << "/m/Grüße, señor 日本.wav"
                                           << "/m/Grüße, señor 日本.wav"
                                           << "d:/mp3/Grüße, señor 日本.mp3";
        // "/m/" has 3 characters and ".wav" has 4, so 243 letters bring the whole entry to 250.
        const QString longName = QString(243, u'x');
        QTest::newRow("250 characters") << "/m/" + longName + ".wav"
                                        << "/m/" + longName + ".wav"
                                        << "d:/mp3/" + longName + ".mp3";
    }
    void hostileFileNamesReachTheEncoderAsOneArgument()
    {
        QFETCH(QString, entry);
        QFETCH(QString, input);
        QFETCH(QString, output);
        add({entry});
        // Checks first that the memo itself keeps the text as given, so a later mismatch points at
        // the launch and not at the list.
        QCOMPARE(lines().Strings(), QStringList{entry});
        run();
        waitForIdle();
        // Exactly one launch with exactly two arguments: the default bit rate and Stereo add no
        // switch, so a name split at a blank would show up as an extra argument.
        QCOMPARE(launchedArgs(), (QList<QStringList>{QStringList{input, output}}));
        QVERIFY(messages.isEmpty());
        // Had a shell run the "touch pwned" in a name, the file would appear in the working
        // folder.
        QVERIFY(!QFile::exists(dir.filePath("pwned")));
        QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
    }

    void eachLaunchedEntryLeavesTheList()
    {
        // Holds the first session open, so the list can be looked at between two launches.
        qputenv("FAKE_ENCODER_WAIT_FILE", gate().toUtf8());
        add({"/m/A.wav", "/m/B.wav", "/m/C.wav"});
        run();
        QTRY_COMPARE(launchedArgs().size(), 1);
        // The encoder may record its start before the worker has taken the line off the list.
        QTRY_COMPARE(lines().Strings(), QStringList({"/m/A.wav", "/m/B.wav"}));
        openGate();
        waitForIdle();
        QCOMPARE(launchedArgs().size(), 3);
    }

    // "Run" disables itself, and Qt would hand its focus on to "Exit": the next space bar would
    // end the program in the middle of the run. The window keeps the focus instead, and gives it
    // back to "Run" at the end.
    void theSpaceBarDuringARunReachesNoControl()
    {
        qputenv("FAKE_ENCODER_WAIT_FILE", gate().toUtf8());
        add({"/m/A.wav", "/m/B.wav"});
        MainForm->BitBtnRun->setFocus();
        // Starts the run by key and not through run(), so the button holds the focus at the moment
        // it is disabled.
        QTest::keyClick(MainForm->BitBtnRun, Qt::Key_Space);
        QTRY_COMPARE(launchedArgs().size(), 1);
        // Back to the main window from the session window.
        QApplication::setActiveWindow(MainForm);
        QTRY_COMPARE(QApplication::activeWindow(), MainForm);
        QWidget* focus = QApplication::focusWidget();
        QCOMPARE(focus, MainForm);
        // Both keys go to the window itself. With the focus on Exit, either could have ended the
        // program here.
        QTest::keyClick(focus, Qt::Key_Space);
        QTest::keyClick(focus, Qt::Key_Return);
        QVERIFY(MainForm->isVisible());
        QVERIFY(!idle());
        // B has been taken for the running session, and A is still in the list.
        QCOMPARE(lines().Count(), 1);
        openGate();
        waitForIdle();
        QCOMPARE(launchedArgs().size(), 2);
        // Asks the window for its own focus widget, which is right even if the window is not the
        // active one at that moment.
        QCOMPARE(MainForm->focusWidget(), MainForm->BitBtnRun);
    }

    // A window that is never activated (a compositor that keeps new windows from the focus, an
    // assistive tool's "Run") still runs with the bit rate and the switches the window shows.
    void aRunWithoutAnyActivationSendsWhatTheWindowShows()
    {
        startAfresh();
        if (QTest::currentTestFailed())
            return;
        MainForm->CheckBoxCRC->setChecked(true); // shown so, without its click
        // Nothing has filled the bit rate yet; the run has to do it, and the last check finds 128
        // there.
        QVERIFY(MainForm->EditBitRate->text().isEmpty());
        add({"/m/A.wav"});
        run();
        waitForIdle();
        // The check box counts as the window shows it. There is no -br because 128 is the
        // encoder's default rate.
        QCOMPARE(launchedArgs(), QList<QStringList>({{"/m/A.wav", "d:/mp3/A.mp3", "-crc"}}));
        QCOMPARE(MainForm->EditBitRate->text(), QString("128"));
    }

    // Mono chosen on a window that is never activated, at either end of the slider's Mono-only
    // range and at the encoder's default rate: the first run sends "-mod 2" and the bit rate
    // shown, and the window keeps showing them until the run's end.
    void aFirstRunWithoutActivationKeepsTheModeShown_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("args");
        // The slider position selects the rate shown, and a thousand times that number is sent: 0
        // shows 32 and sends 32000, 1 shows 40 and sends 40000. Position 8 shows 128, the default,
        // so its row has no -br.
        QTest::newRow("Mono at 0")
            << 0 << "32" << QStringList({"/m/A.wav", "d:/mp3/A.mp3", "-mod", "2", "-br", "32000"});
        QTest::newRow("Mono at 1")
            << 1 << "40" << QStringList({"/m/A.wav", "d:/mp3/A.mp3", "-mod", "2", "-br", "40000"});
        QTest::newRow("Mono at 8")
            << 8 << "128" << QStringList({"/m/A.wav", "d:/mp3/A.mp3", "-mod", "2"});
    }
    void aFirstRunWithoutActivationKeepsTheModeShown()
    {
        QFETCH(int, position);
        QFETCH(QString, shown);
        QFETCH(QStringList, args);
        startAfresh();
        if (QTest::currentTestFailed())
            return;
        // Through the controls, as the user (or an assistive tool) works them.
        MainForm->RadioGroupMode->Button(1)->click();
        MainForm->TrackBarBR->setPosition(position);
        QCOMPARE(MainForm->EditBitRate->text(), shown);
        add({"/m/A.wav"});
        run();
        // Looked at straight after the click, while the run is going: its first set-up must not
        // move the slider or change the rate the user chose.
        QCOMPARE(MainForm->TrackBarBR->Position(), position);
        QCOMPARE(MainForm->EditBitRate->text(), shown);
        waitForIdle();
        QCOMPARE(launchedArgs(), QList<QStringList>({args}));
        // Confirms the condition the test rests on: the window did not become active along the
        // way.
        QVERIFY(!MainForm->isActiveWindow());
    }

    // The end of a run shows "Stereo" (or, with "MS RIFF input", no Mode), and the next run,
    // with no activation in between (a background session), sends what is shown.
    void theRunAfterARunSendsWhatTheWindowShows_data()
    {
        QTest::addColumn<bool>("msRiff");
        QTest::addColumn<QStringList>("second");
        // The first run uses Mono in both rows. The second must not repeat -mod 2: after a plain
        // run the window shows Stereo, which needs no switch, and with MS RIFF input it sends just
        // -wav.
        QTest::newRow("after Mono") << false << QStringList({"/m/B.wav", "d:/mp3/B.mp3"});
        QTest::newRow("after MS RIFF input")
            << true << QStringList({"/m/B.wav", "d:/mp3/B.mp3", "-wav"});
    }
    void theRunAfterARunSendsWhatTheWindowShows()
    {
        QFETCH(bool, msRiff);
        QFETCH(QStringList, second);
        MainForm->RadioGroupMode->Button(1)->click();
        if (msRiff)
            MainForm->CheckBoxMSRIFF->click();
        add({"/m/A.wav"});
        run();
        waitForIdle();
        // With MS RIFF input the mode group stays disabled and without a selection after the run;
        // otherwise Stereo is selected again.
        QCOMPARE(MainForm->RadioGroupMode->ItemIndex(), msRiff ? -1 : 0);
        QCOMPARE(MainForm->RadioGroupMode->isEnabled(), !msRiff);
        add({"/m/B.wav"});
        run();
        waitForIdle();
        QCOMPARE(launchedArgs().size(), 2);
        QCOMPARE(launchedArgs().last(), second);
    }

    void theTunePlaysWhenAsked()
    {
        BeepWhenDone = true;
        add({"/m/A.wav"});
        run();
        waitForIdle();
        // Put back before the comparisons, because a failing one leaves the test at once and the
        // setting would then stay on for the tests after it.
        BeepWhenDone = false;
        const QList<QPair<quint32, quint32>> tune = {
            {1100, 500}, {2400, 200}, {1000, 500}, {2500, 200}};
        // The tune may still be playing when the window is idle again, so the comparison is
        // repeated. The lambda takes the lock for each try and returns a copy.
        QTRY_COMPARE(([this] {
                         std::lock_guard<std::mutex> hold(toneLock);
                         return tones;
                     }()),
                     tune);
    }

    void emptyListsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // The memo is not empty here but holds no file name, so it has to be refused like an empty
        // one.
        QTest::newRow("one empty line") << "\n";
    }
    void emptyListsAreRefused()
    {
        QFETCH(QString, text);
        MainForm->MemoFiles->setPlainText(text);
        run();
        // Compared without waiting: the refusal comes during the click itself, before a run
        // starts.
        QCOMPARE(messages, QStringList{"You have to select a file for encoding!"});
        QVERIFY(idle());
        QVERIFY(MainForm->BitBtnRun->isEnabled());
        QVERIFY(!MainForm->Led1->LedCondition());
    }

    void emptyLinesInTheListAreSkipped()
    {
        // From the bottom up: the blank end is passed over, B is launched, the blank line between
        // is passed over, then A is launched as the second.
        MainForm->MemoFiles->setPlainText("/m/A.wav\n\n/m/B.wav\n\n");
        run();
        waitForIdle();
        QCOMPARE(launchedArgs().size(), 2);
        QCOMPARE(launchedArgs()[1][0], QString("/m/A.wav"));
    }

    // C is launched and waits at the gate, then the encoder path is spoilt. The end of C leads to
    // the start of B, which fails with a message; while that is open, the ticks must not launch A.
    // The handler repairs the path, so A runs after the message closes. The log then holds C and
    // A.
    void aFailedStartInTheMiddleIsReportedOnceAndTheRunGoesOn()
    {
        qputenv("FAKE_ENCODER_WAIT_FILE", gate().toUtf8());
        add({"/m/A.wav", "/m/B.wav", "/m/C.wav"});
        int ticksDuringMessage = 0;
        // Stays -1 if the handler does not run or gives up waiting for its ticks, so the 0 checked
        // below also proves that it went through.
        int launchesDuringMessage = -1;
        onMessage = [&](const QString&) {
            // Ticks arrive while the message is open; none of them may launch.
            MainForm->TimerCheck->setInterval(10);
            const int before = launchedArgs().size();
            int ticks = 0;
            // Counts real timer ticks. The lambda refers to the local counter, so it is
            // disconnected before the handler returns.
            auto c = connect(MainForm->TimerCheck, &TTimer::OnTimer, [&] { ++ticks; });
            // Turns the event loop inside the message, which gives a tick the chance to launch
            // something wrongly.
            QTRY_VERIFY(ticks >= 3);
            disconnect(c);
            ticksDuringMessage = ticks;
            launchesDuringMessage = launchedArgs().size() - before;
            EncoderExe = FakeEncoder; // the next start works again
        };
        run();
        QTRY_COMPARE(launchedArgs().size(), 1); // C runs and waits
        EncoderExe = dir.filePath("no such encoder");
        // The end of C is acted on at once (not in a tick, which would hold the timer back
        // while its message is open).
        MainForm->TimerCheck->setInterval(60000);
        openGate();
        waitForIdle();
        // A single message for the one failed entry; code 2 is the system's number for a file that
        // does not exist.
        QCOMPARE(messages, QStringList{"Error - Can not execute encoder!\n\rError code:2"});
        QVERIFY(ticksDuringMessage >= 3);
        QCOMPARE(launchesDuringMessage, 0);
        const QList<QStringList> args = launchedArgs();
        QCOMPARE(args.size(), 2);
        QCOMPARE(args[0][0], QString("/m/C.wav"));
        QCOMPARE(args[1][0], QString("/m/A.wav"));
        // The entry that failed has left the list like the others, so it is not tried again.
        QCOMPARE(lines().Count(), 0);
    }

    void aFailedFirstStartEndsTheRunAtTheFirstTick()
    {
        EncoderExe = dir.filePath("no such encoder");
        add({"/m/A.wav"});
        run();
        // No session exists whose end could move the run on, so the timer has to notice it.
        waitForIdle();
        EncoderExe = FakeEncoder;
        QCOMPARE(messages.size(), 1);
        // 0 stands for no session, so the failed start has left no id behind.
        QCOMPARE(EncoderSessionId, 0u);
        QCOMPARE(lines().Count(), 0);
    }

    void removeAllDuringARunEndsItAfterTheCurrentSession()
    {
        qputenv("FAKE_ENCODER_WAIT_FILE", gate().toUtf8());
        BeepWhenDone = true;
        add({"/m/A.wav", "/m/B.wav", "/m/C.wav"});
        run();
        QTRY_COMPARE(launchedArgs().size(), 1);
        MainForm->MenuItem2->trigger();
        // Clearing the list does not stop the session that is running, so the run is not over yet.
        QVERIFY(!idle());
        openGate();
        waitForIdle();
        BeepWhenDone = false;
        QCOMPARE(launchedArgs().size(), 1);
        // A run cut short this way still ends like others, with the four tones of the tune.
        QTRY_COMPARE(([this] {
                         std::lock_guard<std::mutex> hold(toneLock);
                         return tones.size();
                     }()),
                     qsizetype(4));
    }

    void addToListDuringARunIsEncodedNext()
    {
        qputenv("FAKE_ENCODER_WAIT_FILE", gate().toUtf8());
        add({"/m/A.wav", "/m/B.wav"});
        run();
        QTRY_COMPARE(launchedArgs().size(), 1);
        // Answers the file dialog without opening it; cleanup() takes the answer away again.
        SetDialogAnswer([](TComponent*) { return std::optional<QString>("/m/D.wav"); });
        MainForm->MenuItem1->trigger();
        openGate();
        waitForIdle();
        QStringList inputs;
        for (const QStringList& a : launchedArgs())
            inputs << a[0];
        // The new entry goes to the bottom of the list, which is where the next file is taken
        // from, so D comes before A.
        QCOMPARE(inputs, QStringList({"/m/B.wav", "/m/D.wav", "/m/A.wav"}));
    }

    void sessionSettingsChangedDuringARunApplyToTheNextFile()
    {
        qputenv("FAKE_ENCODER_WAIT_FILE", gate().toUtf8());
        FullScreenSession = false;
        BackgroundSession = false;
        add({"/m/A.wav", "/m/B.wav"});
        run();
        QTRY_COMPARE(launchedArgs().size(), 1);
        // Changed while B is running, so B's window keeps the old settings and A's window is the
        // first to use the new ones.
        FullScreenSession = true;
        BackgroundSession = true;
        openGate();
        waitForIdle();
        FullScreenSession = false;
        BackgroundSession = false;
        QCOMPARE(watcher.shown.size(), 2);
        // The watcher recorded both windows when they were shown, so it does not matter that they
        // have closed by now.
        QVERIFY(!watcher.shown[0].fullScreen && !watcher.shown[0].background);
        QVERIFY(watcher.shown[1].fullScreen && watcher.shown[1].background);
    }

    void activationDuringARunLeavesTheSwitchesAlone()
    {
        qputenv("FAKE_ENCODER_WAIT_FILE", gate().toUtf8());
        MainForm->RadioGroupMode->Button(1)->click();
        add({"/m/A.wav"});
        run();
        QTRY_VERIFY(MainForm->TimerCheck->Running());
        // Calls the handler directly, so the test does not depend on the window system to activate
        // the window.
        MainForm->MainFormOnActivate(MainForm);
        QCOMPARE(MainForm->RadioGroupMode->ItemIndex(), -1);
        // The empty mode selection belongs to the run display. Activation must not read it back,
        // or the files still to come would lose their -mod 2.
        QCOMPARE(ModeSwitch, QString(" -mod 2"));
        // The rest of the run is left to cleanup(), which waits for its end.
        openGate();
    }

    // The worker's failure message leaves the main window usable; activating it meanwhile is
    // activation during a run, though the timer has not started yet.
    void activationDuringTheFirstStartsMessageLeavesTheSwitchesAlone()
    {
        MainForm->RadioGroupMode->Button(1)->click();
        add({"/m/A.wav", "/m/B.wav"});
        EncoderExe = dir.filePath("no such encoder");
        // B is launched first and fails. The handler activates the window during that message and
        // repairs the path, so A is the one launch and has to carry the Mono switch.
        onMessage = [&](const QString&) {
            MainForm->MainFormOnActivate(MainForm);
            EncoderExe = FakeEncoder;
        };
        run();
        waitForIdle();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(launchedArgs(),
                 QList<QStringList>{QStringList({"/m/A.wav", "d:/mp3/A.mp3", "-mod", "2"})});
    }

    // An encoder that fails is seen: its window stays with the way it ended, while the run goes
    // on with the next file at once (the poll is too slow to carry this run).
    void failedEncodersKeepTheirWindowsAndTheRunGoesOn()
    {
        QFile plan(dir.filePath("plan"));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        // Each line pairs an input file with settings for its encoder, separated by a tab. Blanks
        // separate the settings, so the one in the printed text is written as \x20 and comes out
        // as "cannot write".
        plan.write("/m/good 1.wav\tFAKE_ENCODER_EXIT=0 FAKE_ENCODER_PRINT=fine\n"
                   "/m/three.wav\tFAKE_ENCODER_EXIT=3 FAKE_ENCODER_PRINT=cannot\\x20write\n"
                   "/m/crash.wav\tFAKE_ENCODER_SIGNAL=" +
                   QByteArray::number(SIGSEGV) +
                   "\n"
                   "/m/good 2.wav\tFAKE_ENCODER_EXIT=0\n");
        plan.close();
        qputenv("FAKE_ENCODER_PLAN", plan.fileName().toUtf8());
        // A tick would come after 60 seconds, but waitForIdle() gives up after 20, so the run
        // passes just when the session ends themselves carry it on.
        MainForm->TimerCheck->setInterval(60000);
        add({"/m/good 1.wav", "/m/three.wav", "/m/crash.wav", "/m/good 2.wav"});
        run();
        waitForIdle();
        QVERIFY(messages.isEmpty());
        QList<QStringList> inputs;
        for (const QStringList& a : launchedArgs())
            inputs << a.mid(0, 1);
        QCOMPARE(inputs,
                 (QList<QStringList>{
                     {"/m/good 2.wav"}, {"/m/crash.wav"}, {"/m/three.wav"}, {"/m/good 1.wav"}}));
        QCOMPARE(lines().Count(), 0);
        QVERIFY(MainForm->BitBtnRun->isEnabled() && !MainForm->Led1->LedCondition());

        // The good ones' windows have closed; the failed ones' stay, not modal.
        QTRY_COMPARE(SessionManager::Instance()->KeptWindows().size(), 2);
        QStringList open;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* s = qobject_cast<SessionWindow*>(w); s && s->isVisible())
                open << s->windowTitle() + ": " + s->Text();
        }
        // The order of the top-level widgets is not defined, so the texts are sorted before the
        // comparison.
        open.sort();
        QCOMPARE(open, QStringList({"Compressing file: crash.wav: Ended by signal SIGSEGV.",
                                    "Compressing file: three.wav: cannot write\nEnded with exit "
                                    "code 3."}));
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(watcher.shown.size(), 4);
    }

    // A run that ends while another window is active says so on the desktop: how many files were
    // encoded into which folder, how many failed; the tune as before. With the main window
    // active, or without a notification server, nothing is sent, and nothing waits.
    void theEndIsNotifiedWhileAnotherWindowIsActive_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("failing"); // the plan's failing file, if any
        QTest::addColumn<QString>("body");
        QTest::newRow("another window active")
            << true << true << "/m/three.wav"
            << "2 files encoded into d:/mp3.\n1 failed: see its window.";
        QTest::newRow("all encoded") << true << true << ""
                                     << "3 files encoded into d:/mp3.";
        QTest::newRow("the main window active") << false << true << ""
                                                << "";
        QTest::newRow("no notification server") << true << false << ""
                                                << "";
    }
    void theEndIsNotifiedWhileAnotherWindowIsActive()
    {
        if (!noBus.isEmpty())
            QSKIP(qPrintable(noBus));
        QFETCH(bool, elsewhere);
        QFETCH(bool, server);
        QFETCH(QString, failing);
        QFETCH(QString, body);
        notifications.notes.clear();
        QVERIFY(serve(server));
        QFile plan(dir.filePath("plan"));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        if (!failing.isEmpty())
            plan.write(failing.toUtf8() + "\tFAKE_ENCODER_EXIT=3\n");
        plan.close();
        qputenv("FAKE_ENCODER_PLAN", plan.fileName().toUtf8());
        BeepWhenDone = true;
        QWidget other;
        QMetaObject::Connection keepActive;
        if (elsewhere) {
            other.show();
            QApplication::setActiveWindow(&other);
            QTRY_VERIFY(other.isActiveWindow());
        } else {
            // The headless platform activates every window shown, session windows too; the
            // user here keeps working in the main window.
            QVERIFY(MainForm->isActiveWindow());
            keepActive = connect(qApp, &QGuiApplication::focusWindowChanged, this, [] {
                if (!MainForm->isActiveWindow())
                    QApplication::setActiveWindow(MainForm);
            });
        }
        add({"/m/one.wav", "/m/three.wav", "/m/two.wav"});
        run();
        waitForIdle();
        disconnect(keepActive);
        BeepWhenDone = false;
        QTRY_COMPARE(([this] {
                         std::lock_guard<std::mutex> hold(toneLock);
                         return tones.size();
                     }()),
                     4);
        if (body.isEmpty()) {
            QCOMPARE(notesSoFar().size(), 0);
        } else {
            QTRY_COMPARE(notesSoFar().size(), 1);
            const FakeNotificationServer::Note note = notifications.notes.first();
            QCOMPARE(note.summary, QString("The run has ended"));
            QCOMPARE(note.body, body);
            QCOMPARE(note.app, QApplication::applicationDisplayName());
        }
        QVERIFY(!server || serve(false));
    }

    // The end of a session is acted on at once: five short sessions take far less than the
    // five poll intervals a purely polled run would need.
    void theNextFileStartsPromptly()
    {
        // Five polls of 2 seconds would take 10 seconds, twice the 5 allowed below.
        MainForm->TimerCheck->setInterval(2000);
        add({"/m/1.wav", "/m/2.wav", "/m/3.wav", "/m/4.wav", "/m/5.wav"});
        run();
        waitForIdle(5000);
        QCOMPARE(launchedArgs().size(), 5);
    }
};

// Supplies the application object that initTestCase() installs the watcher on. init() and
// cleanup() run around each test, and once per row where a test has data.
QTEST_MAIN(TestEncodingRun)
#include "tst_encodingrun.moc"
