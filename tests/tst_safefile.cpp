// SPDX-License-Identifier: GPL-3.0-or-later
// The file replacement that the settings save and l3enc's output share (safefile/), tested once:
// what a replaced file keeps (mode, owner and group, a symbolic link, other hard links), and,
// through a helper program with faults preloaded (tests/preload), that whatever ends the writer
// leaves the old file or the whole new one and, after the next replacement, nothing beside it.
// The fault cases run with unnamed files (O_TMPFILE) and with part files, as on a file system
// without O_TMPFILE (EOPNOTSUPP) or a kernel that predates it (EISDIR).

#include "L3encRun.h"
#include "ProcessProbes.h"
#include "TestSupport.h"

#include <safefile/Replacement.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A separate process, because the faults are preloaded into it and because some cases stop and
// kill it. The test program itself could survive neither.
const QString kHelper = QStringLiteral(WAVQUILL_BIN_DIR "/replace_file");
const QString kFaultLibrary = QStringLiteral(L3ENC_FAULTS_LIBRARY);
// Differs from NewBytes() in length and content, so a mixture of the two, or a cut-off file,
// equals neither.
const QByteArray kOld("the old contents, which must survive");
// In writes of 64 KiB that is four full ones and a last one of 37856 bytes, so a writer can be
// caught between them. start() also passes the number to the helper.
constexpr int kNewSize = 300000; // several writes of 64 KiB

// The helper is told only the path and the size, so what it writes must be this same run of 'n'
// for the comparisons in the fault cases to hold.
QByteArray NewBytes()
{
    return QByteArray(kNewSize, 'n');
}

// Hidden and System make the list complete: part files with a leading dot, FIFOs and dangling
// links would otherwise be left out. QDir sorts by name, so two lists can be compared directly.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Follows symbolic links, so it describes the file behind a name. Inode 0 marks a path that could
// not be examined.
struct stat StatOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

// The order a replacement needs: construct it, write through its descriptor, then commit. If the
// write fails, QVERIFY returns before the commit; a safefile::Error passes on to the caller.
void Replace(const QString& path, const QByteArray& bytes)
{
    safefile::Replacement file(QFile::encodeName(path).toStdString());
    QVERIFY(safefile::WriteAll(file.fd(), bytes.constData(), size_t(bytes.size())));
    file.commit();
}

// A group to give a file that is not the process's own; as root any other group does.
gid_t OtherGroup()
{
    gid_t groups[64];
    // For more than 64 groups getgroups() returns -1; the loop then runs no round and the choice
    // falls to the lines below.
    const int n = getgroups(64, groups);
    // Without root's rights a file can be given only to a group the process belongs to, hence the
    // search among its own groups first.
    for (int i = 0; i < n; ++i) {
        if (groups[i] != getegid())
            return groups[i];
    }
    if (geteuid() == 0) {
        if (const group* g = getgrnam("nogroup"))
            return g->gr_gid;
        // chown() takes a bare number, so the group need not exist in the group database.
        return 65534;
    }
    // With no other group to be had, the chown in keeps() is still permitted and its comparison
    // still holds.
    return getegid();
}

} // namespace

// Cases that compare a folder's entries make a fresh folder under m_dir, so that files of other
// cases cannot show up in the list. The first three tests use safefile in this process; the others
// run the helper through start() and finish().
class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void init() { FailOnAnyWarning(); }
    void initTestCase();

    void keeps_data();
    void keeps();
    void newFileTakesUmask();
    void refusesWhatIsNoFile_data();
    void refusesWhatIsNoFile();

    void fault_data();
    void fault();
    void killedWritersLeaveNothing_data();
    void killedWritersLeaveNothing();
    void liveWriterKeepsItsPartFile();

private:
    void start(QProcess& process, const QString& path, const QStringList& environment);
    void finish(QProcess& process, Run& run);

    // Also holds calls.log, which must lie outside the folder under test because fault() lists
    // that folder at its end.
    QTemporaryDir m_dir;
};

void TestSafeFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(kHelper).isExecutable(), qPrintable(kHelper));
    // The dynamic loader only warns about a preload library it cannot find and runs the program
    // without it, so a missing one has to be caught here. A failure in this function keeps the
    // tests from running.
    QVERIFY2(QFileInfo::exists(kFaultLibrary), qPrintable(kFaultLibrary));
}

