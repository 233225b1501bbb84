// SPDX-License-Identifier: GPL-3.0-or-later
// l3enc under faults from outside: device and FIFO outputs, memory and descriptor limits, two
// encodes to one OUTPUT, inputs and folders that change during the encode, long names, signals
// and failing syncs. Every case runs on the serial path (-threads 1) and on the parallel one.
// Moments during an encode are reached through a preloaded library (tests/preload), which stops
// the encoder at its first write or sync, makes calls fail or sends a signal; the test waits
// until the encoder has stopped, does its part and lets it go on.

#include "L3encRun.h"
#include "Mp3Decoder.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// The library path comes in as a build-time macro. start() puts it into LD_PRELOAD, and the
// L3ENC_FAULT_* variables then choose what it does to one encoder process.
const QString kFaultLibrary = QStringLiteral(L3ENC_FAULTS_LIBRARY);

// A stream written where it cannot seek keeps the info frame as it starts out, a frame of
// silence to a decoder, and has no length to trim by: the encoder's delay (576) and the
// decoder's (529) come first.
constexpr size_t kStreamLead = 1152 + 576 + 529;

// A value names a scenario, not a single row: MemoryLimit, for instance, has one row per limit. A
// new value needs both an entry in the cases of fault_data() and a branch in the switch of
// fault(); related scenarios share a branch there.
enum class Fault {
    CharacterDeviceOutput,
    FifoOutput,
    SocketOutput,
    MemoryLimit,
    DescriptorLimit,
    TwoEncodesAtOnce,
    TwoEncodesSecondWhileFirstWrites,
    TwoEncodesSecondBeforeFirstRenames,
    TwoEncodesOneAfterTheOther,
    InputUnlinked,
    InputReplacedByRename,
    InputNamedLikeOutputPart,
    LongOutputName,
    LongOutputNameOfTwoByteLetters,
    FolderRenamed,
    SignalAtSync,
    SignalAfterRename,
    SyncFails,
    CloseFails,
    SyncBeforeRename,
    KilledEightTimes,
    KeptAttributesThroughLink,
    HardLinkedOutput,
};

// 25 s are long enough for the parallel path.
std::vector<float> Tone(double leftHz, double rightHz, int seconds = 25)
{
    // At 25 s this gives 44100 * 25 = 1102500 frames, so 2205000 interleaved floats.
    const int rate = 44100;
    const auto frames = size_t(rate * seconds);
    std::vector<float> pcm(frames * 2);
    // The fixed seed makes the noise the same in every run. The generator relies on unsigned
    // arithmetic wrapping at 32 bits, and both channels draw from it in turn, so their noise
    // differs.
    std::uint32_t seed = 777;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed give a value from 0 up to but not including 1, shifted
            // here to -0.5 up to 0.5. Scaled by 0.05 and added to the tone it peaks at about 0.4 +
            // 0.025 = 0.425, well below clipping.
            const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
            const double hz = c == 0 ? leftHz : rightHz;
            pcm[i * 2 + size_t(c)] =
                float(0.4 * std::sin(2 * M_PI * hz * double(i) / rate) + 0.05 * noise);
        }
    }
    return pcm;
}

