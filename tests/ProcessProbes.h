// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What /proc tells about processes: their state, our descriptors, children, memory, threads.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/wait.h>
#include <unistd.h>

// The state letter of /proc/PID/stat (R, S, D, Z, ...); 0 when there is no such process.
inline char ProcessState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() ? line.at(paren + 2) : 0;
}

// An ended child not yet reaped, looked at without reaping it.
inline bool ZombieChildLeft()
{
    siginfo_t info = {};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false; // no children at all
    return info.si_pid != 0;
}

// Our open descriptors, without the event descriptors of Qt's pooled threads, which come and
// go on their own.
inline int OpenDescriptors()
{
    int count = 0;
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System)) {
        char target[256] = {};
        const QByteArray link = QFile::encodeName("/proc/self/fd/" + fd);
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
            QByteArray(target) != "anon_inode:[eventfd]")
            ++count;
    }
    return count;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVQUILL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WAVQUILL_ASAN 1
#endif
#ifdef WAVQUILL_ASAN
// The sanitizers' allocator interface (GCC installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The memory we hold, in KiB: resident memory (VmRSS); under AddressSanitizer, which keeps
// freed memory in quarantine, the bytes allocated and not freed.
inline qint64 MemoryInUseKiB()
{
#ifdef WAVQUILL_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
#endif
}

// Names of the threads of a process.
inline QStringList ThreadNames(qint64 pid)
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + "/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names;
}
