// SPDX-License-Identifier: GPL-3.0-or-later
// l3enc on several cores: a long input is encoded in segments and joined into one stream. The
// joined stream is held against the serial encode (-threads 1) of the same input: it decodes
// cleanly to exactly the serial encode's samples, and its info frame tells the truth.

#include "L3encRun.h"
#include "Mp3Decoder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <mpg123.h>
#include <sndfile.h>

#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Feeds generated and real music to the encoder, once with one thread and again with several, and
// requires the same bytes from both. The helper encode() runs the encoder as a child process,
// decodes the result and hands back the samples and a statistics line; the tests compare these,
// and some also parse the MP3 frames by hand. QVERIFY returns only from the function it stands in,
// so a test that calls encode() must look at QTest::currentTestFailed() before it trusts the
// output. Further tests run the encoder under limits on cores, threads and file size, or stop it
// with a signal, and check what it leaves behind.
enum class Sound {
    Music,           // plucked chords, noise under a tremolo, a square-wave line
    ClicksAtCut,     // music with a click in every frame around the cut
    SilenceAtCut,    // music with 4.5 s of digital silence across the cut: a full reservoir
    StationaryNoise, // pink noise throughout: every frame asks for more bits than it has
    PluckedNoise,    // pink noise under plucked low notes and a slow, deep tremolo
    NearSilence,     // white noise 66 dB below full scale
    ClippedSquare,   // two square waves driven far into clipping
    SpeechBursts,    // band-limited noise in syllables of a quarter second, with pauses
};

// Where -threads 2 cuts a 21-second input at 44.1 kHz: half its 803 whole frames, rounded up to
// a multiple of 49 frames.
constexpr double kCutSeconds = 441 * 1152 / 44100.0;

// Returns interleaved samples in -1 to 1 that depend on nothing but the arguments, so a seed
// repeats an input exactly. The band state has two entries, which limits channels to 2. The pink
// filter state b0 to b5 is shared by the channels, so the order of the two loops is part of the
// sound.
std::vector<float> MakeSound(Sound sound, int rate, int channels, double seconds,
                             std::uint32_t seed = 2024)
{
    const auto frames = static_cast<size_t>(rate * seconds);
    std::vector<float> pcm(frames * size_t(channels));
    double band[2] = {0, 0};
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0;
    const double chords[4] = {220, 277.2, 329.6, 440};
    // 11.52 s at 44.1 kHz is sample frame 508032, frame boundary 441. The constant was worked out
    // for a 21-second input at that rate, so the sounds built around it meet the join only in rows
    // that use both.
    const auto cut = static_cast<size_t>(kCutSeconds * rate);
    // One click in every frame near the cut, so the join frame holds one wherever it falls.
    const auto clickPeriod = size_t(1152);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            // A linear congruential generator that relies on unsigned 32-bit wraparound. The low
            // bits of such a generator are weak, so the next line drops eight of them: the
            // remaining 24 bits divided by 2^23, less 1, lie from -1 up to but not including 1.
            seed = seed * 1664525u + 1013904223u;
            const double white = double(seed >> 8) / double(1 << 23) - 1;
            double v = 0;
            if (sound == Sound::StationaryNoise || sound == Sound::PluckedNoise) {
                // Paul Kellet's pink noise filter.
                b0 = 0.99886 * b0 + white * 0.0555179;
                b1 = 0.99332 * b1 + white * 0.0750759;
                b2 = 0.96900 * b2 + white * 0.1538520;
                b3 = 0.86650 * b3 + white * 0.3104856;
                b4 = 0.55000 * b4 + white * 0.5329522;
                b5 = -0.7616 * b5 - white * 0.0168980;
                v = (b0 + b1 + b2 + b3 + b4 + b5 + white * 0.5362) * 0.2;
                if (sound == Sound::PluckedNoise) {
                    // The time since the last pluck, which restarts every 0.7 s. It drives both
                    // the decay and the sine's phase, so each note starts at phase zero and full
                    // strength.
                    const double pluck = std::fmod(t, 0.7);
                    v = v * (0.55 + 0.45 * std::sin(2 * M_PI * 0.5 * t)) +
                        0.3 * std::exp(-pluck * 3) * std::sin(2 * M_PI * 130.8 * (1 + c) * pluck);
                }
            } else if (sound == Sound::NearSilence) {
                // At 16 bits an amplitude of 0.0005 is about 16 steps (0.0005 * 32768), so the
                // noise survives the conversion to PCM.
                v = 0.0005 * white;
            } else if (sound == Sound::ClippedSquare) {
                // The sum of the two squares is -1, 0 or 1, so v is -4, 0 or 4 and the clamp below
                // turns it into -1, 0 or 1. The added c shifts the phase of the second channel's
                // 165 Hz wave by one radian, which makes the channels differ.
                v = 4 * ((std::sin(2 * M_PI * 110 * t) > 0 ? 0.5 : -0.5) +
                         (std::sin(2 * M_PI * 165 * t + c) > 0 ? 0.5 : -0.5));
            } else if (sound == Sound::SpeechBursts) {
                // A two-pole band around 1 kHz, on for syllables, off for pauses.
                band[c] = 0.9 * band[c] + white;
                // Four syllables a second. The half sine is zero at both ends of a syllable, and
                // squaring it below makes the noise fade in and out without a step.
                const double syllable = std::sin(M_PI * std::fmod(t * 4, 1.0));
                // Of every 3.1 s the last 0.8 s is a pause of exact zeros. The filter state above
                // keeps running meanwhile.
                const bool pause = std::fmod(t, 3.1) > 2.3;
                v = pause ? 0 : 0.08 * band[c] * syllable * syllable;
            } else {
                const double pluck = std::fmod(t, 0.5);
                // The chord note changes every half second, together with the pluck: t = 1.2 gives
                // index 2, so 329.6 Hz on the first channel and 1.5 times that on the second.
                const double hz = chords[int(t / 0.5) % 4] * (c == 0 ? 1.0 : 1.5);
                // Steps through 110, 220, 330 and 440 Hz, one second each.
                const double square = std::sin(2 * M_PI * 110 * (1 + int(std::fmod(t, 4))) * t);
                v = 0.25 * std::exp(-pluck * 4) * std::sin(2 * M_PI * hz * pluck) +
                    0.06 * white * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)) +
                    0.05 * (square > 0 ? 1 : -1);
            }
            // Covers 200 MP3 frames on either side of the cut. The lower bound is written as an
            // addition because size_t cannot go below zero, and it is tested before the
            // subtraction below, which therefore cannot wrap. In each period of 1152 samples the
            // first four are set to 0.95.
            if (sound == Sound::ClicksAtCut && i + 200 * 1152 > cut && i < cut + 200 * 1152 &&
                (i - (cut - 200 * 1152)) % clickPeriod < 4)
                v = 0.95;
            // Runs from 10.02 s to 14.52 s. It is applied after the music is computed, so it
            // replaces everything mixed in before it with exact zeros.
            if (sound == Sound::SilenceAtCut && t > kCutSeconds - 1.5 && t < kCutSeconds + 3)
                v = 0;
            // The clamp is needed for ClippedSquare, which gets its flat tops here, and bounds the
            // sums of the other sounds.
            pcm[i * size_t(channels) + size_t(c)] = float(std::clamp(v, -1.0, 1.0));
        }
    }
    return pcm;
}

