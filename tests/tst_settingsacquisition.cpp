// SPDX-License-Identifier: GPL-3.0-or-later
// How the settings are obtained, through the real main window and settings window: the first
// start without a settings file, a start with one, and "Settings" and "About" from the menu.
// Each test runs in a temporary current folder, where the settings file lives.

#include "SettingsFiles.h"
#include "TestSupport.h"
#include "helpers/FakeEncoderLog.h"
#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/Messages.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/MainUnit.h"
#include "ui/SetUnit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

namespace {

const QString FakeEncoder = QStringLiteral(WAVQUILL_BIN_DIR "/fake_encoder");

// A file written where c:\ was the first-start folder.
const QByteArray OldFirstStartFile = "l3enc.exe\r\n\r\n\r\n\r\nc:\\\r\n\r\nW\r\nF\r\nY\r\n0\r\n";
const QByteArray ExampleFile =
    "d:\\l3enc\\l3enc.exe\r\n\r\n\r\n\r\nE:\\MP3\r\n\r\nF\r\nB\r\nN\r\n1\r\n";

// Activates a shown window as the user's click would. The platform's own activation, still
// queued, comes first; the headless platform does not activate a window that is shown again
// after hiding (its focus window never changed), so then the test does.
void Activate(QWidget* window)
{
    QCoreApplication::processEvents();
    if (!window->isActiveWindow())
        QApplication::setActiveWindow(window);
    QTRY_VERIFY(window->isActiveWindow());
}

// The settings variables as one text, to compare them in one go.
QString Variables()
{
    return QStringList{EncoderExe,
                       OutputPath,
                       OutputDir,
                       QString::number(EncoderChoice),
                       FullScreenSession ? "full" : "windowed",
                       BackgroundSession ? "background" : "foreground",
                       BeepWhenDone ? "beep" : "quiet"}
        .join(QLatin1Char('|'));
}

// Answers the settings window when it is shown modally: act() runs once the window is active
// and is to close it. A window left open is closed with a failure, so that no test can hang.
class SettingsWindowAnswer
{
public:
    explicit SettingsWindowAnswer(std::function<void()> act)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, act] {
            if (!SettingsForm || !SettingsForm->isVisible())
                return; // nothing is being shown
            shown = true;
            // A failed check returns from its helper only, so act() runs in any case.
            Activate(SettingsForm);
            act();
            if (SettingsForm->isVisible() && SettingsForm->ModalResult() == mrNone) {
                QTest::qFail("the settings window was left open", __FILE__, __LINE__);
                SettingsForm->Hide();
            }
        });
        timer_.start(0);
    }
    bool shown = false;

private:
    QTimer timer_;
};

// Records how each encoder session's window was shown.
class SessionWindowWatcher : public QObject
{
public:
    QStringList shown; // "full" or "windowed", then "background" or "foreground"

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w && w->isWindow() && w->inherits("SessionWindow"))
            shown << QString(w->windowState() & Qt::WindowFullScreen ? "full" : "windowed") +
                         (w->testAttribute(Qt::WA_ShowWithoutActivating) ? " background"
                                                                         : " foreground");
        return false;
    }
};

} // namespace

class TestSettingsAcquisition : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartAsksBeforeTheMainWindow_data();
    void firstStartAsksBeforeTheMainWindow();
    void firstStartEndedWithoutOk();
    void firstStartWithUnreadableFileAndFailedSave();
    void startWithReadableFileShowsNoWindow_data();
    void startWithReadableFileShowsNoWindow();
    void menuShowsPageAndTakesOverOnOk_data();
    void menuShowsPageAndTakesOverOnOk();
    void discardChangesNothing();
    void windowMadeOnceAndReused();
    void otherEncoderIsStoredOnly();
    void emptyEncoderFieldIsRefusedButTakenOver();
    void reactivationKeepsTheChoice();
    void linesNoFieldShowsSurviveASave();
    void settingsChangedDuringARunApplyToTheNextFile();
    void homeFolderInSettingsIsUsedButKeptAsTyped();

private:
    void StartMainWindow();

    std::unique_ptr<TApplication> app_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QTemporaryDir> home_; // the user's home folder in every test
    QByteArray oldHome_, oldConfig_;
    QString oldCurrent_;
    QStringList messages_;
};

