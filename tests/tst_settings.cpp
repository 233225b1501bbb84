// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file and the output-folder normalisation, on real files in a temporary folder.

#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "platform/Exception.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray ExampleFile =
    "D:\\L3ENC\\L3ENC.EXE\r\n\r\n\r\n\r\nE:\\MP3\r\n\r\nW\r\nF\r\nY\r\n0\r\n";

// Lines 2 to 10 after a line 1 of the caller's choosing; every option on.
QByteArray AfterLine1(const char* end = "\r\n")
{
    QByteArray out;
    for (const char* line : {"", "", "", "out", "", "F", "B", "Y", "2"})
        out += QByteArray(end) + line;
    return out + end;
}

// A file that cannot be opened gives a marker text and not an empty array, so a comparison cannot
// mistake a missing file for an empty one.
QByteArray FileBytes()
{
    QFile f(QString::fromLatin1(SettingsFileName));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Truncation gives an existing file new contents but leaves its mode and inode alone. The QFile is
// closed on return, so the bytes are on disk before the caller reads them. A failed check returns
// from this helper only; the calling test still runs on, marked as failed.
void PutFile(const QByteArray& bytes)
{
    QFile f(QString::fromLatin1(SettingsFileName));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Values a read must overwrite (or, for EncoderChoice, may keep).
void PresetVariables()
{
    EncoderExe = QStringLiteral("old exe");
    OutputPath = QStringLiteral("old out");
    FullScreenSession = BackgroundSession = BeepWhenDone = true;
    EncoderChoice = 1;
}

// Returns a copy of the exception, which outlives the handler, or nullopt when f() finished
// normally. Other exception types pass through and fail the test.
template <typename F> std::optional<EInOutError> CaughtInOutError(F f)
{
    try {
        f();
    } catch (const EInOutError& e) {
        return e;
    }
    return std::nullopt;
}

QString SystemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Hidden and system entries are included so that a temporary file, a FIFO or a dangling link left
// by a save cannot go unnoticed. Sorting by name makes two listings comparable; capitals come
// first, so "Wavquill.ini" stands before "real.ini".
QStringList FolderEntries()
{
    return QDir::current().entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

SettingsFileValues ExampleValues()
{
    SettingsFileValues v;
    v.Edit1 = QStringLiteral("D:\\L3ENC\\L3ENC.EXE");
    v.Edit5 = QStringLiteral("E:\\MP3");
    v.RadioMode1Index = 1;
    v.RadioMode2Index = 1;
    v.BeepChecked = true;
    v.EncoderIndex = 0;
    return v;
}

} // namespace

// Every test works in a fresh temporary folder that is also the current directory, because
// SettingsFileName is used as a relative name. Qt Test runs init() and cleanup() around each data
// row, not only around each function, so rows cannot see each other's files. A slot ending in
// _data supplies the rows for the slot of the same name.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readFile_data();
    void readFile();
    void readFileInGivenFolder();
    void readFailure_data();
    void readFailure();
    void readReadOnlyFile();
    void readStopsAfterTenLines();
    void readHugeFileWithoutLineBreaks();
    void readRandomBytes();

    void writeExample();
    void writeSelections_data();
    void writeSelections();
    void writeTextsExactly();
    void writeKeepsLinesAsRead_data();
    void writeKeepsLinesAsRead();
    void writeReplacesExistingFile();
    void writeFollowsSymlink();
    void writeFailureKeepsOldFile();
    void writeRefused_data();
    void writeRefused();
    void writeOver_data();
    void writeOver();
    void killedSavesDoNotPileUp();
    void saveNeverWaitsForALock();

    void normalisedOutputDir_data();
    void normalisedOutputDir();
    void normaliseOutputDirSetsVariable();

private:
    // Held by pointer so that cleanup() can destroy the folder, and with it the files, after each
    // row.
    std::unique_ptr<QTemporaryDir> folder_;
    QString oldCurrent_;
};

void TestSettings::init()
{
    FailOnAnyWarning();
    ResetSettingsVariables();
    ForgetSettingsFile();
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    oldCurrent_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
}

// The process leaves the folder before it is removed, so that the current directory never points
// to a deleted folder.
void TestSettings::cleanup()
{
    QDir::setCurrent(oldCurrent_);
    folder_.reset();
}

void TestSettings::readFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("beep");
    QTest::addColumn<int>("choice");

    const QString a255(255, u'a');
    const QString exampleExe = QStringLiteral("D:\\L3ENC\\L3ENC.EXE");
    const QString exampleOut = QStringLiteral("E:\\MP3");
    const QString none;
    const QString exe = QStringLiteral("exe");
    const QString out = QStringLiteral("out");

    QTest::newRow("empty file") << QByteArray() << none << none << false << false << false << 1;
    QTest::newRow("example") << ExampleFile << exampleExe << exampleOut << false << false << true
                             << 0;
    QTest::newRow("every option on")
        << "exe" + AfterLine1() << exe << out << true << true << true << 2;
    QTest::newRow("nine lines keep the choice")
        << ExampleFile.left(ExampleFile.size() - 3) << exampleExe << exampleOut << false << false
        << true << 1;
    QTest::newRow("six lines") << QByteArray("exe\r\n\r\n\r\n\r\nout\r\n\r\n") << exe << out
                               << false << false << false << 1;
    QTest::newRow("lower-case letters")
        << QByteArray("exe\r\n\r\n\r\n\r\nout\r\n\r\nf\r\nb\r\ny\r\n0\r\n") << exe << out << false
        << false << false << 0;
    QTest::newRow("only the first character counts")
        << QByteArray("exe\r\n\r\n\r\n\r\nout\r\n\r\nFull\r\nBack\r\nYes\r\n2nd\r\n") << exe << out
        << true << true << true << 2;
    // The first character is taken as it stands, without trimming. A blank is not F, B or Y, so
    // the flags become false, and it is no valid choice either, so 1 is kept.
    QTest::newRow("blank before the letter")
        << QByteArray("exe\r\n\r\n\r\n\r\nout\r\n\r\n F\r\n B\r\n Y\r\n 2\r\n") << exe << out
        << false << false << false << 1;
    QTest::newRow("300 characters in line 1")
        << QByteArray(300, 'a') + AfterLine1() << a255 << out << true << true << true << 2;
    QTest::newRow("trailing blanks kept")
        << QByteArray("l3enc.exe  \r\n\r\n\r\n\r\nC:\\MP3 \r\n\r\nW\r\nF\r\nN\r\n")
        << QStringLiteral("l3enc.exe  ") << QStringLiteral("C:\\MP3 ") << false << false << false
        << 1;
    QTest::newRow("LF only") << "exe" + AfterLine1("\n") << exe << out << true << true << true << 2;
    QTest::newRow("CR only") << "exe" + AfterLine1("\r") << exe << out << true << true << true << 2;
    QTest::newRow("mixed line ends") << QByteArray("exe\r\n\n\r\r\nout\n\rF\r\nB\rY\n0") << exe
                                     << out << true << true << true << 0;
    QTest::newRow("Ctrl-Z in line 7")
        << QByteArray("exe\r\n\r\n\r\n\r\nout\r\n\r\nF\x1A") + "B\r\nB\r\nY\r\n2\r\n"
        << exe << out << true << false << false << 1;
    QTest::newRow("Ctrl-Z before line 5")
        << QByteArray("exe\r\n\r\n\r\n\x1A\r\nout\r\n\r\nF\r\nB\r\nY\r\n2\r\n") << exe << none
        << false << false << false << 1;
    // The limit counts characters, not bytes: 254 letters and the two-byte character make 256
    // bytes but exactly 255 characters, so the character is kept and "zz" is cut off.
    QTest::newRow("two-byte character ends at 255")
        << QByteArray(254, 'a') + "\xC3\xA9zz" + AfterLine1() << QString(254, u'a') + u'é' << out
        << true << true << true << 2;
    // This character takes two UTF-16 units. After 254 letters only its first half would fit
    // within 255, so the whole character is dropped and the text ends at 254.
    QTest::newRow("four-byte character across 255")
        << QByteArray(254, 'a') + "\xF0\x9F\x98\x80z" + AfterLine1() << QString(254, u'a') << out
        << true << true << true << 2;
    QByteArray euros;
    for (int i = 0; i < 300; ++i)
        euros += "\xE2\x82\xAC";
    QTest::newRow("three-byte characters")
        << euros + AfterLine1() << QString(255, u'€') << out << true << true << true << 2;
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF") + "exe" + AfterLine1()
                                             << exe << out << true << true << true << 2;
    // 0xFF cannot occur in UTF-8, so the byte is read as the Latin-1 character of the same value.
    // The "e" is appended separately because it would otherwise extend the hex escape.
    QTest::newRow("invalid UTF-8 read as Latin-1")
        << QByteArray("ex\xFF") + "e" + AfterLine1() << QStringLiteral("ex\u00FFe") << out << true
        << true << true << 2;
    QTest::newRow("Latin-1 byte at the end of a line")
        << QByteArray("caf\xE9") + AfterLine1() << QStringLiteral("caf\u00E9") << out << true
        << true << true << 2;
    QTest::newRow("Latin-1 line of 300 bytes")
        << QByteArray(300, '\xE9') + AfterLine1() << QString(255, u'\u00E9') << out << true << true
        << true << 2;
    // The leading "a" moves every two-byte character to an odd offset, so a reader that stops
    // after an even number of bytes stops in the middle of one. Such a cut must not make the line
    // look like invalid UTF-8. Of the 601 characters, "a" and 254 others remain.
    QByteArray acutes("a");
    for (int i = 0; i < 600; ++i)
        acutes += "\xC3\xA9";
    QTest::newRow("UTF-8 cut inside a character stays UTF-8")
        << acutes + AfterLine1() << u'a' + QString(254, u'\u00E9') << out << true << true << true
        << 2;
    QTest::newRow("choice 3 kept") << QByteArray("exe\r\n\r\n\r\n\r\nout\r\n\r\nF\r\nB\r\nY\r\n3")
                                   << exe << out << true << true << true << 1;
    QTest::newRow("empty line 10 kept")
        << QByteArray("exe\r\n\r\n\r\n\r\nout\r\n\r\nF\r\nB\r\nY\r\n\r\n") << exe << out << true
        << true << true << 1;
    QTest::newRow("lines after line 10 ignored") << "exe" + AfterLine1() + "0\r\nmore\r\n"
                                                 << exe << out << true << true << true << 2;
    // The CR is the last byte of one read and the LF the first of the next.
    QTest::newRow("CR LF across reads")
        << QByteArray(65535, 'a') + AfterLine1() << a255 << out << true << true << true << 2;
}

