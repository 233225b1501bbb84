// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into l3enc and the replacement helper by the fault tests (LD_PRELOAD). What it does
// is chosen by environment variables; without them it only passes every call on. A part file is
// a name ending in ".part" or an unnamed file (O_TMPFILE) that is still being written.
//   L3ENC_FAULT_SYNC=EIO           fsync and fdatasync fail with EIO
//   L3ENC_FAULT_CLOSE=EIO          closing a part file (a name ending in ".part") closes it and
//                                  fails with EIO, as NFS reports a write that did not land
//   L3ENC_FAULT_LOG=FILE           appends "sync PATH", "link FROM TO" and "rename FROM TO" lines,
//                                  in call order
//   L3ENC_FAULT_STOP=write|sync|link
//                                  the process stops itself (SIGSTOP) at the first write to a part
//                                  file, or at the first sync of one, before making the call; or
//                                  just after an unnamed file was linked in as a part file
//   L3ENC_FAULT_TMPFILE=EOPNOTSUPP|EISDIR
//                                  an open with O_TMPFILE fails so, as on a file system without
//                                  it or a kernel that predates it
//   L3ENC_FAULT_COLLIDE=1          the first part file name created (open with O_CREAT, or a link)
//                                  is taken just before: a file of that name is made, holding
//                                  "someone else's part file", as by a writer that has just
//                                  created it (and not yet locked it)
//   L3ENC_FAULT_WRITE=ENOSPC       writes to a part file fail so
//   L3ENC_FAULT_LINK=EIO           links to a part file name fail so
//   L3ENC_FAULT_RENAME=EIO         renames of a part file fail so
//   L3ENC_FAULT_SIGNAL_AT_SYNC=N   the process sends itself signal N at the first sync of a part
//                                  file, before making the call
//   L3ENC_FAULT_SIGNAL_AFTER_RENAME=N
//                                  the process sends itself signal N just after a rename of a
//                                  part file succeeded

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string PathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

std::string PathAt(int folder, const char* name)
{
    if (name[0] == '/' || folder == AT_FDCWD)
        return name;
    return PathOf(folder) + "/" + name;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An unnamed file reads as "FOLDER/#INODE (deleted)".
bool IsUnnamed(const std::string& path)
{
    const size_t hash = path.rfind("/#");
    if (hash == std::string::npos || !EndsWith(path, " (deleted)"))
        return false;
    const size_t end = path.size() - 10;
    if (end <= hash + 2)
        return false;
    for (size_t i = hash + 2; i < end; ++i) {
        if (path[i] < '0' || path[i] > '9')
            return false;
    }
    return true;
}

bool IsPart(const std::string& path)
{
    return EndsWith(path, ".part") || IsUnnamed(path);
}

bool IsPartFd(int fd)
{
    return IsPart(PathOf(fd));
}

// The error a variable names, or 0.
int ErrorOf(const char* variable)
{
    const char* value = Setting(variable);
    if (!value)
        return 0;
    if (std::strcmp(value, "EOPNOTSUPP") == 0)
        return EOPNOTSUPP;
    if (std::strcmp(value, "EISDIR") == 0)
        return EISDIR;
    if (std::strcmp(value, "ENOSPC") == 0)
        return ENOSPC;
    return EIO;
}

// Makes `path` as a live writer of another process would have it, once.
void Collide(const std::string& path)
{
    static bool done = false;
    if (done || !Setting("L3ENC_FAULT_COLLIDE") || !EndsWith(path, ".part"))
        return;
    done = true;
    static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
    static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    const int fd = realOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char text[] = "someone else's part file";
    if (realWrite(fd, text, sizeof text - 1) != ssize_t(sizeof text - 1))
        std::fputs("l3enc_faults: the colliding file is incomplete\n", stderr);
    static auto realClose = Next<int (*)(int)>("close");
    realClose(fd);
}

int OpenAt(const char* symbol, int folder, const char* name, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (const int error = ErrorOf("L3ENC_FAULT_TMPFILE")) {
            errno = error;
            return -1;
        }
    }
    if (flags & O_CREAT)
        Collide(PathAt(folder, name));
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    static auto real64 = Next<int (*)(int, const char*, int, ...)>("openat64");
    return (std::strcmp(symbol, "openat64") == 0 ? real64 : real)(folder, name, flags, mode);
}

