// SPDX-License-Identifier: GPL-3.0-or-later
// l3enc's run-time check of libmp3lame's private layout, the line behind the static link: built
// against headers whose layout or version is not the linked library's (tests/LameLayouts.cmake),
// it refuses to read the state, and an l3enc built so encodes serially, exactly as lame does.

#include "L3encRun.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <lame/lame.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <vector>

extern "C" {
// Pastes each name into a check function with C linkage. The rows of foreignLayoutRefused_data
// take the addresses of these functions, so a layout added here needs a row there to be tested.
#define LAYOUT(name) int LameStateReadable_##name(const lame_global_flags*);
LAYOUT(library)
LAYOUT(quantiser2)
LAYOUT(quantiser4)
LAYOUT(statistics)
LAYOUT(pointer)
LAYOUT(version)
#undef LAYOUT
}

using Check = int (*)(const lame_global_flags*);
// QFETCH carries its values in a QVariant, which must know the function pointer type before a
// column can hold it.
Q_DECLARE_METATYPE(Check)

namespace {

const QString kShiftedEncoder = QStringLiteral(WAVQUILL_BIN_DIR "/l3enc_shiftedlayout");

// Lets unique_ptr close the instance on each way out of Encoder, including the early return after
// failed parameters.
struct LameClose
{
    void operator()(lame_global_flags* lame) const { lame_close(lame); }
};

// An instance set up as l3enc sets up its encoders.
std::unique_ptr<lame_global_flags, LameClose> Encoder(int rate, int channels, bool crc)
{
    std::unique_ptr<lame_global_flags, LameClose> lame(lame_init());
    const lame_report_function silent = [](const char*, va_list) {};
    lame_set_errorf(lame.get(), silent);
    lame_set_debugf(lame.get(), silent);
    lame_set_msgf(lame.get(), silent);
    lame_set_num_channels(lame.get(), channels);
    lame_set_in_samplerate(lame.get(), rate);
    lame_set_out_samplerate(lame.get(), rate);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_brate(lame.get(), 128);
    lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_error_protection(lame.get(), crc ? 1 : 0);
    lame_set_findReplayGain(lame.get(), 1);
    lame_set_bWriteVbrTag(lame.get(), 1);
    // The setters above must come first, since this call derives the encoder's internal state from
    // them. A negative result means the settings were refused, and the caller's QVERIFY then stops
    // the test.
    if (lame_init_params(lame.get()) < 0)
        return nullptr;
    return lame;
}

// Hands back the failure as text rather than a flag, so that a QCOMPARE with an empty array prints
// the encoder's own complaint.
QByteArray Encode(const QString& program, const QStringList& args, const QString& statistics)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("L3ENC_JOIN_STATISTICS"), statistics);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    // The wait also returns false when the program could not be started, so that case gets the
    // same text as a crash or the two minutes running out.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return "crashed or hung";
    return process.exitCode() == 0 ? QByteArray() : process.readAllStandardError();
}

} // namespace

class TestLameState : public QObject
{
    Q_OBJECT

private slots:
    void init() { FailOnAnyWarning(); }
    void initTestCase();
    void foreignLayoutRefused_data();
    void foreignLayoutRefused();
    void foreignLayoutEncodesSerially_data();
    void foreignLayoutEncodesSerially();

private:
    QTemporaryDir m_dir;
    QString m_input;
};

void TestLameState::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // 25 s of a chord under noise: long enough for the parallel path.
    const int rate = 44100;
    std::vector<float> pcm(size_t(25 * rate) * 2);
    std::uint32_t noise = 1;
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = double(i) / rate;
        // Unsigned arithmetic wraps at 32 bits, and the seed is fixed, so each run encodes the
        // same samples.
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits give a value from 0 to just under 1, which becomes noise between
        // -0.025 and 0.025. With the 0.3 tone the peak stays near 0.325, so nothing clips.
        const double hiss = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.05;
        pcm[2 * i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + hiss);
        // The right channel differs from the left by a rising tone and inverted noise. Its
        // frequency is 277.2 * (1 + 0.02 t), so it climbs from 277.2 Hz to about 415.8 Hz over the
        // 25 s.
        pcm[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 277.2 * t * (1 + 0.01 * t)) - hiss);
    }
    m_input = m_dir.filePath("chord.wav");
    QVERIFY(WriteAudio(m_input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, pcm));
}