// The CRC of a Layer III frame: over the header's last two bytes and the side information.
bool CrcHolds(const QByteArray& frame, bool mono)
{
    // This CRC takes each byte's highest bit first and starts from 0xFFFF, unlike Crc16 below,
    // which takes the lowest bit first and starts from 0. The two are not interchangeable.
    auto crc = std::uint16_t(0xFFFF);
    auto feed = [&](unsigned char byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (crc & 0x8000) != 0;
            crc = std::uint16_t(crc << 1);
            if (top != (((byte >> bit) & 1) != 0))
                crc ^= 0x8005;
        }
    };
    // Bytes 0 and 1 are left out of the sum, and bytes 4 and 5 hold the stored CRC itself, so the
    // side information starts at byte 6. The caller must pass a frame that has the CRC field, at
    // least 38 bytes long in stereo or 23 in mono.
    feed(uchar(frame[2]));
    feed(uchar(frame[3]));
    for (int i = 6; i < 6 + (mono ? 17 : 32); ++i)
        feed(uchar(frame[i]));
    return crc == ((uchar(frame[4]) << 8) | uchar(frame[5]));
}

// The checksum of the info frame's two CRC fields. 0xA001 is 0x8005 with its bits reversed, which
// goes with shifting right. An empty range gives 0.
std::uint16_t Crc16(const char* data, qsizetype size)
{
    std::uint16_t crc = 0;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= uchar(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// Reads size bytes, highest first. More than four would push the first ones out of the 32-bit
// result, and the range must lie inside the array.
std::uint32_t BigEndian(const QByteArray& bytes, qsizetype at, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | uchar(bytes[at + i]);
    return value;
}

// Reads the length of the MPEG-1 Layer III frame at this offset from its third header byte, and
// returns 0 where no usable header stands, which callers take as failure. Three bytes must be
// readable there.
int FrameSize(const QByteArray& bytes, qsizetype at)
{
    // The table has 15 initialisers for 16 entries, so index 15 is zero like index 0. Both then
    // count as no frame, as does the reserved sample rate index 3, which also keeps the division
    // below from dividing by zero.
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[4] = {44100, 48000, 32000, 0};
    const auto b2 = uchar(bytes[at + 2]);
    if (uchar(bytes[at]) != 0xFF || rates[(b2 >> 2) & 3] == 0 || kbps[b2 >> 4] == 0)
        return 0;
    // A frame has 1152 samples, hence 144 bytes per unit of bit rate over sample rate. At 128
    // kbit/s and 44.1 kHz that is 18432000 / 44100, cut down to 417 bytes, or 418 when the padding
    // bit is set.
    return 144000 * kbps[b2 >> 4] / rates[(b2 >> 2) & 3] + ((b2 >> 1) & 1);
}

// What the reservoir check needs of a frame: how many bytes before its own main data area its data
// starts, and how many bits that data takes over both granules and all channels.
struct SideInfo
{
    int mainDataBegin = 0;
    int mainDataBits = 0;
};

SideInfo ReadSideInfo(const QByteArray& bytes, qsizetype at, bool mono)
{
    // The position counts bits from the start of the side information, and each call of read moves
    // it on, so the calls below must follow the order of the fields in the stream.
    size_t pos = 0;
    auto read = [&](int bits) {
        int value = 0;
        for (int i = 0; i < bits; ++i, ++pos)
            value = value << 1 | ((uchar(bytes[at + qsizetype(pos / 8)]) >> (7 - pos % 8)) & 1);
        return value;
    };
    SideInfo info;
    info.mainDataBegin = read(9);
    // Skips the private bits (5 in mono, 3 in stereo) and four scalefactor selection bits per
    // channel.
    read(mono ? 5 + 4 : 3 + 8);
    for (int granule = 0; granule < 2; ++granule) {
        for (int channel = 0; channel < (mono ? 1 : 2); ++channel) {
            // The first 12 bits of a granule's entry give its main data length; the other 47 are
            // skipped. The widths add up to the known sizes: in mono 9 + 9 + 2 * 59 = 136 bits or
            // 17 bytes, in stereo 9 + 11 + 4 * 59 = 256 bits or 32 bytes.
            info.mainDataBits += read(12);
            read(47);
        }
    }
    return info;
}

// Where two files part, for a failure message.
QString FirstByteDifference(const QByteArray& a, const QByteArray& b)
{
    if (a == b)
        return "the same bytes";
    // The form with both end iterators stops at the end of the shorter array. If one file is the
    // beginning of the other, the reported position is therefore the shorter one's size.
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return QString("%1 against %2 bytes, first difference at byte %3")
        .arg(a.size())
        .arg(b.size())
        .arg(at.first - a.begin());
}

// Where two decodes part, for a failure message.
QString FirstDifference(const Decoded& a, const Decoded& b)
{
    // The sizes must be equal before the search, because the three-iterator form of std::mismatch
    // below reads b for as long as a lasts.
    if (a.floats.size() != b.floats.size())
        return QString("%1 against %2 samples").arg(a.floats.size()).arg(b.floats.size());
    const auto at = std::mismatch(a.floats.begin(), a.floats.end(), b.floats.begin());
    if (at.first == a.floats.end())
        return QString("the same samples");
    // Turns an index into interleaved samples into a time position. In stereo, index 4610 is
    // sample frame 2305, which lies in MP3 frame 2. The std::max avoids a division by zero when no
    // channel count was decoded.
    const auto sample = size_t(at.first - a.floats.begin()) / size_t(std::max(1, a.channels));
    return QString("sample frame %1 (MP3 frame %2) differs").arg(sample).arg(sample / 1152);
}

} // namespace
// Lets the enum travel through the test data table. The macro specialises a Qt template, so it has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Sound)

class TestL3encParallel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row.
    void init() { FailOnAnyWarning(); }
    void initTestCase();

    void joinedLikeSerial_data();
    void joinedLikeSerial();
    void joinsAnywhereLikeSerial_data();
    void joinsAnywhereLikeSerial();
    void sameUnderLoad();
    void realMusicIsSerialBytes_data();
    void realMusicIsSerialBytes();
    void idleThreadTakesTheEndOfASegment();
    void threadsOneIsTheLameCommand_data();
    void threadsOneIsTheLameCommand();
    void usage_data();
    void usage();
    void tagsAndInfoFrame();
    void threadsFollowWhatCanRun_data();
    void threadsFollowWhatCanRun();
    void writeFailureLeavesNothing();
    void sigtermStopsEveryWorker();

private:
    // All tests share one directory and rows reuse the same names, so a file from an earlier row
    // can still be there when the next one starts.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Encodes and decodes; fails the test on anything but a clean run.
    void encode(const QString& input, const QString& output, const QStringList& switches,
                const QString& threads, Decoded& decoded, QString* statistics = nullptr);

    // Deletes the directory with everything in it when the test object goes.
    QTemporaryDir m_dir;
};