void TestSettingsAcquisition::init()
{
    FailOnAnyWarning();
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    oldCurrent_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    oldHome_ = qgetenv("HOME");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home_->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_->filePath(".config")));
    messages_.clear();
    SetMessageSink([this](const QString& text) { messages_ << text; });
    SetDialogAnswer([](TComponent*) { return std::optional<QString>(); });
    ResetSettingsVariables();
    ForgetSettingsFile();
    DlgFullScreen = DlgBackground = DlgBeepWhenDone = false;
    DlgEncoderChoice = 0;
    app_ = std::make_unique<TApplication>();
}

void TestSettingsAcquisition::cleanup()
{
    qunsetenv("FAKE_ENCODER_LOG");
    qunsetenv("FAKE_ENCODER_WAIT_FILE");
    app_.reset();
    MainForm = nullptr;
    SettingsForm = nullptr;
    SetDialogAnswer({});
    SetMessageSink({});
    QDir::setCurrent(oldCurrent_);
    folder_.reset();
    qputenv("HOME", oldHome_);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    home_.reset();
}

void TestSettingsAcquisition::StartMainWindow()
{
    app_->CreateForm(MainForm);
    QVERIFY(MainForm);
}

// The first-start folder: the XDG music folder where the user has one, else the home folder.
void TestSettingsAcquisition::firstStartAsksBeforeTheMainWindow_data()
{
    QTest::addColumn<QString>("userDirs"); // user-dirs.dirs; empty: none
    QTest::addColumn<QString>("made");     // folder made in the home folder; empty: none
    QTest::addColumn<QString>("folder");   // in the home folder; empty: the home folder
    QTest::newRow("music folder named") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                        << "Musik"
                                        << "Musik";
    QTest::newRow("music folder by default") << ""
                                             << "Music"
                                             << "Music";
    QTest::newRow("no music folder") << ""
                                     << ""
                                     << "";
    QTest::newRow("named music folder missing") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                                << "Music"
                                                << "";
}

