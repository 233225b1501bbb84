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
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {
using namespace WindowLayout;
const QString Bin = QStringLiteral(WAVQUILL_BIN_DIR);
// The system's Python, where Debian puts pyatspi.
const QString Python = QStringLiteral("/usr/bin/python3");
const QString ListHint = QStringLiteral(
    "Right-click or double-click to add a .wav, .aiff, .aif or .flac file, or drop files and "
    "folders here");
const QString SoundFilter = QStringLiteral("Sound files (*.wav *.aiff *.aif *.flac)");
const QRect MemoRect(5, 158, 358, 86);

// The main window's tab chain and the area of each stop in the client area (the Mode group
// for its checked item; the slider's part inside the window).
struct Stop
{
    const char* name;
    QRect area;
};
const Stop MainChain[] = {
    {"EditBitRate", {270, 4, 33, 22}},
    {"RadioGroupMode", {5, 58, 121, 76}},
    {"CheckBoxMSRIFF", {135, 72, 131, 20}},
    {"CheckBoxSwapBits", {135, 93, 126, 20}},
    {"CheckBoxCRC", {135, 112, 126, 20}},
    {"BitBtnRun", {280, 69, 80, 30}},
    {"BitBtnExit", {280, 104, 80, 30}},
    {"TrackBarBR", {5, 0, 257, 44}},
    {"MemoFiles", MemoRect},
};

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

// A window's client area as x_user's shot wrote it: three bytes a pixel, rows from the top.
struct Shot
{
    int width = 0;
    int height = 0;
    QByteArray rgb;

    static Shot Read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        const QList<QByteArray> header = data.left(32).split('\n');
        if (header.size() < 4 || header[0] != "P6" || header[2] != "255")
            return {};
        const QList<QByteArray> size = header[1].split(' ');
        Shot shot{size.value(0).toInt(), size.value(1).toInt(), {}};
        const qsizetype start = header[0].size() + header[1].size() + header[2].size() + 3;
        shot.rgb = data.mid(start);
        if (shot.rgb.size() != qsizetype(shot.width) * shot.height * 3)
            return {};
        return shot;
    }
    bool IsValid() const { return width > 0 && height > 0; }
    int Channel(int x, int y, int c) const
    {
        return uchar(rgb.at((qsizetype(y) * width + x) * 3 + c));
    }
    // Clearly unlike: more than antialiasing's faint edge or a gradient's step.
    bool Unlike(int x1, int y1, int x2, int y2) const
    {
        int difference = 0;
        for (int c = 0; c < 3; ++c)
            difference += qAbs(Channel(x1, y1, c) - Channel(x2, y2, c));
        return difference > 60;
    }
    QByteArray Region(const QRect& r) const
    {
        QByteArray part;
        const QRect inside = r.intersected(QRect(0, 0, width, height));
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            part += rgb.mid((qsizetype(y) * width + inside.left()) * 3, inside.width() * 3);
        return part;
    }
    // The right end of what is written on the file list's first line: the last column that is
    // unlike the line's own background at its right end; -1 for none.
    int FirstLineEnd() const
    {
        const QRect line(MemoRect.left() + 4, MemoRect.top() + 4, MemoRect.width() - 30, 14);
        const int background = line.right() + 2;
        int end = -1;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                if (Unlike(x, y, background, y))
                    end = std::max(end, x);
        return end;
    }
};

// One accessible object as atspi_probe.py tells it.
struct Accessible
{
    int depth = 0;
    QString role, name, description, text;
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