// Runs once, before the other tests. If it fails, Qt Test runs none of them.
void TestL3encParallel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(kEncoder).isExecutable(), qPrintable(kEncoder));
}

void TestL3encParallel::encode(const QString& input, const QString& output,
                               const QStringList& switches, const QString& threads,
                               Decoded& decoded, QString* statistics)
{
    QStringList args{input, output};
    args << switches;
    // An empty string leaves the switch out, so the encoder picks the thread count itself.
    if (!threads.isEmpty())
        args << "-threads" << threads;
    const QString statisticsFile = path("statistics.txt");
    // The name is the same for every encode. Without the removal, a run that writes no statistics
    // would seem to have written those of the run before.
    QFile::remove(statisticsFile);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("L3ENC_JOIN_STATISTICS", statisticsFile);
    process.setProcessEnvironment(environment);
    process.start(kEncoder, args);
    // Also false when the encoder could not be started. If the time runs out, the function returns
    // and the QProcess destructor kills the child.
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, err.constData());
    // Exit code 0 is not enough: any output on standard error fails the run as well.
    QVERIFY2(err.isEmpty(), err.constData());
    QVERIFY(PartFilesOf(output).isEmpty());
    if (statistics)
        *statistics = QString::fromUtf8(ReadBytes(statisticsFile));
    decoded = Decode(output, true);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY2(decoded.warnings.isEmpty(), decoded.warnings.constData());
    // A second decode of the same file, from which only the float samples are kept. Frames, tags,
    // lengths and pcm in the result come from the first.
    Decoded floats;
    DecodeInto(floats, output, true, true);
    QVERIFY2(floats.error.isEmpty(), qPrintable(floats.error));
    decoded.floats = std::move(floats.floats);
}

// The click and silence rows need 44.1 kHz and 21 s, because kCutSeconds is the place of the join
// only for that input. With another length or rate the join would fall elsewhere in the sound.
void TestL3encParallel::joinedLikeSerial_data()
{
    QTest::addColumn<Sound>("sound");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("crc");

    QTest::newRow("44.1 kHz 128k") << Sound::Music << 44100 << 2 << 21.0 << 128 << false << false;
    QTest::newRow("44.1 kHz 320k crc")
        << Sound::Music << 44100 << 2 << 21.0 << 320 << false << true;
    QTest::newRow("44.1 kHz 32k") << Sound::Music << 44100 << 2 << 21.0 << 32 << false << false;
    QTest::newRow("48 kHz 128k crc") << Sound::Music << 48000 << 2 << 21.0 << 128 << false << true;
    QTest::newRow("48 kHz 32k") << Sound::Music << 48000 << 2 << 21.0 << 32 << false << false;
    QTest::newRow("32 kHz 320k") << Sound::Music << 32000 << 2 << 21.0 << 320 << false << false;
    QTest::newRow("32 kHz 128k crc") << Sound::Music << 32000 << 2 << 21.0 << 128 << false << true;
    QTest::newRow("stereo mixed down to mono 128k")
        << Sound::Music << 44100 << 2 << 21.0 << 128 << true << false;
    QTest::newRow("mono 48 kHz 32k crc")
        << Sound::Music << 48000 << 1 << 21.0 << 32 << true << true;
    QTest::newRow("a click on the join frame")
        << Sound::ClicksAtCut << 44100 << 2 << 21.0 << 128 << false << false;
    QTest::newRow("silence across the join, 128k")
        << Sound::SilenceAtCut << 44100 << 2 << 21.0 << 128 << false << false;
    QTest::newRow("silence across the join, 32k mono")
        << Sound::SilenceAtCut << 44100 << 2 << 21.0 << 32 << true << false;
    QTest::newRow("stationary noise 128k")
        << Sound::StationaryNoise << 44100 << 2 << 21.0 << 128 << false << false;
    QTest::newRow("stationary noise 320k crc")
        << Sound::StationaryNoise << 44100 << 2 << 21.0 << 320 << false << true;
    // 20 s is the shortest input encoded in parallel.
    QTest::newRow("just above the threshold")
        << Sound::Music << 44100 << 2 << 20.0 + 1152 / 44100.0 << 128 << false << false;
}