void TestSettingsAcquisition::firstStartAsksBeforeTheMainWindow()
{
    QFETCH(QString, userDirs);
    QFETCH(QString, made);
    QFETCH(QString, folder);
    QDir home(home_->path());
    if (!userDirs.isEmpty()) {
        QVERIFY(home.mkpath(".config"));
        QFile dirs(home.filePath(".config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(userDirs.toUtf8());
    }
    if (!made.isEmpty())
        QVERIFY(home.mkpath(made));
    const QString expected = folder.isEmpty() ? home.path() : home.filePath(folder);
    QVERIFY(QFileInfo(expected).isDir());

    SettingsWindowAnswer answer([&] {
        TSettingsForm* f = SettingsForm;
        QVERIFY(MainForm && !MainForm->isVisible());
        QCOMPARE(app_->MainForm(), MainForm);
        QCOMPARE(MainForm->Tag(), 1);
        QCOMPARE(f->TabbedNotebook1->PageIndex(), 2);
        QCOMPARE(f->Edit1->text(), QString("l3enc.exe"));
        QCOMPARE(f->Edit5->text(), expected);
        QCOMPARE(f->RadioMode1->ItemIndex(), 1); // "VIO - Window"
        QCOMPARE(f->RadioMode2->ItemIndex(), 1); // "ForeGround"
        QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 0);
        QVERIFY(f->CheckBoxBeep->isChecked());
        QVERIFY(!f->Button2->isVisible());
        QVERIFY(f->Button1->isVisible());
        f->Button1->click();
    });
    StartMainWindow();

    const QString variables =
        "l3enc.exe|" + expected + "|" + expected + "/|0|windowed|foreground|beep";
    QVERIFY(answer.shown);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(FileBytes(),
             ("l3enc.exe\r\n\r\n\r\n\r\n" + expected + "\r\n\r\nW\r\nF\r\nY\r\n0\r\n").toUtf8());
    QCOMPARE(Variables(), variables);
    QVERIFY(!SettingsForm->isVisible());
    QVERIFY(!SettingsForm->Button2->isHidden());

    // The main window shows only now.
    bool mainShown = false;
    QTimer::singleShot(0, MainForm, [&mainShown] {
        mainShown = MainForm->isVisible();
        MainForm->Close();
    });
    app_->Run();
    QVERIFY(mainShown);

    // The next start reads that file and asks nothing.
    app_ = std::make_unique<TApplication>();
    MainForm = nullptr;
    SettingsForm = nullptr;
    ResetSettingsVariables();
    SettingsWindowAnswer none([] { SettingsForm->Hide(); });
    StartMainWindow();
    QVERIFY(!none.shown);
    QVERIFY(!SettingsForm);
    QCOMPARE(MainForm->Tag(), 0);
    QCOMPARE(Variables(), variables);
}

void TestSettingsAcquisition::firstStartEndedWithoutOk()
{
    // As a reader that failed half-way leaves it; the output folder is derived all the same.
    OutputPath = QStringLiteral("e:\\kept");
    SettingsWindowAnswer answer([] { SettingsForm->Hide(); });
    StartMainWindow();
    QVERIFY(answer.shown);
    QCOMPARE(SettingsForm->ModalResult(), int(mrNone));
    QVERIFY(!QFile::exists(QString::fromLatin1(SettingsFileName)));
    QCOMPARE(Variables(), QString("|e:\\kept|e:/kept/|0|windowed|foreground|quiet"));
    QVERIFY(!SettingsForm->Button2->isHidden());
}

void TestSettingsAcquisition::firstStartWithUnreadableFileAndFailedSave()
{
    // A folder of that name can be neither read nor replaced.
    QVERIFY(QDir::current().mkdir(QString::fromLatin1(SettingsFileName)));
    SettingsWindowAnswer answer([] { SettingsForm->Button1->click(); });
    StartMainWindow();
    QVERIFY(answer.shown);
    QCOMPARE(messages_, QStringList{"Cannot save settings file Wavquill.ini: " +
                                    QString::fromLocal8Bit(std::strerror(EISDIR))});
    const QString home = home_->path();
    QCOMPARE(Variables(), "l3enc.exe|" + home + "|" + home + "/|0|windowed|foreground|beep");
}

void TestSettingsAcquisition::startWithReadableFileShowsNoWindow_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("variables");
    QTest::newRow("example") << ExampleFile
                             << "d:\\l3enc\\l3enc.exe|E:\\MP3|E:/MP3/|1|full|background|quiet";
    // Read as it stands, though no such folder exists here.
    QTest::newRow("old first-start folder")
        << OldFirstStartFile << "l3enc.exe|c:\\|c:/|0|windowed|foreground|beep";
}

void TestSettingsAcquisition::startWithReadableFileShowsNoWindow()
{
    QFETCH(QByteArray, file);
    PutFile(file);
    SettingsWindowAnswer none([] { SettingsForm->Hide(); });
    StartMainWindow();
    QVERIFY(!none.shown);
    QVERIFY(!SettingsForm);
    QTEST(Variables(), "variables");
    QCOMPARE(FileBytes(), file);
}

void TestSettingsAcquisition::menuShowsPageAndTakesOverOnOk_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<int>("page");
    QTest::newRow("Settings") << false << 0;
    QTest::newRow("About") << true << 3;
}

