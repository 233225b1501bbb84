// SPDX-License-Identifier: GPL-3.0-or-later
// The bundled encoder, run as the front end runs it: inputs are generated here with libsndfile,
// outputs are checked with libmpg123, a decoder nobody here wrote.

#include "L3encRun.h"
#include "Mp3Decoder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <mpg123.h>
#include <sndfile.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// A tone per channel with a little deterministic noise on top; `toneHz` 0 gives noise alone.
std::vector<float> MakeSignal(int rate, int channels, double seconds, double leftHz, double rightHz)
{
    const auto frames = static_cast<size_t>(rate * seconds);
    // Samples are interleaved, one frame after another, so sample c of frame i sits at i *
    // channels + c. The helpers below index decoded sound the same way, and dividing the size by
    // the channel count gives the number of frames.
    std::vector<float> pcm(frames * size_t(channels));
    // The fixed seed makes two calls with the same arguments return the same samples. Several
    // tests rely on that when they write one signal in two forms and compare the results.
    std::uint32_t seed = 12345;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 lie in [0, 1), so the noise lies in [-0.5, 0.5).
            // With a tone the peak stays near 0.505, and noise alone stays within 0.3, so nothing
            // clips when the signal is stored as 16-bit PCM.
            const double noise = (double(seed >> 8) / double(1 << 24) - 0.5);
            const double hz = c == 0 ? leftHz : rightHz;
            pcm[i * size_t(channels) + size_t(c)] =
                hz > 0 ? float(0.5 * std::sin(2 * M_PI * hz * double(i) / rate) + 0.01 * noise)
                       : float(0.6 * noise);
        }
    }
    return pcm;
}

