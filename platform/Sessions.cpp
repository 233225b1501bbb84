// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Sessions.h"

#include "platform/WindowThread.h"
#include "system/CommandLine.h"
#include "system/SessionManager.h"

#include <algorithm>
#include <cstring>

namespace {
// Where a failed start names the program it could not start, cut on a character boundary.
void NameFailure(const STARTDATA& data)
{
    if (!data.ObjectBuffer || data.ObjectBuffLen == 0)
        return;
    const char* name = data.PgmName ? data.PgmName : "";
    // One byte stays reserved for the NUL. If the cut falls on a UTF-8 continuation byte
    // (10xxxxxx), n moves back to the start of that character: with a 4-byte buffer and "ab" plus
    // a two-byte letter, n goes from 3 to 2 and only "ab" is copied.
    size_t n = std::min<size_t>(std::strlen(name), data.ObjectBuffLen - 1);
    while (n > 0 && n < std::strlen(name) && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(data.ObjectBuffer, name, n);
    data.ObjectBuffer[n] = '\0';
}

quint32 ErrorCode(SessionStartError error)
{
    switch (error) {
    case SessionStartError::None:
        return NO_ERROR;
    case SessionStartError::ProgramNotFound:
        return ERROR_FILE_NOT_FOUND;
    case SessionStartError::NotExecutable:
        return ERROR_ACCESS_DENIED;
    case SessionStartError::NoResources:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SessionStartError::NotAProgram:
        break;
    }
    // Reached by NotAProgram, and by any value the switch does not list.
    return ERROR_BAD_EXE_FORMAT;
}
} // namespace

quint32 DosStartSession(const STARTDATA* data, quint32* sessionId, quint32* processId)
{
    // Cleared before the parameter check, so a rejected call also leaves zeros in whichever
    // outputs were supplied.
    if (sessionId)
        *sessionId = 0;
    if (processId)
        *processId = 0;
    // This return comes before NameFailure, so ObjectBuffer stays untouched here.
    if (!data || !sessionId)
        return ERROR_INVALID_PARAMETER;
    SessionRequest request;
    request.program = data->PgmName ? QString::fromUtf8(data->PgmName) : QString();
    if (data->PgmInputs)
        request.arguments = SplitParameters(QString::fromUtf8(data->PgmInputs));
    if (data->PgmTitle)
        request.title = QString::fromUtf8(data->PgmTitle);
    request.fullScreen = data->SessionType == SSF_TYPE_FULLSCREEN;
    request.background = data->FgBg == SSF_FGBG_BACK;
    qint64 pid = 0;
    quint32 rc = NO_ERROR;
    // The lambda writes rc and pid by reference; they are valid to read below because the call
    // returns only once the lambda has run.
    RunOnWindowThread(
        [&] { rc = ErrorCode(SessionManager::Instance()->Start(request, sessionId, &pid)); });
    if (rc == NO_ERROR && processId)
        *processId = quint32(pid);
    if (rc != NO_ERROR)
        NameFailure(*data);
    return rc;
}

quint32 DosSetSession(quint32 sessionId, const STATUSDATA* status)
{
    // The record is only tested for null; its fields are not read.
    if (!status)
        return ERROR_INVALID_PARAMETER;
    // Selectability and binding have no meaning for a session window; asking is all it does.
    bool running = false;
    RunOnWindowThread([&] { running = SessionManager::Instance()->Running(sessionId); });
    return running ? NO_ERROR : ERROR_SMG_SESSION_NOT_FOUND;
}