// The encoder path goes to the variable passed in, and the other values go to the global
// variables. QTEST compares each with the column of the current row, which is why the choice is
// cast to the column's int.
void TestSettings::readFile()
{
    QFETCH(QByteArray, file);
    PutFile(file);
    PresetVariables();

    ReadSettingsFile(EncoderExe);

    QTEST(EncoderExe, "exe");
    QTEST(OutputPath, "out");
    QTEST(FullScreenSession, "full");
    QTEST(BackgroundSession, "background");
    QTEST(BeepWhenDone, "beep");
    QTEST(int(EncoderChoice), "choice");
}

void TestSettings::readFileInGivenFolder()
{
    PutFile("current" + AfterLine1());
    QVERIFY(QDir().mkdir("other"));
    QVERIFY(QDir::setCurrent("other"));
    PutFile("other" + AfterLine1("\n"));
    QVERIFY(QDir::setCurrent(".."));
    const int other = open("other", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(other >= 0);

    ReadSettingsFileAt(other, EncoderExe);
    QCOMPARE(EncoderExe, "other");
    QCOMPARE(OutputPath, "out");
    ReadSettingsFileAt(AT_FDCWD, EncoderExe);
    QCOMPARE(EncoderExe, "current");
    // With the file in "other" gone, the one in the current directory still exists. ENOENT
    // therefore shows that the reader does not fall back to the current directory.
    QVERIFY(unlinkat(other, SettingsFileName, 0) == 0);
    const auto error = CaughtInOutError([other] { ReadSettingsFileAt(other, EncoderExe); });
    close(other);
    QVERIFY(error);
    QCOMPARE(error->ErrorCode, ENOENT);
}

// A failed system call passes on its errno value and text. The FIFO is refused because of its
// type, so it has the code 0 and a message of the program's own.
void TestSettings::readFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing" << ENOENT << SystemText(ENOENT);
    QTest::newRow("directory") << "directory" << EISDIR << SystemText(EISDIR);
    QTest::newRow("FIFO") << "fifo" << 0 << "Not a regular file";
}

