// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SetUnit.h"

#include "platform/Messages.h"
#include "settings/SettingsFile.h"

TSettingsForm* SettingsForm = nullptr;

bool DlgFullScreen = false;
bool DlgBackground = false;
bool DlgBeepWhenDone = false;
quint8 DlgEncoderChoice = 0;

void TSettingsForm::BindEvents()
{
    Bind(this, &TForm::OnShow, this, &TSettingsForm::SettingsFormOnShow);
    Bind(Button1, &TButton::OnClick, this, &TSettingsForm::Button1OnClick);
    Bind(Button2, &TButton::OnClick, this, &TSettingsForm::Button2OnClick);
    Bind(RadioGroupEncoder, &TRadioGroup::OnClick, this, &TSettingsForm::RadioGroupEncoderOnClick);
    Bind(Edit1, &TEdit::OnChange, this, &TSettingsForm::Edit6OnChange);
    Bind(Edit6, &TEdit::OnChange, this, &TSettingsForm::Edit6OnChange);
    Bind(Label3, &TLabel::OnClick, this, &TSettingsForm::Label3OnClick);
    Bind(Label6, &TLabel::OnClick, this, &TSettingsForm::Label3OnClick);
    Bind(Button3Path, &TButton::OnClick, this, &TSettingsForm::Button3PathOnClick);
    Bind(Button4Path, &TButton::OnClick, this, &TSettingsForm::Button4PathOnClick);
    Bind(Button5Path, &TButton::OnClick, this, &TSettingsForm::Button5PathOnClick);
    Bind(Button6OutPath, &TButton::OnClick, this, &TSettingsForm::Button6OutPathOnClick);
    Bind(Button7TempPath, &TButton::OnClick, this, &TSettingsForm::Button7TempPathOnClick);
}

void TSettingsForm::SettingsFormOnShow(TObject*)
{
    if (DlgEncoderChoice <= 2) {
        // Only the program that is actually started and the output folder can be edited,
        // whichever encoder is chosen.
        Edit1->setEnabled(true);
        Edit2->setEnabled(false);
        Edit3->setEnabled(false);
        Edit4->setEnabled(false);
        Edit5->setEnabled(true);
        Edit6->setEnabled(false);
        RadioGroupEncoder->setItemIndex(DlgEncoderChoice);
    }
    RadioMode1->setItemIndex(DlgFullScreen ? 0 : 1);
    RadioMode2->setItemIndex(DlgBackground ? 0 : 1);
    CheckBoxBeep->setChecked(DlgBeepWhenDone);
}

void TSettingsForm::Button1OnClick(TObject*)
{
    // A failed save throws past Hide; the OK result is set already, so the window closes anyway.
    WriteIni();
    Hide();
}

void TSettingsForm::Button2OnClick(TObject*)
{
    Hide();
}

void TSettingsForm::RadioGroupEncoderOnClick(TObject*) {}

void TSettingsForm::Edit6OnChange(TObject*) {}

void TSettingsForm::Label3OnClick(TObject*) {}

void TSettingsForm::Button3PathOnClick(TObject*)
{
    // A cancelled dialog leaves the field as the user left it.
    if (SystemOpenDialog1->Execute())
        Edit1->setText(SystemOpenDialog1->FileName());
}

void TSettingsForm::Button4PathOnClick(TObject*) {}

void TSettingsForm::Button5PathOnClick(TObject*) {}

void TSettingsForm::Button6OutPathOnClick(TObject*)
{
    // The dialog leaves the current folder alone, so the settings file is saved where it is read.
    if (ChangeDirDialog1->Execute())
        Edit5->setText(ChangeDirDialog1->Directory());
}

void TSettingsForm::Button7TempPathOnClick(TObject*) {}

void TSettingsForm::WriteIni()
{
    if (Edit1->text().isEmpty() && Edit2->text().isEmpty() && Edit3->text().isEmpty()) {
        ShowMessage(QString::fromLatin1(NoEncoderPathMessage));
        return;
    }
    SettingsFileValues values;
    values.Edit1 = Edit1->text();
    values.Edit5 = Edit5->text();
    values.RadioMode1Index = RadioMode1->ItemIndex();
    values.RadioMode2Index = RadioMode2->ItemIndex();
    values.BeepChecked = CheckBoxBeep->isChecked();
    values.EncoderIndex = RadioGroupEncoder->ItemIndex();
    WriteSettingsFile(values);
}