void TestL3encParallel::joinedLikeSerial()
{
    QFETCH(Sound, sound);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, seconds);
    QFETCH(int, kbps);
    QFETCH(bool, mono);
    QFETCH(bool, crc);

    const std::vector<float> pcm = MakeSound(sound, rate, channels, seconds);
    const size_t inputFrames = pcm.size() / size_t(channels);
    const QString input = path("input.wav");
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, pcm));
    // The switch takes bits per second, while the table and the decoder's frame information use
    // kilobits: 128 becomes 128000.
    QStringList switches{"-br", QString::number(kbps * 1000)};
    if (mono)
        switches << "-mod"
                 << "2";
    if (crc)
        switches << "-crc";

    // The three encodes run before one common check. That is enough, because a failure in any of
    // them stays recorded for the current row.
    Decoded serial, two, all;
    QString statistics, noStatistics;
    encode(input, path("serial.mp3"), switches, "1", serial, &noStatistics);
    encode(input, path("two.mp3"), switches, "2", two, &statistics);
    encode(input, path("all.mp3"), switches, QString(), all);
    if (QTest::currentTestFailed())
        return;
    // The serial encoder does not join; two threads made at least one join.
    QVERIFY(noStatistics.isEmpty());
    // At least one join is required. Had the encoder fallen back to serial work, the comparisons
    // below would hold without testing a join.
    QVERIFY2(statistics.startsWith("joins ") && !statistics.startsWith("joins 0"),
             qPrintable(statistics));

    // Every frame as asked.
    const QByteArray mp3 = ReadBytes(path("two.mp3"));
    QCOMPARE(two.frames.size(), serial.frames.size());
    // Checking each frame's own header shows a constant bit rate on both sides of the join.
    // Two-channel output is expected to be marked joint stereo throughout.
    for (const mpg123_frameinfo2& frame : two.frames) {
        QCOMPARE(frame.version, int(MPG123_1_0));
        QCOMPARE(frame.layer, 3);
        QCOMPARE(frame.rate, long(rate));
        QCOMPARE(frame.bitrate, kbps);
        QCOMPARE(frame.mode, int(mono || channels == 1 ? MPG123_M_MONO : MPG123_M_JOINT));
        QCOMPARE(bool(frame.flags & MPG123_CRC), crc);
    }
    // Every CRC true, every frame where its predecessor's size says, and every frame's main data
    // where its main_data_begin says: after the main data before it, in the stream's reservoir,
    // and not beyond its own frame.
    const bool monoStream = mono || channels == 1;
    // The info frame fields read below reach byte 192 of a stereo frame, but a frame of 32 kbit/s
    // at 44.1 kHz has just 104 bytes. Those rows are expected to start with audio at once.
    const bool hasInfo = kbps > 32;
    const int sideInfo = monoStream ? 17 : 32;
    qsizetype at = 0;
    int frameCount = 0;
    // Both positions count bytes of main data only, as if headers, CRCs and side information were
    // cut out of the stream. The reservoir works in this measure, so the pointers of frames far
    // apart can be compared.
    qint64 areaStart = 0;
    qint64 lastDataEnd = 0;
    while (at + 4 <= mp3.size()) {
        const int size = FrameSize(mp3, at);
        // A size of 0 means no header was found, and without this check the loop would stay where
        // it is for ever.
        QVERIFY2(size > 0 && at + size <= mp3.size(), qPrintable(QString::number(at)));
        if (crc)
            QVERIFY2(CrcHolds(mp3.mid(at, size), monoStream), qPrintable(QString::number(at)));
        // A leading info frame carries no audio, so it takes no part in the reservoir and the
        // count starts with the frame after it.
        if (frameCount > 0 || !hasInfo) {
            const qsizetype side = at + 4 + (crc ? 2 : 0);
            const SideInfo info = ReadSideInfo(mp3, side, monoStream);
            // At 128 kbit/s, stereo, without CRC, a 417-byte frame has an area of 381 bytes. If
            // the first frame uses 2000 bits, its data ends at 250. The second area starts at 381,
            // so a main_data_begin of 131 is the largest allowed; 132 would give 249, inside the
            // first frame's data. For the first audio frame nothing but 0 passes.
            const qint64 dataStart = areaStart - info.mainDataBegin;
            const qint64 areaSize = size - 4 - (crc ? 2 : 0) - sideInfo;
            QVERIFY2(dataStart >= lastDataEnd, qPrintable(QString::number(frameCount)));
            // Main data starts on a byte boundary, so a partly used last byte counts as taken.
            lastDataEnd = dataStart + (info.mainDataBits + 7) / 8;
            QVERIFY2(lastDataEnd <= areaStart + areaSize, qPrintable(QString::number(frameCount)));
            areaStart += areaSize;
        }
        at += size;
        ++frameCount;
    }
    // The loop stops when fewer than four bytes are left; this catches such a remainder after the
    // last frame.
    QCOMPARE(at, mp3.size());

    // Gapless: the serial encode's length, sample for sample, and the input's.
    QCOMPARE(two.sampleFrames(), serial.sampleFrames());
    QCOMPARE(all.sampleFrames(), serial.sampleFrames());
    QCOMPARE(two.encoderDelay, serial.encoderDelay);
    if (hasInfo) {
        // Exact length needs the delay and padding stored in the info frame. Without one, the rows
        // are compared with the serial decode alone.
        QCOMPARE(two.sampleFrames(), inputFrames);
        // The info frame counts what the file holds, and its CRCs are true.
        const QByteArray info = mp3.left(FrameSize(mp3, 0));
        // The tag is looked for at byte 36 in stereo and 21 in mono, also in the -crc rows: the
        // two CRC bytes do not move it.
        const qsizetype xing = 4 + (monoStream ? 17 : 32);
        // The 120 bytes before the second part are the identifier, flags, frame count and byte
        // count at four bytes each, a 100-byte seek table and four bytes of quality.
        const qsizetype lame = xing + 120;
        QCOMPARE(info.mid(xing, 4), QByteArray("Info"));
        // The count leaves out the info frame itself, while both byte counts below include it.
        // They equal the file size because this input has no tags that would stand in front.
        QCOMPARE(BigEndian(info, xing + 8, 4), std::uint32_t(frameCount - 1));
        QCOMPARE(BigEndian(info, xing + 12, 4), std::uint32_t(mp3.size()));
        QCOMPARE(BigEndian(info, lame + 28, 4), std::uint32_t(mp3.size()));
        QCOMPARE(BigEndian(info, lame + 32, 2),
                 std::uint32_t(Crc16(mp3.constData() + info.size(), mp3.size() - info.size())));
        // This CRC covers the info frame from its first byte up to the field itself, 190 bytes in
        // stereo. The music CRC just before it is part of that range, so a writer has to fill in
        // that one first.
        QCOMPARE(BigEndian(info, lame + 34, 2), std::uint32_t(Crc16(info.constData(), lame + 34)));
    }

    // The serial encode's bytes, whatever the thread count: ancillary bits, ReplayGain and all.
    const QByteArray serialBytes = ReadBytes(path("serial.mp3"));
    // Comes after the structural checks, so a broken stream is first reported by the rule it
    // breaks and not merely as a differing byte.
    QVERIFY2(mp3 == serialBytes, qPrintable(FirstByteDifference(mp3, serialBytes)));
    QVERIFY(ReadBytes(path("all.mp3")) == serialBytes);

    // The serial encode's samples, exactly, as the decoder computes them.
    QVERIFY2(two.floats == serial.floats, qPrintable(FirstDifference(two, serial)));
    QVERIFY2(all.floats == serial.floats, qPrintable(FirstDifference(all, serial)));
    QVERIFY(two.pcm == serial.pcm && all.pcm == serial.pcm);
    // Two empty decodes would be equal too.
    QVERIFY(!serial.floats.empty());
    qInfo("%s", qPrintable(statistics.trimmed()));
}