void TestSettings::readFailure()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("directory"))
        QVERIFY(QDir::current().mkdir(QString::fromLatin1(SettingsFileName)));
    // An ordinary open of a FIFO for reading waits until somebody opens it for writing. Nobody
    // does so here, so a reader that opened it that way would hang the test.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(SettingsFileName, 0644), 0);
    PresetVariables();

    const auto error = CaughtInOutError([] { ReadSettingsFile(EncoderExe); });

    QVERIFY(error);
    QTEST(error->ErrorCode, "code");
    QFETCH(QString, reason);
    QCOMPARE(error->Message, "Cannot read settings file Wavquill.ini: " + reason);
    // A failed reading changes nothing: all values are still the preset ones, unlike a reading of
    // an empty file, which clears the texts and flags.
    QCOMPARE(EncoderExe, "old exe");
    QCOMPARE(OutputPath, "old out");
    QVERIFY(FullScreenSession && BackgroundSession && BeepWhenDone);
}

void TestSettings::readReadOnlyFile()
{
    PutFile(ExampleFile);
    // Reading must ask for read access only; an open for reading and writing would be refused here
    // to an ordinary user.
    QCOMPARE(chmod(SettingsFileName, 0444), 0);

    ReadSettingsFile(EncoderExe);

    QCOMPARE(EncoderExe, "D:\\L3ENC\\L3ENC.EXE");
    QCOMPARE(OutputPath, "E:\\MP3");
    QVERIFY(BeepWhenDone);
}

void TestSettings::readStopsAfterTenLines()
{
    // Terabytes of (sparse) text after line 10: reading them would never end in time.
    PutFile("exe" + AfterLine1() + "more");
    // This extends the file to 4 TiB with a hole that reads as NUL bytes and takes hardly any disk
    // space. The cast comes before the shift because 4 << 40 does not fit in an int.
    if (truncate(SettingsFileName, off_t(4) << 40) != 0)
        QSKIP("this file system cannot hold a sparse file that large");

    ReadSettingsFile(EncoderExe);

    QCOMPARE(EncoderExe, "exe");
    QCOMPARE(OutputPath, "out");
    QCOMPARE(int(EncoderChoice), 2);
}

void TestSettings::readHugeFileWithoutLineBreaks()
{
    // Terabytes of one line: only what a settings file can hold is looked at.
    PutFile("exe");
    if (truncate(SettingsFileName, off_t(4) << 40) != 0)
        QSKIP("this file system cannot hold a sparse file that large");
    PresetVariables();

    ReadSettingsFile(EncoderExe);

    // The hole reads as NUL characters, and these count like any others: the three letters and 252
    // NULs reach the limit of 255. As the line never ends, the other lines count as missing and
    // their variables are cleared.
    QCOMPARE(EncoderExe, "exe" + QString(252, QChar(0)));
    QCOMPARE(OutputPath, QString());
    QVERIFY(!FullScreenSession && !BackgroundSession && !BeepWhenDone);
}