void TestSettingsAcquisition::menuShowsPageAndTakesOverOnOk()
{
    QFETCH(bool, about);
    PutFile(ExampleFile);
    StartMainWindow();
    // Left over from an earlier showing; the menu replaces them with the settings.
    DlgFullScreen = DlgBackground = false;
    DlgBeepWhenDone = true;
    DlgEncoderChoice = 2;
    const QString before = Variables();
    QByteArray writtenBeforeTakeOver;
    QString variablesAtSave;

    SettingsWindowAnswer answer([&] {
        TSettingsForm* f = SettingsForm;
        QTEST(f->TabbedNotebook1->PageIndex(), "page");
        QCOMPARE(f->Edit1->text(), QString("d:\\l3enc\\l3enc.exe"));
        QCOMPARE(f->Edit5->text(), QString("E:\\MP3"));
        QCOMPARE(f->RadioMode1->ItemIndex(), 0);
        QCOMPARE(f->RadioMode2->ItemIndex(), 0);
        QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 1);
        QVERIFY(!f->CheckBoxBeep->isChecked());
        QVERIFY(f->Button2->isVisible());
        f->Edit1->setText("/usr/local/bin/l3enc");
        f->Edit5->setText("D:\\MP3\\NEW");
        f->RadioMode1->Button(1)->click();
        f->CheckBoxBeep->click();
        f->Button1->click();
        // The OK handler has run: the file is written, the variables are not changed yet.
        writtenBeforeTakeOver = FileBytes();
        variablesAtSave = Variables();
    });
    if (about)
        MainForm->MenuItem7OnClick(MainForm);
    else
        MainForm->MenuItem6OnClick(MainForm);

    QVERIFY(answer.shown);
    const QByteArray saved =
        "/usr/local/bin/l3enc\r\n\r\n\r\n\r\nD:\\MP3\\NEW\r\n\r\nW\r\nB\r\nY\r\n1\r\n";
    QCOMPARE(writtenBeforeTakeOver, saved);
    QCOMPARE(variablesAtSave, before);
    QCOMPARE(FileBytes(), saved);
    QCOMPARE(Variables(),
             QString("/usr/local/bin/l3enc|D:\\MP3\\NEW|D:/MP3/NEW/|1|windowed|background|beep"));
    QCOMPARE(MainForm->Tag(), 1);
}

void TestSettingsAcquisition::discardChangesNothing()
{
    PutFile(ExampleFile);
    StartMainWindow();
    const QString before = Variables();
    SettingsWindowAnswer discard([] {
        TSettingsForm* f = SettingsForm;
        f->Edit1->setText("other.exe");
        f->Edit5->setText("x:\\other");
        f->RadioMode2->Button(1)->click();
        f->RadioGroupEncoder->Button(2)->click();
        f->Button2->click();
    });
    MainForm->MenuItem6OnClick(MainForm);
    QVERIFY(discard.shown);
    QCOMPARE(SettingsForm->ModalResult(), int(mrCancel));
    QCOMPARE(FileBytes(), ExampleFile);
    QCOMPARE(Variables(), before);

    // What the discarded showing left in the window is replaced at the next one.
    SettingsWindowAnswer look([] {
        TSettingsForm* f = SettingsForm;
        QCOMPARE(f->Edit1->text(), EncoderExe);
        QCOMPARE(f->Edit5->text(), OutputPath);
        QCOMPARE(f->RadioMode2->ItemIndex(), 0);
        QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 1);
        f->Button2->click();
    });
    MainForm->MenuItem7OnClick(MainForm);
    QVERIFY(look.shown);
}

void TestSettingsAcquisition::windowMadeOnceAndReused()
{
    PutFile(ExampleFile);
    StartMainWindow();
    QCOMPARE(MainForm->Tag(), 0);
    TSettingsForm* first = nullptr;
    {
        SettingsWindowAnswer answer([&first] {
            first = SettingsForm;
            SettingsForm->Button2->click();
        });
        MainForm->MenuItem7OnClick(MainForm);
        QVERIFY(answer.shown);
    }
    QVERIFY(first);
    QCOMPARE(MainForm->Tag(), 1);
    {
        SettingsWindowAnswer answer([] { SettingsForm->Button1->click(); });
        MainForm->MenuItem6OnClick(MainForm);
        QVERIFY(answer.shown);
    }
    QCOMPARE(SettingsForm, first);
    int settingsWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        settingsWindows += qobject_cast<TSettingsForm*>(w) != nullptr;
    QCOMPARE(settingsWindows, 1);
}

void TestSettingsAcquisition::otherEncoderIsStoredOnly()
{
    PutFile(ExampleFile);
    StartMainWindow();
    SettingsWindowAnswer answer([] {
        SettingsForm->RadioGroupEncoder->Button(2)->click(); // "ToMPG  for Dos/Windows"
        SettingsForm->Button1->click();
    });
    MainForm->MenuItem6OnClick(MainForm);
    QVERIFY(answer.shown);
    QCOMPARE(EncoderChoice, quint8(2));
    QCOMPARE(FileBytes(), QByteArray("d:\\l3enc\\l3enc.exe\r\n\r\n\r\n\r\nE:\\MP3\r\n\r\nF\r\nB\r\n"
                                     "N\r\n2\r\n"));
    // The program started for every file is still the one of "OS/2 L3Enc:".
    QCOMPARE(EncoderExe, QString("d:\\l3enc\\l3enc.exe"));
}