// The lengths differ from row to row, so cuts at even shares of the input fall at different places
// in the sound. The A-law and mu-law rows give the encoder samples with coarser, uneven steps.
void TestL3encParallel::joinsAnywhereLikeSerial_data()
{
    QTest::addColumn<Sound>("sound");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("kbps");

    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    QTest::newRow("plucked noise 128k")
        << Sound::PluckedNoise << pcm16 << 44100 << 2 << 26.3 << 128;
    QTest::newRow("plucked noise, A-law, 192k")
        << Sound::PluckedNoise << (SF_FORMAT_WAV | SF_FORMAT_ALAW) << 44100 << 2 << 24.1 << 192;
    QTest::newRow("plucked noise, mu-law, mono 64k")
        << Sound::PluckedNoise << (SF_FORMAT_WAV | SF_FORMAT_ULAW) << 44100 << 1 << 23.7 << 64;
    QTest::newRow("near silence 32k") << Sound::NearSilence << pcm16 << 44100 << 2 << 22.9 << 32;
    QTest::newRow("clipped square 48 kHz 320k")
        << Sound::ClippedSquare << pcm16 << 48000 << 2 << 25.2 << 320;
    QTest::newRow("speech bursts mono 32 kHz 96k")
        << Sound::SpeechBursts << pcm16 << 32000 << 1 << 27.5 << 96;
    QTest::newRow("speech bursts 256k")
        << Sound::SpeechBursts << pcm16 << 44100 << 2 << 21.6 << 256;
}

void TestL3encParallel::joinsAnywhereLikeSerial()
{
    QFETCH(Sound, sound);
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, seconds);
    QFETCH(int, kbps);

    // A fresh seed every run, named for a failure to be repeated with.
    const std::uint32_t seed = qEnvironmentVariableIsSet("L3ENC_TEST_SEED")
                                   ? std::uint32_t(qEnvironmentVariableIntValue("L3ENC_TEST_SEED"))
                                   : QRandomGenerator::system()->generate();
    const QString input = path("anywhere.wav");
    QVERIFY(
        WriteAudio(input, format, rate, channels, MakeSound(sound, rate, channels, seconds, seed)));
    const QStringList switches{"-br", QString::number(kbps * 1000)};
    Decoded serial;
    // One serial encode serves as the reference for all thread counts below, so its file must keep
    // a name of its own.
    encode(input, path("anywhere-serial.mp3"), switches, "1", serial);
    QVERIFY(!QTest::currentTestFailed() && !serial.floats.empty());
    // Cuts at an even share of the input for each count, and the idle threads' splits.
    for (const int threads : {2, 3, 5, 8}) {
        Decoded joined;
        QString statistics;
        encode(input, path("anywhere.mp3"), switches, QString::number(threads), joined,
               &statistics);
        if (QTest::currentTestFailed())
            return;
        // Asks just for the statistics line; unlike joinedLikeSerial, this accepts a count of zero
        // joins.
        QVERIFY2(statistics.startsWith("joins "), qPrintable(statistics));
        const QByteArray bytes = ReadBytes(path("anywhere.mp3"));
        const QByteArray serialBytes = ReadBytes(path("anywhere-serial.mp3"));
        QVERIFY2(bytes == serialBytes, qPrintable(QString("seed %1, %2 threads: %3 (%4)")
                                                      .arg(seed)
                                                      .arg(threads)
                                                      .arg(FirstByteDifference(bytes, serialBytes),
                                                           statistics.trimmed())));
        qInfo("seed %u, %d threads: %s", seed, threads, qPrintable(statistics.trimmed()));
    }
}

