// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Programs started in sessions of their own on pseudo-terminals, each shown in a console window.
//
// A session is one program started in a POSIX session of its own (setsid) whose controlling
// terminal, standard input, output and error are the slave of a pseudo-terminal; never through a
// shell. The master stays with us and feeds the session's window. For each running session the
// manager holds its program (a QProcess), the master and the window. Session identifiers count up
// from 1 and are never reused while the program runs. Lives on the window thread: call it there.

#include "system/SessionRequest.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <map>

class SessionWindow;

class SessionManager : public QObject
{
    Q_OBJECT
public:
    // The one manager, created on first use and never destroyed (see the .cpp).
    static SessionManager* Instance();

    // Starts a session. On success sets *sessionId and *processId (processId may be null); on
    // failure starts nothing and leaves them alone.
    SessionStartError Start(const SessionRequest& request, quint32* sessionId, qint64* processId);
    // True while the session's program runs; an ended program is reaped now. False for an id
    // that names no session. Changes nothing else.
    bool Running(quint32 sessionId);

    // The window of a session whose program still runs, else null.
    SessionWindow* Window(quint32 sessionId) const;

    // A program that ends otherwise than with exit code 0 leaves its window open, not modal,
    // with a last line saying how it ended, until the user closes it (its session has ended all
    // the same). The kept windows are cascaded; at most this many stay, and one more closes the
    // oldest, so a run of failures cannot pile up windows without bound.
    static constexpr int MaxKeptWindows = 8;
    // The kept windows, oldest first.
    const QList<SessionWindow*>& KeptWindows() const { return kept; }

signals:
    // A session's program has ended and been reaped; its window has closed, or is kept. Delivered
    // from the event loop, never from inside Start or Running, so a handler may start the next
    // session. succeeded: it ended with exit code 0, its window not closed before.
    void SessionEnded(quint32 sessionId, bool succeeded);

private:
    struct Session;

    SessionManager() = default;
    Session* Find(quint32 sessionId) const;
    // Reads at most atMost bytes into the session's window; true when more may be there now.
    bool ReadTerminal(Session* session, qsizetype atMost);
    void Drain(Session* session, qsizetype drained);
    void Finish(Session* session);
    void CloseTerminal(Session* session);
    void HangUp(quint32 sessionId);
    void Ended(quint32 sessionId);
    QPoint KeptPlace(const SessionWindow* window) const;
    void Keep(SessionWindow* window, const QString& end);
    static void KeepTerminalsOpenAfterExit();

    std::map<quint32, Session*> live;
    quint32 lastId = 0;
    QList<SessionWindow*> kept;
    int nextKeptSlot = 0;
};
