// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window obtains its settings: from the settings file at start-up or, when that
// cannot be read, from the settings window with first-start values; later from the settings
// window opened with "Settings" or "About". The window's values reach the settings variables
// only when it closes with OK, after its OK handler has saved them.

#include "platform/Application.h"
#include "platform/Exception.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "system/UserFolders.h"
#include "ui/MainUnit.h"
#include "ui/SetUnit.h"

namespace {

enum SettingsPage { PageEncoders = 0, PagePaths = 2, PageAbout = 3 };

// The settings window is made once, on first need, and kept; the main window's Tag records it.
bool EnsureSettingsForm(TMainForm* form)
{
    if (form->Tag() == 0) {
        Application->CreateForm(SettingsForm);
        if (SettingsForm)
            form->setTag(1);
    }
    return SettingsForm != nullptr;
}

void TakeOver(QString& encoderTarget)
{
    encoderTarget = SettingsForm->Edit1->text();
    OutputPath = SettingsForm->Edit5->text();
    FullScreenSession = SettingsForm->RadioMode1->ItemIndex() == 0;
    BackgroundSession = SettingsForm->RadioMode2->ItemIndex() == 0;
    BeepWhenDone = SettingsForm->CheckBoxBeep->isChecked();
    const int choice = SettingsForm->RadioGroupEncoder->ItemIndex();
    if (choice >= 0 && choice <= 2)
        EncoderChoice = quint8(choice);
}

void ShowSettingsFromMenu(TMainForm* form, SettingsPage page)
{
    if (!EnsureSettingsForm(form))
        return;
    SettingsForm->Edit1->setText(EncoderExe);
    SettingsForm->Edit5->setText(OutputPath);
    DlgFullScreen = FullScreenSession;
    DlgBackground = BackgroundSession;
    DlgBeepWhenDone = BeepWhenDone;
    DlgEncoderChoice = EncoderChoice;
    SettingsForm->TabbedNotebook1->setPageIndex(page);
    if (SettingsForm->ShowModal() == mrOk) {
        TakeOver(EncoderExe);
        NormaliseOutputDir();
    }
}

} // namespace

void TMainForm::SetFName(QString& FName)
{
    try {
        ReadSettingsFile(FName);
    } catch (const EInOutError&) {
        // No readable settings file: ask for the settings instead, without a word about the file.
        if (EnsureSettingsForm(this)) {
            SettingsForm->Button2->setVisible(false); // only OK can end the first start
            DlgFullScreen = false;
            DlgBackground = false;
            DlgBeepWhenDone = true;
            DlgEncoderChoice = 0;
            SettingsForm->Edit1->setText(QStringLiteral("l3enc.exe"));
            // A folder that exists: the music folder, else the home folder.
            SettingsForm->Edit5->setText(MusicFolder());
            SettingsForm->TabbedNotebook1->setPageIndex(PagePaths);
            if (SettingsForm->ShowModal() == mrOk)
                TakeOver(FName);
            SettingsForm->Button2->setVisible(true);
        }
    }
    NormaliseOutputDir();
}

void TMainForm::MenuItem6OnClick(TObject*)
{
    ShowSettingsFromMenu(this, PageEncoders);
}

void TMainForm::MenuItem7OnClick(TObject*)
{
    ShowSettingsFromMenu(this, PageAbout);
}
