// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainUnit.h"

#include "encoding/BitRate.h"
#include "encoding/CompletionTune.h"
#include "encoding/FileName.h"
#include "encoding/StartEncoderSession.h"
#include "encoding/Switches.h"
#include "platform/Events.h"
#include "platform/Messages.h"
#include "platform/Sessions.h"
#include "platform/Sound.h"
#include "platform/WindowThread.h"
#include "settings/Settings.h"
#include "system/DesktopNotification.h"
#include "system/FolderFiles.h"
#include "system/SessionManager.h"

#include <QFileInfo>

#include <QScopedValueRollback>
#include <algorithm>
#include <utility>

qint32 BitRate = 0;
quint8 BitRatePosition = 0;
QString BitRateText;
QString WavSwitch;
QString ModeSwitch;
QString CrcSwitch;
QString SwapSwitch;
QString EncoderSwitches;
quint32 EncoderSessionId = 0;
TMainForm* MainForm = nullptr;

namespace {
const STATUSDATA PollRecord = {6, SET_SESSION_UNCHANGED, SET_SESSION_UNCHANGED};

// Every character that ends a line of text (Unicode's mandatory breaks): the list would show
// it as one, and a paragraph separator even splits the entry in two.
bool HoldsLineBreak(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        switch (c.unicode()) {
        case 0x000A: // line feed
        case 0x000B: // vertical tab
        case 0x000C: // form feed
        case 0x000D: // carriage return
        case 0x0085: // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            return true;
        default:
            return false;
        }
    });
}

// Why name cannot be a line of the list; empty when it can.
QString WhyNotListed(const QString& name)
{
    if (HoldsLineBreak(name))
        return QStringLiteral("This file name holds a line break and cannot be listed:\n\r") +
               name.simplified();
    if (name.size() > MaxControlText)
        return QStringLiteral("This path is longer than %1 characters and cannot be listed:\n\r")
                   .arg(MaxControlText) +
               name;
    return QString();
}

// The patterns of a name filter: "Sound files (*.wav *.flac)" has *.wav and *.flac.
QStringList FilterPatterns(const QString& filter)
{
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return {};
    return filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class TTuneThread : public TThread
{
protected:
    void Execute() override { PlayCompletionTune(); }
};
} // namespace

void TMainForm::Load()
{
    Q_INIT_RESOURCE(MainUnit);
    setupUi(this);
}

void TMainForm::BindEvents()
{
    BindCreate(this, &TMainForm::MainFormOnCreate);
    Bind(this, &TForm::OnActivate, this, &TMainForm::MainFormOnActivate);
    Bind(RadioGroupMode, &TRadioGroup::OnClick, this, &TMainForm::RadioGroupModeOnClick);
    Bind(CheckBoxMSRIFF, &TCheckBox::OnClick, this, &TMainForm::CheckBox1OnClick);
    Bind(CheckBoxSwapBits, &TCheckBox::OnClick, this, &TMainForm::CheckBox2OnClick);
    Bind(CheckBoxCRC, &TCheckBox::OnClick, this, &TMainForm::CheckBox3OnClick);
    Bind(TrackBarBR, &TTrackBar::OnChange, this, &TMainForm::TrackBarBROnChange);
    Bind(BitBtnRun, &TBitBtn::OnClick, this, &TMainForm::BitBtnRunOnClick);
    Bind(TimerCheck, &TTimer::OnTimer, this, &TMainForm::TimerCheckOnTimer);
    Bind(BitBtnExit, &TBitBtn::OnClick, this, &TMainForm::BitBtnExitOnClick);
    Bind(MemoFiles, &TMemo::OnDblClick, this, &TMainForm::MenuItem1OnClick);
    Bind(MenuItem1, &TMenuItem::triggered, this, &TMainForm::MenuItem1OnClick);
    Bind(MenuItem2, &TMenuItem::triggered, this, &TMainForm::MenuItem2OnClick);
    Bind(MenuItem4, &TMenuItem::triggered, this, &TMainForm::MenuItem4OnClick);
    Bind(MenuItem6, &TMenuItem::triggered, this, &TMainForm::MenuItem6OnClick);
    Bind(MenuItem7, &TMenuItem::triggered, this, &TMainForm::MenuItem7OnClick);
    Bind(MemoFiles, &TMemo::OnDropFiles, this, &TMainForm::MemoFilesOnDropFiles);
    PopupMenuFiles->AttachTo(this);
    PopupMenuFiles->AttachTo(MemoFiles);
    // Not a bound event, but dispatched as one: an exception stays inside the event loop.
    connect(SessionManager::Instance(), &SessionManager::SessionEnded, this,
            [this](quint32 sessionId, bool succeeded) {
                DispatchEvent([&] { SessionEnded(sessionId, succeeded); });
            });
}