void TestL3encParallel::sameUnderLoad()
{
    // Every core busy with threads of this test, so the workers' paces, and with them where the
    // idle threads split segments and where the joins fall, differ from run to run.
    const std::uint32_t seed = QRandomGenerator::system()->generate();
    const QString input = path("load.wav");
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSound(Sound::PluckedNoise, 44100, 2, 24.0, seed)));
    Decoded serial;
    // The reference is made before the load starts.
    encode(input, path("load-serial.mp3"), {}, "1", serial);
    QVERIFY(!QTest::currentTestFailed());
    const QByteArray serialBytes = ReadBytes(path("load-serial.mp3"));
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    // hardware_concurrency() may return 0 when the number is unknown, so at least two threads are
    // started. With 8 cores it is 16, two to a core.
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&stop] {
            // Being volatile, the variable has to be written on each round, so the compiler cannot
            // drop the work and leave an idle loop.
            volatile double x = 1;
            while (!stop.load(std::memory_order_relaxed))
                x = x * 1.0000001 + 1e-9;
        });
    // The checks below return from the test in the middle of the loop. Destroying a std::thread
    // that is still joinable ends the whole program, so this object joins them on every way out.
    // It is declared after the flag and the vector and therefore destroyed before them.
    struct Stopper
    {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Stopper()
        {
            // The flag has to be set before the first join, or that join would wait for ever.
            stop = true;
            for (std::thread& t : threads)
                t.join();
        }
    } stopper{stop, load};
    QStringList splits;
    // Each count runs three times on the same input, since the timing changes between runs even
    // when the arguments do not.
    for (const QString threads : {"4", "7", "4", "7", "4", "7"}) {
        Decoded joined;
        QString statistics;
        encode(input, path("load.mp3"), {}, threads, joined, &statistics);
        if (QTest::currentTestFailed())
            return;
        splits << statistics.trimmed();
        const QByteArray bytes = ReadBytes(path("load.mp3"));
        QVERIFY2(
            bytes == serialBytes,
            qPrintable(QString("seed %1, %2 threads: %3 (%4)")
                           .arg(seed)
                           .arg(threads, FirstByteDifference(bytes, serialBytes), statistics)));
    }
    qInfo("seed %u: %s", seed, qPrintable(splits.join("; ")));
}

void TestL3encParallel::realMusicIsSerialBytes_data()
{
    // A few excerpts of bench/join_corpus.sh's material: real music (drascula-music, decoded by
    // ffmpeg), cut at offsets of their own, plain and as an A-law copy.
    QTest::addColumn<QString>("track");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("alaw");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("track 4") << "track4" << 3.7 << 44100 << false << QStringList{};
    QTest::newRow("track 23, 48 kHz, -crc")
        << "track23" << 11.2 << 48000 << false << QStringList{"-br", "192000", "-crc"};
    QTest::newRow("track 2, A-law")
        << "track2" << 20.9 << 44100 << true << QStringList{"-br", "96000"};
}

void TestL3encParallel::realMusicIsSerialBytes()
{
    QFETCH(QString, track);
    QFETCH(double, offset);
    QFETCH(int, rate);
    QFETCH(bool, alaw);
    QFETCH(QStringList, switches);
    const QString ogg = "/usr/share/scummvm/drascula/audio/" + track + ".ogg";
    if (!QFile::exists(ogg) || QStandardPaths::findExecutable("ffmpeg").isEmpty())
        QSKIP("needs ffmpeg and the Debian package drascula-music");
    const QString input = path("real.wav");
    QProcess ffmpeg;
    // The excerpt is 21 s long so that it passes the 20 s from which inputs are encoded in
    // parallel. Rate, channel count and sample format are set here, whatever the track itself has.
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-ss", QString::number(offset), "-t", "21",
                            "-i", ogg, "-ar", QString::number(rate), "-ac", "2", "-c:a",
                            alaw ? "pcm_alaw" : "pcm_s16le", input});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    Decoded serial;
    encode(input, path("real-serial.mp3"), switches, "1", serial);
    QVERIFY(!QTest::currentTestFailed());
    const QByteArray serialBytes = ReadBytes(path("real-serial.mp3"));
    // 15 is more than the seven segments that 21 s can give, so this also covers asking for more
    // threads than there is work.
    for (const QString threads : {"4", "15"}) {
        Decoded joined;
        QString statistics;
        encode(input, path("real.mp3"), switches, threads, joined, &statistics);
        if (QTest::currentTestFailed())
            return;
        const QByteArray bytes = ReadBytes(path("real.mp3"));
        QVERIFY2(bytes == serialBytes,
                 qPrintable(QString("%1 threads: %2 (%3)")
                                .arg(threads, FirstByteDifference(bytes, serialBytes),
                                     statistics.trimmed())));
    }
}

void TestL3encParallel::idleThreadTakesTheEndOfASegment()
{
    // 21 s make three segments of at least 6 s; the fourth thread takes the end of one of them.
    const std::vector<float> pcm = MakeSound(Sound::Music, 44100, 2, 21.0);
    const QString input = path("split.wav");
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, pcm));
    Decoded serial;
    encode(input, path("split-serial.mp3"), {}, "1", serial);
    if (QTest::currentTestFailed())
        return;
    // Beyond the three planned segments at least one more: each joined, or encoded on by the
    // segment it came from. On a machine so busy that the other threads start only after the
    // first has passed their segments, the first encodes them all; every attempt must still be
    // exact, and one of a few must show the split.
    QStringList attempts;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Decoded four;
        QString statistics;
        encode(input, path("split-four.mp3"), {}, "4", four, &statistics);
        if (QTest::currentTestFailed())
            return;
        // Exactness is checked on every attempt, before the split is looked for, so an attempt
        // without a split still counts as a test of the output.
        QCOMPARE(four.sampleFrames(), pcm.size() / 2);
        QVERIFY(ReadBytes(path("split-four.mp3")) == ReadBytes(path("split-serial.mp3")));
        int joins = 0, superseded = 0;
        // Three planned segments meet at two places, so a sum of 2 shows no split. A line that
        // starts with "joins 2 superseded 1" gives 3 and ends the test; "joins 2 superseded 0"
        // leads to another attempt.
        if (std::sscanf(statistics.toLatin1().constData(), "joins %d superseded %d", &joins,
                        &superseded) == 2 &&
            joins + superseded >= 3)
            return;
        attempts << statistics.trimmed();
    }
    QFAIL(qPrintable("no split in five attempts: " + attempts.join("; ")));
}

// The two commands use different units and names: bits per second against kilobits, and -crc
// against -p.
void TestL3encParallel::threadsOneIsTheLameCommand_data()
{
    QTest::addColumn<QStringList>("ours");
    QTest::addColumn<QStringList>("theirs");
    QTest::newRow("128k") << QStringList{"-br", "128000"} << QStringList{"-b", "128"};
    QTest::newRow("320k crc") << QStringList{"-br", "320000", "-crc"}
                              << QStringList{"-b", "320", "-p"};
}