void TestSafeFile::keeps_data()
{
    // The words are matched literally in keeps(); "plain" matches none of its branches and so
    // leaves an ordinary file.
    QTest::addColumn<QString>("shape");
    QTest::newRow("a 0600 file of another group") << "plain";
    QTest::newRow("a relative symbolic link") << "relative link";
    QTest::newRow("an absolute symbolic link") << "absolute link";
    QTest::newRow("a dangling symbolic link") << "dangling link";
    QTest::newRow("a file with another hard link") << "hard link";
}

// What the user set on the file survives its replacement; the folder holds nothing more.
void TestSafeFile::keeps()
{
    QFETCH(QString, shape);
    QTemporaryDir dir(m_dir.filePath("keeps-XXXXXX"));
    QVERIFY(dir.isValid());
    // Made for every shape, so that the listing of "real" can be compared at the end whether or
    // not a link points there.
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString path = dir.filePath("file.txt");
    QString target = path;
    QByteArray linkText;
    if (shape == "relative link") {
        // The text of a relative link counts from the folder that holds the link, not from the
        // current folder. Resolving it wrongly would miss the target or create a file elsewhere.
        linkText = "real/target.txt";
        target = dir.filePath("real/target.txt");
    } else if (shape == "absolute link" || shape == "dangling link") {
        target = dir.filePath("real/target.txt");
        linkText = QFile::encodeName(target);
    }
    if (shape != "dangling link") {
        QVERIFY(WriteBytes(target, kOld));
        // 0600 is narrower than what a new file gets under the usual umask (0666 & ~022 = 0644),
        // so a mode that was not carried over shows.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        const gid_t group = OtherGroup();
        // An owner of -1 leaves the owner as it is; only the group changes.
        QCOMPARE(::chown(QFile::encodeName(target).constData(), uid_t(-1), group), 0);
    }
    if (!linkText.isEmpty())
        QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(path).constData()), 0);
    const QString second = dir.filePath("second.txt");
    if (shape == "hard link")
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()),
                 0);
    // Taken after all the setup, since the links made above belong to the entries that must still
    // be there afterwards.
    const struct stat before = StatOf(target);
    const QStringList entries = Entries(dir.path());
    const QStringList realEntries = Entries(dir.filePath("real"));

    Replace(path, NewBytes());

    if (shape == "dangling link") {
        // Nothing to keep: the link is replaced by the file.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(ReadBytes(path), NewBytes());
        QCOMPARE(Entries(dir.path()), entries);
        // The checks below compare with "before", which describes no file here because the target
        // did not exist.
        return;
    }
    QCOMPARE(ReadBytes(target), NewBytes());
    const struct stat after = StatOf(target);
    // st_mode also holds the file type, so this shows as well that the target is still a regular
    // file.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (!linkText.isEmpty()) {
        // readlink() adds no terminating zero. The zeroed buffer, with one byte held back,
        // supplies it for the QByteArray below.
        char text[4096] = {};
        QCOMPARE(::readlink(QFile::encodeName(path).constData(), text, sizeof text - 1),
                 ssize_t(linkText.size()));
        QCOMPARE(QByteArray(text), linkText);
    }
    if (shape == "hard link") {
        // Written in place: every name sees the new contents.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
        QCOMPARE(ReadBytes(second), NewBytes());
    } else {
        QVERIFY(after.st_ino != before.st_ino); // replaced whole, by a rename
    }
    QCOMPARE(Entries(dir.path()), entries);
    // With a link, a part file could be left in the link's folder or in the target's, so both are
    // compared.
    QCOMPARE(Entries(dir.filePath("real")), realEntries);
}

void TestSafeFile::newFileTakesUmask()
{
    // Expected modes: 022 gives 0644, 077 gives 0600 and 002 gives 0664. The names carry the mask
    // in octal, "new-22" for 022, so each round creates a file that did not exist.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        const QString path = m_dir.filePath(QString("new-%1").arg(mask, 0, 8));
        // The umask belongs to the whole process. It is put back before the checks, because a
        // failing check returns at once and would leave it changed for later tests.
        const mode_t previous = ::umask(mask);
        Replace(path, kOld);
        ::umask(previous);
        // 07777 drops the file type and keeps the permission, set-id and sticky bits.
        QCOMPARE(StatOf(path).st_mode & 07777, 0666 & ~mask);
        QCOMPARE(ReadBytes(path), kOld);
    }
}