// Tells whether the process is stopped by a signal, which is how the preloaded library holds the
// encoder. The state letter follows the command name in brackets, and since that name may itself
// hold spaces or brackets, the search is for the last ')'. In "1234 (l3enc) T 1" that is index 11,
// and index 13 holds the 'T'. With no ')' at all the answer is false.
bool Stopped(qint64 pid)
{
    const QByteArray stat = ReadBytes(QString("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] == 'T';
}

// Every part file under `folder`, hidden ones too.
QStringList PartFiles(const QString& folder)
{
    QStringList parts;
    // QDir::System adds what QDir::Files alone passes over, such as FIFOs, sockets and dangling
    // links.
    QDirIterator it(folder, {"*.part"}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        parts << it.next();
    return parts;
}

// Reads `fd` (non-blocking) on a thread of its own, so the writer never waits for the test, until
// its end, or until stop() finds nothing more to read: a reader that no writer ever came to.
class Drain
{
public:
    // The thread starts reading at once. The caller keeps ownership of `fd` and must leave it open
    // until stop() has returned; only the eventfd belongs to this class.
    explicit Drain(int fd) : m_wake(eventfd(0, EFD_CLOEXEC)), m_thread([this, fd] { run(fd); }) {}
    // Covers an early return from a failed QVERIFY: destroying a std::thread that is still
    // joinable would end the whole test program.
    ~Drain() { stop(); }
    // May be called again, as the destructor does: the thread is then no longer joinable and the
    // bytes are simply returned. m_bytes needs no lock because it is read here only after the
    // join.
    QByteArray stop()
    {
        if (m_thread.joinable()) {
            // An eventfd takes writes of eight bytes. run() never reads the counter back, so it
            // stays readable and the wake-up cannot be lost, even if the thread is busy with data
            // at this moment.
            const std::uint64_t one = 1;
            if (::write(m_wake, &one, sizeof one) != ssize_t(sizeof one))
                qFatal("cannot wake the reader");
            m_thread.join();
            ::close(m_wake);
        }
        return m_bytes;
    }

private:
    void run(int fd)
    {
        char buffer[65536];
        for (;;) {
            // The wait has no timeout: it ends through data, a hang-up or the eventfd. The data
            // descriptor is looked at first, so a wake-up takes effect only in a round that found
            // nothing more to read.
            pollfd polled[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(polled, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tests for any event, not only POLLIN: when the writer has gone, poll may report just
            // POLLHUP, and it is the read that then shows the end.
            if (polled[0].revents != 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    m_bytes.append(buffer, n);
                    continue;
                }
                // A FIFO whose writers have closed gives 0; a pseudo-terminal master whose other
                // side is closed gives an error (EIO on Linux). Both end the loop, while EAGAIN
                // and EINTR go on to the wake-up check.
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    return;
            }
            if (polled[1].revents != 0)
                return;
        }
    }

    // The order of these members matters: they are initialised as declared, and the thread uses
    // m_wake and m_bytes as soon as it starts, so m_thread has to stay last.
    int m_wake;
    QByteArray m_bytes;
    std::thread m_thread;
};

} // namespace
// Lets the test table carry a Fault in a column and QFETCH read it back. It specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)

class TestL3encFaults : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each data row, not just once for the class.
    void init() { FailOnAnyWarning(); }
    void initTestCase();

    void fault_data();
    void fault();

private:
    // Starts l3enc with `environment` added to its own and `inChild` run before it starts.
    void start(QProcess& process, const QStringList& args, const QStringList& environment = {},
               const std::function<void()>& inChild = {});
    // Waits for the end and fills `run`. A QVERIFY that fails in this or another helper marks the
    // row as failed but returns only from the helper, so fault() carries on after it.
    void finish(QProcess& process, Run& run);
    using Resource = decltype(RLIMIT_AS); // an enum of glibc's, not an int, in C++
    // Encodes input A to output with the resource limited to `value`: it must succeed, silently,
    // with the serial samples.
    void encodeUnderLimit(Resource resource, rlim_t value, const QString& output,
                          const QStringList& switches, Run& run);
    void expectSamples(const QString& mp3, const Decoded& reference);
    void expectStream(const QByteArray& stream, const Decoded& reference);
    void expectFailure(const Run& run, int exitCode, const QString& named, const QByteArray& says);

    // Holds the inputs, the reference encodes and one subfolder per row; it is removed with the
    // test object.
    QTemporaryDir m_dir;
    bool m_named = false; // the row forces part files, as on a file system without O_TMPFILE
    QString m_inputA, m_inputB, m_inputLong;
    // What the three inputs decode to after a plain serial encode. Set once in initTestCase() and
    // only compared against afterwards.
    Decoded m_serialA, m_serialB, m_serialLong;
};

void TestL3encFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(kEncoder).isExecutable(), qPrintable(kEncoder));
    // The dynamic linker merely prints a message when a preloaded library is missing and starts
    // the program anyway, so the encoder would run without any fault. Checking here gives a clear
    // reason instead.
    QVERIFY2(QFileInfo::exists(kFaultLibrary), qPrintable(kFaultLibrary));
    m_inputA = m_dir.filePath("a.wav");
    m_inputB = m_dir.filePath("b.wav");
    QVERIFY(WriteAudio(m_inputA, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Tone(440, 660)));
    QVERIFY(WriteAudio(m_inputB, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Tone(550, 880)));
    m_inputLong = m_dir.filePath("long.wav");
    // 70 s, for the cases where the input changes during the encode: there must still be input
    // left to read after the first write.
    QVERIFY(
        WriteAudio(m_inputLong, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Tone(330, 495, 70)));
    // Every output here decodes to the serial encode's samples, the parallel path's too.
    for (auto [input, decoded] :
         {std::pair{m_inputA, &m_serialA}, {m_inputB, &m_serialB}, {m_inputLong, &m_serialLong}}) {
        // These files lie in m_dir itself, beside the inputs and outside the folders of the rows,
        // so the search for leftover part files does not reach them.
        const QString mp3 = input + ".serial.mp3";
        const Run run = RunEncoder({input, mp3, "-threads", "1"});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        *decoded = Decode(mp3);
        QVERIFY(decoded->error.isEmpty());
    }
    // Exactly as long as the input, so delay and padding have been trimmed and the reference
    // starts at the first input sample. expectStream() depends on that when it skips the lead
    // itself.
    QCOMPARE(m_serialA.sampleFrames(), size_t(44100 * 25));
    // If A and B decoded alike, the cases with two encodes could not tell whose result is in
    // OUTPUT.
    QVERIFY(m_serialA.pcm != m_serialB.pcm);
}

