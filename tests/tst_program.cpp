// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program as a user meets it: wavquill started in a folder that holds its settings
// file, on an X server of the test's own with a window manager (openbox) of its own, its windows
// worked with the mouse and the keyboard and closed through the X protocol (the x_user helper),
// at every moment of a run.

#include "ProcessProbes.h"
#include "TestSupport.h"
#include "WindowLayout.h"
#include "XServer.h"
#include "helpers/FakeEncoderLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {
using namespace WindowLayout;
const QString Bin = QStringLiteral(WAVQUILL_BIN_DIR);

// A window on the screen as x_user measures it.
struct Placement
{
    QRect frame;
    QSize client;
    QSize screen;
    // The frame's lower-left corner, counted from the screen's lower-left corner.
    QPoint LowerLeft() const { return {frame.left(), screen.height() - frame.bottom() - 1}; }
    int Bottom() const { return screen.height() - frame.bottom() - 1; }
    QPoint CentreOffset() const { return frame.center() - QRect(QPoint(), screen).center(); }
};
} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
    XServer xServer;
    QProcess windowManager;
    QString noWindowManager; // why there is none
    QProcessEnvironment environment;
    std::unique_ptr<QTemporaryDir> dir; // the program's current folder
    QProcess program;

    QString log() const { return dir->filePath("args.log"); }
    QString gate() const { return dir->filePath("gate"); }

    // Runs x_user and expects it to succeed; its output goes to *output.
    bool user(const QStringList& args, QByteArray* output = nullptr)
    {
        return xServer.User(Bin, args, output);
    }
    bool keys(const QString& title, const QStringList& names)
    {
        return user(QStringList{"key", title} + names);
    }
    Placement placement(const QString& title)
    {
        QByteArray out;
        if (!user({"frame", title}, &out))
            return {};
        const QList<QByteArray> n = out.simplified().split(' ');
        if (n.size() != 8)
            return {};
        return {QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()),
                QSize(n[4].toInt(), n[5].toInt()), QSize(n[6].toInt(), n[7].toInt())};
    }
    bool click(QPoint at, int count = 1, int button = 1)
    {
        return click(MainTitle, at, count, button);
    }
    bool click(const QString& title, QPoint at, int count = 1, int button = 1)
    {
        return user({"click", title, QString::number(at.x()), QString::number(at.y()),
                     QString::number(count), QString::number(button)});
    }
    // "Settings" from the main window's pop-up menu, by the keyboard.
    void openSettings()
    {
        QVERIFY(keys(MainTitle, {"shift+F10"}));
        QVERIFY(user({"popup"}));
        QVERIFY(keys(MainTitle, {"Up", "Up", "Return"}));
        QVERIFY(user({"wait", SettingsTitle}));
    }

    void writeSettings(const QString& encoder, bool beep, bool foreground = false)
    {
        QFile ini(dir->filePath("Wavquill.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(encoder.toUtf8() + "\r\n\r\n\r\n\r\n" + dir->filePath("out").toUtf8() +
                  "\r\n\r\nW\r\n" + (foreground ? "F" : "B") + "\r\n" + (beep ? "Y" : "N") +
                  "\r\n0\r\n");
    }
    void start(const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = environment;
        env.insert(extra);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir->path());
        program.start(Bin + "/wavquill");
        QVERIFY(program.waitForStarted());
        QVERIFY(user({"wait", MainTitle}));
    }
    // "Add To List" by a double click on the list and the path typed into the file dialog.
    void addToList(const QString& path)
    {
        QVERIFY(click(MemoCentre, 2));
        QVERIFY(user({"type", OpenTitle, path + "\n"}));
        QVERIFY(user({"gone", OpenTitle}));
    }
    // Closes the main window as a user does and expects the program to be gone soon after,
    // with exit code 0.
    void closeAndExpectTheEnd()
    {
        QVERIFY(user({"close", MainTitle}));
        QVERIFY2(program.waitForFinished(2000), "still running two seconds after the close");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Qt reports leaked timers, threads destroyed while running and the like here.
        QCOMPARE(program.readAllStandardError(), QByteArray());
    }

