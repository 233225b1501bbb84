// SPDX-License-Identifier: GPL-3.0-or-later
// A long run through the real main window: hundreds of entries, each with a test encoder that
// behaves in its own way (chosen by a fixed seed), and afterwards nothing left behind.

#include "MainWindowStart.h"
#include "ProcessProbes.h"
#include "TestSupport.h"
#include "helpers/FakeEncoderLog.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/Sound.h"
#include "settings/Settings.h"
#include "system/SessionManager.h"
#include "system/SessionWindow.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <mutex>
#include <sys/resource.h>

namespace {
const QString FakeEncoder = QStringLiteral(WAVQUILL_BIN_DIR "/fake_encoder");
constexpr quint32 Seed = 20240607;
constexpr int SoakEntries = 300;
constexpr int WarmUpEntries = 30;
constexpr qint64 MemoryBoundKiB = 20 * 1024;

// What the encoder of an entry does; Missing: the encoder program is not there at its start.
enum Kind { ExitZero, ExitOne, Signal, Moment, Output, Missing, Kinds };
const char* const KindNames[Kinds] = {"exit 0", "exit 1", "signal", "moment", "output", "missing"};

// What the encoder of an entry does; *end: the last line its kept window shows, if it fails.
QByteArray Behaviour(Kind kind, QRandomGenerator& random, QString* end)
{
    switch (kind) {
    case ExitZero:
        return "FAKE_ENCODER_EXIT=0";
    case ExitOne:
        *end = QStringLiteral("Ended with exit code 1.");
        return "FAKE_ENCODER_EXIT=1";
    case Signal:
        if (random.bounded(2)) {
            *end = QStringLiteral("Ended by signal SIGSEGV.");
            return "FAKE_ENCODER_SIGNAL=11";
        }
        *end = QStringLiteral("Ended by signal SIGKILL.");
        return "FAKE_ENCODER_SIGNAL=9";
    case Moment:
        return "FAKE_ENCODER_SLEEP_MS=" + QByteArray::number(random.bounded(5, 40));
    case Output:
        return "FAKE_ENCODER_LINES=" + QByteArray::number(random.bounded(1000, 20000));
    default:
        return {};
    }
}
} // namespace