void TestSettings::readRandomBytes()
{
    // Files of every shape, the line ends, Ctrl-Z and UTF-8 lead bytes more often than chance.
    QRandomGenerator random(4711);
    const char favoured[] = {'\r', '\n',   '\x1A', 'F',    'B',   'Y',
                             '1',  '\xC3', '\xE2', '\xF0', '\x80'};
    for (int file = 0; file < 500; ++file) {
        QByteArray bytes(random.bounded(3000), 0);
        // bounded(4) is 0 for about one byte in four, which then comes from the favoured list; the
        // others are any value from 0 to 255. Sizes run from 0 to 2999 bytes, so the empty file
        // can occur too.
        for (char& b : bytes)
            b = random.bounded(4) ? char(random.bounded(256))
                                  : favoured[random.bounded(int(sizeof favoured))];
        PutFile(bytes);
        PresetVariables();

        ReadSettingsFile(EncoderExe);

        // Whatever the bytes, a text stays within the limit and does not end in the first half of
        // a surrogate pair. The choice is either the preset 1 or a valid value from the file,
        // hence at most 2.
        for (const QString* text : {&EncoderExe, &OutputPath}) {
            QVERIFY(text->size() <= MaxSettingsLineLength);
            QVERIFY(text->isEmpty() || !text->back().isHighSurrogate());
        }
        QVERIFY(EncoderChoice <= 2);
    }
}

void TestSettings::writeExample()
{
    WriteSettingsFile(ExampleValues());

    QCOMPARE(FileBytes(), ExampleFile);

    // The variables get other values first, so that the following checks can only pass with what
    // was read back from the file.
    PresetVariables();
    ReadSettingsFile(EncoderExe);
    QCOMPARE(EncoderExe, "D:\\L3ENC\\L3ENC.EXE");
    QCOMPARE(OutputPath, "E:\\MP3");
    QCOMPARE(FullScreenSession, false);
    QCOMPARE(BackgroundSession, false);
    QCOMPARE(BeepWhenDone, true);
    QCOMPARE(int(EncoderChoice), 0);
}

void TestSettings::writeSelections_data()
{
    QTest::addColumn<int>("mode1");
    QTest::addColumn<int>("mode2");
    QTest::addColumn<bool>("beep");
    QTest::addColumn<int>("encoder");
    QTest::addColumn<QByteArray>("tail");

    QTest::newRow("first items, beep") << 0 << 0 << true << 0 << QByteArray("F\r\nB\r\nY\r\n0\r\n");
    QTest::newRow("second items") << 1 << 1 << false << 1 << QByteArray("W\r\nF\r\nN\r\n1\r\n");
    QTest::newRow("ToMPG") << 1 << 0 << true << 2 << QByteArray("W\r\nB\r\nY\r\n2\r\n");
    QTest::newRow("nothing selected") << -1 << -1 << false << -1 << QByteArray("W\r\nF\r\nN\r\n");
    QTest::newRow("encoder index 3") << 0 << 1 << false << 3 << QByteArray("F\r\nF\r\nN\r\n");
}

void TestSettings::writeSelections()
{
    QFETCH(int, mode1);
    QFETCH(int, mode2);
    QFETCH(bool, beep);
    QFETCH(int, encoder);
    QFETCH(QByteArray, tail);
    SettingsFileValues v;
    v.Edit1 = QStringLiteral("exe");
    v.Edit5 = QStringLiteral("out");
    v.RadioMode1Index = mode1;
    v.RadioMode2Index = mode2;
    v.BeepChecked = beep;
    v.EncoderIndex = encoder;

    WriteSettingsFile(v);

    QCOMPARE(FileBytes(), "exe\r\n\r\n\r\n\r\nout\r\n\r\n" + tail);
    PresetVariables();
    ReadSettingsFile(EncoderExe);
    QCOMPARE(FullScreenSession, mode1 == 0);
    QCOMPARE(BackgroundSession, mode2 == 0);
    QCOMPARE(BeepWhenDone, beep);
    QCOMPARE(int(EncoderChoice), encoder >= 0 && encoder <= 2 ? encoder : 1);
}

void TestSettings::writeTextsExactly()
{
    // Lines 2, 3, 4 and 6 come from the file as it was read.
    PutFile("old\r\ndos\r\ntompg\r\nleech\r\nold\r\n \r\n");
    ReadSettingsFile(EncoderExe);
    SettingsFileValues v = ExampleValues();
    v.Edit1 = QStringLiteral("/home/jürgen/bin/l3enc  ");
    // Three characters and 252 more make 255, the longest text that survives a reading uncut,
    // although it takes 507 bytes in UTF-8. A limit counted in bytes would fail the round trip
    // below.
    v.Edit5 = QStringLiteral("E:\\") + QString(252, u'ü');

    WriteSettingsFile(v);

    QCOMPARE(FileBytes(), "/home/j\xC3\xBCrgen/bin/l3enc  \r\ndos\r\ntompg\r\nleech\r\n" +
                              v.Edit5.toUtf8() + "\r\n \r\nW\r\nF\r\nY\r\n0\r\n");
    ReadSettingsFile(EncoderExe);
    QCOMPARE(EncoderExe, v.Edit1);
    QCOMPARE(OutputPath, v.Edit5);
}

