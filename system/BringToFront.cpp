// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/BringToFront.h"

#include <QGuiApplication>
#include <QWidget>

void BringToFront(QWidget* window)
{
    // The headless platform cannot raise and says so on every call.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->raise();
    window->activateWindow();
}
