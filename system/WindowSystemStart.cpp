// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/WindowSystemStart.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

// While the application object is being made, a message handler queues Qt's messages in one
// process-wide state, and the queue has two ways out. A fatal message boils the queue down to one
// line on stderr and ends the process. Connected() puts the earlier handler back and then replays
// the queue through it in order. The mutex guards that state because Qt calls the handler on
// whichever thread logs.
struct Held
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

struct State
{
    QMutex mutex;
    // The caller's pointer, not a copy: the text must stay valid as long as messages are held.
    const char* program = "";
    bool holding = false;
    QtMessageHandler previous = nullptr;
    QList<Held> held;
};

State& state()
{
    static State s;
    return s;
}

// Qt names what failed in the messages before its fatal one; the lines about which plugins
// were tried or exist say nothing a user can act on.
bool SaysOnlyWhichPlugin(const QString& text)
{
    return (text.startsWith(QLatin1String("Could not load the Qt platform plugin")) &&
            text.contains(QLatin1String("even though it was found"))) ||
           text.startsWith(QLatin1String("This application failed to start because"));
}

QString Cause(const QList<Held>& held, const QString& fatal)
{
    QStringList causes;
    for (const Held& message : held) {
        if (message.type == QtDebugMsg || message.type == QtInfoMsg ||
            SaysOnlyWhichPlugin(message.text))
            continue;
        // simplified() also strips the blank left after "display" when the name is empty, so the
        // comparison below matches; "could not connect to display :5" keeps its name and is
        // reported as it is.
        QString cause = message.text.simplified();
        // The X11 platform names the display it tried; an empty name means none was given.
        if (cause == QLatin1String("could not connect to display"))
            cause = QStringLiteral("no display (set DISPLAY or WAYLAND_DISPLAY)");
        if (!cause.isEmpty() && !causes.contains(cause))
            causes << cause;
    }
    // With nothing usable held, the first line of the fatal text has to serve as the cause.
    if (causes.isEmpty())
        causes << fatal.section(QLatin1Char('\n'), 0, 0).simplified();
    return causes.join(QLatin1String("; "));
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (type == QtFatalMsg) {
        const QString line = QString::fromLocal8Bit(s.program) +
                             QLatin1String(": cannot open a window: ") + Cause(s.held, text) +
                             QLatin1Char('\n');
        std::fputs(line.toLocal8Bit().constData(), stderr);
        // _Exit need not flush stdio, so the line is pushed out by hand first.
        std::fflush(stderr);
        // No abort and no core file: the cause is told, and nothing has been done yet.
        std::_Exit(1);
    }
    // The context's strings are only borrowed for this call, so the category is copied.
    s.held.append({type, QByteArray(context.category ? context.category : "default"), text});
}

} // namespace

WindowSystemStart::WindowSystemStart(const char* program)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.program = program;
    s.holding = true;
    s.previous = qInstallMessageHandler(Hold);
}

WindowSystemStart::~WindowSystemStart()
{
    Connected();
}

void WindowSystemStart::Connected()
{
    State& s = state();
    QList<Held> held;
    {
        QMutexLocker lock(&s.mutex);
        // Makes a second call harmless, such as the destructor's after an explicit Connected().
        if (!s.holding)
            return;
        s.holding = false;
        qInstallMessageHandler(s.previous);
        held.swap(s.held);
    }
    // Runs after the earlier handler is back and the lock is released, so these messages reach
    // that handler instead of being queued again.
    for (const Held& message : held) {
        const QMessageLogger logger(nullptr, 0, nullptr, message.category.constData());
        const QByteArray text = message.text.toUtf8();
        switch (message.type) {
        case QtDebugMsg:
            // The "%s" keeps percent signs in a message from being read as format directives.
            logger.debug("%s", text.constData());
            break;
        case QtInfoMsg:
            logger.info("%s", text.constData());
            break;
        case QtWarningMsg:
            logger.warning("%s", text.constData());
            break;
        default:
            logger.critical("%s", text.constData());
            break;
        }
    }
}