void TestL3encFaults::start(QProcess& process, const QStringList& args,
                            const QStringList& environment, const std::function<void()>& inChild)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", kFaultLibrary);
    // Under AddressSanitizer its runtime must come first, unless told that the library ahead
    // of it only passes calls on.
    const QString asan = env.value("ASAN_OPTIONS");
    // Options already set are kept, joined by a colon: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
    // Split at the first '=' only, so a value such as a path may hold further ones. These settings
    // come after the defaults above and would replace one of the same name.
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    // Applies to every encode that a row starts through this method. RunEncoder() is not told of
    // m_named, so a case marked alsoNamed has to start its encoder here.
    if (m_named)
        env.insert("L3ENC_FAULT_TMPFILE", "EOPNOTSUPP");
    process.setProcessEnvironment(env);
    // Runs in the child between fork and exec, so what it changes, such as a resource limit, holds
    // for the encoder and not for the test. It has to be set before start().
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(kEncoder, args);
    // Once this returns, processId() is valid, as Stopped() and kill() need it.
    QVERIFY(process.waitForStarted());
}

void TestL3encFaults::finish(QProcess& process, Run& run)
{
    // A stopped encoder never ends by itself: the caller has to send SIGCONT first, or this fails
    // after two minutes.
    QVERIFY(process.waitForFinished(120000));
    run = Collected(process);
}

void TestL3encFaults::encodeUnderLimit(Resource resource, rlim_t value, const QString& output,
                                       const QStringList& switches, Run& run)
{
    QProcess process;
    // Soft and hard limit are the same, so an unprivileged encoder cannot raise its own. The limit
    // is already in force when the program and its libraries are loaded.
    start(process, QStringList{m_inputA, output} + switches, {}, [resource, value] {
        const rlimit l = {value, value};
        setrlimit(resource, &l);
    });
    finish(process, run);
    QVERIFY2(run.exitCode == 0 && run.status == QProcess::NormalExit, run.err.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    expectSamples(output, m_serialA);
}

void TestL3encFaults::expectSamples(const QString& mp3, const Decoded& reference)
{
    const Decoded decoded = Decode(mp3, true);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY2(decoded.warnings.isEmpty(), decoded.warnings.constData());
    // The lengths are compared first, because a mismatch then shows two numbers. The samples must
    // be equal float for float, with no tolerance: a parallel encode has to give the very audio of
    // the serial one.
    QCOMPARE(decoded.sampleFrames(), reference.sampleFrames());
    QVERIFY(decoded.pcm == reference.pcm);
}

void TestL3encFaults::expectStream(const QByteArray& stream, const Decoded& reference)
{
    // Decode() takes a path, so the bytes go through a file. All rows use the same name, which is
    // why it is removed at the end.
    const QString copy = m_dir.filePath("stream.mp3");
    QVERIFY(WriteBytes(copy, stream));
    const Decoded decoded = Decode(copy, true);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY2(decoded.warnings.isEmpty(), decoded.warnings.constData());
    QCOMPARE(decoded.channels, reference.channels);
    // Counted in floats, not frames: for stereo, 2257 * 2 = 4514 values come before the first
    // input sample.
    const auto lead = std::ptrdiff_t(kStreamLead * size_t(decoded.channels));
    // At least, not exactly: the padding at the end of the stream is not trimmed either. The check
    // also keeps std::equal from reading past the end of decoded.pcm. For input A it asks for
    // 1102500 + 2257 = 1104757 frames or more.
    QVERIFY2(decoded.pcm.size() >= reference.pcm.size() + size_t(lead),
             qPrintable(QString::number(decoded.sampleFrames())));
    QVERIFY(std::equal(reference.pcm.begin(), reference.pcm.end(), decoded.pcm.begin() + lead));
    QVERIFY(QFile::remove(copy));
}

// A reported failure is an ordinary exit with the given code, not death by a signal, and a single
// line that names the file and gives the reason. `says` need only be a part of that line.
void TestL3encFaults::expectFailure(const Run& run, int exitCode, const QString& named,
                                    const QByteArray& says)
{
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errIsOneLine(), run.err.constData());
    QVERIFY2(run.err.contains(QFile::encodeName(named)), run.err.constData());
    QVERIFY2(run.err.contains(says), run.err.constData());
}

