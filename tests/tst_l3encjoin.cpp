// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of l3enc's parallel path that are pure functions, on frames l3enc recorded: the plan
// and the work sharing, the join search and patch, and the stream writer.

#include "L3encRun.h"
#include "Mp3Decoder.h"
#include "TestSupport.h"

#include "tools/l3enc/JoinSearch.h"
#include "tools/l3enc/LameState.h"
#include "tools/l3enc/Mp3Frames.h"
#include "tools/l3enc/PartFile.h"
#include "tools/l3enc/SegmentPlan.h"
#include "tools/l3enc/StreamWriter.h"
#include "tools/l3enc/UsableCores.h"

#include <QTemporaryDir>
#include <QtTest>

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kCut = 294; // where the second encoder starts, a multiple of 49

// Plucked chords over noise under a tremolo, 20 s.
std::vector<float> Music(int seconds)
{
    std::vector<float> pcm(size_t(kRate * seconds) * 2);
    std::uint32_t seed = 77;
    const double chords[4] = {196, 246.9, 293.7, 392};
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = double(i) / kRate;
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double white = double(seed >> 8) / double(1 << 23) - 1;
            const double pluck = std::fmod(t, 0.4);
            const double hz = chords[int(t / 0.4) % 4] * (c == 0 ? 1.0 : 1.5);
            pcm[i * 2 + size_t(c)] =
                float(0.3 * std::exp(-pluck * 5) * std::sin(2 * M_PI * hz * pluck) +
                      0.05 * white * (0.5 + 0.5 * std::sin(2 * M_PI * 2 * t)));
        }
    }
    return pcm;
}

// Zeroes every bit of a stream's main data areas that is no frame's main data (the ancillary
// bits), so that streams of encoders in either phase of those bits compare.
class StuffingEraser
{
public:
    void push(Mp3Frame frame);
    void finish();
    std::vector<Mp3Frame> take();

private:
    void zero(std::int64_t from, std::int64_t to);

    std::deque<Mp3Frame> m_open;
    std::vector<Mp3Frame> m_final;
    std::int64_t m_dataEnd = 0;
};

void StuffingEraser::zero(std::int64_t from, std::int64_t to)
{
    for (Mp3Frame& f : m_open) {
        const std::int64_t lo = std::max(from, f.areaStart);
        const std::int64_t hi = std::min(to, f.areaStart + f.areaSize());
        if (lo < hi)
            std::fill_n(f.bytes.begin() + f.sideInfoEnd + (lo - f.areaStart), hi - lo, 0);
    }
}

void StuffingEraser::push(Mp3Frame frame)
{
    m_open.push_back(std::move(frame));
    const Mp3Frame& f = m_open.back();
    // Between the data of the frame before and this one's; then the bits after its data in its
    // last byte. A frame's data lies in its own area and those before it.
    zero(m_dataEnd, f.dataStart());
    const int rest = f.mainDataBits % 8;
    if (rest > 0) {
        const std::int64_t last = f.dataStart() + f.mainDataBits / 8;
        for (Mp3Frame& g : m_open) {
            if (last >= g.areaStart && last < g.areaStart + g.areaSize())
                g.bytes[size_t(g.sideInfoEnd + (last - g.areaStart))] &=
                    static_cast<unsigned char>(0xFF00 >> rest);
        }
    }
    m_dataEnd = std::max(m_dataEnd, f.dataEnd());
    // Areas that end before this frame's data starts hold no later frame's data.
    while (m_open.size() > 1 &&
           m_open.front().areaStart + m_open.front().areaSize() <= m_open.back().dataStart()) {
        m_final.push_back(std::move(m_open.front()));
        m_open.pop_front();
        m_final.back().crc = Crc16(m_final.back().bytes);
    }
}

void StuffingEraser::finish()
{
    if (!m_open.empty())
        zero(m_dataEnd, m_open.back().areaStart + m_open.back().areaSize());
    for (Mp3Frame& f : m_open) {
        f.crc = Crc16(f.bytes);
        m_final.push_back(std::move(f));
    }
    m_open.clear();
}

std::vector<Mp3Frame> StuffingEraser::take()
{
    std::vector<Mp3Frame> out;
    out.swap(m_final);
    return out;
}

