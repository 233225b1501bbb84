// The whole program as a user meets it: wavquill started in a folder that holds its settings
// file, on an X server of the test's own, its windows worked and closed through the X protocol
// (the x_user helper), at every moment of a run.

#include "ProcessProbes.h"
#include "TestSupport.h"
#include "helpers/FakeEncoderLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

namespace {
const QString Bin = QStringLiteral(WAVQUILL_BIN_DIR);
const QString MainTitle = QStringLiteral("Wavquill   -  v0.52 alpha");
const QString MessageTitle = QStringLiteral("Wavquill");
const QString OpenTitle = QStringLiteral("Select a file");
// Centres of controls in the main window's client area, from its description.
const QPoint MemoCentre(5 + 358 / 2, 158 + 86 / 2);
const QPoint RunCentre(280 + 80 / 2, 69 + 30 / 2);
} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
    QTemporaryDir xDir; // the server's cookie and the clients' runtime folder
    QProcess xServer;
    QProcessEnvironment environment;
    std::unique_ptr<QTemporaryDir> dir; // the program's current folder
    QProcess program;

    QString log() const { return dir->filePath("args.log"); }
    QString gate() const { return dir->filePath("gate"); }

    // Runs x_user and expects it to succeed.
    bool user(const QStringList& args)
    {
        QProcess x;
        x.setProcessEnvironment(environment);
        x.start(Bin + "/x_user", args);
        if (!x.waitForFinished(60000) || x.exitStatus() != QProcess::NormalExit ||
            x.exitCode() != 0) {
            qWarning() << "x_user" << args << "failed:" << x.readAllStandardError();
            return false;
        }
        return true;
    }
    bool click(QPoint at, int count = 1)
    {
        return user({"click", MainTitle, QString::number(at.x()), QString::number(at.y()),
                     QString::number(count)});
    }

    void writeSettings(const QString& encoder, bool beep)
    {
        QFile ini(dir->filePath("Wavquill.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(encoder.toUtf8() + "\r\n\r\n\r\n\r\n" + dir->filePath("out").toUtf8() +
                  "\r\n\r\nW\r\nB\r\n" + (beep ? "Y" : "N") + "\r\n0\r\n");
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
        QVERIFY(xDir.isValid());
        // A cookie of our own, valid for any display number (the server picks it).
        QByteArray cookie(16, 0);
        QRandomGenerator::system()->generate(cookie.begin(), cookie.end());
        const QString auth = xDir.filePath("Xauthority");
        QProcess xauth;
        xauth.start("xauth", {"-f", auth, "nmerge", "-"});
        QVERIFY2(xauth.waitForStarted(), "xauth (Debian package 'xauth') is needed");
        xauth.write("ffff 0000  0000  0012 " + QByteArray("MIT-MAGIC-COOKIE-1").toHex() + " 0010 " +
                    cookie.toHex() + "\n");
        xauth.closeWriteChannel();
        QVERIFY(xauth.waitForFinished());
        QCOMPARE(xauth.exitCode(), 0);

        // It reports the display numbers it finds taken; kept apart for a look after a failure.
        xServer.setStandardErrorFile(xDir.filePath("Xvfb.log"));
        xServer.start("Xvfb", {"-displayfd", "1", "-auth", auth, "-nolisten", "tcp", "-screen", "0",
                               "1024x768x24"});
        QVERIFY2(xServer.waitForStarted(), "Xvfb (Debian package 'xvfb') is needed");
        // The server writes its display number once it accepts clients.
        QTRY_VERIFY_WITH_TIMEOUT(xServer.canReadLine(), 20000);
        const QByteArray display = xServer.readLine().trimmed();
        QVERIFY(!display.isEmpty());

        const QString runtime = xDir.filePath("runtime");
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", ":" + QString::fromLatin1(display));
        environment.insert("XAUTHORITY", auth);
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("QT_QPA_PLATFORM", "xcb");
    }
    void cleanupTestCase()
    {
        xServer.terminate();
        if (!xServer.waitForFinished())
            xServer.kill();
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
