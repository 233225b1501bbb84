// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A virtual X server of a test's own (Xvfb on the display number it picks itself, a cookie of
// its own) and the x_user helper that works windows on it as a user does.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

class XServer
{
public:
    ~XServer()
    {
        server_.terminate();
        if (!server_.waitForFinished())
            server_.kill();
    }

    // Starts the server; the environment for its clients is Environment() afterwards.
    void Start()
    {
        QVERIFY(dir_.isValid());
        QByteArray cookie(16, 0);
        QRandomGenerator::system()->generate(cookie.begin(), cookie.end());
        const QString auth = dir_.filePath("Xauthority");
        QProcess xauth;
        xauth.start("xauth", {"-f", auth, "nmerge", "-"});
        QVERIFY2(xauth.waitForStarted(), "xauth (Debian package 'xauth') is needed");
        xauth.write("ffff 0000  0000  0012 " + QByteArray("MIT-MAGIC-COOKIE-1").toHex() + " 0010 " +
                    cookie.toHex() + "\n");
        xauth.closeWriteChannel();
        QVERIFY(xauth.waitForFinished());
        QCOMPARE(xauth.exitCode(), 0);

        server_.setStandardErrorFile(dir_.filePath("Xvfb.log"));
        server_.start("Xvfb", {"-displayfd", "1", "-auth", auth, "-nolisten", "tcp", "-screen", "0",
                               "1024x768x24"});
        QVERIFY2(server_.waitForStarted(), "Xvfb (Debian package 'xvfb') is needed");
        QTRY_VERIFY_WITH_TIMEOUT(server_.canReadLine(), 20000);
        const QByteArray display = server_.readLine().trimmed();
        QVERIFY(!display.isEmpty());

        const QString runtime = dir_.filePath("runtime");
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        environment_.insert("DISPLAY", ":" + QString::fromLatin1(display));
        environment_.insert("XAUTHORITY", auth);
        environment_.insert("XDG_RUNTIME_DIR", runtime);
        environment_.insert("QT_QPA_PLATFORM", "xcb");
    }

    // DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR and QT_QPA_PLATFORM for a client.
    QProcessEnvironment Environment() const { return environment_; }
    // A file in the server's own folder (its log, a window manager's log).
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

    // Runs tests/helpers/x_user (in folder bin) with args; true when it succeeded. Its output
    // goes to *output. x_user waits for what it needs as long as that takes, and gives up on
    // its own only when a window never comes.
    bool User(const QString& bin, const QStringList& args, QByteArray* output = nullptr) const
    {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(environment_);
        x.setProcessEnvironment(env);
        x.start(bin + "/x_user", args);
        if (!x.waitForFinished(-1) || x.exitStatus() != QProcess::NormalExit ||
            x.exitCode() != 0) {
            qWarning() << "x_user" << args << "failed:" << x.readAllStandardError();
            return false;
        }
        if (output)
            *output = x.readAllStandardOutput();
        return true;
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QProcessEnvironment environment_;
};