void TestSafeFile::refusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("shape");
    // The errno value that safefile::Error must carry.
    QTest::addColumn<int>("code");
    QTest::newRow("a folder") << "folder" << EISDIR;
    QTest::newRow("a FIFO") << "fifo" << EINVAL;
    QTest::newRow("a missing folder") << "missing folder" << ENOENT;
    QTest::newRow("a write-protected file") << "protected" << EACCES;
}

void TestSafeFile::refusesWhatIsNoFile()
{
    QFETCH(QString, shape);
    QFETCH(int, code);
    if (shape == "protected" && geteuid() == 0)
        QSKIP("root may write any file");
    QTemporaryDir dir(m_dir.filePath("refuses-XXXXXX"));
    QVERIFY(dir.isValid());
    QString path = dir.filePath("x");
    if (shape == "folder")
        QVERIFY(QDir(dir.path()).mkdir("x"));
    // Opening a FIFO for writing normally waits for a reader, and there is none here; the refusal
    // must come without such a wait.
    if (shape == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (shape == "missing folder")
        path = dir.filePath("no/x");
    if (shape == "protected") {
        QVERIFY(WriteBytes(path, kOld));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    }
    const QStringList entries = Entries(dir.path());
    try {
        // Only the constructor runs in this block, so the refusal has to come before there is
        // anything to write or commit.
        safefile::Replacement file(QFile::encodeName(path).toStdString());
        QFAIL("replaced what is no file");
    } catch (const safefile::Error& e) {
        QCOMPARE(e.code(), code);
    }
    QCOMPARE(Entries(dir.path()), entries);
    if (shape == "protected")
        QCOMPARE(ReadBytes(path), kOld);
}

void TestSafeFile::start(QProcess& process, const QString& path, const QStringList& environment)
{
    // The library is preloaded through the child's environment only; this process keeps its real
    // system calls.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", kFaultLibrary);
    // AddressSanitizer stops a program in which another library is loaded ahead of its runtime, as
    // a preloaded one is; this option turns that check off. Options already set are kept: "a=1"
    // becomes "a=1:verify_asan_link_order=0".
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
    // Split at the first '=' only, so a value may contain more of them: "L3ENC_FAULT_SYNC=EIO"
    // sets L3ENC_FAULT_SYNC to EIO.
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(kHelper, {path, QString::number(kNewSize)});
    QVERIFY(process.waitForStarted());
}

// The result goes out through a parameter because QVERIFY contains a plain return and so needs a
// void function. When the wait fails, run stays as it was.
void TestSafeFile::finish(QProcess& process, Run& run)
{
    QVERIFY(process.waitForFinished(60000));
    run = Collected(process);
}

// The ways the new contents are staged: unnamed, or as a part file.
static void AddStagings(const char* name, const QStringList& faults, const QByteArray& says,
                        bool unnamedOnly = false)
{
    // An empty setting leaves O_TMPFILE to work as the file system allows; the other two make it
    // fail, which leads the writer to a part file.
    const QList<std::pair<const char*, QString>> stagings = {
        {"unnamed", ""},
        {"part file (EOPNOTSUPP)", "L3ENC_FAULT_TMPFILE=EOPNOTSUPP"},
        {"part file (EISDIR)", "L3ENC_FAULT_TMPFILE=EISDIR"}};
    for (const auto& [staging, setting] : stagings) {
        // Part files have a name from the start and are never linked, so a link fault would not
        // strike there.
        if (unnamedOnly && !setting.isEmpty())
            continue;
        QStringList environment = faults;
        if (!setting.isEmpty())
            environment << setting;
        QTest::addRow("%s, %s", name, staging) << environment << says;
    }
}

void TestSafeFile::fault_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("says"); // empty: the replacement succeeds
    AddStagings("no fault", {}, "");
    // Without O_EXCL (or linkat's refusal) the other writer's file would be taken over.
    AddStagings("a part file name just taken by another writer", {"L3ENC_FAULT_COLLIDE=1"}, "");
    AddStagings("a sync that fails", {"L3ENC_FAULT_SYNC=EIO"}, "cannot write: Input/output error");
    AddStagings("a write that fails", {"L3ENC_FAULT_WRITE=ENOSPC"},
                "cannot write: No space left on device");
    AddStagings("a close that fails", {"L3ENC_FAULT_CLOSE=EIO"},
                "cannot write: Input/output error");
    AddStagings("a rename that fails", {"L3ENC_FAULT_RENAME=EIO"},
                "cannot rename the part file to it: Input/output error");
    // A failing link is reported in the same words as a failing rename: both are steps of putting
    // the new file in place.
    AddStagings("a link that fails", {"L3ENC_FAULT_LINK=EIO"},
                "cannot rename the part file to it: Input/output error", true);
    // @LOG@ stands for a path known only at run time; fault() fills it in before the helper
    // starts.
    AddStagings("the sync comes before the file is put in place", {"L3ENC_FAULT_LOG=@LOG@"}, "");
}