QByteArray RawPcm(const std::vector<float>& pcm, bool bigEndian)
{
    // Turns samples into headerless 16-bit PCM in either byte order. A sample of 0.5 becomes
    // 16383.5, which rounds to 16384 or 0x4000, and is written as 00 40 in little-endian and 40 00
    // in big-endian order.
    QByteArray bytes;
    bytes.reserve(int(pcm.size() * 2));
    for (float sample : pcm) {
        // Samples have to lie within -1 to 1, because a larger one would not fit 16 bits.
        // MakeSignal keeps well inside that range.
        const auto value = static_cast<std::int16_t>(std::lround(sample * 32767.0f));
        const char low = char(value & 0xFF);
        const char high = char((value >> 8) & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

QByteArray RandomBytes(int size)
{
    // The bytes look random but are the same on every run, so a row that fails can be repeated
    // with identical input.
    QByteArray bytes(size, 0);
    std::uint32_t seed = 987654321;
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the lowest bits of a generator modulo 2^32
        // repeat after very few steps.
        b = char(seed >> 16);
    }
    return bytes;
}

// A short 16-bit mono WAV in the container `magic` (RIFF, RIFX or RF64) whose LIST chunk holds an
// entry with a size that wraps a 32-bit count of the chunk's bytes.
QByteArray WavWithWrappingListEntry(const QByteArray& magic, bool listAfterData)
{
    const bool bigEndian = magic == "RIFX";
    const bool rf64 = magic == "RF64";
    // Writes the low bytes of a value in the byte order of the container. The number 16 in four
    // bytes is 10 00 00 00 for RIFF and RF64 and 00 00 00 10 for RIFX. Chunk names are text and do
    // not go through it.
    auto number = [bigEndian](std::uint64_t value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out += char(value >> (8 * (bigEndian ? bytes - 1 - i : i)));
        return out;
    };
    // Plain PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a frame, 16 bits a sample.
    // The format is valid, so the LIST entry is what a reader stumbles over.
    const QByteArray format = "fmt " + number(16, 4) + number(1, 2) + number(1, 2) +
                              number(8000, 4) + number(16000, 4) + number(2, 2) + number(16, 2);
    // The chunk's own size is right: INFO, the entry name, the entry size and four zero bytes make
    // 16. The entry claims 0xFFFFFFF8 bytes, and adding the 8 bytes of its header gives 2^32,
    // which is 0 in 32 bits, so a 32-bit count would not move forward.
    const QByteArray list =
        "LIST" + number(16, 4) + "INFOabcd" + number(0xFFFFFFF8u, 4) + QByteArray(4, 0);
    // In RF64 the 32-bit size field holds 0xFFFFFFFF and the real size of 8 bytes stands in the
    // ds64 chunk. Eight bytes are four frames of 16-bit mono, which matches the frame count
    // written there.
    const QByteArray data = "data" + number(rf64 ? 0xFFFFFFFFu : 8, 4) + QByteArray(8, 0);
    QByteArray body = "WAVE";
    if (rf64) // the sizes of the RIFF chunk and of the data, the frame count, no table
        body += "ds64" + number(28, 4) + number(0, 8) + number(8, 8) + number(4, 8) + number(0, 4);
    body += format + (listAfterData ? data + list : list + data);
    // The size is known only once the body is complete, so ds64 is first written with a zero and
    // patched here. Offset 12 lies behind WAVE, the name ds64 and its size, four bytes each. The
    // replacement is also 8 bytes long, so the body size stays true.
    if (rf64)
        body.replace(12, 8, number(std::uint64_t(body.size()), 8));
    return magic + number(rf64 ? 0xFFFFFFFFu : std::uint32_t(body.size()), 4) + body;
}

// The first sample frame and the number of frames of the decoded sound's middle half second.
std::pair<size_t, size_t> MiddleHalfSecond(const Decoded& decoded)
{
    // The middle keeps the measurements away from the encoder's delay and padding at both ends. At
    // 44100 Hz two seconds are 88200 frames, so the window is 22050 frames starting at 33075. A
    // sound shorter than the window is taken whole, and an empty one gives {0, 0}.
    const size_t frames = decoded.sampleFrames();
    const auto window = size_t(decoded.rate / 2);
    const size_t start = frames > window ? (frames - window) / 2 : 0;
    return {start, std::min(window, frames - start)};
}

// The strongest frequency between 100 Hz and 3 kHz in the middle half second (10 Hz steps).
double DominantFrequency(const Decoded& decoded, int channel)
{
    // Runs the Goertzel recurrence once per candidate frequency, which yields the power at that
    // one frequency without a full transform. The result is a whole multiple of 10, so tests can
    // compare it exactly, provided their tones are multiples of 10 Hz within the range.
    const auto [start, count] = MiddleHalfSecond(decoded);
    double bestHz = 0;
    // Starting below zero lets the first candidate win even when its power is 0. Silence or an
    // empty window therefore gives 100 rather than 0, and a tie keeps the lower frequency.
    double bestPower = -1;
    for (int hz = 100; hz <= 3000; hz += 10) {
        const double coeff = 2 * std::cos(2 * M_PI * hz / double(decoded.rate));
        double s1 = 0;
        double s2 = 0;
        for (size_t i = 0; i < count; ++i) {
            const double x = decoded.pcm[(start + i) * size_t(decoded.channels) + size_t(channel)];
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude follows from the last two states alone. It is not divided by the
        // window length, which does not matter because all candidates are measured over the same
        // samples.
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

// The RMS of one channel over the middle half second.
double MiddleRms(const Decoded& decoded, int channel)
{
    const auto [start, count] = MiddleHalfSecond(decoded);
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = decoded.pcm[(start + i) * size_t(decoded.channels) + size_t(channel)];
        sum += x * x;
    }
    // An empty window gives 0 instead of a division by zero. The level is in the units of the
    // decoded samples, so a caller that wants dBFS divides by full scale first.
    return count ? std::sqrt(sum / double(count)) : 0;
}

int Layer3BitRateIndex(int kbps)
{
    // The position in the list is the four-bit code an MPEG-1 Layer III frame header uses for its
    // bit rate. The leading 0 fills code 0, so 32 gets 1 and 128 gets 9. A rate that is not in the
    // list gives -1.
    const QList<int> rates{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return int(rates.indexOf(kbps));
}

// The four header bytes of the first frame after an ID3v2 tag: the LAME/Xing info frame.
QByteArray InfoFrame(const QByteArray& mp3)
{
    // Without a tag the first frame starts at offset 0. Up to 200 bytes are returned, enough for
    // the frame header and the "Info" word behind the side information that callers look for.
    qsizetype offset = 0;
    if (mp3.startsWith("ID3") && mp3.size() >= 10) {
        // The tag size is stored with seven bits in each byte and leaves out the 10-byte tag
        // header. Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the first frame starts at 267.
        offset = 10 + ((uchar(mp3[6]) << 21) | (uchar(mp3[7]) << 14) | (uchar(mp3[8]) << 7) |
                       uchar(mp3[9]));
    }
    return mp3.mid(offset, 200);
}

// What a tagger writes: the fields a player shows and groups by, and a front cover.
const std::pair<const char*, const char*> TaggerFields[] = {
    {"TITLE", "Tïtle of the sóng"},  {"ARTIST", "Ärtist"},  {"ALBUM", "Album"},
    {"ALBUMARTIST", "Album Ärtist"}, {"GENRE", "Jazz"},     {"DATE", "2021"},
    {"TRACKNUMBER", "7/12"},         {"DISCNUMBER", "2/3"}, {"COMMENT", "A comment"}};
// The frames they become, with their texts as libmpg123 reads them.
const std::pair<const char*, const char*> Id3v2Frames[] = {{"TIT2", "Tïtle of the sóng"},
                                                           {"TPE1", "Ärtist"},
                                                           {"TALB", "Album"},
                                                           {"TPE2", "Album Ärtist"},
                                                           {"TCON", "Jazz"},
                                                           {"TYER", "2021"},
                                                           {"TRCK", "7/12"},
                                                           {"TPOS", "2/3"},
                                                           {"COMM", "A comment"}};
// The PNG signature followed by filler, 3008 bytes in all. It is no decodable image; the tests ask
// that these very bytes arrive in the MP3. The explicit length of 8 covers the signature and
// leaves out the terminating zero.
const QByteArray CoverBytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'c');

// The encoding has to be named because TagLib reads a plain char string as Latin-1 by default,
// which would turn each accented letter into two characters and break the comparison with
// Id3v2Frames.
TagLib::PropertyMap TaggerProperties()
{
    TagLib::PropertyMap map;
    for (const auto& [key, text] : TaggerFields)
        map.replace(key, TagLib::StringList(TagLib::String(text, TagLib::String::UTF8)));
    return map;
}

// The frame is allocated with new because the tag it is added to takes ownership and deletes it. A
// caller that does not pass it to addFrame() has to delete it itself.
TagLib::ID3v2::AttachedPictureFrame* CoverFrame(TagLib::ID3v2::AttachedPictureFrame::Type type)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/png");
    frame->setType(type);
    frame->setPicture(TagLib::ByteVector(CoverBytes.constData(), unsigned(CoverBytes.size())));
    return frame;
}

// Tags `path` as a tagger does, in the place its kind keeps them: a FLAC's Vorbis comments and
// picture block (a back cover first, then the front one), a WAV's "id3 " chunk, an AIFF's ID3
// chunk.
bool TagAsATaggerDoes(const QString& path, const QString& kind)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == "FLAC") {
        // The second argument tells TagLib not to read the audio properties, which tagging does
        // not need. Each branch opens the file with the class for its container, so the kind has
        // to match what was written at the path.
        TagLib::FLAC::File file(name.constData(), false);
        // The argument true creates the Vorbis comment block if the file has none yet; without it
        // the call could return a null pointer.
        file.xiphComment(true)->setProperties(TaggerProperties());
        for (const auto type :
             {TagLib::FLAC::Picture::BackCover, TagLib::FLAC::Picture::FrontCover}) {
            auto* picture = new TagLib::FLAC::Picture;
            picture->setType(type);
            picture->setMimeType("image/png");
            // The back cover comes first and holds other bytes, so an encoder that simply took the
            // first picture would fail the comparison with CoverBytes. The file takes ownership of
            // each picture it is given.
            const QByteArray data = type == TagLib::FLAC::Picture::FrontCover ? CoverBytes : "back";
            picture->setData(TagLib::ByteVector(data.constData(), unsigned(data.size())));
            file.addPicture(picture);
        }
        return file.save();
    }
    if (kind == "WAV") {
        TagLib::RIFF::WAV::File file(name.constData(), false);
        file.ID3v2Tag()->setProperties(TaggerProperties());
        // The picture type here is Other, not FrontCover, while the test still expects a front
        // cover in the MP3. This row therefore covers a lone picture that is not marked as the
        // front.
        file.ID3v2Tag()->addFrame(CoverFrame(TagLib::ID3v2::AttachedPictureFrame::Other));
        // Naming ID3v2 alone keeps TagLib from writing a RIFF INFO tag beside it, so the encoder
        // has to take the fields from the ID3v2 chunk.
        return file.save(TagLib::RIFF::WAV::File::ID3v2);
    }
    TagLib::RIFF::AIFF::File file(name.constData(), false);
    file.tag()->setProperties(TaggerProperties());
    file.tag()->addFrame(CoverFrame(TagLib::ID3v2::AttachedPictureFrame::FrontCover));
    return file.save();
}

// Gives the length of a leading tag with its 10-byte header, or 0 when there is none. Cutting that
// many bytes off the front therefore leaves the audio frames in both cases.
qsizetype Id3v2Size(const QByteArray& mp3)
{
    if (!mp3.startsWith("ID3") || mp3.size() < 10)
        return 0;
    return 10 +
           ((uchar(mp3[6]) << 21) | (uchar(mp3[7]) << 14) | (uchar(mp3[8]) << 7) | uchar(mp3[9]));
}

} // namespace

// QtTest runs each private slot as a test, once for every row its _data partner adds. Most tests
// share m_dir and overwrite their files from row to row, so they pick their own file names; those
// that inspect a whole folder or its modes make a temporary folder of their own.
class TestL3enc : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each of its data rows, so the
    // call is repeated for every case.
    void init() { FailOnAnyWarning(); }
    void initTestCase();

    void encode_data();
    void encode();
    void everyRateAtEveryBitRate_data();
    void everyRateAtEveryBitRate();
    void infoTagsBecomeId3v2();
    void taggersTagsAndCoverBecomeId3v2_data();
    void taggersTagsAndCoverBecomeId3v2();
    void rawByteOrder_data();
    void rawByteOrder();
    void swapSwitchOnRecognisedInputIsANote();
    void recognisedFormats_data();
    void recognisedFormats();
    void usage_data();
    void usage();
    void badInput_data();
    void badInput();
    void writeFailureLeavesNothing();
    void missingFolderIsMade();
    void samplesBeyondFullScaleAreMended_data();
    void dataBeforeFmt_data();
    void dataBeforeFmt();
    void samplesBeyondFullScaleAreMended();
    void signalLeavesNothing_data();
    void signalLeavesNothing();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void checkFailure(const Run& run, int exitCode, const QString& namedFile);

    // Lives as long as the test object and deletes the folder with its contents at the end. Files
    // left by one test are still there for the next, which is why a test that checks a fresh
    // result first removes the old one.
    QTemporaryDir m_dir;
};

