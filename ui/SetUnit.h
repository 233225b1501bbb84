// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TSettingsForm: the settings window. Its description is SetUnit.ui; the main window creates it on
// first need, fills it before each showing and takes its values over when it closes with OK.

#include "platform/Forms.h"
#include "ui_SetUnit.h"

#include <QtGlobal>

// What the option controls are set to each time the window is shown; the main window sets them
// before each showing. A choice made in the window stays until it is saved or discarded, also
// when the window is activated again (after its dialogs, or coming back from another window).
extern bool DlgFullScreen;
extern bool DlgBackground;
extern bool DlgBeepWhenDone;
extern quint8 DlgEncoderChoice;

class TSettingsForm : public TForm, public Ui::TSettingsForm
{
    Q_OBJECT
public:
    explicit TSettingsForm(QWidget* parent = nullptr) : TForm(parent) {}

    void SettingsFormOnShow(TObject* Sender);
    void Button1OnClick(TObject* Sender);
    void Button2OnClick(TObject* Sender);
    void RadioGroupEncoderOnClick(TObject* Sender);
    void Edit6OnChange(TObject* Sender);
    void Label3OnClick(TObject* Sender);
    void Button3PathOnClick(TObject* Sender);
    void Button4PathOnClick(TObject* Sender);
    void Button5PathOnClick(TObject* Sender);
    void Button6OutPathOnClick(TObject* Sender);
    void Button7TempPathOnClick(TObject* Sender);

    // Saves the settings file from the controls, or refuses when no encoder path is set.
    void WriteIni();

protected:
    void Load() override { setupUi(this); }
    void BindEvents() override;
};

extern TSettingsForm* SettingsForm;