void TestSettingsAcquisition::emptyEncoderFieldIsRefusedButTakenOver()
{
    PutFile(ExampleFile);
    StartMainWindow();
    SettingsWindowAnswer answer([] {
        SettingsForm->Edit1->clear();
        SettingsForm->Edit5->setText("f:\\");
        SettingsForm->Button1->click();
    });
    MainForm->MenuItem6OnClick(MainForm);
    QVERIFY(answer.shown);
    QCOMPARE(messages_, QStringList{QString::fromLatin1(NoEncoderPathMessage)});
    QCOMPARE(FileBytes(), ExampleFile);
    QCOMPARE(Variables(), QString("|f:\\|f:/|1|full|background|quiet"));
}

void TestSettingsAcquisition::reactivationKeepsTheChoice()
{
    PutFile(ExampleFile);
    StartMainWindow();
    SettingsWindowAnswer answer([] {
        TSettingsForm* f = SettingsForm;
        f->RadioMode1->Button(1)->click();
        f->RadioGroupEncoder->Button(0)->click();
        f->CheckBoxBeep->click();
        // Away to a window that the modal showing does not block (as the "..." dialogs are),
        // and back.
        QWidget other(f, Qt::Window);
        other.show();
        Activate(&other);
        Activate(f);
        QCOMPARE(f->RadioMode1->ItemIndex(), 1);
        QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 0);
        QVERIFY(f->CheckBoxBeep->isChecked());
        f->Button1->click();
    });
    MainForm->MenuItem6OnClick(MainForm);
    QVERIFY(answer.shown);
    QCOMPARE(FileBytes(),
             QByteArray("d:\\l3enc\\l3enc.exe\r\n\r\n\r\n\r\nE:\\MP3\r\n\r\nW\r\nB\r\nY\r\n0\r\n"));
    QCOMPARE(Variables(),
             QString("d:\\l3enc\\l3enc.exe|E:\\MP3|E:/MP3/|0|windowed|background|beep"));
}

// The start-up reading keeps lines 2, 3, 4 and 6, Latin-1 bytes and all; "Settings", "OK"
// writes them back.
void TestSettingsAcquisition::linesNoFieldShowsSurviveASave()
{
    const QByteArray file =
        "d:\\l3enc\\l3enc.exe\r\nC:\\DOS\\L3ENC.EXE\r\nC:\\TOMPG\\TOMPG.EXE\r\n"
        "D:\\LEECH\\J\xDCRGEN\r\nE:\\MP3\r\nD:\\TEMP\\\xE9\r\nF\r\nB\r\nN\r\n1\r\n";
    PutFile(file);
    StartMainWindow();
    SettingsWindowAnswer answer([] {
        TSettingsForm* f = SettingsForm;
        for (TEdit* e : {f->Edit2, f->Edit3, f->Edit4, f->Edit6})
            QVERIFY(e->text().isEmpty());
        f->Button1->click();
    });
    MainForm->MenuItem6OnClick(MainForm);
    QVERIFY(answer.shown);
    QCOMPARE(FileBytes(), file);
}

