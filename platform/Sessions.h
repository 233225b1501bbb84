// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session manager's calls, in the shape the encoding run expects of them, on the sessions of
// system/SessionManager.h: a session is one program on a pseudo-terminal of its own, shown in a
// console window. Session identifiers count up from 1 and are never reused while the program
// runs.

#include <QtGlobal>

struct STARTDATA
{
    quint16 Length;          // size of the record as the caller knows it
    quint16 Related;         // child session of ours (always treated so)
    quint16 FgBg;            // SSF_FGBG_FORE or SSF_FGBG_BACK
    quint16 TraceOpt;        // not used
    const char* PgmTitle;    // title of the session window; null or empty: the program name
    const char* PgmName;     // program: a path, or a bare name looked up on PATH
    const char* PgmInputs;   // parameter text, split by SplitParameters; null: no arguments
    const char* TermQ;       // not used
    const char* Environment; // not used: the session inherits our environment
    quint16 InheritOpt;      // not used
    quint16 SessionType;     // SSF_TYPE_FULLSCREEN, else a normal window
    const char* IconFile;    // not used
    quint32 PgmHandle;       // not used
    quint16 PgmControl;      // not used: the window closes when the program ends with exit
                             // code 0 and is kept otherwise (system/SessionManager.h)
    quint16 InitXPos, InitYPos, InitXSize, InitYSize; // not used
    quint16 Reserved;
    char* ObjectBuffer; // on a failed start: the program name that failed, NUL-terminated
    quint32 ObjectBuffLen;
};
// Texts are NUL-terminated UTF-8.

constexpr quint16 SSF_FGBG_FORE = 0;
constexpr quint16 SSF_FGBG_BACK = 1;
constexpr quint16 SSF_TYPE_FULLSCREEN = 1;
constexpr quint16 SSF_TYPE_WINDOWABLEVIO = 2;

struct STATUSDATA
{
    quint16 Length;
    quint16 SelectInd;
    quint16 BondInd;
};

constexpr quint16 SET_SESSION_UNCHANGED = 0;

// Result codes, numbered as OS/2 numbers them.
constexpr quint32 NO_ERROR = 0;
constexpr quint32 ERROR_FILE_NOT_FOUND = 2;          // no such program, or an empty name
constexpr quint32 ERROR_ACCESS_DENIED = 5;           // not executable, or a folder
constexpr quint32 ERROR_NOT_ENOUGH_MEMORY = 8;       // no pseudo-terminal, or out of ids
constexpr quint32 ERROR_INVALID_PARAMETER = 87;      // a null record or out-argument
constexpr quint32 ERROR_BAD_EXE_FORMAT = 193;        // found and executable, but exec failed
constexpr quint32 ERROR_SMG_SESSION_NOT_FOUND = 369; // ended, or never started

// Starts a session. On success returns 0 and sets *sessionId and *processId (processId may be
// null); on failure returns a code, starts nothing and leaves them 0. Callable from any thread;
// the work happens on the window thread while the caller waits.
quint32 DosStartSession(const STARTDATA* data, quint32* sessionId, quint32* processId);

// 0 while the session's program runs; ERROR_SMG_SESSION_NOT_FOUND once it has ended (it is
// reaped by then) or for an id that names no session. Changes nothing. Callable from any thread.
quint32 DosSetSession(quint32 sessionId, const STATUSDATA* status);
