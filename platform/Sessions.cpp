// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Sessions.h"

#include "platform/SessionManager.h"
#include "platform/WindowThread.h"

#include <algorithm>
#include <cstring>

namespace {
// Where a failed start names the program it could not start, cut on a character boundary.
void NameFailure(const STARTDATA& data)
{
    if (!data.ObjectBuffer || data.ObjectBuffLen == 0)
        return;
    const char* name = data.PgmName ? data.PgmName : "";
    size_t n = std::min<size_t>(std::strlen(name), data.ObjectBuffLen - 1);
    while (n > 0 && n < std::strlen(name) && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(data.ObjectBuffer, name, n);
    data.ObjectBuffer[n] = '\0';
}
} // namespace

quint32 DosStartSession(const STARTDATA* data, quint32* sessionId, quint32* processId)
{
    if (sessionId)
        *sessionId = 0;
    if (processId)
        *processId = 0;
    if (!data || !sessionId)
        return ERROR_INVALID_PARAMETER;
    quint32 rc = NO_ERROR;
    RunOnWindowThread([&] { rc = SessionManager::Instance()->Start(*data, sessionId, processId); });
    if (rc != NO_ERROR)
        NameFailure(*data);
    return rc;
}

quint32 DosSetSession(quint32 sessionId, const STATUSDATA* status)
{
    if (!status)
        return ERROR_INVALID_PARAMETER;
    // Selectability and binding have no meaning for a session window; asking is all it does.
    quint32 rc = NO_ERROR;
    RunOnWindowThread([&] { rc = SessionManager::Instance()->Query(sessionId); });
    return rc;
}
