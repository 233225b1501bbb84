// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Application.h"

#include "platform/StoredProperties.h"
#include "platform/WindowThread.h"
#include "system/BringToFront.h"

#include <QApplication>
#include <QEventLoop>

TApplication* Application = nullptr;

TApplication::TApplication()
{
    InstallFontSubstitutions();
    // Session windows are top-level too; only the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
}

TApplication::~TApplication()
{
    // Threads still at work (a worker waiting in its message) never touch a freed window.
    EndWindowThreadSpan();
    while (!forms.isEmpty())
        delete forms.takeLast();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Register(TForm* form)
{
    forms.append(form);
    if (!mainForm)
        mainForm = form;
}

void TApplication::Unregister(TForm* form)
{
    forms.removeOne(form);
    if (mainForm == form)
        mainForm = nullptr;
}

void TApplication::Run()
{
    if (!mainForm)
        return;
    QEventLoop loop;
    QObject::connect(mainForm, &TForm::Closed, &loop, &QEventLoop::quit);
    mainForm->show();
    BringToFront(mainForm);
    loop.exec();
}