// When a check in here fails, QtTest runs none of the other tests, so a missing encoder is
// reported once and not by every row.
void TestL3enc::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(kEncoder).isExecutable(), qPrintable(kEncoder));
}

// Holds what every refused run has in common: the process ends by itself, uses the expected exit
// code, writes one line to stderr that names the file concerned, and prints nothing to stdout. A
// failed check returns from this helper only; the calling test goes on but is still counted as
// failed.
void TestL3enc::checkFailure(const Run& run, int exitCode, const QString& namedFile)
{
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errIsOneLine(), run.err.constData());
    QVERIFY2(run.err.contains(QFile::encodeName(namedFile)), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

void TestL3enc::encode_data()
{
    QTest::addColumn<int>("inputRate");
    QTest::addColumn<int>("inputChannels");
    QTest::addColumn<double>("leftHz"); // 0: noise
    QTest::addColumn<double>("rightHz");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<int>("outputRate");
    // libmp3lame leaves the info frame out when it does not fit a frame of the stream's rate.
    QTest::addColumn<bool>("infoFrame");

    const QStringList none;
    QTest::newRow("defaults: 128k joint stereo")
        << 44100 << 2 << 440.0 << 660.0 << none << 128 << false << false << 44100 << true;
    QTest::newRow("32k stays MPEG-1 at 44.1 kHz")
        << 44100 << 2 << 440.0 << 660.0 << QStringList{"-br", "32000"} << 32 << false << false
        << 44100 << false;
    QTest::newRow("320k crc at 48 kHz")
        << 48000 << 2 << 1000.0 << 500.0 << QStringList{"-br", "320000", "-crc"} << 320 << false
        << true << 48000 << true;
    // Both channels carry 500 Hz, so the mono mix has a single strongest tone that can be compared
    // with leftHz.
    QTest::newRow("stereo mixed down to mono, crc")
        << 44100 << 2 << 500.0 << 500.0 << QStringList{"-mod", "2", "-br", "64000", "-crc"} << 64
        << true << true << 44100 << true;
    // For mono input the right tone is a placeholder: MakeSignal uses it for the second channel
    // only, and encode() checks that channel only when the output is stereo.
    QTest::newRow("mono at 32 kHz")
        << 32000 << 1 << 440.0 << 0.0 << QStringList{"-mod", "2", "-br", "40000"} << 40 << true
        << false << 32000 << true;
    QTest::newRow("mono input stays mono without -mod 2")
        << 44100 << 1 << 880.0 << 0.0 << QStringList{"-br", "96000"} << 96 << true << false << 44100
        << true;
    QTest::newRow("22.05 kHz resampled to 44.1 kHz")
        << 22050 << 2 << 440.0 << 660.0 << QStringList{"-crc", "-br", "112000"} << 112 << false
        << true << 44100 << true;
    QTest::newRow("8 kHz mono resampled to 44.1 kHz")
        << 8000 << 1 << 300.0 << 0.0 << QStringList{"-br", "56000", "-mod", "2"} << 56 << true
        << false << 44100 << true;
    // A tone of 0 gives noise and skips the frequency checks. The frame headers and the sample
    // count are still checked, on a signal that is much harder to compress than a tone.
    QTest::newRow("noise at 256k") << 44100 << 2 << 0.0 << 0.0 << QStringList{"-br", "256000"}
                                   << 256 << false << false << 44100 << true;
    // Every Layer III rate once; the low ones are where libmp3lame would leave MPEG-1.
    for (int kbps : {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}) {
        // Mixes CRC on and off over the rates without doubling the rows: 64, 128, 192, 256 and 320
        // run without it, the other nine with it.
        const bool crc = kbps % 64 != 0;
        QStringList switches{"-br", QString::number(kbps * 1000)};
        if (crc)
            switches << "-crc";
        // A frame at 44.1 kHz holds 144 * rate / 44100 bytes, which is 208 at 64 kbps and 182 at
        // 56 kbps. In stereo the info frame is expected from 64 kbps up. The mono row at 56 kbps
        // above still expects one, because mono side information takes 17 bytes instead of 32.
        QTest::addRow("%d kbps%s", kbps, crc ? " crc" : "")
            << 44100 << 2 << 440.0 << 660.0 << switches << kbps << false << crc << 44100
            << (kbps >= 64);
    }
}

void TestL3enc::encode()
{
    QFETCH(int, inputRate);
    QFETCH(int, inputChannels);
    QFETCH(double, leftHz);
    QFETCH(double, rightHz);
    QFETCH(QStringList, switches);
    QFETCH(int, kbps);
    QFETCH(bool, mono);
    QFETCH(bool, crc);
    QFETCH(int, outputRate);
    QFETCH(bool, infoFrame);

    const double seconds = 2.0;
    const std::vector<float> pcm = MakeSignal(inputRate, inputChannels, seconds, leftHz, rightHz);
    const QString input = path(QStringLiteral("encode.wav"));
    const QString output = path(QStringLiteral("encode.mp3"));
    // The rows share one output name, so the old file goes first; otherwise a run that wrote
    // nothing could pass on the result of the row before.
    QFile::remove(output);
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, inputRate, inputChannels, pcm));

    // The two paths have to come before the switches, since the command line is refused in any
    // other order, as the rows of usage_data() show.
    const Run run = RunEncoder(QStringList{input, output} + switches);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    // No terminal: only the closing line, and it names the result.
    QCOMPARE(run.out.count('\n'), 1);
    QVERIFY(!run.out.contains('\r'));
    QVERIFY(run.out.startsWith(QFile::encodeName(output)));
    QVERIFY(PartFilesOf(output).isEmpty());

    const Decoded decoded = Decode(output);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.rate, long(outputRate));
    QCOMPARE(decoded.channels, mono ? 1 : 2);
    QVERIFY(!decoded.frames.empty());
    // Every frame is checked, not just the first, because a single frame with another bit rate,
    // mode or MPEG version would break the promise of a constant stream.
    for (const mpg123_frameinfo2& frame : decoded.frames) {
        QCOMPARE(frame.version, int(MPG123_1_0));
        QCOMPARE(frame.layer, 3);
        QCOMPARE(frame.bitrate, kbps);
        QCOMPARE(frame.mode, int(mono ? MPG123_M_MONO : MPG123_M_JOINT));
        QCOMPARE(bool(frame.flags & MPG123_CRC), crc);
    }
    const auto inputFrames = pcm.size() / size_t(inputChannels);
    const auto decodedFrames = qint64(decoded.sampleFrames());
    const QByteArray start = InfoFrame(ReadBytes(output));
    // Checked in both directions: the info frame has to be present where it fits and absent where
    // it does not. The length checks below depend on which of the two it is.
    QCOMPARE(start.contains("Info"), infoFrame);
    if (infoFrame) {
        // Not handed out as audio, but its header carries the same settings.
        QCOMPARE(uchar(start[2]) >> 4, Layer3BitRateIndex(kbps));
        // The bit is inverted in the header: 0 means that a CRC follows.
        QCOMPARE((uchar(start[1]) & 1) == 0, crc);
        // The top two bits of the fourth header byte are the channel mode, and 3 stands for mono.
        QCOMPARE(uchar(start[3]) >> 6 == 3, mono);
        QVERIFY(decoded.encoderDelay >= 0);
    }
    if (inputRate != outputRate) {
        // Resampling changes the count in proportion to the rates. Two seconds at 22050 Hz are
        // 44100 frames and become 88200. The resampler need not hit that number exactly, so one
        // MP3 frame of difference is allowed.
        const double expected = double(inputFrames) * outputRate / inputRate;
        QVERIFY2(std::abs(double(decodedFrames) - expected) <= 1152,
                 qPrintable(QString::number(decodedFrames)));
    } else if (infoFrame) {
        // With an info frame the decoder knows how much delay and padding to cut off, so the
        // length has to match to the sample.
        QCOMPARE(decodedFrames, qint64(inputFrames));
    } else {
        // Untrimmed: the encoder's delay of 576 samples plus padding up to a whole frame.
        const qint64 extra = decodedFrames - qint64(inputFrames) - 576;
        // For 88200 input frames the sum with the delay is 88776, which needs 78 whole MP3 frames
        // or 89856 samples, so extra is 1080. A value of 1152 or more would mean a needless frame,
        // a negative one lost sound.
        QVERIFY2(extra >= 0 && extra < 1152, qPrintable(QString::number(extra)));
        QCOMPARE(decodedFrames % 1152, 0);
    }
    if (leftHz > 0) {
        QCOMPARE(DominantFrequency(decoded, 0), leftHz);
        if (!mono)
            QCOMPARE(DominantFrequency(decoded, 1), rightHz);
    }
}