// The old file, or the whole new one; nothing beside it either way.
void TestSafeFile::fault()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, says);
    QTemporaryDir dir(m_dir.filePath("fault-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("file.txt");
    QVERIFY(WriteBytes(path, kOld));
    const QString log = m_dir.filePath("calls.log");
    // An earlier row's calls would otherwise be searched along with this one's.
    QFile::remove(log);
    environment.replaceInStrings("@LOG@", log);

    QProcess process;
    start(process, path, environment);
    Run run;
    finish(process, run);

    QCOMPARE(run.status, QProcess::NormalExit);
    QStringList expected{"file.txt"};
    if (says.isEmpty()) {
        // Standard error must be empty too, so a warning from the loader or a sanitizer fails the
        // case even with exit code 0.
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        QCOMPARE(ReadBytes(path), NewBytes());
    } else {
        // The helper's exit code for a failure it reported itself; a crash was already ruled out
        // by the exit status above.
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(says), run.err.constData());
        QCOMPARE(ReadBytes(path), kOld);
    }
    if (environment.contains("L3ENC_FAULT_COLLIDE=1")) {
        // The other writer's file is as it made it.
        const QStringList parts = PartFilesOf(path);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(ReadBytes(parts.front()), QByteArray("someone else's part file"));
        expected << QFileInfo(parts.front()).fileName();
        // Entries() returns names in order, so the expected list needs the same order.
        expected.sort();
    }
    if (environment.contains("L3ENC_FAULT_LOG=" + log)) {
        // Synced, whether unnamed or named then, before the rename over the file.
        const QStringList calls = QString::fromLocal8Bit(ReadBytes(log)).split('\n');
        // Log lines are matched on the resolved path, which matters when the temporary folder is
        // itself reached through a symbolic link.
        const QString target = QFileInfo(path).canonicalFilePath();
        qsizetype renamed = -1;
        QString part, unnamed;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const QStringList words = calls[i].split(' ');
            if (calls[i].startsWith("rename ") && calls[i].endsWith(" " + target)) {
                renamed = i;
                // Drops "rename " (7 characters), the space before the target and the target. For
                // "rename /d/f.part /d/f", 21 characters, that leaves 21 - 8 - 4 = 9: "/d/f.part".
                part = calls[i].mid(7, calls[i].size() - 8 - target.size());
            }
            // Linux shows the path of an open file without a name with " (deleted)" at its end.
            // "link /d/#12 (deleted) /d/f.part" gives "/d/#12 (deleted)", the form its sync line
            // has in the log.
            if (calls[i].startsWith("link ") && calls[i].contains(" (deleted) "))
                unnamed = calls[i].section(" (deleted) ", 0, 0).mid(5) + " (deleted)";
        }
        QVERIFY2(renamed >= 0 && part.endsWith(".part"), qPrintable(calls.join('|')));
        const QStringList before = calls.mid(0, renamed);
        // An unnamed file may be synced before it is linked, and then stands in the log under its
        // unnamed path; either name counts, but only ahead of the rename.
        QVERIFY2(before.contains("sync " + part) ||
                     (!unnamed.isEmpty() && before.contains("sync " + unnamed)),
                 qPrintable(calls.join('|')));
    }
    QCOMPARE(Entries(dir.path()), expected);
}

