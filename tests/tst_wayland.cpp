// SPDX-License-Identifier: GPL-3.0-or-later
// Wavquill under a Wayland compositor: weston's headless backend, started by the test before the
// application connects to it. There the compositor may keep a new window from ever becoming the
// active one; a run must encode what the window shows all the same.

#include "Mp3Decoder.h"
#include "SettingsFiles.h"
#include "TestSupport.h"
#include "ToneWav.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "ui/MainUnit.h"

#include <QAccessible>
#include <QApplication>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Why there is no compositor to test with; empty when there is one.
QString noCompositor;

// Starts weston on a socket of its own in runtime, and waits until it takes clients. Returns its
// process id, or 0 with noCompositor saying why.
pid_t StartWeston(const QByteArray& runtime, const QByteArray& socket)
{
    const QByteArray socketArg = "--socket=" + socket;
    const QByteArray log = "--log=" + runtime + "/weston.log";
    char* argv[] = {const_cast<char*>("weston"),
                    const_cast<char*>("--backend=headless-backend.so"),
                    const_cast<char*>(socketArg.constData()),
                    const_cast<char*>("--idle-time=0"),
                    const_cast<char*>(log.constData()),
                    nullptr};
    qputenv("XDG_RUNTIME_DIR", runtime);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "weston", nullptr, nullptr, argv, environ) != 0) {
        noCompositor = "weston (Debian package 'weston') is not installed";
        return 0;
    }
    const QByteArray path = runtime + "/" + socket;
    for (int waited = 0; waited < 20000; waited += 20) {
        struct stat st;
        if (::stat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            return pid;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            noCompositor =
                "weston could not start its headless backend (see " + runtime + "/weston.log)";
            return 0;
        }
        ::usleep(20000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    noCompositor = "weston did not open its socket within 20 s";
    return 0;
}
} // namespace

class TestWayland : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (!noCompositor.isEmpty())
            QSKIP(qPrintable(noCompositor));
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            QSKIP("Qt's Wayland platform (Debian package 'qt6-wayland') is not installed");
        FailOnAnyWarning();
    }

    // The main window appears; never activated, it encodes one file with the real l3enc at the
    // bit rate and in the Mode it shows: as it came (no activation has run its handlers), or set
    // to Mono through its controls by an assistive tool.
    void aRunWithoutAnyActivationEncodesWhatTheWindowShows_data()
    {
        QTest::addColumn<bool>("mono");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("channels");
        QTest::newRow("as it came") << false << -1 << "128" << 2;
        QTest::newRow("Mono at 0") << true << 0 << "32" << 1;
        QTest::newRow("Mono at 8") << true << 8 << "128" << 1;
    }
    void aRunWithoutAnyActivationEncodesWhatTheWindowShows()
    {
        QFETCH(bool, mono);
        QFETCH(int, position);
        QFETCH(QString, shown);
        QFETCH(int, channels);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QVERIFY(QDir(dir.path()).mkpath("out"));
        PutFile(RunSettingsFile(dir.filePath("out")));
        const QString input = dir.filePath("Vol. 1.wav");
        QVERIFY(WriteToneWav(input, 440.0, 1));

        QStringList messages;
        SetMessageSink([&](const QString& t) { messages << t; });
        {
            TApplication app;
            app.CreateForm(MainForm);
            QVERIFY(MainForm);
            MainForm->show();
            QVERIFY(QTest::qWaitForWindowExposed(MainForm));
            MainForm->TimerCheck->setInterval(50);
            MainForm->MemoFiles->Lines().Add(input);
            // No activation has shown the bit rate.
            QVERIFY(!MainForm->isActiveWindow());
            QVERIFY(MainForm->EditBitRate->text().isEmpty());
            if (mono) {
                QAccessibleInterface* item =
                    QAccessible::queryAccessibleInterface(MainForm->RadioGroupMode->Button(1));
                QVERIFY(item && item->actionInterface());
                item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                QAccessibleInterface* slider =
                    QAccessible::queryAccessibleInterface(MainForm->TrackBarBR);
                QVERIFY(slider && slider->valueInterface());
                slider->valueInterface()->setCurrentValue(position);
                QCOMPARE(MainForm->RadioGroupMode->ItemIndex(), 1);
                QCOMPARE(MainForm->EditBitRate->text(), shown);
            }
            // "Run" as an assistive tool presses it.
            QAccessibleInterface* run = QAccessible::queryAccessibleInterface(MainForm->BitBtnRun);
            QVERIFY(run && run->actionInterface());
            run->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_COMPARE_WITH_TIMEOUT(MainForm->MemoFiles->Lines().Count(), 0, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(
                !MainForm->TimerCheck->Running() && MainForm->BitBtnRun->isEnabled(), 60000);
            // The run's end selects "Stereo" again and shows its rate.
            if (!mono)
                QCOMPARE(MainForm->EditBitRate->text(), QString("128"));
            QVERIFY(!MainForm->isActiveWindow());
        }
        MainForm = nullptr;
        SetMessageSink({});
        QDir::setCurrent(oldCwd);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));

        const Decoded mp3 = Decode(dir.filePath("out/Vol. 1.mp3"));
        QVERIFY2(mp3.error.isEmpty(), qPrintable(mp3.error));
        QVERIFY(!mp3.frames.empty());
        QCOMPARE(mp3.channels, channels);
        for (const auto& frame : mp3.frames)
            QCOMPARE(frame.bitrate, shown.toInt());
    }
};

int main(int argc, char** argv)
{
    // The compositor must take clients before the application object connects to it.
    QTemporaryDir runtime;
    pid_t weston = 0;
    if (!runtime.isValid()) {
        noCompositor = "no temporary folder for the compositor's socket";
    } else {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        const QByteArray socket = "wavquill-test-" + QByteArray::number(::getpid());
        weston = StartWeston(QFile::encodeName(runtime.path()), socket);
        if (weston)
            qputenv("WAYLAND_DISPLAY", socket);
    }
#ifdef __SANITIZE_ADDRESS__
    // Qt's window-decoration plugin keeps an allocation to the end, after it has been unloaded,
    // where no suppression can name it; the run under test does not depend on the decorations.
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
#endif
    // Without a compositor, the test says why it is skipped, on the headless platform.
    qputenv("QT_QPA_PLATFORM", weston ? "wayland" : "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestWayland test;
        rc = QTest::qExec(&test, argc, argv);
    }
    if (weston) {
        ::kill(weston, SIGTERM);
        ::waitpid(weston, nullptr, 0);
    }
    return rc;
}

#include "tst_wayland.moc"