void TMainForm::MainFormOnCreate(TObject*)
{
    SetFName(EncoderExe);
    EnableUI();
}

void TMainForm::MainFormOnActivate(TObject* Sender)
{
    if (TimerCheck->Running() || workerLaunching)
        return;
    ShowBitRate();
    CheckBox1OnClick(Sender);
    CheckBox2OnClick(Sender);
    CheckBox3OnClick(Sender);
    switchesSetUp = true;
}

// --- Switches and bit rate ---

QString TMainForm::GetSwitches() const
{
    return JoinSwitches(WavSwitch, ModeSwitch, BitRate, CrcSwitch, SwapSwitch);
}

void TMainForm::ShowBitRate()
{
    BitRatePosition = quint8(TrackBarBR->Position());
    if (const auto choice = BitRateForPosition(BitRatePosition, RadioGroupMode->ItemIndex())) {
        BitRate = choice->bitRate;
        // Moving the slider runs a nested ShowBitRate, which finds the same rate.
        if (choice->position != BitRatePosition)
            TrackBarBR->setPosition(choice->position);
    }
    BitRateText = QString::number(BitRate);
    EditBitRate->setText(BitRateText);
}

void TMainForm::CheckBox1OnClick(TObject* Sender)
{
    if (CheckBoxMSRIFF->isChecked()) {
        WavSwitch = WavSwitchText;
        ModeSwitch.clear();
        RadioGroupMode->setItemIndex(-1);
        RadioGroupMode->setEnabled(false);
    } else {
        WavSwitch.clear();
        RadioGroupMode->setEnabled(true);
        RadioGroupMode->setItemIndex(0);
        RadioGroupModeOnClick(Sender);
    }
}

void TMainForm::TakeSwitchesFromWindow(TObject* Sender)
{
    // What the activation would set up, read from the controls as they stand: the activation
    // also selects "Stereo" again, which would change the Mode the user has chosen.
    ShowBitRate();
    const bool riff = CheckBoxMSRIFF->isChecked();
    WavSwitch = riff ? WavSwitchText : QString();
    ModeSwitch = riff || RadioGroupMode->ItemIndex() == 0 ? QString() : ModeSwitchText;
    CheckBox2OnClick(Sender);
    CheckBox3OnClick(Sender);
    switchesSetUp = true;
}

void TMainForm::CheckBox2OnClick(TObject*)
{
    SwapSwitch = CheckBoxSwapBits->isChecked() ? SwapSwitchText : QString();
}

void TMainForm::CheckBox3OnClick(TObject*)
{
    CrcSwitch = CheckBoxCRC->isChecked() ? CrcSwitchText : QString();
}

void TMainForm::RadioGroupModeOnClick(TObject*)
{
    ModeSwitch = RadioGroupMode->ItemIndex() == 0 ? QString() : ModeSwitchText;
    ShowBitRate();
}

void TMainForm::TrackBarBROnChange(TObject*)
{
    ShowBitRate();
}

// --- The run ---

void TMainForm::DisableUI()
{
    // Qt passes the focus of a control that is disabled on to the next one in the chain: from
    // "Run" to "Exit", where the space bar would end the program. During the run the window
    // itself holds the focus, so a key reaches no control.
    focusBeforeRun = focusWidget() != this ? focusWidget() : nullptr;
    setFocus(Qt::OtherFocusReason);
    BitBtnRun->setEnabled(false);
    GroupBoxSwitch->setEnabled(false);
    CheckBoxApllayALL->setEnabled(false);
    MemoFiles->setEnabled(false);
    RadioGroupMode->setItemIndex(-1);
    RadioGroupMode->setEnabled(false);
    TrackBarBR->setEnabled(false);
    EditBitRate->setEnabled(false);
    Led1->setLedCondition(true);
}