void TestSafeFile::killedWritersLeaveNothing_data()
{
    QTest::addColumn<QString>("moment"); // where the writer is stopped and killed
    QTest::addColumn<QString>("staging");
    // Seven rows: three stagings each for write and sync, and one for link.
    for (const char* moment : {"write", "sync", "link"}) {
        for (const char* staging : {"", "EOPNOTSUPP", "EISDIR"}) {
            if (QByteArray(moment) == "link" && *staging)
                continue; // only unnamed files are linked
            QTest::addRow("killed at its %s, %s", moment,
                          *staging ? qPrintable(QString("part file (%1)").arg(staging)) : "unnamed")
                << QString(moment) << QString(staging);
        }
    }
}

// Eight writers killed at one moment (SIGKILL: no clean-up of their own), then one that
// completes: the file is the last one's, and nothing is left beside it.
void TestSafeFile::killedWritersLeaveNothing()
{
    QFETCH(QString, moment);
    QFETCH(QString, staging);
    QTemporaryDir dir(m_dir.filePath("killed-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("file.txt");
    QVERIFY(WriteBytes(path, kOld));
    QStringList environment{"L3ENC_FAULT_STOP=" + moment};
    if (!staging.isEmpty())
        environment << "L3ENC_FAULT_TMPFILE=" + staging;

    for (int round = 0; round < 8; ++round) {
        QProcess process;
        start(process, path, environment);
        // State T means stopped: the helper has reached the chosen moment and stays there, so the
        // kill cannot come too early or too late. SIGKILL also ends a stopped process.
        QTRY_VERIFY2_WITH_TIMEOUT(ProcessState(process.processId()) == 'T',
                                  process.readAllStandardError().constData(), 60000);
        process.kill();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(ReadBytes(path), kOld);
        // A part file is left where the writer had given one a name; the next writer's
        // clean-up leaves only its own, live one.
        const bool named = !staging.isEmpty() || moment == "link";
        // The count stays at 1 through all eight rounds, since each writer removes its dead
        // predecessor's part file and then leaves its own. An unnamed file vanishes with its
        // process.
        QCOMPARE(PartFilesOf(path).size(), named ? 1 : 0);
    }

    QProcess last;
    // Same staging but no stop, so this writer runs to its commit and has to clear away what the
    // eighth one left.
    start(last, path,
          staging.isEmpty() ? QStringList() : QStringList{"L3ENC_FAULT_TMPFILE=" + staging});
    Run run;
    finish(last, run);
    QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
    QCOMPARE(ReadBytes(path), NewBytes());
    QCOMPARE(Entries(dir.path()), QStringList{"file.txt"});
}

// A part file whose writer lives is not taken for an abandoned one.
void TestSafeFile::liveWriterKeepsItsPartFile()
{
    QTemporaryDir dir(m_dir.filePath("live-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("file.txt");
    QVERIFY(WriteBytes(path, kOld));
    QProcess first, second;
    // Part-file staging gives the stopped writer a file that is visible by name, which the second
    // writer's clean-up will come across.
    start(first, path, {"L3ENC_FAULT_STOP=write", "L3ENC_FAULT_TMPFILE=EOPNOTSUPP"});
    QTRY_VERIFY2_WITH_TIMEOUT(ProcessState(first.processId()) == 'T',
                              first.readAllStandardError().constData(), 60000);
    const QStringList parts = PartFilesOf(path);
    QCOMPARE(parts.size(), 1);

    start(second, path, {"L3ENC_FAULT_TMPFILE=EOPNOTSUPP"});
    Run secondRun, firstRun;
    finish(second, secondRun);
    QVERIFY2(secondRun.exitCode == 0, secondRun.err.constData());
    // The same single name as before: the second writer removed or renamed its own file and left
    // the first one's alone.
    QCOMPARE(PartFilesOf(path), parts);

    // The first writer goes on where it stopped and must still be able to rename its part file
    // over the second writer's result.
    QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
    finish(first, firstRun);
    QVERIFY2(firstRun.exitCode == 0 && firstRun.err.isEmpty(), firstRun.err.constData());
    QCOMPARE(ReadBytes(path), NewBytes());
    QCOMPARE(Entries(dir.path()), QStringList{"file.txt"});
}

// No windows are used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