// The frames of an l3enc stream after its info frame, numbered from `first`, each with its
// main data area placed over the stream's areas, as the encoder records them.
FrameRun Record(const QByteArray& mp3, std::int64_t first, bool erase)
{
    FrameRun run;
    run.first = first;
    StuffingEraser eraser;
    std::int64_t areaStart = 0;
    qsizetype at = 0;
    for (int k = 0; at + 4 <= mp3.size(); ++k) {
        const int size = Mp3FrameSize(reinterpret_cast<const unsigned char*>(mp3.constData() + at));
        if (size <= 0 || at + size > mp3.size())
            break;
        if (k > 0) {
            Mp3Frame frame;
            frame.bytes.assign(mp3.constData() + at, mp3.constData() + at + size);
            if (!ParseMp3Frame(frame))
                break;
            frame.areaStart = areaStart;
            areaStart += frame.areaSize();
            if (erase) {
                eraser.push(std::move(frame));
            } else {
                frame.crc = Crc16(frame.bytes);
                run.frames.push_back(std::move(frame));
            }
        }
        at += size;
    }
    if (erase) {
        eraser.finish();
        for (Mp3Frame& f : eraser.take())
            run.frames.push_back(std::move(f));
    }
    return run;
}

// States that differ from encoder to encoder before `meet`, and agree after it.
void GiveStates(FrameRun& run, std::int64_t meet, std::uint64_t own)
{
    std::vector<std::pair<bool, LameStateDigest>> states;
    for (std::int64_t n = run.first; n < run.last(); ++n) {
        LameStateDigest d{};
        d.hash[0] = std::uint64_t(n);
        d.hash[1] = n >= meet ? 0 : own;
        states.emplace_back(true, d);
    }
    run.addDigests(run.first, states);
}

QByteArray Bytes(const std::vector<Mp3Frame>& frames)
{
    QByteArray out;
    for (const Mp3Frame& f : frames)
        out.append(reinterpret_cast<const char*>(f.bytes.data()), qsizetype(f.bytes.size()));
    return out;
}

} // namespace

class TestL3encJoin : public QObject
{
    Q_OBJECT

private slots:
    void init() { FailOnAnyWarning(); }
    void initTestCase();

    void digestSeesEveryHashedByte();
    void coresCappedByTheCgroupQuota_data();
    void coresCappedByTheCgroupQuota();

    void planCutsAtEvenShares_data();
    void planCutsAtEvenShares();
    void splitTakesTheEndOfTheLastToFinish();
    void splitRefusesWhatDoesNotHelp();
    void digestsWhereAJoinCanFall_data();
    void digestsWhereAJoinCanFall();
    void sparseDigestsStillMeet();
    void joinWhereTheStatesMeet();
    void agreeingFramesAreNotEnough();
    void statesAgreeingBeforeDifferingFramesAreRefuted();
    void patchRefusesWhatDoesNotFit();
    void writerMakesTheInfoFrame();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QByteArray m_serial;      // the whole input, -threads 1
    QByteArray m_fresh;       // the input from frame kCut on, by an encoder of its own
    std::int64_t m_meet = -1; // the first frame from which on both encoders' frames agree
};

