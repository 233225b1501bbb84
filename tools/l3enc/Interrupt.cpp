// SPDX-License-Identifier: GPL-3.0-or-later
#include "Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// The strings live on the heap; the handler only reads them through these pointers.
std::string* g_partPath = nullptr;
std::string* g_message = nullptr;
// The handler can run between two instructions of ordinary code, so it reads these atomics and
// treats null as nothing to do.
std::atomic<const char*> g_cleanupPath{nullptr};
std::atomic<int> g_cleanupFolder{-1};
std::atomic<const char*> g_cleanupMessage{nullptr};
std::atomic<bool> g_progressLineOpen{false};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void WriteAll(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        // A failed write is given up without a word, since the handler has nowhere left to report
        // it.
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

extern "C" void OnInterrupt(int sig)
{
    // The name is resolved against the open folder descriptor, so the unlink doesn't depend on the
    // folder's path.
    if (const char* path = g_cleanupPath.load())
        unlinkat(g_cleanupFolder.load(), path, 0);
    if (g_progressLineOpen.load())
        WriteAll(STDOUT_FILENO, "\n");
    if (const char* message = g_cleanupMessage.load())
        WriteAll(STDERR_FILENO, message);
    else
        WriteAll(STDERR_FILENO, "l3enc: interrupted\n");
    // The signal is blocked while its handler runs, so raise() leaves it pending; it strikes on
    // return with the default action, and the parent sees a death by that signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

sigset_t InterruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
        sigaddset(&set, sig);
    return set;
}

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    // With all three masked, a second interrupt can't cut into the cleanup of the first.
    action.sa_mask = InterruptSet();
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
    // Write failures are reported as errors instead of killing the process half-way.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void SetInterruptCleanup(int folderFd, const std::string& partName, const std::string& message)
{
    InterruptBlocker block;
    // The inner blocker restores a mask that already blocks the three, so they stay out until this
    // function ends.
    ClearInterruptCleanup();
    g_partPath = new std::string(partName);
    g_message = new std::string(message + "\n");
    g_cleanupFolder.store(folderFd);
    g_cleanupPath.store(partName.empty() ? nullptr : g_partPath->c_str());
    g_cleanupMessage.store(g_message->c_str());
}

void IgnoreInterrupts()
{
    for (int sig : kSignals)
        signal(sig, SIG_IGN);
}

void ClearInterruptCleanup()
{
    InterruptBlocker block;
    // The handler's pointers go null before the strings behind them are freed.
    g_cleanupPath.store(nullptr);
    g_cleanupFolder.store(-1);
    g_cleanupMessage.store(nullptr);
    delete g_partPath;
    delete g_message;
    g_partPath = nullptr;
    g_message = nullptr;
}

void SetProgressLineOpen(bool open)
{
    g_progressLineOpen.store(open);
}

InterruptBlocker::InterruptBlocker()
{
    const sigset_t set = InterruptSet();
    sigprocmask(SIG_BLOCK, &set, &m_previous);
}

InterruptBlocker::~InterruptBlocker()
{
    // A signal held back meanwhile is delivered here, unless the previous mask blocks it too.
    sigprocmask(SIG_SETMASK, &m_previous, nullptr);
}
