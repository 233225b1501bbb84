// SPDX-License-Identifier: GPL-3.0-or-later
// Wavquill as it is installed: `cmake --install` into a folder of the test's own, the desktop
// files checked by the desktop's own validators, the installed programs started, and the
// installed wavquill started as its desktop entry starts it, on an X server of the test's own.

#include "TestSupport.h"
#include "WindowLayout.h"
#include "XServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {
using namespace WindowLayout;
const QString Bin = QStringLiteral(WAVQUILL_BIN_DIR);
const QString BuildDir = QStringLiteral(WAVQUILL_BUILD_DIR);
const QString AppId = QStringLiteral(WAVQUILL_APP_ID);

struct Result
{
    int code = -1;
    QByteArray out, err;
};

Result Run(const QString& program, const QStringList& args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
           const QString& folder = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Half a second of a 440 Hz tone, 16-bit stereo PCM at 44.1 kHz.
QByteArray ToneWav()
{
    const auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray data;
    for (int i = 0; i < 22050; ++i) {
        const qint16 s = qint16(8000 * ((i / 50) % 2 ? 1 : -1));
        data += u16(quint16(s)) + u16(quint16(s));
    }
    return "RIFF" + u32(quint32(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(2) +
           u32(44100) + u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(quint32(data.size())) +
           data;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Everything below the folder, relative to it; folders end in a slash.
QSet<QString> Tree(const QString& folder)
{
    QSet<QString> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        tree.insert(QDir(folder).relativeFilePath(it.filePath()) +
                    (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? "/" : ""));
    }
    return tree;
}

QStringList Sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}
} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir prefix;
    QTemporaryDir user; // home, config home, start folder and an empty PATH folder
    XServer x;
    QProcess program;

    QString installed(const QString& path) const { return prefix.filePath(path); }
    QString home() const { return user.filePath("home"); }
    QString configHome() const { return user.filePath("config"); }
    QString settingsFolder() const { return configHome() + "/wavquill"; }
    QString startFolder() const { return user.filePath("start"); }

    bool click(const QString& title, QPoint at, int count = 1)
    {
        return x.User(Bin, {"click", title, QString::number(at.x()), QString::number(at.y()),
                            QString::number(count)});
    }

    // As the desktop entry starts it: its Exec line, in a folder of no importance, with a PATH
    // on which no l3enc is found, so only the installed one beside wavquill can be.
    // As a launcher does: "%F" becomes the files opened with it.
    void startFromDesktopEntry(const QStringList& files = {})
    {
        QFile entry(installed("share/applications/" + AppId + ".desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QStringList exec;
        for (const QByteArray& line : entry.readAll().split('\n')) {
            if (line.startsWith("Exec="))
                exec = QString::fromUtf8(line.mid(5)).split(' ', Qt::SkipEmptyParts);
        }
        QCOMPARE(exec.value(0), QStringLiteral("wavquill"));
        QCOMPARE(exec.count("%F"), 1);
        const qsizetype at = exec.indexOf("%F");
        exec = exec.mid(0, at) + files + exec.mid(at + 1);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(x.Environment());
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", configHome());
        env.insert("PATH", user.filePath("empty"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(startFolder());
        program.start(installed("bin/wavquill"), exec.mid(1));
        QVERIFY(program.waitForStarted());
    }

    // What a start left in the user's folders: Wavquill's own files only in its settings
    // folder (and the output folder, which the caller checks); nothing in the start folder, the
    // music folder or the PATH folder; in the home folder nothing a user sees. Desktop
    // libraries (D-Bus, AT-SPI, fontconfig, PulseAudio, Qt's file dialog) keep files of their
    // own in the home and config folders, under names of their own: those are theirs to keep.
    void expectNothingOfWavquillsElsewhere(const QSet<QString>& before, const QString& out = {})
    {
        const QString settings = QDir(user.path()).relativeFilePath(settingsFolder()) + "/";
        const QString output =
            out.isEmpty() ? QString() : QDir(user.path()).relativeFilePath(out) + "/";
        QStringList ours, others;
        for (const QString& path : Sorted(Tree(user.path()) - before)) {
            if (path == "config/" || path == settings || path == settings + "Wavquill.ini" ||
                (!output.isEmpty() && path.startsWith(output)))
                continue;
            if (path.contains("wavquill", Qt::CaseInsensitive) || path.startsWith("start/") ||
                path.startsWith("empty/") || path.startsWith("home/Music/") ||
                path.startsWith(settings) ||
                (path.startsWith("home/") && !path.startsWith("home/.")))
                ours << path;
            else
                others << path;
        }
        QVERIFY2(ours.isEmpty(),
                 qPrintable("left outside the settings folder: " + ours.join(", ")));
        if (!others.isEmpty())
            qInfo("kept by other libraries: %s", qPrintable(others.join(", ")));
    }

    void closeAndExpectTheEnd()
    {
        QVERIFY(x.User(Bin, {"close", MainTitle}));
        QVERIFY2(program.waitForFinished(-1), "did not end after the close");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(prefix.isValid());
        QVERIFY(user.isValid());
        const Result install = Run(QStringLiteral(CMAKE_COMMAND_PATH),
                                   {"--install", BuildDir, "--prefix", prefix.path()});
        QVERIFY2(install.code == 0, install.out + install.err);
        for (const char* folder : {"home/Music", "start", "empty"})
            QVERIFY(QDir(user.path()).mkpath(folder));
        x.Start();
    }

    void init() { FailOnAnyWarning(); }

    void cleanup()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    void installedWherePackagesHaveThem_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& path : {QStringLiteral("bin/wavquill"), QStringLiteral("bin/l3enc"),
                                    "share/applications/" + AppId + ".desktop",
                                    "share/metainfo/" + AppId + ".metainfo.xml",
                                    "share/icons/hicolor/scalable/apps/" + AppId + ".svg",
                                    "share/icons/hicolor/16x16/apps/" + AppId + ".png",
                                    "share/icons/hicolor/48x48/apps/" + AppId + ".png",
                                    "share/icons/hicolor/256x256/apps/" + AppId + ".png",
                                    QStringLiteral("share/man/man1/wavquill.1.gz"),
                                    QStringLiteral("share/man/man1/l3enc.1.gz"),
                                    QStringLiteral("share/doc/wavquill/copyright"),
                                    QStringLiteral("share/doc/wavquill/changelog.gz"),
                                    QStringLiteral("share/doc/wavquill/README.md"),
                                    QStringLiteral("share/doc/wavquill/docs/main-window.png"),
                                    QStringLiteral("share/doc/wavquill/docs/run.png")})
            QTest::newRow(qPrintable(path)) << path;
    }
    void installedWherePackagesHaveThem()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    void desktopFilesPassTheirValidators_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("package");
        QTest::newRow("desktop entry")
            << "desktop-file-validate"
            << QStringList{installed("share/applications/" + AppId + ".desktop")}
            << "desktop-file-utils";
        QTest::newRow("metainfo") << "appstreamcli"
                                  << QStringList{"validate", "--no-net",
                                                 installed("share/metainfo/" + AppId +
                                                           ".metainfo.xml")}
                                  << "appstream";
    }
    void desktopFilesPassTheirValidators()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, args);
        QFETCH(QString, package);
        const Result r = Run(validator, args);
        QVERIFY2(r.code >= 0,
                 qPrintable(validator + " (Debian package " + package + ") is needed"));
        QVERIFY2(r.code == 0, r.out + r.err);
        QCOMPARE(r.err, QByteArray());
    }

    // The licence's text, the package's copyright file and the metainfo name the same licence.
    void licenceIsTheSameEverywhere()
    {
        QFile licence(QStringLiteral(WAVQUILL_SOURCE_DIR "/LICENSE"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        const QByteArray text = licence.readAll();
        QVERIFY(text.contains("GNU GENERAL PUBLIC LICENSE\n                       Version 3,"));
        QFile metainfo(installed("share/metainfo/" + AppId + ".metainfo.xml"));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        QVERIFY(metainfo.readAll().contains("<project_license>GPL-3.0-or-later</project_license>"));
        QFile copyright(installed("share/doc/wavquill/copyright"));
        QVERIFY(copyright.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = copyright.readAll().split('\n');
        QCOMPARE(lines.value(0),
                 "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
        QVERIFY(lines.contains("License: GPL-3+"));
        QVERIFY(lines.contains(" version 3 can be found in \"/usr/share/common-licenses/GPL-3\"."));
        QVERIFY(lines.contains(" (at your option) any later version."));
    }

    // Every page of the installed documentation links only what is installed, or the web.
    void documentationLinksWhatIsInstalled()
    {
        const QDir doc(installed("share/doc/wavquill"));
        QStringList pages{doc.filePath("README.md")};
        for (const QString& name : QDir(doc.filePath("docs")).entryList({"*.md"}, QDir::Files))
            pages << doc.filePath("docs/" + name);
        QVERIFY(pages.size() > 1);
        const QRegularExpression link(QStringLiteral("\\]\\(([^)#]+)(#[^)]*)?\\)"));
        for (const QString& page : pages) {
            QFile file(page);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& m : link.globalMatch(text)) {
                const QString target = m.captured(1);
                if (target.startsWith("https://") || target.startsWith("http://"))
                    continue;
                QVERIFY2(QFileInfo(QFileInfo(page).dir().filePath(target)).isFile(),
                         qPrintable(page + " links " + target + ", which is not installed"));
            }
        }
    }

    // The changelog is Debian's: dpkg reads it, its newest entry is this version, and its text
    // keeps within 80 columns.
    void changelogIsInDebiansFormat()
    {
        const Result text = Run("gzip", {"-dc", installed("share/doc/wavquill/changelog.gz")});
        QCOMPARE(text.code, 0);
        QTemporaryFile plain;
        QVERIFY(plain.open());
        plain.write(text.out);
        plain.close();
        const Result parsed = Run("dpkg-parsechangelog", {"-l", plain.fileName(), "-S", "Version"});
        QVERIFY2(parsed.code == 0, "dpkg-parsechangelog (Debian package dpkg-dev) is needed");
        QCOMPARE(parsed.out, QByteArray("0.52\n"));
        QCOMPARE(parsed.err, QByteArray());
        for (const QByteArray& line : text.out.split('\n')) {
            if (!line.startsWith(" -- "))
                QVERIFY2(line.size() < 80, line);
        }
        QVERIFY(text.out.contains("  * Faults mended:\n    - "));
    }

    // The file manager offers Wavquill for WAV, AIFF and FLAC files, by every name their types
    // go by, and hands it the files.
    void desktopEntryOpensSoundFiles()
    {
        QFile entry(installed("share/applications/" + AppId + ".desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QStringList types, exec;
        for (const QByteArray& line : entry.readAll().split('\n')) {
            if (line.startsWith("MimeType="))
                types = QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
            if (line.startsWith("Exec="))
                exec = QString::fromUtf8(line.mid(5)).split(' ', Qt::SkipEmptyParts);
        }
        types.sort();
        QCOMPARE(types, QStringList({"audio/aiff", "audio/flac", "audio/vnd.wave", "audio/wav",
                                     "audio/x-aiff", "audio/x-flac", "audio/x-wav"}));
        QCOMPARE(exec, QStringList({"wavquill", "--desktop", "%F"}));
    }

    // Answered on stdout, without a display to open a window on.
    void installedProgramsAnswerWithoutAWindow_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("start");
        QTest::newRow("wavquill --version") << "wavquill"
                                            << "--version"
                                            << "wavquill 0.52\n";
        QTest::newRow("wavquill --help") << "wavquill"
                                         << "--help"
                                         << "usage: wavquill ";
        QTest::newRow("l3enc --version") << "l3enc"
                                         << "--version"
                                         << "l3enc 0.52 (LAME ";
        QTest::newRow("l3enc --help") << "l3enc"
                                      << "--help"
                                      << "usage: l3enc INPUT OUTPUT";
    }
    void installedProgramsAnswerWithoutAWindow()
    {
        QFETCH(QString, program);
        QFETCH(QString, arg);
        QFETCH(QString, start);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        const Result r = Run(installed("bin/" + program), {arg}, env);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(start.toUtf8()), r.out);
        QCOMPARE(r.err, QByteArray());
    }

    // Every argument is judged before a window system is needed: the same answer without a
    // display as on the headless platform, and an unknown argument refused before any
    // settings folder is made. Asked for the window without a display, Wavquill says why in one
    // line and ends with exit code 1, not with Qt's abort, also before the settings folder.
    void commandLineIsAnsweredWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("outStart");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<bool>("window"); // asked for, so the headless platform would open it
        const auto refused = [](const char* what, const char* arg) {
            return "wavquill: " + QByteArray(what) + " '" + arg + "' (see 'wavquill --help')\n";
        };
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("usage: wavquill ")
                                << QByteArray() << false;
        QTest::newRow("-h") << QStringList{"-h"} << 0 << QByteArray("usage: wavquill ")
                            << QByteArray() << false;
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("wavquill 0.52\n")
                                   << QByteArray() << false;
        QTest::newRow("Qt options, then --version")
            << QStringList{"-style", "Fusion", "--reverse", "-stylesheet=none.qss", "--version"}
            << 0 << QByteArray("wavquill 0.52\n") << QByteArray() << false;
        QTest::newRow("an X11 option, then --help")
            << QStringList{"-geometry", "640x480", "--help"} << 0 << QByteArray("usage: wavquill ")
            << QByteArray() << false;
        QTest::newRow("--bogus") << QStringList{"--bogus"} << 2 << QByteArray()
                                 << refused("unknown argument", "--bogus") << false;
        QTest::newRow("a file that does not exist")
            << QStringList{"Song 1.wav"} << 2 << QByteArray()
            << refused("no such file or folder", "Song 1.wav") << false;
        QTest::newRow("after --, an option is a file")
            << QStringList{"--", "--help"} << 2 << QByteArray()
            << refused("no such file or folder", "--help") << false;
        QTest::newRow("--desktop --bogus")
            << QStringList{"--desktop", "--bogus"} << 2 << QByteArray()
            << refused("unknown argument", "--bogus") << false;
        QTest::newRow("a Qt option, then --bogus")
            << QStringList{"-style", "Fusion", "--bogus"} << 2 << QByteArray()
            << refused("unknown argument", "--bogus") << false;
        QTest::newRow("--bogus before --help")
            << QStringList{"--bogus", "--help"} << 0 << QByteArray("usage: wavquill ")
            << QByteArray() << false;
        QTest::newRow("a missing file before --version")
            << QStringList{"Song 1.wav", "--version"} << 0 << QByteArray("wavquill 0.52\n")
            << QByteArray() << false;
        // Each of Qt's options takes its value, whatever it reads like: the first wrong argument
        // is the one after it (a value taken for a file would be refused first).
        for (const char* option :
             {"-qmljsdebugger", "-platform", "-platformpluginpath", "-platformtheme", "-plugin",
              "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title", "-qwindowicon", "-icon",
              "-session", "-display", "-name", "-visual", "-style", "-stylesheet", "--visual"})
            QTest::addRow("%s takes its value", option)
                << QStringList{option, "no-such-value", "--bogus"} << 2 << QByteArray()
                << refused("unknown argument", "--bogus") << false;
        for (const char* flag : {"-reverse", "-widgetcount", "-testability", "-nograb", "-dograb",
                                 "-style=Fusion", "-stylesheet=none.qss", "-qmljsdebugger=port:1"})
            QTest::addRow("%s takes none", flag)
                << QStringList{flag, "no-such-file", "--bogus"} << 2 << QByteArray()
                << refused("no such file or folder", "no-such-file") << false;
        QTest::newRow("a Qt option without its value")
            << QStringList{"--desktop", "-style"} << 2 << QByteArray()
            << refused("a value is missing after", "-style") << false;
        const QByteArray noDisplay =
            "wavquill: cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY)\n";
        QTest::newRow("no argument") << QStringList{} << 1 << QByteArray() << noDisplay << true;
        QTest::newRow("--desktop, as the desktop entry starts it")
            << QStringList{"--desktop"} << 1 << QByteArray() << noDisplay << true;
    }
    void commandLineIsAnsweredWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, outStart);
        QFETCH(QByteArray, err);
        QFETCH(bool, window);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", configHome());
        env.insert("XDG_RUNTIME_DIR", user.path());
        // An abort or any other signal gives no exit code (-1 here).
        const Result bare = Run(installed("bin/wavquill"), args, env, startFolder());
        QCOMPARE(bare.code, code);
        QVERIFY2(bare.out.startsWith(outStart) && (code == 0 || bare.out.isEmpty()), bare.out);
        QCOMPARE(bare.err, err);
        if (!window) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            const Result headless = Run(installed("bin/wavquill"), args, env, startFolder());
            QCOMPARE(headless.code, bare.code);
            QCOMPARE(headless.out, bare.out);
            QCOMPARE(headless.err, bare.err);
        }
        QCOMPARE(Entries(startFolder()), QStringList());
        QVERIFY(!QFileInfo::exists(configHome()));
    }

    void unknownArgumentIsRefused()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", user.path());
        const Result r = Run(installed("bin/wavquill"), {"--destkop"}, env, startFolder());
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err,
                 QByteArray("wavquill: unknown argument '--destkop' (see 'wavquill --help')\n"));
        QCOMPARE(Entries(startFolder()), QStringList());
    }

    // The first start from the menu asks for the settings once and keeps them in the user's
    // settings folder, made private, and nowhere else.
    void firstStartFromTheMenuWritesTheSettingsFolder()
    {
        QVERIFY(!QFileInfo::exists(configHome()));
        const QSet<QString> before = Tree(user.path());
        startFromDesktopEntry();
        QVERIFY(click(SettingsTitle, OkCentre));
        QVERIFY(x.User(Bin, {"wait", MainTitle}));
        closeAndExpectTheEnd();

        QFileInfo folder(settingsFolder());
        QVERIFY(folder.isDir());
        QCOMPARE(folder.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(Entries(settingsFolder()), QStringList{"Wavquill.ini"});
        QFile ini(settingsFolder() + "/Wavquill.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY2(ini.readAll().startsWith("l3enc.exe\r\n"), "not the first-start settings");
        QCOMPARE(Entries(startFolder()), QStringList());
        expectNothingOfWavquillsElsewhere(before);
    }

    // The next start reads them (no settings window comes first), its first "Add To List" opens
    // in the music folder, and the default encoder "l3enc.exe" is the installed l3enc.
    void nextStartEncodesWithTheInstalledEncoder()
    {
        const QString out = user.filePath("out");
        QVERIFY(QDir().mkdir(out));
        QFile ini(settingsFolder() + "/Wavquill.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = ini.readAll().split('\n');
        ini.close();
        QVERIFY(lines.size() >= 9);
        lines[4] = QFile::encodeName(out) + "\r"; // the output folder, as a user sets it
        lines[8] = "N\r";                         // no tune: there is no sound device here
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(lines.join('\n'));
        ini.close();
        QFile song(home() + "/Music/Song 1.wav");
        QVERIFY(song.open(QIODevice::WriteOnly));
        song.write(ToneWav());
        song.close();

        const QSet<QString> before = Tree(user.path());
        startFromDesktopEntry();
        QVERIFY(x.User(Bin, {"wait", MainTitle}));
        QVERIFY(click(MainTitle, MemoCentre, 2));
        // A bare name is taken from the folder the dialog shows.
        QVERIFY(x.User(Bin, {"type", OpenTitle, "Song 1.wav\n"}));
        QVERIFY(x.User(Bin, {"gone", OpenTitle}));
        QVERIFY(click(MainTitle, RunCentre));

        const QString mp3 = out + "/Song 1.mp3";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mp3), 30000);
        QFile result(mp3);
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QByteArray head = result.read(3);
        QVERIFY2(head == "ID3" || (head.size() == 3 && uchar(head[0]) == 0xFF), head.toHex());
        QVERIFY(result.size() > 4000);
        closeAndExpectTheEnd();

        QCOMPARE(Entries(out), QStringList{"Song 1.mp3"});
        QCOMPARE(Entries(settingsFolder()), QStringList{"Wavquill.ini"});
        QCOMPARE(Entries(startFolder()), QStringList());
        expectNothingOfWavquillsElsewhere(before, out);
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
