// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/SessionManager.h"

#include "system/ProgramLookup.h"
#include "system/SessionWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// At the end of the program a running session is neither stopped nor waited for. Two things
// would do either: a QProcess destructor kills its program and waits for it, so the manager and
// every QProcess it holds are never destroyed; and our exit closes the terminals' masters, which
// hangs the programs up as closing a terminal does. So at exit a small keeper process is forked
// that holds the masters and discards what the programs still write, until the last of them
// has gone. The programs, orphaned, are reaped by init.

struct SessionManager::Session
{
    quint32 id = 0;
    QProcess* process = nullptr;
    int master = -1;
    QSocketNotifier* notifier = nullptr;
    SessionWindow* window = nullptr;
    bool hungUp = false; // its window was closed while the program ran
};

namespace {
constexpr qsizetype ReadPerWakeUp = 256 * 1024;     // then let the window thread breathe
constexpr qsizetype DrainAtMost = 16 * 1024 * 1024; // a writer left behind cannot hold us

// True only when exec would certainly refuse the file: the kernel runs ELF files and "#!"
// scripts itself, anything else only through binfmt_misc handlers. Such files are refused here
// because a failed exec costs a descriptor in Qt 6.4's QProcess (its start pipe's write end).
bool CertainlyNoProgram(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false; // execute-only: exec decides
    const QByteArray head = file.read(4);
    static const QByteArray elf("\x7f"
                                "ELF");
    if (head == elf || head.startsWith("#!"))
        return false;
    const QStringList handlers =
        QDir(QStringLiteral("/proc/sys/fs/binfmt_misc")).entryList(QDir::Files | QDir::System);
    return std::all_of(handlers.begin(), handlers.end(), [](const QString& name) {
        return name == QLatin1String("register") || name == QLatin1String("status");
    });
}

// How a program ended, for its window; empty for exit code 0.
QString EndLine(const QProcess& process)
{
    const int code = process.exitCode();
    if (process.exitStatus() == QProcess::NormalExit)
        return code == 0 ? QString() : QStringLiteral("Ended with exit code %1.").arg(code);
    // For a program ended by a signal, Qt gives the signal's number as its exit code.
    const char* abbreviation = ::sigabbrev_np(code);
    const QString name =
        abbreviation ? QStringLiteral("SIG") + QLatin1String(abbreviation) : QString::number(code);
    return QStringLiteral("Ended by signal %1.").arg(name);
}

// Runs in the child between fork and exec. Qt 6.4 starts it with vfork semantics, sharing our
// memory: only async-signal-safe calls that change nothing of ours.
void BecomeSessionOnTerminal(int slave)
{
    ::setsid();
    // The slave was opened before setsid; it becomes the controlling terminal now.
    ::ioctl(slave, TIOCSCTTY, 0);
    int fd = slave > 2 ? slave : ::fcntl(slave, F_DUPFD, 3);
    for (int target = 0; target < 3; ++target) {
        if (::dup2(fd, target) < 0)
            ::_exit(127);
    }
    ::close(fd);
    // Nothing of ours but the terminal reaches the program (QProcess's own pipe is already
    // close-on-exec and must stay open until exec).
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The program starts with default signal handling, whatever we catch, ignore or block, as
    // from a fresh terminal: a hang-up must end it, and no handler of ours may run in this child.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &byDefault, nullptr); // glibc's own signals refuse: fine
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
} // namespace

SessionManager* SessionManager::Instance()
{
    static SessionManager* const manager = [] {
        auto* m = new SessionManager;
        if (auto* app = QCoreApplication::instance(); app && m->thread() != app->thread())
            m->moveToThread(app->thread());
        return m;
    }();
    return manager;
}

SessionManager::Session* SessionManager::Find(quint32 sessionId) const
{
    const auto it = live.find(sessionId);
    return it == live.end() ? nullptr : it->second;
}

SessionWindow* SessionManager::Window(quint32 sessionId) const
{
    const Session* session = Find(sessionId);
    return session ? session->window : nullptr;
}

SessionStartError SessionManager::Start(const SessionRequest& request, quint32* sessionId,
                                        qint64* processId)
{
    QString program;
    switch (FindProgram(request.program, &program)) {
    case ProgramSearch::Found:
        break;
    case ProgramSearch::NotExecutable:
        return SessionStartError::NotExecutable;
    case ProgramSearch::NotFound:
        return SessionStartError::ProgramNotFound;
    }
    if (CertainlyNoProgram(program))
        return SessionStartError::NotAProgram;
    if (lastId == std::numeric_limits<quint32>::max())
        return SessionStartError::NoResources; // ids are never reused

    int master = -1;
    int slave = -1;
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return SessionStartError::NoResources;
    // Close-on-exec on both, so no other child of ours inherits them.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(request.arguments);
    // Our own standard channels are inherited and then replaced by the terminal.
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb")); // what the view can show
    process->setProcessEnvironment(environment);
    process->setChildProcessModifier([slave] { BecomeSessionOnTerminal(slave); });
    process->start();
    const bool started = process->waitForStarted(-1);
    ::close(slave);
    if (!started) {
        // Found and executable, so exec itself refused it (format, interpreter, resources).
        delete process;
        ::close(master);
        return SessionStartError::NotAProgram;
    }

    auto* session = new Session;
    session->id = ++lastId;
    session->process = process;
    session->master = master;
    session->window = new SessionWindow(request.title.isEmpty() ? request.program : request.title);
    live[session->id] = session;

    const quint32 id = session->id;
    session->notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(session->notifier, &QSocketNotifier::activated, this, [this, id] {
        if (Session* s = Find(id); s && s->master >= 0)
            ReadTerminal(s, ReadPerWakeUp);
    });
    connect(process, &QProcess::finished, this, [this, id] { Ended(id); });
    connect(session->window, &SessionWindow::Closed, this, [this, id] { HangUp(id); });

    static const bool keeperArranged = std::atexit(KeepTerminalsOpenAfterExit) == 0;
    Q_UNUSED(keeperArranged);

    session->window->ShowSession(request.fullScreen, request.background,
                                 KeptPlace(session->window));
    *sessionId = id;
    if (processId)
        *processId = process->processId();
    return SessionStartError::None;
}

bool SessionManager::Running(quint32 sessionId)
{
    Session* session = Find(sessionId);
    if (!session)
        return false;
    // An ended program is reaped now, not on the next pass of the event loop.
    const pid_t pid = pid_t(session->process->processId());
    siginfo_t info = {};
    const int rc = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0 && info.si_pid == 0)
        return true;
    if (rc == 0)
        session->process->waitForFinished(0); // reaps; Ended runs from its finished signal
    return false;
}