// Lines 2, 3, 4 and 6 are written with the bytes the last reading found in them.
void TestSettings::writeKeepsLinesAsRead_data()
{
    QTest::addColumn<QByteArray>("file"); // "<none>": no file to read
    QTest::addColumn<QByteArray>("kept"); // lines 2, 3, 4 and 6 as saved, CR LF after each

    QTest::newRow("ASCII") << QByteArray("e\r\nC:\\DOS\\L3ENC.EXE\r\nC:\\TOMPG\\TOMPG.EXE\r\n"
                                         "D:\\LEECH\r\no\r\nD:\\TEMP\r\nW\r\nF\r\nY\r\n0\r\n")
                           << QByteArray(
                                  "C:\\DOS\\L3ENC.EXE\r\nC:\\TOMPG\\TOMPG.EXE\r\nD:\\LEECH\r\n"
                                  "D:\\TEMP\r\n");
    QTest::newRow("Latin-1 and invalid UTF-8")
        << QByteArray("e\r\nJ\xDCRGEN\r\n\xC3\r\n\xFF\xFE\r\no\r\n\xE9t\xE9\r\n")
        << QByteArray("J\xDCRGEN\r\n\xC3\r\n\xFF\xFE\r\n\xE9t\xE9\r\n");
    // Remembered lines are neither shortened to 255 characters nor decoded. The NUL is built with
    // QByteArray(1, 0) because one inside a string literal would end the text there.
    QTest::newRow("longer than a field, NUL and tab")
        << "e\r\n" + QByteArray(2000, '\xE9') + "\r\na" + QByteArray(1, 0) + "b\r\n\t\r\no\r\n\r\n"
        << QByteArray(2000, '\xE9') + "\r\na" + QByteArray(1, 0) + "b\r\n\t\r\n\r\n";
    QTest::newRow("Ctrl-Z in line 3 ends the file")
        << QByteArray("e\r\ndos\r\nto\x1Ampg\r\nleech\r\no\r\ntemp\r\n")
        << QByteArray("dos\r\nto\r\n\r\n\r\n");
    QTest::newRow("line ends of other systems") << QByteArray("e\ndos\rtompg\nleech\ro\ntemp")
                                                << QByteArray("dos\r\ntompg\r\nleech\r\ntemp\r\n");
    QTest::newRow("no file") << QByteArray("<none>") << QByteArray("\r\n\r\n\r\n\r\n");
}

void TestSettings::writeKeepsLinesAsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, kept);
    // What an earlier reading kept is forgotten by the next one, also by one that fails.
    PutFile("e\r\nearlier\r\nearlier\r\nearlier\r\no\r\nearlier\r\n");
    ReadSettingsFile(EncoderExe);
    if (file == "<none>") {
        QVERIFY(QFile::remove(QString::fromLatin1(SettingsFileName)));
        QVERIFY(CaughtInOutError([] { ReadSettingsFile(EncoderExe); }));
    } else {
        PutFile(file);
        ReadSettingsFile(EncoderExe);
    }
    SettingsFileValues v = ExampleValues();
    v.Edit1 = QStringLiteral("e");
    v.Edit5 = QStringLiteral("o");

    WriteSettingsFile(v);

    const QList<QByteArray> lines = kept.split('\n');
    QCOMPARE(FileBytes(), "e\r\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\no\r\n" +
                              lines[3] + "\nW\r\nF\r\nY\r\n0\r\n");
}

void TestSettings::writeReplacesExistingFile()
{
    // The old text is far longer than the new one, so bytes left behind by a save that does not
    // shorten the file would show.
    PutFile(QByteArray(4000, 'x'));
    QCOMPARE(chmod(SettingsFileName, 0640), 0);

    WriteSettingsFile(ExampleValues());

    QCOMPARE(FileBytes(), ExampleFile);
    // Qt reports the owner's rights and those of the current user separately. The test's user owns
    // the file, so mode 0640 appears as both pairs together with read access for the group.
    QCOMPARE(QFileInfo(QString::fromLatin1(SettingsFileName)).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                 QFile::ReadGroup);
    QCOMPARE(FolderEntries(), QStringList{"Wavquill.ini"});
}

// The save must go through the link: "real.ini" receives the text and the link itself stays. A
// save that renamed a new file over the link would turn it into a regular file and leave
// "real.ini" empty.
void TestSettings::writeFollowsSymlink()
{
    QFile real(QStringLiteral("real.ini"));
    QVERIFY(real.open(QIODevice::WriteOnly));
    real.close();
    QCOMPARE(symlink("real.ini", SettingsFileName), 0);

    WriteSettingsFile(ExampleValues());

    QVERIFY(QFileInfo(QString::fromLatin1(SettingsFileName)).isSymLink());
    QVERIFY(real.open(QIODevice::ReadOnly));
    QCOMPARE(real.readAll(), ExampleFile);
    QCOMPARE(FolderEntries(), (QStringList{"Wavquill.ini", "real.ini"}));
}

void TestSettings::writeFailureKeepsOldFile()
{
    PutFile(ExampleFile);
    SettingsFileValues v = ExampleValues();
    v.Edit1 = QStringLiteral("/usr/bin/a-longer-encoder-path");

    std::optional<EInOutError> error;
    {
        // Root writes through any permission; a file-size limit stops it as a full disk would.
        FileSizeLimit limit(8);
        error = CaughtInOutError([&] { WriteSettingsFile(v); });
    }

    QVERIFY(error);
    QCOMPARE(error->ErrorCode, EFBIG);
    QCOMPARE(error->Message, "Cannot save settings file Wavquill.ini: " + SystemText(EFBIG));
    QCOMPARE(FileBytes(), ExampleFile);
    QCOMPARE(FolderEntries(), QStringList{"Wavquill.ini"});
}