void TestL3encParallel::threadsOneIsTheLameCommand()
{
    QFETCH(QStringList, ours);
    QFETCH(QStringList, theirs);
    const QString input = path("long.wav");
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSound(Sound::Music, 44100, 2, 21.0)));
    QProcess lame;
    lame.start("lame", QStringList{"--quiet"} + theirs + QStringList{input, path("lame.mp3")});
    if (!lame.waitForStarted())
        QSKIP("the lame command is missing (Debian package lame)");
    QVERIFY(lame.waitForFinished(120000));
    QCOMPARE(lame.exitCode(), 0);
    const Run run = RunEncoder(QStringList{input, path("one.mp3"), "-threads", "1"} + ours);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The whole files are compared, info frame included, not just the audio.
    QVERIFY(ReadBytes(path("one.mp3")) == ReadBytes(path("lame.mp3")));
}

void TestL3encParallel::usage_data()
{
    QTest::addColumn<QStringList>("switches");
    // The rejected value is expected in quotes, so the message has to repeat what was typed.
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("-threads 0") << QStringList{"-threads", "0"} << QByteArray("'0'");
    QTest::newRow("-threads -2") << QStringList{"-threads", "-2"} << QByteArray("'-2'");
    QTest::newRow("-threads all") << QStringList{"-threads", "all"} << QByteArray("'all'");
    QTest::newRow("-threads without a value")
        << QStringList{"-threads"} << QByteArray("-threads needs a value");
}

void TestL3encParallel::usage()
{
    QFETCH(QStringList, switches);
    QFETCH(QByteArray, says);
    // The switches go last, so that a lone -threads really has nothing after it. No test here
    // writes in.wav into this directory; the run has to stop at the switches, with exit code 2,
    // and must not complain about the input instead.
    const Run run = RunEncoder(QStringList{path("in.wav"), path("out.mp3")} + switches);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errIsOneLine(), run.err.constData());
    QVERIFY2(run.err.contains(says), run.err.constData());
    QVERIFY(!QFile::exists(path("out.mp3")));

    const Run help = RunEncoder({"--help"});
    QVERIFY(help.out.contains("-threads N"));
}

void TestL3encParallel::tagsAndInfoFrame()
{
    const QString input = path("tagged.wav");
    const std::vector<float> pcm = MakeSound(Sound::Music, 44100, 2, 21.0);
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, pcm,
                       {{SF_STR_TITLE, "Tïtle"}, {SF_STR_ARTIST, "Artist"}}));

    Decoded serial, parallel;
    encode(input, path("tagged-serial.mp3"), {}, "1", serial);
    encode(input, path("tagged-parallel.mp3"), {}, "2", parallel);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(parallel.id3v2.value("TIT2"), QByteArray("Tïtle"));
    QCOMPARE(parallel.id3v2, serial.id3v2);
    // The info frame follows the tag: the decoder trims to the input's length.
    QCOMPARE(parallel.sampleFrames(), pcm.size() / 2);
    const QByteArray a = ReadBytes(path("tagged-serial.mp3"));
    const QByteArray b = ReadBytes(path("tagged-parallel.mp3"));
    // The size in an ID3v2 header has seven bits per byte and leaves out the header's own ten
    // bytes. Size bytes 0, 0, 2, 1 mean 257, so the audio would start at byte 267.
    const qsizetype tag =
        10 + ((uchar(a[6]) << 21) | (uchar(a[7]) << 14) | (uchar(a[8]) << 7) | uchar(a[9]));
    // Past the tag come 4 header bytes and 32 of stereo side information, then the identifier.
    QCOMPARE(b.mid(tag + 36, 4), QByteArray("Info"));
    QVERIFY2(b == a, qPrintable(FirstByteDifference(b, a)));
}

void TestL3encParallel::threadsFollowWhatCanRun_data()
{
    QTest::addColumn<QString>("threads");
    QTest::addColumn<int>("cpus");  // the affinity set's size, 0 as it is
    QTest::addColumn<int>("nproc"); // RLIMIT_NPROC of an unprivileged user, 0 none
    QTest::addColumn<int>("most");  // the threads that may encode, 0 for the serial path
    // 21 s are seven segments of 3 s at most.
    QTest::newRow("a hundred thousand asked") << "100000" << 0 << 0 << 7;
    QTest::newRow("two cores") << "8" << 2 << 0 << 2;
    // The limit counts threads, the main one included: 3 leaves two workers. With 2 in the next
    // row one worker would remain, and there the serial path is expected. Linux counts all threads
    // of the user, so the numbers assume that nobody runs nothing else.
    QTest::newRow("room for two workers") << "15" << 0 << 3 << 2;
    QTest::newRow("room for one worker") << "15" << 0 << 2 << 0;
}

