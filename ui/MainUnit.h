// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the file list (the encoding queue, worked from the bottom up), the bit-rate
// slider and switches, Run and Exit, the LED, and the completion monitor that starts file after
// file. Its state lives in program-wide variables shared by the handlers, as below.

#include "platform/Forms.h"
#include "platform/Thread.h"
#include "ui_MainUnit.h"

#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

// Bit rate and switch pieces; every non-empty piece begins with one blank.
extern qint32 BitRate; // kbps
extern quint8 BitRatePosition;
extern QString BitRateText;
extern QString WavSwitch;
extern QString ModeSwitch;
extern QString CrcSwitch;
extern QString SwapSwitch;

// The run.
extern QString EncoderSwitches;
extern quint32 EncoderSessionId; // 0: no session

class TMainForm : public TForm, public Ui::TMainForm
{
    Q_OBJECT
public:
    TMainForm() = default;

    void MainFormOnCreate(TObject* Sender);
    void MainFormOnActivate(TObject* Sender);
    void RadioGroupModeOnClick(TObject* Sender);
    void CheckBox1OnClick(TObject* Sender);
    void CheckBox2OnClick(TObject* Sender);
    void CheckBox3OnClick(TObject* Sender);
    void TrackBarBROnChange(TObject* Sender);
    void BitBtnRunOnClick(TObject* Sender);
    void TimerCheckOnTimer(TObject* Sender);
    void BitBtnExitOnClick(TObject* Sender);
    void MenuItem1OnClick(TObject* Sender);
    void MenuItem2OnClick(TObject* Sender);
    void MenuItem4OnClick(TObject* Sender);
    void MenuItem6OnClick(TObject* Sender);
    void MenuItem7OnClick(TObject* Sender);
    void MemoFilesOnDropFiles(TObject* Sender);

    QString GetSwitches() const;
    void ShowBitRate();
    void EnableUI();
    void DisableUI();
    void SetFName(QString& FName);
    void RunNextFile();
    // Appends each path as "Add To List" does; a folder gives the sound files in it and in its
    // subfolders (the kinds the open dialog offers first) in name order. Dropped files and the
    // files of the command line come this way.
    void ListFiles(const QStringList& paths);

protected:
    void Load() override;
    void BindEvents() override;

private:
    friend class TControlThread;
    void SessionEnded(quint32 sessionId, bool succeeded);

    // What a run has done, for the notification at its end; a session's end may be told after
    // the run has ended.
    struct RunCount
    {
        int encoded = 0;
        int failed = 0;
        QString folder;
        QSet<quint32> running;
        QHash<quint32, bool> endedFirst; // told before the launch had stored its session
        bool ended = false;
        bool notify = false; // the main window was not the active one at the end
    };
    RunCount runCount;
    void NotifyWhenCounted();

    // One launch: the entry at index of the list, with what it is launched with.
    struct Launch
    {
        int index = -1;
        QString entry, exe, outputDir, switches;
        bool fullScreen = false, background = false;
    };
    // Takes the last entry; none when the list holds no file (EncoderSessionId is 0 then).
    std::optional<Launch> TakeNextLaunch();
    void Start(const Launch& launch);
    // The first file of a run, taken by "Run" for its worker.
    std::optional<Launch> firstLaunch;

    // A launch on the window thread may wait in its failure message; ticks meanwhile do nothing.
    bool launching = false;
    // From "Run" until the worker has started the timer: a run, though the timer is not running.
    // The worker's failure message leaves the window usable meanwhile.
    bool workerLaunching = false;
    // The first activation has set up the bit rate and the switch pieces. A window that is
    // never activated (a compositor that keeps new windows from the focus, an assistive tool's
    // "Run") has them set up by "Run" instead, from the controls as they stand.
    void TakeSwitchesFromWindow(TObject* Sender);
    bool switchesSetUp = false;
    // The control that had the focus when the run started; it gets it back at the end.
    QPointer<QWidget> focusBeforeRun;
};

extern TMainForm* MainForm;

// Launches the first file of a run, then starts the monitor.
class TControlThread : public TThread
{
protected:
    void Execute() override;
};