void TestL3enc::everyRateAtEveryBitRate_data()
{
    QTest::addColumn<int>("inputRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    // Resampling to 44.1 kHz makes more output than input samples; at 320 kbps that once
    // overflowed the output buffer from 16 kHz down.
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000, 96000}) {
        for (int channels : {1, 2}) {
            for (int kbps : {32, 128, 320}) {
                QTest::addRow("%d Hz %s %d kbps", rate, channels == 1 ? "mono" : "stereo", kbps)
                    << rate << channels << kbps;
            }
        }
    }
}

void TestL3enc::everyRateAtEveryBitRate()
{
    QFETCH(int, inputRate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    const std::vector<float> pcm = MakeSignal(inputRate, channels, 1.0, 440, 660);
    const QString input = path(QStringLiteral("rate.wav"));
    const QString output = path(QStringLiteral("rate.mp3"));
    QFile::remove(output);
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, inputRate, channels, pcm));

    const Run run = RunEncoder({input, output, "-br", QString::number(kbps * 1000)});
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const Decoded decoded = Decode(output);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.rate, long(inputRate == 32000 || inputRate == 48000 ? inputRate : 44100));
    QCOMPARE(decoded.channels, channels);
    // Both counts are compared at the output rate. One second at 8000 Hz is 8000 frames and should
    // come out as about 44100.
    const double expectedFrames =
        double(pcm.size() / size_t(channels)) * double(decoded.rate) / inputRate;
    // Without an info frame (none fits a 32 kbps frame) the decoder cannot trim the encoder's
    // delay of 576 samples and the padding of the last frame.
    const double extra = double(decoded.sampleFrames()) - expectedFrames;
    // Looks at the file itself to choose the limits, because whether the info frame fits depends
    // on the rate, the channels and the bit rate together.
    if (InfoFrame(ReadBytes(output)).contains("Info"))
        QVERIFY2(std::abs(extra) <= 1152, qPrintable(QString::number(extra)));
    else
        QVERIFY2(extra >= 0 && extra <= 576 + 2 * 1152, qPrintable(QString::number(extra)));
    for (int c = 0; c < channels; ++c) {
        // Giving each channel its own tone also shows that the channels are neither swapped nor
        // mixed.
        QCOMPARE(DominantFrequency(decoded, c), c == 0 ? 440.0 : 660.0);
        // The tone's amplitude of 0.5 is an RMS level of -9 dBFS; even 32 kbps keeps it.
        const double level = 20 * std::log10(MiddleRms(decoded, c) / 32768.0);
        // A sine of amplitude 0.5 has an RMS of 0.3536, which is -9.03 dB against full scale. The
        // limit of 1 dB leaves room for coding loss but would catch a gain error of a factor of
        // two, which is 6 dB.
        QVERIFY2(std::abs(level - -9.03) < 1.0, qPrintable(QString::number(level)));
    }
}

void TestL3enc::infoTagsBecomeId3v2()
{
    const QString input = path(QStringLiteral("tagged.wav"));
    const QString output = path(QStringLiteral("tagged.mp3"));
    const std::vector<float> pcm = MakeSignal(44100, 2, 1.0, 440, 440);
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, pcm,
                       {{SF_STR_TITLE, "Tïtle of the sóng"},
                        {SF_STR_ARTIST, "Artist"},
                        {SF_STR_ALBUM, "Album"},
                        {SF_STR_DATE, "2021-03-04"},
                        {SF_STR_COMMENT, "A comment"},
                        {SF_STR_TRACKNUMBER, "7"}}));

    const Run run = RunEncoder({input, output});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const Decoded decoded = Decode(output);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.id3v2.value("TIT2"), QByteArray("Tïtle of the sóng"));
    QCOMPARE(decoded.id3v2.value("TPE1"), QByteArray("Artist"));
    QCOMPARE(decoded.id3v2.value("TALB"), QByteArray("Album"));
    // The input carries a full date, but TYER holds a year of four digits, so the month and day
    // have to be dropped.
    QCOMPARE(decoded.id3v2.value("TYER"), QByteArray("2021"));
    QCOMPARE(decoded.id3v2.value("COMM"), QByteArray("A comment"));
    QCOMPARE(decoded.id3v2.value("TRCK"), QByteArray("7"));
    // The tag must not add to the decoded sound. Dividing by 2 turns the number of interleaved
    // stereo samples into frames.
    QCOMPARE(decoded.sampleFrames(), pcm.size() / 2);
}

// A tagged FLAC, WAV or AIFF: every field and the front cover reach the MP3, in front of frames
// that are the very bytes of the untagged input's, info frame included (its music length and
// CRC count the audio alone); every thread count writes the bytes of -threads 1.
void TestL3enc::taggersTagsAndCoverBecomeId3v2_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("format");
    QTest::newRow("FLAC") << "FLAC" << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    QTest::newRow("WAV with an id3 chunk") << "WAV" << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QTest::newRow("AIFF") << "AIFF" << int(SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
}

