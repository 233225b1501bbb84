// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running sessions: for each its program (a QProcess), the master side of its
// pseudo-terminal and its session window. Lives on the window thread; DosStartSession and
// DosSetSession bring their calls there.

#include <QList>
#include <QObject>
#include <QPoint>
#include <map>

class SessionWindow;
struct STARTDATA;

class SessionManager : public QObject
{
    Q_OBJECT
public:
    // The one manager, created on first use and never destroyed (see the .cpp).
    static SessionManager* Instance();

    // Window thread only; see DosStartSession and DosSetSession.
    quint32 Start(const STARTDATA& data, quint32* sessionId, quint32* processId);
    quint32 Query(quint32 sessionId);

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
    // from the event loop, never from inside Start or Query, so a handler may start the next
    // session.
    void SessionEnded(quint32 sessionId);

private:
    struct Session;

    SessionManager() = default;
    Session* Find(quint32 sessionId) const;
    void ReadTerminal(Session* session, bool drain);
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