void TestSettings::writeRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit5");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");

    const QString file = QStringLiteral("file");
    const QString out = QStringLiteral("E:\\MP3");
    const QString encoderBreak = QStringLiteral("the field \"OS/2 L3Enc:\" holds a line break");
    QTest::newRow("line feed in a text")
        << file << QStringLiteral("l3enc\nF") << out << 0 << encoderBreak;
    QTest::newRow("carriage return in a text")
        << file << QStringLiteral("l3enc\r") << out << 0 << encoderBreak;
    QTest::newRow("Ctrl-Z in a text")
        << file << QStringLiteral("l3\x1A") + "enc" << out << 0
        << QStringLiteral("the field \"OS/2 L3Enc:\" holds a Ctrl-Z character");
    QTest::newRow("line feed in the output folder")
        << file << QStringLiteral("l3enc") << QStringLiteral("/home/me\n/mp3") << 0
        << QStringLiteral("the field \"OutPut:\" holds a line break");
    QTest::newRow("folder of that name") << QStringLiteral("directory") << QStringLiteral("l3enc")
                                         << out << EISDIR << SystemText(EISDIR);
    QTest::newRow("read-only file") << QStringLiteral("read-only") << QStringLiteral("l3enc") << out
                                    << EACCES << SystemText(EACCES);
}

void TestSettings::writeRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, edit1);
    QFETCH(QString, edit5);
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir::current().mkdir(QString::fromLatin1(SettingsFileName)));
    } else {
        PutFile(ExampleFile);
    }
    // Permissions do not stop root from writing, so the expected EACCES could not occur and the
    // row is skipped.
    if (kind == QLatin1String("read-only")) {
        if (geteuid() == 0)
            QSKIP("root writes to read-only files");
        QCOMPARE(chmod(SettingsFileName, 0444), 0);
    }
    SettingsFileValues v = ExampleValues();
    v.Edit1 = edit1;
    v.Edit5 = edit5;

    const auto error = CaughtInOutError([&] { WriteSettingsFile(v); });

    QVERIFY(error);
    QTEST(error->ErrorCode, "code");
    QFETCH(QString, reason);
    QCOMPARE(error->Message, "Cannot save settings file Wavquill.ini: " + reason);
    // A refused save leaves no temporary file behind, and the old file, or the folder of that
    // name, is as it was.
    QCOMPARE(FolderEntries(), QStringList{"Wavquill.ini"});
    if (kind == QLatin1String("directory"))
        QVERIFY(QFileInfo(QString::fromLatin1(SettingsFileName)).isDir());
    else
        QCOMPARE(FileBytes(), ExampleFile);
}

void TestSettings::writeOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("line1"); // of the file there before, kept by the save
    QTest::addColumn<bool>("unprivileged");

    const QByteArray exe("D:\\L3ENC\\L3ENC.EXE");
    QTest::newRow("plain file") << "plain" << exe << false;
    QTest::newRow("relative symbolic link") << "relative link" << exe << false;
    QTest::newRow("absolute symbolic link") << "absolute link" << exe << false;
    QTest::newRow("two hard links") << "hard links" << exe << false;
    QTest::newRow("writable file in a read-only folder") << "read-only folder" << exe << true;
    QTest::newRow("Latin-1 byte") << "plain" << QByteArray("C:\\J\xDCRGEN\\L3ENC.EXE") << false;
}