void TestL3encFaults::fault_data()
{
    QTest::addColumn<Fault>("fault");
    // Stays 0 in the rows that have no limit.
    QTest::addColumn<int>("limit"); // MiB of address space, or descriptors
    QTest::addColumn<QString>("threads");
    QTest::addColumn<bool>("named");

    struct Case
    {
        const char* name;
        Fault fault;
        int limit = 0;
        bool alsoNamed = false; // also run with part files instead of unnamed files
    };
    const std::vector<Case> cases = {
        {"a character device as OUTPUT", Fault::CharacterDeviceOutput},
        {"a FIFO as OUTPUT", Fault::FifoOutput},
        {"a socket as OUTPUT", Fault::SocketOutput},
        {"30 MiB of address space", Fault::MemoryLimit, 30},
        {"50 MiB of address space", Fault::MemoryLimit, 50},
        {"100 MiB of address space", Fault::MemoryLimit, 100},
        {"200 MiB of address space", Fault::MemoryLimit, 200},
        {"400 MiB of address space", Fault::MemoryLimit, 400},
        {"600 MiB of address space", Fault::MemoryLimit, 600},
        {"8 descriptors", Fault::DescriptorLimit, 8},
        {"9 descriptors", Fault::DescriptorLimit, 9},
        {"12 descriptors", Fault::DescriptorLimit, 12},
        {"16 descriptors", Fault::DescriptorLimit, 16},
        {"64 descriptors", Fault::DescriptorLimit, 64},
        {"two encodes to one OUTPUT at once", Fault::TwoEncodesAtOnce},
        {"the second while the first writes", Fault::TwoEncodesSecondWhileFirstWrites, 0, true},
        {"the second before the first renames", Fault::TwoEncodesSecondBeforeFirstRenames, 0, true},
        {"the second after the first", Fault::TwoEncodesOneAfterTheOther},
        {"the input unlinked during the encode", Fault::InputUnlinked},
        {"the input replaced by a rename", Fault::InputReplacedByRename},
        {"an input named OUTPUT.part", Fault::InputNamedLikeOutputPart},
        {"a 255-byte OUTPUT name", Fault::LongOutputName},
        {"a 255-byte OUTPUT name of two-byte letters", Fault::LongOutputNameOfTwoByteLetters},
        {"the output folder renamed during the encode", Fault::FolderRenamed},
        {"a signal at the sync before the rename", Fault::SignalAtSync, 0, true},
        {"a signal just after the rename", Fault::SignalAfterRename, 0, true},
        {"a sync that fails", Fault::SyncFails, 0, true},
        {"a close that fails", Fault::CloseFails, 0, true},
        {"the sync comes before the rename", Fault::SyncBeforeRename, 0, true},
        {"eight SIGKILLs, then one encode", Fault::KilledEightTimes, 0, true},
        {"a 0600 OUTPUT of another group, through a symbolic link",
         Fault::KeptAttributesThroughLink, 0, true},
        {"an OUTPUT with another hard link", Fault::HardLinkedOutput, 0, true},
    };
    // Each case gives two rows, and four when alsoNamed is set: "a sync that fails, serial" and "a
    // sync that fails, parallel", then both again with ", part files" at the end.
    for (const Case& c : cases) {
        for (const bool named : {false, true}) {
            if (named && !c.alsoNamed)
                continue;
            const char* staging = named ? ", part files" : "";
            QTest::addRow("%s, serial%s", c.name, staging)
                << c.fault << c.limit << QString("1") << named;
            QTest::addRow("%s, parallel%s", c.name, staging)
                << c.fault << c.limit << QString("8") << named;
        }
    }
}