void TMainForm::EnableUI()
{
    CheckBoxApllayALL->setEnabled(false);
    GroupBoxSwitch->setEnabled(true);
    MemoFiles->setEnabled(true);
    RadioGroupMode->setEnabled(true);
    RadioGroupMode->setItemIndex(0);
    TrackBarBR->setEnabled(true);
    EditBitRate->setEnabled(true);
    BitBtnRun->setEnabled(true);
    Led1->setLedCondition(false);
    if (focusBeforeRun && focusWidget() == this && focusBeforeRun->isEnabled())
        focusBeforeRun->setFocus(Qt::OtherFocusReason);
    focusBeforeRun = nullptr;
}

void TMainForm::BitBtnRunOnClick(TObject* Sender)
{
    // A list of nothing but empty lines holds no file either.
    if (MemoFiles->Lines().Strings().join(QString()).isEmpty()) {
        ShowMessage(QStringLiteral("You have to select a file for encoding!"));
        return;
    }
    if (!switchesSetUp)
        TakeSwitchesFromWindow(Sender);
    DisableUI();
    runCount = RunCount();
    workerLaunching = true;
    // The worker's first file is the last line as "Run" finds it, whatever the user does once
    // the handler has returned: taken here, without waiting for the worker to take it.
    firstLaunch = TakeNextLaunch();
    TThread::CreateRunning<TControlThread>();
}

void TControlThread::Execute()
{
    // The form is touched on the window thread only: it may be gone once the program ends.
    TMainForm* form = nullptr;
    std::optional<TMainForm::Launch> first;
    RunOnWindowThread([&] {
        form = MainForm;
        first = std::exchange(form->firstLaunch, std::nullopt);
    });
    if (first)
        form->Start(*first);
    else
        form->RunNextFile();
    RunOnWindowThread([form] {
        form->TimerCheck->Start();
        form->workerLaunching = false;
        // A first session that has already ended is acted on now, not a poll interval later.
        QMetaObject::invokeMethod(
            form,
            [form] {
                DispatchEvent([form] {
                    if (form->TimerCheck->Running() &&
                        DosSetSession(EncoderSessionId, &PollRecord) != 0)
                        form->TimerCheckOnTimer(form->TimerCheck);
                });
            },
            Qt::QueuedConnection);
    });
}

std::optional<TMainForm::Launch> TMainForm::TakeNextLaunch()
{
    // Read and take the last entry in one step on the window thread, empty lines dropped
    // without a launch, together with the settings and switches it is launched with: the
    // window thread may change them while a worker launches.
    std::optional<Launch> launch;
    RunOnWindowThread([&] {
        TMemoLines lines = MemoFiles->Lines();
        int index = lines.Count() - 1;
        for (; index >= 0; index = lines.Count() - 1) {
            if (!lines.Get(index).isEmpty())
                break;
            lines.Delete(index);
        }
        if (index < 0) {
            EncoderSessionId = 0;
            return;
        }
        EncoderSwitches = GetSwitches();
        launch = Launch{index,           lines.Get(index),  EncoderExe,       OutputDir,
                        EncoderSwitches, FullScreenSession, BackgroundSession};
    });
    return launch;
}

void TMainForm::RunNextFile()
{
    if (const std::optional<Launch> launch = TakeNextLaunch())
        Start(*launch);
}

void TMainForm::Start(const Launch& launch)
{
    QString folder, name, extension;
    SplitFileName(launch.entry, folder, name, extension);
    const QString parameters =
        BuildParameterText(folder, name, extension, launch.outputDir, launch.switches);
    const QString title = BuildSessionTitle(name, extension);

    const quint32 sessionId =
        StartEncoderSession(launch.exe, parameters, title, launch.fullScreen, launch.background);

    // The list may have changed while the launch waited in a message: remove the launched
    // entry only where it still stands.
    RunOnWindowThread([&] {
        EncoderSessionId = sessionId;
        runCount.folder = launch.outputDir;
        if (sessionId == 0)
            ++runCount.failed;
        else if (const auto told = runCount.endedFirst.find(sessionId);
                 told != runCount.endedFirst.end())
            ++(told.value() ? runCount.encoded : runCount.failed);
        else
            runCount.running.insert(sessionId);
        TMemoLines lines = MemoFiles->Lines();
        if (lines.Get(launch.index) == launch.entry)
            lines.Delete(launch.index);
    });
}