private slots:
    void initTestCase()
    {
        xServer.Start();
        if (QTest::currentTestFailed())
            return;
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(xServer.Environment());

        // The windows are framed, placed and focused as on a desktop.
        windowManager.setProcessEnvironment(environment);
        windowManager.setStandardOutputFile(xServer.FilePath("openbox.log"));
        windowManager.setStandardErrorFile(xServer.FilePath("openbox.log"), QIODevice::Append);
        windowManager.start("openbox", {"--sm-disable"});
        if (!windowManager.waitForStarted())
            noWindowManager = "openbox (Debian package 'openbox') is not installed";
        else
            QVERIFY2(user({"wm"}), "openbox did not take the screen");
    }
    void cleanupTestCase()
    {
        windowManager.terminate();
        if (!windowManager.waitForFinished())
            windowManager.kill();
    }

    void init()
    {
        FailOnAnyWarning();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir(dir->path()).mkdir("out"));
        QFile input(dir->filePath("a.wav"));
        QVERIFY(input.open(QIODevice::WriteOnly));
    }
    void cleanup()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        QFile(gate()).open(QIODevice::WriteOnly); // lets a waiting test encoder end
        dir.reset();
    }

    // The frames stand where the windows were designed to stand, measured with the window
    // manager's frame: the main window's lower-left corner at 54, 4 from the screen's, the
    // settings window centred, the folder dialog's lower edge 218 above the screen's bottom.
    void windowsStandWhereDesigned()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        writeSettings(Bin + "/fake_encoder", false);
        start();
        QTRY_COMPARE_WITH_TIMEOUT(placement(MainTitle).LowerLeft(), QPoint(54, 4), 10000);
        const Placement main = placement(MainTitle);
        QCOMPARE(main.client, QSize(366, 249));
        QVERIFY2(main.frame.height() > main.client.height(), "no frame around the main window");

        // "Settings" from the pop-up menu, by the keyboard.
        QVERIFY(keys(MainTitle, {"shift+F10"}));
        QVERIFY(user({"popup"}));
        QVERIFY(keys(MainTitle, {"Up", "Up", "Return"}));
        QVERIFY(user({"wait", SettingsTitle}));
        QTRY_VERIFY_WITH_TIMEOUT(placement(SettingsTitle).CentreOffset().manhattanLength() <= 1,
                                 10000);
        QCOMPARE(placement(SettingsTitle).client, QSize(465, 511));

        // From "OK" to the tabs, on to "Paths", and along its chain to the output folder's "...".
        QVERIFY(keys(SettingsTitle, {"Tab", "Tab", "Right", "Right", "Tab", "Tab", "Tab", "Tab",
                                     "Tab", "Tab", "space"}));
        QVERIFY(user({"wait", FolderTitle}));
        QTRY_COMPARE_WITH_TIMEOUT(placement(FolderTitle).Bottom(), 218, 10000);
        QCOMPARE(placement(FolderTitle).client.height(), 332);

        QVERIFY(keys(FolderTitle, {"Escape"}));
        QVERIFY(user({"gone", FolderTitle}));
        QVERIFY(user({"close", SettingsTitle}));
        QVERIFY(user({"gone", SettingsTitle}));
        closeAndExpectTheEnd();
    }

    // A choice on "Encoders" outlives the "..." dialogs, whose closing activates the settings
    // window again: "OK" saves it, "Discard changes" leaves the file as it was and the next
    // opening shows the stored values. Lines 2, 3, 4 and 6, which no field shows, keep their
    // bytes (Latin-1 ones here) through every save.
    void settingsChoiceOutlivesTheDialogs_data()
    {
        QTest::addColumn<bool>("confirmed"); // both dialogs
        QTest::addColumn<bool>("ok");
        QTest::newRow("dialogs confirmed, OK") << true << true;
        QTest::newRow("dialogs cancelled, OK") << false << true;
        QTest::newRow("dialogs confirmed, Discard changes") << true << false;
        QTest::newRow("dialogs cancelled, Discard changes") << false << false;
    }
    void settingsChoiceOutlivesTheDialogs()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        QFETCH(bool, confirmed);
        QFETCH(bool, ok);
        // Both in the folder the dialogs open in, so a bare name is typed: the name completion of
        // a long path can stand on a folder when Return comes.
        const QString encoder = dir->filePath("fake_encoder");
        QVERIFY(QFile::link(Bin + "/fake_encoder", encoder));
        const QString chosen = dir->filePath("chosen");
        QVERIFY(QDir().mkdir(chosen));
        // Line ends as a Linux editor leaves them; a save writes CR LF.
        const auto file = [this](const QString& exe, const QString& out, const char* options,
                                 const char* end) {
            QByteArray text = exe.toUtf8() + end + "C:\\DOS\\L3ENC.EXE" + end +
                              "C:\\TOMPG\\TOMPG.EXE" + end + "D:\\LEECH\\J\xDCRGEN" + end +
                              out.toUtf8() + end + "D:\\TEMP\\\xE9t\xE9" + end;
            for (const QByteArray& option : QByteArray(options).split(' '))
                text += option + end;
            return text;
        };
        const QByteArray before = file("l3enc.exe", dir->filePath("out"), "W F N 0", "\n");
        {
            QFile ini(dir->filePath("Wavquill.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            QCOMPARE(ini.write(before), before.size());
        }
        const auto saved = [this] {
            QFile ini(dir->filePath("Wavquill.ini"));
            return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray("<no file>");
        };
        start();
        openSettings();

        // From "OK" along the chain: "ToMPG  for Dos/Windows", "Full-Screen Session",
        // "BackGround", "Give beep when done".
        QVERIFY(keys(SettingsTitle, {"Tab", "Tab", "Tab", "Down", "Down", "Tab", "Up", "Tab", "Up",
                                     "Tab", "space"}));
        // On round to the tabs, to "Paths" and its first "...".
        QVERIFY(keys(SettingsTitle,
                     {"Tab", "Tab", "Tab", "Right", "Right", "Tab", "Tab", "Tab", "space"}));
        QVERIFY(user({"wait", EncoderTitle}));
        if (confirmed)
            QVERIFY(user({"type", EncoderTitle, "fake_encoder\n"}));
        else
            QVERIFY(keys(EncoderTitle, {"Escape"}));
        QVERIFY(user({"gone", EncoderTitle}));
        // On to the output folder's "...".
        QVERIFY(keys(SettingsTitle, {"Tab", "Tab", "Tab", "space"}));
        QVERIFY(user({"wait", FolderTitle}));
        if (confirmed)
            QVERIFY(user({"type", FolderTitle, "chosen\n"}));
        else
            QVERIFY(keys(FolderTitle, {"Escape"}));
        QVERIFY(user({"gone", FolderTitle}));
        if (ok)
            QVERIFY(click(SettingsTitle, OkCentre));
        else
            QVERIFY(keys(SettingsTitle, {"Escape"}));
        QVERIFY(user({"gone", SettingsTitle}));

        const QByteArray after = !ok ? file("l3enc.exe", dir->filePath("out"), "W F N 0", "\r\n")
                                 : confirmed
                                     ? file(encoder, chosen, "F B Y 2", "\r\n")
                                     : file("l3enc.exe", dir->filePath("out"), "F B Y 2", "\r\n");
        QCOMPARE(saved(), ok ? after : before);

        // Opened again and confirmed at once: it shows what is stored.
        openSettings();
        QVERIFY(click(SettingsTitle, OkCentre));
        QVERIFY(user({"gone", SettingsTitle}));
        QCOMPARE(saved(), after);
        closeAndExpectTheEnd();
    }

    // The window's pop-up menu, never a control's own, by every way of asking for it: its first
    // item "Add To List" opens the file dialog.
    void popupMenuByMouseAndKeyboard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Shift+F10") << "shift+F10";
        QTest::newRow("Menu key") << "Menu";
        QTest::newRow("right click on the bit-rate field") << "field";
        QTest::newRow("right click on the list") << "list";
    }
    void popupMenuByMouseAndKeyboard()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        QFETCH(QString, how);
        writeSettings(Bin + "/fake_encoder", false);
        start();
        if (how == "field")
            QVERIFY(click(BitRateFieldCentre, 1, 3));
        else if (how == "list")
            QVERIFY(click(MemoCentre, 1, 3));
        else
            QVERIFY(keys(MainTitle, {how}));
        QVERIFY(user({"popup"}));
        // Opened from the keyboard the menu starts on "Add To List"; by the mouse on no item.
        const bool keyboard = how != "field" && how != "list";
        QVERIFY(keys(MainTitle, keyboard ? QStringList{"Return"} : QStringList{"Down", "Return"}));
        QVERIFY(user({"wait", OpenTitle}));
        QVERIFY(keys(OpenTitle, {"Escape"}));
        QVERIFY(user({"gone", OpenTitle}));
        closeAndExpectTheEnd();
    }

    // The keyboard alone makes every choice of the main window and they reach the encoder; the
    // tab chain is the designed one: the bit-rate field, the Mode group (one stop, its items on
    // the arrow keys), the three switches, Run, Exit, the slider, the list.
    void keyboardChoicesReachTheEncoder()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        writeSettings(Bin + "/fake_encoder", false);
        QProcessEnvironment extra;
        extra.insert("FAKE_ENCODER_LOG", log());
        start(extra);
        addToList(dir->filePath("a.wav")); // the double click leaves the focus on the list
        QVERIFY(keys(MainTitle, {"shift+Tab", "Right",              // slider: 160 kbps
                                 "Tab", "Tab", "Tab", "Down",       // Mode: Mono
                                 "Tab", "Tab", "space",             // Swap bits
                                 "Tab", "space", "Tab", "space"})); // Enable CRC, Run
        QTRY_COMPARE(ReadFakeEncoderLog(log()).size(), 1);
        QCOMPARE(ReadFakeEncoderLog(log()).first().argv.mid(1),
                 QList<QByteArray>({QFile::encodeName(dir->filePath("a.wav")),
                                    QFile::encodeName(dir->filePath("out/a.mp3")), "-mod", "2",
                                    "-br", "160000", "-crc", "-tfs"}));
        QVERIFY(user({"gone", "Compressing file: a.wav"}));
        // After the run the focus is on Run again; Exit is next.
        QVERIFY(keys(MainTitle, {"Tab", "space"}));
        QVERIFY2(program.waitForFinished(5000), "Exit did not end the program");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
    }

    // Run by the space bar, the session window in front, back to the main window and the space
    // bar again: the program goes on running, and so does the run.
    void spaceBarAgainDuringARunEndsNothing()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        QFile second(dir->filePath("b.wav"));
        QVERIFY(second.open(QIODevice::WriteOnly));
        writeSettings(Bin + "/fake_encoder", false, true);
        QProcessEnvironment extra;
        extra.insert("FAKE_ENCODER_LOG", log());
        extra.insert("FAKE_ENCODER_WAIT_FILE", gate());
        extra.insert("FAKE_ENCODER_WAIT_MS", "600000");
        start(extra);
        addToList(dir->filePath("a.wav"));
        addToList(dir->filePath("b.wav"));
        // From the list back along the chain: the slider, Exit, Run.
        QVERIFY(keys(MainTitle, {"shift+Tab", "shift+Tab", "shift+Tab", "space"}));
        QTRY_COMPARE(ReadFakeEncoderLog(log()).size(), 1);
        const qint64 encoderPid = ReadFakeEncoderLog(log()).first().Number("pid");
        QVERIFY(user({"wait", "Compressing file: b.wav"}));

        QVERIFY(keys(MainTitle, {"space"}));
        // The space bar has been handled once the next key has: the menu opens.
        QVERIFY(keys(MainTitle, {"shift+F10"}));
        QVERIFY(user({"popup"}));
        QVERIFY(keys(MainTitle, {"Escape"}));
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(user({"wait", MainTitle}));
        const char state = ProcessState(encoderPid);
        QVERIFY2(state != 0 && state != 'Z', "the encoder has gone");

        // The run goes on with the next file.
        QVERIFY(QFile(gate()).open(QIODevice::WriteOnly));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFakeEncoderLog(log()).size(), 2, 20000);
        QCOMPARE(ReadFakeEncoderLog(log()).at(1).argv.at(1),
                 QFile::encodeName(dir->filePath("a.wav")));
        closeAndExpectTheEnd();
    }

    // Started in a folder with its settings file, the program shows its main window and ends
    // with exit code 0 when that is closed, at every moment of a run.
    void endsWhenTheMainWindowIsClosed_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("idle") << "idle";
        QTest::newRow("while a session runs") << "session";
        QTest::newRow("while the first start's failure message is open") << "message";
        QTest::newRow("while the tune plays") << "tune";
    }
    void endsWhenTheMainWindowIsClosed()
    {
        QFETCH(QString, moment);
        const QString encoder =
            moment == "message" ? dir->filePath("no such encoder") : Bin + "/fake_encoder";
        writeSettings(encoder, moment == "tune");
        QProcessEnvironment extra;
        extra.insert("FAKE_ENCODER_LOG", log());
        if (moment == "session") {
            extra.insert("FAKE_ENCODER_WAIT_FILE", gate());
            extra.insert("FAKE_ENCODER_WAIT_MS", "600000");
        }
        start(extra);
        if (moment != "idle") {
            addToList(dir->filePath("a.wav"));
            QVERIFY(click(RunCentre));
        }

        qint64 encoderPid = 0;
        if (moment == "session") {
            // The encoder and output folder come from the settings file.
            QTRY_COMPARE(ReadFakeEncoderLog(log()).size(), 1);
            const FakeEncoderRun run = ReadFakeEncoderLog(log()).first();
            QCOMPARE(run.argv, QList<QByteArray>({QFile::encodeName(encoder),
                                                  QFile::encodeName(dir->filePath("a.wav")),
                                                  QFile::encodeName(dir->filePath("out/a.mp3"))}));
            encoderPid = run.Number("pid");
        } else if (moment == "message") {
            QVERIFY(user({"wait", MessageTitle}));
        } else if (moment == "tune") {
            // The session has ended, and the tune plays on a thread of its own.
            QTRY_COMPARE(ReadFakeEncoderLog(log()).size(), 1);
            QTRY_VERIFY(ThreadNames(program.processId()).contains("TThread"));
        }

        closeAndExpectTheEnd();

        if (moment == "session") {
            // Neither stopped nor waited for: it goes on until its own end.
            const char state = ProcessState(encoderPid);
            QVERIFY2(state != 0 && state != 'Z', "the session did not outlive the program");
            QVERIFY(QFile(gate()).open(QIODevice::WriteOnly));
            // Ended (and reaped, or left to a parent that does not reap orphans).
            QTRY_VERIFY_WITH_TIMEOUT(
                ProcessState(encoderPid) == 0 || ProcessState(encoderPid) == 'Z', 20000);
        }
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