void Log(const std::string& line)
{
    const char* file = Setting("L3ENC_FAULT_LOG");
    if (!file)
        return;
    static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    static auto realClose = Next<int (*)(int)>("close");
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    if (realWrite(fd, text.data(), text.size()) != ssize_t(text.size()))
        std::fputs("l3enc_faults: the log is incomplete\n", stderr);
    realClose(fd);
}

void StopAt(const char* moment)
{
    static bool stopped = false;
    const char* stop = Setting("L3ENC_FAULT_STOP");
    if (stopped || !stop || std::strcmp(stop, moment) != 0)
        return;
    stopped = true;
    kill(getpid(), SIGSTOP);
}

void SignalAt(const char* variable)
{
    if (const char* number = Setting(variable))
        kill(getpid(), std::atoi(number));
}

int Sync(int fd, const char* name)
{
    const std::string path = PathOf(fd);
    if (IsPart(path)) {
        StopAt("sync");
        SignalAt("L3ENC_FAULT_SIGNAL_AT_SYNC");
    }
    Log("sync " + path);
    if (const char* fault = Setting("L3ENC_FAULT_SYNC"); fault && std::strcmp(fault, "EIO") == 0) {
        errno = EIO;
        return -1;
    }
    static auto real = Next<int (*)(int)>(name);
    return real(fd);
}

int Renamed(int result, const std::string& from, const std::string& to)
{
    const int error = errno;
    Log("rename " + from + " " + to + (result == 0 ? "" : " failed"));
    if (result == 0 && IsPart(from))
        SignalAt("L3ENC_FAULT_SIGNAL_AFTER_RENAME");
    errno = error;
    return result;
}

} // namespace

extern "C" {

int fsync(int fd)
{
    return Sync(fd, "fsync");
}

int fdatasync(int fd)
{
    return Sync(fd, "fdatasync");
}

ssize_t write(int fd, const void* data, size_t size)
{
    if ((Setting("L3ENC_FAULT_STOP") || Setting("L3ENC_FAULT_WRITE")) && IsPartFd(fd)) {
        StopAt("write");
        if (const int error = ErrorOf("L3ENC_FAULT_WRITE")) {
            errno = error;
            return -1;
        }
    }
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, size);
}

int close(int fd)
{
    static auto real = Next<int (*)(int)>("close");
    const bool fail = Setting("L3ENC_FAULT_CLOSE") && IsPartFd(fd);
    const int result = real(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

int openat(int folder, const char* name, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const mode_t mode =
        (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(list, int)) : 0;
    va_end(list);
    return OpenAt("openat", folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const mode_t mode =
        (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(list, int)) : 0;
    va_end(list);
    return OpenAt("openat64", folder, name, flags, mode);
}

int open(const char* name, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const mode_t mode =
        (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(list, int)) : 0;
    va_end(list);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (const int error = ErrorOf("L3ENC_FAULT_TMPFILE")) {
            errno = error;
            return -1;
        }
    }
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(name, flags, mode);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    const std::string a = (flags & AT_EMPTY_PATH) && !*from ? PathOf(fromFolder)
                          : std::strncmp(from, "/proc/self/fd/", 14) == 0
                              ? PathOf(std::atoi(from + 14))
                              : PathAt(fromFolder, from);
    const std::string b = PathAt(toFolder, to);
    Collide(b);
    int result = -1;
    if (const int error = IsPart(b) ? ErrorOf("L3ENC_FAULT_LINK") : 0) {
        errno = error;
    } else {
        static auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
        result = real(fromFolder, from, toFolder, to, flags);
    }
    const int error = errno;
    Log("link " + a + " " + b + (result == 0 ? "" : " failed"));
    if (result == 0 && IsPart(b))
        StopAt("link");
    errno = error;
    return result;
}

int rename(const char* from, const char* to)
{
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    const std::string a = PathAt(AT_FDCWD, from), b = PathAt(AT_FDCWD, to);
    return Renamed(real(from, to), a, b);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    const std::string a = PathAt(fromFolder, from), b = PathAt(toFolder, to);
    if (const int error = IsPart(a) ? ErrorOf("L3ENC_FAULT_RENAME") : 0) {
        errno = error;
        return Renamed(-1, a, b);
    }
    static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return Renamed(real(fromFolder, from, toFolder, to), a, b);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    const std::string a = PathAt(fromFolder, from), b = PathAt(toFolder, to);
    static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return Renamed(real(fromFolder, from, toFolder, to, flags), a, b);
}
}
