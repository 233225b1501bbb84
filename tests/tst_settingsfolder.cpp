// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings folder of a start from the desktop: where it is, how it is made, and
// what happens when it cannot be.

#include "TestSupport.h"
#include "settings/SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {
// Gives the permission bits with setuid, setgid and sticky, or -1 when stat fails, so a missing
// path never equals an expected mode. stat follows links, so a linked folder reports the mode of
// its target.
int ModeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

// Each test gets a fresh temporary folder with HOME pointing into it. Home, config home, umask and
// current folder belong to the whole process, so init() records them and cleanup() puts them back
// before the next test runs.
class TestSettingsFolder : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString oldCurrent;
    QByteArray oldHome, oldConfigHome;
    // qgetenv gives an empty array both for an unset and for an empty variable; this flag keeps
    // the two apart for the restore.
    bool hadConfigHome = false;
    mode_t oldMask = 0;

private slots:
    void init()
    {
        FailOnAnyWarning();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        oldCurrent = QDir::currentPath();
        oldHome = qgetenv("HOME");
        hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(dir->filePath("home")));
        QVERIFY(QDir().mkdir(dir->filePath("home")));
        // Fixes the modes of folders that the tests make themselves: 0777 without 022 is 0755.
        // umask returns the previous mask.
        oldMask = ::umask(022);
    }
    void cleanup()
    {
        ::umask(oldMask);
        // The current folder may lie inside the temporary one, so it is left before dir.reset()
        // deletes that.
        QDir::setCurrent(oldCurrent);
        qputenv("HOME", oldHome);
        if (hadConfigHome)
            qputenv("XDG_CONFIG_HOME", oldConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
        dir.reset();
    }

    void folderFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("configHome"); // "-" for unset, "@" for the test's folder
        QTest::addColumn<QString>("expected");   // below the test's folder
        QTest::newRow("unset") << "-"
                               << "home/.config/wavquill";
        QTest::newRow("empty") << ""
                               << "home/.config/wavquill";
        QTest::newRow("relative: ignored") << "my-config"
                                           << "home/.config/wavquill";
        QTest::newRow("absolute") << "@/xdg"
                                  << "xdg/wavquill";
        QTest::newRow("trailing slash") << "@/xdg/"
                                        << "xdg/wavquill";
        QTest::newRow("blanks and non-ASCII") << "@/Einstellungen für mich"
                                              << "Einstellungen für mich/wavquill";
    }
    void folderFromTheEnvironment()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        if (configHome == "-")
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.replace("@", dir->path())));
        // A comparison of text: for "@/xdg/" a doubled slash before "wavquill" would fail. The
        // folder itself need not exist here.
        QCOMPARE(UserSettingsFolder(), dir->filePath(expected));
    }

    // Missing folders on the way are made private, whatever the umask; the process then works
    // in the settings folder.
    void missingFolderIsMadePrivate_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 077") << 077;
        // With no mask a plain 0777 would stay open to everyone, and 022 would give 0755; just the
        // 077 row would reach 0700 without an explicit mode.
        QTest::newRow("umask 000") << 000;
    }
    void missingFolderIsMadePrivate()
    {
        QFETCH(int, umask);
        ::umask(mode_t(umask));
        // Neither "a" nor "b" exists yet, so three levels have to be made.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->filePath("a/b")));

        QCOMPARE(EnterUserSettingsFolder(), QString());

        QCOMPARE(QDir::currentPath(), dir->filePath("a/b/wavquill"));
        QCOMPARE(ModeOf(dir->filePath("a/b/wavquill")), 0700);
        QCOMPARE(ModeOf(dir->filePath("a/b")), 0700);
        QCOMPARE(ModeOf(dir->filePath("a")), 0700);
        // Entering the folder must not put a file there, not even a hidden one.
        QCOMPARE(QDir(dir->filePath("a/b/wavquill"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A folder the user made (or linked in from a dotfile repository) is used as it is.
    void existingFolderIsUsedAsItIs()
    {
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(QDir().mkpath(dir->filePath("dotfiles/wavquill")));
        // 0750 is neither the 0700 of a folder made by the program nor the 0755 that the umask
        // gives, so a changed mode shows.
        QCOMPARE(::chmod(QFile::encodeName(dir->filePath("dotfiles/wavquill")).constData(), 0750),
                 0);
        QVERIFY(QDir().mkpath(dir->filePath("home/.config")));
        QVERIFY(QFile::link(dir->filePath("dotfiles/wavquill"),
                            dir->filePath("home/.config/wavquill")));

        QCOMPARE(EnterUserSettingsFolder(), QString());

        // The current path is reported with the link resolved, hence the name of the target.
        QCOMPARE(QDir::currentPath(), dir->filePath("dotfiles/wavquill"));
        QCOMPARE(ModeOf(dir->filePath("dotfiles/wavquill")), 0750);
        QCOMPARE(ModeOf(dir->filePath("home/.config")), 0755);
    }

    void folderThatCannotBeMadeIsNamed()
    {
        // A file where the config home should be.
        QFile blocker(dir->filePath("config"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->filePath("config")));
        const QString before = QDir::currentPath();

        const QString message = EnterUserSettingsFolder();

        // The path runs through a plain file, which the system answers with ENOTDIR. The message
        // names the whole wanted folder, not the part in the way.
        QCOMPARE(message, "Cannot use the settings folder " + dir->filePath("config/wavquill") +
                              ": " + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
        // After a failure the process stays where it was, and the file in the way is neither
        // removed nor replaced.
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(QFileInfo(dir->filePath("config")).isFile());
    }
};

QTEST_GUILESS_MAIN(TestSettingsFolder)
#include "tst_settingsfolder.moc"
