// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes the main window as the program does, shows it, and waits for its first activation,
// which shows the bit rate and sets up the switches.

#include "platform/Application.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QtTest>

inline void StartMainWindow(TApplication& app)
{
    app.CreateForm(MainForm);
    QVERIFY(MainForm);
    MainForm->show();
    QApplication::setActiveWindow(MainForm);
    QTRY_COMPARE(MainForm->EditBitRate->text(), QString("128"));
}