void TestL3enc::taggersTagsAndCoverBecomeId3v2()
{
    QFETCH(QString, kind);
    QFETCH(int, format);
    const QString plain = path("plain." + kind.toLower());
    const QString tagged = path("tagged." + kind.toLower());
    // Long enough for the parallel path.
    const std::vector<float> pcm = MakeSignal(44100, 2, 25.0, 440, 660);
    // The two files hold the same sound and differ only in the tags added next, so any difference
    // in the MP3 frames would come from the tags.
    QVERIFY(WriteAudio(plain, format, 44100, 2, pcm));
    QVERIFY(WriteAudio(tagged, format, 44100, 2, pcm));
    QVERIFY(TagAsATaggerDoes(tagged, kind));

    QByteArray serial;
    // "1" has to stay first, because its output is the reference for the later thread counts;
    // before that, serial is empty.
    for (const QString threads : {"1", "2", "8"}) {
        const QString output = path(kind + "-" + threads + ".mp3");
        const Run run = RunEncoder({tagged, output, "-threads", threads});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const Decoded decoded = Decode(output);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        for (const auto& [frame, text] : Id3v2Frames)
            QCOMPARE(decoded.id3v2.value(frame), QByteArray(text));
        // Exactly one picture is expected, also for the FLAC that holds two, so the back cover
        // must not come along.
        QCOMPARE(decoded.pictures.size(), 1);
        QCOMPARE(decoded.pictures[0].type, int(mpg123_id3_pic_front_cover));
        QCOMPARE(decoded.pictures[0].mimeType, QByteArray("image/png"));
        QCOMPARE(decoded.pictures[0].data, CoverBytes);
        QCOMPARE(decoded.sampleFrames(), pcm.size() / 2);
        const QByteArray bytes = ReadBytes(output);
        if (threads == "1")
            serial = bytes;
        else
            QVERIFY2(bytes == serial, qPrintable("-threads " + threads));
    }
    const QString untagged = path(kind + "-plain.mp3");
    const Run run = RunEncoder({plain, untagged, "-threads", "1"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray audio = ReadBytes(untagged);
    QCOMPARE(Id3v2Size(audio), 0);
    // A tag with the whole cover in it must be longer than the cover's 3008 bytes. This makes sure
    // that the comparison below really cuts a tag off.
    QVERIFY(Id3v2Size(serial) > CoverBytes.size());
    QVERIFY(serial.mid(Id3v2Size(serial)) == audio);
}

void TestL3enc::rawByteOrder_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("stereo") << 2 << QStringList();
    // Headerless input does not say how many channels it has. The switch makes the encoder read it
    // as mono; without it, the samples are taken as stereo pairs.
    QTest::newRow("mono") << 1 << QStringList{"-mod", "2"};
}

void TestL3enc::rawByteOrder()
{
    QFETCH(int, channels);
    QFETCH(QStringList, switches);
    const std::vector<float> pcm = MakeSignal(44100, channels, 2.0, 440, 660);
    const QString little = path(QStringLiteral("little.pcm"));
    const QString big = path(QStringLiteral("big.pcm"));
    QVERIFY(WriteBytes(little, RawPcm(pcm, false)));
    QVERIFY(WriteBytes(big, RawPcm(pcm, true)));

    const QString fromLittle = path(QStringLiteral("little.mp3"));
    const QString fromBig = path(QStringLiteral("big.mp3"));
    const QString bigUnswapped = path(QStringLiteral("big-unswapped.mp3"));
    QCOMPARE(RunEncoder(QStringList{little, fromLittle} + switches).exitCode, 0);
    const Run swapped = RunEncoder(QStringList{big, fromBig, "-tfs"} + switches);
    QCOMPARE(swapped.exitCode, 0);
    QVERIFY(swapped.err.isEmpty());
    // Encodes the big-endian file without the switch as a counter-check. The run still succeeds,
    // because raw data has no header that could reveal the wrong order.
    QCOMPARE(RunEncoder(QStringList{big, bigUnswapped} + switches).exitCode, 0);

    const Decoded a = Decode(fromLittle);
    const Decoded b = Decode(fromBig);
    QVERIFY(a.error.isEmpty() && b.error.isEmpty());
    QCOMPARE(a.channels, channels);
    QCOMPARE(a.sampleFrames(), pcm.size() / size_t(channels));
    QCOMPARE(DominantFrequency(a, 0), 440.0);
    QVERIFY(a.pcm == b.pcm);
    // Read in the wrong order, a sample of 0x4000 turns into 0x0040, or 64 instead of 16384. If
    // this output matched as well, the equality above would prove nothing about the switch.
    QVERIFY(Decode(bigUnswapped).pcm != a.pcm);
}

void TestL3enc::swapSwitchOnRecognisedInputIsANote()
{
    const QString input = path(QStringLiteral("note.wav"));
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSignal(44100, 2, 1.0, 440, 660)));
    const QString plain = path(QStringLiteral("note-plain.mp3"));
    const QString swapped = path(QStringLiteral("note-tfs.mp3"));
    QCOMPARE(RunEncoder({input, plain}).exitCode, 0);
    const Run run = RunEncoder({input, swapped, "-tfs"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.errIsOneLine(), run.err.constData());
    QVERIFY(run.err.contains("-tfs"));
    // The switch is reported but has no effect on input with a header, so both files have to be
    // the same byte for byte.
    QCOMPARE(ReadBytes(swapped), ReadBytes(plain));
}

void TestL3enc::recognisedFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // Tells whether the -wav switch accepts the format. RF64 and the extensible form count as WAV
    // here; AIFF and FLAC do not, although both are encoded without the switch.
    QTest::addColumn<bool>("riffWave");

    QTest::newRow("24-bit WAV") << "f24.wav" << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << 44100 << 2
                                << true;
    QTest::newRow("float WAV") << "float.wav" << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 44100 << 2
                               << true;
    QTest::newRow("48 kHz mono WAV")
        << "mono48.wav" << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 48000 << 1 << true;
    QTest::newRow("8-bit extensible WAV")
        << "u8.wav" << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_U8) << 44100 << 2 << true;
    QTest::newRow("RF64") << "rf64.wav" << (SF_FORMAT_RF64 | SF_FORMAT_PCM_16) << 44100 << 2
                          << true;
    QTest::newRow("AIFF") << "tone.aiff" << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << 44100 << 2
                          << false;
    QTest::newRow("FLAC") << "tone.flac" << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 44100 << 2
                          << false;
}

void TestL3enc::recognisedFormats()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(bool, riffWave);
    const std::vector<float> pcm = MakeSignal(rate, channels, 2.0, 440, 660);
    const QString input = path(name);
    const QString output = path(name + ".mp3");
    QVERIFY(WriteAudio(input, format, rate, channels, pcm));

    // The header decides, whatever the raw-input switches say.
    const Run run = RunEncoder({input, output, "-mod", "2"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const Decoded decoded = Decode(output);
    QVERIFY(decoded.error.isEmpty());
    QCOMPARE(decoded.rate, long(rate));
    // If the header were ignored and the stereo data read as mono, there would be twice as many
    // frames.
    QCOMPARE(decoded.sampleFrames(), pcm.size() / size_t(channels));
    // The tone is checked for mono input only. With -mod 2 a stereo file is mixed down, and 440
    // and 660 Hz then stand side by side with no clear strongest one.
    if (channels == 1)
        QCOMPARE(DominantFrequency(decoded, 0), 440.0);

    const QString stereo = path(name + ".stereo.mp3");
    const Run wav = RunEncoder({input, stereo, "-wav"});
    if (riffWave) {
        QCOMPARE(wav.exitCode, 0);
        const Decoded both = Decode(stereo);
        QCOMPARE(DominantFrequency(both, 0), 440.0);
        if (channels == 2)
            QCOMPARE(DominantFrequency(both, 1), 660.0);
    } else {
        checkFailure(wav, 1, input);
        QVERIFY(!QFile::exists(stereo));
    }
}

void TestL3enc::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    QTest::newRow("-h") << QStringList{"-h"} << 0 << QByteArray("usage: l3enc INPUT OUTPUT");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("-br BPS");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("l3enc ");
    QTest::newRow("nothing") << QStringList() << 2 << QByteArray("missing INPUT");
    // No test creates in.wav in the shared folder, and a missing input gives exit code 1. The
    // expected code 2 thus shows that the command line is judged before the input is opened.
    QTest::newRow("no OUTPUT") << QStringList{path("in.wav")} << 2 << QByteArray("missing OUTPUT");
    QTest::newRow("switch for OUTPUT")
        << QStringList{path("in.wav"), "-crc"} << 2 << QByteArray("missing OUTPUT");
    QTest::newRow("switch where OUTPUT belongs")
        << QStringList{path("in.wav"), "-crc", path("out.mp3")} << 2
        << QByteArray("switch -crc comes where OUTPUT belongs");
    QTest::newRow("switches before INPUT")
        << QStringList{"-br", "128000", path("in.wav"), path("out.mp3")} << 2
        << QByteArray("switch -br comes before INPUT: INPUT and OUTPUT come first");
    QTest::newRow("unknown switch")
        << QStringList{path("in.wav"), path("out.mp3"), "-q"} << 2 << QByteArray("'-q'");
    QTest::newRow("-br without value")
        << QStringList{path("in.wav"), path("out.mp3"), "-br"} << 2 << QByteArray("-br");
    // The switch takes bits per second, so 128000 is a valid value and 128 is not.
    QTest::newRow("-br in kbps") << QStringList{path("in.wav"), path("out.mp3"), "-br", "128"} << 2
                                 << QByteArray("'128'");
    // 144 kbps exists in Layer III for the low sampling rates of MPEG-2, but not for MPEG-1, which
    // is what the encoder writes.
    QTest::newRow("-br not a layer III rate")
        << QStringList{path("in.wav"), path("out.mp3"), "-br", "144000"} << 2
        << QByteArray("'144000'");
    QTest::newRow("-br not a number")
        << QStringList{path("in.wav"), path("out.mp3"), "-br", "fast"} << 2 << QByteArray("'fast'");
    QTest::newRow("-mod 1") << QStringList{path("in.wav"), path("out.mp3"), "-mod", "1"} << 2
                            << QByteArray("'1'");
    QTest::newRow("third path") << QStringList{path("in.wav"), path("out.mp3"), path("more.mp3")}
                                << 2 << QFile::encodeName(path("more.mp3"));
}

