// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TApplication: creates the forms, knows the main window, runs the message loop, and frees
// every form at the end.

#include "platform/Exception.h"
#include "platform/Forms.h"

#include <QList>

class TApplication
{
public:
    TApplication();
    ~TApplication(); // destroys every form still alive
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Creates a form of class F into ref: ref is set before the description loads and OnCreate
    // runs, and the first form created becomes the main window. An exception while creating is
    // reported in a message window and leaves ref empty.
    template <class F> void CreateForm(F*& ref)
    {
        F* form = new F;
        ref = form;
        Register(form);
        try {
            form->Create();
        } catch (const std::exception& e) {
            ref = nullptr;
            Unregister(form);
            delete form;
            ReportException(e);
        }
    }

    // Shows the main window and runs the loop until it is closed; returns at once without one.
    void Run();
    TForm* MainForm() const { return mainForm; }

private:
    void Register(TForm* form);
    void Unregister(TForm* form);

    QList<TForm*> forms;
    TForm* mainForm = nullptr;
};

extern TApplication* Application;