void TestL3encJoin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const std::vector<float> pcm = Music(20);
    QVERIFY(WriteAudio(path("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, pcm));
    const std::vector<float> tail(pcm.begin() + kCut * 1152 * 2, pcm.end());
    QVERIFY(WriteAudio(path("tail.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, tail));
    for (const QString& name : QStringList{"whole", "tail"}) {
        const Run run = RunEncoder({path(name + ".wav"), path(name + ".mp3"), "-threads", "1"});
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }
    m_serial = ReadBytes(path("whole.mp3"));
    m_fresh = ReadBytes(path("tail.mp3"));
    const FrameRun a = Record(m_serial, 0, false);
    const FrameRun b = Record(m_fresh, kCut, false);
    // The fresh encoder catches up: from some frame on it makes the serial frames.
    for (std::int64_t n = b.last() - 1; n > kCut && SameFrame(a, b, n); --n)
        m_meet = n;
    QVERIFY2(m_meet > kCut + 10 && m_meet < b.last() - 100, qPrintable(QString::number(m_meet)));
}

void TestL3encJoin::planCutsAtEvenShares_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("segments");
    QTest::newRow("20 s, 2 threads") << 20.0 << 2 << 2;
    QTest::newRow("20 s, 15 threads: no segment under 3 s") << 20.0 << 15 << 6;
    QTest::newRow("60 s, 15 threads: one per thread") << 60.0 << 15 << 15;
    QTest::newRow("4 min, 4 threads: three of 20 s each") << 240.0 << 4 << 12;
    QTest::newRow("60 min, 15 threads: none over 30 s") << 3600.0 << 15 << 135;
    QTest::newRow("60 s, 1 thread") << 60.0 << 1 << 2;
}

void TestL3encJoin::planCutsAtEvenShares()
{
    QFETCH(double, seconds);
    QFETCH(int, threads);
    QFETCH(int, segments);
    const auto frames = std::int64_t(seconds * kRate / 1152);
    const std::vector<std::int64_t> starts = PlanSegments(frames, kRate, threads);
    QCOMPARE(int(starts.size()), segments);
    QCOMPARE(starts.front(), std::int64_t(0));
    for (size_t k = 0; k < starts.size(); ++k) {
        QCOMPARE(starts[k] % kPaddingPeriod, std::int64_t(0));
        const std::int64_t end = k + 1 < starts.size() ? starts[k + 1] : frames;
        const double length = double(end - starts[k]) * 1152 / kRate;
        QVERIFY2(length >= 3.0 - 0.7 && length <= 30.0 + 0.7, qPrintable(QString::number(length)));
    }
    // The others run on past their ends: the last is longer by about that.
    if (starts.size() > 1) {
        const double others = double(starts.back()) / double(starts.size() - 1);
        QVERIFY2(double(frames - starts.back()) >= others + 20,
                 qPrintable(QString::number(frames - starts.back())));
    }
}

void TestL3encJoin::splitTakesTheEndOfTheLastToFinish()
{
    // The second segment is as long as the first but twice as slow: it finishes last.
    const std::vector<RunningSegment> running{{100, 1000, true, 0.001}, {1100, 2000, false, 0.002}};
    const std::optional<Split> split = ChooseSplit(running, 0.001, 0.0015);
    QVERIFY(split.has_value());
    QCOMPARE(split->victim, size_t(1));
    QCOMPARE(split->start % kPaddingPeriod, std::int64_t(0));
    QVERIFY(split->start > 1100 && split->start + kPaddingPeriod <= 2000);
    // The slow one keeps the smaller part: both finish together.
    QVERIFY2(split->start - 1100 < 2000 - split->start, qPrintable(QString::number(split->start)));
}

void TestL3encJoin::splitRefusesWhatDoesNotHelp()
{
    // Less than a padding period left anywhere.
    QVERIFY(!ChooseSplit({{100, 140, true, 0.001}, {200, 230, false, 0.001}}, 0.001, 0.001));
    // A new thread ten times as slow would finish after the one it relieves.
    QVERIFY(!ChooseSplit({{100, 250, false, 0.001}}, 0.01, 0.001));
    QVERIFY(!ChooseSplit({}, 0.001, 0.001));
}

void TestL3encJoin::digestsWhereAJoinCanFall_data()
{
    // A segment of frames 490 to 980; start -1: the segment before has joined into it.
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("frame");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("before its start") << qint64(490) << qint64(488) << false;
    QTest::newRow("its first frame") << qint64(490) << qint64(490) << true;
    QTest::newRow("near its start") << qint64(490) << qint64(553) << true;
    QTest::newRow("inside, off the stride") << qint64(490) << qint64(555) << false;
    QTest::newRow("inside, on the stride") << qint64(490) << qint64(556) << true;
    QTest::newRow("joined into, near its start") << qint64(-1) << qint64(491) << false;
    QTest::newRow("joined into, on the stride") << qint64(-1) << qint64(600) << false;
    QTest::newRow("past its end") << qint64(-1) << qint64(981) << true;
    QTest::newRow("run on far, off the stride") << qint64(-1) << qint64(1047) << false;
    QTest::newRow("run on far, on the stride") << qint64(-1) << qint64(1048) << true;
}

void TestL3encJoin::digestsWhereAJoinCanFall()
{
    QFETCH(qint64, start);
    QFETCH(qint64, frame);
    QFETCH(bool, wanted);
    QCOMPARE(DigestWanted(frame, start, 980), wanted);
}

void TestL3encJoin::sparseDigestsStillMeet()
{
    // Wherever two encoders' states meet, each of them from then on takes a digest within a
    // stride: the segment before running on from 980 or from an earlier cut (a superseded
    // segment between), the next one starting at 980.
    for (const std::int64_t aEnd : {std::int64_t(980), std::int64_t(931), std::int64_t(490)}) {
        for (std::int64_t meet = 981; meet < 1400; ++meet) {
            std::int64_t n = meet;
            while (!(DigestWanted(n, -1, aEnd) && DigestWanted(n, 980, 1470)))
                ++n;
            QVERIFY2(n - meet < kDigestStride, qPrintable(QString::number(meet)));
        }
    }
}

void TestL3encJoin::coresCappedByTheCgroupQuota_data()
{
    QTest::addColumn<QByteArray>("own");    // the process's group's cpu.max, empty for none
    QTest::addColumn<QByteArray>("parent"); // its parent's
    QTest::addColumn<int>("cores");
    QTest::newRow("no quota") << QByteArray("max 100000") << QByteArray() << 15;
    QTest::newRow("two and a half cores") << QByteArray("250000 100000") << QByteArray() << 3;
    QTest::newRow("half a core") << QByteArray("50000 100000") << QByteArray() << 1;
    QTest::newRow("the parent's quota")
        << QByteArray("max 100000") << QByteArray("400000 100000") << 4;
    QTest::newRow("more than the affinity") << QByteArray("3200000 100000") << QByteArray() << 15;
}

void TestL3encJoin::coresCappedByTheCgroupQuota()
{
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, parent);
    QFETCH(int, cores);
    const QString root = path("cgroup");
    QVERIFY(QDir().mkpath(root + "/user.slice/l3enc.scope"));
    QVERIFY(WriteBytes(path("self-cgroup"), "0::/user.slice/l3enc.scope\n"));
    QVERIFY(WriteBytes(root + "/user.slice/l3enc.scope/cpu.max", own + "\n"));
    QFile::remove(root + "/user.slice/cpu.max");
    if (!parent.isEmpty())
        QVERIFY(WriteBytes(root + "/user.slice/cpu.max", parent + "\n"));
    QCOMPARE(QuotaCapped(15, path("self-cgroup").toStdString(), root.toStdString()), cores);
}

void TestL3encJoin::digestSeesEveryHashedByte()
{
    // A real encoder's state after some frames of music, with short blocks among them.
    lame_global_flags* lame = lame_init();
    QVERIFY(lame);
    struct Closer
    {
        lame_global_flags* lame;
        ~Closer() { lame_close(lame); }
    } closer{lame};
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, kRate);
    lame_set_out_samplerate(lame, kRate);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, 128);
    lame_set_mode(lame, JOINT_STEREO);
    QCOMPARE(lame_init_params(lame), 0);
    QVERIFY(LameStateReadable(lame));
    const std::vector<float> pcm = Music(2);
    std::vector<float> left, right;
    for (size_t i = 0; i < pcm.size() / 2 && i < 60 * 1152 + 500; ++i) {
        left.push_back(pcm[2 * i] * 32768.0f);
        right.push_back(pcm[2 * i + 1] * 32768.0f);
    }
    std::vector<unsigned char> out(left.size() * 2 + 7200);
    QVERIFY(lame_encode_buffer_float(lame, left.data(), right.data(), int(left.size()), out.data(),
                                     int(out.size())) > 0);

    LameStateRegion regions[kLameStateRegionsMax];
    const size_t count = LameStateRegions(lame, regions, kLameStateRegionsMax);
    QVERIFY(count <= size_t(kLameStateRegionsMax));
    // What a join must not overlook is among them.
    QStringList names;
    for (size_t k = 0; k < count; ++k)
        names << regions[k].name;
    for (const char* field :
         {"enc->ResvSize", "gfc->sv_qnt", "psy->nb_l1", "psy->last_en_subshort", "enc->sb_sample",
          "sv_enc.mfbuf", "ATH", "enc->pefirbuf", "side->main_data_begin", "l3_side.tt"})
        QVERIFY2(names.contains(field), field);
    // Every byte of every part changes the hash, not only the integer core beside it.
    LameStateDigest before;
    LameStateDigestOf(lame, &before);
    size_t bytes = 0;
    for (size_t k = 0; k < count; ++k) {
        auto* at = static_cast<unsigned char*>(const_cast<void*>(regions[k].at));
        for (size_t i = 0; i < regions[k].size; ++i, ++bytes) {
            at[i] ^= 0x01;
            LameStateDigest changed;
            LameStateDigestOf(lame, &changed);
            at[i] ^= 0x01;
            if (changed.hash[0] == before.hash[0] && changed.hash[1] == before.hash[1])
                QFAIL(qPrintable(QString("byte %1 of %2").arg(i).arg(regions[k].name)));
        }
    }
    LameStateDigest after;
    LameStateDigestOf(lame, &after);
    QVERIFY(SameState(after, before));
    QVERIFY(bytes > 20000);
}

void TestL3encJoin::joinWhereTheStatesMeet()
{
    FrameRun a = Record(m_serial, 0, true);
    FrameRun b = Record(m_fresh, kCut, true);
    GiveStates(a, m_meet - 1, 1);
    GiveStates(b, m_meet - 1, 2);
    const JoinSearch found = FindJoin(a, b, kCut + 1, b.last());
    QCOMPARE(found.join, m_meet);
    QCOMPARE(found.next, m_meet);
    QCOMPARE(found.refuted, 0);
    // States forgotten are no candidates; those kept still are.
    FrameRun forgetful = a;
    forgetful.dropDigestsBefore(m_meet - 1);
    QCOMPARE(FindJoin(forgetful, b, kCut + 1, b.last()).join, m_meet);
    forgetful.dropDigestsBefore(m_meet);
    QCOMPARE(FindJoin(forgetful, b, kCut + 1, b.last()).join, m_meet + 1);
    PatchJoin(a, b, found.join);
    // a's frames before the join, b's from it: the serial frames, byte for byte.
    std::vector<Mp3Frame> joined(a.frames.begin(), a.frames.begin() + std::ptrdiff_t(m_meet));
    joined.insert(joined.end(), b.frames.begin() + std::ptrdiff_t(m_meet - kCut), b.frames.end());
    const FrameRun serial = Record(m_serial, 0, true);
    QCOMPARE(joined.size(), serial.frames.size());
    for (size_t k = 0; k < joined.size(); ++k) {
        QVERIFY2(joined[k].bytes == serial.frames[k].bytes, qPrintable(QString::number(k)));
        QCOMPARE(joined[k].crc, Crc16(joined[k].bytes));
    }
}

void TestL3encJoin::agreeingFramesAreNotEnough()
{
    FrameRun a = Record(m_serial, 0, true);
    FrameRun b = Record(m_fresh, kCut, true);
    // States that never meet: no join, however many frames agree.
    GiveStates(a, a.last() + 1, 1);
    GiveStates(b, b.last() + 1, 2);
    const JoinSearch found = FindJoin(a, b, kCut + 1, b.last());
    QCOMPARE(found.join, std::int64_t(-1));
    QCOMPARE(found.next, b.last());
    // No state recorded at all: no join either.
    FrameRun c = Record(m_fresh, kCut, true);
    QCOMPARE(FindJoin(a, c, kCut + 1, c.last()).join, std::int64_t(-1));
    // The search never looks past `to`.
    GiveStates(a, m_meet - 1, 1);
    GiveStates(b, m_meet - 1, 2);
    QCOMPARE(FindJoin(a, b, kCut + 1, m_meet).join, std::int64_t(-1));
    QCOMPARE(FindJoin(a, b, kCut + 1, m_meet).next, m_meet);
    QCOMPARE(FindJoin(a, b, m_meet + 5, b.last()).join, m_meet + 5);
}

void TestL3encJoin::statesAgreeingBeforeDifferingFramesAreRefuted()
{
    FrameRun a = Record(m_serial, 0, true);
    FrameRun b = Record(m_fresh, kCut, true);
    // The first frame the fresh encoder makes differs from the serial one.
    QVERIFY(!SameFrame(a, b, kCut + 1));
    GiveStates(a, kCut, 1);
    GiveStates(b, kCut, 2);
    const JoinSearch found = FindJoin(a, b, kCut + 1, b.last());
    QVERIFY(found.refuted > 0);
    QVERIFY(found.join > kCut + 1);
    QVERIFY(SameFrame(a, b, found.join));
}

void TestL3encJoin::patchRefusesWhatDoesNotFit()
{
    FrameRun a = Record(m_serial, 0, true);
    const FrameRun b = Record(m_fresh, kCut, true);
    // Frame n of a is not there.
    FrameRun shortA = a;
    shortA.frames.resize(size_t(m_meet));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, PatchJoin(shortA, b, m_meet));
    // b's main data reaches further back than a leaves room for.
    FrameRun full = a;
    Mp3Frame& last = *full.frame(m_meet - 1);
    last.mainDataBits = (last.areaSize() + 400) * 8;
    last.mainDataBytes = last.areaSize() + 400;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, PatchJoin(full, b, m_meet));
}