void TestL3enc::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    const Run run = RunEncoder(args);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    // Help that was asked for goes to stdout with stderr empty. A usage error is one line on
    // stderr that also points to --help, and it must not create the output file.
    if (exitCode == 0) {
        QVERIFY(run.err.isEmpty());
        QVERIFY2(run.out.contains(says), run.out.constData());
    } else {
        QVERIFY2(run.errIsOneLine(), run.err.constData());
        QVERIFY2(run.err.contains(says), run.err.constData());
        QVERIFY(run.err.contains("--help"));
        QVERIFY(!QFile::exists(path("out.mp3")));
    }
}

namespace {
// One value for each way a run can be refused. A new value needs a row in badInput_data() and a
// case in badInput() that prepares its files.
enum class Bad {
    Missing,
    Empty,
    TruncatedHeader,
    TruncatedData,
    RandomWithWavSwitch,
    RandomNamedWav,
    RawWithWavSwitch,
    AiffNamedWav,
    UnknownCodec,
    Directory,
    SixChannels,
    WrappingListEntry,
    WrappingListEntryRifx,
    WrappingListEntryAfterRf64Data,
    WrappingEntryPastTheEnd,
    OutputIsInput,
    OutputIsHardLinkToInput,
    OutputFolderCannotBeMade,
    OutputIsDirectory,
};
}
// Makes the enum known to Qt's type system so that it can be a test column. The macro has to stand
// outside the unnamed namespace and before the first use in addColumn.
Q_DECLARE_METATYPE(Bad)

void TestL3enc::badInput_data()
{
    QTest::addColumn<Bad>("bad");
    // Code 1 stands for an input that cannot be used, including one that is also the output, and 3
    // for an output that cannot be written. Code 2 is kept for the command line and is tested in
    // usage().
    QTest::addColumn<int>("exitCode");
    QTest::newRow("missing file") << Bad::Missing << 1;
    QTest::newRow("empty file") << Bad::Empty << 1;
    QTest::newRow("truncated RIFF header") << Bad::TruncatedHeader << 1;
    QTest::newRow("WAV cut short in its data") << Bad::TruncatedData << 1;
    QTest::newRow("random bytes with -wav") << Bad::RandomWithWavSwitch << 1;
    QTest::newRow("random bytes named x.wav") << Bad::RandomNamedWav << 1;
    QTest::newRow("raw PCM with -wav") << Bad::RawWithWavSwitch << 1;
    QTest::newRow("AIFF named x.wav") << Bad::AiffNamedWav << 1;
    QTest::newRow("WAV with a codec libsndfile lacks") << Bad::UnknownCodec << 1;
    QTest::newRow("a directory") << Bad::Directory << 1;
    QTest::newRow("6-channel WAV") << Bad::SixChannels << 1;
    // libsndfile 1.2 reads these for ever.
    QTest::newRow("LIST entry of a wrapping size") << Bad::WrappingListEntry << 1;
    QTest::newRow("the same in RIFX") << Bad::WrappingListEntryRifx << 1;
    QTest::newRow("the same after RF64 data") << Bad::WrappingListEntryAfterRf64Data << 1;
    QTest::newRow("the same in an INFO chunk declared past the end")
        << Bad::WrappingEntryPastTheEnd << 1;
    QTest::newRow("OUTPUT equal to INPUT") << Bad::OutputIsInput << 1;
    QTest::newRow("OUTPUT a hard link to INPUT") << Bad::OutputIsHardLinkToInput << 1;
    QTest::newRow("output folder that cannot be made") << Bad::OutputFolderCannotBeMade << 3;
    QTest::newRow("OUTPUT is a directory") << Bad::OutputIsDirectory << 3;
}