void TMainForm::TimerCheckOnTimer(TObject*)
{
    if (launching)
        return;
    if (DosSetSession(EncoderSessionId, &PollRecord) == 0)
        return;
    if (MemoFiles->Lines().Count() > 0) {
        const QScopedValueRollback<bool> guard(launching, true);
        RunNextFile();
        return;
    }
    EnableUI();
    // The window now shows "Stereo", or no Mode with "MS RIFF input"; the switch pieces follow
    // at once, as at the next activation, since a window that kept the focus (a background
    // session) sees none before its next run.
    CheckBox1OnClick(this);
    TimerCheck->Stop();
    runCount.ended = true;
    runCount.notify = !isActiveWindow();
    NotifyWhenCounted();
    if (BeepWhenDone)
        TThread::CreateRunning<TTuneThread>(); // the window answers while the tune plays
}

void TMainForm::SessionEnded(quint32 sessionId, bool succeeded)
{
    if (runCount.running.remove(sessionId)) {
        ++(succeeded ? runCount.encoded : runCount.failed);
        NotifyWhenCounted();
    } else if (TimerCheck->Running() || workerLaunching) {
        runCount.endedFirst.insert(sessionId, succeeded);
    }
    if (sessionId == EncoderSessionId && TimerCheck->Running())
        TimerCheckOnTimer(TimerCheck);
}

void TMainForm::NotifyWhenCounted()
{
    if (!runCount.ended || !runCount.running.isEmpty())
        return;
    runCount.ended = false;
    if (!runCount.notify)
        return;
    QString folder = runCount.folder;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QString body =
        runCount.encoded == 1
            ? QStringLiteral("1 file encoded into %1.").arg(folder)
            : QStringLiteral("%1 files encoded into %2.").arg(runCount.encoded).arg(folder);
    if (runCount.failed == 1)
        body += QStringLiteral("\n1 failed: see its window.");
    else if (runCount.failed > 1)
        body += QStringLiteral("\n%1 failed: see their windows.").arg(runCount.failed);
    NotifyDesktop(QStringLiteral("The run has ended"), body);
}

// --- File list, menu, exit ---

void TMainForm::MenuItem1OnClick(TObject*)
{
    if (!SystemOpenDialog1->Execute())
        return;
    const QString name = SystemOpenDialog1->FileName();
    if (const QString why = WhyNotListed(name); !why.isEmpty()) {
        ShowMessage(why);
        return;
    }
    MemoFiles->Lines().Add(name);
}

void TMainForm::MemoFilesOnDropFiles(TObject*)
{
    ListFiles(MemoFiles->DroppedFiles());
}

void TMainForm::ListFiles(const QStringList& paths)
{
    const QStringList filters = SystemOpenDialog1->Filters();
    const QStringList kinds = filters.isEmpty() ? QStringList() : FilterPatterns(filters.first());
    QStringList files;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir())
            files << MatchingFilesUnder(path, kinds);
        else
            files << path;
    }
    QStringList refused;
    for (const QString& file : files) {
        if (const QString why = WhyNotListed(file); !why.isEmpty())
            refused << why;
        else
            MemoFiles->Lines().Add(file);
    }
    // One message for them all: a folder may hold many.
    if (refused.size() == 1)
        ShowMessage(refused.first());
    else if (!refused.isEmpty())
        ShowMessage(QStringLiteral("%1 files cannot be listed: their names hold a line break, or "
                                   "their paths are longer than %2 characters.")
                        .arg(refused.size())
                        .arg(MaxControlText));
}

void TMainForm::MenuItem2OnClick(TObject*)
{
    MemoFiles->Lines().Clear();
}

void TMainForm::MenuItem4OnClick(TObject*)
{
    ShowMessage(QStringLiteral("Run Selected Files Only NOT YET implemented!"));
}

void TMainForm::BitBtnExitOnClick(TObject*)
{
    Close();
}