void TestL3encParallel::threadsFollowWhatCanRun()
{
    QFETCH(QString, threads);
    QFETCH(int, cpus);
    QFETCH(int, nproc);
    QFETCH(int, most);
    cpu_set_t own;
    QCOMPARE(sched_getaffinity(0, sizeof own, &own), 0);
    if (cpus > CPU_COUNT(&own))
        QSKIP("fewer cores than the case needs");
    // Changing to another user takes root. The limit cannot be tried as root itself, whom Linux
    // does not hold to it.
    if (nproc > 0 && geteuid() != 0)
        QSKIP("a thread limit of its own needs another user to run the encoder as");
    // Readable and writable for the unprivileged user too.
    QDir dir(path("limits"));
    QVERIFY(dir.mkpath("."));
    // QTemporaryDir creates its directory for the owner alone, so the other user could not even
    // pass through it. The inner directory must be writable as well, for the output and the
    // statistics.
    QVERIFY(chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
    QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QString input = dir.filePath("in.wav");
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSound(Sound::Music, 44100, 2, 21.0)));
    Decoded serial;
    encode(input, dir.filePath("serial.mp3"), {}, "1", serial);
    QVERIFY(!QTest::currentTestFailed());

    const QString statistics = dir.filePath("statistics.txt");
    QFile::remove(statistics);
    // This run does not go through encode(), so the variable is put into the test's own
    // environment for the child to inherit. It is taken out again right after the run, before any
    // check can leave the function.
    qputenv("L3ENC_JOIN_STATISTICS", QFile::encodeName(statistics));
    const QString output = dir.filePath("limited.mp3");
    // A new file: the other user may not take over this user's.
    QFile::remove(output);
    const Run run = RunEncoder({input, output, "-threads", threads}, [cpus, nproc] {
        if (cpus > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            cpu_set_t all;
            sched_getaffinity(0, sizeof all, &all);
            // Picks the first CPUs out of those the process may use. Fixed numbers such as 0 and 1
            // might not be in the set, for instance in a container.
            for (int cpu = 0, added = 0; cpu < CPU_SETSIZE && added < cpus; ++cpu) {
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &set);
                    ++added;
                }
            }
            sched_setaffinity(0, sizeof set, &set);
        }
        if (nproc > 0) {
            const passwd* nobody = getpwnam("nobody");
            // The group has to change first, because after setuid the process no longer has the
            // right to do it. On failure _exit ends the child with 125, which the exit code check
            // below reports.
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                _exit(125);
            // Set after the change of user, so the limit applies to the unprivileged user's count.
            // It is kept across the start of the encoder.
            const rlimit limit = {rlim_t(nproc), rlim_t(nproc)};
            setrlimit(RLIMIT_NPROC, &limit);
        }
    });
    qunsetenv("L3ENC_JOIN_STATISTICS");
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QVERIFY(ReadBytes(output) == ReadBytes(dir.filePath("serial.mp3")));
    const QString line = QString::fromUtf8(ReadBytes(statistics));
    // No statistics means that the serial path was taken, so there is no thread count to read.
    if (most == 0) {
        QVERIFY2(line.isEmpty(), qPrintable(line));
        return;
    }
    const QStringList words = line.split(' ');
    const qsizetype at = words.indexOf("threads");
    QVERIFY2(at >= 0 && at + 1 < words.size(), qPrintable(line));
    const int started = words[at + 1].toInt();
    // The first row sets no limit of its own, so the machine's cores count too: with four of them
    // 2 to 4 threads pass, and never more than 7. The rows with a limit must reach it exactly.
    QVERIFY2(started >= 2 && started <= most && started <= CPU_COUNT(&own), qPrintable(line));
    if (nproc > 0 || cpus > 0)
        QCOMPARE(started, most);
}

void TestL3encParallel::writeFailureLeavesNothing()
{
    // A file size limit stands in for a full disk while the workers encode.
    const QString input = path("big.wav");
    const QString output = path("limited.mp3");
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSound(Sound::Music, 44100, 2, 30.0)));
    const QByteArray previous("an earlier result that must survive");
    QVERIFY(WriteBytes(output, previous));
    // 30 s at 320 kbit/s are about 1.2 MB, so the limit of 256 KiB is reached after some 6.5 s of
    // audio, well inside the encode.
    const Run run = RunEncoder({input, output, "-br", "320000", "-threads", "2"}, [] {
        const rlimit limit = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    // Writing beyond the limit raises SIGXFSZ, which kills a process that does not handle or
    // ignore it. A normal exit shows that the encoder got the failed write as an error and could
    // report it.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.errIsOneLine(), run.err.constData());
    QVERIFY2(run.err.contains(QFile::encodeName(output)), run.err.constData());
    QCOMPARE(ReadBytes(output), previous);
    QVERIFY(PartFilesOf(output).isEmpty());
}

void TestL3encParallel::sigtermStopsEveryWorker()
{
    // Hours of digital silence in a sparse WAV: long enough to be caught mid-encode.
    const QString input = path("hours.wav");
    // One second of real samples, so that sndfile writes a correct header, which is then patched
    // for the larger size.
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       std::vector<float>(2 * 44100, 0.0f)));
    {
        // The surrounding block closes the file, and so flushes the patched header, before the
        // encoder opens it.
        QFile file(input);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(36));
        // The patches below rely on the plain 44-byte header, with the data chunk's name at byte
        // 36 and its size at byte 40.
        QCOMPARE(file.read(4), QByteArray("data"));
        // 3 GiB still fits the unsigned 32-bit size fields. At 176400 bytes per second it is a
        // little over five hours. The part added by resize reads as zeros.
        const qint64 size = qint64(3) << 30;
        QVERIFY(file.resize(size));
        // WAV stores its numbers lowest byte first; the bytes are split by hand so that the
        // machine's own order does not matter.
        const auto put = [&](qint64 at, std::uint32_t value) {
            const char bytes[4] = {char(value), char(value >> 8), char(value >> 16),
                                   char(value >> 24)};
            file.seek(at);
            file.write(bytes, 4);
        };
        put(4, std::uint32_t(size - 8));
        put(40, std::uint32_t(size - 44)); // the data chunk of a plain 16-bit WAV
    }
    const QString output = path("interrupted.mp3");
    const QByteArray previous("an earlier result that must survive");
    QVERIFY(WriteBytes(output, previous));

    QProcess process;
    // Started directly and not through RunEncoder, because the test needs the process id while the
    // encoder is at work.
    process.start(kEncoder, {input, output, "-threads", "3"});
    QVERIFY(process.waitForStarted());
    // The signal must not come before the encoder has written something, or there would be no
    // unfinished output whose removal could be checked.
    QTRY_VERIFY_WITH_TIMEOUT(BytesBeingWritten(process.processId()) > 0, 20000);
    const auto pid = pid_t(process.processId());
    // Linux lists one directory here for each thread of the process.
    const QString tasks = QString("/proc/%1/task").arg(pid);
    // The main thread and its three workers.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= 4,
                             20000);
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QVERIFY(process.waitForFinished(20000));
    // QProcess reports death by a signal as CrashExit, so the encoder must clean up, print its
    // line and then still die of the signal; leaving with an exit code would fail here.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains(QFile::encodeName(output)), err.constData());
    QVERIFY(PartFilesOf(output).isEmpty());
    QCOMPARE(ReadBytes(output), previous);
    // No thread of it is left.
    QVERIFY(!QFileInfo::exists(QString("/proc/%1").arg(pid)));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestL3encParallel)
#include "tst_l3encparallel.moc"
