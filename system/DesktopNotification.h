// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notification on the desktop (org.freedesktop.Notifications on the session bus), as the
// desktop's notification server shows it, under the application's name and icon.

#include <QString>

// body is plain text. Sent without waiting for an answer: nothing happens, and nothing waits, when
// no session bus or no notification server is there.
void NotifyDesktop(const QString& summary, const QString& body);