    QProcess bus;        // a session bus of the test's own, for AT-SPI
    QString noAssistive; // why AT-SPI cannot be asked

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
    Shot shot(const QString& title)
    {
        const QString path = dir->filePath("shot.ppm");
        if (!user({"shot", title, path}))
            return {};
        return Shot::Read(path);
    }
    // The main window once it has painted itself: its list shows the hint. (QTRY_VERIFY
    // returns from the function it stands in when it fails; the test has failed then.)
    Shot painted()
    {
        Shot now;
        [&] { QTRY_VERIFY((now = shot(MainTitle)).FirstLineEnd() > MemoRect.left() + 100); }();
        return now;
    }
    // What an assistive tool reads of the window titled title, through AT-SPI.
    QList<Accessible> assistiveView(const QString& title)
    {
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(Python, {QStringLiteral(WAVQUILL_TESTS_DIR "/helpers/atspi_probe.py"), title});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
            qWarning() << "atspi_probe failed:" << probe.readAllStandardError();
            return {};
        }
        QList<Accessible> all;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 5)
                all.append({f[0].toInt(), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]),
                            QString::fromUtf8(f[3]), QString::fromUtf8(f[4])});
        }
        return all;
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
    // Started in folder (the test's own by default), which holds its settings file.
    void start(const QProcessEnvironment& extra = {}, const QString& folder = {},
               const QStringList& args = {})
    {
        QProcessEnvironment env = environment;
        env.insert(extra);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder.isEmpty() ? dir->path() : folder);
        program.start(Bin + "/wavquill", args);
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
    // The client area's upper-left corner on the screen.
    QPoint origin(const QString& title)
    {
        QByteArray out;
        if (!user({"origin", title}, &out))
            return {-1, -1};
        const QList<QByteArray> n = out.simplified().split(' ');
        return n.size() == 2 ? QPoint(n[0].toInt(), n[1].toInt()) : QPoint(-1, -1);
    }
    // The mouse of the X server itself, through XTEST.
    bool mouse(const QStringList& args)
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment);
        xdotool.start("xdotool", args);
        return xdotool.waitForFinished() && xdotool.exitStatus() == QProcess::NormalExit &&
               xdotool.exitCode() == 0;
    }
    static QStringList at(QPoint p) { return {QString::number(p.x()), QString::number(p.y())}; }
    // Drags paths from another program's window onto the main window's list with the mouse and
    // drops them there.
    void dragOntoTheList(const QStringList& paths)
    {
        QProcess source;
        source.setProcessEnvironment(environment);
        source.start(Bin + "/drag_source", paths);
        QVERIFY(source.waitForStarted());
        QVERIFY(user({"wait", "Drag source"}));
        const QPoint from = origin("Drag source") + QPoint(80, 60);
        const QPoint to = origin(MainTitle) + MemoCentre;
        QVERIFY(mouse(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(source.canReadLine(), 20000);
        QCOMPARE(source.readLine(), QByteArray("dragging\n"));
        // On the way, and over the list until it has taken the drag.
        QVERIFY(mouse(QStringList{"mousemove"} + at((from + to) / 2)));
        QVERIFY(mouse(QStringList{"mousemove"} + at(to)));
        // Each move over the list is a position it answers; now and then one more, until it has
        // taken the drag. The last move is answered before the button is released.
        int polls = 0;
        const auto taken = [&] {
            if (!source.canReadLine() && ++polls % 20 == 0)
                mouse(QStringList{"mousemove"} + at(to + QPoint(polls / 20 % 2, 0)));
            return source.canReadLine();
        };
        QTRY_VERIFY_WITH_TIMEOUT(taken(), 20000);
        QCOMPARE(source.readLine(), QByteArray("over copy\n"));
        QVERIFY(mouse({"mouseup", "1"}));
        QVERIFY(source.waitForFinished());
        QCOMPARE(source.readAllStandardOutput(), QByteArray("copied\n"));
        QCOMPARE(source.exitCode(), 0);
    }
    // The inputs the test encoder was started with, in the order of the starts.
    QStringList encodedInputs()
    {
        QStringList inputs;
        for (const FakeEncoderRun& run : ReadFakeEncoderLog(log()))
            inputs << QFile::decodeName(run.argv.value(1));
        return inputs;
    }

    // Closes the main window as a user does and expects the program to end, with exit code 0.
    // (How soon is not asked: a loaded machine and the sanitizers' check at the exit take
    // their time; a program that does not end is ended by the test's own time limit.)
    void closeAndExpectTheEnd()
    {
        QVERIFY(user({"close", MainTitle}));
        QVERIFY2(program.waitForFinished(-1), "did not end after the close");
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

        // The programs meet on a session bus of their own, which also starts AT-SPI's.
        bus.setProcessEnvironment(environment);
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus.waitForStarted()) {
            noAssistive = "no dbus-daemon (Debian package 'dbus')";
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 20000);
            environment.insert("DBUS_SESSION_BUS_ADDRESS",
                               QString::fromUtf8(bus.readLine().trimmed()));
            QProcess check;
            check.start(Python, {"-c", "import pyatspi"});
            if (!check.waitForFinished() || check.exitStatus() != QProcess::NormalExit ||
                check.exitCode() != 0)
                noAssistive = "no pyatspi (Debian package 'python3-pyatspi')";
        }
    }
    void cleanupTestCase()
    {
        bus.terminate();
        if (!bus.waitForFinished())
            bus.kill();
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

    // Files dragged from another program's window (over XDND) and dropped on the list become its
    // last lines in the order dropped; a dropped album folder adds its sound files, those of its
    // subfolder too, and nothing else. The run takes the last line first.
    void filesDroppedFromAnotherProgram_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("encoded"); // in the order of the starts
        QTest::newRow("two files") << QStringList{"album/b.flac", "album/a.wav"}
                                   << QStringList{"album/a.wav", "album/b.flac"};
        QTest::newRow("an album folder")
            << QStringList{"album"}
            << QStringList{"album/CD 2/01.AIFF", "album/b.flac", "album/a.wav"};
    }
    void filesDroppedFromAnotherProgram()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("no xdotool (Debian package 'xdotool')");
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, encoded);
        QVERIFY(QDir(dir->path()).mkpath("album/CD 2"));
        for (const char* name : {"album/a.wav", "album/b.flac", "album/cover.jpg",
                                 "album/CD 2/01.AIFF", "album/CD 2/booklet.pdf"})
            QVERIFY(QFile(dir->filePath(name)).open(QIODevice::WriteOnly));
        writeSettings(Bin + "/fake_encoder", false);
        QProcessEnvironment extra;
        extra.insert("FAKE_ENCODER_LOG", log());
        start(extra);
        QStringList paths;
        for (const QString& name : dropped)
            paths << dir->filePath(name);
        // The list's first line: the hint's start, then the first file's (the pointer that drops
        // stays lower down, over the list's middle).
        const QRect firstLine(MemoRect.left() + 4, MemoRect.top() + 4, 120, 14);
        const QByteArray hint = painted().Region(firstLine);
        dragOntoTheList(paths);
        if (QTest::currentTestFailed())
            return;
        // The list is filled once the drop is over: then Run.
        QTRY_VERIFY_WITH_TIMEOUT(shot(MainTitle).Region(firstLine) != hint, 20000);
        QVERIFY(click(RunCentre));
        QTRY_COMPARE_WITH_TIMEOUT(encodedInputs().size(), encoded.size(), 20000);
        QStringList want;
        for (const QString& name : encoded)
            want << dir->filePath(name);
        QCOMPARE(encodedInputs(), want);
        closeAndExpectTheEnd();
    }

    // The files of the command line (as "Open With" gives them) are the list's lines at start,
    // in order; Qt's options before them keep their values (-visual takes the screen's own).
    void filesOnTheCommandLine()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        QVERIFY(QFile(dir->filePath("b.flac")).open(QIODevice::WriteOnly));
        QProcess xwininfo;
        xwininfo.setProcessEnvironment(environment);
        xwininfo.start("xwininfo", {"-root"});
        QString visual = "0x21";
        if (xwininfo.waitForFinished()) {
            for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n'))
                if (line.trimmed().startsWith("Visual:"))
                    visual = QString::fromLatin1(line.trimmed().mid(7).trimmed());
        }
        writeSettings(Bin + "/fake_encoder", false);
        QProcessEnvironment extra;
        extra.insert("FAKE_ENCODER_LOG", log());
        start(extra, {}, {"-visual", visual, "-name", "wavquill", "a.wav", "b.flac"});
        QVERIFY(click(RunCentre));
        QTRY_COMPARE_WITH_TIMEOUT(encodedInputs().size(), 2, 20000);
        QCOMPARE(encodedInputs(), QStringList({dir->filePath("b.flac"), dir->filePath("a.wav")}));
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
        QVERIFY2(program.waitForFinished(-1), "Exit did not end the program");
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

    // The empty list says how to fill it, greyed in its area, yet holds nothing: "Run" finds no
    // file, and an assistive tool reads the hint as the list's description and no text. "Add To
    // List" opens on the sound files, in any letter case; the list then holds exactly the path
    // and the hint is gone; once the run has taken the file, it is back.
    void emptyListSaysHowToFillIt()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        for (const char* name : {"B.WAV", "c.Flac", "d.AIFF", "e.mp3"})
            QVERIFY(QFile(dir->filePath(name)).open(QIODevice::WriteOnly));
        writeSettings(Bin + "/fake_encoder", false);
        QProcessEnvironment extra;
        extra.insert("FAKE_ENCODER_LOG", log());
        extra.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        start(extra);
        const bool assistive = noAssistive.isEmpty();
        if (!assistive)
            qInfo("AT-SPI is not asked: %s", qPrintable(noAssistive));

        const Shot onField = painted(); // the hint written, the focus on the bit-rate field
        const int hintEnd = onField.FirstLineEnd();
        if (assistive) {
            const QList<Accessible> view = assistiveView(MainTitle);
            const auto list = std::find_if(view.begin(), view.end(), [](const Accessible& a) {
                return a.role == "text" && a.description == ListHint;
            });
            QVERIFY2(list != view.end(), "no object is described by the hint");
            QCOMPARE(list->text, QString());
            for (const Accessible& a : view)
                QVERIFY2(a.text != ListHint && a.name != ListHint, qPrintable(a.role));
        }

        // "Run" by the mouse finds no file; when its message has gone, the focus is on "Run"
        // again, and shows: the next Tab takes it to "Exit".
        QVERIFY(click(RunCentre));
        QVERIFY(user({"wait", MessageTitle}));
        QVERIFY(keys(MessageTitle, {"Return"}));
        QVERIFY(user({"gone", MessageTitle}));
        const QRect run = MainChain[5].area, exit = MainChain[6].area;
        const auto marked = [&](const QRect& area) {
            return shot(MainTitle).Region(area) != onField.Region(area);
        };
        QTRY_VERIFY(marked(run));
        QVERIFY(keys(MainTitle, {"Tab"}));
        QTRY_VERIFY(marked(exit) && !marked(run));

        // "Add To List": the dialog offers the sound files first, and shows them in any case.
        QVERIFY(click(MemoCentre, 2));
        QVERIFY(user({"wait", OpenTitle}));
        if (assistive) {
            // The dialog lists its folder's files as it finds them.
            QList<Accessible> view;
            const auto listed = [&view, this] {
                view = assistiveView(OpenTitle);
                return std::any_of(view.cbegin(), view.cend(), [](const Accessible& a) {
                    return a.name == "d.AIFF" || a.name == "e.mp3";
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);
            QStringList filters, files;
            QString chosen;
            for (qsizetype i = 0; i < view.size(); ++i) {
                if (view[i].role == "combo box" && view[i].name.startsWith("Sound files"))
                    chosen = view[i].name;
                if (view[i].role == "list item" && view[i].name.contains("(*"))
                    filters << view[i].name;
                if (view[i].role == "table cell" && view[i].name.contains('.') &&
                    !view[i].name.contains(' '))
                    files << view[i].name;
            }
            QCOMPARE(chosen, SoundFilter);
            QCOMPARE(filters, QStringList({SoundFilter, "All files (*)"}));
            files.sort(Qt::CaseInsensitive);
            QCOMPARE(files, QStringList({"a.wav", "B.WAV", "c.Flac", "d.AIFF"}));
        }
        const QString path = dir->filePath("a.wav");
        QVERIFY(user({"type", OpenTitle, path + "\n"}));
        QVERIFY(user({"gone", OpenTitle}));

        // The path is written where the hint stood, shorter than it, and nothing of the hint
        // is left beyond it.
        QTRY_VERIFY(shot(MainTitle).FirstLineEnd() < hintEnd - 20);
        if (assistive) {
            const QList<Accessible> view = assistiveView(MainTitle);
            const auto list = std::find_if(view.begin(), view.end(), [](const Accessible& a) {
                return a.role == "text" && a.description == ListHint;
            });
            QVERIFY(list != view.end());
            QCOMPARE(list->text, path);
        }

        QVERIFY(click(RunCentre));
        QTRY_COMPARE(ReadFakeEncoderLog(log()).size(), 1);
        QCOMPARE(ReadFakeEncoderLog(log()).first().argv.mid(1),
                 QList<QByteArray>(
                     {QFile::encodeName(path), QFile::encodeName(dir->filePath("out/a.mp3"))}));
        QVERIFY(user({"gone", "Compressing file: a.wav"}));
        QTRY_COMPARE(shot(MainTitle).FirstLineEnd(), hintEnd);
        closeAndExpectTheEnd();
    }

    // A full path typed into the file dialog and confirmed by Return is added to the list, also
    // once the dialog has listed its folder, which sits in a small folder of the test's own.
    // (Qt's dialog can keep that folder selected out of sight while the path is typed; whether it
    // does depends on when its listings arrive, so the test can meet it but not force it.)
    void aTypedFullPathIsAdded()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        const QString work = dir->filePath("work");
        QVERIFY(QDir().mkdir(work));
        const QString path = work + "/take 1.wav";
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        writeSettings(Bin + "/fake_encoder", false);
        QVERIFY(QFile::rename(dir->filePath("Wavquill.ini"), work + "/Wavquill.ini"));
        QProcessEnvironment extra;
        extra.insert("FAKE_ENCODER_LOG", log());
        extra.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        start(extra, work);

        QVERIFY(click(MemoCentre, 2));
        QVERIFY(user({"wait", OpenTitle}));
        if (noAssistive.isEmpty()) {
            const auto listed = [this] {
                const QList<Accessible> view = assistiveView(OpenTitle);
                return std::any_of(view.cbegin(), view.cend(),
                                   [](const Accessible& a) { return a.name == "take 1.wav"; });
            };
            QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);
        } else {
            qInfo("AT-SPI is not asked: %s", qPrintable(noAssistive));
        }
        QVERIFY(user({"type", OpenTitle, path + "\n"}));
        QVERIFY(user({"gone", OpenTitle}));

        QVERIFY(click(RunCentre));
        QTRY_COMPARE(ReadFakeEncoderLog(log()).size(), 1);
        QCOMPARE(ReadFakeEncoderLog(log()).first().argv.value(1), QFile::encodeName(path));
        QVERIFY(user({"gone", "Compressing file: take 1.wav"}));
        closeAndExpectTheEnd();
    }

    // Each stop of the main window's tab chain marks the keyboard focus: its area differs from
    // a shot with the focus elsewhere while it has the focus, and is the same again once the Tab
    // key has taken the focus on; from a stop the mouse has given the focus round the chain.
    void everyStopOfTheTabChainShowsTheFocus()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        writeSettings(Bin + "/fake_encoder", false);
        start();
        const Shot onField = painted(); // the focus on the bit-rate field, the chain's start
        const int stops = int(std::size(MainChain));
        const QRect field = MainChain[0].area, mode = MainChain[1].area;
        // A click on "Stereo", which is selected already.
        QVERIFY(click(mode.topLeft() + QPoint(40, 38)));
        Shot onMode;
        QTRY_VERIFY((onMode = shot(MainTitle)).Region(mode) != onField.Region(mode) &&
                    onMode.Region(field) != onField.Region(field));
        const auto plain = [&](int stop) {
            return (stop == 0 ? onMode : onField).Region(MainChain[stop].area);
        };
        for (int i = 1; i < stops; ++i) {
            const int next = (i + 1) % stops;
            QVERIFY(keys(MainTitle, {"Tab"}));
            Shot now;
            QTRY_VERIFY2((now = shot(MainTitle)).Region(MainChain[i].area) == plain(i) &&
                             now.Region(MainChain[next].area) != plain(next),
                         MainChain[i].name);
        }
        closeAndExpectTheEnd();
    }

    // After the file dialog and after the settings window, the focus is back on the control
    // that had it, and shows; the next Tab takes it on.
    void theFocusComesBackAfterADialog()
    {
        if (!noWindowManager.isEmpty())
            QSKIP(qPrintable(noWindowManager));
        writeSettings(Bin + "/fake_encoder", false);
        start();
        const Shot onField = painted();
        const QRect crc = MainChain[4].area, run = MainChain[5].area, exit = MainChain[6].area;
        const auto marked = [&](const QRect& area) {
            return shot(MainTitle).Region(area) != onField.Region(area);
        };
        // From the bit-rate field to "Enable CRC", then "Add To List" and Escape.
        QVERIFY(keys(MainTitle, {"Tab", "Tab", "Tab", "Tab"}));
        QTRY_VERIFY(marked(crc));
        QVERIFY(keys(MainTitle, {"shift+F10"}));
        QVERIFY(user({"popup"}));
        QVERIFY(keys(MainTitle, {"Return"}));
        QVERIFY(user({"wait", OpenTitle}));
        QVERIFY(keys(OpenTitle, {"Escape"}));
        QVERIFY(user({"gone", OpenTitle}));
        QTRY_VERIFY(marked(crc));
        QVERIFY(keys(MainTitle, {"Tab"}));
        QTRY_VERIFY(marked(run) && !marked(crc));

        // "Settings", and Escape.
        QVERIFY(keys(MainTitle, {"shift+F10"}));
        QVERIFY(user({"popup"}));
        QVERIFY(keys(MainTitle, {"Up", "Up", "Return"}));
        QVERIFY(user({"wait", SettingsTitle}));
        QVERIFY(keys(SettingsTitle, {"Escape"}));
        QVERIFY(user({"gone", SettingsTitle}));
        QTRY_VERIFY(marked(run));
        QVERIFY(keys(MainTitle, {"Tab"}));
        QTRY_VERIFY(marked(exit) && !marked(run));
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
