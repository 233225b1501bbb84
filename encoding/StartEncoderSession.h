// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start of one encoder session.

#include <QString>

// Starts PgmName with the parameter text PgmInputs in a session of its own titled PgmTitle,
// full screen or windowed, in the background or the foreground. A failed start is told to the
// user in a message window before the call returns. Returns the session identifier, 0 for
// none. Callable from the window thread and from a worker.
quint32 StartEncoderSession(const QString& PgmName, const QString& PgmInputs,
                            const QString& PgmTitle, bool FullScreen, bool Background);
