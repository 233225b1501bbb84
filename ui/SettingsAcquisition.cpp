// How the main window obtains its settings: from the settings file at start-up, and from the
// settings window.

#include "platform/Exception.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/MainUnit.h"

void TMainForm::SetFName(QString& FName)
{
    try {
        ReadSettingsFile(FName);
    } catch (const EInOutError&) {
        // The first-start window arrives with the settings window.
    }
    NormaliseOutputDir();
}

void TMainForm::MenuItem6OnClick(TObject*) {}

void TMainForm::MenuItem7OnClick(TObject*) {}
