// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/StartEncoderSession.h"

#include "platform/Messages.h"
#include "platform/Sessions.h"
#include "platform/WindowThread.h"

#include <QByteArray>

namespace {
// The one start request; the fixed fields never change, the others are set by every launch.
STARTDATA StartData = {
    60,      // Length
    1,       // Related: a child session
    0,       // FgBg
    0,       // TraceOpt
    nullptr, // PgmTitle
    nullptr, // PgmName
    nullptr, // PgmInputs
    nullptr, // TermQ
    nullptr, // Environment
    0,       // InheritOpt
    0,       // SessionType
    nullptr, // IconFile
    0,       // PgmHandle
    0,       // PgmControl: the window closes when the program ends
    0,       // InitXPos
    0,       // InitYPos
    0,       // InitXSize
    0,       // InitYSize
    0,       // Reserved
    nullptr, // ObjectBuffer
    255,     // ObjectBuffLen
};
} // namespace

quint32 StartEncoderSession(const QString& PgmName, const QString& PgmInputs,
                            const QString& PgmTitle, bool FullScreen, bool Background)
{
    // Our own NUL-terminated copies: constData() of an empty QByteArray is "" too, so PgmName
    // is never a null pointer.
    const QByteArray name = PgmName.toUtf8();
    const QByteArray inputs = PgmInputs.toUtf8();
    const QByteArray title = PgmTitle.toUtf8();
    quint32 sessionId = 0;
    quint32 processId = 0;
    quint32 rc = NO_ERROR;
    // The record is in use from the first field set until DosStartSession returns. That span
    // runs on the window thread, whoever launches, so launches take turns there. A mutex held
    // by a worker across the span would not do: DosStartSession waits for the window thread,
    // which could itself be waiting for the mutex.
    RunOnWindowThread([&] {
        char objectBuffer[255] = {};
        StartData.PgmTitle = title.constData();
        StartData.PgmName = name.constData();
        StartData.PgmInputs = inputs.constData();
        StartData.ObjectBuffer = objectBuffer;
        StartData.FgBg = Background ? SSF_FGBG_BACK : SSF_FGBG_FORE;
        StartData.SessionType = FullScreen ? SSF_TYPE_FULLSCREEN : SSF_TYPE_WINDOWABLEVIO;
        rc = DosStartSession(&StartData, &sessionId, &processId);
        // What they point at is gone once we return.
        StartData.PgmTitle = StartData.PgmName = StartData.PgmInputs = nullptr;
        StartData.ObjectBuffer = nullptr;
    });
    if (rc != NO_ERROR)
        ShowMessage(QStringLiteral("Error - Can not execute encoder!\n\rError code:") +
                    QString::number(rc));
    return sessionId;
}