// Runs one row: it prepares a folder, lets the branch for the fault run l3enc and check the
// outcome, and ends with a search for leftover part files that the branches share. A QVERIFY or
// QCOMPARE failing directly in a branch returns at once and skips that search.
void TestL3encFaults::fault()
{
    QFETCH(Fault, fault);
    QFETCH(int, limit);
    QFETCH(QString, threads);
    QFETCH(bool, named);
    // Has to be set before the first start(), which reads it. Assigning it in each row also clears
    // what the row before left.
    m_named = named;
    // A fresh folder for every row, so files left by one cannot disturb the next.
    QTemporaryDir dir(m_dir.filePath("case-XXXXXX"));
    QVERIFY(dir.isValid());
    const QStringList switches{"-threads", threads};
    // Where an encode must fail, OUTPUT is compared with these bytes afterwards. Where it must
    // succeed, they show that an existing file is really replaced, as they would not decode to the
    // expected samples.
    const QByteArray previous("an earlier result that must survive");
    QString output = dir.filePath("out.mp3");
    QString searched = dir.path(); // where no part file may be left
    Run run;

    switch (fault) {
    case Fault::CharacterDeviceOutput: {
        // A pseudo-terminal in raw mode: a character device with a reader on its other side.
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        // The other side of the pseudo-terminal can be opened only after grantpt() and unlockpt(),
        // in this order.
        QCOMPARE(grantpt(master), 0);
        QCOMPARE(unlockpt(master), 0);
        const QString terminal = QString::fromLocal8Bit(ptsname(master));
        // Held open until the encoder has ended: the reader sees the end only after that.
        const int slave = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        // In its normal mode a terminal rewrites output, for example a newline byte as carriage
        // return and newline, which would damage the MP3 data. cfmakeraw() changes only some of
        // the settings, so the current ones are fetched first.
        termios raw = {};
        QCOMPARE(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        QCOMPARE(tcsetattr(slave, TCSANOW, &raw), 0);
        // Drain expects a non-blocking descriptor: it must be able to return to poll() when a read
        // finds nothing.
        QCOMPARE(fcntl(master, F_SETFL, O_NONBLOCK), 0);
        Drain drain(master);
        run = RunEncoder(QStringList{m_inputA, terminal} + switches);
        // Looked up while the pseudo-terminal still exists, since its node goes away with the
        // master. An encoder that renamed a regular file over the name would fail this.
        struct stat st = {};
        const bool device =
            ::stat(QFile::encodeName(terminal).constData(), &st) == 0 && S_ISCHR(st.st_mode);
        ::close(slave);
        // The last descriptor of the other side is closed by now, so the reader gets what is still
        // buffered and then the end. The master may be closed only once the thread has been
        // joined.
        const QByteArray bytes = drain.stop();
        ::close(master);
        // The checks wait until the descriptors are closed, because a failing one leaves the
        // function at once.
        QVERIFY2(run.exitCode == 0 && run.status == QProcess::NormalExit, run.err.constData());
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        QVERIFY(device);
        expectStream(bytes, m_serialA);
        break;
    }
    case Fault::FifoOutput: {
        QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);
        // Open for reading already, so the encoder's open for writing need not wait.
        const int fifo =
            ::open(QFile::encodeName(output).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fifo >= 0);
        Drain drain(fifo);
        run = RunEncoder(QStringList{m_inputA, output} + switches);
        // If the encoder never opened the FIFO, no end of file would come; stop() then wakes the
        // reader, and the missing bytes show up in expectStream().
        const QByteArray bytes = drain.stop();
        ::close(fifo);
        QVERIFY2(run.exitCode == 0 && run.status == QProcess::NormalExit, run.err.constData());
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        // OUTPUT must still be the FIFO and not a regular file put in its place.
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(output).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        expectStream(bytes, m_serialA);
        break;
    }
    case Fault::SocketOutput: {
        const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(sock >= 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(output);
        // Strictly smaller leaves room for the terminating zero, which the zeroed structure
        // already holds.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Binding creates the socket's entry in the file system. No listen() is needed, as the
        // encoder is expected to refuse OUTPUT for its type.
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        run = RunEncoder(QStringList{m_inputA, output} + switches);
        ::close(sock);
        expectFailure(run, 3, output, "socket");
        struct stat st = {};
        QCOMPARE(::lstat(name.constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        // Nothing but the socket is left in the folder, neither a part file nor any other name.
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"out.mp3"});
        break;
    }
    case Fault::MemoryLimit: {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer reserves terabytes of address space for its shadow memory at "
              "start: under any address-space limit l3enc could not even start");
#endif
        QVERIFY(WriteBytes(output, previous));
        // MiB to bytes: 30 << 20 is 31457280.
        encodeUnderLimit(RLIMIT_AS, rlim_t(limit) << 20, output, switches, run);
        break;
    }
    case Fault::DescriptorLimit: {
        QVERIFY(WriteBytes(output, previous));
        auto count = rlim_t(limit);
#ifdef __SANITIZE_ADDRESS__
        // UndefinedBehaviorSanitizer checks a dynamic type through a pipe of its own, two
        // descriptors per check, and threads starting together check at once: without a few
        // more it reports a false error.
        count += 4;
#endif
        // The limit is one more than the highest descriptor allowed. With 8 these are 0 to 7, and
        // standard input, output and error take three of them.
        encodeUnderLimit(RLIMIT_NOFILE, count, output, switches, run);
        break;
    }
    case Fault::TwoEncodesAtOnce:
    case Fault::TwoEncodesSecondWhileFirstWrites:
    case Fault::TwoEncodesSecondBeforeFirstRenames:
    case Fault::TwoEncodesOneAfterTheOther: {
        // Four orders in one branch. With a stop set, the first encode is held, the second runs
        // from start to end, and only then does the first go on, so A is renamed last. One after
        // the other, B comes last. At once, nothing decides the order. `stop` being empty also
        // serves as the flag for the two orders without a hold.
        QProcess first, second;
        QStringList stop;
        if (fault == Fault::TwoEncodesSecondWhileFirstWrites)
            stop << "L3ENC_FAULT_STOP=write";
        if (fault == Fault::TwoEncodesSecondBeforeFirstRenames)
            stop << "L3ENC_FAULT_STOP=sync";
        start(first, QStringList{m_inputA, output} + switches, stop);
        Run firstRun, secondRun;
        if (fault == Fault::TwoEncodesOneAfterTheOther)
            finish(first, firstRun);
        // The second encode must not start before the first is really held at its write or sync,
        // or the order under test would be left to chance.
        if (!stop.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(Stopped(first.processId()), 60000);
        start(second, QStringList{m_inputB, output} + switches);
        if (!stop.isEmpty()) {
            finish(second, secondRun);
            QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
        }
        if (fault != Fault::TwoEncodesOneAfterTheOther)
            finish(first, firstRun);
        if (stop.isEmpty())
            finish(second, secondRun);
        // Each encode has a part file of its own: both succeed, the last rename wins.
        for (const Run* r : {&firstRun, &secondRun}) {
            QCOMPARE(r->status, QProcess::NormalExit);
            QVERIFY2(r->exitCode == 0 && r->err.isEmpty(), r->err.constData());
        }
        // Either encode may win here, but the file must be wholly one of them, never a mixture.
        if (fault == Fault::TwoEncodesAtOnce) {
            const Decoded decoded = Decode(output, true);
            QVERIFY2(decoded.error.isEmpty() && decoded.warnings.isEmpty(),
                     decoded.warnings.constData());
            QVERIFY(decoded.pcm == m_serialA.pcm || decoded.pcm == m_serialB.pcm);
        } else {
            expectSamples(output, stop.isEmpty() ? m_serialB : m_serialA);
        }
        break;
    }
    case Fault::InputUnlinked:
    case Fault::InputReplacedByRename: {
        // 70 s on two threads: four segments of 17.5 s, the last two set up only when the
        // first two are done, well after the first write.
        const QString input = dir.filePath("in.wav");
        // The row works on a copy, because it removes or replaces the file and m_inputLong is
        // needed by other rows.
        QVERIFY(QFile::copy(m_inputLong, input));
        QProcess process;
        // Takes 2 threads instead of the 8 of the parallel rows, so that later segments are still
        // to be set up when the input goes away.
        start(process, QStringList{input, output, "-threads", threads == "1" ? "1" : "2"},
              {"L3ENC_FAULT_STOP=write"});
        QTRY_VERIFY_WITH_TIMEOUT(Stopped(process.processId()), 60000);
        // An unlinked file keeps its data as long as a descriptor to it is open, so the encode can
        // finish only if it never opens the input by name again.
        if (fault == Fault::InputUnlinked) {
            QVERIFY(QFile::remove(input));
        } else {
            // The name now leads to other audio, 25 s in place of 70 s. A segment read through the
            // name would give different samples and fail the comparison with m_serialLong.
            const QString other = dir.filePath("other.wav");
            QVERIFY(QFile::copy(m_inputB, other));
            QCOMPARE(::rename(QFile::encodeName(other).constData(),
                              QFile::encodeName(input).constData()),
                     0);
        }
        QCOMPARE(::kill(pid_t(process.processId()), SIGCONT), 0);
        finish(process, run);
        QVERIFY2(run.exitCode == 0 && run.status == QProcess::NormalExit, run.err.constData());
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        expectSamples(output, m_serialLong);
        break;
    }
    case Fault::InputNamedLikeOutputPart: {
        // The part file has a name of its own: a file named OUTPUT.part is only an input.
        const QString input = output + ".part";
        QVERIFY(QFile::copy(m_inputA, input));
        const QByteArray before = ReadBytes(input);
        run = RunEncoder(QStringList{input, output} + switches);
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        QVERIFY(ReadBytes(input) == before);
        expectSamples(output, m_serialA);
        // Removed by hand, since the search at the end would count this input as a leftover part
        // file.
        QVERIFY(QFile::remove(input));
        break;
    }
    case Fault::LongOutputName:
    case Fault::LongOutputNameOfTwoByteLetters: {
        // Both names come to 255 bytes, the usual limit for one file name on Linux: 251 + 4, and 1
        // + 125 * 2 + 4 in UTF-8. Nothing can be appended to make a part file name. The leading
        // "a" puts every two-byte letter at an odd offset, so a cut after an even number of bytes
        // would fall inside a letter.
        const QString name = fault == Fault::LongOutputName
                                 ? QString(251, 'x') + ".mp3"
                                 : "a" + QString(125, QChar(0xE9)) + ".mp3";
        // Makes sure the encoding in use gives the two-byte letters their full size; one byte each
        // would give only 130 and test nothing.
        QCOMPARE(QFile::encodeName(name).size(), 255);
        output = dir.filePath(name);
        QVERIFY(WriteBytes(output, previous));
        run = RunEncoder(QStringList{m_inputA, output} + switches);
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        expectSamples(output, m_serialA);
        break;
    }
    case Fault::FolderRenamed: {
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        output = dir.filePath("sub/out.mp3");
        QProcess process;
        // Held at the first write, the encoder has already begun its output when the folder
        // changes its name.
        start(process, QStringList{m_inputA, output} + switches, {"L3ENC_FAULT_STOP=write"});
        QTRY_VERIFY_WITH_TIMEOUT(Stopped(process.processId()), 60000);
        QVERIFY(QDir(dir.path()).rename("sub", "moved"));
        QCOMPARE(::kill(pid_t(process.processId()), SIGCONT), 0);
        finish(process, run);
        QVERIFY2(run.exitCode == 0 && run.status == QProcess::NormalExit, run.err.constData());
        // The encode stays in the folder it started in, whatever its name has become.
        QVERIFY(!QFileInfo::exists(dir.filePath("sub")));
        expectSamples(dir.filePath("moved/out.mp3"), m_serialA);
        break;
    }
    case Fault::SignalAtSync:
    case Fault::SignalAfterRename: {
        QVERIFY(WriteBytes(output, previous));
        QProcess process;
        start(process, QStringList{m_inputA, output} + switches,
              {QString(fault == Fault::SignalAtSync ? "L3ENC_FAULT_SIGNAL_AT_SYNC=%1"
                                                    : "L3ENC_FAULT_SIGNAL_AFTER_RENAME=%1")
                   .arg(SIGTERM)});
        finish(process, run);
        if (fault == Fault::SignalAtSync) {
            // The encoder reports the signal and still ends by it, so its parent sees a death by
            // SIGTERM rather than an ordinary exit. In that case exitCode holds the signal's
            // number, 15.
            QCOMPARE(run.status, QProcess::CrashExit);
            QCOMPARE(run.exitCode, SIGTERM);
            QVERIFY2(run.errIsOneLine(), run.err.constData());
            QVERIFY2(run.err.contains(QFile::encodeName(output)), run.err.constData());
            QCOMPARE(ReadBytes(output), previous);
        } else {
            // OUTPUT is in place: the encode has succeeded, whatever comes after.
            QVERIFY2(run.exitCode == 0 && run.status == QProcess::NormalExit, run.err.constData());
            QVERIFY2(run.err.isEmpty(), run.err.constData());
            expectSamples(output, m_serialA);
        }
        break;
    }
    case Fault::SyncFails:
    case Fault::CloseFails: {
        QVERIFY(WriteBytes(output, previous));
        QProcess process;
        start(process, QStringList{m_inputA, output} + switches,
              {fault == Fault::SyncFails ? "L3ENC_FAULT_SYNC=EIO" : "L3ENC_FAULT_CLOSE=EIO"});
        finish(process, run);
        // The text is the C library's message for EIO, the error that the preloaded call returns.
        expectFailure(run, 3, output, "Input/output error");
        QCOMPARE(ReadBytes(output), previous);
        break;
    }
    case Fault::SyncBeforeRename: {
        // The log lies in m_dir and is shared by the rows of this case, so an older one is deleted
        // first; its lines would otherwise be read as calls of this encode.
        const QString log = m_dir.filePath("calls.log");
        QFile::remove(log);
        QProcess process;
        start(process, QStringList{m_inputA, output} + switches, {"L3ENC_FAULT_LOG=" + log});
        finish(process, run);
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        expectSamples(output, m_serialA);
        // The log lines are matched against the path with its symbolic links resolved, which
        // matters where the temporary folder is reached through a link.
        const QString target = QFileInfo(dir.path()).canonicalFilePath() + "/out.mp3";
        const QStringList calls = QString::fromLocal8Bit(ReadBytes(log)).split('\n');
        qsizetype renamed = -1;
        QString part;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            // A line reads "rename FROM TO". In "rename /d/x.part /d/out.mp3" (27 characters) FROM
            // starts at 7 and is 27 - 8 - 10 = 9 long, the 8 being "rename " and the space before
            // TO.
            if (calls[i].startsWith("rename ") && calls[i].endsWith(" " + target)) {
                renamed = i;
                part = calls[i].mid(7, calls[i].size() - 8 - target.size());
            }
        }
        QVERIFY2(renamed >= 0 && part.endsWith(".part"), qPrintable(calls.join('|')));
        // Synced as the part file, or before that as the unnamed file linked in as it.
        QString unnamed;
        for (const QString& call : calls.mid(0, renamed)) {
            // The same cut for "link FROM TO", with 5 characters before FROM and 6 in all besides
            // the two names. Only calls before the rename count.
            if (call.startsWith("link ") && call.endsWith(" " + part))
                unnamed = call.mid(5, call.size() - 6 - part.size());
        }
        // Holds in both directions: a row with part files must show no link into the part file's
        // name, and a row with unnamed files must show one.
        QVERIFY2(named == unnamed.isEmpty(), qPrintable(calls.join('|')));
        // Looks for a whole line, so the sync must be of this very file, and it must come before
        // the rename.
        QVERIFY2(calls.mid(0, renamed).contains("sync " + (named ? part : unnamed)),
                 qPrintable(calls.join('|')));
        break;
    }
    case Fault::KilledEightTimes: {
        // SIGKILL, as a crash, the OOM killer or a power cut ends it: no clean-up of its own.
        // At varied moments: writing, syncing, and (unnamed) just linked in as a part file.
        QVERIFY(WriteBytes(output, previous));
        // With part files there is no link step to stop at, as the file has its name from the
        // start.
        const QStringList moments =
            named ? QStringList{"write", "sync"} : QStringList{"write", "sync", "link"};
        // Over eight rounds the three moments come as write, sync, link, write, sync, link, write,
        // sync; with two moments each comes four times.
        for (int round = 0; round < 8; ++round) {
            QProcess process;
            const QString moment = moments[round % moments.size()];
            start(process, QStringList{m_inputA, output} + switches,
                  {"L3ENC_FAULT_STOP=" + moment});
            QTRY_VERIFY_WITH_TIMEOUT(Stopped(process.processId()), 60000);
            // SIGKILL ends a stopped process too, so no SIGCONT is needed first.
            process.kill();
            QVERIFY(process.waitForFinished(20000));
            QCOMPARE(ReadBytes(output), previous);
            // Left behind where it had a name; the next encode removes it.
            QCOMPARE(PartFilesOf(output).size(), named || moment == "link" ? 1 : 0);
        }
        QProcess last;
        start(last, QStringList{m_inputA, output} + switches);
        finish(last, run);
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        expectSamples(output, m_serialA);
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"out.mp3"});
        break;
    }
    case Fault::KeptAttributesThroughLink:
    case Fault::HardLinkedOutput: {
        QVERIFY(QDir(dir.path()).mkdir("real"));
        const QString target = dir.filePath("real/kept.mp3");
        const QByteArray targetName = QFile::encodeName(target);
        const QString other = dir.filePath("real/other-name.mp3");
        QVERIFY(WriteBytes(target, previous));
        if (fault == Fault::KeptAttributesThroughLink) {
            QCOMPARE(::chmod(targetName.constData(), 0600), 0);
            gid_t groups[64];
            const int n = ::getgroups(64, groups);
            // Picks a group the file can be given to. Root may use any, while another user may use
            // only groups it belongs to. The loop takes the last supplementary group that differs
            // from the current one; without one, a user's file keeps its own group.
            gid_t group = geteuid() == 0 ? 65534 : getegid();
            for (int i = 0; i < n; ++i) {
                if (groups[i] != getegid())
                    group = groups[i];
            }
            // An owner of -1 leaves the owner as it is and changes the group alone.
            QCOMPARE(::chown(targetName.constData(), uid_t(-1), group), 0);
            // The link's target is relative and so resolved from the folder of the link, not from
            // the current directory of the encoder.
            QCOMPARE(::symlink("real/kept.mp3", QFile::encodeName(output).constData()), 0);
        } else {
            // Together with kept.mp3 itself this makes three names for one file.
            QCOMPARE(::link(targetName.constData(), QFile::encodeName(output).constData()), 0);
            QCOMPARE(::link(targetName.constData(), QFile::encodeName(other).constData()), 0);
        }
        struct stat before = {};
        QCOMPARE(::stat(targetName.constData(), &before), 0);
        QProcess process;
        start(process, QStringList{m_inputA, output} + switches);
        finish(process, run);
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        struct stat after = {};
        QCOMPARE(::stat(targetName.constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        expectSamples(target, m_serialA);
        if (fault == Fault::KeptAttributesThroughLink) {
            // The encode has to land in the file behind the link, and the link itself must stay.
            QVERIFY(QFileInfo(output).isSymLink());
            QCOMPARE(QFileInfo(output).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        } else {
            // Every name of the file gets the encode.
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_nlink, nlink_t(3));
            expectSamples(other, m_serialA);
        }
        break;
    }
    }
    // Reached with a failed row when the failure came from a helper; what the encoder printed then
    // helps to find the cause.
    if (QTest::currentTestFailed())
        qInfo("l3enc said: %s", run.err.constData());
    // Holds for successes and failures alike, and covers subfolders such as "moved" and "real" as
    // well.
    QVERIFY2(PartFiles(searched).isEmpty(), qPrintable(PartFiles(searched).join(' ')));
}

// Supplies main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestL3encFaults)
#include "tst_l3encfaults.moc"