void TestSettings::writeOver()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, line1);
    QFETCH(bool, unprivileged);
    const QByteArray before = line1 + "\r\n\r\n\r\n\r\nE:\\MP3\r\n\r\nW\r\nF\r\nY\r\n0\r\n";
    const QString newOut = QStringLiteral("/home/jürgen/mp3");
    const QByteArray expected =
        line1 + "\r\n\r\n\r\n\r\n" + newOut.toUtf8() + "\r\n\r\nW\r\nF\r\nY\r\n0\r\n";

    // Where the text lives, and the shape the user gave it.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The target is the file that really holds the text. Without a link it is the settings file
    // itself and linkText stays empty, which later code uses to tell the cases apart.
    QString target = QDir::current().absoluteFilePath(QString::fromLatin1(SettingsFileName));
    QByteArray linkText;
    if (kind == QLatin1String("relative link")) {
        QVERIFY(QDir::current().mkdir(QStringLiteral("dotfiles")));
        linkText = "dotfiles/wavquill.ini";
        target = QDir::current().absoluteFilePath(QString::fromLatin1(linkText));
    } else if (kind == QLatin1String("absolute link")) {
        target = elsewhere.filePath(QStringLiteral("wavquill.ini"));
        linkText = QFile::encodeName(target);
    }
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }
    if (!linkText.isEmpty())
        QCOMPARE(symlink(linkText.constData(), SettingsFileName), 0);
    if (kind == QLatin1String("hard links"))
        QCOMPARE(link(SettingsFileName, "backup.ini"), 0);
    const QByteArray targetPath = QFile::encodeName(target);
    QCOMPARE(chmod(targetPath.constData(), 0640), 0);
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() == 0) {
        // Root saves someone else's file here; the unprivileged case is that someone.
        QVERIFY(nobody);
        QCOMPARE(chown(targetPath.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // No entry can be created or renamed in a folder of mode 0555, so the save has to write into
    // the existing file.
    if (kind == QLatin1String("read-only folder"))
        QCOMPARE(chmod(".", 0555), 0);
    else if (unprivileged)
        QCOMPARE(chmod(".", 0755), 0); // the unprivileged user must reach the file
    // stat() follows the link, so this notes owner, mode, inode and link count of the target for
    // comparison after the save.
    struct stat old;
    QCOMPARE(stat(targetPath.constData(), &old), 0);
    const QStringList entries = FolderEntries();
    const QStringList targetEntries = QFileInfo(target).dir().entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    // Saves as the test's user or, where the tests run as root and the case needs a user without
    // privileges, in a child process running as "nobody". Gives the error code of a failed save.
    const auto save = [&](const SettingsFileValues& v, rlim_t limit) {
        // The result must fit in a process exit status, which has eight bits. Error codes from 1
        // to 199 pass unchanged and others become 200; 201 to 203 report a failure of the child
        // process set-up itself, and 0 is success.
        const auto attempt = [&v, limit]() -> int {
            std::optional<FileSizeLimit> cap;
            if (limit != RLIM_INFINITY)
                cap.emplace(limit);
            try {
                WriteSettingsFile(v);
            } catch (const EInOutError& e) {
                return e.ErrorCode > 0 && e.ErrorCode < 200 ? e.ErrorCode : 200;
            }
            return 0;
        };
        if (!unprivileged || geteuid() != 0)
            return attempt();
        const pid_t child = fork();
        if (child == 0) {
            // The groups have to be given up first, because after setresuid() the process no
            // longer has the right to change them.
            if (setgroups(0, nullptr) != 0 ||
                setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                _exit(201);
            // The child is a copy of the test process, including the current directory and the
            // lines remembered from the last reading. _exit() ends it without running destructors,
            // which would remove the temporary folders the parent still uses.
            _exit(attempt());
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return 202;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 203;
    };

    // Read as the program does at start-up; the window gives the texts back, one of them changed.
    ReadSettingsFile(EncoderExe);
    SettingsFileValues v = ExampleValues();
    v.Edit1 = EncoderExe;
    v.Edit5 = newOut;
    // The result is only stored here. A failing QCOMPARE leaves the test at once, so the folder
    // has to be writable again before the code is compared.
    const int code = save(v, RLIM_INFINITY);
    if (kind == QLatin1String("read-only folder"))
        QCOMPARE(chmod(".", 0755), 0); // so that the folder can be looked at and removed

    QCOMPARE(code, 0);
    QCOMPARE(FileBytes(), expected);
    struct stat now;
    QCOMPARE(stat(targetPath.constData(), &now), 0);
    QCOMPARE(now.st_uid, old.st_uid);
    QCOMPARE(now.st_gid, old.st_gid);
    QCOMPARE(now.st_mode, old.st_mode);
    if (!linkText.isEmpty()) {
        // readlink() does not add a terminating NUL. The array starts out zeroed and its last byte
        // is held back, so the text can be used as a C string.
        char text[4096] = {};
        QCOMPARE(readlink(SettingsFileName, text, sizeof text - 1), ssize_t(linkText.size()));
        QCOMPARE(QByteArray(text), linkText);
    }
    // A new file renamed into place would have another inode and would leave "backup.ini" with the
    // old text. In these two cases the inode and link count must therefore stay the same.
    if (kind == QLatin1String("hard links") || kind == QLatin1String("read-only folder")) {
        QCOMPARE(now.st_ino, old.st_ino); // written in place
        QCOMPARE(now.st_nlink, old.st_nlink);
    }
    if (kind == QLatin1String("hard links")) {
        QFile other(QStringLiteral("backup.ini"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), expected);
    }
    QCOMPARE(FolderEntries(), entries);

    // A save cut short leaves the text of the last save whole, and nothing beside it.
    SettingsFileValues longer = v;
    longer.Edit5 = newOut + QString(100, u'x');
    if (kind == QLatin1String("read-only folder"))
        QCOMPARE(chmod(".", 0555), 0);
    // The new text is 100 bytes longer than the present one, and the limit lies 20 bytes beyond
    // the present size. A save in place thus gets past the whole old text before it fails, so the
    // old text has to be put back.
    const int cutCode = save(longer, rlim_t(expected.size() + 20));
    if (kind == QLatin1String("read-only folder"))
        QCOMPARE(chmod(".", 0755), 0);
    QCOMPARE(cutCode, EFBIG);
    QCOMPARE(FileBytes(), expected);
    QCOMPARE(FolderEntries(), entries);
    // For the linked rows the target lies in another folder, so that one is checked for leftovers
    // as well.
    QCOMPARE(QFileInfo(target).dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot),
             targetEntries);
}

void TestSettings::killedSavesDoNotPileUp()
{
    PutFile(ExampleFile);
    // Not ours: kept.
    for (const char* name : {"Wavquill.ini.tmp-Mine", "Wavquill.ini.tmp-", "other.ini.tmp-abc"})
        QVERIFY(QFile(QString::fromLatin1(name)).open(QIODevice::WriteOnly));
    const QStringList others = FolderEntries();
    SettingsFileValues v = ExampleValues();
    v.Edit5 = QStringLiteral("/home/me/") + QString(200, u'x');

    for (int round = 0; round < 3; ++round) {
        // A process killed in the middle of its save: the file-size limit's signal ends it.
        const pid_t child = fork();
        if (child == 0) {
            // The default action of SIGXFSZ may write a core file, which could land in the current
            // folder and be counted as an entry.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            const rlimit small{64, 64};
            setrlimit(RLIMIT_FSIZE, &small);
            // With the default action the write beyond 64 bytes kills the child inside its save.
            // Were the signal ignored, the write would fail with EFBIG instead and the save could
            // tidy up after itself.
            std::signal(SIGXFSZ, SIG_DFL);
            try {
                WriteSettingsFile(v);
            } catch (...) {
            }
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
        QCOMPARE(FileBytes(), ExampleFile);
        // A killed process cannot remove its temporary file, so one extra entry is allowed. The
        // bound stays the same in all three rounds, which means that each save has to clear away
        // what the previous one left.
        QVERIFY2(FolderEntries().size() <= others.size() + 1,
                 qPrintable(FolderEntries().join(' ')));
    }

    // An undisturbed save removes the last leftover too, while the three files with similar names
    // are still there.
    WriteSettingsFile(v);

    QCOMPARE(FolderEntries(), others);
    QVERIFY(FileBytes().contains(v.Edit5.toUtf8()));
}

// Another instance, or an earlier version, holding the folder's lock (or an NFS mount whose locks
// hang) never holds up the save, which runs on the window's thread. An earlier version's
// leftover is removed only where that lock is free at once.
void TestSettings::saveNeverWaitsForALock()
{
    PutFile(ExampleFile);
    const char* leftover = "Wavquill.ini.tmp-k3x9q2";
    QVERIFY(QFile(QString::fromLatin1(leftover)).open(QIODevice::WriteOnly));
    SettingsFileValues v = ExampleValues();
    v.Edit5 = QStringLiteral("/home/me/locked");

    // A flock() lock belongs to the open file description, so a second open of the same folder
    // conflicts with it even within one process. No other process is needed to play the lock's
    // holder.
    const int held = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    WriteSettingsFile(v); // with a waiting lock this would never return
    QVERIFY(FileBytes().contains("/home/me/locked"));
    QVERIFY(QFile::exists(QString::fromLatin1(leftover)));
    ::close(held);

    // The lock went with the closing of its descriptor, so this save gets it at once and may
    // remove the leftover.
    WriteSettingsFile(v);
    QVERIFY(!QFile::exists(QString::fromLatin1(leftover)));
    QCOMPARE(FolderEntries(), QStringList{"Wavquill.ini"});
}

void TestSettings::normalisedOutputDir_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");

    const auto row = [](const char* name, const char* path, const char* dir) {
        QTest::newRow(name) << QString::fromUtf8(path) << QString::fromUtf8(dir);
    };
    // A path with a drive letter gets slashes for its backslashes and one slash at the end. In a
    // POSIX path the backslash is an ordinary character of a name, so "/home/you/AC\DC" only gains
    // the final slash.
    row("folder", "C:\\MP3\\OUT", "C:/MP3/OUT/");
    row("trailing backslash", "C:\\MP3\\", "C:/MP3/");
    row("first-start default", "c:\\", "c:/");
    row("no trailing separator", "D:\\MP3", "D:/MP3/");
    row("already slashes", "e:/music/", "e:/music/");
    row("POSIX folder", "/home/jürgen/mp3", "/home/jürgen/mp3/");
    row("backslash in a POSIX folder", "/home/you/AC\\DC", "/home/you/AC\\DC/");
    row("root", "/", "/");
    // Empty stays empty; adding the slash here would turn "no folder" into the root folder.
    row("empty", "", "");
    // The test's home folder is /home/tester.
    row("home", "~", "/home/tester/");
    row("in the home folder", "~/Music", "/home/tester/Music/");
    row("home, old form", "~\\Music", "/home/tester/Music/");
    // The tilde stands for the home folder only at the start and only when nothing or a separator
    // follows it, so "~bob" is left as a name.
    row("home of another user stays", "~bob/mp3", "~bob/mp3/");
    row("tilde further in stays", "/srv/~/mp3", "/srv/~/mp3/");
    row("relative", "mp3", "mp3/");
}

void TestSettings::normalisedOutputDir()
{
    QFETCH(QString, path);
    const QByteArray home = qgetenv("HOME");
    // A fixed home folder lets the rows name their results. The old value is put back before
    // QTEST, because a failing check returns at once and would leave the wrong HOME to later
    // tests.
    qputenv("HOME", "/home/tester");
    const QString dir = NormalisedOutputDir(path);
    qputenv("HOME", home);
    QTEST(dir, "dir");
}

// The variable the run uses is normalised; the folder as entered, which the window shows and the
// file keeps, is not.
void TestSettings::normaliseOutputDirSetsVariable()
{
    OutputPath = QStringLiteral("D:\\MP3");
    NormaliseOutputDir();
    QCOMPARE(OutputDir, "D:/MP3/");
    QCOMPARE(OutputPath, "D:\\MP3");
    OutputPath = QStringLiteral("~/mp3");
    NormaliseOutputDir();
    // HOME is not replaced in this test, so the expected folder is worked out from the real home
    // folder.
    QCOMPARE(OutputDir, QDir::homePath() + "/mp3/");
    QCOMPARE(OutputPath, "~/mp3");
}

// This main() creates a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