bool SessionManager::ReadTerminal(Session* session, qsizetype atMost)
{
    QByteArray bytes;
    char buffer[64 * 1024];
    bool more = true;
    while (bytes.size() < atMost) {
        const ssize_t n =
            ::read(session->master, buffer,
                   size_t(std::min<qsizetype>(qsizetype(sizeof buffer), atMost - bytes.size())));
        if (n > 0) {
            bytes.append(buffer, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN: nothing more for now. EIO: every slave is closed, nothing will come.
            if (n == 0 || errno != EAGAIN)
                session->notifier->setEnabled(false);
            more = false;
            break;
        }
    }
    if (!bytes.isEmpty())
        session->window->Feed(bytes);
    return more;
}

void SessionManager::CloseTerminal(Session* session)
{
    if (session->master < 0)
        return;
    // Unregistered before the descriptor goes, so the dispatcher never sees a closed one.
    session->notifier->setEnabled(false);
    session->notifier->deleteLater();
    session->notifier = nullptr;
    ::close(session->master);
    session->master = -1;
}

void SessionManager::HangUp(quint32 sessionId)
{
    Session* session = Find(sessionId);
    if (!session)
        return; // closed because its program has ended
    session->hungUp = true;
    // What closing a terminal does: the session's processes are hung up and lose the terminal.
    const pid_t group = pid_t(session->process->processId());
    if (group > 0) {
        ::kill(-group, SIGHUP);
        ::kill(-group, SIGCONT);
    }
    CloseTerminal(session);
}

void SessionManager::Ended(quint32 sessionId)
{
    Session* session = Find(sessionId);
    if (!session)
        return;
    live.erase(sessionId);
    // Its notifier stays off: the rest is read here, a part per pass of the event loop.
    if (session->notifier)
        session->notifier->setEnabled(false);
    Drain(session, 0);
}

void SessionManager::Drain(Session* session, qsizetype drained)
{
    // What the program wrote last is shown, up to DrainAtMost, without holding the window
    // thread: a writer left behind in its session cannot hold us either.
    if (session->master >= 0 && drained < DrainAtMost) {
        bool more = false;
        try {
            more = ReadTerminal(session, std::min(ReadPerWakeUp, DrainAtMost - drained));
        } catch (...) {
            // The window could not take more (memory): the rest goes unshown.
        }
        if (more) {
            QTimer::singleShot(
                0, this, [this, session, drained] { Drain(session, drained + ReadPerWakeUp); });
            return;
        }
    }
    Finish(session);
}

void SessionManager::Finish(Session* session)
{
    const quint32 sessionId = session->id;
    CloseTerminal(session);
    const QString end = EndLine(*session->process);
    const bool succeeded = end.isEmpty() && !session->hungUp;
    if (end.isEmpty() || session->hungUp) {
        session->window->close();
        session->window->deleteLater();
    } else {
        Keep(session->window, end);
    }
    session->process->deleteLater();
    delete session;
    QMetaObject::invokeMethod(
        this, [this, sessionId, succeeded] { emit SessionEnded(sessionId, succeeded); },
        Qt::QueuedConnection);
}

// A session window opens where it stays should its program fail: the next place of a cascade
// from the top left of the screen, each place two console lines (more than a title bar) below
// and right of the one before, so that every kept window's title shows.
QPoint SessionManager::KeptPlace(const SessionWindow* window) const
{
    const int step = 2 * QFontMetrics(window->font()).lineSpacing();
    const QPoint origin =
        window->screen() ? window->screen()->availableGeometry().topLeft() : QPoint();
    return origin + QPoint(step, step) * (1 + nextKeptSlot);
}

void SessionManager::Keep(SessionWindow* window, const QString& end)
{
    if (kept.size() >= MaxKeptWindows) {
        SessionWindow* oldest = kept.takeFirst();
        oldest->close();
        oldest->deleteLater();
    }
    window->ShowEnd(end);
    nextKeptSlot = (nextKeptSlot + 1) % MaxKeptWindows;
    kept.append(window);
    // Its program has gone: closing it only closes it.
    connect(window, &SessionWindow::Closed, this, [this, window] {
        kept.removeOne(window);
        window->deleteLater();
    });
}

void SessionManager::KeepTerminalsOpenAfterExit()
{
    std::vector<pollfd> terminals;
    for (const auto& [id, session] : Instance()->live) {
        if (session->master >= 0)
            terminals.push_back({session->master, POLLIN, 0});
    }
    std::sort(terminals.begin(), terminals.end(),
              [](const pollfd& a, const pollfd& b) { return a.fd < b.fd; });
    if (terminals.empty() || ::fork() != 0)
        return;
    // The keeper: only async-signal-safe calls from here on, as after any fork of a threaded
    // process. A session of its own, so nothing meant for ours reaches it.
    ::setsid();
    unsigned next = 0;
    for (const pollfd& t : terminals) {
        if (unsigned(t.fd) > next)
            ::close_range(next, unsigned(t.fd) - 1, 0);
        next = unsigned(t.fd) + 1;
    }
    ::close_range(next, ~0U, 0);
    size_t open = terminals.size();
    static char discard[4096];
    while (open > 0) {
        if (::poll(terminals.data(), terminals.size(), -1) < 0 && errno != EINTR)
            break;
        for (pollfd& t : terminals) {
            if (t.fd < 0 || t.revents == 0)
                continue;
            const ssize_t n = ::read(t.fd, discard, sizeof discard);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(t.fd);
                t.fd = -1;
                --open;
            }
        }
    }
    ::_exit(0);
}