void TestSettingsAcquisition::settingsChangedDuringARunApplyToTheNextFile()
{
    PutFile(FakeEncoder.toUtf8() + "\r\n\r\n\r\n\r\nd:\\mp3\r\n\r\nW\r\nF\r\nN\r\n0\r\n");
    const QString log = QDir::current().absoluteFilePath("args.log");
    const QString gate = QDir::current().absoluteFilePath("gate");
    qputenv("FAKE_ENCODER_LOG", log.toUtf8());
    qputenv("FAKE_ENCODER_WAIT_FILE", gate.toUtf8()); // each session waits for the gate
    SessionWindowWatcher watcher;
    qApp->installEventFilter(&watcher);
    StartMainWindow();
    MainForm->show();
    QApplication::setActiveWindow(MainForm);
    QTRY_COMPARE(MainForm->EditBitRate->text(), QString("128"));
    MainForm->MemoFiles->Lines().Add("/m/A.wav");
    MainForm->MemoFiles->Lines().Add("/m/B.wav");
    MainForm->BitBtnRun->click();
    QTRY_COMPARE(ReadFakeEncoderLog(log).size(), 1);

    SettingsWindowAnswer answer([] {
        TSettingsForm* f = SettingsForm;
        f->Edit5->setText("e:\\new");
        f->RadioMode1->Button(0)->click(); // "Full-Screen Session"
        f->RadioMode2->Button(0)->click(); // "BackGround"
        f->RadioGroupEncoder->Button(2)->click();
        f->Button1->click();
    });
    MainForm->MenuItem6OnClick(MainForm);
    QVERIFY(answer.shown);
    QVERIFY(QFile(gate).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(!MainForm->TimerCheck->Running(), 20000);
    qApp->removeEventFilter(&watcher);

    const QList<FakeEncoderRun> runs = ReadFakeEncoderLog(log);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].argv.mid(1, 2), (QList<QByteArray>{"/m/B.wav", "d:/mp3/B.mp3"}));
    QCOMPARE(runs[1].argv.mid(1, 2), (QList<QByteArray>{"/m/A.wav", "e:/new/A.mp3"}));
    // Whatever encoder is chosen, the program started is the one of "OS/2 L3Enc:".
    QCOMPARE(EncoderChoice, quint8(2));
    QVERIFY(runs[1].argv[0].endsWith("/fake_encoder"));
    QCOMPARE(runs[1].argv[0], runs[0].argv[0]);
    QCOMPARE(watcher.shown, QStringList({"windowed foreground", "full background"}));
}

// "~/" is the home folder where the run uses a setting; the window and the file keep it as typed.
void TestSettingsAcquisition::homeFolderInSettingsIsUsedButKeptAsTyped()
{
    const QDir home(home_->path());
    QVERIFY(home.mkpath("bin"));
    QVERIFY(home.mkpath("mp3"));
    QVERIFY(QFile::copy(FakeEncoder, home.filePath("bin/encoder")));
    QVERIFY(QFile::setPermissions(home.filePath("bin/encoder"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray file = "~/bin/encoder\r\n\r\n\r\n\r\n~/mp3\r\n\r\nW\r\nB\r\nN\r\n0\r\n";
    PutFile(file);
    const QString log = QDir::current().absoluteFilePath("args.log");
    qputenv("FAKE_ENCODER_LOG", log.toUtf8());
    StartMainWindow();
    MainForm->show();
    QApplication::setActiveWindow(MainForm);
    QTRY_COMPARE(MainForm->EditBitRate->text(), QString("128"));
    QCOMPARE(Variables(),
             "~/bin/encoder|~/mp3|" + home.filePath("mp3") + "/|0|windowed|background|quiet");
    MainForm->MemoFiles->Lines().Add("/m/A.wav");
    MainForm->BitBtnRun->click();
    QTRY_VERIFY_WITH_TIMEOUT(!MainForm->TimerCheck->Running() && MainForm->BitBtnRun->isEnabled(),
                             20000);
    QVERIFY(messages_.isEmpty());
    const QList<FakeEncoderRun> runs = ReadFakeEncoderLog(log);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].argv,
             (QList<QByteArray>{QFile::encodeName(home.filePath("bin/encoder")), "/m/A.wav",
                                QFile::encodeName(home.filePath("mp3/A.mp3"))}));

    SettingsWindowAnswer answer([] {
        QCOMPARE(SettingsForm->Edit1->text(), QString("~/bin/encoder"));
        QCOMPARE(SettingsForm->Edit5->text(), QString("~/mp3"));
        SettingsForm->Button1->click();
    });
    MainForm->MenuItem6OnClick(MainForm);
    QVERIFY(answer.shown);
    QCOMPARE(FileBytes(), file);
    QCOMPARE(OutputDir, home.filePath("mp3") + "/");
}

QTEST_MAIN(TestSettingsAcquisition)
#include "tst_settingsacquisition.moc"