void TestLameState::foreignLayoutRefused_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<bool>("readable");
    QTest::newRow("the library's, stereo")
        << &LameStateReadable_library << 44100 << 2 << false << true;
    // Together with the row before, this shows that a matching layout is accepted in differing
    // setups, so the refusals below are not a check that always says no.
    QTest::newRow("the library's, mono, CRC")
        << &LameStateReadable_library << 32000 << 1 << true << true;
    QTest::newRow("two ints atop the quantiser's state")
        << &LameStateReadable_quantiser2 << 44100 << 2 << false << false;
    QTest::newRow("four ints atop the quantiser's state")
        << &LameStateReadable_quantiser4 << 44100 << 2 << false << false;
    QTest::newRow("a row of statistics before the frame counter")
        << &LameStateReadable_statistics << 48000 << 2 << false << false;
    QTest::newRow("a pointer before the report functions")
        << &LameStateReadable_pointer << 44100 << 1 << false << false;
    QTest::newRow("another version's headers")
        << &LameStateReadable_version << 44100 << 2 << false << false;
}

void TestLameState::foreignLayoutRefused()
{
    QFETCH(Check, check);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(bool, crc);
    QFETCH(bool, readable);
    const auto lame = Encoder(rate, channels, crc);
    QVERIFY(lame);
    QCOMPARE(check(lame.get()) != 0, readable);
    // A null instance must give 0 even from the check built with the right layout.
    QCOMPARE(check(nullptr), 0);
}

void TestLameState::foreignLayoutEncodesSerially_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("parallel");
    // The control row: it proves that the statistics file does appear when joins happen, which
    // gives its absence in the other row a meaning.
    QTest::newRow("the library's layout") << kEncoder << true;
    QTest::newRow("a shifted layout") << kShiftedEncoder << false;
}

void TestLameState::foreignLayoutEncodesSerially()
{
    QFETCH(QString, program);
    QFETCH(bool, parallel);
    // The row's tag is part of the name, so a statistics file left by one row cannot satisfy or
    // spoil the existence test of the other.
    const QString statistics = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(".joins"));
    const QString output = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(".mp3"));
    const QString serial = m_dir.filePath("serial.mp3");
    QCOMPARE(Encode(program, {m_input, output, "-threads", "8"}, statistics), QByteArray());
    // Only the parallel path reports its joins.
    QCOMPARE(QFile::exists(statistics), parallel);
    if (parallel)
        return;
    // The shifted build was asked for eight threads, yet must match the ordinary encoder held to
    // one, byte for byte.
    QCOMPARE(Encode(kEncoder, {m_input, serial, "-threads", "1"}, statistics), QByteArray());
    QVERIFY(ReadBytes(output) == ReadBytes(serial));
    QProcess lame;
    const QString lamed = m_dir.filePath("lame.mp3");
    lame.start("lame", {"--quiet", "-b", "128", m_input, lamed});
    // Skipping comes only after the comparison with l3enc's own serial output, so that part is
    // tested even where the command is not installed.
    if (!lame.waitForStarted())
        QSKIP("the lame command is missing (Debian package lame)");
    QVERIFY(lame.waitForFinished(120000));
    QCOMPARE(lame.exitCode(), 0);
    QVERIFY(ReadBytes(output) == ReadBytes(lamed));
}

QTEST_GUILESS_MAIN(TestLameState)
#include "tst_lamestate.moc"