class TestSoak : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString oldCwd;
    QRandomGenerator random{Seed};
    QMap<QString, Kind> kinds;   // entry -> its kind
    QMap<QString, QString> ends; // entry of a failing encoder -> its window's last line
    QStringList removed;         // entries in the order they left the list
    QStringList failedAt;        // the entry being launched when a failure message came
    QStringList messages;
    std::mutex toneLock;
    int tones = 0;

    QString log() const { return dir.filePath("args.log"); }
    QString missingEncoder() const { return dir.filePath("no such encoder"); }
    TMemoLines lines() const { return MainForm->MemoFiles->Lines(); }
    bool idle() const
    {
        return !MainForm->TimerCheck->Running() && MainForm->BitBtnRun->isEnabled() &&
               !MainForm->Led1->LedCondition();
    }

    // The encoder program as the entry that is launched next needs it: changed during the run,
    // on the window thread, as soon as the entry before has left the list.
    void chooseEncoderForNext()
    {
        const int n = lines().Count();
        if (n > 0)
            EncoderExe =
                kinds.value(lines().Get(n - 1)) == Missing ? missingEncoder() : FakeEncoder;
    }

    // Lists count entries with kinds drawn from the seed; returns them top to bottom.
    QStringList listEntries(const QString& prefix, int count, QList<int>* perKind)
    {
        QFile plan(dir.filePath("plan"));
        if (!plan.open(QIODevice::Append))
            return {};
        QStringList entries;
        for (int i = 0; i < count; ++i) {
            const QString entry =
                QStringLiteral("/soak/%1-%2.wav").arg(prefix).arg(i, 3, 10, QChar('0'));
            const Kind kind = Kind(random.bounded(int(Kinds)));
            kinds[entry] = kind;
            ++(*perKind)[kind];
            QString end;
            plan.write(entry.toUtf8() + "\t" + Behaviour(kind, random, &end) + "\n");
            if (!end.isEmpty())
                ends[entry] = end;
            entries << entry;
            lines().Add(entry);
        }
        return entries;
    }

    // Runs the entries; checks the order, the launches and the messages.
    void runAndCheck(const QStringList& entries, const QList<int>& perKind)
    {
        QFile::remove(log());
        removed.clear();
        failedAt.clear();
        messages.clear();
        {
            std::lock_guard<std::mutex> hold(toneLock);
            tones = 0;
        }
        chooseEncoderForNext();
        MainForm->BitBtnRun->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 120000);

        QStringList expected = entries;
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(removed, expected); // each once, from the bottom
        QStringList launched, missing;
        for (const QString& e : expected)
            (kinds.value(e) == Missing ? missing : launched) << e;
        QStringList logged;
        for (const FakeEncoderRun& run : ReadFakeEncoderLog(log()))
            logged << QString::fromUtf8(run.argv.value(1));
        QCOMPARE(logged, launched);
        QCOMPARE(failedAt, missing);
        QCOMPARE(messages.size(), perKind[Missing]);
        for (const QString& m : messages)
            QCOMPARE(m, QString("Error - Can not execute encoder!\n\rError code:2"));
        QCOMPARE(lines().Count(), 0);
        QTRY_COMPARE(([this] {
                         std::lock_guard<std::mutex> hold(toneLock);
                         return tones;
                     }()),
                     4);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path()); // where a stray output would land
        QFile ini(dir.filePath("Wavquill.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(FakeEncoder.toUtf8() + "\r\n\r\n\r\n\r\n" + dir.filePath("out").toUtf8() +
                  "\r\n\r\nW\r\nB\r\nY\r\n0\r\n");
        ini.close();
        qputenv("FAKE_ENCODER_LOG", log().toUtf8());
        qputenv("FAKE_ENCODER_PLAN", dir.filePath("plan").toUtf8());
        // Encoders that crash leave no core files.
        const rlimit noCore = {0, 0};
        QCOMPARE(setrlimit(RLIMIT_CORE, &noCore), 0);
        SetToneSink([this](quint32, quint32) {
            std::lock_guard<std::mutex> hold(toneLock);
            ++tones;
        });
        SetMessageSink([this](const QString& text) {
            messages << text;
            failedAt << lines().Get(lines().Count() - 1);
        });
    }
    void cleanupTestCase()
    {
        SetMessageSink({});
        SetToneSink({});
        qunsetenv("FAKE_ENCODER_PLAN");
        QDir::setCurrent(oldCwd);
    }
    void init() { FailOnAnyWarning(); }

    void hundredsOfEntriesLeaveNothingBehind()
    {
        TApplication app;
        StartMainWindow(app);
        MainForm->TimerCheck->setInterval(20);
        QString last;
        connect(MainForm->MemoFiles->document(), &QTextDocument::contentsChanged, this, [&] {
            // An entry has left the list (the run only ever removes).
            const QStringList now = lines().Strings();
            if (!last.isEmpty() && !now.contains(last))
                removed << last;
            last = now.value(now.size() - 1);
            if (MainForm->TimerCheck->Running() || !MainForm->BitBtnRun->isEnabled())
                chooseEncoderForNext();
        });

        // A warm-up of every kind: what Qt and the session layer open once is open afterwards.
        QList<int> warmUpKinds(Kinds, 0);
        runAndCheck(listEntries("warm", WarmUpEntries, &warmUpKinds), warmUpKinds);
        QTRY_VERIFY(!ZombieChildLeft());
        const int descriptors = OpenDescriptors();
        const qint64 memory = MemoryInUseKiB();

        QList<int> perKind(Kinds, 0);
        QElapsedTimer clock;
        clock.start();
        runAndCheck(listEntries("soak", SoakEntries, &perKind), perKind);
        const qint64 ms = clock.elapsed();

        QVERIFY(idle());
        // The windows left are those of the latest failures, as many as are kept, each saying
        // how its encoder ended.
        QStringList failed;
        for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
            if (ends.contains(*it) && failed.size() < SessionManager::MaxKeptWindows)
                failed.prepend("Compressing file: " + it->mid(it->lastIndexOf('/') + 1) + ": " +
                               ends.value(*it));
        }
        QCOMPARE(failed.size(), SessionManager::MaxKeptWindows);
        const auto sessionWindows = [] {
            QStringList shown;
            for (SessionWindow* w : SessionManager::Instance()->KeptWindows())
                shown << w->windowTitle() + ": " + w->Text();
            const QWidgetList windows = QApplication::topLevelWidgets();
            const auto count = std::count_if(windows.begin(), windows.end(), [](QWidget* w) {
                return w->inherits("SessionWindow");
            });
            return count == shown.size() ? shown : QStringList{"more session windows"};
        };
        QTRY_COMPARE(sessionWindows(), failed);
        QTRY_VERIFY(!ZombieChildLeft());
        QTRY_COMPARE(OpenDescriptors(), descriptors);
        const qint64 grown = MemoryInUseKiB() - memory;
        QVERIFY2(grown < MemoryBoundKiB, qPrintable(QString("grew by %1 KiB").arg(grown)));
        QVERIFY(!QFile::exists(dir.filePath("pwned")));

        QStringList figures;
        for (int k = 0; k < Kinds; ++k)
            figures << QString("%1 %2").arg(perKind[k]).arg(KindNames[k]);
        qInfo("soak: %d entries in %lld ms (%s); memory %+lld KiB", SoakEntries, ms,
              qPrintable(figures.join(", ")), grown);
        EncoderExe = FakeEncoder;
        MainForm = nullptr;
        const QList<SessionWindow*> kept = SessionManager::Instance()->KeptWindows();
        for (SessionWindow* window : kept)
            window->close();
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