void TestL3encJoin::writerMakesTheInfoFrame()
{
    const int info = Mp3FrameSize(reinterpret_cast<const unsigned char*>(m_serial.constData()));
    const FrameRun frames = Record(m_serial, 0, true);
    const std::vector<Mp3Frame> all(frames.frames.begin(), frames.frames.end());
    const QByteArray id3 = "ID3-like prefix";
    {
        PartFile part(path("written.mp3").toStdString());
        part.append({reinterpret_cast<const unsigned char*>(id3.constData()), size_t(id3.size())});
        StreamWriter writer(part, size_t(id3.size()), false);
        QVERIFY(!writer.begun());
        writer.begin(std::vector<unsigned char>(size_t(info), 0));
        QVERIFY(writer.begun());
        writer.write({all.begin(), all.begin() + 100});
        writer.write({all.begin() + 100, all.end()});
        QCOMPARE(writer.frames(), std::int64_t(all.size()));
        const std::vector<unsigned char> tag(m_serial.constData(), m_serial.constData() + info);
        writer.finish(tag);
        part.commit();
    }
    const QByteArray written = ReadBytes(path("written.mp3"));
    QVERIFY(written.startsWith(id3));
    const QByteArray stream = written.mid(id3.size());
    QCOMPARE(stream.mid(info), Bytes(all));
    auto big = [&](qsizetype at, int size) {
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v = v << 8 | uchar(stream[at + i]);
        return v;
    };
    const qsizetype xing = 4 + 32;
    const qsizetype lame = xing + 120;
    QCOMPARE(stream.mid(xing, 4), QByteArray("Info"));
    QCOMPARE(big(xing + 8, 4), std::uint32_t(all.size()));
    QCOMPARE(big(xing + 12, 4), std::uint32_t(stream.size()));
    QCOMPARE(big(lame + 28, 4), std::uint32_t(stream.size()));
    const QByteArray music = stream.mid(info);
    QCOMPARE(big(lame + 32, 2),
             std::uint32_t(Crc16({reinterpret_cast<const unsigned char*>(music.constData()),
                                  size_t(music.size())})));
    QCOMPARE(big(lame + 34, 2),
             std::uint32_t(Crc16(
                 {reinterpret_cast<const unsigned char*>(stream.constData()), size_t(lame + 34)})));
    // A frame of another size than the room is left out: the room stays as it was.
    {
        PartFile part(path("odd.mp3").toStdString());
        StreamWriter writer(part, 0, false);
        writer.begin(std::vector<unsigned char>(size_t(info), 0));
        writer.write(all);
        writer.finish(std::vector<unsigned char>(size_t(info) - 1, 7));
        part.commit();
    }
    QCOMPARE(ReadBytes(path("odd.mp3")).left(info), QByteArray(info, '\0'));
}

QTEST_GUILESS_MAIN(TestL3encJoin)
#include "tst_l3encjoin.moc"