void TestL3enc::badInput()
{
    QFETCH(Bad, bad);
    QFETCH(int, exitCode);
    // A folder for each row, so that the search for leftover *.part files sees nothing from other
    // rows or tests.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // This default file does not exist until a case writes it. A case that forgets to do so would
    // still see exit code 1, for a missing file, and the row would pass for the wrong reason.
    QString input = dir.filePath("in.pcm");
    QString output = dir.filePath("out.mp3");
    QStringList switches;
    // The file the error message has to name. It is a copy, so a case that changes the input has
    // to set it again.
    QString named = input;
    // True while the output path is an ordinary free name, so the run can be repeated with an
    // earlier result in place. It is false where that path is itself the subject: the input, a
    // directory, or a place below a regular file.
    bool outputMayExist = true;

    const std::vector<float> tone = MakeSignal(44100, 2, 1.0, 440, 660);
    const QString wav = dir.filePath("good.wav");
    QVERIFY(WriteAudio(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone));
    switch (bad) {
    case Bad::Missing:
        input = dir.filePath("missing.wav");
        named = input;
        break;
    case Bad::Empty:
        QVERIFY(WriteBytes(input, QByteArray()));
        break;
    case Bad::TruncatedHeader:
        input = dir.filePath("cut.wav");
        named = input;
        // The cut falls inside the 'fmt ' chunk: 12 bytes of RIFF header, 8 of chunk header and 10
        // of the 16 bytes of format data.
        QVERIFY(WriteBytes(input, ReadBytes(wav).left(30)));
        break;
    case Bad::TruncatedData:
        input = dir.filePath("cut.wav");
        named = input;
        // One second of 16-bit stereo is 176400 bytes, so the header promises more than the file
        // holds. The encoder has to refuse it instead of writing a shortened MP3.
        QVERIFY(WriteBytes(input, ReadBytes(wav).left(100000)));
        break;
    case Bad::RandomWithWavSwitch:
        // Without a header and a WAV name such bytes would pass as raw PCM. The switch demands a
        // WAV file, and so does the name ending in the next case.
        QVERIFY(WriteBytes(input, RandomBytes(50000)));
        switches << "-wav";
        break;
    case Bad::RandomNamedWav:
        input = dir.filePath("x.wav");
        named = input;
        QVERIFY(WriteBytes(input, RandomBytes(50000)));
        break;
    case Bad::RawWithWavSwitch:
        QVERIFY(WriteBytes(input, RawPcm(tone, false)));
        switches << "-wav";
        break;
    case Bad::AiffNamedWav:
        // The same kind of file is accepted under the name tone.aiff. The ending in capitals shows
        // that the name is matched without regard to case.
        input = dir.filePath("x.WAV");
        named = input;
        QVERIFY(WriteAudio(input, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, tone));
        break;
    case Bad::UnknownCodec: {
        // A well-formed RIFF/WAVE file whose format tag (AC-3) libsndfile cannot decode.
        QByteArray bytes = ReadBytes(wav);
        // Makes sure that the format tag is where the next lines overwrite it: the chunk starts at
        // 12 and has 8 bytes of header, so its data begins at 20.
        QVERIFY(bytes.mid(12, 4) == "fmt ");
        bytes[20] = char(0x00);
        bytes[21] = char(0x20);
        input = dir.filePath("ac3.wav");
        named = input;
        QVERIFY(WriteBytes(input, bytes));
        break;
    }
    case Bad::Directory:
        input = dir.filePath("folder.wav");
        named = input;
        QVERIFY(QDir().mkpath(input));
        break;
    case Bad::SixChannels:
        input = dir.filePath("six.wav");
        named = input;
        QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 6,
                           std::vector<float>(6 * 4410, 0.1f)));
        break;
    case Bad::WrappingListEntry:
    case Bad::WrappingListEntryRifx:
    case Bad::WrappingListEntryAfterRf64Data: {
        const QByteArray magic = bad == Bad::WrappingListEntry       ? "RIFF"
                                 : bad == Bad::WrappingListEntryRifx ? "RIFX"
                                                                     : "RF64";
        input = dir.filePath("list.wav");
        named = input;
        QVERIFY(WriteBytes(
            input, WavWithWrappingListEntry(magic, bad == Bad::WrappingListEntryAfterRf64Data)));
        break;
    }
    case Bad::WrappingEntryPastTheEnd:
        // 28 bytes found by the fuzzer: the INFO chunk declares 671 MB, its one entry -8 bytes.
        input = dir.filePath("info.wav");
        named = input;
        QVERIFY(WriteBytes(input, QByteArray::fromHex("52494658000000bf57415645494e464f"
                                                      "280020feff0200f7fffffff8")));
        break;
    case Bad::OutputIsInput:
        input = wav;
        // The extra "./" makes the two paths differ as text although they lead to the same file,
        // so comparing the strings would not be enough.
        output = dir.filePath("./good.wav");
        named = input;
        outputMayExist = false;
        break;
    case Bad::OutputIsHardLinkToInput:
        input = wav;
        named = input;
        // Two names for one file, with nothing in the paths to show it. Only the identity of the
        // file, such as its device and inode, tells that writing the output would destroy the
        // input.
        QCOMPARE(::link(QFile::encodeName(wav).constData(), QFile::encodeName(output).constData()),
                 0);
        outputMayExist = false;
        break;
    case Bad::OutputFolderCannotBeMade:
        // Under a regular file: the message names the folder that could not be made.
        input = wav;
        // No folder can be made below a regular file, whatever the user's rights, so this also
        // fails when the tests run as root.
        QVERIFY(WriteBytes(dir.filePath("plain"), "a file"));
        output = dir.filePath("plain/sub/out.mp3");
        named = dir.filePath("plain/sub");
        outputMayExist = false;
        break;
    case Bad::OutputIsDirectory:
        input = wav;
        QVERIFY(QDir().mkpath(output));
        named = output;
        outputMayExist = false;
        break;
    }

    // Read after the case has prepared its files and compared after the run. This matters most
    // where the output is the input under another name.
    const QByteArray inputBefore = ReadBytes(input);
    const Run first = RunEncoder(QStringList{input, output} + switches);
    checkFailure(first, exitCode, named);
    if (outputMayExist)
        QVERIFY(!QFile::exists(output));
    // Hidden files are included because a partial file whose name begins with a dot would
    // otherwise be overlooked.
    QVERIFY(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    QCOMPARE(ReadBytes(input), inputBefore);

    // The first run showed that a refused run creates no output. The second shows that it does not
    // touch one that is already there either.
    if (outputMayExist) {
        const QByteArray previous("an earlier result that must survive");
        QVERIFY(WriteBytes(output, previous));
        const Run second = RunEncoder(QStringList{input, output} + switches);
        checkFailure(second, exitCode, named);
        QCOMPARE(ReadBytes(output), previous);
        QVERIFY(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

void TestL3enc::writeFailureLeavesNothing()
{
    // A file size limit stands in for a full disk: writes fail with EFBIG instead of ENOSPC.
    const QString input = path(QStringLiteral("big.wav"));
    const QString output = path(QStringLiteral("limited.mp3"));
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSignal(44100, 2, 5.0, 440, 660)));
    const QByteArray previous("an earlier result that must survive");
    QVERIFY(WriteBytes(output, previous));
    const Run run = RunEncoder({input, output, "-br", "320000"}, [] {
        // Five seconds at 320 kbps are 200000 bytes, about three times the limit of 65536, so
        // writing fails part way through. Going over the limit also raises SIGXFSZ, which ends a
        // process by default; the check for a normal exit means the encoder must outlive it and
        // report the error.
        const rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    checkFailure(run, 3, output);
    QCOMPARE(ReadBytes(output), previous);
    QVERIFY(PartFilesOf(output).isEmpty());
}

// A missing output folder is made with its parents, their mode from the umask.
void TestL3enc::missingFolderIsMade()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath("in.wav");
    QVERIFY(WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSignal(44100, 2, 1.0, 440, 660)));
    const QString output = dir.filePath("a/b/c/out.mp3");
    // The umask is set here so that the expected mode does not depend on the one the tests were
    // started with.
    const Run run = RunEncoder({input, output}, [] { ::umask(027); });
    QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
    QVERIFY(QFileInfo(output).size() > 0);
    for (const char* folder : {"a", "a/b", "a/b/c"}) {
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(folder)).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // 0777 without the bits in 027 is 0750. The parents are checked as well as the last
        // folder, since each one is made on the way.
        QCOMPARE(st.st_mode & 07777, mode_t(0750));
    }
    // The output must be the only entry, so a partial file under any name, hidden or not, would be
    // noticed.
    QCOMPARE(QDir(dir.filePath("a/b/c"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"out.mp3"});
}

void TestL3enc::samplesBeyondFullScaleAreMended_data()
{
    QTest::addColumn<QString>("threads");
    QTest::newRow("serial") << "1";
    // The test asks for proof that more than one thread took the parallel path, so this row exists
    // only where the build has that path.
    if (WAVQUILL_PARALLEL)
        QTest::newRow("parallel") << "4";
}

// A float WAV with NaN, infinities and huge samples (libmp3lame asserts on them) is encoded as
// the same file with silence and full scale in their places, and one line says how many there
// were; on the parallel path, too, whose segments read overlapping stretches.
void TestL3enc::samplesBeyondFullScaleAreMended()
{
    QFETCH(QString, threads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<float> bad = MakeSignal(44100, 2, 30.0, 440, 660);
    std::vector<float> mended = bad;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Pairs of a time in seconds and the value placed there. The times have to give eight
    // different samples inside the 30 seconds, because the message is checked for exactly 8. 7.5
    // and 7.5001 give frames 330750 and 330754, so two faults lie close together.
    const std::pair<double, float> faults[] = {{0.5, nan},  {7.5, inf},   {7.5001, -inf},
                                               {14.9, nan}, {15.1, 1e9f}, {22.4, -2.5f},
                                               {22.6, nan}, {29.9, inf}};
    for (size_t i = 0; i < std::size(faults); ++i) {
        // Turns the time into an index of the interleaved samples, with i % 2 alternating the
        // channel. The second fault lands on 330750 * 2 + 1 = 661501, in the right channel.
        const auto at = size_t(faults[i].first * 44100) * 2 + i % 2;
        bad[at] = faults[i].second;
        // NaN has no sign or size to keep and becomes silence. All other faults become full scale
        // with their own sign, so -2.5 turns into -1 and 1e9 into 1.
        mended[at] = std::isnan(faults[i].second) ? 0.0f : std::copysign(1.0f, faults[i].second);
    }
    const QString badWav = dir.filePath("bad.wav"), mendedWav = dir.filePath("mended.wav");
    QVERIFY(WriteAudio(badWav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, bad));
    QVERIFY(WriteAudio(mendedWav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, mended));

    const QString joins = dir.filePath("joins.txt");
    qputenv("L3ENC_JOIN_STATISTICS", QFile::encodeName(joins));
    const Run run = RunEncoder({badWav, dir.filePath("bad.mp3"), "-threads", threads});
    // Taken back before the first check, because a failing check returns at once and would leave
    // the variable set for the runs that follow.
    qunsetenv("L3ENC_JOIN_STATISTICS");
    QVERIFY2(run.exitCode == 0 && run.status == QProcess::NormalExit, run.err.constData());
    QVERIFY2(run.errIsOneLine(), run.err.constData());
    QVERIFY2(run.err.contains(QFile::encodeName(badWav) + ": 8 samples mended"),
             run.err.constData());
    // The encoder writes this file when it joins segments. Without the check, the parallel row
    // could pass on a run that had quietly gone the serial way.
    QCOMPARE(QFileInfo::exists(joins), threads != "1"); // the parallel path was taken

    // The reference is made with one thread in both rows, so the parallel row also shows that
    // splitting the work does not change the sound.
    const Run reference = RunEncoder({mendedWav, dir.filePath("mended.mp3"), "-threads", "1"});
    QVERIFY2(reference.exitCode == 0 && reference.err.isEmpty(), reference.err.constData());
    const Decoded got = Decode(dir.filePath("bad.mp3"), true);
    const Decoded expected = Decode(dir.filePath("mended.mp3"));
    QVERIFY2(got.error.isEmpty() && got.warnings.isEmpty(), got.warnings.constData());
    QCOMPARE(got.sampleFrames(), expected.sampleFrames());
    QVERIFY(got.pcm == expected.pcm);
}

void TestL3enc::dataBeforeFmt_data()
{
    QTest::addColumn<QString>("threads");
    QTest::addColumn<bool>("brokenFormat");
    QTest::newRow("serial") << "1" << false;
    QTest::newRow("parallel") << "4" << false;
    QTest::newRow("an undecodable format after the data") << "1" << true;
}

// A WAV file whose 'data' chunk comes before its 'fmt ' chunk (ffmpeg writes and reads such
// files; libsndfile reads neither) is encoded like the same file in the usual order.
void TestL3enc::dataBeforeFmt()
{
    QFETCH(QString, threads);
    QFETCH(bool, brokenFormat);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString usual = dir.filePath("usual.wav"), swapped = dir.filePath("swapped.wav");
    QVERIFY(WriteAudio(usual, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                       MakeSignal(44100, 2, 30.0, 440, 660)));
    const QByteArray bytes = ReadBytes(usual);
    QCOMPARE(bytes.mid(12, 4), QByteArray("fmt "));
    // The chunk starts at 12, its size is stored at 16 and its data begins at 20. With the usual
    // 16 bytes of format data it ends at 36.
    const qsizetype fmtEnd = 20 + qsizetype(qFromLittleEndian<quint32>(bytes.constData() + 16));
    QByteArray format = bytes.mid(12, fmtEnd - 12);
    if (brokenFormat)
        format[8] = char(0x77); // no format tag libsndfile knows
    // Moves the whole chunk to the end and leaves every other byte as it was. The total length
    // does not change, so the size in the RIFF header stays right.
    QVERIFY(WriteBytes(swapped, bytes.left(12) + bytes.mid(fmtEnd) + format));

    const Run run = RunEncoder({swapped, dir.filePath("swapped.mp3"), "-threads", threads});
    if (brokenFormat) {
        checkFailure(run, 1, swapped);
        // The message has to mention the unusual order as well. There is no MP3 to compare, so the
        // row ends here.
        QVERIFY2(run.err.contains("its 'fmt ' chunk comes after its 'data' chunk"),
                 run.err.constData());
        return;
    }
    QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
    const Run reference = RunEncoder({usual, dir.filePath("usual.mp3"), "-threads", threads});
    QVERIFY2(reference.exitCode == 0, reference.err.constData());
    // The order of the chunks must leave no trace in the result. Both runs use the same number of
    // threads, so the files can be compared byte for byte.
    QCOMPARE(ReadBytes(dir.filePath("swapped.mp3")), ReadBytes(dir.filePath("usual.mp3")));
}

void TestL3enc::signalLeavesNothing_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestL3enc::signalLeavesNothing()
{
    QFETCH(int, signalNumber);
    // Hours of raw silence in a sparse file: long enough to be caught mid-encode, no disk used.
    const QString input = path(QStringLiteral("long.pcm"));
    // The rows share the input, so the first one makes it and the others find it.
    if (!QFile::exists(input)) {
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 2 GiB at 176400 bytes a second is about 12170 seconds, or nearly three and a half hours
        // of sound. The cast comes before the shift because the result does not fit a 32-bit int.
        QVERIFY(file.resize(qint64(2) << 30));
    }
    const QString output = path(QStringLiteral("interrupted.mp3"));
    const QByteArray previous("an earlier result that must survive");
    QVERIFY(WriteBytes(output, previous));

    QProcess process;
    // Started directly and not through RunEncoder, because the test needs the process id while the
    // encoder is still running. If a check below returns early, the destructor of QProcess kills
    // the encoder.
    process.start(kEncoder, {input, output});
    QVERIFY(process.waitForStarted());
    // Waits until some output has been written, since a signal sent earlier would find no partial
    // file to remove and the test would show nothing.
    QTRY_VERIFY_WITH_TIMEOUT(BytesBeingWritten(process.processId()) > 0, 20000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    QVERIFY(process.waitForFinished(20000));
    // QProcess reports CrashExit when a signal ended the process. The encoder therefore has to
    // remove its partial file, print its line and then still die of the signal, so that its parent
    // can see the cause.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains(QFile::encodeName(output)), err.constData());
    QVERIFY(PartFilesOf(output).isEmpty());
    // The earlier result is unchanged, so the unfinished sound was not written to the output's own
    // name.
    QCOMPARE(ReadBytes(output), previous);
}

// Builds main() around a QCoreApplication, which is enough for QProcess and needs no display. The
// include below is needed because the class with Q_OBJECT is declared in a source file and not in
// a header.
QTEST_GUILESS_MAIN(TestL3enc)
#include "tst_l3enc.moc"
